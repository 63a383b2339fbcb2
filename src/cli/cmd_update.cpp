#include <algorithm>
#include <iostream>

#include "base/text.h"
#include "cli/command.h"
#include "cli/port_option.h"
#include "cli/terminal_dialogs.h"
#include "cli/update_runner.h"
#include "results/string_table.h"
#include "update/update_engine.h"

namespace varrow::cli {
namespace {

const CommandSyntax kSyntax = {"varrow-cli update",
                               "FILE",
                               "Program a package (.QOR_Package) into a printer, or reflash a PLD printer (.p32).",
                               {kPortOption,
                                kSettingsOption,
                                {"output-binary", 'o', "F", "also write the packets sent to F (only after success)"},
                                {"remove-params", 0, nullptr, "empty the settings when the package brings none"},
                                {"remove-calib", 0, nullptr, "empty the printer's calibration"},
                                {"yes", 'y', nullptr, "answer Yes when elements do not suit the printer"},
                                {"no", 'n', nullptr, "answer No when elements do not suit the printer"},
                                {"verify", 0, nullptr, "read the tables and data back after writing"},
                                kJsonOption,
                                kVerboseOption}};

int Run(const Args& args) {
  ParsedOptions o;
  if (auto status = Parse(kSyntax, args, o)) return *status;
  const std::string settings = o.Value("settings"), portOption = o.Value("port"),
                    outputBinary = o.Value("output-binary");
  const bool yes = o.Has("yes"), no = o.Has("no"), verify = o.Has("verify"), json = o.Has("json");
  const Args& files = o.operands;
  if (files.size() != 1 || portOption.empty())
    return ReportUsageError(kSyntax, "update needs --port PORT and one package or firmware file");
  if (yes && no) return ReportUsageError(kSyntax, "--yes and --no exclude each other");
  const std::string ext = LowerExtension(files[0]);
  if (ext != "qor_package" && ext != "p32") {
    std::cerr << LoadText(kTextUnknownExtension) << "\n";
    return 2;
  }
  if (verify && ext != "qor_package")
    return ReportUsageError(kSyntax, "--verify reads back a package update (.QOR_Package)");
  if (!CheckUpdateFile(files[0], ext == "qor_package")) return 1;

  // The engine's threads post to the window until the engine is gone, so it outlives the engine.
  MessageQueue window;
  CUpdateEngine engine;
  ApplySettingsFile(&engine, settings);
  std::string error;
  PortType kind = PortType::None;
  std::unique_ptr<CPort> port = MakePort(portOption, kind, error);
  if (!port) return ReportUsageError(kSyntax, error);
  ScopedTerminalDialogs dialogs(yes  ? std::optional<int>(kAnswerYes)
                                : no ? std::optional<int>(kAnswerNo)
                                     : std::nullopt);

  UsePortForUpdate(engine, std::move(port), kind, portOption, window);
  engine.firmwarePath = files[0];
  engine.outputBinaryPath = outputBinary;
  engine.removeCustomParams = o.Has("remove-params");
  engine.removeCustomCalib = o.Has("remove-calib");
  engine.verify = verify;
  engine.RequestUpdate();
  return ShowRequestedUpdate(engine, window, json, o.Has("verbose"));
}

const Registrar registrar({"update", {&kSyntax}, Run});

}  // namespace
}  // namespace varrow::cli
