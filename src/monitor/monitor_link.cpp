/*
 * Talks to the printer's monitor over a port: it wraps packets in escaped, checksummed and
 * numbered frames, unwraps the answers, and brings a printer into monitor mode and out again.
 * Connect opens the port and asks for the identity, which sets the version, write pointers,
 * location flags and family used afterwards. Sending and receiving each keep their own sequence
 * number and refuse to work while the link is not connected or once it is aborted. Results pass
 * through Done, and the port stays the caller's object.
 */
#include "monitor/monitor_link.h"

#include <cstring>

#include "base/byte_order.h"
#include "platform/clock.h"
#include "results/crc16.h"

namespace varrow {
namespace {

constexpr std::uint8_t kFrameStart = 0xC0;
constexpr std::uint8_t kFrameEnd = 0xC1;
constexpr std::uint8_t kEscape = 0x7D;
constexpr std::uint8_t kCmdIdentity = 0x41;
constexpr std::uint8_t kCmdLeave = 0x40;
constexpr int kRestoredReadTimeout = 2000;
// Time on top of the read time-out for the bytes of one answer (a longest frame at 9600 baud).
constexpr std::uint32_t kAnswerAllowanceMs = 1000;

bool IsNormalAnswer(std::uint8_t code) { return code == 0x00 || code == 0x61 || code == 0x62 || code == 0x63; }

bool AcceptedVersion(std::uint8_t v) { return (v >= 1 && v <= 6) || (v >= 0x81 && v <= 0x8B); }

}  // namespace

// The identity grew with the monitor version, and each minimum covers the fields QueryIdentity
// reads. Up to version 4 the last one is the DSP write pointer in bytes 4 to 7; at 0x80 and 0x81
// it is the four-byte value ending at byte 14.
int MinimumIdentityLength(std::uint8_t v) {
  if (v <= 4) return 8;
  if (v <= 127) return 9;
  if (v <= 129) return 15;
  return 16;
}

MonitorLink::MonitorLink() = default;

// Returns a copy made under the lock, so another thread can set a new text meanwhile.
std::string MonitorLink::Status() const {
  std::lock_guard<std::mutex> lock(statusMutex);
  return status;
}

void MonitorLink::SetStatus(const std::string& text) {
  std::lock_guard<std::mutex> lock(statusMutex);
  status = text;
}

void MonitorLink::ClearProgress() {
  for (auto& p : progress) p.store(0);
}

void MonitorLink::StepProgress() { progress[kProgressDoneBefore].fetch_add(1); }

std::uint32_t MonitorLink::WritePointer(int location) const {
  switch (location) {
    case MCU_FLASH:
      return mcuWritePointer.load();
    case DSP_FLASH:
      return dspWritePointer.load();
    case KIOSK_FLASH:
      return kioskWritePointer.load();
    default:
      return 0;
  }
}

// Only raises a flag. The retry loops test it, and sending and receiving refuse with kLinkAborted
// from then on; an answer being read ends as a time-out at its next byte.
void MonitorLink::Abort() { aborted = true; }

ResultCode MonitorLink::SendPacket(std::uint8_t code, const std::uint8_t* payload, int length, Bytes* record) {
  if (aborted.load()) return Done(kLinkAborted);
  if (!connected.load()) return Done(kNoPrinterConnected);
  if (length < 0) length = 0;
  Bytes body;
  body.reserve(static_cast<std::size_t>(length) + 4);
  // A body is two checksum bytes, the sequence number, the code and the payload. The checksum
  // starts behind its own two bytes, so they are filled in afterwards, low byte first.
  body.insert(body.end(), {0, 0, transmitSequence, code});
  if (length > 0) body.insert(body.end(), payload, payload + length);
  const std::uint16_t crc = Crc16(body.data() + 2, body.size() - 2, 0xFFFF);
  body[0] = static_cast<std::uint8_t>(crc & 0xFF);
  body[1] = static_cast<std::uint8_t>(crc >> 8);
  ++transmitSequence;  // whatever the outcome
  if (body.size() > kMaxPacketBody) return Done(kPacketBodyTooLong);
  // The record holds a length byte and the body before escaping, which is the form SendRawBody
  // takes. It is appended before the write, so a packet whose write fails is in it as well.
  if (record) {
    record->push_back(static_cast<std::uint8_t>(body.size()));
    record->insert(record->end(), body.begin(), body.end());
  }
  return WriteFrame(body.data(), body.size());
}

// The body already carries its checksum and sequence number, and it is sent unchanged;
// transmitSequence does not move.
ResultCode MonitorLink::SendRawBody(const std::uint8_t* body, int length) {
  if (aborted.load()) return Done(kLinkAborted);
  if (!connected.load()) return Done(kNoPrinterConnected);
  if (!body || length < 4) return Done(kPacketTooShort);
  if (length > kMaxPacketBody) return Done(kPacketBodyTooLong);
  return WriteFrame(body, static_cast<std::size_t>(length));
}

ResultCode MonitorLink::WriteFrame(const std::uint8_t* body, std::size_t length) {
  Bytes frame;
  // Room for the worst case: every byte escaped to two, plus the two markers.
  frame.reserve(length * 2 + 2);
  frame.push_back(kFrameStart);
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t b = body[i];
    // Marker values inside the body are replaced so that a bare 0xC0 or 0xC1 can only be a frame
    // boundary. For example 0xC0 goes out as 0x7D 0xE0.
    if (b == kFrameStart || b == kFrameEnd || b == kEscape) {
      frame.push_back(kEscape);
      frame.push_back(static_cast<std::uint8_t>(b ^ 0x20));
    } else {
      frame.push_back(b);
    }
  }
  frame.push_back(kFrameEnd);
  // While packets are gathered nothing reaches the port, and the result 0 means only that the
  // frame was stored.
  if (gathered) {
    gathered->insert(gathered->end(), frame.begin(), frame.end());
    return Done(0);
  }
  return WriteAll(frame);
}

ResultCode MonitorLink::WriteAll(const Bytes& bytes) {
  port->SetWriteTimeout(2000);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    int n = port->Write(bytes.data() + sent, static_cast<int>(bytes.size() - sent));
    if (port->lastResult != 0) return Done(port->lastResult);
    // A port that takes no bytes yet reports no error would keep this loop running forever.
    // Partial writes are normal and simply continue from the new offset.
    if (n <= 0) return Done(kPortSendFailed);
    sent += static_cast<std::size_t>(n);
  }
  return Done(0);
}

ResultCode MonitorLink::ReceivePacket(std::uint8_t& answerCode, int readTimeout, std::uint8_t* destination,
                                      int expectedLength, int& receivedLength) {
  // Preset to failure, so an early return is never mistaken for a normal answer.
  answerCode = kAnsFailure;
  receivedLength = 0;
  if (aborted.load()) return Done(kLinkAborted);
  if (!connected.load()) return Done(kNoPrinterConnected);
  port->SetReadTimeout(readTimeout);
  auto portFailed = [&]() {
    // The port's error is fetched before the time-out is restored, so that call cannot replace it.
    ResultCode code = port->lastResult;
    port->SetReadTimeout(kRestoredReadTimeout);
    return Done(code);
  };

  // A peer that never stops sending must not hold the link: the whole answer has a deadline,
  // not only each byte.
  const std::uint32_t started = TickMs();
  // A read time-out of 500 ms allows 1500 ms for the whole answer. The unsigned difference below
  // stays right when the tick counter wraps around.
  const std::uint32_t allowed = static_cast<std::uint32_t>(readTimeout > 0 ? readTimeout : 0) + kAnswerAllowanceMs;
  auto overdue = [&] { return aborted.load() || TickMs() - started > allowed; };

  // Noise, stray end markers and escapes included, is skipped up to the start of a frame. A
  // start marker never appears escaped inside a frame, so one after a stray escape still starts
  // the answer.
  for (;;) {
    std::uint8_t b = port->ReadByte();
    if (port->lastResult != 0) return portFailed();
    if (b == kFrameStart) break;
    if (overdue()) return Done(kPortReadTimeout);
  }

  std::uint8_t body[kMaxReceivedBody];
  int length = 0;
  bool escaped = false;
  for (;;) {
    std::uint8_t b = port->ReadByte();
    if (port->lastResult != 0) return portFailed();
    if (overdue()) return Done(kPortReadTimeout);
    // A second start marker means that the end of the first frame was lost.
    if (b == kFrameStart) return Done(kEndMarkerMissing);
    if (b == kFrameEnd) break;
    // Tested before the escape byte, so the byte after an escape is always restored: 0x7D 0xE1
    // becomes 0xC1 and is stored as data.
    if (escaped) {
      b = static_cast<std::uint8_t>(b ^ 0x20);
      escaped = false;
    } else if (b == kEscape) {
      escaped = true;
      continue;
    }
    // Bytes beyond the buffer are dropped, but reading goes on to the end marker, so the rest of
    // the frame is not left in the input.
    if (length < kMaxReceivedBody) body[length++] = b;
  }

  if (length < 4) return Done(kPacketTooShort);
  const std::uint16_t crc = Crc16(body + 2, static_cast<std::size_t>(length - 2), 0xFFFF);
  if (crc != GetLe16(body)) return Done(kPacketCrcWrong);
  if (body[2] != expectedSequence) {
    // Falls in step with the printer after a lost packet: if 7 was expected and 9 arrives, this
    // answer is refused but 10 is accepted next. The number wraps from 255 to 0.
    expectedSequence = static_cast<std::uint8_t>(body[2] + 1);
    return Done(kPacketSequenceWrong);
  }
  ++expectedSequence;

  const std::uint8_t code = body[3];
  const std::uint8_t* payload = body + 4;
  const int payloadLength = length - 4;
  if (IsNormalAnswer(code)) {
    answerCode = code;
    // Copies the smaller of the two lengths, never a negative one. A wrong length is still
    // reported after the copy, which lets QueryIdentity use an answer shorter than its buffer.
    const int copied = payloadLength < expectedLength ? payloadLength : (expectedLength > 0 ? expectedLength : 0);
    if (destination && copied > 0) std::memcpy(destination, payload, static_cast<std::size_t>(copied));
    receivedLength = copied;
    if (payloadLength > expectedLength) return Done(kPacketTooLong);
    if (payloadLength < expectedLength) return Done(kPacketTooShort);
    return Done(0);
  }
  if (code == kAnsFailure) {
    const int minimum = version < 0x80 ? 4 : 10;
    if (payloadLength < minimum) return Done(kPacketTooShort);
    // The first payload byte becomes part of the result, so callers can tell the kinds of refusal
    // apart.
    return Done(kAnsFailureBase + payload[0]);
  }
  return Done(kUnknownAnswer);
}

ResultCode MonitorLink::QueryIdentity() {
  if (!port) return Done(kNoObject);
  if (!port->IsOpen()) return Done(kNoPrinterConnected);
  Preamble();
  if (SendPacket(kCmdIdentity, nullptr, 0, nullptr) != 0) return lastResult;
  if (!port->Flush()) return lastResult;
  std::uint8_t answer = 0;
  std::uint8_t id[255] = {};
  int received = 0;
  ResultCode r = ReceivePacket(answer, 500, id, sizeof id, received);
  // The buffer is larger than an identity, so "too short" is the usual outcome. The answer is
  // judged by the minimum of its own version instead: version 5 needs 9 bytes. At least one byte
  // must be there before id[0] means anything.
  if (answer == 0x00 && r == kPacketTooShort) {
    if (received < 1 || received < MinimumIdentityLength(id[0])) return Done(kPacketTooShort);
    r = Done(0);
  }
  if (answer != 0x00 || r != 0) return r;
  version = id[0];
  maxPacketSize = id[1];
  mcuWritePointer = GetLe16(id + 2);
  dspWritePointer = GetLe32(id + 4);
  // Versions with the high bit set report their locations themselves. For older ones, locations 0
  // and 1 are assumed present.
  if (version & 0x80) {
    locationFlags = id[8];
    kioskWritePointer = GetLe16(id + 9);
    reserved = GetLe32(id + 11);
    family = (locationFlags & 0x08) ? 3 : 1;
  } else {
    locationFlags = 0x03;
    family = 2;
  }
  secondVersion = received > 15 ? id[15] : 0xFF;
  return Done(0);
}

// The input is emptied last, so what arrived while the output was being cleared is not taken for
// the answer to the next packet.
void MonitorLink::Preamble() {
  port->PurgeOutput();
  port->Flush();
  port->PurgeInput();
}

ResultCode MonitorLink::Connect(CPort* linkPort, bool allowGoToMonitor, int retries) {
  action = kActionConnecting;
  SetStatus("Connection...");
  ClearProgress();
  port = linkPort;
  if (!port) {
    action = kActionIdle;
    return Done(kNoObject);
  }
  PortAddress* address = port->GetAddress();
  if (SerialAddress* serial = address ? address->AsSerial() : nullptr) {
    // Kept because GoToMonitor needs the printer's normal line settings to reach it, and
    // Disconnect puts them back.
    savedBaudRate = serial->baudRate;
    savedHandshake = serial->handshake;
    serial->baudRate = 115200;
    serial->handshake = SerialAddress::kNoHandshake;
  } else if (address && address->IsKind("PAR")) {
    if (!port->IsPresent()) {
      action = kActionIdle;
      return Done(kNoPrinterConnected);
    }
  } else if (address && address->AsEthernet()) {
    if (port->IsOpen()) port->Close();
  }
  if (!port->IsOpen() && !port->Open()) {
    action = kActionIdle;
    return Done(port->lastResult);
  }
  // Must be set before the first query, as SendPacket and ReceivePacket refuse to work otherwise.
  // It is taken back below if no monitor answers.
  connected = true;
  maxPacketSize = 0xFF;
  if (retries != 0) retryCount = retries;

  ResultCode r = kNoPrinterConnected;
  for (int i = 0; i < retryCount && !aborted.load(); ++i) {
    r = QueryIdentity();
    if (r == 0) break;
    // A port failure costs half of the attempts: with 20 retries, the second one ends the loop.
    if (IsPortError(r)) i += retryCount / 2;
    if (i != retryCount) SleepMs(500);
  }
  if (r != 0 && allowGoToMonitor && !aborted.load()) {
    r = GoToMonitor(savedBaudRate, savedHandshake, retryCount);
    // GoToMonitor returns the state of the port, which does not prove that a monitor answered, so
    // the identity is asked for once more.
    if (r == 0) r = QueryIdentity();
  }
  if (r != 0) {
    connected = false;
    action = kActionIdle;
    return Done(r);
  }
  action = kActionIdle;
  // The link stays connected here and the identity is filled in, so ProbeMonitor can still name
  // the printer.
  if (!AcceptedVersion(version)) return Done(kMonitorVersionNewer);
  return Done(0);
}

// The bytes go out without a frame, as the printer is not in monitor mode yet. The result is taken
// before the flush, which may set a new one.
bool MonitorLink::SendGoToMonitorBytes() {
  static const std::uint8_t kGoToMonitor[] = {0x1D, 0x55, 0x4D};
  port->Write(kGoToMonitor, sizeof kGoToMonitor);
  const bool written = port->lastResult == 0;
  port->Flush();
  return written;
}

ResultCode MonitorLink::GoToMonitor(int baudRate, int handshake, int retries) {
  if (!port) return Done(kNoObject);
  action = kActionGoingToMonitor;
  SetStatus("Going to monitor mode...");
  const bool wasOpen = port->IsOpen();
  ClearProgress();
  if (retries <= 0) retries = 20;
  PortAddress* address = port->GetAddress();
  // A failing open or close ends the operation with the port's error.
  auto finish = [&](ResultCode code) {
    // Leaves the port as it was found: one that was opened here is closed again.
    if (!wasOpen && port->IsOpen()) port->Close();
    action = kActionIdle;
    return Done(code);
  };
  // followDevice: a device that failed under the query (an adapter inside the printer that went
  // only after it was opened again) is waited for and opened anew.
  auto pollIdentity = [&](int rounds, bool followDevice = false) {
    for (int i = 0; i < rounds && !aborted.load(); ++i) {
      SleepMs(500);
      StepProgress();
      const ResultCode r = QueryIdentity();
      if (r == 0) break;
      // Silence from a restarting printer just uses up a round. Only a failed send or receive
      // means that the device itself has gone.
      if (!followDevice || (r != kPortReceiveFailed && r != kPortSendFailed)) continue;
      port->Close();
      if (port->WaitForReattach(kReattachMs) == 0) port->Open();
    }
  };

  if (SerialAddress* serial = address ? address->AsSerial() : nullptr) {
    progress[kProgressTotal] = retries;
    if (port->IsOpen() && !port->Close()) return finish(port->lastResult);
    // The request has to go out at the printer's normal speed, while the monitor is then addressed
    // at 115200. The port is closed around each change so that the new settings apply when it
    // opens.
    serial->baudRate = baudRate;
    serial->handshake = handshake;
    if (!port->Open()) return finish(port->lastResult);
    SendGoToMonitorBytes();
    // A USB-serial adapter may report its output drained while the bytes are still in its FIFO;
    // changing the line speed then would garble them.
    SleepMs(kLineSettleMs);
    if (!port->Close()) return finish(port->lastResult);
    serial->baudRate = 115200;
    serial->handshake = SerialAddress::kNoHandshake;
    // An adapter inside the printer goes away while it restarts.
    port->WaitForReattach(kReattachMs);
    if (!port->Open()) return finish(port->lastResult);
    pollIdentity(retries, true);
  } else if (address && address->AsUsb()) {
    progress[kProgressTotal] = retries;
    if (!port->IsOpen() && !port->Open()) return finish(port->lastResult);
    const bool written = SendGoToMonitorBytes();
    if (!port->Close()) return finish(port->lastResult);
    // Checked only after the close, so a failed request does not leave the port open.
    if (!written) return finish(kGoToMonitorNotSent);
    port->WaitForReattach(kReattachMs);
    SleepMs(500);
    if (!port->Open()) return finish(port->lastResult);
    pollIdentity(retries);
  } else if (address && address->IsKind("PAR")) {
    SendGoToMonitorBytes();
    pollIdentity(retries);
  } else if (address && address->AsEthernet()) {
    progress[kProgressTotal] = retries;
    if (port->IsOpen() && !port->Close()) return finish(port->lastResult);
    if (!port->Open()) return finish(port->lastResult);
    SendGoToMonitorBytes();
    if (!port->Close()) return finish(port->lastResult);
    // The printer drops the connection as it restarts; each round opens a new one.
    for (int i = 0; i < retries && !aborted.load(); ++i) {
      if (port->IsOpen() || port->Open()) {
        SleepMs(500);
        StepProgress();
        if (QueryIdentity() == 0) break;
        port->Close();
      } else {
        SleepMs(500);
      }
    }
  }
  return finish(port->lastResult);
}

ResultCode MonitorLink::Disconnect() {
  action = kActionClosing;
  if (connected.load()) {
    // The port must be closed and its line settings restored before the pointer is dropped. The
    // port object is not deleted.
    if (port->IsOpen()) port->Close();
    PortAddress* address = port->GetAddress();
    if (address && address->AsSerial())
      port->SetAddress(SerialAddress(address->number, savedBaudRate, savedHandshake));
    port = nullptr;
    connected = false;
  }
  action = kActionIdle;
  return Done(0);
}

ResultCode MonitorLink::LeaveMonitor() {
  if (!connected.load()) return Done(kNoPrinterConnected);
  // One attempt plus one for every ten retries: 20 retries give 3 attempts, and fewer than 10 give
  // a single one.
  const int attempts = retryCount / 10 + 1;
  for (int i = 0; i < attempts; ++i) {
    port->PurgeInput();
    port->PurgeOutput();
    if (SendPacket(kCmdLeave, nullptr, 0, nullptr) != 0) continue;
    port->Flush();
    std::uint8_t answer = 0;
    int received = 0;
    if (ReceivePacket(answer, 2000, nullptr, 0, received) == 0) break;
  }
  // The link is closed and 0 is returned even if the printer never confirmed.
  Disconnect();
  return Done(0);
}

ResultCode MonitorLink::ProbeMonitor(CPort* probePort, std::string& text, int& probeFamily, int retries) {
  if (!probePort) return Done(kNoObject);
  if (probePort->IsOpen()) probePort->Close();
  probePort->SetReadTimeout(100);
  // Going to monitor mode is not allowed here, so a probe does not switch over a printer that is
  // working normally.
  ResultCode r = Connect(probePort, false, retries);
  if (r == 0 || r == kMonitorVersionNewer) {
    probeFamily = family;
    switch (family) {
      case 2:
        text = "GVN is in Monitor mode";
        break;
      case 1:
        text = "GVN(PLD) is in Monitor mode";
        break;
      case 3:
        text = "KIOSK is in Monitor mode";
        break;
      default:
        break;
    }
  }
  Disconnect();
  return Done(r);
}

}  // namespace varrow
