#include <iostream>
#include <optional>
#include <string>

#include "base/file_read.h"
#include "cli/command.h"
#include "cli/update_runner.h"
#include "platform/dialogs.h"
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
  if (o.operands.size() != 1 || o.Values("port").size() != 1)
    return ReportUsageError(kSyntax, "restore-params needs one --port PORT and one kept block file");
  const std::string& file = o.operands[0];
  std::optional<Bytes> block = ReadBlock(file);
  if (!block) return 1;

  const std::string port = o.Values("port").front();
  return UpdateOnePrinter(kSyntax, o, o.Has("yes") ? std::optional<int>(kAnswerYes) : std::nullopt,
                          [&](CUpdateEngine& engine) {
                            if (ShowMessage("The printer on " + port + " gets its custom parameters from " + file +
                                                ": what its PARAMS_CUSTOM element holds now is replaced. Go on?",
                                            "", DialogButtons::YesNo, DialogIcon::Warning) != kAnswerYes) {
                              std::cerr << "Not restored; nothing was sent to the printer\n";
                              return false;
                            }
                            engine.manualMode = true;
                            engine.allowGetData = false;
                            engine.restoreCustomParams = std::move(block);
                            engine.firmwarePath = file;
                            return true;
                          });
}

const Registrar registrar({"restore-params", {&kSyntax}, Run});

}  // namespace
}  // namespace varrow::cli
