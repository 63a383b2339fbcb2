#include <algorithm>
#include <iostream>

#include "cli/command.h"
#include "cli/port_option.h"
#include "cli/terminal_dialogs.h"
#include "cli/update_runner.h"
#include "update/update_engine.h"

namespace varrow::cli {
namespace {

int Run(const Args& given) {
  Args args = given;
  std::string settings, portSpec;
  TakeOption(args, "--settings", settings);
  TakeOption(args, "--port", portSpec);
  const bool cryptBefore = TakeFlag(args, "--crypt-before");
  const bool cryptAfter = TakeFlag(args, "--crypt-after");
  if (args.size() != 1 || portSpec.rfind("COM", 0) != 0)
    return UsageError("reflash needs --port COM<n>[:<baud>[:<handshake>]] and one .p32 file");
  std::string lower = args[0];
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.size() < 4 || lower.compare(lower.size() - 4, 4, ".p32") != 0)
    return UsageError("reflash takes a .p32 firmware file");

  CUpdateEngine engine;
  ApplySettingsFile(&engine, settings);
  std::string error;
  PortType kind = PortType::None;
  std::unique_ptr<CPort> port = MakePort(portSpec, kind, error);
  if (!port) return UsageError(error);
  ScopedTerminalDialogs dialogs;
  MessageQueue window;
  UsePortForUpdate(engine, std::move(port), kind, portSpec, window);
  engine.firmwarePath = args[0];
  engine.pldMonitor.cryptBefore = cryptBefore;
  engine.pldMonitor.cryptAfter = cryptAfter;
  engine.RequestUpdate();
  return ShowRequestedUpdate(engine, window);
}

const Registrar registrar(
    {"reflash",
     "  varrow-cli reflash [--settings F.ini] --port COM<n>[:<baud>[:<handshake>]] [--crypt-before]\n"
     "                     [--crypt-after] FILE.p32\n"
     "                                        reflash a PLD printer over its serial line, keeping its\n"
     "                                        serial number and tested flag\n",
     Run});

}  // namespace
}  // namespace varrow::cli
