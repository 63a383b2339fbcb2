// A printer without a monitor: its firmware takes the line speed, GPT and unlock commands, and
// its loader takes the new firmware record by record.
#include "base/text.h"
#include "sim/core.h"

namespace varrow::sim {

void Core::AddPldPatterns() {
  AddPattern({0x1D, 0x42, -1}, kPldSpeed);
  AddPattern({0x1B, 0x4D}, kPldLoader);
  AddPattern({0x1D, 0x53, 0x66, -1, 0x18}, kPldGptRead);
  AddPattern({0x1D, 0x53, 0x46, -1, -1, 0x18}, kPldGptWrite);
  AddPattern({0x1B, 0x40}, kPldReset);
  AddPattern({0x1B, 0x49, 0x18}, kPldBootProbe);
  std::vector<int> unlock = {0x1D, 0x53};
  for (char c : profile_.pld.unlockKey) unlock.push_back(static_cast<std::uint8_t>(c));
  unlock.push_back(0x18);
  AddPattern(unlock, kPldUnlock);
}

void Core::RunPldCommand(FirmwareCommand command, const Bytes& bytes, LinkOutput& out) {
  Bytes& o = out.bytes;
  switch (command) {
    case kPldBootProbe:
      o.push_back(profile_.statusByte);
      break;
    case kPldSpeed: {
      const int code = bytes[2] & 0x7F;
      const int baud = code == 3 ? 9600 : code == 6 ? 57600 : code == 7 ? 115200 : 0;
      if (!baud) {
        AddEvent(EventKind::Protocol, "set speed with unknown code " + HexBytes({bytes[2]}) + " ignored");
        break;
      }
      pldBaud_ = baud;
      AddEvent(EventKind::Info,
               "line set to " + std::to_string(baud) + " baud, " + ((bytes[2] & 0x80) ? "RTS/CTS" : "XON/XOFF"));
      break;
    }
    case kPldLoader:
      o.push_back(0x4D);
      mode_ = PrinterMode::Loader;
      records_.clear();
      gptWiped_ = false;
      AddEvent(EventKind::Info, "loader entered");
      break;
    case kPldGptRead:
      o.push_back(gpt_[bytes[3]]);
      break;
    case kPldGptWrite:
      if (profile_.writeProtected && !unlocked_) {
        AddEvent(EventKind::Protocol, "GPT write at " + std::to_string(bytes[3]) + " refused: write protected");
      } else {
        gpt_[bytes[3]] = bytes[4];
      }
      break;
    case kPldReset:
      Restart(PrinterMode::Firmware, "reset");
      break;
    case kPldUnlock:
      unlocked_ = true;
      ++unlockCount_;
      AddEvent(EventKind::Info, "unlock key accepted");  // the key itself is never written anywhere
      break;
    default:
      break;
  }
}

void Core::ProcessLoader(Session& s, const std::uint8_t* data, std::size_t length, LinkOutput& out) {
  const std::size_t size = PldSettings::kRecordSize;
  for (std::size_t i = 0; i < length && mode_ == PrinterMode::Loader; ++i) {
    s.record.push_back(data[i]);
    if (s.record.size() < size) continue;
    Bytes record;
    record.swap(s.record);
    if (record == profile_.pld.pingRecord) {
      out.bytes.push_back(0x03);
      continue;
    }
    if (profile_.writeProtected && !unlocked_) {
      AddEvent(EventKind::Protocol, "firmware record refused: write protected");
      out.bytes.push_back(0x01);
      continue;
    }
    if (faults_.refuseRecord && static_cast<int>(records_.size()) + 1 == faults_.refuseRecord &&
        refusals_ < faults_.refuseRecordTimes) {
      ++refusals_;
      AddEvent(EventKind::Fault, "firmware record " + std::to_string(records_.size() + 1) + " refused");
      out.bytes.push_back(0x01);
      continue;
    }
    if (!gptWiped_ && profile_.wipeGptOnReflash) {
      gpt_.assign(kGptSize, 0xFF);
      gptWiped_ = true;
    }
    gptWiped_ = true;
    records_.push_back(record);
    if (record[0] == profile_.pld.lastRecordType) {
      out.bytes.push_back(0xFE);
      AddEvent(EventKind::Info, "firmware received: " + std::to_string(records_.size()) + " records");
      Restart(PrinterMode::Firmware, "reflash done");
    } else {
      out.bytes.push_back(0x00);
    }
  }
}

}  // namespace varrow::sim
