#include <iostream>
#include <optional>
#include <string>

#include "base/file_read.h"
#include "cli/command.h"
#include "cli/port_option.h"
#include "cli/terminal_dialogs.h"
#include "cli/update_runner.h"
#include "platform/dialogs.h"
#include "platform/interrupt.h"
#include "update/custom_params_restore.h"
#include "update/update_engine.h"

namespace varrow::cli {
namespace {

const CommandSyntax kSyntax = {
    "varrow-cli restore-params",
    "FILE",
    "Write a kept custom parameter block (GVN_Custom_params.bin), calibration included, back into a printer.",
    {kPortOption,
     kSettingsOption,
     {"yes", 'y', nullptr, "write without asking, and answer Yes when elements do not suit the printer"},
     kJsonOption,
     kVerboseOption}};

// The block in FILE when it can be written back; else says why on standard error.
std::optional<Bytes> ReadBlock(const std::string& path) {
  Bytes block;
  std::string problem;
  CInputFile file;
  std::string bytes;
  if (!file.Open(path, kCustomParamsBlockLimit) || !file.ReadAll(bytes)) {
    problem = file.Refusal().kind == FileRefusal::kTooLarge
                  ? CustomParamsTooLargeText()
                  : file.Refusal().Text();
  } else {
    block.assign(bytes.begin(), bytes.end());
    problem = CustomParamsBlockFault(block);
  }
  if (problem.empty()) return block;
  std::cerr << path << ": " << problem << "; nothing was sent to the printer\n";
  return std::nullopt;
}

int Run(const Args& args) {
  ParsedOptions o;
  if (auto status = Parse(kSyntax, args, o)) return *status;
  const std::vector<std::string> ports = o.Values("port");
  if (o.operands.size() != 1 || ports.size() != 1)
    return ReportUsageError(kSyntax, "restore-params needs one --port PORT and one kept block file");
  const std::string& file = o.operands[0];
  std::optional<Bytes> block = ReadBlock(file);
  if (!block) return 1;

  CatchInterrupts();
  // The engine's threads post to the window until the engine is gone, so it outlives the engine.
  MessageQueue window;
  CUpdateEngine engine;
  ApplySettingsFile(&engine, o.Value("settings"));
  std::string error;
  PortType kind = PortType::None;
  std::unique_ptr<CPort> port = MakePort(ports[0], kind, error);
  if (!port) return ReportUsageError(kSyntax, error);
  ScopedTerminalDialogs dialogs(o.Has("yes") ? std::optional<int>(kAnswerYes) : std::nullopt);
  if (ShowMessage("The printer on " + ports[0] + " gets its custom parameters from " + file +
                      ": what its PARAMS_CUSTOM element holds now is replaced. Go on?",
                  "", DialogButtons::YesNo, DialogIcon::Warning) != kAnswerYes) {
    std::cerr << "Not restored; nothing was sent to the printer\n";
    return 1;
  }

  UsePortForUpdate(engine, std::move(port), kind, ports[0], window);
  engine.manualMode = true;
  engine.allowGetData = false;
  engine.restoreCustomParams = std::move(block);
  engine.firmwarePath = file;
  engine.RequestUpdate();
  return ShowRequestedUpdate(engine, window, o.Has("json"), o.Has("verbose"));
}

const Registrar registrar({"restore-params", {&kSyntax}, Run});

}  // namespace
}  // namespace varrow::cli
