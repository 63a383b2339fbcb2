#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "monitor/command_generator.h"
#include "update/update_log.h"

namespace varrow {

// How often a save that left the custom parameters erased goes back into the monitor to write
// them again.
inline constexpr int kSaveAgainAttempts = 2;

// The printer package's custom parameters when the last save erased their sector and did not
// write them back, else null.
const CELEMENT* UnwrittenCustomParams(const CommandGenerator& generator);

// Connects again to the printer on `port`, going to its monitor, and saves what the failed save
// had not finished (the printer package keeps what was written), up to kSaveAgainAttempts times.
// `wait` returns when the generator is idle; `aborted` ends the attempts between steps. Returns
// the outcome of the last step tried.
ResultCode SaveAgainInTheMonitor(CommandGenerator& generator, CPort* port, bool force, UpdateLog& log,
                                 const std::function<void()>& wait, const std::atomic<bool>& aborted);

// Keeps the bytes of custom parameters that the printer lost in a file named `name`: in
// `programFolder`, else in the user's state folder. Returns what the user is told, with the
// command that writes them back into the printer on `portName` ("PORT" when not known).
std::string KeepCustomParamsInFile(const CELEMENT& custom, const std::string& programFolder, const std::string& name,
                                   const std::string& portName);

}  // namespace varrow
