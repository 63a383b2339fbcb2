#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json_writer.h"
#include "platform/command_line.h"
#include "platform/window.h"
#include "update/update_engine.h"

namespace varrow::cli {

// Shows the progress of the update the engine was asked for, then its finish texts and the log
// it wrote; 0 after success, 1 after failure. With `json` the progress goes to standard error
// and the outcome to standard output as one JSON document; with `verbose` the log lines also go
// to standard error.
int ShowRequestedUpdate(CUpdateEngine& engine, MessageQueue& window, bool json = false, bool verbose = false);

// The outcome of an engine's last update: the fields of its JSON object (with the connection
// problem after a failure), or its finish texts, verification, monitor version and log on
// standard output.
void WriteOutcomeFields(JsonWriter& json, const CUpdateEngine& engine, bool ok);
void PrintOutcome(const CUpdateEngine& engine, bool ok);

// Makes `port` the engine's first and selected slot, the port of the next update, and `window`
// the window its messages go to; logs go to the program's folder.
void UsePortForUpdate(CUpdateEngine& engine, std::unique_ptr<CPort> port, PortType kind, const std::string& name,
                      MessageQueue& window);

// Whether the file of an update can be used, checked before the printer is touched: a package
// must load, a .p32 file must open. Says why not on standard error.
bool CheckUpdateFile(const std::string& path, bool package);
// Whether an output binary can be written at `path` (true when none is asked for), checked before
// the printer is touched: a file that cannot be created would only fail after the update. Says
// why not on standard error.
bool CheckOutputBinary(const std::string& path);

// Says why a connection failed beside "Fail to connect...": the reason goes to standard error;
// `json` gets it as "connectionProblem", and as "permissionProblem" too when it is the user's right.
void ReportConnectionProblem(const CPort* port, const std::string& problem, JsonWriter* json);

// The seconds since `start`, rounded, for "the printer did not answer in N s".
int SecondsSince(std::chrono::steady_clock::time_point start);

// The update of one printer at `portOption` by an engine of its own: the settings file applied,
// the dialogs answered with `answer` when given, then `setUp` sets the engine's options (false:
// exit 1 without the update). Returns the exit status, as ShowRequestedUpdate does; 2 for a
// port option that names no port.
int UpdateOnePrinter(const CommandSyntax& syntax, const ParsedOptions& options, std::optional<int> answer,
                     const std::function<bool(CUpdateEngine&)>& setUp);

// Loads the "Platform" section from the program's Setup.ini, the user's varrow.ini and the file
// given with --settings (later ones winning key by key), and that file's "PLD" section.
void ApplySettingsFile(CUpdateEngine* engine, const std::string& path);

}  // namespace varrow::cli
