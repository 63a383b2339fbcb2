// Faults end to end: whole package updates against a virtual printer that misbehaves on purpose.
// Each fault either heals (the printer ends with the new contents) or is reported (the failure
// page and the log say what failed). In no case is the printer's calibration lost or a printer
// with broken tables reported as updated.
#include <gtest/gtest.h>

#include <string>

#include "platform/config.h"
#include "ports/serial_port.h"
#include "sim/printer.h"
#include "support/sim_serial.h"
#include "update/engine_fixture.h"

namespace varrow {
namespace {

enum class Outcome { Recovered, Reported };
enum class Link { Tcp, Pty };

struct FaultCase {
  const char* name;
  Link link;
  sim::FaultPlan plan;
  Outcome outcome;
  const char* faultEvent;  // part of the event the printer logs when the fault fires; "" for none
  // Reported faults: the failure page's title, text its details must hold, the log's error
  // line, and whether the flash must be exactly as it was.
  const char* finishTitle;
  const char* detailsText;
  const char* logText;
  bool untouched;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

template <typename Set>
sim::FaultPlan Plan(Set set) {
  sim::FaultPlan plan;
  set(plan);
  return plan;
}

// The GVN sample on a GVN printer over TCP: the printer's answers are, in order, two identity
// answers (the first one resynchronises the sequence), 4 + 3 read answers (the MCU table, then
// the custom parameters), 13 erases for the firmware and the firmware's program block (answer
// 23), then an erase and a block for each of the factory parameters, the custom parameters
// (answers 26, 27), the ticket and the logo; two table erases, the table block, the leave
// answer. The data packets: 26 for the firmware, 3 for the factory parameters, 3 for the custom
// parameters (30 to 32), 1, 2 and 4 for the table.
const FaultCase kFaults[] = {
    {"CorruptedAnswerToAProgramBlock", Link::Tcp, Plan([](auto& f) { f.corruptAnswer = 23; }), Outcome::Recovered,
     "sent with a wrong CRC", "", "", "", false},
    // The rest of the table's read answers are still on the line when the identity is asked.
    {"CorruptedAnswerWhileReadingTheTable", Link::Tcp, Plan([](auto& f) { f.corruptAnswer = 4; }), Outcome::Recovered,
     "sent with a wrong CRC", "", "", "", false},
    {"CorruptedAnswerWhileReadingTheCalibration", Link::Tcp, Plan([](auto& f) { f.corruptAnswer = 8; }),
     Outcome::Recovered, "sent with a wrong CRC", "", "", "", false},
    {"DroppedAnswerToTheCustomParametersBlock", Link::Tcp, Plan([](auto& f) { f.dropAnswer = 27; }), Outcome::Recovered,
     "dropped", "", "", "", false},
    {"ShortProgramBlock", Link::Tcp, Plan([](auto& f) { f.shortBlock = 1; }), Outcome::Recovered, "cut to", "", "", "",
     false},
    {"FailedEraseOfTheCustomParametersSector", Link::Tcp, Plan([](auto& f) { f.failErase = 15; }), Outcome::Recovered,
     "erase 15 failed", "", "", "", false},
    // A cut serial line stays deaf for a while; the network printer drops the connection.
    {"LinkClosedWhileProgrammingOverAPty", Link::Pty, Plan([](auto& f) { f.dropLinkAfterData = 10; }),
     Outcome::Recovered, "link cut", "", "", "", false},
    {"ConnectionClosedRightAfterTheCustomParametersSectorWasErased", Link::Tcp,
     Plan([](auto& f) { f.dropLinkAfterData = 30; }), Outcome::Recovered, "link cut", "", "", "", false},
    // The firmware is half rewritten when the printer restarts: the old table stays, and the
    // custom parameters (written after the firmware) are untouched.
    {"PrinterRestartsWhileProgrammingTheFirmware", Link::Tcp, Plan([](auto& f) { f.restartAfterData = 12; }),
     Outcome::Reported, "restart at data packet 12", "Programming Error...\n",
     "(Error Code=", "Error: (Error Code=", false},
    {"MonitorOfVersion7", Link::Tcp, Plan([](auto& f) { f.monitorVersion = 7; }), Outcome::Reported, "",
     "Fail to connect...", "Printer monitor version is newer than this application. Please upgrade",
     "Error: Fail to connect...\r\n(Error Code=0002000Bh)\r\nPrinter monitor version is newer than this application. "
     "Please upgrade\r\n",
     true},
    // About 30 s: the connection retries and the rounds of going to the monitor wait out their
    // time-outs.
    {"PrinterThatNeverAnswers", Link::Tcp, Plan([](auto& f) { f.silent = true; }), Outcome::Reported, "",
     "Fail to connect...", "", "Error: Fail to connect...\r\n", true},
};

class FaultTest : public test::EngineFixture, public ::testing::WithParamInterface<FaultCase> {
 protected:
  void ServePty() {
    PlatformConfig config;
    ASSERT_FALSE(test::ServeOnCom(*printer, 2, config).empty()) << printer->LastError();
    auto port = std::make_unique<CSerialPort>();
    ASSERT_TRUE(port->SetAddress(SerialAddress(2, profile.baud, profile.handshake)));
    engine.UsePort(std::move(port), PortType::Serial);
  }
  std::string Events() const {
    std::string text;
    for (const auto& e : printer->Events()) text += std::string(sim::EventKindName(e.kind)) + ": " + e.text + "\n";
    return text;
  }

  const sim::Profile profile = sim::Profile::Gvn();
  test::ScopedSleepScale faster{1};  // the retry loops sleep; their time-outs stay
};

TEST_P(FaultTest, EndsRecoveredOrReportedAndKeepsTheCalibration) {
  const FaultCase& c = GetParam();
  printer = std::make_unique<sim::VirtualPrinter>(profile);
  if (c.link == Link::Tcp) {
    ASSERT_NO_FATAL_FAILURE(ServeTcp());
  } else {
    ASSERT_NO_FATAL_FAILURE(ServePty());
  }
  const Bytes before = printer->Flash(MCU_FLASH);
  dialogs.SetDefaultAnswer(kAnswerYes);  // the user forces whatever is asked
  printer->SetFaults(c.plan);
  const std::uint32_t message = Update(test::kGvnSample, 120000);
  ASSERT_NE(message, 0u) << "no finish message";
  printer->Stop();
  const sim::InspectReport report = printer->Inspect();
  const std::string log = Log();
  const std::string state = sim::FormatReport(report) + Events();

  if (*c.faultEvent) {
    EXPECT_NE(Events().find(c.faultEvent), std::string::npos) << "the fault never fired\n" << state;
  }
  EXPECT_TRUE(report.violations.empty()) << state;

  // Never a success for a printer whose tables do not hold together.
  bool tablesValid = true;
  for (const auto& location : report.locations)
    tablesValid = tablesValid && location.table.indexFound && location.table.crcValid && location.table.endFound;
  if (message == MSG_UPDATE_SUCCEEDED) {
    EXPECT_TRUE(tablesValid) << state;
  }

  // The calibration is the printer's own, before and after.
  CPackage package;
  ASSERT_EQ(package.Load(test::kGvnSample), 0u);
  Bytes newSettings, newCalibration;
  test::Sections(*test::FirstOfType(package, PARAMS_CUSTOM)->data, newSettings, newCalibration);
  ASSERT_TRUE(report.hasCustom) << state;
  EXPECT_TRUE(report.custom.crcValid) << state;
  EXPECT_EQ(report.custom.params.calibration, profile.custom.params.calibration) << state;

  if (c.outcome == Outcome::Recovered) {
    ASSERT_EQ(message, MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails << "\n" << state << log;
    ExpectProgrammed(test::kGvnSample, true);
    EXPECT_EQ(report.custom.params.settings, newSettings);
    EXPECT_NE(log.find("done...\r\n"), std::string::npos);
    return;
  }
  ASSERT_EQ(message, MSG_UPDATE_FAILED) << state;
  EXPECT_EQ(engine.finishTitle, c.finishTitle);
  EXPECT_NE(engine.finishDetails.find(c.detailsText), std::string::npos) << engine.finishDetails;
  EXPECT_TRUE(report.custom.params.settings == profile.custom.params.settings ||
              report.custom.params.settings == newSettings);
  EXPECT_EQ(log.find("done...\r\n"), std::string::npos);
  // The log says what failed, in the words of the failure page.
  EXPECT_NE(log.find(c.logText), std::string::npos) << log;
  std::string details = engine.finishDetails;
  for (std::size_t at = 0; (at = details.find('\n', at)) != std::string::npos; at += 2) details.replace(at, 1, "\r\n");
  EXPECT_NE(log.find(details), std::string::npos) << log;
  if (c.untouched) {
    EXPECT_EQ(printer->Flash(MCU_FLASH), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varrow
