/*
 * Finds the printers on the machine's ports, keeps them in a fixed table of slots and mirrors that
 * table in a tree view. Search enumerates the ports, wakes them, moves each into the slot of the
 * same index and has Identify try the command sets on it. The Slot methods reach a port through
 * SlotWithPort, which reports a missing one. DetectHandshake, SendCancel and ReadStatus build on
 * them, and the first two need the slot's command set to be known. Progress and errors go to
 * notifyWindow as messages, while RefreshTree rebuilds the view from the slots.
 */
#include "discovery/printer_manager.h"

#include "discovery/discovery_codes.h"
#include "platform/clock.h"

namespace varrow {
namespace {

// Also a marker: while a slot's description equals this text, Identify takes the printer as not
// found yet.
const char* const kSearching = "Searching...";

// What each command set sends to learn whether a printer is there, who it is, and to cancel.
const CommandSetSequences kCommandSets[] = {
    {1, {0x1B, 0x76}, {0x1B, 0x49}, {0x18}},
    {2, {0x1D, 0x49, 0x01}, {0x1D, 0x49, 0x43}, {0x18}},
    {4, {0x1B, 0x76}, {0x1B, 0x57}, {0x1B, 0x49}},
};

}  // namespace

CPrinterManager::CPrinterManager() { ResetSlots(); }

CPrinterManager::~CPrinterManager() {
  // Search resets this event when it starts and sets it after filling the slots; the wait comes
  // before ReleaseSlots destroys the ports.
  searchDone.Wait(-1);
  if (commandGenerator.link.IsConnected() && commandGenerator.IsBusy()) commandGenerator.lastResult = kProcessRunning;
  ReleaseSlots();  // disconnects an idle link
}

void CPrinterManager::Post(std::uint32_t message) { PostMessage(notifyWindow, message, 0, 0); }

// Code 0 clears lastError without posting a message. The code is returned unchanged.
ResultCode CPrinterManager::ReportError(ResultCode code) {
  lastError = code;
  if (code != 0) PostMessage(notifyWindow, MSG_PRINTER_ERROR, code, 0);
  return code;
}

void CPrinterManager::ReleaseSlots() {
  // A link left in the monitor by a failed save still uses its slot's port.
  if (commandGenerator.link.IsConnected() && !commandGenerator.IsBusy()) commandGenerator.link.Disconnect();
  for (PrinterSlot& slot : slots) {
    slot.kind = PortType::None;
    slot.description.clear();
    slot.portName.clear();
    slot.family = 0;
    slot.commandSet = kNoCommandSet;
    slot.port.reset();
  }
  entries.clear();
}

// Unlike ReleaseSlots this leaves the link, descriptions and port names alone, but forgets the
// tree items. Search runs ReleaseSlots first, so that an idle link is disconnected before its port
// is destroyed.
void CPrinterManager::ResetSlots() {
  for (PrinterSlot& slot : slots) {
    slot.kind = PortType::None;
    slot.family = 0;
    slot.commandSet = kNoCommandSet;
    slot.port.reset();
    slot.treeItem = nullptr;
  }
  entries.clear();
}

// The common gate of the Slot methods: an index out of range or a slot without a port reports
// kNoPrinterAtOffset and gives null. The pointer refers into the table and is not owned. Callers
// pass on indexes that have been through Index already, so Index must leave a valid one unchanged.
PrinterSlot* CPrinterManager::SlotWithPort(int i) {
  const int index = Index(i);
  if (index < 0 || index >= kSlotCount || !slots[static_cast<std::size_t>(index)].port) {
    ReportError(kNoPrinterAtOffset);
    return nullptr;
  }
  return &slots[static_cast<std::size_t>(index)];
}

bool CPrinterManager::OpenSlot(int i) {
  PrinterSlot* slot = SlotWithPort(i);
  slotOpened = slot && slot->port->Open();
  return slotOpened;
}

bool CPrinterManager::CloseSlot(int i) {
  PrinterSlot* slot = SlotWithPort(i);
  // Cleared even if there is no port or the close fails.
  slotOpened = false;
  return slot && slot->port->Close();
}

// Unlike SlotWithPort it reports no error, so it suits a mere query. The slot keeps ownership.
CPort* CPrinterManager::SlotPort(int i) {
  const int index = Index(i);
  return index >= 0 && index < kSlotCount ? slots[static_cast<std::size_t>(index)].port.get() : nullptr;
}

// `datagram` counts for Ethernet slots alone; other kinds use the ordinary write. A slot without a
// port gives 0.
int CPrinterManager::SlotWrite(const std::uint8_t* bytes, int length, int i, bool datagram) {
  PrinterSlot* slot = SlotWithPort(i);
  if (!slot) return 0;
  if (datagram && slot->kind == PortType::Ethernet) return slot->port->WriteDatagram(bytes, length);
  return slot->port->Write(bytes, length);
}

// A 0 may be a real byte or the sign of no port, so callers look at the port's lastResult to tell
// whether the read worked.
std::uint8_t CPrinterManager::SlotReadByte(int i, bool datagram) {
  PrinterSlot* slot = SlotWithPort(i);
  if (!slot) return 0;
  if (datagram && slot->kind == PortType::Ethernet) return slot->port->ReadByteDatagram();
  return slot->port->ReadByte();
}

bool CPrinterManager::SlotFlush(int i) {
  PrinterSlot* slot = SlotWithPort(i);
  return slot && slot->port->Flush();
}

ResultCode CPrinterManager::SlotResult(int i) {
  PrinterSlot* slot = SlotWithPort(i);
  return slot ? slot->port->lastResult : kNoPrinterAtOffset;
}

void CPrinterManager::SlotSetReadTimeout(int ms, int i) {
  if (PrinterSlot* slot = SlotWithPort(i)) slot->port->SetReadTimeout(ms);
}

void CPrinterManager::SlotPurgeInput(int i) {
  if (PrinterSlot* slot = SlotWithPort(i)) slot->port->PurgeInput();
}

void CPrinterManager::SlotSend(const Bytes& bytes, int i) {
  SlotWrite(bytes.data(), static_cast<int>(bytes.size()), i, false);
  if (!SlotFlush(i)) ReportError(SlotResult(i));
  ReportError(0);
}

// The member pointer picks which sequence is returned, so one lookup serves the three Build
// methods. An unknown set gives no bytes and kCommandNotInSet; a known one clears lastError.
Bytes CPrinterManager::CommandSetBytes(int set, Bytes CommandSetSequences::*which) {
  for (const CommandSetSequences& known : kCommandSets) {
    if (known.set != set) continue;
    ReportError(0);
    return known.*which;
  }
  ReportError(kCommandNotInSet);
  return {};
}

Bytes CPrinterManager::BuildStatusRequest(int set) { return CommandSetBytes(set, &CommandSetSequences::status); }
Bytes CPrinterManager::BuildIdentityRequest(int set) { return CommandSetBytes(set, &CommandSetSequences::identity); }
Bytes CPrinterManager::BuildCancel(int set) { return CommandSetBytes(set, &CommandSetSequences::cancel); }

// RTS/CTS is the fallback for a bad index, an unknown command set, a failed open, or a printer
// that answers neither probe. Sets other than 1 are not probed and get it too, provided their port
// is present.
int CPrinterManager::DetectHandshake(int i) {
  const int index = Index(i);
  if (index < 0 || index >= kSlotCount) return SerialAddress::kRtsCts;
  PrinterSlot& slot = slots[static_cast<std::size_t>(index)];
  if (slot.commandSet == kNoCommandSet) {
    ReportError(kUnknownPrinterType);
    return SerialAddress::kRtsCts;
  }
  if (!OpenSlot(index)) return SerialAddress::kRtsCts;
  int result = SerialAddress::kRtsCts;
  CPort* port = slot.port.get();
  if (!port->IsPresent()) {
    result = SerialAddress::kNoHandshake;
  } else if (slot.commandSet == 1) {
    // A short timeout keeps two silent probes from holding up the search; the 2000 ms are put back
    // before the port is closed.
    SlotSetReadTimeout(100, index);
    SlotPurgeInput(index);
    const std::uint8_t probe[] = {0x1D, 0x53, 0x66, 0x1C};
    SlotWrite(probe, sizeof probe, index);
    std::uint8_t b = SlotReadByte(index);
    // A zero byte counts as no answer here and leads to the second probe, which does accept zero.
    if (port->lastResult == 0 && b != 0) {
      // The top bit decides: 0x81 & 0x80 is not zero and means RTS/CTS, while 0x01 & 0x80 is zero
      // and means XON/XOFF.
      result = (b & 0x80) ? SerialAddress::kRtsCts : SerialAddress::kXonXoff;
    } else {
      // Ends whatever the first probe began and drops late bytes, which would otherwise be read as
      // the answer to the second.
      SendCancel(index);
      SlotPurgeInput(index);
      const std::uint8_t second[] = {0x1B, 0x1D, 0x42, 0x00};
      SlotWrite(second, sizeof second, index);
      b = SlotReadByte(index);
      if (port->lastResult != 0)
        result = SerialAddress::kRtsCts;
      else
        result = (b & 0x80) ? SerialAddress::kRtsCts : SerialAddress::kXonXoff;
    }
  }
  SlotSetReadTimeout(2000, index);
  CloseSlot(index);
  return result;
}

void CPrinterManager::SendCancel(int i) {
  const int index = Index(i);
  if (index < 0 || index >= kSlotCount) return;
  if (slots[static_cast<std::size_t>(index)].commandSet == kNoCommandSet) {
    ReportError(kUnknownPrinterType);
    return;
  }
  Bytes cancel = BuildCancel(slots[static_cast<std::size_t>(index)].commandSet);
  // Purged before sending, so that bytes left from an earlier exchange are not taken for a later
  // answer.
  SlotPurgeInput(index);
  SlotSend(cancel, index);
}

// Fills three status bytes and a flag in status[3]. Without a port the array is left as it was, so
// the caller's earlier values remain.
void CPrinterManager::ReadStatus(std::uint8_t status[4], int i) {
  const int index = Index(i);
  PrinterSlot* slot = SlotWithPort(index);
  if (!slot) return;
  // An Ethernet printer is not asked: two entries get fixed values, and status[0] and status[2]
  // stay untouched.
  if (slot->kind == PortType::Ethernet) {
    status[1] = 0x40;
    status[3] = 1;
    return;
  }
  SlotPurgeInput(index);
  const std::uint8_t request[] = {0x1B, 0x1D, 0x43};
  SlotWrite(request, sizeof request, index);
  for (int k = 0; k < 3; ++k) {
    const std::uint8_t b = SlotReadByte(index);
    // One failed read voids the whole answer: if the third byte fails, the two good ones become
    // 0xFF as well. The flag is then 1 for a USB or Ethernet address and 0 otherwise.
    if (slot->port->lastResult != 0) {
      const PortAddress* address = slot->port->GetAddress();
      status[0] = status[1] = status[2] = 0xFF;
      status[3] = (address && (address->AsUsb() || address->AsEthernet())) ? 1 : 0;
      return;
    }
    status[k] = b;
  }
  status[3] = 1;
}

// Takes `i` as a plain table index without a check, so the slot must exist and hold a port. The
// first command set that gets an answer replaces the marker text, which ends the loop.
void CPrinterManager::Identify(int i, bool deepScan) {
  PrinterSlot& slot = slots[static_cast<std::size_t>(i)];
  slot.description = kSearching;
  RefreshTree(0);
  for (int set = 1; set <= 4 && slot.description == kSearching; ++set) {
    // The value that means "no set" lies among the numbers a loop may pass, so it is never sent as
    // a request; the status is marked 0xFF instead.
    if (set == kNoCommandSet) {
      slot.status[0] = slot.status[1] = slot.status[2] = slot.status[3] = 0xFF;
      continue;
    }
    const Bytes status = BuildStatusRequest(set), identity = BuildIdentityRequest(set), cancel = BuildCancel(set);
    const std::string text = slot.port->Identify(status, identity, cancel, set == 4 ? 1 : -1, deepScan);
    if (text.empty()) continue;
    slot.description = text;
    // Must be stored before the calls below: DetectHandshake and SendCancel refuse a slot whose
    // set is unknown.
    slot.commandSet = set;
    if (slot.kind == PortType::Serial && set == 1) {
      const int handshake = DetectHandshake(i);
      if (PortAddress* address = slot.port->GetAddress(); address && address->AsSerial())
        address->AsSerial()->handshake = handshake;
    }
    if (slot.kind == PortType::Ethernet) {
      slot.status[1] = 0x40;
      slot.status[3] = 1;
    } else {
      OpenSlot(i);
      // The status is read under a 250 ms timeout with a cancel before and after it; the first
      // cancel also purges old input. The 2000 ms return before the port is closed.
      SlotSetReadTimeout(250, i);
      SendCancel(i);
      ReadStatus(slot.status, i);
      SlotSetReadTimeout(2000, i);
      SendCancel(i);
      CloseSlot(i);
    }
  }
  // An identity from set 2 carries one leading character that is dropped: "_AB" becomes "AB".
  if (slot.commandSet == 2 && slot.description != kSearching && !slot.description.empty()) slot.description.erase(0, 1);
  // The last resort when no command set was answered: the printer may be in its monitor. A changed
  // description is the sign of success; the command set stays unknown even then, so Search does
  // not preselect such a slot.
  if (deepScan && slot.description == kSearching) {
    slot.commandSet = kNoCommandSet;
    // A running process keeps the generator to itself, so the probe is skipped and the slot ends
    // up without a description.
    if (commandGenerator.IsBusy()) {
      commandGenerator.lastResult = kProcessRunning;
    } else {
      commandGenerator.ProbeMonitor(slot.port.get(), slot.description, slot.family, 5);
      if (slot.description != kSearching) slot.identified = true;
    }
  }
  if (slot.description == kSearching) {
    slot.family = 0;
    slot.description.clear();
  }
}

// Returns the number of ports enumerated, not of printers that answered. Old ports are released
// before the enumeration, which would otherwise meet ports still held by the slots.
int CPrinterManager::Search(bool listOnly, bool fifoCheck, bool deepScan) {
  searching = true;
  searchDone.Reset();
  Post(MSG_SEARCH_STARTED);
  ReleaseSlots();
  ResetSlots();
  entries.clear();
  entries.resize(kSlotCount);
  RefreshTree(1);
  entryCount = CPort::EnumerateAll(entries.data(), kSlotCount, fifoCheck);
  RefreshTree(2);
  for (int i = 0; i < entryCount; ++i)
    if (entries[static_cast<std::size_t>(i)].port) entries[static_cast<std::size_t>(i)].port->WakeUp();
  // One pause serves all the woken printers together, instead of one for each port.
  SleepMs(1000);

  for (int i = 0; i < entryCount && i < kSlotCount; ++i) {
    Post(MSG_SEARCH_NEXT);
    PortEntry& entry = entries[static_cast<std::size_t>(i)];
    PrinterSlot& slot = slots[static_cast<std::size_t>(i)];
    slot.description.clear();
    slot.identified = false;
    // The slot keeps its index but stays of kind None, so the tree leaves it out.
    if (!entry.port) continue;
    switch (entry.type) {
      case PortType::Serial:
        slot.kind = PortType::Serial;
        // The starting address for the questions; Identify replaces the handshake if a set 1
        // printer shows another.
        entry.port->SetAddress(SerialAddress(entry.number, 9600, SerialAddress::kRtsCts));
        break;
      case PortType::Usb:
        slot.kind = PortType::Usb;
        entry.port->SetAddress(UsbAddress(entry.number));
        slot.vendorId = entry.vendorId;
        slot.productId = entry.productId;
        break;
      case PortType::Ethernet: {
        slot.kind = PortType::Ethernet;
        const PortAddress* address = entry.port->GetAddress();
        const EthernetAddress* eth = address ? address->AsEthernet() : nullptr;
        // An Ethernet printer found in its monitor already brings its identity with the address,
        // so Identify is not run for it.
        slot.identified = eth && eth->inMonitor;
        if (slot.identified) slot.description = eth->identity;
        break;
      }
      default:
        break;
    }
    slot.portName = entry.name;
    // From here the slot owns the port and the entry holds null; the address of the entry's port
    // had to be read before.
    slot.port = std::move(entry.port);
    slot.commandSet = kNoCommandSet;
    slot.treeItem = nullptr;
    if (!slot.identified && !listOnly) {
      Identify(i, deepScan);
    } else if (slot.description.empty() && slot.kind == PortType::Serial) {
      if (SerialAddress* serial = slot.port->GetAddress() ? slot.port->GetAddress()->AsSerial() : nullptr) {
        serial->baudRate = 9600;
        serial->handshake = SerialAddress::kNoHandshake;
      }
    }
  }
  Post(MSG_SEARCH_FINISHED);
  searchDone.Set();
  int selected = 0;
  // The first slot with a known command set is preselected: if slots 0 and 1 are silent and 2
  // answered, it is 2. With no answer at all it is slot 0.
  for (int i = 0; i < kSlotCount; ++i) {
    if (slots[static_cast<std::size_t>(i)].commandSet != kNoCommandSet) {
      selected = i;
      break;
    }
  }
  selectedSlot = selected;
  MarkSelected();
  RefreshTree(0);
  searching = false;
  return entryCount;
}

void CPrinterManager::AttachTree(CPrinterTree* printerTree) { tree = printerTree; }

// Rebuilds the whole view. Mode 0 lists the slots under three groups, 1 and 2 show a single line
// for a search phase, and other values leave it empty. Without a tree nothing happens.
void CPrinterManager::RefreshTree(int mode) {
  if (!tree) return;
  tree->SetRedraw(false);
  tree->DeleteAllItems();
  // The items are gone after DeleteAllItems, so the stored pointers to them are cleared before
  // anything can use them.
  groups[0] = groups[1] = groups[2] = nullptr;
  for (auto& ref : treeItems) ref = TreeItemRef{};
  for (auto& slot : slots) slot.treeItem = nullptr;
  if (mode == 1) {
    tree->InsertItem("Enumerating available ports...", kImagePlain);
  } else if (mode == 2) {
    tree->InsertItem("Attempt to wake-up the printers...", kImagePlain);
  } else if (mode == 0) {
    groups[0] = tree->InsertItem("Serial Printers", kImageSerial);
    groups[1] = tree->InsertItem("USB Printers", kImageUsb);
    groups[2] = tree->InsertItem("Ethernet Printers", kImageEthernet);
    std::size_t next = 0;
    for (int i = 0; i < kSlotCount; ++i) {
      PrinterSlot& slot = slots[static_cast<std::size_t>(i)];
      int group = -1;
      std::string text;
      if (slot.kind == PortType::Serial || slot.kind == PortType::Usb) {
        group = slot.kind == PortType::Serial ? 0 : 1;
        text = slot.portName + ": " + slot.description;
      } else if (slot.kind == PortType::Ethernet) {
        group = 2;
        const PortAddress* address = slot.port ? slot.port->GetAddress() : nullptr;
        const EthernetAddress* eth = address ? address->AsEthernet() : nullptr;
        const std::string host = eth ? eth->host : "";
        text = slot.description + " (" + host + ")";
      }
      // An empty slot belongs to no group and gets no line.
      if (group < 0) continue;
      const int image = group == 0 ? kImageSerial : group == 1 ? kImageUsb : kImageEthernet;
      TreeItem* item = tree->InsertItem(text, image, groups[group]);
      // Lines are packed while slots may have gaps, so the slot index is stored too: with slots 0
      // and 3 in use, entry 1 refers to slot 3.
      treeItems[next++] = TreeItemRef{item, text, i};
      slot.treeItem = item;
    }
    MarkSelected();
    for (TreeItem* group : groups) tree->Expand(group);
  }
  tree->SetRedraw(true);
  tree->Repaint();
}

void CPrinterManager::MarkSelected() {
  if (!tree) return;
  for (int i = 0; i < kSlotCount; ++i) {
    PrinterSlot& slot = slots[static_cast<std::size_t>(i)];
    // Sets the weight of each listed item, not just the chosen one, so the previous selection
    // loses its bold type.
    if (slot.kind != PortType::None && slot.treeItem) tree->SetBold(slot.treeItem, i == selectedSlot.load());
  }
}

TreeItem* CPrinterManager::SelectedTreeItem() const { return tree ? tree->SelectedItem() : nullptr; }

int CPrinterManager::FindTreeItem(const TreeItem* item) const {
  // Nothing selected must not match an unused entry of treeItems, hence the early return for null.
  if (!item) return -1;
  for (std::size_t k = 0; k < treeItems.size(); ++k)
    if (treeItems[k].item == item) return static_cast<int>(k);
  return -1;
}

bool CPrinterManager::SelectFromTree() {
  if (!tree) return false;
  const int k = FindTreeItem(tree->SelectedItem());
  // Group headings and search phase lines are not in treeItems; choosing one keeps the former
  // selection.
  if (k < 0) return false;
  selectedSlot = treeItems[static_cast<std::size_t>(k)].slot;
  MarkSelected();
  return true;
}

}  // namespace varrow
