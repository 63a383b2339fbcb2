// What every mode shares: the printer's state, restarts, the line speed and the hand-off of a
// link's bytes to the mode that is running. The modes live in firmware.cpp, pld_loader.cpp and
// monitor.cpp.
#include "sim/core.h"

#include <algorithm>
#include <chrono>

namespace varrow::sim {
namespace {

// Once this many events are stored, AddEvent drops new ones unless they are violations.
constexpr std::size_t kMaxEvents = 100000;
// Offsets into gpt. Ten serial characters fill 69 to 78, right up to the tested flag at 79.
constexpr std::size_t kSerialAt = 69, kTestedAt = 79;
constexpr std::size_t kNoisePerTick = 48;     // bytes a babbling link sends each time it is served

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

// The steady clock does not jump when the wall clock is set, so deadlines such as restartEnd stay
// valid; only differences between two values mean something.
std::uint64_t NowMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {
const std::uint64_t processStart = NowMs();
}

// Problems are left in error rather than thrown, so the owner has to ask Valid() after
// construction. A bad command set replaces an error reported by BuildStartFlash.
Core::Core(const Profile& profile) : profile(profile) {
  if (profile.HasMonitor()) BuildStartFlash(profile, flashes, error);
  if (profile.commandSet != 1 && profile.commandSet != 2 && profile.commandSet != 4)
    error = "command set must be 1, 2 or 4";
  gpt.assign(kGptSize, 0xFF);
  // Stopping at 10 characters keeps a long serial number from running into the tested flag; a
  // short one leaves 0xFF in the unused places.
  for (std::size_t i = 0; i < profile.serialNumber.size() && i < 10; ++i)
    gpt[kSerialAt + i] = profile.serialNumber[i];
  gpt[kTestedAt] = profile.testedFlag;
  pldBaud = profile.baud;
  nextSequence = profile.sequenceStart;
  if (profile.startInMonitor && profile.HasMonitor()) mode = PrinterMode::Monitor;
  BuildPatterns();
}

// Does not lock: once the object is shared, the caller must already hold the mutex. Violations are
// still added past the limit, so the list can grow beyond kMaxEvents.
void Core::AddEvent(EventKind kind, const std::string& text) {
  if (events.size() >= kMaxEvents && kind != EventKind::Violation) return;
  events.push_back(SimEvent{NowMs() - processStart, kind, text});
}

// The locking entry for outside callers. Code that already holds the mutex must call AddEvent
// instead, because std::mutex cannot be locked twice by one thread.
void Core::Note(EventKind kind, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex);
  AddEvent(kind, text);
}

// Ends a restart lazily: no timer runs, so the public calls that depend on the mode call this
// first. With restartEnd at 7000, a call at 6999 changes nothing and one at 7000 starts the target
// mode.
void Core::Update(std::uint64_t now) {
  if (mode != PrinterMode::Restarting || now < restartEnd) return;
  mode = restartTarget;
  if (mode == PrinterMode::Monitor) {
    nextSequence = profile.sequenceStart;
    block = Block{};
  } else {
    pldBaud = profile.baud;
    unlocked = false;
  }
  AddEvent(EventKind::Info, std::string("running the ") + ModeName(mode));
}

// Only begins the restart; Update finishes it. An open block is aborted first, while the old mode
// is still set, and the new generation makes the links drop their partial input through Sync.
void Core::Restart(PrinterMode target, const std::string& why) {
  if (block.active) AbortBlock("restart");
  mode = PrinterMode::Restarting;
  restartTarget = target;
  // A negative restartMs counts as 0; cast to unsigned as it stands, it would put the end absurdly
  // far away.
  restartEnd = NowMs() + static_cast<std::uint64_t>(std::max(0, profile.restartMs));
  ++generation;
  ++restarts;
  AddEvent(EventKind::Info, why + ": restarting into the " + ModeName(target));
}

// Restart does not know the sessions, so a link compares generations when it is next served and
// then forgets half-received input. The deaf and noise deadlines outlive the restart.
void Core::Sync(Session& s) {
  if (s.generation == generation) return;
  s.generation = generation;
  s.pending.clear();
  s.decoder.Reset();
  s.record.clear();
}

// Outside the monitor, a profile that has one keeps its configured speed, while one without
// follows pldBaud, which can differ from the profile until the next start of the firmware.
int Core::RequiredBaud() const {
  if (mode == PrinterMode::Monitor) return 115200;
  return profile.HasMonitor() ? profile.baud : pldBaud;
}

LinkOutput Core::Receive(Session& s, const std::uint8_t* data, std::size_t length, LineSpeed speed) {
  std::lock_guard<std::mutex> lock(mutex);
  const std::uint64_t now = NowMs();
  Update(now);
  Sync(s);
  LinkOutput out;
  // Bytes arriving now are lost, not queued for later.
  if (faults.silent || now < s.deafUntil || mode == PrinterMode::Restarting) return out;
  const int required = RequiredBaud();
  // With 115200 required, now 9600 and earlier 115200 fits; 9600 for both fits only if changed is
  // set.
  const bool fits = speed.now == required || speed.earlier == required || (speed.changed && speed.now == speed.earlier);
  if (s.kind == LinkKind::Serial && !fits) {
    // Bytes at another speed are noise to the printer.
    if (s.noticedBaud != speed.now) {
      s.noticedBaud = speed.now;
      AddEvent(EventKind::Protocol, "ignoring bytes at " + std::to_string(speed.now) + " baud (the " + ModeName(mode) +
                                        " listens at " + std::to_string(required) + ")");
    }
    return out;
  }
  s.noticedBaud = 0;
  for (std::size_t i = 0; i < length; ++i) {
    // The mode is tested again for each byte, because handling one may switch it in the middle of
    // a batch.
    if (mode == PrinterMode::Monitor) {
      if (s.decoder.Feed(data[i])) {
        if (s.decoder.Overflowed()) AddEvent(EventKind::Protocol, "frame longer than 259 body bytes cut");
        const Bytes body = s.decoder.Body();
        HandleFrame(s, body, out);
        if (out.drop) break;
      }
    } else if (mode == PrinterMode::Firmware) {
      s.pending.push_back(data[i]);
      s.lastByteMs = now;
      // Matching waits for the end of the batch or 64 pending bytes. If each pass empties pending,
      // a batch of 150 is processed after 64, 128 and 150 bytes.
      if (i + 1 == length || s.pending.size() >= 64) ProcessFirmware(s, out, now);
      if (mode == PrinterMode::Loader) {
        // Whatever followed the enter-loader command belongs to the loader.
        Bytes rest(s.pending.begin(), s.pending.end());
        // Cleared only after the copy in rest is made. Unmatched bytes come before the unread part
        // of the batch, which keeps the order of arrival.
        s.pending.clear();
        rest.insert(rest.end(), data + i + 1, data + length);
        ProcessLoader(s, rest.data(), rest.size(), out);
        break;
      }
    } else if (mode == PrinterMode::Loader) {
      ProcessLoader(s, data + i, length - i, out);
      break;
    } else {
      break;  // restarting: the rest is lost
    }
  }
  // Silence was ruled out on entry, so this matters only when handling these bytes switched it on;
  // answers already collected are then withheld.
  if (faults.silent) out.bytes.clear();
  return out;
}

// Serves a link without new input: it sends due noise and lets pending firmware bytes be looked at
// again with a later time.
LinkOutput Core::Tick(Session& s) {
  std::lock_guard<std::mutex> lock(mutex);
  const std::uint64_t now = NowMs();
  Update(now);
  Sync(s);
  LinkOutput out;
  if (now < s.noiseUntil) out.bytes.assign(kNoisePerTick, s.noiseByte);
  if (mode == PrinterMode::Firmware && !s.pending.empty() && !faults.silent) ProcessFirmware(s, out, now);
  return out;
}

// ---- Accessors -------------------------------------------------------------------------

std::uint32_t Core::Generation() {
  std::lock_guard<std::mutex> lock(mutex);
  Update(NowMs());
  return generation;
}

PrinterMode Core::Mode() {
  std::lock_guard<std::mutex> lock(mutex);
  Update(NowMs());
  return mode;
}

bool Core::Off() {
  std::lock_guard<std::mutex> lock(mutex);
  return off;
}

int Core::ThrottleBaud() {
  std::lock_guard<std::mutex> lock(mutex);
  return faults.throttleBaud;
}

std::string Core::DiscoveryReply() {
  std::lock_guard<std::mutex> lock(mutex);
  Update(NowMs());
  if (faults.silent) return "";
  std::string reply = "QOR!";
  // Any mode but the monitor reports N, a restart included.
  reply += mode == PrinterMode::Monitor ? 'M' : 'N';
  reply += profile.identity;
  // Appends a real zero byte that counts in the length: an identity of 3 characters gives a reply
  // of 4 + 1 + 3 + 1 = 9 bytes.
  reply += '\0';
  return reply;
}

void Core::SetFaults(const FaultPlan& plan) {
  std::lock_guard<std::mutex> lock(mutex);
  faults = plan;
  answersSent = commandsSeen = blocksSeen = erasesSeen = dataPackets = goodBlocks = refusals = 0;
}

FaultPlan Core::Faults() {
  std::lock_guard<std::mutex> lock(mutex);
  return faults;
}

Bytes Core::FlashBytes(int location) {
  std::lock_guard<std::mutex> lock(mutex);
  if (location < 0 || location > 3 || !flashes[static_cast<std::size_t>(location)]) return {};
  return flashes[static_cast<std::size_t>(location)]->Data();
}

bool Core::PokeFlash(int location, std::size_t offset, const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(mutex);
  if (location < 0 || location > 3 || !flashes[static_cast<std::size_t>(location)]) return false;
  Bytes& data = flashes[static_cast<std::size_t>(location)]->Data();
  // Testing the offset first keeps the subtraction from wrapping. In 100 bytes, offset 90 takes 10
  // bytes but not 11.
  if (offset > data.size() || bytes.size() > data.size() - offset) return false;
  std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
  return true;
}

std::vector<SimEvent> Core::Events() {
  std::lock_guard<std::mutex> lock(mutex);
  return events;
}

Bytes Core::Printed() {
  std::lock_guard<std::mutex> lock(mutex);
  return printed;
}

void Core::ClearPrinted() {
  std::lock_guard<std::mutex> lock(mutex);
  printed.clear();
}

std::vector<MonitorRequest> Core::Requests() {
  std::lock_guard<std::mutex> lock(mutex);
  return requests;
}

std::vector<Bytes> Core::Records() {
  std::lock_guard<std::mutex> lock(mutex);
  return records;
}

Bytes Core::Gpt() {
  std::lock_guard<std::mutex> lock(mutex);
  return gpt;
}

void Core::SetGpt(std::size_t address, const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(mutex);
  // Bytes past the end are dropped: 10 bytes at address 250 store 6.
  for (std::size_t i = 0; i < bytes.size() && address + i < gpt.size(); ++i) gpt[address + i] = bytes[i];
}

int Core::UnlockCount() {
  std::lock_guard<std::mutex> lock(mutex);
  return unlockCount;
}

WritePointers Core::Pointers() {
  std::lock_guard<std::mutex> lock(mutex);
  return pointers;
}

int Core::Restarts() {
  std::lock_guard<std::mutex> lock(mutex);
  return restarts;
}

int Core::PldBaud() {
  std::lock_guard<std::mutex> lock(mutex);
  return pldBaud;
}

FlashSet Core::Flashes() {
  std::lock_guard<std::mutex> lock(mutex);
  return flashes;
}

}  // namespace varrow::sim
