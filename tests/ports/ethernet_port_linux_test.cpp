// Network ports against a peer that vanishes: a network namespace of the test's own, whose
// loopback is taken down under an open connection, so nothing the connection sends arrives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "ports/ethernet_port.h"
#include "support/isolated_config.h"
#include "support/temp_dir.h"
#include "support/test_socket.h"

namespace varrow {
namespace {

long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

bool SetLoopbackUp(bool up) {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool done = ioctl(s, SIOCGIFFLAGS, &request) == 0;
  if (done) {
    request.ifr_flags = static_cast<short>(up ? (request.ifr_flags | IFF_UP) : (request.ifr_flags & ~IFF_UP));
    done = ioctl(s, SIOCSIFFLAGS, &request) == 0;
  }
  close(s);
  return done;
}

// Runs `body` on a thread of its own that has entered a new network namespace with its loopback
// up; the rest of the process stays where it was. Returns why it could not, or "".
std::string InOwnNetwork(const std::function<void()>& body) {
  std::string why;
  std::thread inside([&] {
    if (unshare(CLONE_NEWNET) != 0) {
      why = std::string("no network namespace of our own: ") + std::strerror(errno);
      return;
    }
    if (!SetLoopbackUp(true)) {
      why = std::string("the namespace's loopback does not come up: ") + std::strerror(errno);
      return;
    }
    body();
  });
  inside.join();
  return why;
}

TEST(EthernetPortUnreachable, CloseEndsWithinTheWriteTimeOutWhenThePeerIsGone) {
  if (geteuid() != 0) GTEST_SKIP() << "a network namespace of the test's own needs root";
  test::TempDir dir;
  SetPlatformConfig(test::IsolatedConfig(dir.Path()));
  long long closeMs = -1;
  int written = -1;
  const std::string why = InOwnNetwork([&] {
    const int listener = test::BoundSocket(SOCK_STREAM, "127.0.0.1", 0);
    ASSERT_GE(listener, 0);
    ASSERT_TRUE(test::Listen(listener, 1));
    CEthernetPort ethernet;
    ASSERT_TRUE(ethernet.SetAddress(EthernetAddress(test::LocalPort(listener), "127.0.0.1")));
    ASSERT_TRUE(ethernet.Open());
    const int peer = test::Accept(listener);
    ASSERT_GE(peer, 0);
    // The peer is cut off: what is written now stays queued, unacknowledged.
    ASSERT_TRUE(SetLoopbackUp(false));
    const Bytes block(4096, 0x55);
    ethernet.SetWriteTimeout(300);
    written = ethernet.Write(block.data(), static_cast<int>(block.size()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ethernet.Close());
    closeMs = MsSince(start);
    EXPECT_FALSE(ethernet.IsOpen());
    test::CloseTestSocket(peer);
    test::CloseTestSocket(listener);
  });
  SetPlatformConfig(PlatformConfig{});
  if (!why.empty()) GTEST_SKIP() << why;
  EXPECT_EQ(written, 4096);
  EXPECT_GE(closeMs, 250);   // what was queued was given its time to leave
  EXPECT_LT(closeMs, 3000);  // and no more: lingering would hold the close for 1000 s
}

}  // namespace
}  // namespace varrow
