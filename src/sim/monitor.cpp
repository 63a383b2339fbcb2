// The monitor: framed requests in, one answer per request (per block for programming).
#include <algorithm>
#include <cstdio>
#include <limits>

#include "results/crc16.h"
#include "sim/core.h"

namespace varrow::sim {
namespace {

// Caps the list that RecordRequest fills. Once it is full, later requests still run and are
// answered but are no longer remembered.
constexpr std::size_t kMaxRequests = 200000;

// Failure flags of ANS_FAILURE answers.
constexpr std::uint8_t kNotBlank = 0x00, kProgramFailed = 0x01, kEraseFailed = 0x02, kBadRequest = 0x04,
                       kUnknownCommand = 0x08, kBadData = 0x10, kReadRefused = 0x40;

// Reads a little-endian number by walking from the highest byte down: the bytes 34 12 with width 2
// give 0x12, then 0x1234. It does not check the payload's size, so callers compare p.size() with
// the expected length first.
std::uint32_t Le(const Bytes& p, std::size_t at, int width) {
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | p[at + static_cast<std::size_t>(i)];
  return v;
}

std::string Hex32(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

std::string Hex8(std::uint8_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", v);
  return text;
}

std::string At(std::uint32_t address, int location) {
  return " at " + Hex32(address) + " of " + LocationName(location);
}

}  // namespace

// A negative monitorVersion in the fault plan means no override. IdentityPayload and Failure both
// ask here, so the layout of their answers follows the version the host is told, not the one in
// the profile.
std::uint8_t Core::ReportedVersion() const {
  return faults.monitorVersion >= 0 ? static_cast<std::uint8_t>(faults.monitorVersion) : profile.monitorVersion;
}

// Null means this printer has no flash at that location; the command handlers turn that into an
// unknown-command failure. The location is used as an array index unchecked.
SimFlash* Core::FlashAt(int location) {
  auto& f = flashes[static_cast<std::size_t>(location)];
  return f ? &*f : nullptr;
}

// The payload grows with the reported version: 8 bytes below 5, 9 from 5, 15 from 128 and 16 from
// 130. Fields are only ever appended, so the earlier offsets stay the same for every version.
Bytes Core::IdentityPayload() const {
  const std::uint8_t v = ReportedVersion();
  Bytes p = {v, profile.maxPacketSize};
  p.push_back(static_cast<std::uint8_t>(pointers.mcu));
  p.push_back(static_cast<std::uint8_t>(pointers.mcu >> 8));
  for (int i = 0; i < 4; ++i) p.push_back(static_cast<std::uint8_t>(pointers.dsp >> (8 * i)));
  if (v >= 5) p.push_back(profile.locationFlags);
  if (v >= 128) {
    p.push_back(static_cast<std::uint8_t>(pointers.kiosk));
    p.push_back(static_cast<std::uint8_t>(pointers.kiosk >> 8));
    p.insert(p.end(), 4, 0x00);
  }
  if (v >= 130) p.push_back(static_cast<std::uint8_t>(profile.secondVersion < 0 ? 0 : profile.secondVersion));
  return p;
}

// The answer count and the sequence number move on before any fault is tested. A dropped or
// replaced answer therefore leaves a gap in the sequence numbers the host sees, as a loss on the
// line would.
void Core::Answer(LinkOutput& out, std::uint8_t code, const Bytes& payload) {
  ++answersSent;
  const std::uint8_t sequence = nextSequence++;
  // A fault event names what the answer was for: the k-th answer moves with every retry.
  const std::string which = "answer " + std::to_string(answersSent) + " (" + answerTo + ")";
  if (faults.dropAnswer == answersSent) {
    AddEvent(EventKind::Fault, which + " dropped");
    return;
  }
  // Noise needs a session to run on. The pointer is set only while HandleFrame runs; without it
  // the answer goes out normally.
  if (faults.noiseAnswer == answersSent && answering) {
    StartNoise(*answering, 0x55, which + " replaced by noise");
    return;
  }
  Bytes frame = EncodeFrame(sequence, code, payload);
  // The escape byte goes in front of the finished frame, so it is not itself encoded or covered by
  // the CRC.
  if (faults.strayEscape == answersSent) {
    frame.insert(frame.begin(), 0x7D);
    AddEvent(EventKind::Fault, which + " preceded by a stray escape");
  }
  if (faults.corruptAnswer == answersSent) {
    // Sized once: growing a four-byte vector here trips a false bounds warning of g++ 12 at -O3.
    Bytes body(4 + payload.size(), 0);
    body[2] = sequence;
    body[3] = code;
    std::copy(payload.begin(), payload.end(), body.begin() + 4);
    // The CRC covers the sequence, code and payload, which start at offset 2, and is stored low
    // byte first. Flipping one bit of the right value guarantees a mismatch, whatever the payload
    // is.
    const std::uint16_t wrong = static_cast<std::uint16_t>(Crc16(body.data() + 2, body.size() - 2, 0xFFFF) ^ 0x0001);
    body[0] = static_cast<std::uint8_t>(wrong);
    body[1] = static_cast<std::uint8_t>(wrong >> 8);
    frame = FrameBody(body);
    AddEvent(EventKind::Fault, which + " sent with a wrong CRC");
  }
  out.bytes.insert(out.bytes.end(), frame.begin(), frame.end());
}

// A failure is told from a success by the answer code, 0xFF against 0x00. The payload has 4 bytes
// below version 0x80 and 10 from there on, with zeros after the flags and the refused command.
void Core::Failure(LinkOutput& out, std::uint8_t flags, std::uint8_t request) {
  Bytes payload(ReportedVersion() < 0x80 ? 4 : 10, 0x00);
  payload[0] = flags;
  payload[1] = request;
  Answer(out, 0xFF, payload);
}

// The MCU and kiosk pointers hold 16 bits: after the unit at 0xFFFF is programmed, the next
// address 0x10000 is stored as 0. A location other than these three changes nothing.
void Core::SetPointer(int location, std::uint32_t value) {
  if (location == kMcu) pointers.mcu = static_cast<std::uint16_t>(value);
  if (location == kDsp) pointers.dsp = value;
  if (location == kKiosk) pointers.kiosk = static_cast<std::uint16_t>(value);
}

// Only sets the byte and the end time on the session and logs the event; nothing is added to the
// output here. A negative duration counts as zero.
void Core::StartNoise(Session& session, std::uint8_t byte, const std::string& what) {
  session.noiseUntil = NowMs() + static_cast<std::uint64_t>(std::max(0, faults.noiseMs));
  session.noiseByte = byte;
  AddEvent(EventKind::Fault, what);
}

// Publishes the session for the length of one frame, so that Answer can start noise on it without
// every handler passing it along. Clearing it afterwards keeps no pointer to a session that may go
// away.
void Core::HandleFrame(Session& session, const Bytes& body, LinkOutput& out) {
  answering = &session;
  HandleDecodedFrame(session, body, out);
  answering = nullptr;
}

// Sorts a frame into data packet or command. A frame that fails decoding is logged but gets no
// answer and is not recorded, so the host has to notice the silence itself.
void Core::HandleDecodedFrame(Session& session, const Bytes& body, LinkOutput& out) {
  const DecodedBody d = DecodeBody(body);
  if (!d.valid) {
    AddEvent(EventKind::Protocol, body.size() < 4 ? "frame too short, ignored" : "frame with a wrong CRC, ignored");
    return;
  }
  // Recording comes before the ignore fault, so a command that is deliberately ignored still shows
  // up in the list of requests.
  RecordRequest(d);
  answerTo = "command " + Hex8(d.code);  // the commands with an address name it
  if (d.code >= 0x61 && d.code <= 0x63) {
    Data(session, d.code, d.payload, out);
    return;
  }
  // Data packets have already returned above, so only commands are counted. An ignored command
  // also leaves an open program block untouched, because the abort comes after this return.
  if (++commandsSeen == faults.ignoreRequest) {
    AddEvent(EventKind::Fault, "command " + std::to_string(commandsSeen) + " ignored");
    return;
  }
  // An open block survives data packets only. Any other command that gets this far ends it before
  // running, so that later data cannot land in a block the host has left.
  if (block.active) AbortBlock("command " + Hex8(d.code) + " arrived");
  RunMonitorCommand(d, out);
}

// Remembers each request (up to kMaxRequests), with the head of a command's payload.
void Core::RecordRequest(const DecodedBody& d) {
  if (requests.size() >= kMaxRequests) return;
  MonitorRequest request{d.sequence, d.code, d.payload.size(), {}};
  // Data packets keep only their size. For commands, 8 bytes of head hold even the longest program
  // command, the DSP one with 4 bytes of address, 2 of count and 1 of data code.
  if (d.code < 0x61 || d.code > 0x63)
    request.head.assign(d.payload.begin(),
                        d.payload.begin() + static_cast<long>(std::min<std::size_t>(d.payload.size(), 8)));
  requests.push_back(std::move(request));
}

// Each operation has one command code per flash, and the three codes share a handler that takes
// the location. The code is passed along so that a failure answer can name the command it refuses.
void Core::RunMonitorCommand(const DecodedBody& d, LinkOutput& out) {
  const std::uint8_t code = d.code;
  switch (code) {
    case 0x41:
      answerTo = "identity";
      Answer(out, 0x00, IdentityPayload());
      break;
    case 0x40:
      answerTo = "leave";
      // The answer is put into the output before the restart, so the command that ends the monitor
      // is still confirmed.
      Answer(out, 0x00);
      Restart(PrinterMode::Firmware, "leave monitor");
      break;
    case 0x48:
      Geometry(out);
      break;
    case 0x43:
      BlankCheck(kMcu, d.payload, code, out);
      break;
    case 0x4A:
      BlankCheck(kDsp, d.payload, code, out);
      break;
    case 0x4F:
      BlankCheck(kKiosk, d.payload, code, out);
      break;
    case 0x42:
      Erase(kMcu, d.payload, code, out);
      break;
    case 0x49:
      Erase(kDsp, d.payload, code, out);
      break;
    case 0x4E:
      Erase(kKiosk, d.payload, code, out);
      break;
    case 0x45:
      Read(kMcu, d.payload, code, out);
      break;
    case 0x4C:
      Read(kDsp, d.payload, code, out);
      break;
    case 0x51:
      Read(kKiosk, d.payload, code, out);
      break;
    case 0x44:
      BeginBlock(kMcu, true, d.payload, code, out);
      break;
    case 0x4B:
      BeginBlock(kDsp, true, d.payload, code, out);
      break;
    case 0x50:
      BeginBlock(kKiosk, true, d.payload, code, out);
      break;
    case 0x46:
      BeginBlock(kMcu, false, d.payload, code, out);
      break;
    case 0x4D:
      BeginBlock(kDsp, false, d.payload, code, out);
      break;
    case 0x52:
      BeginBlock(kKiosk, false, d.payload, code, out);
      break;
    default:
      AddEvent(EventKind::Protocol, "unknown command " + Hex8(code));
      Failure(out, kUnknownCommand, code);
      break;
  }
}

// Without a DSP flash or a known chip the command counts as unknown. The short form is one answer
// with two ids. The full form is a 7-byte answer followed by one answer per sector, so 35 sectors
// give 36 answers, and the host learns how many to expect from the fourth byte.
void Core::Geometry(LinkOutput& out) {
  const DspChip* chip = FindDspChip(profile.dspChip);
  if (!FlashAt(kDsp) || !chip) {
    Failure(out, kUnknownCommand, 0x48);
    return;
  }
  if (!profile.dspFullGeometry) {
    Answer(out, 0x00, {chip->manufacturerId, chip->deviceId});
    return;
  }
  Answer(out, 0x00,
         {chip->manufacturerId, chip->deviceId, chip->sizeExponent, static_cast<std::uint8_t>(chip->sectorWords.size()),
          static_cast<std::uint8_t>(profile.dspTableSector), 0x00, 0x00});
  // Each size goes out as 16 bits, low byte first: 0x8000 is sent as 00 80.
  for (std::uint32_t words : chip->sectorWords)
    Answer(out, 0x00, {static_cast<std::uint8_t>(words), static_cast<std::uint8_t>(words >> 8)});
}

void Core::BlankCheck(int location, const Bytes& p, std::uint8_t code, LinkOutput& out) {
  SimFlash* flash = FlashAt(location);
  // DSP addresses take 4 bytes and the others 2. With the 2-byte length after it, the payload must
  // be exactly 6 or 4 bytes.
  const int aw = location == kDsp ? 4 : 2;
  if (!flash) return Failure(out, kUnknownCommand, code);
  if (p.size() != static_cast<std::size_t>(aw + 2)) {
    AddEvent(EventKind::Protocol, "blank check with a payload of " + std::to_string(p.size()) + " bytes");
    return Failure(out, kBadRequest, code);
  }
  const std::uint32_t start = Le(p, 0, aw), length = Le(p, static_cast<std::size_t>(aw), 2);
  // Set before the range check, so that a fault event on a refusal also names the address.
  answerTo = "blank check" + At(start, location);
  if (!flash->InRange(start, length)) {
    AddEvent(EventKind::Protocol, std::string("blank check past the end of ") + LocationName(location));
    return Failure(out, kBadRequest, code);
  }
  if (flash->IsErased(start, length)) return Answer(out, 0x00);
  // The not-blank flag is zero, so the flags byte says nothing here; the host recognizes this
  // result by the failure code of the answer.
  Failure(out, kNotBlank, code);
}

// Erases the whole sector that contains the address. Each check answers and returns by itself, so
// the flash is only touched after all of them have passed.
void Core::Erase(int location, const Bytes& p, std::uint8_t code, LinkOutput& out) {
  SimFlash* flash = FlashAt(location);
  const int aw = location == kDsp ? 4 : 2;
  if (!flash) return Failure(out, kUnknownCommand, code);
  if (p.size() != static_cast<std::size_t>(aw)) {
    AddEvent(EventKind::Protocol, "erase with a payload of " + std::to_string(p.size()) + " bytes");
    return Failure(out, kBadRequest, code);
  }
  const std::uint32_t address = Le(p, 0, aw);
  answerTo = "erase" + At(address, location);
  const int sector = flash->SectorOf(address);
  if (sector < 0) {
    AddEvent(EventKind::Protocol, std::string("erase past the end of ") + LocationName(location));
    return Failure(out, kBadRequest, code);
  }
  // Only requests that hit an existing sector are counted, reserved sectors included. Malformed or
  // out-of-range requests do not shift the number that failErase refers to.
  ++erasesSeen;
  if (faults.failErase == erasesSeen) {
    AddEvent(EventKind::Fault, "erase " + std::to_string(erasesSeen) + At(address, location) + " failed");
    return Failure(out, kEraseFailed, code);
  }
  const Sector& s = flash->Sectors()[static_cast<std::size_t>(sector)];
  if (!s.usable) {
    AddEvent(EventKind::Violation, std::string("erase of reserved sector at ") + Hex32(s.start) + " of " +
                                       LocationName(location) + " refused");
    return Failure(out, kEraseFailed, code);
  }
  // An address inside a sector is only logged; the full sector is still erased, including the part
  // before the address.
  if (address != s.start)
    AddEvent(EventKind::Protocol, "erase address " + Hex32(address) + " is inside the sector at " + Hex32(s.start));
  flash->EraseSector(sector);
  Answer(out, 0x00);
}

// Sends the data as a run of answers with at most one packet of payload each: 300 bytes at a
// packet size of 128 go out as 128, 128 and 44.
void Core::Read(int location, const Bytes& p, std::uint8_t code, LinkOutput& out) {
  SimFlash* flash = FlashAt(location);
  const int aw = location == kDsp ? 4 : 2;
  if (!flash) return Failure(out, kUnknownCommand, code);
  if (p.size() != static_cast<std::size_t>(aw + 2)) {
    AddEvent(EventKind::Protocol, "read with a payload of " + std::to_string(p.size()) + " bytes");
    return Failure(out, kBadRequest, code);
  }
  const std::uint32_t start = Le(p, 0, aw), length = Le(p, static_cast<std::size_t>(aw), 2);
  answerTo = "read" + At(start, location);
  if (!flash->InRange(start, length)) {
    AddEvent(EventKind::Protocol, std::string("read past the end of ") + LocationName(location));
    // A range error has its own flag here, unlike in the blank check and the erase, which report a
    // bad request.
    return Failure(out, kReadRefused, code);
  }
  const Bytes data = flash->Read(start, length);
  // At least 1, because a packet size of 0 in the profile would keep the loop below from
  // advancing.
  const std::size_t chunk = std::max<std::size_t>(1, profile.maxPacketSize);
  // The loop would send nothing for an empty read, and the host would wait for an answer that
  // never comes.
  if (data.empty()) return Answer(out, 0x00);
  for (std::size_t at = 0; at < data.size(); at += chunk) {
    const std::size_t n = std::min(chunk, data.size() - at);
    Answer(out, 0x00,
           Bytes(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n)));
  }
}

// Opens a program block. The first form carries address, count and data code; the other carries
// only a count and goes on at the write pointer with the data code of the block before. An
// accepted block with units gets no answer yet: EndBlock sends it when the data is complete.
void Core::BeginBlock(int location, bool first, const Bytes& p, std::uint8_t code, LinkOutput& out) {
  SimFlash* flash = FlashAt(location);
  const int aw = location == kDsp ? 4 : 2;
  if (!flash) return Failure(out, kUnknownCommand, code);
  const std::size_t expected = first ? static_cast<std::size_t>(aw + 3) : 2;
  if (p.size() != expected) {
    AddEvent(EventKind::Protocol, "program command with a payload of " + std::to_string(p.size()) + " bytes");
    return Failure(out, kBadRequest, code);
  }
  std::uint32_t address, units;
  std::uint8_t dataCode = block.dataCode;
  if (first) {
    address = Le(p, 0, aw);
    units = Le(p, static_cast<std::size_t>(aw), 2);
    dataCode = p[static_cast<std::size_t>(aw + 2)];
  } else {
    address = location == kMcu ? pointers.mcu : location == kDsp ? pointers.dsp : pointers.kiosk;
    units = Le(p, 0, 2);
  }
  answerTo = "program block" + At(address, location);
  if (dataCode < 0x61 || dataCode > 0x63) {
    AddEvent(EventKind::Protocol, "program command with data code " + Hex8(dataCode));
    return Failure(out, kBadRequest, code);
  }
  if (!flash->InRange(address, units)) {
    AddEvent(EventKind::Protocol, std::string("program block past the end of ") + LocationName(location));
    return Failure(out, kBadRequest, code);
  }
  // The whole range is checked before any data is taken, so a block that merely touches a reserved
  // sector is refused without programming its usable part.
  if (!flash->Usable(address, units)) {
    AddEvent(EventKind::Violation, "program block" + At(address, location) + " touches a reserved sector; refused");
    return Failure(out, kBadRequest, code);
  }
  // The pointer and the block change only after every check, so a refused command leaves the place
  // and data code for a later continuation as they were.
  SetPointer(location, address);
  // A fresh block drops the failure flags and any leftover odd byte of the previous one; the data
  // code is put back for the next continuation.
  block = Block{};
  block.dataCode = dataCode;
  // With no units to come, no data packet would ever reach EndBlock, so the answer is sent now.
  // The block stays inactive and is not counted.
  if (units == 0) return Answer(out, 0x00);
  ++blocksSeen;
  block.active = true;
  block.location = location;
  block.start = block.next = address;
  // remaining counts units still to arrive, keep counts units still to be programmed. They differ
  // once a fault cuts the block or programming fails.
  block.units = block.remaining = block.keep = units;
  // A cut block of 256 units programs 128 but still takes in all 256, and EndBlock then reports a
  // program failure.
  if (faults.shortBlock == blocksSeen) {
    block.keep = units / 2;
    block.shortened = true;
    AddEvent(EventKind::Fault, "program block " + std::to_string(blocksSeen) + " cut to " + std::to_string(units / 2) +
                                   " of " + std::to_string(units) + " units");
  }
}

// Takes one packet into the open block. A packet gets no answer of its own: problems are collected
// in the block's flags, and the data is still counted, so that the host gets a single verdict at
// the end.
void Core::Data(Session& session, std::uint8_t code, const Bytes& payload, LinkOutput& out) {
  if (!block.active) {
    AddEvent(EventKind::Protocol, "data packet outside a program block ignored");
    return;
  }
  ++dataPackets;
  // The packet that triggers this is not programmed. Units from earlier packets stay in the flash,
  // and the session is marked deaf for the given time.
  if (faults.dropLinkAfterData == dataPackets) {
    AddEvent(EventKind::Fault, "link cut at data packet " + std::to_string(dataPackets));
    AbortBlock("link cut");
    out.drop = true;
    session.deafUntil = NowMs() + static_cast<std::uint64_t>(std::max(0, faults.dropLinkMs));
    return;
  }
  if (faults.restartAfterData == dataPackets) {
    AddEvent(EventKind::Fault, "restart at data packet " + std::to_string(dataPackets));
    Restart(PrinterMode::Firmware, "power lost");
    if (faults.offAfterRestart) {
      off = true;
      restartEnd = std::numeric_limits<std::uint64_t>::max();
      AddEvent(EventKind::Fault, "the power stays off");
    }
    return;
  }
  // An oversized packet is still programmed; the flag makes the block as a whole fail.
  if (payload.size() > profile.maxPacketSize) {
    AddEvent(EventKind::Violation, "data packet of " + std::to_string(payload.size()) +
                                       " bytes; the max packet size is " + std::to_string(profile.maxPacketSize));
    block.failFlags |= kBadData;
  }
  if (code != block.dataCode) {
    AddEvent(EventKind::Protocol,
             "data packet code " + Hex8(code) + " differs from the block's " + Hex8(block.dataCode));
    block.failFlags |= kBadData;
  }
  const bool words = block.location == kDsp;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    // Tested for each byte, so surplus bytes in the packet that completes the block make it fail.
    // Surplus in a later packet finds no active block and is merely logged.
    if (block.remaining == 0) {
      AddEvent(EventKind::Protocol, "more data than the block announced; the rest is dropped");
      block.failFlags |= kBadData;
      break;
    }
    // A DSP unit is two bytes and may be split across packets, so the first byte waits in the
    // block, not in a local variable. Packets of 3 and 1 bytes give one unit, a held byte, then
    // the second unit.
    if (words && !block.hasOdd) {
      block.odd = payload[i];
      block.hasOdd = true;
      continue;
    }
    std::uint8_t unit[2] = {words ? block.odd : payload[i], payload[i]};
    block.hasOdd = false;
    ProgramUnit(unit);
    --block.remaining;
  }
  if (block.remaining == 0) EndBlock(out);
}

// Writes one unit unless the block has already failed or its keep count is used up; Data counts
// the unit either way. The write pointer moves only past units really programmed: a block at 0x100
// whose third unit fails leaves it at 0x102. BeginBlock has made sure that the flash exists.
void Core::ProgramUnit(const std::uint8_t* unit) {
  SimFlash& flash = *FlashAt(block.location);
  if ((block.failFlags & kProgramFailed) || block.keep == 0) return;
  if (!flash.ProgramUnit(block.next, unit)) {
    AddEvent(EventKind::Violation,
             "programming " + Hex32(block.next) + " of " + LocationName(block.location) + ", which is not erased");
    block.failFlags |= kProgramFailed;
    return;
  }
  ++block.next;
  --block.keep;
  SetPointer(block.location, block.next);
}

void Core::EndBlock(LinkOutput& out) {
  block.active = false;
  answerTo = "program block" + At(block.start, block.location);
  // The failure names the first-form program command of the location, even if the block was opened
  // by a continuation.
  const std::uint8_t request = static_cast<std::uint8_t>(block.location == kMcu   ? 0x44
                                                         : block.location == kDsp ? 0x4B
                                                                                   : 0x50);
  // Flags can be combined: bad data together with a failed unit gives 0x11.
  if (block.failFlags) return Failure(out, block.failFlags, request);
  if (block.shortened) return Failure(out, kProgramFailed, request);
  ++goodBlocks;
  // Flips one bit in the middle of the block and still answers success, so only reading back can
  // reveal it. With start 0x100, 64 units and 2 bytes per unit, the byte at (0x100 + 32) * 2 =
  // 0x240 changes.
  if (faults.corruptAfterBlock == goodBlocks) {
    SimFlash& flash = *FlashAt(block.location);
    const std::size_t at = (static_cast<std::size_t>(block.start) + block.units / 2) * flash.UnitBytes();
    flash.Data()[at] ^= 0x01;
    AddEvent(EventKind::Fault, "byte " + Hex32(static_cast<std::uint32_t>(at)) + " of " +
                                   LocationName(block.location) + " silently changed after block " +
                                   std::to_string(goodBlocks));
  }
  Answer(out, 0x00);
}

// Closes the block without an answer. Units already programmed and the write pointer stay as they
// are. Without an active block it does nothing, so callers need not check first.
void Core::AbortBlock(const std::string& why) {
  if (!block.active) return;
  block.active = false;
  AddEvent(EventKind::Protocol, "program block" + At(block.start, block.location) + " left after " +
                                    std::to_string(block.units - block.remaining) + " of " +
                                    std::to_string(block.units) + " units: " + why);
}

}  // namespace varrow::sim
