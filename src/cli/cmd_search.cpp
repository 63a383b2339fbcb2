#include <iostream>

#include "cli/command.h"
#include "cli/terminal_dialogs.h"
#include "cli/update_runner.h"
#include "discovery/printer_manager.h"

namespace varrow::cli {
namespace {

const char* KindName(PortType kind) {
  switch (kind) {
    case PortType::Serial: return "serial";
    case PortType::Usb: return "usb";
    case PortType::Ethernet: return "ethernet";
    default: return "none";
  }
}

int Run(const Args& given) {
  Args args = given;
  std::string settings;
  TakeOption(args, "--settings", settings);
  const bool deep = TakeFlag(args, "--deep");
  if (!args.empty()) return UsageError("search takes only --deep and --settings F.ini");
  ApplySettingsFile(nullptr, settings);
  ScopedTerminalDialogs dialogs;
  CPrinterManager manager;
  CPrinterTree tree;
  manager.AttachTree(&tree);
  std::cerr << "Searching the ports" << (deep ? " (deep scan)" : "") << "...\n";
  manager.Search(false, false, deep);
  for (const TreeRow& row : tree.Rows())
    std::cout << std::string(static_cast<std::size_t>(row.depth) * 2, ' ') << (row.bold ? "* " : "") << row.text << "\n";
  for (int i = 0; i < CPrinterManager::kSlotCount; ++i) {
    const PrinterSlot& slot = manager.slots[static_cast<std::size_t>(i)];
    if (slot.kind == PortType::None) continue;
    std::cout << "slot " << i << (i == manager.selectedSlot.load() ? " (selected)" : "") << ": " << slot.portName
              << "  kind=" << KindName(slot.kind) << "  commandSet=" << slot.commandSet << "  family=" << slot.family
              << "  description=" << slot.description << "\n";
  }
  return 0;
}

const Registrar registrar({"search",
                           "  varrow-cli search [--deep] [--settings F.ini]\n"
                           "                                        find the printers on every port and show the tree\n",
                           Run});

}  // namespace
}  // namespace varrow::cli
