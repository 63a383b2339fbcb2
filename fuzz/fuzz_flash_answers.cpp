// The flash commands on arbitrary answers from a monitor. The answers are well framed (the frame
// reader has a target of its own) and come in order, whatever was asked.
//   input[0]  bit 0: the monitor is of the 0x8x kind; bits 1-2: the location (MCU, DSP, kiosk, DSP)
//   input[1]  the commands, two bits each: blank check, erase, read, write
//   input[2]  the units each read or write covers
//   input[3..] the answers, each a code byte, a length byte and that many payload bytes
#include <cstdint>
#include <vector>

#include "line_port.h"
#include "monitor/flash_geometry.h"
#include "monitor/monitor_link.h"
#include "package/element_types.h"
#include "short_sleeps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varrow;
  if (size < 3) return 0;
  static constexpr int kLocations[] = {MCU_FLASH, DSP_FLASH, KIOSK_FLASH, DSP_FLASH};
  const bool extended = (data[0] & 1) != 0;
  const int location = kLocations[(data[0] >> 1) & 3];
  const std::uint8_t commands = data[1];
  const std::uint32_t units = data[2];

  fuzz::LinePort port;
  port.line = fuzz::IdentityFrame(extended);
  std::uint8_t sequence = 1;
  for (std::size_t at = 3; at + 1 < size;) {
    const std::uint8_t code = data[at];
    const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    const Bytes frame = test::Frame(sequence++, code, Bytes(data + at + 2, data + at + 2 + length));
    port.line.insert(port.line.end(), frame.begin(), frame.end());
    at += 2 + length;
  }
  MonitorLink link;
  if (link.Connect(&port, false, 2) != 0) __builtin_trap();  // the fake's own frame must connect
  port.onEnd = [&] { link.Abort(); };

  const std::uint32_t unitBytes = IsWordAddressed(location) ? 2 : 1;
  // Exactly as large as the command may fill, so that a write past it is seen.
  std::vector<std::uint8_t> buffer(units * unitBytes);
  for (int round = 0; round < 8 && !port.Exhausted(); ++round) {
    switch ((commands >> (2 * (round % 4))) & 3) {
      case 0:
        link.BlankCheck(location, 0x100u * static_cast<std::uint32_t>(round), units);
        break;
      case 1:
        link.EraseSector(location, 0x1000u * static_cast<std::uint32_t>(round));
        break;
      case 2:
        link.ReadFlash(location, 0x40u * static_cast<std::uint32_t>(round), units, buffer.data(), round % 2 ? 16 : 0);
        break;
      case 3: {
        std::uint32_t written = 0;
        link.WriteFlash(location, round % 3, 0x80u * static_cast<std::uint32_t>(round), units, buffer.data(), written,
                        round % 2 ? 32 : 0, 10);
        if (written > units) __builtin_trap();
        break;
      }
    }
  }
  FlashGeometry geometry;
  link.ReadGeometry(location, geometry);
  link.Disconnect();
  return 0;
}
