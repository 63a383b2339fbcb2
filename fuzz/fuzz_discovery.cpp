// What printers answer on the network: replies to the discovery probe, and the identity text a
// printer sends over its stream. The input is a series of replies, each a length byte and that
// many bytes (cut at the end of the input); what follows the fourth is the identity answer.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "line_port.h"
#include "ports/ethernet_port.h"
#include "short_sleeps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varrow;
  constexpr int kEntries = 3;  // small, so that a full list is reached
  PortEntry entries[kEntries];
  int written = 0;
  std::size_t at = 0;
  for (int reply = 0; reply < 4 && at < size; ++reply) {
    const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
    // A copy of exactly the reply's size, so that a read past it is seen.
    std::unique_ptr<char[]> bytes(new char[length ? length : 1]);
    std::memcpy(bytes.get(), data + at + 1, length);
    const int now = CEthernetPort::AddReply(entries, written, kEntries, "127.0.0.1", 9100, bytes.get(), length);
    if (now < written || now > kEntries || now > written + 1) __builtin_trap();
    if (now > written) {
      const PortEntry& entry = entries[written];
      const PortAddress* address = entry.port ? entry.port->GetAddress() : nullptr;
      const EthernetAddress* ethernet = address ? address->AsEthernet() : nullptr;
      if (!ethernet || entry.number != now) __builtin_trap();
      if (ethernet->identity.size() + 5 > std::max<std::size_t>(length, 5)) __builtin_trap();
    }
    written = now;
    at += 1 + length;
  }

  fuzz::LinePort port;
  port.line.assign(data + std::min(at, size), data + size);
  port.Open();
  port.SetReadTimeout(0);
  for (int text = 0; text < 4 && !port.Exhausted(); ++text)
    if (port.ReadText().size() > CPort::kMaxTextLength) __builtin_trap();
  return 0;
}
