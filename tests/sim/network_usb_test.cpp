/*
 * Covers two ways a host finds the simulated printer: a UDP discovery probe on loopback, and a USB
 * printer shown as files below a temporary root. Both tests send the command that restarts the
 * printer into its monitor and check what the host sees afterwards. For discovery that is a
 * changed mode byte in the reply; for USB the old entries vanish and return under the next index.
 * Restarts run in the background, so the tests wait for a mode or poll the files before they go
 * on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "sim/printer.h"
#include "sim_client.h"
#include "support/temp_dir.h"

namespace varrow::sim {
namespace {

namespace fs = std::filesystem;
using simtest::Link;

// Reads the first line without its newline. A file that cannot be opened gives an empty string, so
// a missing attribute shows up as a failed comparison.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  std::string s;
  std::getline(in, s);
  return s;
}

// Sends one probe from 127.0.0.1 to the responder and returns the reply.
std::string Probe(int port, const char* text, int ms) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.3", &to.sin_addr);
  sendto(fd, text, std::strlen(text), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  pollfd p{fd, POLLIN, 0};
  std::string reply;
  // A timeout leaves the reply empty, which is how a test sees that the probe was ignored.
  if (poll(&p, 1, ms) == 1) {
    char buffer[300];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    // The explicit length keeps zero bytes in the reply; the identity check relies on the one at
    // its end.
    if (n > 0) reply.assign(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return reply;
}

TEST(SimDiscovery, AnswersTheProbeOnLoopback) {
  Profile p = Profile::Kiosk();
  p.restartMs = 30;
  VirtualPrinter printer(p);
  const int port = printer.ServeDiscovery("127.0.0.3", 0);
  ASSERT_GT(port, 0) << printer.LastError();
  std::string reply = Probe(port, "QOR?", 1000);
  ASSERT_GE(reply.size(), 6u);
  EXPECT_NE(reply.substr(0, 4), "QOR?");
  EXPECT_EQ(reply[4], 'N');  // normal firmware
  EXPECT_EQ(reply.substr(5), std::string("KIOSK-60 Ticket Printer") + '\0');
  EXPECT_TRUE(Probe(port, "HELLO", 150).empty());  // only the probe is answered

  // In the monitor the fifth byte is 'M'.
  const int tcp = printer.ServeTcp("127.0.0.3", 0);
  ASSERT_GT(tcp, 0);
  Link link;
  ASSERT_TRUE(link.OpenTcp("127.0.0.3", tcp));
  link.Send({0x1D, 0x55, 0x4D});
  ASSERT_TRUE(printer.WaitForMode(PrinterMode::Monitor, 10000));
  // The discovery port is the one from before the restart, so the responder has to go on answering
  // across it.
  reply = Probe(port, "QOR?", 1000);
  ASSERT_GE(reply.size(), 5u);
  EXPECT_EQ(reply[4], 'M');
  EXPECT_EQ(printer.ServeDiscovery("192.168.1.1", 0), -1);  // loopback only
}

TEST(SimUsb, LeavesAndReturnsUnderAnotherIndex) {
  test::TempDir root;
  Profile p = Profile::Gvn();
  p.restartMs = 100;
  VirtualPrinter printer(p);
  ASSERT_TRUE(printer.ServeUsb(root.Path(), 0, true)) << printer.LastError();
  const fs::path cls = fs::path(root.Path()) / "sys/class/usbmisc";
  ASSERT_TRUE(fs::exists(cls / "lp0"));
  // The system resolves the path, so ".." is the parent of whatever "device" leads to, as in
  // sysfs, where these attributes belong to the USB device above the interface.
  EXPECT_EQ(Slurp(cls / "lp0/device/../idVendor"), "2d37");
  EXPECT_EQ(Slurp(cls / "lp0/device/../idProduct"), "0101");
  EXPECT_EQ(Slurp(cls / "lp0/device/../serial"), "GVN000123");
  const std::string node = printer.UsbNodePath();
  EXPECT_EQ(node, (fs::path(root.Path()) / "dev/usb/lp0").string());

  Link link;
  ASSERT_TRUE(link.OpenNode(node));
  link.Send({0x1D, 0x49, 0x43});  // no line speed on USB
  EXPECT_EQ(link.ReadText(5000), "_GVN-80 Receipt Printer");
  link.Send({0x1D, 0x55, 0x4D});
  // The node is about to go away, so the link lets go of it here and opens the new one later.
  link.Close();

  bool left = false;
  // Polls every 5 ms for about a second; the class entry and the device node must both be gone at
  // the same look. The 100 ms restart leaves several looks in which to see that.
  for (int i = 0; i < 200 && !left; ++i) {
    left = !fs::exists(cls / "lp0") && !fs::exists(fs::path(root.Path()) / "dev/usb/lp0");
    usleep(5000);
  }
  EXPECT_TRUE(left);
  bool back = false;
  for (int i = 0; i < 400 && !back; ++i) {
    back = fs::exists(cls / "lp1") && fs::exists(fs::path(root.Path()) / "dev/usb/lp1");
    usleep(5000);
  }
  ASSERT_TRUE(back);
  EXPECT_EQ(Slurp(cls / "lp1/device/../serial"), "GVN000123");
  EXPECT_EQ(printer.UsbIndex(), 1);
  // The path is asked for again because the saved one still names lp0.
  ASSERT_TRUE(link.OpenNode(printer.UsbNodePath()));
  simtest::MonitorClient client(link);
  const simtest::Answer a = client.Call(0x41);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.payload[0], 0x81);

  printer.Stop();  // unplugged
  // Stopping the printer must also take its class entry away, as pulling the cable would.
  EXPECT_FALSE(fs::exists(cls / "lp1"));
}

}  // namespace
}  // namespace varrow::sim
