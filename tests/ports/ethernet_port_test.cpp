#include "ports/ethernet_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/isolated_config.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"
#include "support/test_socket.h"

namespace varrow {
namespace {

using test::Accept;
using test::BoundSocket;
using test::CloseTestSocket;
using test::LocalPort;
using test::Readable;
using test::ReceiveBytes;
using test::ReceiveBytesFrom;
using test::SendBytes;
using test::SendBytesTo;
using test::TempDir;

long long MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A printer on 127.0.0.1: a TCP listener and a UDP socket on the same port number.
class EthernetPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The number the system gave the listener may be taken for datagrams by another program's
    // socket: then another number is tried.
    for (int attempt = 0; attempt < 20 && datagrams < 0; ++attempt) {
      if (listener >= 0) CloseTestSocket(listener);
      listener = BoundSocket(SOCK_STREAM, "127.0.0.1", 0);
      ASSERT_GE(listener, 0);
      port = LocalPort(listener);
      datagrams = BoundSocket(SOCK_DGRAM, "127.0.0.1", port);
    }
    ASSERT_GE(datagrams, 0) << "no port number free for both a listener and datagrams";
    ASSERT_TRUE(test::Listen(listener, 4));
  }
  void TearDown() override {
    if (peer >= 0) CloseTestSocket(peer);
    CloseTestSocket(listener);
    CloseTestSocket(datagrams);
  }

  void OpenAndAccept(CEthernetPort& ethernet) {
    ASSERT_TRUE(ethernet.SetAddress(EthernetAddress(port, "127.0.0.1")));
    ASSERT_TRUE(ethernet.Open());
    ASSERT_EQ(ethernet.lastResult, kSuccess);
    peer = Accept(listener);
    ASSERT_GE(peer, 0);
  }

  int listener = -1, datagrams = -1, peer = -1, port = 0;
};

TEST_F(EthernetPortTest, StreamTransfers) {
  CEthernetPort ethernet;
  OpenAndAccept(ethernet);
  EXPECT_TRUE(ethernet.IsOpen());
  EXPECT_TRUE(ethernet.Open());
  EXPECT_EQ(ethernet.lastResult, kPortAlreadyOpen);
  EXPECT_EQ(ethernet.WriteText("hello"), 5);
  EXPECT_EQ(ethernet.lastResult, kSuccess);
  char got[16] = {};
  ASSERT_TRUE(Readable(peer, 1000));
  EXPECT_EQ(ReceiveBytes(peer, got, sizeof got), 5);
  EXPECT_STREQ(got, "hello");

  // Three bytes waiting, ten asked: a stream read gives what is there.
  ASSERT_EQ(SendBytes(peer, "abc", 3), 3);
  std::uint8_t buffer[10] = {};
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(ethernet.Read(buffer, 10), 3);
  EXPECT_EQ(ethernet.lastResult, kSuccess);
  EXPECT_EQ(std::memcmp(buffer, "abc", 3), 0);

  ASSERT_EQ(SendBytes(peer, "ID-7\0rest", 9), 9);
  EXPECT_EQ(ethernet.ReadText(), "ID-7");
  EXPECT_EQ(ethernet.lastResult, kSuccess);
  EXPECT_EQ(ethernet.Read(buffer, 10), 4);

  // A read waits length x readTimeout.
  ethernet.SetReadTimeout(30);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ethernet.Read(buffer, 3), 0);
  EXPECT_EQ(ethernet.lastResult, kPortReadTimeout);
  EXPECT_GE(MsSince(start), 85);

  // The printer hangs up: nothing more comes, and that is a failure rather than a zero byte.
  CloseTestSocket(peer);
  peer = -1;
  EXPECT_EQ(ethernet.ReadByte(), 0);
  EXPECT_EQ(ethernet.lastResult, kPortReceiveFailed);

  EXPECT_TRUE(ethernet.Close());
  EXPECT_FALSE(ethernet.IsOpen());
  EXPECT_TRUE(ethernet.Close());
  EXPECT_EQ(ethernet.lastResult, kPortAlreadyClosed);
  EXPECT_EQ(ethernet.Write(buffer, 1), 0);
  EXPECT_EQ(ethernet.lastResult, kPortClosed);
  EXPECT_EQ(ethernet.Read(buffer, 1), 0);
  EXPECT_EQ(ethernet.lastResult, kPortClosed);
}

TEST_F(EthernetPortTest, ByteReadsAcrossTheReceiveBufferKeepEveryByteAndAReconnectDropsTheRest) {
  CEthernetPort ethernet;
  OpenAndAccept(ethernet);
  // More than the receive buffer holds, so byte reads cross its refills.
  const Bytes sent = test::RandomBytes(150 * 1024 + 7, 3);
  std::thread writer([&] {
    for (std::size_t at = 0; at < sent.size();) {
      const long long n = SendBytes(peer, sent.data() + at, sent.size() - at);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  });
  Bytes got;
  got.push_back(ethernet.ReadByte());
  Bytes piece(1000);
  const int n = ethernet.Read(piece.data(), 1000);
  EXPECT_GT(n, 0);
  got.insert(got.end(), piece.begin(), piece.begin() + std::max(n, 0));
  while (got.size() < sent.size() && ethernet.lastResult == kSuccess) got.push_back(ethernet.ReadByte());
  writer.join();
  EXPECT_EQ(got, sent);

  // What an old connection left unread is not the new one's.
  ASSERT_EQ(SendBytes(peer, "old", 3), 3);
  EXPECT_EQ(ethernet.ReadByte(), 'o');
  CloseTestSocket(peer);
  peer = -1;
  ASSERT_TRUE(ethernet.Close());
  OpenAndAccept(ethernet);
  ASSERT_EQ(SendBytes(peer, "new", 3), 3);
  EXPECT_EQ(ethernet.ReadByte(), 'n');
  EXPECT_EQ(ethernet.lastResult, kSuccess);
}

TEST_F(EthernetPortTest, DatagramsGoToTheSameAddressAndPort) {
  CEthernetPort ethernet;
  OpenAndAccept(ethernet);
  EXPECT_EQ(ethernet.WriteTextDatagram("ping"), 4);
  ASSERT_TRUE(Readable(datagrams, 1000));
  char got[16] = {};
  sockaddr_in from{};
  ASSERT_EQ(ReceiveBytesFrom(datagrams, got, sizeof got, from), 4);
  EXPECT_STREQ(got, "ping");

  ASSERT_EQ(SendBytesTo(datagrams, "pong", 4, from), 4);
  std::uint8_t buffer[16] = {};
  EXPECT_EQ(ethernet.ReadDatagram(buffer, 16), 4);
  EXPECT_EQ(ethernet.lastResult, kSuccess);
  EXPECT_EQ(std::memcmp(buffer, "pong", 4), 0);

  // Larger than the buffer: cut, and said so.
  ASSERT_EQ(SendBytesTo(datagrams, "0123456789", 10, from), 10);
  EXPECT_EQ(ethernet.ReadDatagram(buffer, 4), 4);
  EXPECT_EQ(ethernet.lastResult, kPortDatagramTooLarge);
  EXPECT_EQ(std::memcmp(buffer, "0123", 4), 0);

  ethernet.SetReadTimeout(20);
  EXPECT_EQ(ethernet.ReadDatagram(buffer, 2), 0);
  EXPECT_EQ(ethernet.lastResult, kPortReadTimeout);
}

TEST_F(EthernetPortTest, OpenFailures) {
  CEthernetPort ethernet;
  EXPECT_FALSE(ethernet.Open());
  EXPECT_EQ(ethernet.lastResult, kPortNoAddress);
  EXPECT_FALSE(ethernet.SetAddress(SerialAddress(1)));
  EXPECT_EQ(ethernet.lastResult, kPortWrongKind);

  // Nobody listens on this port.
  const int closedPort = test::FreeUdpPort();
  ASSERT_TRUE(ethernet.SetAddress(EthernetAddress(closedPort, "127.0.0.1")));
  EXPECT_FALSE(ethernet.Open());
  EXPECT_EQ(ethernet.lastResult, kPortOpenFailed);
  EXPECT_FALSE(ethernet.IsOpen());
  ASSERT_TRUE(ethernet.SetAddress(EthernetAddress(port, "")));
  EXPECT_FALSE(ethernet.Open());
  EXPECT_EQ(ethernet.lastResult, kPortOpenFailed);

  // A host name is looked up.
  ASSERT_TRUE(ethernet.SetAddress(EthernetAddress(port, "localhost")));
  EXPECT_TRUE(ethernet.Open());
  EXPECT_TRUE(ethernet.Close());
}

// A listener whose queue is full drops the next connection request unanswered, as a host that
// is gone does.
TEST_F(EthernetPortTest, ConnectGivesUpAfterItsTimeOut) {
  const int full = BoundSocket(SOCK_STREAM, "127.0.0.1", 0);
  ASSERT_TRUE(test::Listen(full, 0));
  const int fullPort = LocalPort(full);
  const int queued = test::NewTestSocket(SOCK_STREAM);
  ASSERT_TRUE(test::ConnectTo(queued, "127.0.0.1", fullPort));

  CEthernetPort ethernet;
  ethernet.connectTimeout = 300;
  ASSERT_TRUE(ethernet.SetAddress(EthernetAddress(fullPort, "127.0.0.1")));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ethernet.Open());
  EXPECT_LT(MsSince(start), 3000);
  EXPECT_EQ(ethernet.lastResult, kPortOpenFailed);
  EXPECT_EQ(ethernet.LastOsError(), test::kTimedOutError);
  EXPECT_FALSE(ethernet.IsOpen());
  CloseTestSocket(queued);
  CloseTestSocket(full);
}

// A peer that takes nothing more: what is queued gets the write time-out to leave, then the
// connection is closed, where lingering would hold the close for up to 1000 s.
TEST_F(EthernetPortTest, CloseEndsWhenThePeerTakesNothing) {
  CEthernetPort ethernet;
  OpenAndAccept(ethernet);
  ethernet.SetWriteTimeout(200);
  Bytes block(64 * 1024, 0x55);
  while (ethernet.Write(block.data(), static_cast<int>(block.size())) > 0) {
  }
  EXPECT_EQ(ethernet.lastResult, kPortWriteTimeout);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ethernet.Close());
  EXPECT_LT(MsSince(start), 3000);
  EXPECT_FALSE(ethernet.IsOpen());
}

TEST_F(EthernetPortTest, OpenFailuresSayWhy) {
  CEthernetPort ethernet;
  ASSERT_TRUE(ethernet.SetAddress(EthernetAddress(test::FreeUdpPort(), "127.0.0.1")));
  EXPECT_FALSE(ethernet.Open());
  EXPECT_EQ(ethernet.LastOsError(), test::kRefusedError);
  EXPECT_EQ(ethernet.DevicePath(), "127.0.0.1:" + std::to_string(ethernet.GetAddress()->number));
  ASSERT_TRUE(ethernet.SetAddress(EthernetAddress(port, "127.0.0.1")));
  EXPECT_TRUE(ethernet.Open());
  EXPECT_EQ(ethernet.LastOsError(), 0);
  ethernet.Close();
}

TEST_F(EthernetPortTest, IdentifyUnderstandsCommandSetTwoOnly) {
  const Bytes status = {0x10, 0x04, 0x01}, cancel = {0x18};
  CEthernetPort ethernet;
  ethernet.lastResult = kPortReadTimeout;
  // Command set 1 is refused before anything else, even the missing address.
  EXPECT_EQ(ethernet.Identify(status, {0x1B, 0x49, 0x01}, cancel, -1, false), "");
  EXPECT_EQ(ethernet.lastResult, kPortReadTimeout);
  EXPECT_EQ(ethernet.Identify(status, {0x1D, 0x49, 0x42}, cancel, -1, false), "");
  EXPECT_EQ(ethernet.lastResult, kPortNoAddress);

  ASSERT_TRUE(ethernet.SetAddress(EthernetAddress(port, "127.0.0.1")));
  EXPECT_EQ(ethernet.Identify(status, {0x1D}, cancel, -1, false), "");
  EXPECT_EQ(ethernet.Identify(status, {0x1B, 0x49, 0x01}, cancel, -1, false), "");
  EXPECT_FALSE(Readable(listener, 50));  // no connection was made

  std::thread printer([&] {
    const int connection = Accept(listener);
    char request[8] = {};
    if (Readable(connection, 1000) && ReceiveBytes(connection, request, sizeof request) == 3 && request[0] == 0x1D)
      SendBytes(connection, "PRN-7\0", 6);
    Readable(connection, 1000);  // until the port hangs up
    CloseTestSocket(connection);
  });
  EXPECT_EQ(ethernet.Identify(status, {0x1D, 0x49, 0x42}, cancel, -1, false), "PRN-7");
  EXPECT_FALSE(ethernet.IsOpen());
  printer.join();

  ASSERT_TRUE(ethernet.SetAddress(EthernetAddress(port, "127.0.0.1", "", 1)));
  EXPECT_EQ(ethernet.Identify(status, {0x1D, 0x49, 0x42}, cancel, -1, false), "_Printer in monitor mode");
  EXPECT_FALSE(Readable(listener, 50));
}

// The discovery on loopback: the probe goes to 127.0.0.2, where the responder listens, from a
// socket bound to 127.0.0.1; each test takes its own port number.
class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::LoopbackPeersShareOneAddress()) GTEST_SKIP() << "the peers cannot reply from their own addresses here";
    discoveryPort = test::FreeUdpPort();
    PlatformConfig config = test::IsolatedConfig(dir.Path());
    config.discoveryAddress = "127.0.0.2";
    config.discoveryBind = "127.0.0.1";
    config.discoveryPort = discoveryPort;
    SetPlatformConfig(config);
    responder = BoundSocket(SOCK_DGRAM, "127.0.0.2", discoveryPort);
    ASSERT_GE(responder, 0);
  }
  void TearDown() override {
    if (responder >= 0) CloseTestSocket(responder);
    SetPlatformConfig(PlatformConfig{});
  }

  // Waits for the probe and returns where it came from.
  bool TakeProbe(sockaddr_in& from) {
    char probe[16] = {};
    if (!Readable(responder, 2000)) return false;
    return ReceiveBytesFrom(responder, probe, sizeof probe, from) == 4 &&
           std::memcmp(probe, "QOR?", 4) == 0;
  }

  TempDir dir;
  int discoveryPort = 0;
  int responder = -1;
};

TEST_F(DiscoveryTest, RepliesBecomeEntriesAndTheProbeEchoDoesNot) {
  const int fromThree = BoundSocket(SOCK_DGRAM, "127.0.0.3", 0);
  ASSERT_GE(fromThree, 0);
  std::thread printers([&] {
    sockaddr_in from{};
    if (!TakeProbe(from)) return;
    auto reply = [&](int s, const std::string& bytes) {
      SendBytesTo(s, bytes.data(), bytes.size(), from);
    };
    reply(responder, "QOR?");                        // the probe itself
    reply(responder, std::string("QOR?\0\0\0", 7));  // the probe with zeros after it
    reply(responder, "");                            // empty
    reply(responder, "QOR?MPRN-M");                  // in monitor mode
    reply(fromThree, "abcde");                       // five bytes: no identity
    reply(fromThree, std::string("xxxxRPRN-3\0junk", 15));
  });
  PortEntry entries[8];
  const int count = CEthernetPort().Enumerate(entries, 8, false);
  printers.join();
  CloseTestSocket(fromThree);
  ASSERT_EQ(count, 3);
  const std::string suffix = ":" + std::to_string(discoveryPort);
  const struct {
    std::string name, identity;
    int inMonitor;
  } expected[] = {
      {"127.0.0.2" + suffix, "PRN-M", 1}, {"127.0.0.3" + suffix, "", 0}, {"127.0.0.3" + suffix, "PRN-3", 0}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i].type, PortType::Ethernet);
    EXPECT_EQ(entries[i].name, expected[i].name);
    EXPECT_EQ(entries[i].number, i + 1);
    ASSERT_NE(entries[i].port, nullptr);
    auto* address = dynamic_cast<EthernetAddress*>(entries[i].port->GetAddress());
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->number, discoveryPort);
    EXPECT_EQ(address->host, expected[i].name.substr(0, 9));
    EXPECT_EQ(address->identity, expected[i].identity);
    EXPECT_EQ(address->inMonitor, expected[i].inMonitor);
  }
  EXPECT_EQ(entries[3].port, nullptr);
}

TEST_F(DiscoveryTest, EachReplyRenewsTheWaitAndAFullTableEndsTheSearch) {
  std::thread printers([&] {
    sockaddr_in from{};
    if (!TakeProbe(from)) return;
    // Three printers, the last one more than two seconds after the probe, then one too many.
    for (const char* host : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
      const int s = BoundSocket(SOCK_DGRAM, host, 0);
      const std::string reply = std::string("xxxx-") + host;
      SendBytesTo(s, reply.data(), reply.size(), from);
      CloseTestSocket(s);
      if (std::strcmp(host, "127.0.0.3") <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    }
  });
  PortEntry entries[4];
  const auto start = std::chrono::steady_clock::now();
  const int count = CEthernetPort().Enumerate(entries, 3, false);
  const long long elapsed = MsSince(start);
  printers.join();
  ASSERT_EQ(count, 3);
  EXPECT_EQ(entries[0].name, "127.0.0.2:" + std::to_string(discoveryPort));
  EXPECT_EQ(entries[2].name, "127.0.0.4:" + std::to_string(discoveryPort));
  EXPECT_EQ(entries[3].port, nullptr);
  // The third reply came after two seconds and was still taken; with the table full the search
  // ended at once instead of waiting two more seconds.
  EXPECT_GE(elapsed, 2100);
  EXPECT_LT(elapsed, 4000);
}

// A flood of replies that does not stop ends the search once the table is full, and a flood of
// what is no reply (our own probe coming back) ends it at the search's time limit.
TEST_F(DiscoveryTest, AReplyFloodEndsTheSearch) {
  for (const std::string reply : {"xxxx-printer", "QOR?"}) {
    SCOPED_TRACE(reply);
    std::atomic<bool> flooding{true};
    std::thread flood([&] {
      sockaddr_in from{};
      if (!TakeProbe(from)) return;
      while (flooding.load()) {
        SendBytesTo(responder, reply.data(), reply.size(), from);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    PortEntry entries[4];
    const auto start = std::chrono::steady_clock::now();
    const int count = CEthernetPort().Enumerate(entries, 3, false);
    const long long elapsed = MsSince(start);
    flooding = false;
    flood.join();
    if (reply == "QOR?") {
      EXPECT_EQ(count, 0);
      EXPECT_GE(elapsed, CEthernetPort::kDiscoveryLimitMs - 100);
      EXPECT_LT(elapsed, CEthernetPort::kDiscoveryLimitMs + 5000);
    } else {
      EXPECT_EQ(count, 3);
      EXPECT_EQ(entries[3].port, nullptr);
      EXPECT_LT(elapsed, 2000);
    }
  }
}

// Left at its default the search listens on every address of the host, so a reply counts
// whichever of them it is sent to; bound to the host name's own address (127.0.1.1 on many
// systems) it would hear no printer.
TEST_F(DiscoveryTest, TheDefaultBindHearsRepliesSentToAnyAddressOfTheHost) {
  PlatformConfig config = GetPlatformConfig();
  config.discoveryBind = "";
  SetPlatformConfig(config);
  std::thread printer([&] {
    sockaddr_in from{};
    if (!TakeProbe(from)) return;
    const sockaddr_in elsewhere = test::Loopback("127.0.0.5", ntohs(from.sin_port));
    SendBytesTo(responder, "xxxxRPRN-5", 10, elsewhere);
  });
  PortEntry entries[2];
  const int count = CEthernetPort().Enumerate(entries, 2, false);
  printer.join();
  ASSERT_EQ(count, 1);
  EXPECT_EQ(entries[0].name, "127.0.0.2:" + std::to_string(discoveryPort));
  auto* address = dynamic_cast<EthernetAddress*>(entries[0].port->GetAddress());
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(address->identity, "PRN-5");
}

TEST_F(DiscoveryTest, NothingWhenTheDiscoverySocketCannotBind) {
  // Someone holds the bind address and port exclusively.
  const int holder = test::NewTestSocket(SOCK_DGRAM);
  ASSERT_TRUE(test::BindTo(holder, "127.0.0.1", discoveryPort));
  PortEntry entries[2];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CEthernetPort().Enumerate(entries, 2, false), 0);
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_FALSE(Readable(responder, 50));  // no probe was sent
  CloseTestSocket(holder);
}

}  // namespace
}  // namespace varrow
