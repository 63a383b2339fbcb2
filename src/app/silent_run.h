#pragma once
#include <functional>

#include "app/ini_file.h"
#include "platform/window.h"
#include "update/update_engine.h"

namespace varrow {

// Empties the printer table, builds the one port that "Silent mode config" names into its first
// slot, hands the settings' files and the default choices to the engine and requests the update.
void PrepareSilentRun(CUpdateEngine& engine, const CIniFile& settings);

// Waits for the end of a requested update, calling `onProgress` whenever the progress page would
// be repainted; true after MSG_UPDATE_SUCCEEDED, false after MSG_UPDATE_FAILED. The engine's
// wizardWindow must be `window`.
bool WaitForUpdate(CUpdateEngine& engine, MessageQueue& window,
                   const std::function<void(const ProgressTexts&)>& onProgress);

}  // namespace varrow
