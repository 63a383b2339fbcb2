#pragma once
// The printer itself, shared by all its links. Every public member locks the one mutex; the
// transports only move bytes. One class, its modes in files of their own: core.cpp (state and
// dispatch), firmware.cpp, pld_loader.cpp and monitor.cpp.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/frame.h"
#include "sim/layout.h"
#include "sim/printer_types.h"
#include "sim/profile.h"

namespace varrow::sim {

enum class LinkKind { Serial, Usb, Tcp };

// What one link has begun and not finished: partial commands, frames and records.
struct Session {
  explicit Session(LinkKind k) : kind(k) {}
  LinkKind kind;
  std::uint32_t generation = 0;  // printer restarts seen; a restart forgets partial input
  Bytes pending;                 // normal firmware bytes not yet matched
  std::uint64_t lastByteMs = 0;
  FrameDecoder decoder;
  Bytes record;  // PLD loader record being collected
  std::uint64_t deafUntil = 0;
  std::uint64_t noiseUntil = 0;  // a babbling fault sends noise on this link until then
  std::uint8_t noiseByte = 0x55;
  int noticedBaud = 0;  // last wrong line speed written to the log
};

struct LinkOutput {
  Bytes bytes;
  bool drop = false;  // the printer cuts this link
};

std::uint64_t NowMs();

class Core {
 public:
  explicit Core(const Profile& profile);
  bool Valid() const { return error.empty(); }
  const std::string& Error() const { return error; }
  const Profile& GetProfile() const { return profile; }

  // The line speed of serial bytes: `baud` now, `earlierBaud` as seen before they arrived, and
  // whether the line settings changed in between. A tool may set a speed, write and set another
  // speed within microseconds, faster than the PTY lets us look: the bytes count when either
  // speed fits, or when the settings changed and came back to the same speed (a speed we could
  // not see gets the benefit of the doubt).
  struct LineSpeed {
    int now = 0;
    int earlier = 0;
    bool changed = false;
  };
  LinkOutput Receive(Session& session, const std::uint8_t* data, std::size_t length, LineSpeed speed);
  LinkOutput Receive(Session& session, const std::uint8_t* data, std::size_t length, int baud) {
    return Receive(session, data, length, LineSpeed{baud, baud, false});
  }
  LinkOutput Tick(Session& session);

  std::uint32_t Generation();
  PrinterMode Mode();
  bool Off();  // switched off for good by a fault
  int ThrottleBaud();
  std::string DiscoveryReply();
  void Note(EventKind kind, const std::string& text);

  void SetFaults(const FaultPlan& plan);
  FaultPlan Faults();
  Bytes FlashBytes(int location);
  bool PokeFlash(int location, std::size_t byteOffset, const Bytes& bytes);
  std::vector<SimEvent> Events();
  Bytes Printed();
  void ClearPrinted();
  std::vector<MonitorRequest> Requests();
  std::vector<Bytes> Records();
  Bytes Gpt();
  void SetGpt(std::size_t address, const Bytes& bytes);
  int UnlockCount();
  WritePointers Pointers();
  int Restarts();
  int PldBaud();
  FlashSet Flashes();

 private:
  static constexpr std::size_t kGptSize = 256;

  enum FirmwareCommand {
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
  struct Pattern {
    std::vector<int> bytes;  // -1 matches any byte
    FirmwareCommand command;
  };
  struct Block {
    bool active = false;
    int location = 0;
    std::uint32_t next = 0;       // next unit to program
    std::uint32_t remaining = 0;  // units still expected
    std::uint32_t keep = 0;       // units still really programmed (short-block fault)
    std::uint8_t dataCode = 0x61;
    std::uint8_t failFlags = 0;  // 0: fine so far
    bool hasOdd = false;         // DSP: first byte of a word already received
    std::uint8_t odd = 0;
    std::uint32_t start = 0, units = 0;
    bool shortened = false;
  };

  void Update(std::uint64_t now);
  void Restart(PrinterMode target, const std::string& why);
  void Sync(Session& session);
  int RequiredBaud() const;
  void AddEvent(EventKind kind, const std::string& text);

  // Normal firmware.
  void AddPattern(std::vector<int> bytes, FirmwareCommand command);
  void BuildPatterns();
  void ProcessFirmware(Session& session, LinkOutput& out, std::uint64_t now);
  void RunCommand(FirmwareCommand command, const Bytes& bytes, LinkOutput& out);

  // The PLD firmware's own commands and its loader.
  void AddPldPatterns();
  void RunPldCommand(FirmwareCommand command, const Bytes& bytes, LinkOutput& out);
  void ProcessLoader(Session& session, const std::uint8_t* data, std::size_t length, LinkOutput& out);

  // Monitor.
  void HandleFrame(Session& session, const Bytes& body, LinkOutput& out);
  void HandleDecodedFrame(Session& session, const Bytes& body, LinkOutput& out);
  void RecordRequest(const DecodedBody& d);
  void RunMonitorCommand(const DecodedBody& d, LinkOutput& out);
  void Answer(LinkOutput& out, std::uint8_t code, const Bytes& payload = {});
  void StartNoise(Session& session, std::uint8_t byte, const std::string& what);
  void Failure(LinkOutput& out, std::uint8_t flags, std::uint8_t request);
  Bytes IdentityPayload() const;
  std::uint8_t ReportedVersion() const;
  SimFlash* FlashAt(int location);
  void Geometry(LinkOutput& out);
  void BlankCheck(int location, const Bytes& p, std::uint8_t code, LinkOutput& out);
  void Erase(int location, const Bytes& p, std::uint8_t code, LinkOutput& out);
  void Read(int location, const Bytes& p, std::uint8_t code, LinkOutput& out);
  void BeginBlock(int location, bool first, const Bytes& p, std::uint8_t code, LinkOutput& out);
  void Data(Session& session, std::uint8_t code, const Bytes& payload, LinkOutput& out);
  void ProgramUnit(const std::uint8_t* unit);
  void EndBlock(LinkOutput& out);
  void AbortBlock(const std::string& why);
  void SetPointer(int location, std::uint32_t value);

  const Profile profile;
  std::string error;
  std::mutex mutex;
  FlashSet flashes;
  std::vector<Pattern> patterns;

  PrinterMode mode = PrinterMode::Firmware;
  PrinterMode restartTarget = PrinterMode::Firmware;
  std::uint64_t restartEnd = 0;
  bool off = false;
  std::uint32_t generation = 0;
  int restarts = 0;

  std::uint8_t nextSequence = 0;
  WritePointers pointers;
  Block block;

  FaultPlan faults;
  Session* answering = nullptr;  // the link whose frame or command is being answered
  std::string answerTo;          // what it asked, as the fault events name it
  int answersSent = 0, commandsSeen = 0, blocksSeen = 0, erasesSeen = 0, dataPackets = 0, goodBlocks = 0, refusals = 0;

  std::vector<SimEvent> events;
  Bytes printed;
  std::vector<MonitorRequest> requests;

  Bytes gpt;
  std::vector<Bytes> records;
  bool unlocked = false;
  bool gptWiped = false;
  int unlockCount = 0;
  int pldBaud = 0;
};

}  // namespace varrow::sim
