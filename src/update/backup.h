#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "monitor/command_generator.h"

namespace varrow {

// One element the printer's tables list, and what the backup made of it.
struct BackupElement {
  std::string name;
  std::int32_t type = FILE_EMPTY;
  std::int32_t location = NO_LOCATION;
  std::uint32_t size = 0;      // bytes as stored in the package (rounded up to a multiple of 4)
  std::uint16_t crc = 0xFFFF;  // of the data as stored
  std::string reason;          // why it was left out; empty for a saved element
};

struct BackupOutcome {
  ResultCode result = 0;  // 0 when the package file was written
  std::string problem;    // what went wrong, for the user
  std::int32_t architecture = ARCH_UNKNOWM;
  std::vector<BackupElement> saved;
  std::vector<BackupElement> leftOut;  // protected elements, whose data the monitor does not give back
};

// Connects to the printer on `port` through `generator` (going to the monitor), reads every
// location's file-entry table and every readable element's data, writes them to `path` as a
// package file that a later update accepts, and leaves the monitor. `wait` returns when the
// generator is idle again. Elements keep their header fields; their encryption is NOT_CRYPTED
// (the flash holds them as they are to be sent back) and their CRC is that of their data as the
// package loader checks it. Nothing is written when a table or an element cannot be read.
BackupOutcome BackupPrinter(CommandGenerator& generator, CPort* port, const std::string& path,
                            const std::function<void()>& wait);

// Waits until the generator is idle, calling `onProgress` every 100 ms and once at the end.
void WaitForGenerator(CommandGenerator& generator, const std::function<void(const CommandProgress&)>& onProgress);

}  // namespace varrow
