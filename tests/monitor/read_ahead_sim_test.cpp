// Reads of more than 0xFFFF words without a packet size go in blocks of the monitor's packet
// size. Over TCP several of those requests go out before their answers come, over a PTY one at a
// time; the requests are the same either way, and a fault among them still ends in the right data.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "monitor/monitor_link.h"
#include "platform/config.h"
#include "ports/ethernet_port.h"
#include "ports/serial_port.h"
#include "sim/printer.h"
#include "support/fault_plan.h"
#include "support/random_bytes.h"
#include "support/recording_port.h"
#include "support/sim_serial.h"
#include "support/sleep_scale.h"

namespace varrow {
namespace {

// 72 blocks of the DQE monitor's 0x80 words, then the remainder of 0xFFFF words in one.
constexpr std::uint32_t kFirst = 0x20000, kSmallBlock = 0x80, kSmallBlocks = 72;
constexpr std::uint32_t kWords = 0xFFFF + kSmallBlocks * kSmallBlock;
constexpr std::uint8_t kDspRead = 0x4C;

enum class Link { Tcp, Pty };

struct ReadCase {
  const char* name;
  Link link;
  sim::FaultPlan plan;  // set once connected: answer 1 is the first read answer
  const char* event;    // part of the event the printer logs when the fault fires; "" for none
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

using test::Plan;

// Each small block has two answers of 0x80 bytes; the first 32 blocks are asked together.
const ReadCase kReads[] = {
    {"OverTcp", Link::Tcp, {}, ""},
    {"OverAPty", Link::Pty, {}, ""},
    {"CorruptedAnswer", Link::Tcp, Plan([](auto& f) { f.corruptAnswer = 5; }), "sent with a wrong CRC"},
    {"DroppedAnswer", Link::Tcp, Plan([](auto& f) { f.dropAnswer = 5; }), "dropped"},
    {"StrayEscape", Link::Tcp, Plan([](auto& f) { f.strayEscape = 5; }), "preceded by a stray escape"},
    // Every later answer would land one block early; only the last one is missing.
    {"IgnoredRequest", Link::Tcp, Plan([](auto& f) { f.ignoreRequest = 3; }), "command 3 ignored"},
    // In the third group of requests, after two good ones.
    {"CorruptedAnswerInALaterGroup", Link::Tcp, Plan([](auto& f) { f.corruptAnswer = 134; }), "sent with a wrong CRC"},
};

class ReadAheadTest : public ::testing::TestWithParam<ReadCase> {
 protected:
  void TearDown() override { SetPlatformConfig(PlatformConfig{}); }

  test::ScopedSleepScale fast{10};
  sim::VirtualPrinter printer{sim::Profile::Dqe()};
  test::RecordingPort<CEthernetPort> tcp;
  test::RecordingPort<CSerialPort> pty;
  MonitorLink link;
};

std::size_t MostFramesInOneWrite(const std::vector<Bytes>& writes) {
  std::size_t most = 0;
  for (const Bytes& w : writes) most = std::max<std::size_t>(most, std::count(w.begin(), w.end(), 0xC0));
  return most;
}

TEST_P(ReadAheadTest, ReadsTheSameBlocksAndEndsWithTheRightData) {
  const ReadCase& c = GetParam();
  CPort* port = nullptr;
  if (c.link == Link::Tcp) {
    const int at = printer.ServeTcp("127.0.0.1", 0);
    ASSERT_GT(at, 0) << printer.LastError();
    tcp.SetAddress(EthernetAddress(at, "127.0.0.1"));
    port = &tcp;
  } else {
    PlatformConfig config;
    ASSERT_FALSE(test::ServeOnCom(printer, 2, config).empty()) << printer.LastError();
    const sim::Profile profile = sim::Profile::Dqe();
    ASSERT_TRUE(pty.SetAddress(SerialAddress(2, profile.baud, profile.handshake)));
    port = &pty;
  }
  ASSERT_EQ(link.Connect(port, true, 0), 0u) << link.LastResultText();
  ASSERT_EQ(link.MaxPacketSize(), kSmallBlock);
  const Bytes data = test::RandomBytes(kWords * 2, 11);
  ASSERT_TRUE(printer.PokeFlash(DSP_FLASH, kFirst * 2, data));
  const std::size_t requestsBefore = printer.Requests().size();
  tcp.writes.clear();
  pty.writes.clear();
  printer.SetFaults(c.plan);

  Bytes back(kWords * 2);
  ASSERT_EQ(link.ReadFlash(DSP_FLASH, kFirst, kWords, back.data(), 0), 0u) << link.LastResultText();
  EXPECT_TRUE(back == data);
  EXPECT_TRUE(printer.Violations().empty());
  std::string events;
  for (const auto& e : printer.Events()) events += e.text + "\n";
  if (*c.event) {
    EXPECT_NE(events.find(c.event), std::string::npos) << events;
    return;
  }

  // Without a fault: the blocks of a read one block at a time, each request numbered after the
  // one before, whatever the link.
  const std::vector<sim::MonitorRequest> requests = printer.Requests();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> reads, expected;
  for (std::size_t i = requestsBefore; i < requests.size(); ++i) {
    const sim::MonitorRequest& r = requests[i];
    ASSERT_EQ(r.code, kDspRead);
    ASSERT_EQ(r.head.size(), 6u);
    if (i > requestsBefore) {
      EXPECT_EQ(r.sequence, static_cast<std::uint8_t>(requests[i - 1].sequence + 1));
    }
    reads.emplace_back(r.head[0] | r.head[1] << 8 | r.head[2] << 16 | r.head[3] << 24, r.head[4] | r.head[5] << 8);
  }
  for (std::uint32_t i = 0; i < kSmallBlocks; ++i) expected.emplace_back(kFirst + i * kSmallBlock, kSmallBlock);
  expected.emplace_back(kFirst + kSmallBlocks * kSmallBlock, 0xFFFF);
  EXPECT_EQ(reads, expected);
  if (c.link == Link::Tcp) {
    EXPECT_GT(MostFramesInOneWrite(tcp.writes), 1u);
  } else {
    EXPECT_EQ(MostFramesInOneWrite(pty.writes), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Reads, ReadAheadTest, ::testing::ValuesIn(kReads),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varrow
