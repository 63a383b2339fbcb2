// The command lines of varrow-cli and varrow-sim: every command's own --help, --version, and
// usage errors that name the option.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "cli/cli_fixture.h"
#include "sim/printer.h"

namespace varrow {
namespace {

// One command and what its help must show. EveryCommandHasItsOwnHelp runs the program with the
// command and --help, then looks for each option as a literal substring, so spelling, commas and
// spaces must match the help text. An empty list still checks the usage line and "-h, --help".
struct HelpCase {
  const char* program;
  const char* command;
  std::vector<const char*> options;
};

// The empty command stands for varrow-sim run without a subcommand. An entry may stop short of the
// value name, as "-s, --settings" does, because a substring is enough.
const HelpCase kHelpCases[] = {
    {VARROW_CLI, "ports", {"-s, --settings FILE.ini", "--json"}},
    {VARROW_CLI, "search", {"-d, --deep", "-s, --settings", "--json"}},
    {VARROW_CLI,
     "update",
     {"-p, --port PORT", "-s, --settings", "-o, --output-binary F", "--remove-params", "--remove-calib", "-y, --yes",
      "-n, --no", "--verify", "--skip-unchanged", "--json", "-v, --verbose"}},
    {VARROW_CLI, "reflash", {"-p, --port COM<n>", "-s, --settings", "--crypt-before", "--crypt-after", "-v, --verbose"}},
    {VARROW_CLI, "backup", {"-p, --port PORT", "-s, --settings", "--json"}},
    {VARROW_CLI, "replay", {"-p, --port PORT", "-s, --settings"}},
    {VARROW_CLI, "run", {"-v, --verbose"}},
    {VARROW_CLI, "startup", {}},
    {VARROW_CLI, "result-text", {}},
    {VARROW_CLI, "package show", {"--json"}},
    {VARROW_CLI, "package validate", {"-a, --arch gvn|dqe|kiosk", "--json"}},
    {VARROW_CLI, "package create", {}},
    {VARROW_CLI, "package add", {}},
    {VARROW_CLI, "template check", {}},
    {VARROW_CLI, "params show", {"-t, --template FILE"}},
    {VARROW_CLI, "element html", {"-l, --limit N"}},
    {VARROW_SIM, "", {"-P, --profile", "--serial", "-t, --tcp", "-d, --discovery", "--state DIR", "--short-block K"}},
    {VARROW_SIM, "inspect", {"--json"}},
};

TEST_F(CliTest, EveryCommandHasItsOwnHelp) {
  for (const HelpCase& c : kHelpCases) {
    const std::string command = c.command;
    const Outcome o = Run(c.program, command + (command.empty() ? "" : " ") + "--help");
    SCOPED_TRACE(command);
    EXPECT_EQ(o.status, 0) << o.err;
    // For the command "package show" the text sought is "package show [OPTIONS]". The empty
    // command falls back to the fixed name varrow-sim, so such a row works for that program alone.
    EXPECT_NE(o.out.find((command.empty() ? "varrow-sim" : command) + " [OPTIONS]"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("-h, --help"), std::string::npos) << o.out;
    for (const char* option : c.options) EXPECT_NE(o.out.find(option), std::string::npos) << option << "\n" << o.out;
  }
  // The short form too, in front of operands that would otherwise be read.
  const Outcome shortHelp = Cli("package show -h " + dir.File("none.QOR_Package"));
  // The operand names a file that was not created, so status 0 shows that -h won before the
  // operand was read.
  EXPECT_EQ(shortHelp.status, 0);
  EXPECT_NE(shortHelp.out.find("usage: varrow-cli package show"), std::string::npos) << shortHelp.out;
}

TEST_F(CliTest, StartupHelpIsHelpAndNotAnArgument) {
  const Outcome help = Cli("startup --help");
  EXPECT_EQ(help.status, 0);
  // "settingsFile=" belongs to the normal output of startup. Finding it here would mean that
  // --help had been taken for the program path.
  EXPECT_EQ(help.out.find("settingsFile="), std::string::npos) << help.out;
  // After the program path every word is the program's own.
  const Outcome passed = Cli("startup " + dir.File("prog") + " --help");
  // The same word after the program path is passed on as an argument, so the normal output has to
  // appear.
  EXPECT_EQ(passed.status, 0) << passed.err;
  EXPECT_NE(passed.out.find("settingsFile="), std::string::npos) << passed.out;
}

TEST_F(CliTest, VersionIsPrinted) {
  for (const char* args : {"--version", "-V"}) {
    const Outcome o = Cli(args);
    EXPECT_EQ(o.status, 0);
    // Searching backwards from position 0 can match at the very start or not at all, which makes
    // this a prefix test.
    EXPECT_EQ(o.out.rfind("varrow-cli ", 0), 0u) << o.out;
    // "varrow-cli \n" is 12 characters long, so at least 13 are needed: an empty version string
    // would fail here.
    EXPECT_GT(o.out.size(), std::string("varrow-cli \n").size());
  }
  const Outcome sim = Run(VARROW_SIM, "--version");
  EXPECT_EQ(sim.status, 0);
  EXPECT_EQ(sim.out.rfind("varrow-sim ", 0), 0u) << sim.out;
}

// Covers both programs, long and short options, a missing value, a bad value and an unknown
// command. The message must quote the word as the user typed it.
TEST_F(CliTest, UnknownOptionsAreNamedWithStatusTwo) {
  const struct {
    const char* program;
    std::string args;
    std::string named;
  } cases[] = {
      {VARROW_CLI, "update --frobnicate --port COM1 x.QOR_Package", "unknown option '--frobnicate'"},
      {VARROW_CLI, "package show -q " + kGvnSample, "unknown option '-q'"},
      {VARROW_CLI, "update x.QOR_Package --port", "option --port needs a value"},
      {VARROW_CLI, "--frobnicate", "unknown option '--frobnicate'"},
      {VARROW_CLI, "frobnicate", "unknown command 'frobnicate'"},
      {VARROW_SIM, "--frobnicate", "unknown option '--frobnicate'"},
      {VARROW_SIM, "--short-block x", "--short-block needs a valid value"},
  };
  for (const auto& c : cases) {
    const Outcome o = Run(c.program, c.args);
    // Status 2 marks a wrong command line, while 1 is left for a run that started and failed.
    // Standard output must stay empty, so a script reading it does not mistake an error for a
    // result.
    EXPECT_EQ(o.status, 2) << c.args;
    EXPECT_NE(o.err.find(c.named), std::string::npos) << c.args << "\n" << o.err;
    EXPECT_TRUE(o.out.empty()) << o.out;
  }
}

// The output binary records a whole update, so nothing of it may be skipped.
TEST_F(CliTest, SkippingUnchangedElementsIsRefusedWhileAnOutputBinaryRecords) {
  const Outcome update =
      Cli("update --skip-unchanged --output-binary " + dir.File("o.bin") + " --port 127.0.0.1:1 " + kGvnSample);
  // With status 1 the command would have gone as far as trying the port. Status 2 shows that the
  // pair of options was refused as a usage error first.
  EXPECT_EQ(update.status, 2);
  EXPECT_NE(update.err.find("--skip-unchanged and --output-binary exclude each other"), std::string::npos)
      << update.err;
  // The same conflict, set up through the keys of an unattended run. Its message has to name the
  // settings keys, since the user typed no options.
  const std::string ini = dir.Write("silent.ini", "[General]\nIsSilent=1\nSkipUnchanged=1\nFirmware File=" +
                                                      kGvnSample + "\nOutput Binary=" + dir.File("o.bin") + "\n");
  const Outcome run = Cli("run " + dir.File("prog") + " " + ini);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("\"General\"/\"SkipUnchanged\"=1 and an \"Output Binary\" exclude each other"),
            std::string::npos)
      << run.err;
  // Checked after both runs, as neither refusal may leave an empty recording behind.
  EXPECT_FALSE(std::filesystem::exists(dir.File("o.bin")));
}

TEST_F(CliTest, UpdateChecksItsFileBeforeItTouchesThePrinter) {
  sim::VirtualPrinter printer(sim::Profile::Gvn());
  const int tcp = printer.ServeTcp("127.0.0.1", 0);
  ASSERT_GT(tcp, 0) << printer.LastError();
  const std::string damaged = dir.Write("damaged.QOR_Package", "not a package");
  // Three ways for the file to be bad: a package that does not exist, one that exists but does not
  // parse, and a missing .p32, which is a different file kind.
  for (const std::string& file : {dir.File("missing.QOR_Package"), damaged, dir.File("missing.p32")}) {
    const Outcome o = Cli("update -y -p " + Tcp(tcp) + " " + file);
    EXPECT_EQ(o.status, 1) << file;
    EXPECT_NE(o.err.find(file + ": "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("nothing was sent to the printer"), std::string::npos) << o.err;
  }
  EXPECT_NE(Cli("update -p " + Tcp(tcp) + " " + dir.File("missing.QOR_Package")).err.find("File not found"),
            std::string::npos);
  // The printer is still in firmware mode and has logged no request, so the file check came before
  // any switch to the monitor.
  EXPECT_EQ(printer.Mode(), sim::PrinterMode::Firmware);
  EXPECT_TRUE(printer.Requests().empty());
}

TEST_F(CliTest, TheKioskSampleUpdatesTheVirtualKioskPrinterAndVerboseShowsTheLog) {
  sim::VirtualPrinter printer(sim::Profile::Kiosk());
  const int tcp = printer.ServeTcp("127.0.0.1", 0);
  ASSERT_GT(tcp, 0) << printer.LastError();
  const Outcome o =
      Cli("update -y -v -p " + Tcp(tcp) + " " + std::string(VARROW_SAMPLES_DIR) + "/kiosk_sample.QOR_Package");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_TRUE(printer.Violations().empty());
  // -v: the log lines on standard error too.
  EXPECT_NE(o.err.find("Starting to update GVN type printer"), std::string::npos) << o.err;
  // The log lines go to standard error alone, which keeps the result on standard output readable
  // by itself. Their text says GVN although the printer has the kiosk profile.
  EXPECT_EQ(o.out.find("Starting to update GVN type printer"), std::string::npos) << o.out;
}

TEST_F(CliTest, ThePldSampleReflashesTheVirtualPldPrinter) {
  const sim::Profile profile = sim::Profile::Pld();
  sim::VirtualPrinter printer(profile);
  const std::string tty = printer.ServeSerial();
  ASSERT_FALSE(tty.empty()) << printer.LastError();
  // Settings maps COM2 to the virtual printer's PTY, and the port option carries the profile's own
  // speed so that both ends agree.
  const Outcome o = Cli("reflash --json -s " + Settings(tty) + " -p COM2:" + std::to_string(profile.baud) + " " +
                        std::string(VARROW_SAMPLES_DIR) + "/pld_sample.p32");
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(printer.PldRecords().size(), 48u);
  ExpectJson(o);
  EXPECT_EQ(o.out.rfind(R"({"schema":1,"succeeded":true,"result":0,"resultText":"Successful.",)", 0), 0u) << o.out;
}

TEST_F(CliTest, AFailedUpdateGivesItsResultCodeAndTextAsJson) {
  const std::string mixed = MixedPackage();
  ASSERT_FALSE(mixed.empty());
  sim::VirtualPrinter printer(sim::Profile::Gvn());
  const int tcp = printer.ServeTcp("127.0.0.1", 0);
  ASSERT_GT(tcp, 0) << printer.LastError();
  // The mixed package makes the update ask whether to force it, and -n answers no. The refusal
  // counts as a failed run with status 1, but a complete JSON document is still printed.
  const Outcome o = Cli("update --json -n -p " + Tcp(tcp) + " " + mixed);
  EXPECT_EQ(o.status, 1);
  ExpectJson(o);
  // Result codes are printed in decimal: 393227 is 0x6000B.
  EXPECT_NE(o.out.find(R"("succeeded":false,"result":393227,"resultText":")"), std::string::npos) << o.out;
}

}  // namespace
}  // namespace varrow
