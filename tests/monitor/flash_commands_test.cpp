#include <gtest/gtest.h>

#include <functional>

#include "monitor/monitor_link.h"
#include "support/fake_port.h"

namespace varrow {
namespace {

using test::FakePort;
using test::Frame;

// Version 3, max packet 0x80; the MCU flash is present.
const Bytes kIdentity = {0x03, 0x80, 0x34, 0x12, 0x00, 0x00, 0x00, 0x00};

TEST(FlashCommands, ARequestThatCannotBeDrainedReportsTheFlushFailure) {
  struct Case {
    const char* name;
    std::function<ResultCode(MonitorLink&)> run;
  } cases[] = {
      {"BlankCheck", [](MonitorLink& link) { return link.BlankCheck(MCU_FLASH, 0x4000, 0x200); }},
      {"EraseSector", [](MonitorLink& link) { return link.EraseSector(MCU_FLASH, 0x4000); }},
  };
  for (const Case& c : cases) {
    FakePort port;
    MonitorLink link;
    port.AnswerNextWrite(Frame(0, 0x00, kIdentity));
    ASSERT_EQ(link.Connect(&port, false, 1), 0u);
    port.writes.clear();
    port.flushFails = true;
    EXPECT_EQ(c.run(link), kPortFlushTimeout) << c.name;
    EXPECT_EQ(link.lastResult, kPortFlushTimeout) << c.name;
    // The request went out once and was not retried.
    EXPECT_EQ(port.writes.size(), 1u) << c.name;
  }
}

}  // namespace
}  // namespace varrow
