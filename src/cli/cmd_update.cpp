#include <algorithm>
#include <iostream>
#include <optional>

#include "base/text.h"
#include "cli/command.h"
#include "cli/fleet_update.h"
#include "cli/port_option.h"
#include "cli/terminal_dialogs.h"
#include "cli/update_runner.h"
#include "platform/interrupt.h"
#include "results/string_table.h"
#include "discovery/printer_manager.h"
#include "package/package.h"
#include "update/update_engine.h"

namespace varrow::cli {
namespace {

const CommandSyntax kSyntax = {"varrow-cli update",
                               "FILE",
                               "Program a package (.QOR_Package) into a printer, or reflash a PLD printer (.p32).",
                               {kPortOption,
                                kSettingsOption,
                                {"output-binary", 'o', "F", "also write the packets sent to F (only after success)"},
                                {"remove-params", 0, nullptr, "empty the settings when the package brings none"},
                                {"remove-calib", 0, nullptr, "empty the printer's calibration"},
                                {"yes", 'y', nullptr, "answer Yes when elements do not suit the printer"},
                                {"no", 'n', nullptr, "answer No when elements do not suit the printer"},
                                {"verify", 0, nullptr, "read the tables and data back after writing"},
                                {"skip-unchanged", 0, nullptr,
                                 "leave alone elements the printer holds unchanged (entry and data CRC)"},
                                {"all", 0, nullptr,
                                 "update every printer the search finds whose family the package suits"},
                                kJsonOption,
                                kVerboseOption}};

// A printer of a known family that the package brings nothing for is left alone.
bool PackageSuits(const CPackage& package, int family) {
  if (family == 0) return true;  // the search could not tell: the update's own check decides
  // One element of the printer's architecture is enough. A package without elements suits no known
  // family.
  for (const auto& e : package.Elements())
    if (e->architecture == family) return true;
  return false;
}

// Every printer the search finds on the machine's ports that the package suits.
std::vector<FleetPrinter> SearchedPrinters(const std::string& file) {
  // Stays empty when the package cannot be loaded, and the ports are then not searched.
  std::vector<FleetPrinter> found;
  CPackage package;
  if (package.Load(file) != 0) return found;
  CPrinterManager manager;
  std::cerr << "Searching the ports...\n";
  manager.Search(false, false, false);
  for (PrinterSlot& slot : manager.slots) {
    // A slot can be in use and still have no port to update through; it is passed over without a
    // message.
    if (slot.kind == PortType::None || !slot.port) continue;
    if (!PackageSuits(package, slot.family)) {
      std::cerr << slot.portName << ": left out, the package does not suit its family\n";
      continue;
    }
    // The port is moved out of the slot, because the manager and its slots end with this function
    // while the update still needs the port. The loop takes the slots by non-const reference for
    // this.
    found.push_back({slot.portName, slot.description, slot.kind, std::move(slot.port)});
  }
  return found;
}

// The answer given for elements that do not suit the printer, when --yes or --no gave one.
std::optional<int> GivenAnswer(const ParsedOptions& o) {
  // Run has refused --yes together with --no, so the order of these tests does not matter. Without
  // either, the dialogs get no prepared answer.
  if (o.Has("yes")) return kAnswerYes;
  if (o.Has("no")) return kAnswerNo;
  return std::nullopt;
}

// What the options ask of an engine's update, past its settings and its port.
void SetUpdateOptions(CUpdateEngine& engine, const ParsedOptions& o) {
  engine.firmwarePath = o.operands[0];
  engine.removeCustomParams = o.Has("remove-params");
  engine.removeCustomCalib = o.Has("remove-calib");
  engine.verify = o.Has("verify");
  engine.skipUnchanged = o.Has("skip-unchanged");
}

// Several printers at once, each with its own engine: those of the --port options and, with
// --all, those the search finds.
int UpdatePrinters(const ParsedOptions& o) {
  const std::string settings = o.Value("settings");
  // Applied here without an engine, since the search and MakePort come before the engines exist;
  // the callback below applies the file again to each engine.
  ApplySettingsFile(nullptr, settings);
  std::vector<FleetPrinter> printers;
  if (o.Has("all")) printers = SearchedPrinters(o.operands[0]);
  // Run has excluded --port together with --all, so the list is filled from one source. One
  // unusable port ends the command here, before any printer is updated.
  for (const std::string& option : o.Values("port")) {
    std::string error;
    FleetPrinter printer{option, "", PortType::None, nullptr};
    printer.port = MakePort(option, printer.kind, error);
    if (!printer.port) return ReportUsageError(kSyntax, error);
    printers.push_back(std::move(printer));
  }
  if (printers.empty()) {
    std::cerr << "No printer found that the package suits\n";
    return 1;
  }
  ScopedTerminalDialogs dialogs(GivenAnswer(o));
  CatchInterrupts();
  return UpdateFleet(
      printers,
      [&](CUpdateEngine& engine, std::size_t) {
        ApplySettingsFile(&engine, settings);
        // The options are set after the settings file, so the command line wins where both set the
        // same field.
        SetUpdateOptions(engine, o);
      },
      o.Has("json"));
}

int UpdatePrinter(const ParsedOptions& o) {
  const std::string outputBinary = o.Value("output-binary");
  if (!CheckOutputBinary(outputBinary)) return 1;
  return UpdateOnePrinter(kSyntax, o, GivenAnswer(o), [&](CUpdateEngine& engine) {
    SetUpdateOptions(engine, o);
    engine.outputBinaryPath = outputBinary;
    return true;
  });
}

int Run(const Args& args) {
  ParsedOptions o;
  if (auto status = Parse(kSyntax, args, o)) return *status;
  const std::vector<std::string> portOptions = o.Values("port");
  const std::string outputBinary = o.Value("output-binary");
  const bool yes = o.Has("yes"), no = o.Has("no"), verify = o.Has("verify");
  const bool all = o.Has("all"), skipUnchanged = o.Has("skip-unchanged");
  const Args& files = o.operands;
  if (files.size() != 1 || (portOptions.empty() && !all))
    return ReportUsageError(kSyntax, "update needs --port PORT (or --all) and one package or firmware file");
  if (all && !portOptions.empty()) return ReportUsageError(kSyntax, "--all and --port exclude each other");
  // Counts --all as several even if the search later finds one printer. Two --port options also
  // count, a single one does not.
  const bool several = all || portOptions.size() > 1;
  if (several && !outputBinary.empty())
    return ReportUsageError(kSyntax, "--output-binary records the update of one printer: give one --port");
  if (skipUnchanged && !outputBinary.empty())
    return ReportUsageError(kSyntax,
                            "--skip-unchanged and --output-binary exclude each other: the output binary records "
                            "the whole update, so nothing may be skipped");
  if (yes && no) return ReportUsageError(kSyntax, "--yes and --no exclude each other");
  // Lower case and without the dot, so X.QOR_Package gives qor_package and passes the test below.
  const std::string ext = LowerExtension(files[0]);
  if (ext != "qor_package" && ext != "p32") {
    std::cerr << LoadText(kTextUnknownExtension) << "\n";
    return 2;
  }
  if (verify && ext != "qor_package")
    return ReportUsageError(kSyntax, "--verify reads back a package update (.QOR_Package)");
  // The file is checked after the option combinations above, so a wrong command line is reported
  // first. The second argument says whether a package is expected.
  if (!CheckUpdateFile(files[0], ext == "qor_package")) return 1;
  // The search picks printers by the families in a package, which a .p32 file cannot give. Several
  // --port options with a .p32 file are allowed, because then no choice has to be made.
  if (all && ext != "qor_package") return ReportUsageError(kSyntax, "--all updates printers with a package");
  return several ? UpdatePrinters(o) : UpdatePrinter(o);
}

const Registrar registrar({"update", {&kSyntax}, Run});

}  // namespace
}  // namespace varrow::cli
