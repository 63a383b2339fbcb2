/*
 * Checks what a port does before any device type adds to it: default answers, reading a text byte
 * by byte, passing failures on to a window, and copying addresses. The last test lists serial, USB
 * and network ports in one call, against PTYs, a fake USB tree and a UDP responder on loopback
 * addresses. That test sets the global platform configuration before it lists anything and puts
 * the default back at the end.
 */
#include "ports/port.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <thread>

#include "platform/config.h"
#include "ports/port_fixtures.h"
#include "ports/serial_port.h"
#include "support/temp_dir.h"

namespace varrow {
namespace {

using test::TempDir;

// A port whose ReadByte plays back a script: bytes, then the code of a failed read.
class ScriptedPort : public CPort {
 public:
  ScriptedPort(std::string bytes, ResultCode endCode) : bytes(bytes.begin(), bytes.end()), endCode(endCode) {}
  std::uint8_t ReadByte() override {
    // A failed read also returns 0, so the value alone looks like the zero that ends a text. The
    // result code set here is what tells the two apart.
    if (bytes.empty()) return SetResult(endCode), 0;
    const std::uint8_t b = static_cast<std::uint8_t>(bytes.front());
    bytes.pop_front();
    SetResult(kSuccess);
    return b;
  }

 private:
  std::deque<char> bytes;
  ResultCode endCode;
};

TEST(PortBase, AnswersWithItsDefaults) {
  CPort port;
  std::uint8_t buffer[4] = {};
  // Reads without a device give -1 while writes give 0, so a caller cannot test both for failure
  // in the same way.
  EXPECT_EQ(port.Read(buffer, 4), -1);
  EXPECT_EQ(port.Write(buffer, 4), 0);
  EXPECT_EQ(port.ReadDatagram(buffer, 4), -1);
  EXPECT_EQ(port.WriteDatagram(buffer, 4), 0);
  EXPECT_EQ(port.Identify({0x10}, {0x1D, 0x49}, {0x18}, -1, false), "");
  EXPECT_EQ(port.GetStatusByte(), 0xFF);
  EXPECT_TRUE(port.IsSupportedDevice());
  EXPECT_FALSE(port.Open());
  EXPECT_FALSE(port.Close());
  EXPECT_FALSE(port.IsPresent());
  EXPECT_TRUE(port.Flush());
  EXPECT_FALSE(port.PurgeInput());
  EXPECT_FALSE(port.SetAddress(SerialAddress(1)));
  EXPECT_EQ(port.GetAddress(), nullptr);
  EXPECT_EQ(port.Enumerate(nullptr, 5, false), 0);
  EXPECT_EQ(port.readTimeout, 2000);
  EXPECT_EQ(port.writeTimeout, 1000);
  EXPECT_EQ(port.flushTimeout, 5000);
  EXPECT_EQ(port.lastResult, kSuccess);
  // The base ReadByte reads nothing and hands back 0, which ends a text.
  EXPECT_EQ(port.ReadText(), "");
}

TEST(PortBase, ReadTextStopsAtZeroOrAtAFailedRead) {
  struct Case {
    std::string script;
    ResultCode endCode;
    std::string text;
    ResultCode code;
  };
  // The scripts with a zero inside are built with an explicit length, since a plain literal would
  // stop at the zero. The last script still has bytes left and its end code is kSuccess, so the
  // expected kPortReceiveFailed has to come from ReadText itself, after 255 characters.
  const Case cases[] = {
      {std::string("\0ABC", 4), kPortReadTimeout, "", kSuccess},
      {std::string("PRN-1\0tail", 10), kPortReadTimeout, "PRN-1", kSuccess},
      {"PR", kPortReadTimeout, "PR", kPortReadTimeout},
      {"", kPortReceiveFailed, "", kPortReceiveFailed},
      // An identity is short: a text that goes on past 255 bytes is no identity.
      {std::string(255, 'A') + std::string("\0", 1), kPortReadTimeout, std::string(255, 'A'), kSuccess},
      {std::string(100000, 'A'), kSuccess, std::string(255, 'A'), kPortReceiveFailed},
  };
  for (const Case& c : cases) {
    ScriptedPort port(c.script, c.endCode);
    EXPECT_EQ(port.ReadText(), c.text) << c.text.substr(0, 20);
    EXPECT_EQ(port.lastResult, c.code) << c.text.substr(0, 20);
  }
}

TEST(PortBase, SetResultPostsFailuresOnly) {
  MessageQueue window;
  CPort port;
  EXPECT_EQ(port.SetResult(kPortReadTimeout), kPortReadTimeout);  // no window yet: nothing to post to
  port.SetNotifyWindow(&window);
  EXPECT_EQ(port.SetResult(kSuccess), kSuccess);
  // A success is stored and returned but leaves the queue empty; the write time-out that follows
  // is the one message in it.
  EXPECT_EQ(window.Size(), 0u);
  EXPECT_EQ(port.SetResult(kPortWriteTimeout), kPortWriteTimeout);
  EXPECT_EQ(port.lastResult, kPortWriteTimeout);
  // Taking the message also removes it, which is why the size is 0 again below.
  auto message = window.Take(0);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->message, 2024u);
  EXPECT_EQ(message->wParam, kPortWriteTimeout);
  EXPECT_EQ(message->lParam, 0);
  EXPECT_EQ(window.Size(), 0u);
}

TEST(PortAddress, KindsAndCopies) {
  SerialAddress serial(3, 19200, SerialAddress::kXonXoff);
  EXPECT_TRUE(serial.IsKind("SER"));
  // A kind is compared as a whole: the prefix "SE" does not match "SER".
  EXPECT_FALSE(serial.IsKind("SE"));
  EXPECT_FALSE(serial.IsKind("USB"));
  auto copy = serial.Clone();
  // Clone returns a base pointer. The cast proves that the copy kept its derived type and was not
  // cut down to the base.
  auto* copied = dynamic_cast<SerialAddress*>(copy.get());
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->number, 3);
  EXPECT_EQ(copied->baudRate, 19200);
  EXPECT_EQ(copied->handshake, SerialAddress::kXonXoff);
  EXPECT_TRUE(UsbAddress(1).IsKind("USB"));
  EthernetAddress ethernet(9100, "127.0.0.5", "PRN", 1);
  auto ethernetCopy = ethernet.Clone();
  auto* e = dynamic_cast<EthernetAddress*>(ethernetCopy.get());
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->IsKind("ETH"));
  EXPECT_EQ(e->host, "127.0.0.5");
  EXPECT_EQ(e->identity, "PRN");
  EXPECT_EQ(e->inMonitor, 1);
}

// Two COM ports, two USB printers and two network printers; the buffer has room for five.
TEST(PortEnumerateAll, ListsSerialThenUsbThenEthernetAndNeverOverfills) {
  TempDir dir;
  test::PtyPair com1, com5, usb0, usb1;
  ASSERT_TRUE(com1.Ok() && com5.Ok() && usb0.Ok() && usb1.Ok());
  PlatformConfig config = test::IsolatedConfig(dir.Path());
  config.comPaths[1] = com1.SlavePath();
  config.comPaths[5] = com5.SlavePath();
  config.deviceRoot = dir.File("usb");
  const int port = test::FreeUdpPort();
  config.discoveryPort = port;
  config.discoveryBind = "127.0.0.1";
  config.discoveryAddress = "127.0.0.2";
  SetPlatformConfig(config);
  test::FakeUsbTree tree(config.deviceRoot);
  tree.Add(0, "1234", "0001", "U0", usb0.SlavePath());
  tree.Add(1, "1234", "0002", "U1", usb1.SlavePath());

  // The responder answers the probe from two addresses.
  const int responder = socket(AF_INET, SOCK_DGRAM, 0);
  const int second = socket(AF_INET, SOCK_DGRAM, 0);
  // Both sockets are bound before the listing starts, so a probe that arrives before the thread
  // reaches recvfrom waits in the socket's queue and is not lost.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.2", &at.sin_addr);
  ASSERT_EQ(bind(responder, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  sockaddr_in other{};
  other.sin_family = AF_INET;
  inet_pton(AF_INET, "127.0.0.3", &other.sin_addr);
  ASSERT_EQ(bind(second, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
  std::thread answer([&] {
    char probe[16];
    sockaddr_in from{};
    socklen_t size = sizeof from;
    // A probe is exactly four bytes long; after a datagram of another length the thread ends
    // without answering.
    if (recvfrom(responder, probe, sizeof probe, 0, reinterpret_cast<sockaddr*>(&from), &size) != 4) return;
    sendto(responder, "xxxx PRN-A", 10, 0, reinterpret_cast<sockaddr*>(&from), size);
    sendto(second, "xxxx PRN-B", 10, 0, reinterpret_cast<sockaddr*>(&from), size);
  });

  // Six entries, but the call is told of five: the sixth is a guard that shows a write past the
  // limit.
  PortEntry entries[6];
  const int count = CPort::EnumerateAll(entries, 5, false);
  // The thread uses both sockets, so it is joined before they are closed. It also has to be joined
  // before the ASSERT below, which may leave the function: destroying a running std::thread ends
  // the whole program.
  answer.join();
  close(responder);
  close(second);
  ASSERT_EQ(count, 5);
  const std::pair<PortType, std::string> expected[] = {{PortType::Serial, "COM1"},
                                                       {PortType::Serial, "COM5"},
                                                       {PortType::Usb, "USB1"},
                                                       {PortType::Usb, "USB2"},
                                                       {PortType::Ethernet, "127.0.0.2:" + std::to_string(port)}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(entries[i].type, expected[i].first) << i;
    EXPECT_EQ(entries[i].name, expected[i].second) << i;
    EXPECT_NE(entries[i].port, nullptr) << i;
  }
  EXPECT_EQ(entries[5].port, nullptr);
  EXPECT_EQ(entries[5].type, PortType::None);

  // The configuration is shared by the whole process, so the default goes back in for the tests
  // that follow.
  SetPlatformConfig(PlatformConfig{});
}

}  // namespace
}  // namespace varrow
