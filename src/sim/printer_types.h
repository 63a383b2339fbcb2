#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace varrow::sim {

enum class PrinterMode { Firmware, Monitor, Loader, Restarting };
const char* ModeName(PrinterMode mode);

enum class EventKind { Info, Violation, Fault, Protocol };
const char* EventKindName(EventKind kind);

struct SimEvent {
  std::uint64_t timeMs = 0;  // since the printer was built
  EventKind kind = EventKind::Info;
  std::string text;
};

// One monitor request as received (data packets included).
struct MonitorRequest {
  std::uint8_t sequence = 0;
  std::uint8_t code = 0;
  std::size_t length = 0;          // payload bytes
  std::vector<std::uint8_t> head;  // a command's first payload bytes (its address first); empty for data packets
};

struct WritePointers {
  std::uint16_t mcu = 0;
  std::uint32_t dsp = 0;  // words
  std::uint16_t kiosk = 0;
};

}  // namespace varrow::sim
