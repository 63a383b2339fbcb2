/*
 * Searches the ports for printers and prints the resulting tree together with the slots in use.
 * Run applies the settings, attaches a CPrinterTree to a CPrinterManager and starts the search;
 * the tree rows and the manager's slots are then written as text or by PrintJson. Messages about
 * the search and permission problems go to stderr in both forms.
 */
#include <iostream>

#include "base/json_writer.h"
#include "base/text.h"
#include "cli/command.h"
#include "cli/port_problem.h"
#include "cli/terminal_dialogs.h"
#include "cli/update_runner.h"
#include "discovery/printer_manager.h"

namespace varrow::cli {
namespace {

void PrintJson(const CPrinterTree& tree, const CPrinterManager& manager, const std::vector<std::string>& problems) {
  JsonWriter json;
  json.BeginDocument().Key("tree").BeginArray();
  for (const TreeRow& row : tree.Rows())
    json.BeginObject().Field("depth", row.depth).Field("bold", row.bold).Field("text", row.text).EndObject();
  json.EndArray().Key("slots").BeginArray();
  for (int i = 0; i < CPrinterManager::kSlotCount; ++i) {
    const PrinterSlot& slot = manager.slots[static_cast<std::size_t>(i)];
    // A slot of kind None is empty and is skipped, but the numbering keeps its place: with slots 0
    // and 2 in use, the output names 0 and 2. The number can thus be compared with selectedSlot.
    if (slot.kind == PortType::None) continue;
    json.BeginObject()
        .Field("slot", i)
        .Field("selected", i == manager.selectedSlot.load())
        .Field("port", slot.portName)
        .Field("kind", PortTypeName(slot.kind))
        .Field("commandSet", slot.commandSet)
        .Field("family", slot.family)
        .Field("description", slot.description)
        .EndObject();
  }
  json.EndArray().Key("permissionProblems").BeginArray();
  for (const std::string& problem : problems) json.String(problem);
  json.EndArray().EndObject();
  std::cout << json.Text();
}

const CommandSyntax kSyntax = {
    "varrow-cli search",
    "",
    "Find the printers on every port and show the tree.",
    {{"deep", 'd', nullptr, "also probe silent ports for a printer in its monitor"}, kSettingsOption, kJsonOption}};

int Run(const Args& given) {
  ParsedOptions o;
  if (auto status = Parse(kSyntax, given, o)) return *status;
  const bool deep = o.Has("deep"), json = o.Has("json");
  if (!o.operands.empty()) return ReportUsageError(kSyntax, "search takes no operand");
  ApplySettingsFile(nullptr, o.Value("settings"));
  ScopedTerminalDialogs dialogs;
  CPrinterManager manager;
  CPrinterTree tree;
  // Attached before the search, because the output below is read from this tree.
  manager.AttachTree(&tree);
  std::cerr << "Searching the ports" << (deep ? " (deep scan)" : "") << "...\n";
  // The last argument is the deep scan, which also probes silent ports.
  manager.Search(false, false, deep);
  const std::vector<std::string> problems = PermissionProblems();
  for (const std::string& problem : problems) std::cerr << problem << "\n";
  if (json) {
    PrintJson(tree, manager, problems);
    // Finding no printer still gives status 0; a script has to look at the slots to tell.
    return 0;
  }
  // Two spaces stand for one level, so a row of depth 2 is indented by 4; bold rows are marked
  // with a star, as plain text has no bold.
  for (const TreeRow& row : tree.Rows())
    std::cout << std::string(static_cast<std::size_t>(row.depth) * 2, ' ') << (row.bold ? "* " : "")
              << TerminalText(row.text) << "\n";
  for (int i = 0; i < CPrinterManager::kSlotCount; ++i) {
    const PrinterSlot& slot = manager.slots[static_cast<std::size_t>(i)];
    if (slot.kind == PortType::None) continue;
    std::cout << "slot " << i << (i == manager.selectedSlot.load() ? " (selected)" : "") << ": " << slot.portName
              << "  kind=" << PortTypeName(slot.kind) << "  commandSet=" << slot.commandSet
              << "  family=" << slot.family << "  description=" << TerminalText(slot.description) << "\n";
  }
  return 0;
}

const Registrar registrar({"search", {&kSyntax}, Run});

}  // namespace
}  // namespace varrow::cli
