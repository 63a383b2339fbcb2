// Faults end to end: whole package updates against a virtual printer that misbehaves on purpose.
// Each fault either heals (the printer ends with the new contents) or is reported (the failure
// page and the log say what failed). In no case is the printer's calibration lost or a printer
// with broken tables reported as updated.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/config.h"
#include "ports/ethernet_port.h"
#include "ports/serial_port.h"
#include "sim/printer.h"
#include "support/fault_plan.h"
#include "support/environment.h"
#include "support/sim_serial.h"
#include "update/custom_params_restore.h"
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
  // Optional: the printer's profile and flash before the update, the package (the GVN sample
  // when null), and the package of a first update that fails before the one that counts.
  void (*profile)(sim::Profile&) = nullptr;
  void (*flash)(sim::VirtualPrinter&) = nullptr;
  std::string (*package)(const test::TempDir&) = nullptr;
  std::string (*failingFirst)(const test::TempDir&) = nullptr;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

using test::Plan;

// Flash edits and packages for the rows below.
Bytes FlashBytes(const sim::VirtualPrinter& printer, int location) { return printer.Flash(location); }

// A byte inside the first entry of the MCU table changes: the table's CRC no longer matches.
void SpoilTheMcuTable(sim::VirtualPrinter& printer) {
  const std::size_t at = 0x1080 + 32 + 20;
  printer.PokeFlash(MCU_FLASH, at, {static_cast<std::uint8_t>(FlashBytes(printer, MCU_FLASH)[at] ^ 0x5A)});
}

// The first DSP entry claims 2 GiB, and the table's CRC is made to match.
void AHugeDspEntry(sim::VirtualPrinter& printer) {
  printer.PokeFlash(DSP_FLASH, 64 + 8, {0x00, 0x00, 0x00, 0x40});
  const Bytes table = FlashBytes(printer, DSP_FLASH);
  const std::size_t entryBytes = (table[8] | table[9] << 8 | table[10] << 16) * 2u;
  const std::uint16_t crc = Crc16(table.data() + 64, entryBytes, 0xFFFF);
  printer.PokeFlash(DSP_FLASH, 2, {static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)});
}

void ProtectedCustomParams(sim::Profile& p) { p.custom.protectedFlag = 1; }
void DqePrinter(sim::Profile& p) { p = sim::Profile::Dqe(); }
void DqePrinterWithFontsAAndB(sim::Profile& p) {
  p = sim::Profile::Dqe();
  for (auto [name, type] : {std::pair{"Font_A_old", FONT_A}, std::pair{"Font_B_old", FONT_B}}) {
    sim::ElementPlan font;
    font.location = DSP_FLASH;
    font.name = name;
    font.type = type;
    font.data.assign(0x800, static_cast<std::uint8_t>(type));
    p.elements.push_back(font);
  }
}

std::string SavedPackage(CPackage& package, const test::TempDir& dir, const std::string& name) {
  const std::string path = dir.File(name);
  return package.Save(path) == 0 ? path : "";
}

std::string DqeSample(const test::TempDir&) { return std::string(VARROW_SAMPLES_DIR) + "/dqe_sample.QOR_Package"; }

// The DQE sample's FONT_A alone.
std::string FontAAlone(const test::TempDir& dir) {
  CPackage package;
  if (package.Load(DqeSample(dir)) != 0) return "";
  for (PackagePosition at = package.GetHeadPosition(); at;) {
    const PackagePosition here = at;
    if (package.GetNext(at)->type != FONT_A) package.RemoveAt(here);
  }
  return SavedPackage(package, dir, "font_a.QOR_Package");
}

// The GVN sample and `count` data elements of `size` bytes each.
std::string GvnSampleWithData(const test::TempDir& dir, const std::string& name, int count, std::size_t size) {
  CPackage package;
  if (package.Load(test::kGvnSample) != 0) return "";
  for (int i = 0; i < count; ++i) {
    auto e = std::make_unique<CELEMENT>();
    e->name = "Data_" + std::to_string(i);
    e->type = DATA;
    e->location = MCU_FLASH;
    e->architecture = ARCH_GVN;
    e->data.emplace(size, static_cast<std::uint8_t>(i));
    e->size = static_cast<std::uint32_t>(size);
    e->crc = Crc16(e->data->data(), e->data->size(), 0xFFFF);
    package.AddTail(std::move(e));
  }
  return SavedPackage(package, dir, name);
}

// 25 small data elements: more than the MCU table's 26 entries.
std::string TooManyEntries(const test::TempDir& dir) { return GvnSampleWithData(dir, "many.QOR_Package", 25, 16); }

// A data element of 56 KiB: more than the 64 KiB MCU flash has free beside the firmware.
std::string NoRoomInTheFlash(const test::TempDir& dir) {
  return GvnSampleWithData(dir, "big.QOR_Package", 1, 0xE000);
}

// The GVN sample on a GVN printer over TCP, with or without skipping: the printer's answers are,
// in order, two identity answers (the first one resynchronises the sequence), 4 + 3 read answers
// (the MCU table, then the custom parameters), 13 erases for the firmware and the firmware's
// program block (answer 23), then an erase and a block for each of the logo (0xC200), the
// factory parameters (0x1600: answers 26, 27), the custom parameters (0x1400: answers 28, 29) and
// the ticket (0xC000); two table erases, the table block, the leave answer. The erases: 1 to 13
// for the firmware, 14 the logo, 15 the factory parameters, 16 the custom parameters. The data
// packets: 1 to 26 for the firmware, 27 and 28 for the logo, 29 to 31 for the factory parameters,
// 32 to 34 for the custom parameters. Each fault event names the command it hit and its address.
const FaultCase kFaults[] = {
    {"CorruptedAnswerToAProgramBlock", Link::Tcp, Plan([](auto& f) { f.corruptAnswer = 23; }), Outcome::Recovered,
     "answer 23 (program block at 0x182C of MCU_FLASH) sent with a wrong CRC", "", "", "", false},
    // The rest of the table's read answers are still on the line when the identity is asked.
    {"CorruptedAnswerWhileReadingTheTable", Link::Tcp, Plan([](auto& f) { f.corruptAnswer = 4; }), Outcome::Recovered,
     "answer 4 (read at 0x1080 of MCU_FLASH) sent with a wrong CRC", "", "", "", false},
    {"CorruptedAnswerWhileReadingTheCalibration", Link::Tcp, Plan([](auto& f) { f.corruptAnswer = 8; }),
     Outcome::Recovered, "answer 8 (read at 0x1400 of MCU_FLASH) sent with a wrong CRC", "", "", "", false},
    {"DroppedAnswerToTheFactoryParametersBlock", Link::Tcp, Plan([](auto& f) { f.dropAnswer = 27; }),
     Outcome::Recovered, "answer 27 (program block at 0x1600 of MCU_FLASH) dropped", "", "", "", false},
    {"DroppedAnswerToTheCustomParametersBlock", Link::Tcp, Plan([](auto& f) { f.dropAnswer = 29; }), Outcome::Recovered,
     "answer 29 (program block at 0x1400 of MCU_FLASH) dropped", "", "", "", false},
    {"ShortProgramBlock", Link::Tcp, Plan([](auto& f) { f.shortBlock = 1; }), Outcome::Recovered, "cut to", "", "", "",
     false},
    {"FailedEraseOfTheFactoryParametersSector", Link::Tcp, Plan([](auto& f) { f.failErase = 15; }),
     Outcome::Recovered, "erase 15 at 0x1600 of MCU_FLASH failed", "", "", "", false},
    {"FailedEraseOfTheCustomParametersSector", Link::Tcp, Plan([](auto& f) { f.failErase = 16; }), Outcome::Recovered,
     "erase 16 at 0x1400 of MCU_FLASH failed", "", "", "", false},
    // A cut serial line stays deaf for a while; the network printer drops the connection.
    {"LinkClosedWhileProgrammingOverAPty", Link::Pty, Plan([](auto& f) { f.dropLinkAfterData = 10; }),
     Outcome::Recovered, "link cut", "", "", "", false},
    {"ConnectionClosedInTheFactoryParametersBlock", Link::Tcp, Plan([](auto& f) { f.dropLinkAfterData = 30; }),
     Outcome::Recovered, "program block at 0x1600 of MCU_FLASH left after 240 of 512 units: link cut", "", "", "",
     false},
    {"ConnectionClosedRightAfterTheCustomParametersSectorWasErased", Link::Tcp,
     Plan([](auto& f) { f.dropLinkAfterData = 32; }), Outcome::Recovered,
     "program block at 0x1400 of MCU_FLASH left after 0 of 512 units: link cut", "", "", "", false},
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
    // Block 6 is the table's: it is resumed from the write pointer like any other block.
    {"ShortBlockInTheTableWrite", Link::Tcp, Plan([](auto& f) { f.shortBlock = 6; }), Outcome::Recovered,
     "program block 6 cut to", "", "", "", false},
    {"ShortBlockInTheTableWriteOverAPty", Link::Pty, Plan([](auto& f) { f.shortBlock = 36; }), Outcome::Recovered,
     "program block 36 cut to", "", "", "", false},
    {"UnreadableTable", Link::Tcp, {}, Outcome::Reported, "", CUpdateEngine::kNotUpdatedTitle,
     "The file entry table of MCU_FLASH could not be read (Error Code=00030011h",
     "Error: The file entry table of MCU_FLASH could not be read", true, nullptr, SpoilTheMcuTable},
    {"ProtectedCustomParameters", Link::Tcp, {}, Outcome::Reported, "", CUpdateEngine::kNotUpdatedTitle,
     "custom parameters (Params_Custom_mcu, MCU_FLASH) could not be read: its table entry marks it protected",
     "Error: The printer's custom parameters", true, ProtectedCustomParams},
    {"HugeTableEntry", Link::Tcp, {}, Outcome::Reported, "", CUpdateEngine::kNotUpdatedTitle,
     "The file entry table of DSP_FLASH could not be read (Error Code=00030001h",
     "Error: The file entry table of DSP_FLASH", true, DqePrinter, AHugeDspEntry, DqeSample},
    {"StrayEscapeBeforeAnAnswer", Link::Tcp, Plan([](auto& f) { f.strayEscape = 3; }), Outcome::Recovered,
     "answer 3 (read at 0x1080 of MCU_FLASH) preceded by a stray escape", "", "", "", false},
    {"EndlessFrameNoise", Link::Tcp, Plan([](auto& f) { f.noiseAnswer = 3; }), Outcome::Recovered,
     "answer 3 (read at 0x1080 of MCU_FLASH) replaced by noise", "", "", "", false},
    {"TooManyEntries", Link::Tcp, {}, Outcome::Reported, "", "Programming Error...\n", "(Error Code=0003000Eh)",
     "Error: (Error Code=0003000Eh)", true, nullptr, nullptr, TooManyEntries},
    {"NoRoomInTheFlash", Link::Tcp, {}, Outcome::Reported, "", "Programming Error...\n", "(Error Code=0003000Bh)",
     "Error: (Error Code=0003000Bh)", true, nullptr, nullptr, NoRoomInTheFlash},
    {"FontAAlone", Link::Tcp, {}, Outcome::Recovered, "", "", "", "", false, DqePrinterWithFontsAAndB, nullptr,
     FontAAlone},
    // The first update fails its save and leaves the link at the monitor's speed; the second one
    // runs over it.
    {"RetriedUpdateKeepsThePortSpeed", Link::Pty, {}, Outcome::Recovered, "", "", "", "", false, nullptr, nullptr,
     nullptr, TooManyEntries},
};

// A healthy printer updated by an engine of its own while the faulty one is updated, as an update
// of several printers at once runs them; both engines write their files into the same folder.
class HealthyNeighbour {
 public:
  HealthyNeighbour(const std::string& appDirectory, bool skipUnchanged) {
    engine.appDirectory = appDirectory;
    engine.packageLogName = "GVN_Last_update-healthy.log";
    engine.customParamsKeptName = "GVN_Custom_params-healthy.bin";
    engine.skipUnchanged = skipUnchanged;
    engine.wizardWindow = &window;
  }
  ~HealthyNeighbour() {
    if (wait.joinable()) wait.join();
  }
  void Start() {
    const int tcp = printer.ServeTcp("127.0.0.1", 0);
    ASSERT_GT(tcp, 0) << printer.LastError();
    auto port = std::make_unique<CEthernetPort>();
    port->SetAddress(EthernetAddress(tcp, "127.0.0.1"));
    engine.UsePort(std::move(port), PortType::Ethernet);
    engine.firmwarePath = test::kGvnSample;
    engine.RequestUpdate();
    wait = std::thread([this] { message = engine.WaitForUpdate(window, nullptr, 120000); });
  }
  void ExpectUpdated() {
    wait.join();
    printer.Stop();
    ASSERT_EQ(message, MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails;
    test::ExpectProgrammed(printer, test::kGvnSample, true);
  }

 private:
  sim::VirtualPrinter printer{sim::Profile::Gvn()};
  MessageQueue window;
  CUpdateEngine engine;
  std::thread wait;
  std::uint32_t message = 0;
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

  void Check(const FaultCase& c);

  sim::Profile profile = sim::Profile::Gvn();
  test::ScopedSleepScale faster{1};  // the retry loops sleep; their time-outs stay
  bool withNeighbour = false;
};

TEST_P(FaultTest, EndsRecoveredOrReportedAndKeepsTheCalibration) { Check(GetParam()); }

// The same faults with --skip-unchanged: its reads of what the printer holds come first, and
// every fault still ends recovered or reported with the calibration kept.
using FaultSkippingTest = FaultTest;
TEST_P(FaultSkippingTest, EndsRecoveredOrReportedAndKeepsTheCalibration) {
  engine.skipUnchanged = true;
  Check(GetParam());
}

// The same faults in an update of several printers at once that also skips: the faulty printer
// ends as it does alone, and a healthy one beside it is updated.
using FaultFleetTest = FaultTest;
TEST_P(FaultFleetTest, EndsAsAloneAndTheHealthyPrinterIsUpdated) {
  engine.skipUnchanged = true;
  engine.packageLogName = "GVN_Last_update-faulty.log";
  engine.customParamsKeptName = "GVN_Custom_params-faulty.bin";
  withNeighbour = true;
  Check(GetParam());
}

void FaultTest::Check(const FaultCase& c) {
  if (c.profile) c.profile(profile);
  printer = std::make_unique<sim::VirtualPrinter>(profile);
  if (c.link == Link::Tcp) {
    ASSERT_NO_FATAL_FAILURE(ServeTcp());
  } else {
    ASSERT_NO_FATAL_FAILURE(ServePty());
  }
  if (c.flash) c.flash(*printer);
  const std::string packagePath = c.package ? c.package(dir) : test::kGvnSample;
  ASSERT_FALSE(packagePath.empty());
  std::vector<Bytes> before;
  for (int location = 0; location < kLocationCount; ++location) before.push_back(printer->Flash(location));
  dialogs.SetDefaultAnswer(kAnswerYes);  // the user forces whatever is asked
  printer->SetFaults(c.plan);
  std::optional<HealthyNeighbour> neighbour;
  if (withNeighbour) {
    neighbour.emplace(engine.appDirectory, engine.skipUnchanged);
    ASSERT_NO_FATAL_FAILURE(neighbour->Start());
  }
  std::uint32_t message = 0;
  if (c.failingFirst) {
    ASSERT_EQ(Update(c.failingFirst(dir), 120000), MSG_UPDATE_FAILED) << Events();
    ASSERT_TRUE(engine.commandGenerator.link.IsConnected());
  }
  message = Update(packagePath, 120000);
  if (neighbour) {
    ASSERT_NO_FATAL_FAILURE(neighbour->ExpectUpdated());
  }
  ASSERT_NE(message, 0u) << "no finish message";
  if (c.failingFirst) {
    // The port is back at the printer's own speed, not the monitor's.
    const auto* serial = static_cast<const SerialAddress*>(engine.port->GetAddress());
    EXPECT_EQ(serial->baudRate, profile.baud);
    EXPECT_EQ(serial->handshake, profile.handshake);
  }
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
  ASSERT_EQ(package.Load(packagePath), 0u);
  Bytes newSettings = profile.custom.params.settings, newCalibration;
  if (CELEMENT* custom = test::FirstOfType(package, PARAMS_CUSTOM))
    test::Sections(*custom->data, newSettings, newCalibration);
  ASSERT_TRUE(report.hasCustom) << state;
  EXPECT_TRUE(report.custom.crcValid) << state;
  EXPECT_EQ(report.custom.params.calibration, profile.custom.params.calibration) << state;

  // The calibration is in the printer: no file to restore it from, no alarm.
  EXPECT_TRUE(test::ReadFile(dir.Path() + "/" + engine.customParamsKeptName).empty());
  EXPECT_EQ(log.find("The calibration is lost"), std::string::npos);

  if (c.outcome == Outcome::Recovered) {
    ASSERT_EQ(message, MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails << "\n" << state << log;
    ExpectProgrammed(packagePath, true);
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
    for (int location = 0; location < kLocationCount; ++location)
      EXPECT_EQ(printer->Flash(location), before[static_cast<std::size_t>(location)]) << LocationName(location);
  }
}

// A package's FONT_A takes the place of the printer's FONT_A, ahead of the FONT_B it keeps.
TEST_F(FaultTest, AFontAAloneReplacesTheFirstFontInPlace) {
  DqePrinterWithFontsAAndB(profile);
  printer = std::make_unique<sim::VirtualPrinter>(profile);
  ASSERT_NO_FATAL_FAILURE(ServeTcp());
  ASSERT_EQ(Update(FontAAlone(dir)), MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails;
  printer->Stop();
  std::vector<std::string> fonts;
  for (const auto& location : printer->Inspect().locations)
    for (const auto& e : location.elements)
      if (e.entry.type == FONT_A || e.entry.type == FONT_B) fonts.push_back(e.entry.name);
  EXPECT_EQ(fonts, (std::vector<std::string>{"Font_A_12x24", "Font_B_old"}));
}

// The printer restarts in the custom parameters' block, after their sector was erased. When it
// comes back, the update goes to its monitor again and writes what the save had not finished:
// the printer ends updated, with its own calibration. When it stays off, the failure page says
// so, and the bytes that were to be written, the calibration included, are in a file to restore
// them from: in the program folder, else in the user's state folder. About 5 to 10 s a row: the
// failing save's own retries wait out their time-outs first.
enum class Folder { Writable, Refuses };

// The printer's custom parameters hold the sample package's settings and its own calibration.
void ExpectSampleSettingsAndTheCalibration(const sim::InspectReport& report, const sim::Profile& profile) {
  ASSERT_TRUE(report.hasCustom);
  EXPECT_TRUE(report.custom.crcValid) << report.custom.problem;
  EXPECT_EQ(report.custom.params.calibration, profile.custom.params.calibration);
  CPackage package;
  ASSERT_EQ(package.Load(test::kGvnSample), 0u);
  Bytes settings, calibration;
  test::Sections(*test::FirstOfType(package, PARAMS_CUSTOM)->data, settings, calibration);
  EXPECT_EQ(report.custom.params.settings, settings);
}

struct RestartCase {
  const char* name;
  bool staysOff;
  bool skipping;
  bool outputBinary;
  Folder program, state;
};
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

const RestartCase kRestarts[] = {
    {"ComesBack", false, false, false, Folder::Writable, Folder::Writable},
    {"ComesBackWhenSkipping", false, true, false, Folder::Writable, Folder::Writable},
    {"ComesBackWithAnOutputBinary", false, false, true, Folder::Writable, Folder::Writable},
    {"StaysOff", true, false, false, Folder::Writable, Folder::Writable},
    {"StaysOffWhenSkipping", true, true, false, Folder::Writable, Folder::Writable},
    {"StaysOffAndTheProgramFolderRefusesTheFile", true, false, false, Folder::Refuses, Folder::Writable},
    {"StaysOffAndBothFoldersRefuseTheFile", true, false, false, Folder::Refuses, Folder::Refuses},
};

class RestartInTheCustomParametersTest : public test::EngineFixture,
                                         public ::testing::WithParamInterface<RestartCase> {
 protected:
  std::string Events() const {
    std::string text;
    for (const auto& e : printer->Events()) text += std::string(sim::EventKindName(e.kind)) + ": " + e.text + "\n";
    return text;
  }
  sim::Profile profile = sim::Profile::Gvn();
  test::ScopedSleepScale faster{1};
};

TEST_P(RestartInTheCustomParametersTest, EndsWithTheCalibrationInThePrinterOrInAFile) {
  const RestartCase& c = GetParam();
  printer = std::make_unique<sim::VirtualPrinter>(profile);
  ASSERT_NO_FATAL_FAILURE(ServeTcp());
  sim::FaultPlan plan;
  plan.restartAfterData = 32;  // the first packet of the custom parameters' block
  plan.offAfterRestart = c.staysOff;
  printer->SetFaults(plan);
  engine.skipUnchanged = c.skipping;
  if (c.outputBinary) engine.outputBinaryPath = dir.File("out.QOR_Package.bin");
  if (c.program == Folder::Refuses) engine.appDirectory = dir.File("not-writable") + "/";  // missing: refused for root too
  if (c.state == Folder::Refuses) dir.Write("state", "");  // a file: no folder can be made there
  test::ScopedEnv stateFolder("XDG_STATE_HOME", dir.File("state").c_str());

  const std::uint32_t message = Update(test::kGvnSample, 120000);
  printer->Stop();
  const std::string log = engine.lastLogText;
  EXPECT_NE(Events().find("program block at 0x1400 of MCU_FLASH left after 0 of 512 units: restart"),
            std::string::npos)
      << Events();
  const std::string inProgram = engine.appDirectory + CUpdateEngine::kCustomParamsKeptName;
  const std::string inState = dir.File("state") + "/varrow/" + CUpdateEngine::kCustomParamsKeptName;

  if (!c.staysOff) {
    ASSERT_EQ(message, MSG_UPDATE_SUCCEEDED) << engine.finishDetails << "\n" << Events() << log;
    EXPECT_NE(log.find("connecting to the monitor again to write them (attempt 1 of 2)"), std::string::npos) << log;
    ExpectProgrammed(test::kGvnSample, true);
    ExpectSampleSettingsAndTheCalibration(printer->Inspect(), profile);
    EXPECT_TRUE(test::ReadFile(inProgram).empty());
    EXPECT_EQ(log.find("The calibration is lost"), std::string::npos);
    // What was recorded is the second save only: no file that would reflash other printers wrongly.
    if (c.outputBinary) {
      EXPECT_TRUE(test::ReadFile(engine.outputBinaryPath).empty());
      EXPECT_TRUE(engine.outputBinaryFailed);
      EXPECT_NE(log.find("Warning: output binary file not written"), std::string::npos);
    }
    return;
  }

  ASSERT_EQ(message, MSG_UPDATE_FAILED);
  EXPECT_NE(log.find("Connecting again failed: (Error Code="), std::string::npos) << log;
  EXPECT_NE(log.find("(attempt 2 of 2)"), std::string::npos) << log;
  const std::string lost = "The calibration is lost: Params_Custom_mcu was erased and not written back";
  std::string note;
  std::string kept;
  if (c.program == Folder::Writable) {
    kept = inProgram;
    note = lost + ". Restore it from " + kept + " with: varrow-cli restore-params --port PORT " + kept;
  } else if (c.state == Folder::Writable) {
    kept = inState;
    note = lost + ". Restore it from " + kept + " with: varrow-cli restore-params --port PORT " + kept;
  } else {
    note = lost + ", and saving it failed: " + inProgram + ": No such file or directory; " + inState + ": ";
  }
  EXPECT_NE(engine.finishDetails.find(note), std::string::npos) << engine.finishDetails;
  EXPECT_NE(log.find(note.substr(0, 200)), std::string::npos) << log;  // the log cuts its lines
  if (kept.empty()) {
    EXPECT_TRUE(test::ReadFile(inProgram).empty());
    return;
  }
  const Bytes bytes = test::ReadFile(kept);
  ASSERT_GT(bytes.size(), 5u);
  Bytes settings, calibration;
  test::Sections(bytes, settings, calibration);
  EXPECT_EQ(calibration, profile.custom.params.calibration);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RestartInTheCustomParametersTest, ::testing::ValuesIn(kRestarts),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

// The block kept when the printer stayed off in its custom parameters goes back in once the
// printer is on again (here a printer with the same flash): its calibration reads back as it
// was, the package's settings with it, and the rest stays as the failed update left it. About
// 5 to 10 s: the failing save waits out its retries first.
TEST_F(FaultTest, TheKeptCustomParametersGoBackWhenThePrinterIsOnAgain) {
  printer = std::make_unique<sim::VirtualPrinter>(profile);
  ASSERT_NO_FATAL_FAILURE(ServeTcp());
  sim::FaultPlan plan;
  plan.restartAfterData = 32;  // the first packet of the custom parameters' block
  plan.offAfterRestart = true;
  printer->SetFaults(plan);
  ASSERT_EQ(Update(test::kGvnSample, 120000), MSG_UPDATE_FAILED);
  printer->Stop();
  const std::string keptPath = engine.appDirectory + CUpdateEngine::kCustomParamsKeptName;
  const Bytes kept = test::ReadFile(keptPath);
  ASSERT_EQ(CustomParamsBlockFault(kept), "") << engine.finishDetails;

  const std::unique_ptr<sim::VirtualPrinter> off = std::move(printer);
  printer = std::make_unique<sim::VirtualPrinter>(profile);
  ASSERT_TRUE(printer->PokeFlash(sim::kMcu, 0, off->Flash(sim::kMcu)));
  const sim::InspectReport lost = printer->Inspect();
  ASSERT_FALSE(lost.hasCustom && lost.custom.crcValid);
  ASSERT_NO_FATAL_FAILURE(ServeTcp());
  engine.manualMode = true;
  engine.restoreCustomParams = kept;
  ASSERT_EQ(Update(keptPath), MSG_UPDATE_SUCCEEDED) << engine.finishTitle << engine.finishDetails;
  printer->Stop();

  const sim::InspectReport report = printer->Inspect();
  EXPECT_TRUE(report.violations.empty());
  ExpectSampleSettingsAndTheCalibration(report, profile);
  ASSERT_EQ(report.locations.size(), lost.locations.size());
  for (std::size_t l = 0; l < report.locations.size(); ++l) {
    const sim::LocationReport &was = lost.locations[l], &is = report.locations[l];
    EXPECT_TRUE(is.table.crcValid && is.table.endFound) << is.table.problem;
    ASSERT_EQ(is.elements.size(), was.elements.size());
    for (std::size_t i = 0; i < is.elements.size(); ++i) {
      if (is.elements[i].entry.type == sim::kTypeParamsCustom) continue;
      EXPECT_EQ(is.elements[i].entry.name, was.elements[i].entry.name);
      EXPECT_EQ(is.elements[i].entry.address, was.elements[i].entry.address);
      EXPECT_EQ(is.elements[i].dataCrc, was.elements[i].dataCrc) << was.elements[i].entry.name;
    }
  }
  EXPECT_NE(Log().find("Restoring Params_Custom_mcu (MCU_FLASH) from the kept block"), std::string::npos);
}

// A failed save leaves the link in the monitor on its port; a new port for the next update frees
// the old one, which the link must have let go of first.
TEST_F(FaultTest, ANewPortAfterAFailedSaveStartsAFreshLink) {
  printer = std::make_unique<sim::VirtualPrinter>(profile);
  ASSERT_NO_FATAL_FAILURE(ServePty());
  dialogs.SetDefaultAnswer(kAnswerYes);
  ASSERT_EQ(Update(TooManyEntries(dir), 120000), MSG_UPDATE_FAILED) << Events();
  ASSERT_TRUE(engine.commandGenerator.link.IsConnected());
  ASSERT_NO_FATAL_FAILURE(ServePty());
  EXPECT_FALSE(engine.commandGenerator.link.IsConnected());
  EXPECT_EQ(Update(test::kGvnSample, 120000), MSG_UPDATE_SUCCEEDED) << Events();
}

// A printer whose identity text never ends: asking who it is ends after 255 bytes, long before
// the printer stops talking.
TEST(WaitFaults, AnEndlessIdentityEndsAtItsLengthLimit) {
  sim::VirtualPrinter printer(sim::Profile::Gvn());
  sim::FaultPlan faults;
  faults.endlessIdentity = true;
  faults.noiseMs = 20000;
  printer.SetFaults(faults);
  const int tcp = printer.ServeTcp("127.0.0.1", 0);
  ASSERT_GT(tcp, 0);
  CEthernetPort port;
  port.SetAddress(EthernetAddress(tcp, "127.0.0.1"));
  const auto start = std::chrono::steady_clock::now();
  const std::string identity = port.Identify({0x1D, 0x49, 0x01}, {0x1D, 0x49, 0x43}, {0x18}, -1, false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_LE(identity.size(), CPort::kMaxTextLength);
  EXPECT_NE(port.lastResult, kSuccess);
  bool fired = false;
  for (const auto& e : printer.Events()) fired = fired || e.text.find("identity text without an end") != std::string::npos;
  EXPECT_TRUE(fired);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A printer that never answers never reaches the tables, where skipping begins.
std::vector<FaultCase> ReachingTheTables() {
  std::vector<FaultCase> cases;
  for (const FaultCase& c : kFaults)
    if (!c.plan.silent) cases.push_back(c);
  return cases;
}
INSTANTIATE_TEST_SUITE_P(Faults, FaultSkippingTest, ::testing::ValuesIn(ReachingTheTables()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Faults, FaultFleetTest, ::testing::ValuesIn(ReachingTheTables()),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varrow
