/*
 * Checks the link's framing byte by byte against a fake port. A test scripts an answer, and the
 * next write to the port releases it for reading. Connecting uses up sequence 0 in both
 * directions, so the first packet and the first answer afterwards carry 1. On the wire a frame is
 * 0xC0, the escaped body and 0xC1, where the body is a CRC, the sequence, a code and the payload.
 * Later tests cover malformed answers, endless noise, sequence recovery and the identity's length
 * rules.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/fake_port.h"
#include "monitor/monitor_link.h"
#include "support/sleep_scale.h"

namespace varrow {
namespace {

using test::FakePort;
using test::Frame;

// An identity of the short form: version 3, max packet 0x80, MCU pointer 0x1234.
const Bytes kShortIdentity = {0x03, 0x80, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00};

class PacketTest : public ::testing::Test {
 protected:
  // Clears the recorded identity request, so a test finds its own first packet at index 0.
  void ConnectWith(const Bytes& identity) {
    port.AnswerNextWrite(Frame(0, 0x00, identity));
    ASSERT_EQ(link.Connect(&port, false, 1), 0u);
    port.writes.clear();
  }
  FakePort port;
  MonitorLink link;
};

TEST_F(PacketTest, IdentityRequestOnTheWire) {
  port.AnswerNextWrite(Frame(0, 0x00, kShortIdentity));
  ASSERT_EQ(link.Connect(&port, false, 1), 0u);
  ASSERT_EQ(port.writes.size(), 1u);
  // Start marker, CRC 0xA335 low byte first, sequence 0, identity command 0x41, end marker.
  EXPECT_EQ(port.writes[0], (Bytes{0xC0, 0x35, 0xA3, 0x00, 0x41, 0xC1}));
  EXPECT_EQ(link.Version(), 3);
  // The rest of this payload is zero, so family 2 and flags 3 are what the link assumes for a
  // short identity. The second version reads 0xFF when none was reported.
  EXPECT_EQ(link.Family(), 2);
  EXPECT_EQ(link.LocationFlags(), 3);
  EXPECT_EQ(link.MaxPacketSize(), 0x80);
  EXPECT_EQ(link.WritePointer(MCU_FLASH), 0x1234u);
  EXPECT_EQ(link.SecondVersion(), 0xFF);
}

TEST_F(PacketTest, EscapingAndTheCaptureRecord) {
  ConnectWith(kShortIdentity);
  Bytes capture;
  const std::uint8_t payload[] = {0x7D, 0xC0, 0xC1, 0x01};
  ASSERT_EQ(link.SendPacket(0x61, payload, 4, &capture), 0u);
  const Bytes& wire = port.writes.at(0);
  // Sequence 1 (the identity took 0).
  const Bytes body = {0x00, 0x00, 0x01, 0x61, 0x7D, 0xC0, 0xC1, 0x01};
  // The CRC skips the first two bytes of the body, which are its own place.
  const std::uint16_t crc = Crc16(body.data() + 2, 6, 0xFFFF);
  ASSERT_EQ(capture.size(), 9u);
  EXPECT_EQ(capture[0], 8);
  EXPECT_EQ(capture[1], crc & 0xFF);
  EXPECT_EQ(capture[2], crc >> 8);
  EXPECT_EQ(Bytes(capture.begin() + 3, capture.end()), (Bytes{0x01, 0x61, 0x7D, 0xC0, 0xC1, 0x01}));
  // Escaping sends 0x7D and then the byte XOR 0x20, so 0x7D, 0xC0 and 0xC1 become 5D, E0 and E1.
  // The capture above keeps the plain bytes. Only the tail is compared, as CRC bytes may need
  // escaping too.
  EXPECT_EQ(Bytes(wire.end() - 9, wire.end()), (Bytes{0x61, 0x7D, 0x5D, 0x7D, 0xE0, 0x7D, 0xE1, 0x01, 0xC1}));
}

TEST_F(PacketTest, OversizedBodyIsRefusedAndNotCaptured) {
  ConnectWith(kShortIdentity);
  Bytes capture;
  // The body adds four bytes to the payload and its length must fit the capture's single length
  // byte: 252 gives 256 and is refused, 251 gives 255 and passes. The identity's packet size of
  // 0x80 does not limit SendPacket.
  std::vector<std::uint8_t> payload(252, 0x11);
  EXPECT_EQ(link.SendPacket(0x61, payload.data(), 252, &capture), 0x20018u);
  EXPECT_TRUE(capture.empty());
  EXPECT_TRUE(port.writes.empty());
  EXPECT_EQ(link.SendPacket(0x61, payload.data(), 251, &capture), 0u);
  EXPECT_EQ(capture[0], 255);
}

TEST_F(PacketTest, SendingWithoutAConnection) {
  EXPECT_EQ(link.SendPacket(0x41, nullptr, 0, nullptr), 0x20003u);
  std::uint8_t code = 0;
  int length = 0;
  EXPECT_EQ(link.ReceivePacket(code, 10, nullptr, 0, length), 0x20003u);
}

struct ReceiveCase {
  const char* what;
  Bytes wire;
  int expected;
  ResultCode result;
  std::uint8_t code;
};

// Each case feeds raw bytes to ReceivePacket. A wrong payload length still reports the answer's
// code, while the other failures leave 0xFF. A failure answer adds its first byte to 0x20100, so
// 0x40 becomes 0x20140.
TEST_F(PacketTest, ReceivingAnswers) {
  ConnectWith(kShortIdentity);  // the next answer is expected with sequence 1
  Bytes badCrc = Frame(1, 0x00);
  badCrc[1] ^= 0xFF;
  Bytes noise = {0x13, 0xC1, 0x55};
  Bytes noisy = noise;
  // The payload consists of a start marker and an escape byte, so it comes back intact only if
  // unescaping works.
  const Bytes good = Frame(1, 0x00, {0xC0, 0x7D});
  noisy.insert(noisy.end(), good.begin(), good.end());
  Bytes escaped = {0x7D};
  escaped.insert(escaped.end(), good.begin(), good.end());
  const ReceiveCase cases[] = {
      {"noise and stray end markers first", noisy, 2, 0, 0x00},
      {"a stray escape just before the start", escaped, 2, 0, 0x00},
      {"payload longer than expected", Frame(1, 0x62, {1, 2, 3}), 2, 0x20005, 0x62},
      {"payload shorter than expected", Frame(1, 0x63, {1}), 2, 0x20004, 0x63},
      {"body too short", {0xC0, 0x01, 0x02, 0xC1}, 0, 0x20004, 0xFF},
      {"bad CRC", badCrc, 0, 0x20006, 0xFF},
      {"unknown answer", Frame(1, 0x50), 0, 0x2000A, 0xFF},
      {"start inside a frame", {0xC0, 0x01, 0xC0}, 0, 0x2000C, 0xFF},
      {"ANS_FAILURE of a short-form monitor", Frame(1, 0xFF, {0x40, 0, 0, 0}), 0, 0x20140, 0xFF},
      {"ANS_FAILURE too short", Frame(1, 0xFF, {0x40, 0, 0}), 0, 0x20004, 0xFF},
  };
  for (const ReceiveCase& c : cases) {
    SCOPED_TRACE(c.what);
    port.AnswerNextWrite(c.wire);
    const std::uint8_t poke = 0;
    // This goes straight to the port and not through SendPacket, so the link's own send sequence
    // does not move.
    port.Write(&poke, 1);  // releases the scripted bytes
    std::uint8_t code = 0;
    std::uint8_t out[8] = {};
    int length = -1;
    const ResultCode r = link.ReceivePacket(code, 10, out, c.expected, length);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(code, c.code);
    if (r == 0) {
      EXPECT_EQ(length, 2);
      EXPECT_EQ(out[0], 0xC0);
      EXPECT_EQ(out[1], 0x7D);
    }
    // Keep the expected sequence at 1 for the next case.
    if (r == 0 || r == 0x20004 || r == 0x20005 || r == 0x2000A || r == 0x20140) {
      port.AnswerNextWrite(Frame(0, 0x00));
      port.Write(&poke, 1);
      link.ReceivePacket(code, 10, nullptr, 0, length);  // resynchronises to 1
    }
    // Drops what a rejected frame left unread, so it cannot run into the next case.
    port.PurgeInput();
  }
}

// A peer that sends frame noise without an end, a little at a time.
class BabblingPort : public test::FakePort {
 public:
  // Every read succeeds at once, so the time-out for a single byte never ends the wait. 0x55 is
  // neither a marker nor an escape. The short sleep after every 64 bytes keeps the loop from
  // spinning freely.
  std::uint8_t ReadByte() override {
    if (!babbling) return FakePort::ReadByte();
    if (++sent % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lastResult = 0;
    return inFrame && sent > 1 ? 0x55 : (inFrame ? 0xC0 : 0x55);
  }
  bool babbling = false;
  bool inFrame = false;  // noise inside a frame that never ends, else before any frame
  long long sent = 0;
};

TEST(ReceivePacket, NoiseWithoutAnEndEndsAtTheAnswersDeadline) {
  for (bool inFrame : {false, true}) {
    SCOPED_TRACE(inFrame ? "a frame without an end" : "noise before any frame");
    BabblingPort port;
    MonitorLink link;
    port.AnswerNextWrite(Frame(0, 0x00, kShortIdentity));
    ASSERT_EQ(link.Connect(&port, false, 1), 0u);
    // The babbling starts only now, because Connect needs the scripted identity.
    port.inFrame = inFrame;
    port.babbling = true;
    std::uint8_t code = 0;
    int length = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link.ReceivePacket(code, 100, nullptr, 0, length), kPortReadTimeout);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::seconds(10));  // the deadline is the time-out plus one second
  }
}

// The answer numbered 5 is refused where 1 was expected, but the link adopts its number and
// expects 6 next. One lost answer thus costs one error and not the whole connection.
TEST_F(PacketTest, SequenceMismatchResynchronises) {
  ConnectWith(kShortIdentity);
  const std::uint8_t poke = 0;
  std::uint8_t code = 0;
  int length = 0;
  port.AnswerNextWrite(Frame(5, 0x00));
  port.Write(&poke, 1);
  EXPECT_EQ(link.ReceivePacket(code, 10, nullptr, 0, length), 0x20007u);
  port.AnswerNextWrite(Frame(6, 0x00));
  port.Write(&poke, 1);
  EXPECT_EQ(link.ReceivePacket(code, 10, nullptr, 0, length), 0u);
}

TEST_F(PacketTest, ExtendedMonitorNeedsTenBytesOfFailure) {
  // The high bit of the version marks the extended form. Byte 8 holds the location flags, bytes 9
  // and 10 the KIOSK write pointer low byte first (0x2000), and byte 15 the second version.
  Bytes id(16, 0);
  id[0] = 0x82;
  id[1] = 0xF0;
  id[8] = 0x09;  // MCU and KIOSK
  id[9] = 0x00;
  id[10] = 0x20;
  id[15] = 0x07;
  ConnectWith(id);
  EXPECT_EQ(link.Family(), 3);
  EXPECT_EQ(link.SecondVersion(), 7);
  EXPECT_EQ(link.WritePointer(KIOSK_FLASH), 0x2000u);
  const std::uint8_t poke = 0;
  std::uint8_t code = 0;
  int length = 0;
  port.AnswerNextWrite(Frame(1, 0xFF, Bytes(12, 0x40)));
  port.Write(&poke, 1);
  EXPECT_EQ(link.ReceivePacket(code, 10, nullptr, 0, length), 0x20140u);
  // Six bytes would satisfy a short-form monitor, which needs four, but are too few here.
  port.AnswerNextWrite(Frame(2, 0xFF, Bytes(6, 0x40)));
  port.Write(&poke, 1);
  EXPECT_EQ(link.ReceivePacket(code, 10, nullptr, 0, length), 0x20004u);
}

struct IdentityCase {
  Bytes payload;
  ResultCode result;
  int family;
};

// Pairs of payloads one byte apart pin the minimum: 8 bytes for version 3, 9 for version 5 and 15
// for 0x81. Version 0x83 needs more than 15.
TEST(QueryIdentity, MinimumLengthsByVersion) {
  test::ScopedSleepScale fast(5);
  const IdentityCase cases[] = {
      {{3, 0x80, 0, 0, 0, 0, 0}, 0x20004, 0},
      {{3, 0x80, 0, 0, 0, 0, 0, 0}, 0, 2},
      {{5, 0x80, 0, 0, 0, 0, 0, 0}, 0x20004, 0},
      {{5, 0x80, 0, 0, 0, 0, 0, 0, 0}, 0, 2},
      {Bytes{0x81, 0x80, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0}, 0x20004, 0},
      {Bytes{0x81, 0x80, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0}, 0, 1},
      {Bytes{0x83, 0x80, 0, 0, 0, 0, 0, 0, 0x09, 0, 0, 0, 0, 0, 0}, 0x20004, 0},
  };
  for (const IdentityCase& c : cases) {
    FakePort port;
    MonitorLink link;
    port.AnswerNextWrite(Frame(0, 0x00, c.payload));
    EXPECT_EQ(link.Connect(&port, false, 1), c.result) << int(c.payload[0]) << " / " << c.payload.size();
    if (c.result == 0) {
      EXPECT_EQ(link.Family(), c.family);
    }
  }
}

TEST(Connect, RefusesNewerMonitorsButStaysOpen) {
  FakePort port;
  MonitorLink link;
  // Nine bytes are enough for a short identity, so the refusal comes from version 7 and not from
  // the length.
  port.AnswerNextWrite(Frame(0, 0x00, {7, 0x80, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(link.Connect(&port, false, 1), 0x2000Bu);
  EXPECT_TRUE(link.IsConnected());
  EXPECT_EQ(link.LastResultText(), "Printer monitor version is newer than this application. Please upgrade");
}

TEST(Connect, PortErrorsTakeHalfTheRetries) {
  // No answer at all: a port time-out each time, so 55 retries give 2 attempts.
  test::ScopedSleepScale fast(5);
  FakePort port;
  MonitorLink link;
  // Passing 0 selects the default number of retries, where the other tests here pass 1. Unlike a
  // refused version, a missing answer leaves the link unconnected.
  EXPECT_EQ(link.Connect(&port, false, 0), 0x10020u);
  EXPECT_EQ(port.writes.size(), 2u);
  EXPECT_FALSE(link.IsConnected());
}

}  // namespace
}  // namespace varrow
