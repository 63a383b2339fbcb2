#include "sim/core.h"

#include <chrono>

#include "base/text.h"

namespace varrow::sim {
namespace {

constexpr std::uint64_t kAmbiguityWaitMs = 30;  // a command that may still grow waits this long for more
constexpr std::size_t kMaxEvents = 100000;
constexpr std::size_t kGptSize = 256;
constexpr std::size_t kSerialAt = 69, kTestedAt = 79;

enum Command {
  kStatus,
  kIdentity1,
  kIdentity2,
  kIdentity4,
  kCancel,
  kReadStatus,
  kHandshakeProbe,
  kFontProbe,
  kGoMonitor,
  kPldSpeed,
  kPldLoader,
  kPldGptRead,
  kPldGptWrite,
  kPldReset,
  kPldBootProbe,
  kPldUnlock,
};

}  // namespace

const char* ModeName(PrinterMode mode) {
  switch (mode) {
    case PrinterMode::Firmware:
      return "firmware";
    case PrinterMode::Monitor:
      return "monitor";
    case PrinterMode::Loader:
      return "loader";
    case PrinterMode::Restarting:
      return "restarting";
  }
  return "?";
}

const char* EventKindName(EventKind kind) {
  switch (kind) {
    case EventKind::Info:
      return "info";
    case EventKind::Violation:
      return "VIOLATION";
    case EventKind::Fault:
      return "fault";
    case EventKind::Protocol:
      return "protocol";
  }
  return "?";
}

std::uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {
const std::uint64_t processStart = NowMs();
}

Core::Core(const Profile& profile) : profile_(profile) {
  if (profile_.HasMonitor()) BuildStartFlash(profile_, flashes_, error_);
  if (profile_.commandSet != 1 && profile_.commandSet != 2 && profile_.commandSet != 4)
    error_ = "command set must be 1, 2 or 4";
  gpt_.assign(kGptSize, 0xFF);
  for (std::size_t i = 0; i < profile_.serialNumber.size() && i < 10; ++i)
    gpt_[kSerialAt + i] = profile_.serialNumber[i];
  gpt_[kTestedAt] = profile_.testedFlag;
  pldBaud_ = profile_.baud;
  sequence_ = profile_.sequenceStart;
  if (profile_.startInMonitor && profile_.HasMonitor()) mode_ = PrinterMode::Monitor;
  BuildPatterns();
}

void Core::AddEvent(EventKind kind, const std::string& text) {
  if (events_.size() >= kMaxEvents && kind != EventKind::Violation) return;
  events_.push_back(SimEvent{NowMs() - processStart, kind, text});
}

void Core::Note(EventKind kind, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  AddEvent(kind, text);
}

void Core::Update(std::uint64_t now) {
  if (mode_ != PrinterMode::Restarting || now < restartEnd_) return;
  mode_ = target_;
  if (mode_ == PrinterMode::Monitor) {
    sequence_ = profile_.sequenceStart;
    block_ = Block{};
  } else {
    pldBaud_ = profile_.baud;
    unlocked_ = false;
  }
  AddEvent(EventKind::Info, std::string("running the ") + ModeName(mode_));
}

void Core::Restart(PrinterMode target, const std::string& why) {
  if (block_.active) AbortBlock("restart");
  mode_ = PrinterMode::Restarting;
  target_ = target;
  restartEnd_ = NowMs() + static_cast<std::uint64_t>(std::max(0, profile_.restartMs));
  ++generation_;
  ++restarts_;
  AddEvent(EventKind::Info, why + ": restarting into the " + ModeName(target));
}

void Core::Sync(Session& s) {
  if (s.generation == generation_) return;
  s.generation = generation_;
  s.pending.clear();
  s.decoder.Reset();
  s.record.clear();
}

int Core::RequiredBaud() const {
  if (mode_ == PrinterMode::Monitor) return 115200;
  return profile_.HasMonitor() ? profile_.baud : pldBaud_;
}

LinkOutput Core::Receive(Session& s, const std::uint8_t* data, std::size_t length, LineSpeed speed) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t now = NowMs();
  Update(now);
  Sync(s);
  LinkOutput out;
  if (faults_.silent || now < s.deafUntil || mode_ == PrinterMode::Restarting) return out;
  const int required = RequiredBaud();
  const bool fits = speed.now == required || speed.earlier == required || (speed.changed && speed.now == speed.earlier);
  if (s.kind == LinkKind::Serial && !fits) {
    // Bytes at another speed are noise to the printer.
    if (s.noticedBaud != speed.now) {
      s.noticedBaud = speed.now;
      AddEvent(EventKind::Protocol, "ignoring bytes at " + std::to_string(speed.now) + " baud (the " + ModeName(mode_) +
                                        " listens at " + std::to_string(required) + ")");
    }
    return out;
  }
  s.noticedBaud = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (mode_ == PrinterMode::Monitor) {
      if (s.decoder.Feed(data[i])) {
        if (s.decoder.Overflowed()) AddEvent(EventKind::Protocol, "frame longer than 259 body bytes cut");
        const Bytes body = s.decoder.Body();
        HandleFrame(s, body, out);
        if (out.drop) break;
      }
    } else if (mode_ == PrinterMode::Firmware) {
      s.pending.push_back(data[i]);
      s.lastByteMs = now;
      if (i + 1 == length || s.pending.size() >= 64) ProcessFirmware(s, out, now);
      if (mode_ == PrinterMode::Loader) {
        // Whatever followed the enter-loader command belongs to the loader.
        Bytes rest(s.pending.begin(), s.pending.end());
        s.pending.clear();
        rest.insert(rest.end(), data + i + 1, data + length);
        ProcessLoader(s, rest.data(), rest.size(), out);
        break;
      }
    } else if (mode_ == PrinterMode::Loader) {
      ProcessLoader(s, data + i, length - i, out);
      break;
    } else {
      break;  // restarting: the rest is lost
    }
  }
  if (faults_.silent) out.bytes.clear();
  return out;
}

LinkOutput Core::Tick(Session& s) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint64_t now = NowMs();
  Update(now);
  Sync(s);
  LinkOutput out;
  if (mode_ == PrinterMode::Firmware && !s.pending.empty() && !faults_.silent) ProcessFirmware(s, out, now);
  return out;
}

// ---- Normal firmware -------------------------------------------------------------------

void Core::BuildPatterns() {
  auto add = [this](std::vector<int> bytes, int command) { patterns_.push_back(Pattern{std::move(bytes), command}); };
  switch (profile_.commandSet) {
    case 1:
      add({0x1B, 0x76}, kStatus);
      add({0x1B, 0x49}, kIdentity1);
      add({0x18}, kCancel);
      break;
    case 2:
      add({0x1D, 0x49, 0x01}, kStatus);
      add({0x1D, 0x49, 0x43}, kIdentity2);
      add({0x18}, kCancel);
      break;
    case 4:
      add({0x1B, 0x76}, kStatus);
      add({0x1B, 0x57}, kIdentity4);
      add({0x1B, 0x49}, kCancel);
      break;
    default:
      break;
  }
  add({0x1B, 0x1D, 0x43}, kReadStatus);
  add({0x1D, 0x53, 0x66, 0x1C}, kHandshakeProbe);
  add({0x1B, 0x1D, 0x42, 0x00}, kHandshakeProbe);
  add({0x1B, 0x76, 0x1D, 0x49, 0x43, 0x18, 0x18}, kFontProbe);
  if (profile_.HasMonitor()) {
    add({0x1D, 0x55, 0x4D}, kGoMonitor);
    return;
  }
  add({0x1D, 0x42, -1}, kPldSpeed);
  add({0x1B, 0x4D}, kPldLoader);
  add({0x1D, 0x53, 0x66, -1, 0x18}, kPldGptRead);
  add({0x1D, 0x53, 0x46, -1, -1, 0x18}, kPldGptWrite);
  add({0x1B, 0x40}, kPldReset);
  add({0x1B, 0x49, 0x18}, kPldBootProbe);
  std::vector<int> unlock = {0x1D, 0x53};
  for (char c : profile_.pld.unlockKey) unlock.push_back(static_cast<std::uint8_t>(c));
  unlock.push_back(0x18);
  add(unlock, kPldUnlock);
}

void Core::ProcessFirmware(Session& s, LinkOutput& out, std::uint64_t now) {
  std::size_t pos = 0;
  while (pos < s.pending.size() && mode_ == PrinterMode::Firmware) {
    const std::size_t avail = s.pending.size() - pos;
    const Pattern* best = nullptr;
    bool longer = false;
    for (const Pattern& p : patterns_) {
      const std::size_t n = std::min(p.bytes.size(), avail);
      bool match = true;
      for (std::size_t i = 0; i < n && match; ++i) match = p.bytes[i] < 0 || p.bytes[i] == s.pending[pos + i];
      if (!match) continue;
      if (p.bytes.size() > avail) {
        longer = true;
      } else if (!best || p.bytes.size() > best->bytes.size()) {
        best = &p;
      }
    }
    if (longer && now - s.lastByteMs < kAmbiguityWaitMs) break;
    if (best) {
      const Bytes command(s.pending.begin() + static_cast<std::ptrdiff_t>(pos),
                          s.pending.begin() + static_cast<std::ptrdiff_t>(pos + best->bytes.size()));
      pos += best->bytes.size();
      RunCommand(best->command, command, s, out);
      continue;
    }
    printed_.push_back(s.pending[pos++]);
  }
  if (mode_ == PrinterMode::Restarting) {
    s.pending.clear();
  } else {
    s.pending.erase(s.pending.begin(), s.pending.begin() + static_cast<std::ptrdiff_t>(pos));
  }
}

void Core::RunCommand(int command, const Bytes& bytes, Session&, LinkOutput& out) {
  Bytes& o = out.bytes;
  switch (command) {
    case kStatus:
    case kFontProbe:
    case kPldBootProbe:
      o.push_back(profile_.statusByte);
      break;
    case kIdentity1:
      o.insert(o.end(), profile_.identity.begin(), profile_.identity.end());
      o.push_back(0);
      break;
    case kIdentity2:
      o.push_back(static_cast<std::uint8_t>(profile_.identityHeader));
      o.insert(o.end(), profile_.identity.begin(), profile_.identity.end());
      o.push_back(0);
      break;
    case kIdentity4:
      o.insert(o.end(), profile_.identityBytes.begin(), profile_.identityBytes.end());
      break;
    case kCancel:
      break;
    case kReadStatus:
      o.insert(o.end(), profile_.readStatus.begin(), profile_.readStatus.end());
      break;
    case kHandshakeProbe:
      o.push_back(profile_.handshake == 1 ? 0x81 : 0x01);
      break;
    case kGoMonitor:
      Restart(PrinterMode::Monitor, "GS U M");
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

// ---- Accessors -------------------------------------------------------------------------

std::uint32_t Core::Generation() {
  std::lock_guard<std::mutex> lock(mutex_);
  Update(NowMs());
  return generation_;
}

PrinterMode Core::Mode() {
  std::lock_guard<std::mutex> lock(mutex_);
  Update(NowMs());
  return mode_;
}

int Core::ThrottleBaud() {
  std::lock_guard<std::mutex> lock(mutex_);
  return faults_.throttleBaud;
}

std::string Core::DiscoveryReply() {
  std::lock_guard<std::mutex> lock(mutex_);
  Update(NowMs());
  if (faults_.silent) return "";
  std::string reply = "QOR!";
  reply += mode_ == PrinterMode::Monitor ? 'M' : 'N';
  reply += profile_.identity;
  reply += '\0';
  return reply;
}

void Core::SetFaults(const FaultPlan& plan) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_ = plan;
  answersSent_ = blocksSeen_ = erasesSeen_ = dataPackets_ = goodBlocks_ = refusals_ = 0;
}

FaultPlan Core::Faults() {
  std::lock_guard<std::mutex> lock(mutex_);
  return faults_;
}

Bytes Core::FlashBytes(int location) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (location < 0 || location > 3 || !flashes_[static_cast<std::size_t>(location)]) return {};
  return flashes_[static_cast<std::size_t>(location)]->Data();
}

bool Core::PokeFlash(int location, std::size_t offset, const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (location < 0 || location > 3 || !flashes_[static_cast<std::size_t>(location)]) return false;
  Bytes& data = flashes_[static_cast<std::size_t>(location)]->Data();
  if (offset > data.size() || bytes.size() > data.size() - offset) return false;
  std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
  return true;
}

std::vector<SimEvent> Core::Events() {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

Bytes Core::Printed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return printed_;
}

void Core::ClearPrinted() {
  std::lock_guard<std::mutex> lock(mutex_);
  printed_.clear();
}

std::vector<MonitorRequest> Core::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<Bytes> Core::Records() {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_;
}

Bytes Core::Gpt() {
  std::lock_guard<std::mutex> lock(mutex_);
  return gpt_;
}

void Core::SetGpt(std::size_t address, const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t i = 0; i < bytes.size() && address + i < gpt_.size(); ++i) gpt_[address + i] = bytes[i];
}

int Core::UnlockCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return unlockCount_;
}

WritePointers Core::Pointers() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pointers_;
}

int Core::Restarts() {
  std::lock_guard<std::mutex> lock(mutex_);
  return restarts_;
}

int Core::PldBaud() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pldBaud_;
}

FlashSet Core::Flashes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return flashes_;
}

}  // namespace varrow::sim
