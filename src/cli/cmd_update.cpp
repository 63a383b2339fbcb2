#include <algorithm>
#include <iostream>

#include "cli/command.h"
#include "cli/port_option.h"
#include "cli/terminal_dialogs.h"
#include "cli/update_runner.h"
#include "results/string_table.h"
#include "update/update_engine.h"

namespace varrow::cli {
namespace {

std::string LowerExtension(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

int Run(const Args& given) {
  Args args = given;
  std::string settings, portSpec, outputBinary;
  TakeOption(args, "--settings", settings);
  TakeOption(args, "--port", portSpec);
  TakeOption(args, "--output-binary", outputBinary);
  const bool removeParams = TakeFlag(args, "--remove-params");
  const bool removeCalib = TakeFlag(args, "--remove-calib");
  const bool yes = TakeFlag(args, "--yes"), no = TakeFlag(args, "--no");
  const bool verify = TakeFlag(args, "--verify"), json = TakeFlag(args, "--json");
  if (args.size() != 1 || portSpec.empty())
    return UsageError("update needs --port PORT and one package or firmware file");
  if (yes && no) return UsageError("--yes and --no exclude each other");
  const std::string ext = LowerExtension(args[0]);
  if (ext != "qor_package" && ext != "p32") {
    std::cerr << LoadText(131) << "\n";
    return 2;
  }
  if (verify && ext != "qor_package") return UsageError("--verify reads back a package update (.QOR_Package)");

  CUpdateEngine engine;
  ApplySettingsFile(&engine, settings);
  std::string error;
  PortType kind = PortType::None;
  std::unique_ptr<CPort> port = MakePort(portSpec, kind, error);
  if (!port) return UsageError(error);
  ScopedTerminalDialogs dialogs(yes  ? std::optional<int>(kAnswerYes)
                                : no ? std::optional<int>(kAnswerNo)
                                     : std::nullopt);

  MessageQueue window;
  UsePortForUpdate(engine, std::move(port), kind, portSpec, window);
  engine.firmwarePath = args[0];
  engine.outputBinaryPath = outputBinary;
  engine.removeCustomParams = removeParams;
  engine.removeCustomCalib = removeCalib;
  engine.verify = verify;
  engine.RequestUpdate();
  return ShowRequestedUpdate(engine, window, json);
}

const Registrar registrar(
    {"update",
     "  varrow-cli update [--settings F.ini] --port PORT [--output-binary F] [--remove-params]\n"
     "                    [--remove-calib] [--yes|--no] [--verify] [--json] FILE\n"
     "                                        program a package (.QOR_Package) into a printer, or reflash a\n"
     "                                        PLD printer (.p32); PORT is COM<n>[:<baud>[:<handshake>]],\n"
     "                                        USB<n> or <host>[:9100]; --verify reads the tables and data\n"
     "                                        back after writing; --json prints the outcome as JSON\n",
     Run});

}  // namespace
}  // namespace varrow::cli
