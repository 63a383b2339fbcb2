/*
 * Talks to a simulated printer in its normal firmware as a host would, and checks the bytes that
 * come back. The serial tests go through the Firmware fixture, which starts a VirtualPrinter from
 * a profile and opens a Link on its terminal at the profile's speed. The TCP test connects to a
 * loopback port and follows the printer through its restart into the monitor, where a
 * MonitorClient takes over the same Link. Silence matters as much as answers here, so several
 * checks wait a short time and expect nothing.
 */
#include <gtest/gtest.h>

#include "sim/printer.h"
#include "sim_client.h"

namespace varrow::sim {
namespace {

using simtest::Cat;
using simtest::Link;

// The member order matters: the printer exists before its terminal is opened, and on destruction
// the link closes before the printer goes away.
struct Firmware {
  explicit Firmware(Profile p) : printer(p) {
    tty = printer.ServeSerial();
    // A rate other than the three named opens the line at 115200, so a profile with a further rate
    // needs its own case here. At a wrong speed the firmware stays silent and the tests would see
    // empty replies.
    link.OpenTty(tty, p.baud == 19200 ? B19200 : p.baud == 38400 ? B38400 : p.baud == 9600 ? B9600 : B115200);
  }
  VirtualPrinter printer;
  std::string tty;
  Link link;
};

// Each command set answers its own status, identity and cancel sequences and no other set's.
TEST(SimFirmware, CommandSets) {
  Profile set1 = Profile::Dqe();
  Profile set2 = Profile::Gvn();
  // Set 4 has no built-in profile here, so a GVN is changed to it and given four raw identity
  // bytes.
  Profile set4 = Profile::Gvn();
  set4.commandSet = 4;
  set4.identityBytes = {1, 2, 3, 4};
  struct Case {
    Profile profile;
    Bytes status, identity, otherStatus;
    Bytes expectIdentity;
  } cases[] = {
      {set1, {0x1B, 0x76}, {0x1B, 0x49}, {0x1D, 0x49, 0x01}, Bytes{'D', 'Q', 'E'}},
      {set2, {0x1D, 0x49, 0x01}, {0x1D, 0x49, 0x43}, {0x1B, 0x76}, Bytes{'_', 'G', 'V', 'N'}},
      {set4, {0x1B, 0x76}, {0x1B, 0x57}, {0x1D, 0x49, 0x01}, Bytes{1, 2, 3, 4}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.profile.commandSet);
    Firmware f(c.profile);
    // The foreign status request goes first, so a stray reply to it cannot be mistaken for the
    // answer to the right one.
    f.link.Send(c.otherStatus);
    EXPECT_TRUE(f.link.ReadQuiet(100).empty());
    // The 0x18 travels ahead of the status request and the single 0x12 is the whole reply, so the
    // cancel itself is not answered.
    f.link.Send(Cat({Bytes{0x18}, c.status}));
    EXPECT_EQ(f.link.ReadReply(100), Bytes{0x12});
    f.link.Send(c.identity);
    const Bytes id = f.link.ReadReply(100);
    // The length must hold before std::equal reads that many bytes from the reply.
    ASSERT_GE(id.size(), c.expectIdentity.size());
    EXPECT_TRUE(std::equal(c.expectIdentity.begin(), c.expectIdentity.end(), id.begin()));
    // Text identities end with a zero byte, while set 4 sends its four raw bytes with no
    // terminator.
    if (c.profile.commandSet != 4) {
      EXPECT_EQ(id.back(), 0x00);
    }
    if (c.profile.commandSet == 4) {
      EXPECT_EQ(id.size(), 4u);
    }
    f.link.Send({0x1B, 0x1D, 0x43});
    EXPECT_EQ(f.link.ReadReply(100), (Bytes{0x00, 0x00, 0x00}));
  }
}

TEST(SimFirmware, HandshakeProbesFontProbeAndPrinting) {
  Profile p = Profile::Dqe();
  p.readStatus = {0x01, 0x02, 0x03};
  {
    // The inner scope ends this printer before a second one starts with the other handshake
    // setting.
    Firmware f(p);
    f.link.Send({0x1D, 0x53, 0x66, 0x1C});
    EXPECT_EQ(f.link.ReadReply(100), Bytes{0x81});  // RTS/CTS: bit 7
    f.link.Send({0x18, 0x1B, 0x1D, 0x42, 0x00});
    EXPECT_EQ(f.link.ReadReply(100), Bytes{0x81});
    f.link.Send({0x1B, 0x1D, 0x43});
    EXPECT_EQ(f.link.ReadReply(100), (Bytes{0x01, 0x02, 0x03}));
  }
  // With this setting bit 7 is clear, so the same probe gives 0x01 in place of 0x81.
  p.handshake = 2;
  Firmware f(p);
  f.link.Send({0x1D, 0x53, 0x66, 0x1C});
  EXPECT_EQ(f.link.ReadReply(100), Bytes{0x01});

  // The font-test probe gets exactly one byte; the page is recorded as printed.
  f.link.Send({0x1B, 0x76, 0x1D, 0x49, 0x43, 0x18, 0x18});
  // The DQE uses set 1, so 1B 76 is answered and the set 2 identity request 1D 49 43 behind it is
  // not.
  EXPECT_EQ(f.link.ReadReply(100).size(), 1u);
  Bytes page = {0x1B, 0x25, 0x00};
  for (char c : std::string("Font 0:\n")) page.push_back(static_cast<std::uint8_t>(c));
  // The counter is an int because an 8-bit one would wrap after 0xFF and the loop would not end.
  for (int b = 0x20; b <= 0xFF; ++b) page.push_back(static_cast<std::uint8_t>(b));
  page.insert(page.end(), {0x0A, 0x0A, 0x0A});
  f.link.Send(page);
  // The quiet wait also gives the printer time to take in the page before Printed is read.
  EXPECT_TRUE(f.link.ReadQuiet(150).empty());
  EXPECT_EQ(f.printer.Printed(), page);
}

TEST(SimFirmware, TcpAnswersSetTwoAndRestartDropsTheConnection) {
  Profile p = Profile::Kiosk();
  p.restartMs = 50;
  VirtualPrinter printer(p);
  const int port = printer.ServeTcp("127.0.0.1", 0);
  ASSERT_GT(port, 0) << printer.LastError();
  Link link;
  ASSERT_TRUE(link.OpenTcp("127.0.0.1", port));
  link.Send({0x1D, 0x49, 0x43});
  EXPECT_EQ(link.ReadText(5000), "_KIOSK-60 Ticket Printer");
  link.Send({0x1D, 0x55, 0x4D});
  EXPECT_EQ(link.ReadByte(1000), -1);  // dropped
  // The new connection is made after the restart has finished, since the old one was dropped on
  // the way into the monitor.
  ASSERT_TRUE(printer.WaitForMode(PrinterMode::Monitor, 10000));
  ASSERT_TRUE(link.OpenTcp("127.0.0.1", port));  // the monitor takes the next connection
  simtest::MonitorClient client(link);
  const simtest::Answer a = client.Call(0x41);
  ASSERT_TRUE(a.ok);
  ASSERT_EQ(a.payload.size(), 16u);
  EXPECT_EQ(a.payload[15], 0x02);                  // second version byte
  EXPECT_EQ(a.payload[8], 0x09);                   // MCU and KIOSK
  EXPECT_EQ(printer.ServeTcp("10.0.0.1", 0), -1);  // loopback only
}

TEST(SimFirmware, ThrottledLinkMovesAtItsLineRate) {
  Profile p = Profile::Gvn();
  // The reply is one header byte, 95 characters and a zero, 97 bytes; with the 3-byte request that
  // makes 100 on the line.
  p.identity = std::string(95, 'x');
  Firmware f(p);
  FaultPlan faults;
  faults.throttleBaud = 9600;  // 960 bytes per second
  f.printer.SetFaults(faults);
  const auto start = std::chrono::steady_clock::now();
  f.link.Send({0x1D, 0x49, 0x43});
  EXPECT_EQ(f.link.ReadText(1000).size(), 96u);  // header + 95 characters, then the zero
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // At 960 bytes per second the 97 reply bytes alone take about 101 ms, so 80 leaves room for
  // timer slack. There is no upper limit on the time here, so a busy machine does not fail this
  // check.
  EXPECT_GE(ms, 80);  // 100 bytes cannot pass a 9600-baud line in less than about 100 ms
}

}  // namespace
}  // namespace varrow::sim
