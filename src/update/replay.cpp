#include "update/replay.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "package/element.h"
#include "results/crc16.h"
#include "update/update_log.h"

namespace varrow {
namespace {

constexpr std::uint8_t kFirstDataCode = 0x61, kLastDataCode = 0x63;
constexpr int kDataAnswerTimeout = 2000;

bool IsData(std::uint8_t code) { return code >= kFirstDataCode && code <= kLastDataCode; }

std::uint32_t Le(const std::uint8_t* p, int width) {
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// What a record does, for messages: "erase of sector 0x1400 (MCU_FLASH)".
std::string Describe(const ReplayRecord& r) {
  FlashCommandInfo info;
  if (IsData(r.code) || !DescribeFlashCommand(r.code, info)) return FormatLine("data packet (code 0x%02X)", r.code);
  const std::uint8_t* p = r.body.data() + 4;
  const int width = IsWordAddressed(info.location) ? 4 : 2;
  switch (info.kind) {
    case FlashCommandKind::kErase:
      return FormatLine("erase of sector 0x%X (%s)", Le(p, width), LocationName(info.location));
    case FlashCommandKind::kFirstBlock:
      return FormatLine("program block at 0x%X (%s)", Le(p, width), LocationName(info.location));
    default:
      return FormatLine("next program block (%s)", LocationName(info.location));
  }
}

std::string Where(std::size_t index, std::size_t offset) {
  return FormatLine("record %zu at byte %zu", index + 1, offset);
}

}  // namespace

ResultCode ParseReplayFile(const std::uint8_t* bytes, std::size_t length, ReplayFile& file, std::string& problem) {
  file = ReplayFile{};
  problem.clear();
  auto refuse = [&](ResultCode code, const std::string& why) {
    problem = why;
    file.records.clear();
    return code;
  };
  if (!bytes || length == 0) return refuse(kFileEmpty, "the file is empty");

  std::uint64_t blockBytesLeft = 0;  // data still owed to the open program block
  std::size_t blockRecord = 0;
  std::size_t at = 0;
  for (;;) {
    const std::size_t index = file.records.size();
    if (at >= length) return refuse(kFileSizeError, "the file ends without its closing 0x00 byte");
    const std::size_t n = bytes[at];
    if (n == 0) break;
    if (n < 4)
      return refuse(kPacketTooShort,
                    Where(index, at) + FormatLine(": a length of %zu is shorter than a packet body", n));
    if (n > length - at - 1)
      return refuse(kFileSizeError, Where(index, at) + FormatLine(": its length byte says %zu bytes, %zu are left", n,
                                                                  length - at - 1));
    ReplayRecord record;
    record.offset = at;
    record.body.assign(bytes + at + 1, bytes + at + 1 + n);
    const std::uint8_t* body = record.body.data();
    const std::uint16_t stored = static_cast<std::uint16_t>(body[0] | body[1] << 8);
    const std::uint16_t computed = Crc16(body + 2, n - 2, 0xFFFF);
    if (stored != computed)
      return refuse(kPacketCrcWrong,
                    Where(index, at) + FormatLine(": its CRC is 0x%04X, its body gives 0x%04X", stored, computed));
    record.code = body[3];
    const std::size_t payload = n - 4;

    if (IsData(record.code)) {
      if (blockBytesLeft == 0)
        return refuse(kFileSizeMismatch, Where(index, at) + ": a data packet outside a program block");
      if (payload > blockBytesLeft)
        return refuse(kFileSizeMismatch, Where(index, at) + ": more data than its program block announced");
      blockBytesLeft -= payload;
      record.location = file.records[blockRecord].location;
      ++file.dataPackets;
      file.largestData = std::max(file.largestData, static_cast<int>(payload));
      if (blockBytesLeft == 0) {
        record.awaitAnswer = true;
        record.answerTimeout = kDataAnswerTimeout;
      }
    } else {
      FlashCommandInfo info;
      if (!DescribeFlashCommand(record.code, info))
        return refuse(kWrongMonitorCommand,
                      Where(index, at) + FormatLine(": code 0x%02X is no erase, program or data packet", record.code));
      if (blockBytesLeft != 0)
        return refuse(kFileSizeMismatch, Where(blockRecord, file.records[blockRecord].offset) +
                                             FormatLine(": its program block lacks %llu data bytes",
                                                        static_cast<unsigned long long>(blockBytesLeft)));
      if (payload != static_cast<std::size_t>(info.payloadLength))
        return refuse(kWrongMonitorCommand,
                      Where(index, at) +
                          FormatLine(": a payload of %zu bytes, the command takes %d", payload, info.payloadLength));
      record.location = info.location;
      file.locations = static_cast<std::uint8_t>(file.locations | 1 << info.location);
      if (info.kind == FlashCommandKind::kErase) {
        ++file.erases;
        record.awaitAnswer = true;
        record.answerTimeout = info.answerTimeout;
      } else {
        ++file.blocks;
        // The length field counts units: words on DSP flash, bytes elsewhere.
        const int lengthAt = info.kind == FlashCommandKind::kFirstBlock ? (IsWordAddressed(info.location) ? 4 : 2) : 0;
        const std::uint32_t units = Le(body + 4 + lengthAt, 2);
        blockBytesLeft = static_cast<std::uint64_t>(units) * (IsWordAddressed(info.location) ? 2 : 1);
        blockRecord = index;
        if (blockBytesLeft == 0) {  // an empty block is answered at once
          record.awaitAnswer = true;
          record.answerTimeout = info.answerTimeout;
        }
      }
    }
    file.records.push_back(std::move(record));
    at += 1 + n;
  }
  if (blockBytesLeft != 0)
    return refuse(kFileSizeMismatch, Where(blockRecord, file.records[blockRecord].offset) +
                                         FormatLine(": its program block lacks %llu data bytes",
                                                    static_cast<unsigned long long>(blockBytesLeft)));
  return 0;
}

ResultCode LoadReplayFile(const std::string& path, ReplayFile& file, std::string& problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    file = ReplayFile{};
    problem = "the file cannot be opened";
    return kFileNotFound;
  }
  const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    file = ReplayFile{};
    problem = "the file cannot be read";
    return kFileReadError;
  }
  return ParseReplayFile(bytes.data(), bytes.size(), file, problem);
}

ResultCode ReplayToPrinter(MonitorLink& link, CPort* port, const ReplayFile& file, std::string& problem,
                           const std::function<void(const ReplayProgress&)>& onProgress) {
  problem.clear();
  ReplayProgress progress;
  progress.recordsTotal = file.records.size();
  auto report = [&](const std::string& status) {
    progress.status = status;
    if (onProgress) onProgress(progress);
  };
  if (!port) {
    problem = "no port";
    return kNoObject;
  }

  report("Connecting to monitor");
  const ResultCode connected = link.Connect(port, true, 0);
  if (!link.IsConnected()) {
    problem = "Fail to connect...";
    return connected != 0 ? connected : kNoPrinterConnected;
  }
  // Checked before anything is sent: the printer is then left as it was, out of its monitor.
  auto refuse = [&](ResultCode code, const std::string& why) {
    problem = why;
    link.LeaveMonitor();
    return code;
  };
  for (int location : {MCU_FLASH, DSP_FLASH, KIOSK_FLASH})
    if ((file.locations >> location & 1) && !link.IsPresent(location))
      return refuse(kLocationNotInPrinter,
                    std::string("the file writes ") + LocationName(location) + ", which this printer lacks");
  if (file.largestData > link.MaxPacketSize())
    return refuse(kPacketSizeTooBig,
                  FormatLine("the file holds data packets of %d bytes, this printer takes %d at most", file.largestData,
                             link.MaxPacketSize()));

  for (std::size_t i = 0; i < file.records.size(); ++i) {
    const ReplayRecord& record = file.records[i];
    const bool command = !IsData(record.code);
    if (command) {
      port->PurgeInput();  // an answer can only belong to what is sent from here on
      report(Describe(record));
    }
    // A failure from here on leaves the printer in its monitor, ready for another attempt.
    auto fail = [&](ResultCode code, const char* what) {
      problem = Where(i, record.offset) + " (" + Describe(record) + "): " + what + ": " + ResultText(code);
      link.Disconnect();
      return code;
    };
    if (ResultCode r = link.SendRawBody(record.body.data(), static_cast<int>(record.body.size())); r != 0)
      return fail(r, "not sent");
    if (record.awaitAnswer) {
      port->Flush();
      std::uint8_t answer = 0;
      int received = 0;
      if (ResultCode r = link.ReceivePacket(answer, record.answerTimeout, nullptr, 0, received); r != 0)
        return fail(r, "the printer answered");
    }
    progress.recordsDone = i + 1;
  }
  port->Flush();
  report("Leaving the monitor");
  link.LeaveMonitor();
  report("done...");
  return 0;
}

}  // namespace varrow
