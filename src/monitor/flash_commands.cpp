#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "monitor/monitor_link.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "ports/port.h"

namespace varrow {
namespace {

struct LocationCommands {
  std::uint8_t blankCheck, erase, read, firstBlock, nextBlock;
  int blankTimeout, eraseTimeout, readTimeout;
};

// Indexed by location; I2C flash has no commands.
const LocationCommands* CommandsFor(int location) {
  static const LocationCommands kMcu{0x43, 0x42, 0x45, 0x44, 0x46, 2000, 2000, 10000};
  static const LocationCommands kDsp{0x4A, 0x49, 0x4C, 0x4B, 0x4D, 1000, 25000, 1000};
  static const LocationCommands kKiosk{0x4F, 0x4E, 0x51, 0x50, 0x52, 2000, 2000, 10000};
  switch (location) {
    case MCU_FLASH:
      return &kMcu;
    case DSP_FLASH:
      return &kDsp;
    case KIOSK_FLASH:
      return &kKiosk;
    default:
      return nullptr;
  }
}

constexpr std::uint8_t kCmdGeometry = 0x48;
constexpr int kProgramTimeout = 2000;
constexpr int kGeometryTimeout = 100;
constexpr int kStaleAnswerTimeout = 100;
// Small read blocks asked ahead over TCP: a few hundred bytes of requests in the printer's
// receive buffer at most, far less than a program block streams into it.
constexpr std::uint32_t kReadAheadBlocks = 32;

// Element encryptions: NOT_CRYPTED, CODE_CRYPTED, FONT_CRYPTED.
bool DataCodeFor(int encryption, std::uint8_t& code) {
  if (encryption < 0 || encryption > 2) return false;
  code = static_cast<std::uint8_t>(0x61 + encryption);
  return true;
}

// Address and length fields: 16-bit on MCU and KIOSK flash, a 32-bit address on DSP flash.
void PutAddress(Bytes& payload, int location, std::uint32_t address) {
  payload.push_back(static_cast<std::uint8_t>(address));
  payload.push_back(static_cast<std::uint8_t>(address >> 8));
  if (IsWordAddressed(location)) {
    payload.push_back(static_cast<std::uint8_t>(address >> 16));
    payload.push_back(static_cast<std::uint8_t>(address >> 24));
  }
}

bool AddressFits(int location, std::uint32_t address) { return IsWordAddressed(location) || address <= 0xFFFF; }

std::uint32_t UnitBytes(int location) { return IsWordAddressed(location) ? 2 : 1; }

// Failures after which the monitor is asked quietly how far it got.
bool IsQuietWriteFailure(ResultCode code) {
  return code == kPacketTooShort || code == kPacketTooLong || code == kPacketSequenceWrong || code == kUnknownAnswer ||
         (code & ~0xFFu) == kAnsFailureBase || (code >= kPortFlushTimeout && code <= kPortReadTimeout);
}

}  // namespace

bool DescribeFlashCommand(std::uint8_t code, FlashCommandInfo& info) {
  for (int location : {MCU_FLASH, DSP_FLASH, KIOSK_FLASH}) {
    const LocationCommands* c = CommandsFor(location);
    const int address = IsWordAddressed(location) ? 4 : 2;
    if (code == c->erase) {
      info = {FlashCommandKind::kErase, location, address, c->eraseTimeout};
      return true;
    }
    if (code == c->firstBlock) {
      info = {FlashCommandKind::kFirstBlock, location, address + 3, kProgramTimeout};
      return true;
    }
    if (code == c->nextBlock) {
      info = {FlashCommandKind::kNextBlock, location, 2, kProgramTimeout};
      return true;
    }
  }
  return false;
}

bool MonitorLink::IsPresent(int location) const {
  return location >= 0 && location < kLocationCount && location != I2C_FLASH && (locationFlags >> location) & 1;
}

ResultCode MonitorLink::EffectivePacketSize(int requested, int& packetSize) const {
  if (requested > maxPacketSize) return kPacketSizeTooBig;
  packetSize = requested > 0 ? requested : maxPacketSize;
  return packetSize > 0 ? 0 : kPacketSizeTooBig;
}

ResultCode MonitorLink::RecoverIdentity(int attempts) {
  ResultCode r = kNoPrinterConnected;
  bool reopened = false;
  for (int i = 0; i < attempts && !aborted.load(); ++i) {
    r = QueryIdentity();
    if (r == 0) break;
    // A network printer may drop its connection while its monitor runs on: one new connection
    // is opened, as Connect would. When nothing answers on it either (the printer restarted),
    // it is closed again, so that what follows fails at once instead of waiting out time-outs.
    if (reopened && IsPortError(r)) {
      port->Close();
      break;
    }
    const PortAddress* address = port->GetAddress();
    if (!reopened && (r == kPortReceiveFailed || r == kPortSendFailed) && address && address->AsEthernet()) {
      reopened = true;
      port->Close();
      if (!port->Open()) return Done(port->lastResult);
      continue;
    }
    SleepMs(100);
  }
  return r;
}

ResultCode MonitorLink::ReadGeometry(int location, FlashGeometry& geometry) {
  if (!connected.load()) return Done(kNoPrinterConnected);
  if (location == MCU_FLASH || location == KIOSK_FLASH) {
    BuildMcuMap(geometry, version);
    return Done(0);
  }
  if (!IsPresent(location)) return Done(kLocationNotInPrinter);
  ResultCode r = kLinkAborted;  // what is left when no attempt could be made
  for (int attempt = 0; attempt < retryCount && !aborted.load(); ++attempt) {
    geometry = FlashGeometry{};
    Preamble();
    if ((r = SendPacket(kCmdGeometry, nullptr, 0, nullptr)) != 0) continue;
    if (!port->Flush()) return Done(0);  // not drained: counts as done
    std::uint8_t head[7] = {};
    std::uint8_t answer = 0;
    int received = 0;
    r = ReceivePacket(answer, kGeometryTimeout, head, 7, received);
    if (r == kPacketSequenceWrong) return Done(0);
    if (r == kPacketTooShort && answer == 0x00 && head[2] == 0) {
      r = LookUpDspChip(head[0], head[1], geometry) ? 0 : kUnknownExternalFlash;
      if (r == 0) return Done(0);
      continue;
    }
    if (r != 0) continue;
    geometry.manufacturerId = head[0];
    geometry.deviceId = head[1];
    geometry.sizeExponent = head[2];
    geometry.sectorCount = head[3];
    geometry.tableSector = head[4];
    geometry.extra[0] = head[5];
    geometry.extra[1] = head[6];
    for (int k = 0; k < geometry.sectorCount; ++k) {
      std::uint8_t size[2] = {};
      if ((r = ReceivePacket(answer, kGeometryTimeout, size, 2, received)) != 0) return Done(r);
      geometry.sectorSizes[k] = static_cast<std::uint16_t>(size[0] | (size[1] << 8));
      geometry.sectorStates[k] = 0;
    }
    return Done(0);
  }
  return Done(r);
}

ResultCode MonitorLink::BlankCheck(int location, std::uint32_t start, std::uint32_t length) {
  if (!connected.load()) return Done(kNoPrinterConnected);
  const LocationCommands* commands = CommandsFor(location);
  if (!commands || !IsPresent(location)) return Done(kLocationNotInPrinter);
  if (!AddressFits(location, start)) return Done(kAddressOutOfRange);
  Bytes payload;
  PutAddress(payload, location, start);
  AppendLe16(payload, length);
  ResultCode r = kLinkAborted;  // what is left when no attempt could be made
  for (int attempt = 0; attempt < retryCount && !aborted.load(); ++attempt) {
    if (attempt > 0) SleepMs(500);
    Preamble();
    r = SendPacket(commands->blankCheck, payload.data(), static_cast<int>(payload.size()), nullptr);
    if (r == 0) {
      // An undrained request has no answer to wait for; reporting it as done would call the
      // memory blank unchecked.
      if (!port->Flush()) return Done(port->lastResult);
      std::uint8_t answer = 0;
      int received = 0;
      r = ReceivePacket(answer, commands->blankTimeout, nullptr, 0, received);
      if (r == kAnsFailureBase) r = kMemoryNotBlank;
    }
    if (r == 0 || r == kMemoryNotBlank) break;
  }
  return Done(r);
}

ResultCode MonitorLink::EraseSector(int location, std::uint32_t sectorAddress) {
  if (!connected.load()) return Done(kNoPrinterConnected);
  const LocationCommands* commands = CommandsFor(location);
  if (!commands || !IsPresent(location)) return Done(kLocationNotInPrinter);
  if (!AddressFits(location, sectorAddress)) return Done(kAddressOutOfRange);
  Bytes payload;
  PutAddress(payload, location, sectorAddress);
  ResultCode r = kLinkAborted;  // what is left when no attempt could be made
  for (int attempt = 0; attempt < retryCount && !aborted.load(); ++attempt) {
    Preamble();
    r = SendPacket(commands->erase, payload.data(), static_cast<int>(payload.size()), capture);
    if (r != 0) continue;
    if (!port->Flush()) return Done(port->lastResult);  // the sector may still hold its data
    std::uint8_t answer = 0;
    int received = 0;
    r = ReceivePacket(answer, commands->eraseTimeout, nullptr, 0, received);
    if (r == 0) break;
  }
  return Done(r);
}

ResultCode MonitorLink::ReadBlock(int location, std::uint32_t address, std::uint32_t units, std::uint8_t* destination,
                                  int requestedPacketSize) {
  const LocationCommands* commands = CommandsFor(location);
  int packetSize = 0;
  if (ResultCode r = EffectivePacketSize(requestedPacketSize, packetSize); r != 0) return Done(r);
  Preamble();
  Bytes payload;
  PutAddress(payload, location, address);
  AppendLe16(payload, units);
  ResultCode r = SendPacket(commands->read, payload.data(), static_cast<int>(payload.size()), nullptr);
  if (r == 0 && !port->Flush()) r = kReadRequestNotSent;
  const std::uint32_t bytes = units * UnitBytes(location);
  progress[kProgressBlock] = static_cast<std::int32_t>(units);
  progress[kProgressBlockDone] = 0;
  std::uint32_t offset = 0, answered = 0;
  if (r == 0)
    r = ReceiveReadAnswers(location, commands->readTimeout, destination, bytes,
                           static_cast<std::uint32_t>(packetSize), offset, answered);
  if (r != 0) {
    DrainAnswers((bytes - offset) / static_cast<std::uint32_t>(packetSize) + 1);
    RecoverIdentity(20);
    return Done(r);
  }
  return Done(0);
}

// The data answers of one read request, each of at most `packetBytes`, until `destination` holds
// `end` bytes; `offset` and `answered` count what came, for the caller to know what is still due.
ResultCode MonitorLink::ReceiveReadAnswers(int location, int timeoutMs, std::uint8_t* destination, std::uint32_t end,
                                           std::uint32_t packetBytes, std::uint32_t& offset,
                                           std::uint32_t& answered) {
  while (offset < end) {
    const int want = static_cast<int>(std::min(end - offset, packetBytes));
    std::uint8_t answer = 0;
    int received = 0;
    if (ResultCode r = ReceivePacket(answer, timeoutMs, destination + offset, want, received); r != 0) return r;
    ++answered;
    offset += static_cast<std::uint32_t>(want);
    progress[kProgressBlockDone] = static_cast<std::int32_t>(offset / UnitBytes(location));
  }
  return 0;
}

// The rest of the answers may still be on their way, and nothing purges a TCP stream: they are
// read off first, or the identity query would take one for its answer.
void MonitorLink::DrainAnswers(std::uint32_t due) {
  for (std::uint32_t i = 0; i < due; ++i) {
    std::uint8_t stale = 0;
    int ignored = 0;
    if (IsPortError(ReceivePacket(stale, kStaleAnswerTimeout, nullptr, 0, ignored))) break;
  }
}

// The requests and answers are those of the blocks read one by one, in the same order; only the
// requests go out before the answers come. An answer names neither its request nor an address,
// so a request the monitor never answered would shift every later answer onto the wrong block:
// the blocks are taken only when every answer came, and the caller reads them again one by one
// otherwise.
ResultCode MonitorLink::ReadBlocksAhead(int location, std::uint32_t address, std::uint32_t blocks,
                                        std::uint8_t* destination) {
  const LocationCommands* commands = CommandsFor(location);
  const std::uint32_t packetBytes = maxPacketSize;
  const std::uint32_t blockBytes = maxPacketSize * UnitBytes(location);
  const std::uint32_t answersPerBlock = (blockBytes + packetBytes - 1) / packetBytes;
  Preamble();
  Bytes requests;
  gathered = &requests;
  ResultCode r = 0;
  for (std::uint32_t i = 0; i < blocks && r == 0; ++i) {
    Bytes payload;
    PutAddress(payload, location, address + i * maxPacketSize);
    AppendLe16(payload, maxPacketSize);
    r = SendPacket(commands->read, payload.data(), static_cast<int>(payload.size()), nullptr);
  }
  gathered = nullptr;
  if (r == 0) r = WriteAll(requests);
  if (r == 0 && !port->Flush()) r = kReadRequestNotSent;
  progress[kProgressBlock] = static_cast<std::int32_t>(blocks * maxPacketSize);
  progress[kProgressBlockDone] = 0;
  std::uint32_t offset = 0, answered = 0;
  for (std::uint32_t i = 0; i < blocks && r == 0; ++i)
    r = ReceiveReadAnswers(location, commands->readTimeout, destination, (i + 1) * blockBytes, packetBytes, offset,
                           answered);
  if (r != 0) {
    DrainAnswers(blocks * answersPerBlock - answered);
    RecoverIdentity(20);
  }
  return Done(r);
}

ResultCode MonitorLink::ReadFlash(int location, std::uint32_t address, std::uint32_t count, std::uint8_t* destination,
                                  int packetSize) {
  if (!connected.load()) return Done(kNoPrinterConnected);
  if (!CommandsFor(location) || !IsPresent(location)) return Done(kLocationNotInPrinter);
  action = kActionReadingFlash;
  progress[kProgressTotal] = static_cast<std::int32_t>(count);
  progress[kProgressDoneBefore] = 0;
  std::uint32_t limit = 0xFFFF;
  ResultCode r = 0;
  // Over TCP the small blocks are asked a few at a time, until the first failure; a serial line
  // and a USB printer keep one request at a time. While the limit is 0xFFFF units every small
  // block is whole.
  const PortAddress* portAddress = port->GetAddress();
  bool ahead = packetSize == 0 && maxPacketSize > 0 && portAddress && portAddress->AsEthernet();
  auto advance = [&](std::uint32_t units) {
    progress[kProgressDoneBefore] += static_cast<std::int32_t>(units);
    progress[kProgressBlock] = 0;
    progress[kProgressBlockDone] = 0;
    destination += units * UnitBytes(location);
    address += units;
    count -= units;
  };
  while (count > 0 && r == 0) {
    if (ahead && limit == 0xFFFF && count > limit) {
      const std::uint32_t left = (count - limit + maxPacketSize - 1) / maxPacketSize;
      const std::uint32_t blocks = std::min(left, kReadAheadBlocks);
      const std::uint32_t units = blocks * maxPacketSize;
      if (AddressFits(location, address + units - maxPacketSize) && !aborted.load()) {
        r = ReadBlocksAhead(location, address, blocks, destination);
        if (r == 0) {
          advance(units);
          continue;
        }
        if (r == kAnsFailureRefused || r == kLinkAborted) break;
        // As after any failed block: the rest is read one block at a time, with its retries.
        limit = 0;
        SleepMs(500);
        r = 0;
      }
      ahead = false;
    }
    std::uint32_t block = 0;
    r = kLinkAborted;
    for (int attempt = 0; attempt < retryCount && !aborted.load(); ++attempt) {
      block = count <= limit ? count : (packetSize > 0 ? limit : maxPacketSize);
      // After a failed block the limit drops to the caller's packet size (0 when none): the
      // last block must still end with the remainder, not with the destination.
      block = std::min(block, count);
      if (block == 0) block = 1;
      if (!AddressFits(location, address)) {
        r = kAddressOutOfRange;
        break;
      }
      r = ReadBlock(location, address, block, destination, packetSize);
      if (r == 0 || r == kAnsFailureRefused || r == kPacketSizeTooBig || r == kLinkAborted) break;
      limit = static_cast<std::uint32_t>(packetSize > 0 ? packetSize : 0);
      SleepMs(500);
    }
    if (r != 0) break;
    advance(block);
  }
  action = kActionIdle;
  return Done(r);
}

ResultCode MonitorLink::WriteBlock(int location, std::uint8_t command, std::uint8_t dataCode, std::uint32_t address,
                                   std::uint32_t units, const std::uint8_t* data, int packetSize,
                                   std::uint32_t& unitsWritten) {
  const LocationCommands* commands = CommandsFor(location);
  unitsWritten = 0;
  Preamble();
  Bytes payload;
  if (command == commands->firstBlock) PutAddress(payload, location, address);
  AppendLe16(payload, units);
  if (command == commands->firstBlock) payload.push_back(dataCode);
  // Over TCP and USB a block's packets go out in one write, framed exactly as one by one; a
  // serial line keeps one write per packet, each within its own write time-out.
  const PortAddress* portAddress = port->GetAddress();
  Bytes block;
  if (!portAddress || !portAddress->AsSerial()) gathered = &block;
  ResultCode r = SendPacket(command, payload.data(), static_cast<int>(payload.size()), capture);
  const std::uint32_t unit = UnitBytes(location);
  const std::uint32_t bytes = units * unit;
  progress[kProgressBlock] = static_cast<std::int32_t>(units);
  progress[kProgressBlockDone] = 0;
  // A body holds at most kMaxPacketBody bytes, four of them header: a monitor that takes 255
  // bytes per packet still gets data packets that can be framed (and recorded).
  const std::uint32_t largest = std::min<std::uint32_t>(static_cast<std::uint32_t>(packetSize), kMaxPacketBody - 4);
  for (std::uint32_t sent = 0; r == 0 && sent < bytes;) {
    const std::uint32_t piece = std::min<std::uint32_t>(bytes - sent, largest);
    r = SendPacket(dataCode, data + sent, static_cast<int>(piece), capture);
    sent += piece;
    progress[kProgressBlockDone] = static_cast<std::int32_t>(sent / unit);
  }
  gathered = nullptr;
  if (r == 0 && !block.empty()) r = WriteAll(block);
  if (r != 0) port->PurgeOutput();
  if (!port->Flush()) return lastResult;
  std::uint8_t answer = 0;
  int received = 0;
  r = ReceivePacket(answer, kProgramTimeout, nullptr, 0, received);
  port->PurgeInput();
  if (r == 0) {
    unitsWritten = units;
    return Done(0);
  }
  if (r == kLinkAborted) return Done(r);  // nobody waits for how far it got
  if (!IsQuietWriteFailure(r)) ShowMessage(ResultText(r), "", DialogButtons::Ok, DialogIcon::Error);
  if (ResultCode q = RecoverIdentity(20); q != 0) return Done(q);
  const std::uint32_t pointer = WritePointer(location);
  unitsWritten = (pointer < address || pointer - address > units) ? 0 : pointer - address;
  return Done(0);
}

ResultCode MonitorLink::WriteFlash(int location, int encryption, std::uint32_t address, std::uint32_t count,
                                   const std::uint8_t* data, std::uint32_t& written, int requestedPacketSize,
                                   int maxShortBlocks) {
  written = 0;
  if (!connected.load()) return Done(kNoPrinterConnected);
  progress[kProgressTotal] = static_cast<std::int32_t>(count);
  progress[kProgressDoneBefore] = 0;
  action = kActionWritingFlash;
  auto finish = [&](ResultCode code) {
    action = kActionIdle;
    return Done(code);
  };
  if (!IsPresent(location)) return finish(kLocationNotInPrinter);
  int packetSize = 0;
  if (ResultCode r = EffectivePacketSize(requestedPacketSize, packetSize); r != 0) return finish(r);
  const LocationCommands* commands = CommandsFor(location);
  if (!commands) return finish(kLocationUnknownToMonitor);
  std::uint8_t dataCode = 0;
  if (!DataCodeFor(encryption, dataCode)) return finish(kEncryptionUnknownToMonitor);
  if (!AddressFits(location, address)) return finish(kAddressOutOfRange);

  const PortAddress* portAddress = port->GetAddress();
  const bool serial = portAddress && portAddress->AsSerial();
  std::uint32_t blockSize = serial ? maxPacketSize : 0x8000;
  std::uint8_t command = commands->firstBlock;
  int shortBlocks = 0;
  const std::uint32_t unit = UnitBytes(location);
  while (count > 0) {
    if (aborted.load()) return finish(kLinkAborted);
    if (blockSize < 0x8000) {
      ++blockSize;
      if (serial)
        blockSize = std::min<std::uint32_t>({blockSize, maxPacketSize, static_cast<std::uint32_t>(packetSize)});
    }
    const std::uint32_t block = std::min(count, blockSize);
    std::uint32_t done = 0;
    ResultCode r = WriteBlock(location, command, dataCode, address, block, data, packetSize, done);
    written += done;
    progress[kProgressDoneBefore] += static_cast<std::int32_t>(done);
    // A block resumed from the monitor's write pointer leaves a recording that would reflash
    // other printers wrongly: the write goes on, the recording is marked incomplete.
    if (capture && (r != 0 || done != block)) captureIncomplete = true;
    if (r != 0 && capture) return finish(r);
    if (r == kPacketSizeTooBig) return finish(r);
    command = commands->nextBlock;
    if (done == block) {
      shortBlocks = 0;
    } else {
      ++shortBlocks;
      blockSize = done > 0 ? done : 1;
      if (shortBlocks > maxShortBlocks) return finish(kTooManyErrors);
    }
    address += done;
    data += done * unit;
    count -= done;
  }
  return finish(0);
}

}  // namespace varrow
