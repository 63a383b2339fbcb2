/*
 * Builds the PLD settings from a full set of defaults and replaces a field only when its INI value
 * passes the check for it. A refused value adds a line to the problem text, and loading goes on
 * with the next key.
 */
#include "platform/pld_settings.h"

#include "base/text.h"
#include "platform/ini_store.h"

namespace varrow {
namespace {

void Note(std::string* problems, const std::string& line) {
  if (problems) *problems += line + "\n";
}

}  // namespace

bool ParseHexBytes(const std::string& text, Bytes& out) {
  Bytes bytes;
  // The first digit of an unfinished pair, or -1 between pairs. "3C 5" ends with 5 still held here
  // and is refused, as is a blank inside a pair.
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (high >= 0) return false;
      continue;
    }
    const int d = HexDigitValue(c);
    if (d < 0) return false;
    if (high < 0) {
      high = d;
    } else {
      // For "3C", 3 * 16 + 12 gives 60.
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + d));
      high = -1;
    }
  }
  if (high >= 0) return false;
  out = std::move(bytes);
  return true;
}

PldSettings DefaultPldSettings() {
  PldSettings s;
  s.pingRecord = {0x3C, 0x50, 0x49, 0x4E, 0x47, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A};
  s.unlockKey.Assign("VRW-PLD-UNLOCK-2x7Q9mK");
  s.lastRecordType = 0xFF;
  return s;
}

PldSettings LoadPldSettings(const std::string& iniPath, std::string* problems) {
  PldSettings s = DefaultPldSettings();
  if (iniPath.empty()) return s;
  const char* section = "PLD";
  if (auto v = ProfileRead(iniPath, section, "Ping record")) {
    Bytes ping;
    if (ParseHexBytes(*v, ping) && ping.size() == PldSettings::kRecordSize) {
      s.pingRecord = std::move(ping);
    } else {
      Note(problems, "\"PLD\"/\"Ping record\" must be 26 hexadecimal digits; the default is used");
    }
  }
  if (auto v = ProfileRead(iniPath, section, "Unlock key")) {
    if (v->size() == PldSettings::kUnlockKeySize) {
      s.unlockKey.Assign(*v);
    } else {
      Note(problems, "\"PLD\"/\"Unlock key\" must be 22 characters; the default is used");
    }
    // ProfileRead returned the key in an ordinary string, so that copy is wiped whether the key
    // was taken or refused.
    WipeText(*v);
  }
  if (auto v = ProfileRead(iniPath, section, "Last record type")) {
    int value = 0;
    // The range is checked on the int, before narrowing: 256 cast to a byte would become 0.
    if (ParseSettingInt(*v, value) && value >= 0 && value <= 255) {
      s.lastRecordType = static_cast<std::uint8_t>(value);
    } else {
      Note(problems, "\"PLD\"/\"Last record type\" must be a number 0..255; the default is used");
    }
  }
  return s;
}

}  // namespace varrow
