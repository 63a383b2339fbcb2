/*
 * Argument errors and --help are settled first; only when the command may go on is a given
 * settings file tried, so a caller starts its work on nullopt and otherwise returns the status it
 * holds.
 */
#include "cli/command.h"
#include "platform/ini_store.h"

namespace varrow::cli {

std::optional<int> RefuseSettingsFile(const CommandSyntax& syntax, const std::string& path) {
  const FileRefusal refusal = ProfileFileProblem(path);
  if (!refusal) return std::nullopt;
  return ReportUsageError(syntax, "settings file " + path + ": " + refusal.Text());
}

std::optional<int> Parse(const CommandSyntax& syntax, const Args& args, ParsedOptions& parsed) {
  if (auto status = ParseCommandLine(syntax, args, parsed)) return status;
  if (!parsed.Has(kSettingsOption.name)) return std::nullopt;
  return RefuseSettingsFile(syntax, parsed.Value(kSettingsOption.name));
}

}  // namespace varrow::cli
