#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/secret_memory.h"

namespace varrow {

using Bytes = std::vector<std::uint8_t>;

// Values that the PLD printers' loader and firmware define and that the serial reflash must
// send exactly: settings file section "PLD". The printer side (varrow-sim) reads the same section.
struct PldSettings {
  static constexpr std::size_t kRecordSize = 13;
  static constexpr std::size_t kUnlockKeySize = 22;

  // "Ping record": 26 hexadecimal digits; the loader answers it with 03.
  Bytes pingRecord;
  // "Unlock key": 22 characters sent between 1D 53 and 18. Never logged or shown, and held
  // where core dumps do not reach.
  CSecretBytes unlockKey;
  // "Last record type": a firmware record whose first byte has this value is the file's last
  // record; the loader answers it with FE instead of 00.
  std::uint8_t lastRecordType = 0xFF;
};

// Hexadecimal bytes as settings write them: digit pairs, blanks or tabs allowed between pairs
// ("3C 50 49" or "3C5049"). False, with `out` untouched, for anything else.
bool ParseHexBytes(const std::string& text, Bytes& out);

// Our own defaults, used for every key that is missing or malformed.
PldSettings DefaultPldSettings();

// Defaults overlaid with the "PLD" section of `iniPath` (an empty path gives the defaults).
// A ping record that is not exactly 26 hexadecimal digits, a key that is not 22 characters
// and a record type that is not a number 0..255 keep their defaults; `problems`, when given,
// receives one line per such key (naming the key, never its value).
PldSettings LoadPldSettings(const std::string& iniPath, std::string* problems = nullptr);

}  // namespace varrow
