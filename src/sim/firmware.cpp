// The normal firmware: commands are recognised by their bytes among everything else the link
// sends, which is printed.
#include <algorithm>

#include "sim/core.h"

namespace varrow::sim {
namespace {

constexpr std::uint64_t kAmbiguityWaitMs = 30;  // a command that may still grow waits this long for more

}  // namespace

void Core::AddPattern(std::vector<int> bytes, FirmwareCommand command) {
  patterns.push_back(Pattern{std::move(bytes), command});
}

// The same bytes can mean different things per command set: 1B 49 asks for the identity in set 1
// but cancels in set 4. A set other than 1, 2 or 4 gets only the patterns added after the switch.
void Core::BuildPatterns() {
  switch (profile.commandSet) {
    case 1:
      AddPattern({0x1B, 0x76}, kStatus);
      AddPattern({0x1B, 0x49}, kIdentity1);
      AddPattern({0x18}, kCancel);
      break;
    case 2:
      AddPattern({0x1D, 0x49, 0x01}, kStatus);
      AddPattern({0x1D, 0x49, 0x43}, kIdentity2);
      AddPattern({0x18}, kCancel);
      break;
    case 4:
      AddPattern({0x1B, 0x76}, kStatus);
      AddPattern({0x1B, 0x57}, kIdentity4);
      AddPattern({0x1B, 0x49}, kCancel);
      break;
    default:
      break;
  }
  AddPattern({0x1B, 0x1D, 0x43}, kReadStatus);
  AddPattern({0x1D, 0x53, 0x66, 0x1C}, kHandshakeProbe);
  AddPattern({0x1B, 0x1D, 0x42, 0x00}, kHandshakeProbe);
  // Has to be matched whole: it starts with the status command of sets 1 and 4, and taken apart in
  // set 2 its 1D 49 43 would bring the identity text instead of one status byte.
  AddPattern({0x1B, 0x76, 0x1D, 0x49, 0x43, 0x18, 0x18}, kFontProbe);
  if (profile.HasMonitor()) {
    AddPattern({0x1D, 0x55, 0x4D}, kGoMonitor);
  } else {
    AddPldPatterns();
  }
}

void Core::ProcessFirmware(Session& s, LinkOutput& out, std::uint64_t now) {
  std::size_t pos = 0;
  while (pos < s.pending.size() && mode == PrinterMode::Firmware) {
    const std::size_t avail = s.pending.size() - pos;
    const Pattern* best = nullptr;
    bool longer = false;
    for (const Pattern& p : patterns) {
      const std::size_t n = std::min(p.bytes.size(), avail);
      bool match = true;
      // A negative pattern value matches any byte. Only the bytes at hand are compared, so a
      // pattern cut off by the end of the data still counts as possible.
      for (std::size_t i = 0; i < n && match; ++i) match = p.bytes[i] < 0 || p.bytes[i] == s.pending[pos + i];
      if (!match) continue;
      if (p.bytes.size() > avail) {
        longer = true;
      } else if (!best || p.bytes.size() > best->bytes.size()) {
        best = &p;
      }
    }
    // Even a complete match waits while a longer one is possible. After 1B 76 in set 1 the font
    // probe may still follow, so the status answer goes out only on a call at least 30 ms after
    // the last byte.
    if (longer && now - s.lastByteMs < kAmbiguityWaitMs) break;
    if (best) {
      const Bytes command(s.pending.begin() + static_cast<std::ptrdiff_t>(pos),
                          s.pending.begin() + static_cast<std::ptrdiff_t>(pos + best->bytes.size()));
      pos += best->bytes.size();
      // Set only while the command runs, so that RunCommand knows which session the endless
      // identity noise belongs to.
      answering = &s;
      RunCommand(best->command, command, out);
      answering = nullptr;
      continue;
    }
    printed.push_back(s.pending[pos++]);
  }
  // A restart drops the bytes still waiting; otherwise only the consumed ones go, and an
  // incomplete command stays for the next call.
  if (mode == PrinterMode::Restarting) {
    s.pending.clear();
  } else {
    s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(pos));
  }
}

void Core::RunCommand(FirmwareCommand command, const Bytes& bytes, LinkOutput& out) {
  Bytes& o = out.bytes;
  switch (command) {
    case kStatus:
    case kFontProbe:
      o.push_back(profile.statusByte);
      break;
    case kIdentity1:
    case kIdentity2:
      if (faults.endlessIdentity && answering) {
        StartNoise(*answering, 'A', "identity text without an end");
        break;
      }
      if (command == kIdentity2) o.push_back(static_cast<std::uint8_t>(profile.identityHeader));
      o.insert(o.end(), profile.identity.begin(), profile.identity.end());
      o.push_back(0);
      break;
    case kIdentity4:
      o.insert(o.end(), profile.identityBytes.begin(), profile.identityBytes.end());
      break;
    case kCancel:
      break;
    case kReadStatus:
      o.insert(o.end(), profile.readStatus.begin(), profile.readStatus.end());
      break;
    case kHandshakeProbe:
      o.push_back(profile.handshake == 1 ? 0x81 : 0x01);
      break;
    case kGoMonitor:
      Restart(PrinterMode::Monitor, "GS U M");
      break;
    default:
      RunPldCommand(command, bytes, out);
      break;
  }
}

}  // namespace varrow::sim
