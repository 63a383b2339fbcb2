#pragma once
#include <memory>
#include <string>

#include "platform/window.h"
#include "update/update_engine.h"

namespace varrow::cli {

// Shows the progress of the update the engine was asked for, then its finish texts and the log
// it wrote; 0 after success, 1 after failure. With `json` the progress goes to standard error
// and the outcome to standard output as one JSON document; with `verbose` the log lines also go
// to standard error.
int ShowRequestedUpdate(CUpdateEngine& engine, MessageQueue& window, bool json = false, bool verbose = false);

// Makes `port` the engine's first and selected slot, the port of the next update, and `window`
// the window its messages go to; logs go to the program's folder.
void UsePortForUpdate(CUpdateEngine& engine, std::unique_ptr<CPort> port, PortType kind, const std::string& name,
                      MessageQueue& window);

// Whether the file of an update can be used, checked before the printer is touched: a package
// must load, a .p32 file must open. Says why not on standard error.
bool CheckUpdateFile(const std::string& path, bool package);

// Loads the "Platform" and "PLD" sections of a settings file given with --settings.
void ApplySettingsFile(CUpdateEngine* engine, const std::string& path);

}  // namespace varrow::cli
