// The exclusion from core dumps, as the kernel reports it for our own mappings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "base/secret_memory.h"

namespace varrow {
namespace {

// The "VmFlags" of the mapping of /proc/self/smaps that holds `address`; empty when none does.
std::string MappingFlags(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long long low = 0, high = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx ", &low, &high) == 2 && line.find(':') > line.find('-')) {
      inside = at >= low && at < high;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line.substr(8) + " ";
  }
  return "";
}

TEST(SecretBytesLinux, TheBlockIsLeftOutOfCoreDumps) {
  CSecretBytes secret("0123456789012345678901");
  ASSERT_TRUE(secret.Excluded());
  const std::string flags = MappingFlags(secret.Data());
  ASSERT_FALSE(flags.empty());
  EXPECT_NE(flags.find(" dd "), std::string::npos) << flags;
  // The heap is dumped: the check tells one from the other.
  std::string plain(4096, 'x');
  EXPECT_EQ(MappingFlags(plain.data()).find(" dd "), std::string::npos);
}

}  // namespace
}  // namespace varrow
