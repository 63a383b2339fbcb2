#pragma once
#include "app/ini_file.h"
#include "update/update_engine.h"

namespace varrow {

// Empties the printer table, builds the one port that "Silent mode config" names into its first
// slot, hands the settings' files and the default choices to the engine and requests the update.
void PrepareSilentRun(CUpdateEngine& engine, const CIniFile& settings);

// Why the silent run the settings describe cannot run as they stand, or "".
std::string SilentRunConflict(const CIniFile& settings);

}  // namespace varrow
