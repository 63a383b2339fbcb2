#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "monitor/flash_geometry.h"
#include "monitor/monitor_codes.h"
#include "ports/port.h"

namespace varrow {

// What a link is doing, for progress displays.
enum MonitorAction : int {
  kActionIdle = 0,
  kActionGoingToMonitor = 4,
  kActionConnecting = 7,
  kActionReadingFlash = 8,
  kActionClosing = 9,
  kActionWritingFlash = 10,
};

// Progress counters: units of the whole operation, done before the current block, in the current
// block, done in the current block.
enum ProgressSlot { kProgressTotal = 0, kProgressDoneBefore = 1, kProgressBlock = 2, kProgressBlockDone = 3 };

constexpr int kDefaultMonitorRetries = 55;
constexpr int kLineSettleMs = 100;  // after the last bytes at one line speed, before the next
constexpr int kReattachMs = 30000;  // a printer that restarts into its monitor is back within this
constexpr int kMaxPacketBody = 255;    // what a sender may frame
constexpr int kMaxReceivedBody = 259;  // what a receiver keeps
constexpr std::uint8_t kAnsFailure = 0xFF;

// One connection to a printer's monitor over a port it does not own.
class MonitorLink {
 public:
  MonitorLink();
  MonitorLink(const MonitorLink&) = delete;
  MonitorLink& operator=(const MonitorLink&) = delete;

  // Packets.
  ResultCode SendPacket(std::uint8_t code, const std::uint8_t* payload, int length, Bytes* capture);
  // Frames and sends a body built elsewhere (a recorded packet) as it is: its CRC and sequence
  // number are its own, and the link's transmit sequence does not move.
  ResultCode SendRawBody(const std::uint8_t* body, int length);
  ResultCode ReceivePacket(std::uint8_t& answerCode, int readTimeout, std::uint8_t* destination, int expectedLength,
                           int& receivedLength);
  ResultCode QueryIdentity();

  // Reaching and leaving the monitor.
  ResultCode Connect(CPort* port, bool allowGoToMonitor, int retryCount);
  ResultCode GoToMonitor(int baudRate, int handshake, int retryCount);
  ResultCode Disconnect();
  ResultCode LeaveMonitor();
  ResultCode ProbeMonitor(CPort* port, std::string& text, int& family, int retryCount);

  // Flash commands.
  bool IsPresent(int location) const;
  ResultCode ReadGeometry(int location, FlashGeometry& geometry);
  ResultCode BlankCheck(int location, std::uint32_t start, std::uint32_t length);
  ResultCode EraseSector(int location, std::uint32_t sectorAddress);
  ResultCode ReadFlash(int location, std::uint32_t address, std::uint32_t count, std::uint8_t* destination,
                       int packetSize);
  ResultCode WriteFlash(int location, int encryption, std::uint32_t address, std::uint32_t count,
                        const std::uint8_t* data, std::uint32_t& written, int packetSize, int maxShortBlocks);

  // Ends the link's waits and retries from any thread: every later packet fails with
  // kLinkAborted until ClearAbort.
  void Abort();
  void ClearAbort() { aborted = false; }
  bool Aborted() const { return aborted.load(); }

  // State read by other threads.
  int Action() const { return action.load(); }
  std::string Status() const;
  std::int32_t Progress(ProgressSlot slot) const { return progress[slot].load(); }
  std::uint32_t WritePointer(int location) const;

  bool IsConnected() const { return connected.load(); }
  CPort* Port() const { return port; }
  std::uint8_t Version() const { return version; }
  std::uint8_t SecondVersion() const { return secondVersion; }
  std::uint16_t MaxPacketSize() const { return maxPacketSize; }
  std::uint8_t LocationFlags() const { return locationFlags; }
  int Family() const { return family; }
  int RetryCount() const { return retryCount; }
  std::uint32_t ReservedIdentityField() const { return reserved; }
  std::string LastResultText() const { return ResultText(lastResult); }

  ResultCode lastResult = 0;
  // When set, erase, program and data packets are recorded here (length byte + body).
  Bytes* capture = nullptr;
  // Set when a block had to be resumed while recording: the recording no longer matches what a
  // printer that takes every block would need. Cleared by whoever attaches a recording.
  bool captureIncomplete = false;

 private:
  ResultCode Done(ResultCode code) { return lastResult = code; }
  void SetStatus(const std::string& text);
  void ClearProgress();
  void StepProgress();
  void Preamble();
  // Escapes a body, frames it and writes it to the port (or to `gathered` while a block is
  // gathered).
  ResultCode WriteFrame(const std::uint8_t* body, std::size_t length);
  ResultCode WriteAll(const Bytes& bytes);
  // Sends the three bytes that make the normal firmware restart into its monitor.
  bool SendGoToMonitorBytes();
  ResultCode RecoverIdentity(int attempts);
  ResultCode ReadBlock(int location, std::uint32_t address, std::uint32_t units, std::uint8_t* destination,
                       int packetSize);
  // Reads `blocks` blocks of the monitor's packet size from `address` on, asking for all of them
  // before their answers come; taken only whole.
  ResultCode ReadBlocksAhead(int location, std::uint32_t address, std::uint32_t blocks, std::uint8_t* destination);
  ResultCode ReceiveReadAnswers(int location, int timeoutMs, std::uint8_t* destination, std::uint32_t end,
                                std::uint32_t packetBytes, std::uint32_t& offset, std::uint32_t& answered);
  // Reads the answers still due after a failure, so that the next query gets its own.
  void DrainAnswers(std::uint32_t due);
  ResultCode WriteBlock(int location, std::uint8_t command, std::uint8_t dataCode, std::uint32_t address,
                        std::uint32_t units, const std::uint8_t* data, int packetSize, std::uint32_t& unitsWritten);
  ResultCode EffectivePacketSize(int requested, int& packetSize) const;

  std::atomic<int> action{kActionIdle};
  mutable std::mutex statusMutex;
  std::string status = "No_Action";
  std::atomic<std::int32_t> progress[4] = {};
  std::atomic<std::uint16_t> mcuWritePointer{0};
  std::atomic<std::uint32_t> dspWritePointer{0};
  std::atomic<std::uint16_t> kioskWritePointer{0};
  std::uint32_t reserved = 0;
  CPort* port = nullptr;
  Bytes* gathered = nullptr;
  int retryCount = kDefaultMonitorRetries;
  std::uint16_t maxPacketSize = 0;
  std::uint8_t version = 0xFF;
  std::uint8_t secondVersion = 0xFF;
  std::uint8_t locationFlags = 0;
  int family = 0;
  std::atomic<bool> connected{false};
  std::atomic<bool> aborted{false};
  std::uint8_t transmitSequence = 0;
  std::uint8_t expectedSequence = 0;
  std::int32_t savedBaudRate = 0;
  std::int32_t savedHandshake = 0;
};

// Smallest identity payload a monitor of this version byte may send.
int MinimumIdentityLength(std::uint8_t version);

// The erase and program commands that an output binary records, told apart by their code.
enum class FlashCommandKind { kErase, kFirstBlock, kNextBlock };
struct FlashCommandInfo {
  FlashCommandKind kind = FlashCommandKind::kErase;
  int location = 0;
  int payloadLength = 0;  // what the command carries
  int answerTimeout = 0;  // milliseconds
};
// False for a code that is none of them (data packets included).
bool DescribeFlashCommand(std::uint8_t code, FlashCommandInfo& info);

}  // namespace varrow
