// The bash completion of varrow-cli and varrow-sim, sourced into a plain bash (no bash-completion
// package, no extglob) as a user who sources it by hand would.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "cli/cli_fixture.h"
#include "ports/port_fixtures.h"
#include "sim/printer.h"

namespace varrow {
namespace {

class CompletionTest : public CliTest {
 protected:
  void SetUp() override {
    // A completion that lost its -s would read these defaults: a probe to a port where nothing answers.
    dir.Write("xdg/varrow/varrow.ini", "[Platform]\nUsbRoot=" + dir.File("no-usb") +
                                           "\nDiscoveryAddress=127.0.0.2\nDiscoveryBind=127.0.0.1\nDiscoveryPort=9\n");
    for (const char* file : {"files/a.QOR_Package", "files/b.p32", "files/c.txt", "files/d.ini", "files/sub/e.bin"})
      dir.Write(file, "x");
  }

  // What bash offers for the last of `words`, completed in the folder "files".
  std::vector<std::string> Complete(const std::vector<std::string>& words) {
    std::string script = "cd '" + dir.File("files") + "' || exit 1\nsource '" VARROW_COMPLETION "'\nCOMP_WORDS=(";
    for (const std::string& word : words) script += " '" + word + "'";
    script += " )\nCOMP_CWORD=" + std::to_string(words.size() - 1) + "\n";
    script += words[0] == VARROW_SIM ? "_varrow_sim\n" : "_varrow_cli\n";
    script += "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const Outcome o = Run("XDG_CONFIG_HOME=" + dir.File("xdg") + " bash", dir.Write("complete.sh", script));
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.err.empty()) << o.err;
    std::vector<std::string> offered;
    std::istringstream lines(o.out);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) offered.push_back(line);
    std::sort(offered.begin(), offered.end());
    return offered;
  }
};

TEST_F(CompletionTest, OffersCommandsOptionsFileKindsAndPortNames) {
  using Words = std::vector<std::string>;
  const struct {
    Words words;
    Words offered;  // all of it, sorted
  } cases[] = {
      {{VARROW_CLI, "pa"}, {"package", "params"}},
      {{VARROW_CLI, "package", ""}, {"add", "create", "show", "validate"}},
      // Options come from the command's own --help.
      {{VARROW_CLI, "update", "--re"}, {"--remove-calib", "--remove-params"}},
      {{VARROW_CLI, "package", "validate", "--"}, {"--arch", "--help", "--json"}},
      {{VARROW_CLI, "package", "validate", "-a", ""}, {"dqe", "gvn", "kiosk"}},
      // Each command is offered the kinds of file it takes, and folders.
      {{VARROW_CLI, "update", ""}, {"a.QOR_Package", "b.p32", "sub"}},
      {{VARROW_CLI, "reflash", "-p", "COM1", ""}, {"b.p32", "sub"}},
      {{VARROW_CLI, "update", "-s", ""}, {"d.ini", "sub"}},
      {{VARROW_CLI, "replay", "sub/"}, {"sub/e.bin"}},
      {{VARROW_CLI, "re"}, {"reflash", "replay", "restore-params", "result-text"}},
      {{VARROW_CLI, "restore-params", "-p", "COM1", "sub/"}, {"sub/e.bin"}},
      {{VARROW_CLI, "restore-params", "--"}, {"--help", "--json", "--port", "--settings", "--verbose", "--yes"}},
      {{VARROW_SIM, "-P", ""}, {"d.ini", "dqe", "gvn", "kiosk", "pld", "sub"}},
      {{VARROW_SIM, "--thr"}, {"--throttle"}},
      {{VARROW_SIM, "in"}, {"inspect"}},
  };
  for (const auto& c : cases) {
    std::string line;
    for (std::size_t i = 1; i < c.words.size(); ++i) line += c.words[i] + "|";
    SCOPED_TRACE(line);
    EXPECT_EQ(Complete(c.words), c.offered);
  }
}

TEST_F(CompletionTest, PortNamesComeFromThePortsTheSettingsGiven) {
  sim::VirtualPrinter printer(sim::Profile::Kiosk());
  const int discovery = printer.ServeDiscovery("127.0.0.2", test::FreeUdpPort());
  ASSERT_GT(discovery, 0) << printer.LastError();
  ASSERT_EQ(printer.ServeTcp("127.0.0.2", discovery), discovery) << printer.LastError();
  const std::string settings = Settings("", discovery);
  const std::string printerPort = "127.0.0.2:" + std::to_string(discovery);
  EXPECT_EQ(Complete({VARROW_CLI, "update", "-s", settings, "-p", ""}), std::vector<std::string>{printerPort});
  // "--settings=F" as plain bash splits it.
  EXPECT_EQ(Complete({VARROW_CLI, "backup", "--settings", "=", settings, "--port", "127"}),
            std::vector<std::string>{printerPort});
}

}  // namespace
}  // namespace varrow
