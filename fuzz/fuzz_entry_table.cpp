// The printer's file-entry table as the monitor reads it back, on arbitrary table bytes. The fake
// monitor answers the geometry and the read of the table from the input, framed as a monitor does.
//   input[0]  bits 0-1: the location (MCU, DSP, kiosk, DSP); bit 2: the index entry's CRC is made
//             right first, so that the entries are read
//   DSP: input[1..7] the geometry's head (ids, size, sector count, table sector, two extra bytes),
//        then two bytes (little-endian) per sector
//   the rest: the table (short: 896 bytes, long: 4096), 0xFF where the input ends
#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/byte_order.h"
#include "line_port.h"
#include "monitor/flash_layout.h"
#include "results/crc16.h"
#include "short_sleeps.h"

namespace {

using varrow::Bytes;

// Frames `bytes` in packets of `packet` bytes, from `sequence` on.
void AppendAnswers(Bytes& line, const Bytes& bytes, std::size_t packet, std::uint8_t& sequence) {
  for (std::size_t at = 0; at < bytes.size(); at += packet) {
    const Bytes payload(bytes.begin() + static_cast<long>(at),
                        bytes.begin() + static_cast<long>(std::min(bytes.size(), at + packet)));
    const Bytes frame = varrow::test::Frame(sequence++, 0x00, payload);
    line.insert(line.end(), frame.begin(), frame.end());
  }
}

// Gives the index entry (the first slot) the CRC of the entries its size counts.
void FixIndexCrc(Bytes& table, bool shortTable, std::size_t slot) {
  const std::uint32_t size = shortTable ? varrow::GetBe16(table.data() + 5) : varrow::GetLe32(table.data() + 8) * 2u;
  const std::size_t bytes = std::min<std::size_t>(size / slot * slot, table.size() - slot);
  const std::uint16_t crc = varrow::Crc16(table.data() + slot, bytes, 0xFFFF);
  if (shortTable)
    varrow::PutBe16(table.data() + 1, crc);
  else
    varrow::PutLe16(table.data() + 2, crc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varrow;
  if (size < 1) return 0;
  static constexpr int kLocations[] = {MCU_FLASH, DSP_FLASH, KIOSK_FLASH, DSP_FLASH};
  const int location = kLocations[data[0] & 3];
  const bool shortTable = location != DSP_FLASH;
  std::size_t at = 1;
  auto take = [&](std::size_t count) {
    Bytes bytes(data + std::min(at, size), data + std::min(at + count, size));
    at += count;
    return bytes;
  };

  fuzz::LinePort port;
  port.line = fuzz::IdentityFrame(location == KIOSK_FLASH);
  std::uint8_t sequence = 1;
  if (!shortTable) {
    Bytes head = take(7);
    head.resize(7, 0);
    const Bytes frame = test::Frame(sequence++, 0x00, head);
    port.line.insert(port.line.end(), frame.begin(), frame.end());
    for (int k = 0; k < head[3]; ++k) {
      Bytes sizes = take(2);
      sizes.resize(2, 0);
      const Bytes sizeFrame = test::Frame(sequence++, 0x00, sizes);
      port.line.insert(port.line.end(), sizeFrame.begin(), sizeFrame.end());
    }
  }
  const std::size_t tableBytes = shortTable ? kShortTableBytes : kLongTableBytes;
  Bytes table = take(tableBytes);
  table.resize(tableBytes, 0xFF);
  if (data[0] & 4) FixIndexCrc(table, shortTable, shortTable ? kShortSlot : kLongSlot);

  MonitorLink link;
  CPackage package;
  LayoutCounters counters;
  CFlashLayout layout(link, package, counters, [](const std::string&) {});
  if (link.Connect(&port, false, 2) != 0) __builtin_trap();  // the fake's own frame must connect
  port.onEnd = [&] { link.Abort(); };
  AppendAnswers(port.line, table, link.MaxPacketSize(), sequence);
  if (layout.ReadEntryTable(location) == 0) {
    layout.CheckEntryRoom(location);
    layout.AddressAttribution(location);
    for (int i = 0; i < package.Count(); ++i) {
      int sector = 0;
      if (const CELEMENT* element = package.GetAt(i))
        layout.SectorOf(location, static_cast<std::uint32_t>(element->address), sector);
    }
  }
  port.onEnd = nullptr;
  link.ClearAbort();
  link.Disconnect();
  return 0;
}
