#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "monitor/command_generator.h"
#include "update/update_log.h"

namespace varrow {

// Finish title of an update whose read-back did not match what was programmed.
inline constexpr const char* kVerifyFailedTitle = "Verification failed...";

// How one element of the printer package was checked after the save.
enum class VerifyCheck {
  kEntryAndData,  // table entry and data CRC compared
  kEntryOnly,     // no data was programmed (the element was kept as the printer had it)
  kProtected,     // the monitor does not give back protected data: table entry only
  kEnciphered,    // the monitor may decipher what it stores: table entry only
};

struct VerifiedElement {
  std::string name;
  std::int32_t location = NO_LOCATION;
  VerifyCheck check = VerifyCheck::kEntryOnly;
  std::uint16_t dataCrc = 0xFFFF;  // the CRC-16 of the data programmed, for kEntryAndData
};

struct VerifyOutcome {
  bool passed = false;
  std::string element;  // the element (or location) a failure names
  std::string problem;  // one line: what differs
  std::vector<VerifiedElement> elements;
};

// After a successful save: reads the file-entry tables back (AsyncUpdateAll) and the data of
// every element that was programmed and can be read (AsyncReadFileData), and compares each
// table entry (name, type, address, size, CRC) and each data CRC-16 with what the printer
// package held when the save ended. The printer package is replaced by what was read. `wait`
// returns when the generator is idle again (the engine's WaitForCommand). Writes a "Verify"
// section to `log`.
VerifyOutcome VerifyAfterSave(CommandGenerator& generator, UpdateLog& log, const std::function<void()>& wait);

}  // namespace varrow
