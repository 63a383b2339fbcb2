// A printer without a monitor: its firmware takes the line speed, GPT and unlock commands, and
// its loader takes the new firmware record by record.
#include "base/text.h"
#include "sim/core.h"

namespace varrow::sim {

// A -1 marks the place of an argument byte. RunPldCommand picks these bytes out by fixed index, so
// moving one here means changing the index there.
void Core::AddPldPatterns() {
  AddPattern({0x1D, 0x42, -1}, kPldSpeed);
  AddPattern({0x1B, 0x4D}, kPldLoader);
  AddPattern({0x1D, 0x53, 0x66, -1, 0x18}, kPldGptRead);
  AddPattern({0x1D, 0x53, 0x46, -1, -1, 0x18}, kPldGptWrite);
  AddPattern({0x1B, 0x40}, kPldReset);
  AddPattern({0x1B, 0x49, 0x18}, kPldBootProbe);
  std::vector<int> unlock = {0x1D, 0x53};
  // The cast keeps a key character from 0x80 up from turning negative, where it could be mistaken
  // for the -1 of an argument place.
  for (char c : profile.pld.unlockKey.View()) unlock.push_back(static_cast<std::uint8_t>(c));
  unlock.push_back(0x18);
  AddPattern(unlock, kPldUnlock);
}

void Core::RunPldCommand(FirmwareCommand command, const Bytes& bytes, LinkOutput& out) {
  Bytes& o = out.bytes;
  switch (command) {
    case kPldBootProbe:
      if (faults.endlessBoot && answering) {
        StartNoise(*answering, 'B', "boot answer without an end");
        break;
      }
      o.push_back(profile.statusByte);
      break;
    case kPldSpeed: {
      // The low 7 bits choose the speed and the top bit the handshake: 0x87 gives code 7, so
      // 115200 baud with RTS/CTS, while 0x07 gives the same speed with XON/XOFF.
      const int code = bytes[2] & 0x7F;
      const int baud = code == 3 ? 9600 : code == 6 ? 57600 : code == 7 ? 115200 : 0;
      if (!baud) {
        AddEvent(EventKind::Protocol, "set speed with unknown code " + HexBytes({bytes[2]}) + " ignored");
        break;
      }
      pldBaud = baud;
      AddEvent(EventKind::Info,
               "line set to " + std::to_string(baud) + " baud, " + ((bytes[2] & 0x80) ? "RTS/CTS" : "XON/XOFF"));
      break;
    }
    case kPldLoader:
      o.push_back(0x4D);
      mode = PrinterMode::Loader;
      records.clear();
      // Entering the loader starts a new reflash, so the GPT may be wiped once more. The wipe
      // itself waits for the first accepted record.
      gptWiped = false;
      AddEvent(EventKind::Info, "loader entered");
      break;
    case kPldGptRead:
      o.push_back(gpt[bytes[3]]);
      break;
    case kPldGptWrite:
      // Neither outcome sends anything back; the host can only find out by reading the GPT.
      if (profile.writeProtected && !unlocked) {
        AddEvent(EventKind::Protocol, "GPT write at " + std::to_string(bytes[3]) + " refused: write protected");
      } else {
        gpt[bytes[3]] = bytes[4];
      }
      break;
    case kPldReset:
      Restart(PrinterMode::Firmware, "reset");
      break;
    case kPldUnlock:
      unlocked = true;
      ++unlockCount;
      AddEvent(EventKind::Info, "unlock key accepted");  // the key itself is never written anywhere
      break;
    default:
      break;
  }
}

// Collects bytes in the session until a record is full, so a record may arrive in pieces over
// several calls. Each full record gets one byte back: 0x03 for a ping, 0x01 for refused, 0x00 for
// taken and 0xFE for the last. The loop ends as soon as the mode is no longer Loader.
void Core::ProcessLoader(Session& s, const std::uint8_t* data, std::size_t length, LinkOutput& out) {
  const std::size_t size = PldSettings::kRecordSize;
  for (std::size_t i = 0; i < length && mode == PrinterMode::Loader; ++i) {
    s.record.push_back(data[i]);
    if (s.record.size() < size) continue;
    Bytes record;
    // Empties the session's buffer before any of the early exits below, so the next byte starts a
    // new record.
    record.swap(s.record);
    // Tested before the write protection, so a ping is answered on a locked printer too, and it is
    // never stored as firmware.
    if (record == profile.pld.pingRecord) {
      out.bytes.push_back(0x03);
      continue;
    }
    if (profile.writeProtected && !unlocked) {
      AddEvent(EventKind::Protocol, "firmware record refused: write protected");
      out.bytes.push_back(0x01);
      continue;
    }
    // The fault counts records from 1: a value of 3 hits when two are stored. A refused record is
    // not stored, so sending it again meets the fault again until refuseRecordTimes is used up.
    if (faults.refuseRecord && static_cast<int>(records.size()) + 1 == faults.refuseRecord &&
        refusals < faults.refuseRecordTimes) {
      ++refusals;
      AddEvent(EventKind::Fault, "firmware record " + std::to_string(records.size() + 1) + " refused");
      out.bytes.push_back(0x01);
      continue;
    }
    if (!gptWiped && profile.wipeGptOnReflash) {
      gpt.assign(kGptSize, 0xFF);
      gptWiped = true;
    }
    gptWiped = true;
    records.push_back(record);
    if (record[0] == profile.pld.lastRecordType) {
      out.bytes.push_back(0xFE);
      AddEvent(EventKind::Info, "firmware received: " + std::to_string(records.size()) + " records");
      Restart(PrinterMode::Firmware, "reflash done");
    } else {
      out.bytes.push_back(0x00);
    }
  }
}

}  // namespace varrow::sim
