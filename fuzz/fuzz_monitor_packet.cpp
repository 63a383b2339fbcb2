// The monitor's packet receiver on arbitrary line bytes. A fake port answers the connection's
// first identity query itself, then serves the input byte by byte and times out at its end.
//   input[0]  bit 0: the connected monitor is of the 0x8x kind (16-byte identity) or not
//   input[1]  the operations, two bits each, repeated: receive, receive, identity, geometry
//   input[2]  the payload length the receives expect
//   input[3..] the bytes on the line
#include <cstdint>
#include <cstring>
#include <vector>

#include "line_port.h"
#include "monitor/flash_geometry.h"
#include "monitor/monitor_link.h"
#include "short_sleeps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varrow;
  if (size < 3) return 0;
  const bool extended = (data[0] & 1) != 0;
  const std::uint8_t operations = data[1];
  const int expected = data[2];

  fuzz::LinePort port;
  port.line = fuzz::IdentityFrame(extended);
  port.line.insert(port.line.end(), data + 3, data + size);
  MonitorLink link;
  if (link.Connect(&port, false, 2) != 0) __builtin_trap();  // the fake's own frame must connect

  // Each receive gets a buffer of exactly the expected length, so a copy past it is seen.
  for (int round = 0; round < 64 && !port.Exhausted(); ++round) {
    switch ((operations >> (2 * (round % 4))) & 3) {
      case 0: {
        std::vector<std::uint8_t> destination(static_cast<std::size_t>(expected));
        std::uint8_t answer = 0;
        int received = -1;
        link.ReceivePacket(answer, 100, destination.empty() ? nullptr : destination.data(), expected, received);
        if (received < 0 || received > expected) __builtin_trap();
        break;
      }
      case 1: {
        std::uint8_t answer = 0;
        int received = -1;
        link.ReceivePacket(answer, 100, nullptr, 0, received);
        break;
      }
      case 2:
        link.QueryIdentity();
        break;
      case 3: {
        FlashGeometry geometry;
        if (link.ReadGeometry(DSP_FLASH, geometry) == 0) geometry.TotalUnits();
        break;
      }
    }
  }
  link.Disconnect();
  return 0;
}
