/*
 * Deals with a save that erased the printer's custom parameters and stopped before writing them
 * back. The element is found by its flags, the save is repeated over a new connection while its
 * bytes are still in memory, and a file takes those bytes if that fails too. The element found
 * first is used through to the last step, so the printer package must keep it alive.
 */
#include "update/custom_params_rescue.h"

#include <string_view>

#include "results/result_codes.h"
#include "update/kept_file.h"

namespace varrow {

const CELEMENT* UnwrittenCustomParams(const CommandGenerator& generator) {
  if (!generator.CustomParamsErased()) return nullptr;
  // Without data in hand there would be nothing to program again or to keep in a file.
  for (const auto& e : generator.printerPackage.Elements())
    if (e->type == PARAMS_CUSTOM && !e->savedInPrinter && e->HasData()) return e.get();
  return nullptr;
}

ResultCode SaveAgainInTheMonitor(CommandGenerator& generator, CPort* port, bool force, UpdateLog& log,
                                 const std::function<void()>& wait, const std::atomic<bool>& aborted) {
  // An abort before the first attempt returns this, the code of the save that failed.
  ResultCode result = generator.lastResult.load();
  for (int attempt = 1; attempt <= kSaveAgainAttempts && !aborted.load(); ++attempt) {
    log.AppendLog("The custom parameters were erased and not written back: connecting to the monitor again to "
                  "write them (attempt %d of %d)",
                  attempt, kSaveAgainAttempts);
    generator.AsyncReconnect(port, true, 0);
    wait();
    result = generator.lastResult.load();
    if (result != 0 || !generator.link.IsConnected()) {
      // A closed link counts as a failure even with result 0, which the caller would otherwise
      // take for a finished save.
      if (result == 0) result = kNoPrinterConnected;
      log.AppendLog("Connecting again failed: (Error Code=%08Xh) %s", result, ResultText(result).c_str());
      continue;
    }
    // Here result is 0 from connecting alone, so the caller has to test the abort flag before it
    // reads 0 as saved.
    if (aborted.load()) break;
    generator.AsyncSaveAll(force);
    wait();
    result = generator.lastResult.load();
    if (result == 0) {
      log.AppendLog("Saved again: the rest of the save is written");
      return 0;
    }
    log.AppendLog("Saving again failed: (Error Code=%08Xh) %s", result, ResultText(result).c_str());
  }
  return result;
}

std::string KeepCustomParamsInFile(const CELEMENT& custom, const std::string& programFolder, const std::string& name,
                                   const std::string& portName) {
  const KeptFile kept = WriteKeptFile(
      programFolder, name, std::string_view(reinterpret_cast<const char*>(custom.data->data()), custom.data->size()));
  if (kept.path.empty())
    return "The calibration is lost: " + custom.name + " was erased and not written back, and saving it failed: " +
           kept.problem + ".";
  return "The calibration is lost: " + custom.name + " was erased and not written back. Restore it from " + kept.path +
         " with: varrow-cli restore-params --port " + (portName.empty() ? "PORT" : portName) + " " + kept.path;
}

}  // namespace varrow
