/*
 * Keeps a table of 50 printer slots, fills it by a port search and offers byte-level access to
 * each slot. Search has to run before the slot operations find anything; they then work on a given
 * slot or on selectedSlot. The search flag, last error and selection are atomic, while the slots,
 * entries and tree references are plain members without a lock.
 */
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "discovery/printer_tree.h"
#include "monitor/command_generator.h"
#include "platform/event.h"
#include "platform/window.h"
#include "ports/port.h"

namespace varrow {

// Messages for a notification window; nothing is posted without one.
constexpr std::uint32_t MSG_SEARCH_STARTED = 2124;
// Posted when the slots are filled, before the selection is chosen and the tree redrawn.
constexpr std::uint32_t MSG_SEARCH_FINISHED = 2125;
// Posted once for each entry examined, including those without a port.
constexpr std::uint32_t MSG_SEARCH_NEXT = 2126;
// Carries the result code as its first parameter.
constexpr std::uint32_t MSG_PRINTER_ERROR = 2127;

// Lies inside the range 1 to 4 that Identify walks through, so the loop has to skip it.
constexpr int kNoCommandSet = 3;

// The three byte sequences of one command set.
struct CommandSetSequences {
  int set;
  Bytes status, identity, cancel;
};

// A kind of None keeps the slot out of the tree, while the slot operations test the port pointer
// instead.
struct PrinterSlot {
  PortType kind = PortType::None;
  std::string description;
  std::string portName;
  int family = 0;
  int commandSet = kNoCommandSet;
  std::uint8_t status[4] = {0, 0, 0, 0};  // three status bytes, then 1 when they are valid
  std::unique_ptr<CPort> port;
  TreeItem* treeItem = nullptr;
  std::int32_t vendorId = 0;
  std::int32_t productId = 0;
  // Set when the printer was recognised through its monitor, not by a command set.
  bool identified = false;
};

// Links a tree item to its slot; -1 marks an unused reference.
struct TreeItemRef {
  TreeItem* item = nullptr;
  std::string text;
  int slot = -1;
};

// The printers found on the machine's ports, and the system's one command generator.
class CPrinterManager {
 public:
  static constexpr int kSlotCount = 50;

  CPrinterManager();
  virtual ~CPrinterManager();
  CPrinterManager(const CPrinterManager&) = delete;
  CPrinterManager& operator=(const CPrinterManager&) = delete;

  int Search(bool listOnly, bool fifoCheck, bool deepScan);
  void ReleaseSlots();
  void ResetSlots();

  // Per-slot operations; -1 means the selected slot.
  bool OpenSlot(int i = -1);
  bool CloseSlot(int i = -1);
  CPort* SlotPort(int i = -1);
  int SlotWrite(const std::uint8_t* bytes, int length, int i = -1, bool datagram = false);
  std::uint8_t SlotReadByte(int i = -1, bool datagram = false);
  bool SlotFlush(int i = -1);
  ResultCode SlotResult(int i = -1);
  void SlotSetReadTimeout(int ms, int i = -1);
  void SlotPurgeInput(int i = -1);
  void SlotSend(const Bytes& bytes, int i = -1);
  ResultCode ReportError(ResultCode code);
  int DetectHandshake(int i = -1);
  void SendCancel(int i = -1);
  void ReadStatus(std::uint8_t status[4], int i = -1);

  Bytes BuildStatusRequest(int commandSet);
  Bytes BuildIdentityRequest(int commandSet);
  Bytes BuildCancel(int commandSet);
  Bytes CommandSetBytes(int commandSet, Bytes CommandSetSequences::*which);

  // The tree belongs to the front end.
  void AttachTree(CPrinterTree* tree);
  void RefreshTree(int mode);
  void MarkSelected();
  TreeItem* SelectedTreeItem() const;
  int FindTreeItem(const TreeItem* item) const;
  bool SelectFromTree();

  void SetNotifyWindow(WindowHandle window) { notifyWindow = window; }
  bool IsSearching() const { return searching.load(); }

  // After a search the ports have moved to the slots, so these keep only the descriptive data.
  std::vector<PortEntry> entries;
  int entryCount = 0;
  std::array<PrinterSlot, kSlotCount> slots;
  std::atomic<bool> searching{false};
  // Reset when a search starts and set when its slots are filled; the destructor waits on it.
  Event searchDone{false, true};
  std::atomic<ResultCode> lastError{0};
  bool slotOpened = false;
  std::array<TreeItemRef, 2 * kSlotCount> treeItems;
  std::atomic<int> selectedSlot{0};
  CommandGenerator commandGenerator;

 private:
  // Any negative number means the selected slot; the upper bound is left to the callers.
  int Index(int i) const { return i < 0 ? selectedSlot.load() : i; }
  PrinterSlot* SlotWithPort(int i);
  void Post(std::uint32_t message);
  void Identify(int i, bool deepScan);

  TreeItem* groups[3] = {nullptr, nullptr, nullptr};
  WindowHandle notifyWindow = nullptr;
  CPrinterTree* tree = nullptr;
};

}  // namespace varrow
