/*
 * Reflashes one PLD printer from a .p32 file over a serial port. Run checks the command line and
 * the file before it makes the port, then gives an engine its settings, port, file and unlock
 * options, and requests the update. ShowRequestedUpdate follows the update and supplies the exit
 * status. The engine must be fully set up before RequestUpdate.
 */
#include <algorithm>
#include <iostream>

#include "base/text.h"
#include "cli/command.h"
#include "cli/port_option.h"
#include "cli/terminal_dialogs.h"
#include "cli/update_runner.h"
#include "platform/interrupt.h"
#include "update/update_engine.h"

namespace varrow::cli {
namespace {

const CommandSyntax kSyntax = {
    "varrow-cli reflash", "FILE.p32",
    "Reflash a PLD printer over its serial line, keeping its serial number and tested flag.",
    {{"port", 'p', "COM<n>[:<baud>[:<handshake>]]", "the printer's serial port, or its device path for COM<n>"},
     kSettingsOption,
     {"crypt-before", 0, nullptr, "send the unlock key before the speed change"},
     {"crypt-after", 0, nullptr, "send the unlock key after the reboot"},
     kJsonOption,
     kVerboseOption}};

int Run(const Args& given) {
  ParsedOptions o;
  if (auto status = Parse(kSyntax, given, o)) return *status;
  const Args& args = o.operands;
  const std::string settings = o.Value("settings"), portOption = o.Value("port");
  const bool cryptBefore = o.Has("crypt-before"), cryptAfter = o.Has("crypt-after");
  // Searching backwards from position 0 can match at the start alone, so these are prefix tests.
  // COM3:9600 and /dev/ttyUSB0 pass, while a missing option fails both.
  if (args.size() != 1 || (portOption.rfind("COM", 0) != 0 && portOption.rfind('/', 0) != 0))
    return ReportUsageError(kSyntax,
                            "reflash needs --port COM<n>[:<baud>[:<handshake>]] (or a device path) and one .p32 file");
  const std::string lower = AsciiLower(args[0]);
  // The size test comes first because size() - 4 would wrap around for a shorter name. The name
  // was lowered before, so FW.P32 is accepted too.
  if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".p32") != 0)
    return ReportUsageError(kSyntax, "reflash takes a .p32 firmware file");
  if (!CheckUpdateFile(args[0], false)) return 1;

  CatchInterrupts();
  // The engine's threads post to the window until the engine is gone, so it outlives the engine.
  MessageQueue window;
  CUpdateEngine engine;
  ApplySettingsFile(&engine, settings);
  std::string error;
  PortType kind = PortType::None;
  // A null port means that the option could not be used, with the reason in error; kind is filled
  // in for UsePortForUpdate.
  std::unique_ptr<CPort> port = MakePort(portOption, kind, error);
  if (!port) return ReportUsageError(kSyntax, error);
  ScopedTerminalDialogs dialogs;
  // The engine's side takes over the port here, and the local pointer is null from now on.
  UsePortForUpdate(engine, std::move(port), kind, portOption, window);
  engine.firmwarePath = args[0];
  engine.pldMonitor.cryptBefore = cryptBefore;
  engine.pldMonitor.cryptAfter = cryptAfter;
  engine.RequestUpdate();
  return ShowRequestedUpdate(engine, window, o.Has("json"), o.Has("verbose"));
}

const Registrar registrar({"reflash", {&kSyntax}, Run});

}  // namespace
}  // namespace varrow::cli
