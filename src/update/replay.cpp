/*
 * Checks a recorded flash session and plays it back to a printer. ParseReplayFile turns the bytes
 * into records and refuses the file at the first problem; ReplayToPrinter then connects, compares
 * the file with what the printer has, and sends erases and program blocks in file order. The
 * sending half relies on what the parser proved: known command codes, exact payload lengths, and
 * blocks that have all their data. It must therefore be given only a file whose parse returned 0.
 * The awaitAnswer mark set while parsing tells it where each block ends.
 */
#include "update/replay.h"

#include <algorithm>
#include <iterator>

#include "base/file_read.h"
#include "package/element.h"
#include "results/crc16.h"
#include "update/update_log.h"

namespace varrow {
namespace {

constexpr std::uint8_t kFirstDataCode = 0x61, kLastDataCode = 0x63;
constexpr int kDataAnswerTimeout = 2000;

bool IsData(std::uint8_t code) { return code >= kFirstDataCode && code <= kLastDataCode; }

// Reads a little-endian number of up to four bytes, highest byte first: 00 14 00 00 gives 0x1400.
std::uint32_t Le(const std::uint8_t* p, int width) {
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// What a record does, for messages: "erase of sector 0x1400 (MCU_FLASH)".
std::string Describe(const ReplayRecord& r) {
  // Needs a parsed record, because the address is read without a length check. A body is two CRC
  // bytes, one more byte, the code at index 3 and the payload from index 4.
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

// Records are counted from 1 for the reader, while the offset counts from 0 and points at the
// record's length byte.
std::string Where(std::size_t index, std::size_t offset) {
  return FormatLine("record %zu at byte %zu", index + 1, offset);
}

// One pass over an output binary, record by record; the first problem ends it.
class ReplayParser {
 public:
  ReplayParser(const std::uint8_t* bytes, std::size_t length, ReplayFile& file, std::string& problem)
      : bytes(bytes), length(length), file(file), problem(problem) {}

  // Each record is a length byte followed by that many body bytes, and a length of 0 closes the
  // file. A nonzero result leaves file.records empty, but the counters keep what was counted so
  // far.
  ResultCode Parse() {
    file = ReplayFile{};
    problem.clear();
    if (!bytes || length == 0) return Refuse(kFileEmpty, "the file is empty");
    for (;;) {
      if (at >= length) return Refuse(kFileSizeError, "the file ends without its closing 0x00 byte");
      if (bytes[at] == 0) break;
      ReplayRecord record;
      // The record joins the list only after both checks pass. Until then records.size() is the
      // index it will get and at is still its start, which Here and TakeCommand both use.
      if (ResultCode r = TakeRecord(record); r != 0) return r;
      const ResultCode r = IsData(record.code) ? TakeData(record) : TakeCommand(record);
      if (r != 0) return r;
      at += 1 + record.body.size();
      file.records.push_back(std::move(record));
    }
    // A closing byte inside an open block means that data is missing, so this is reported before
    // the other end-of-file checks.
    if (blockBytesLeft != 0) return Refuse(kFileSizeMismatch, BlockShort());
    if (file.records.empty()) return Refuse(kFileEmpty, "the file holds no record");
    // What follows the closing byte is no part of a recording: the file is not what it claims.
    if (at + 1 != length)
      return Refuse(kFileSizeError,
                    FormatLine("%zu bytes follow the closing 0x00 byte at byte %zu", length - at - 1, at));
    return 0;
  }

 private:
  ResultCode Refuse(ResultCode code, const std::string& why) {
    problem = why;
    file.records.clear();
    return code;
  }
  std::string Here() const { return Where(file.records.size(), at); }
  // Call it only while a block is open, since blockRecord names no valid record before the first
  // program command.
  std::string BlockShort() const {
    return Where(blockRecord, file.records[blockRecord].offset) +
           FormatLine(": its program block lacks %llu data bytes", static_cast<unsigned long long>(blockBytesLeft));
  }

  // The record at `at`: its length byte, its body and the body's CRC.
  ResultCode TakeRecord(ReplayRecord& record) {
    const std::size_t n = bytes[at];
    // Four bytes are the least a body can have: the CRC, one byte and the code. The later size() -
    // 4 relies on this.
    if (n < 4) return Refuse(kPacketTooShort, Here() + FormatLine(": a length of %zu is shorter than a packet body", n));
    // The loop in Parse has shown that at is below length, so the subtraction can't wrap.
    if (n > length - at - 1)
      return Refuse(kFileSizeError,
                    Here() + FormatLine(": its length byte says %zu bytes, %zu are left", n, length - at - 1));
    record.offset = at;
    record.body.assign(bytes + at + 1, bytes + at + 1 + n);
    const std::uint8_t* body = record.body.data();
    // The CRC is stored low byte first and covers the body from index 2 on, not itself: bytes 34
    // 12 stand for 0x1234.
    const std::uint16_t stored = static_cast<std::uint16_t>(body[0] | body[1] << 8);
    const std::uint16_t computed = Crc16(body + 2, n - 2, 0xFFFF);
    if (stored != computed)
      return Refuse(kPacketCrcWrong,
                    Here() + FormatLine(": its CRC is 0x%04X, its body gives 0x%04X", stored, computed));
    record.code = body[3];
    return 0;
  }

  // A data packet: it belongs to the open program block and may not overfill it.
  ResultCode TakeData(ReplayRecord& record) {
    const std::size_t payload = record.body.size() - 4;
    if (blockBytesLeft == 0) return Refuse(kFileSizeMismatch, Here() + ": a data packet outside a program block");
    if (payload > blockBytesLeft)
      return Refuse(kFileSizeMismatch, Here() + ": more data than its program block announced");
    blockBytesLeft -= payload;
    // A data packet does not name its flash, so it takes the location of the command that opened
    // the block.
    record.location = file.records[blockRecord].location;
    ++file.dataPackets;
    file.largestData = std::max(file.largestData, static_cast<int>(payload));
    // Only the packet that completes the block is answered. With 600 bytes sent as 250, 250 and
    // 100, the third one waits.
    if (blockBytesLeft == 0) {
      record.awaitAnswer = true;
      record.answerTimeout = kDataAnswerTimeout;
    }
    return 0;
  }

  // An erase or a program block; the block before it must have had all its data.
  ResultCode TakeCommand(ReplayRecord& record) {
    const std::size_t payload = record.body.size() - 4;
    FlashCommandInfo info;
    if (!DescribeFlashCommand(record.code, info))
      return Refuse(kWrongMonitorCommand,
                    Here() + FormatLine(": code 0x%02X is no erase, program or data packet", record.code));
    if (blockBytesLeft != 0) return Refuse(kFileSizeMismatch, BlockShort());
    if (payload != static_cast<std::size_t>(info.payloadLength))
      return Refuse(kWrongMonitorCommand,
                    Here() + FormatLine(": a payload of %zu bytes, the command takes %d", payload, info.payloadLength));
    record.location = info.location;
    // One bit per location; ReplayToPrinter tests them against the flashes the printer has.
    file.locations = static_cast<std::uint8_t>(file.locations | 1 << info.location);
    if (info.kind == FlashCommandKind::kErase) {
      ++file.erases;
      record.awaitAnswer = true;
      record.answerTimeout = info.answerTimeout;
      return 0;
    }
    ++file.blocks;
    // The length field counts units: words on DSP flash, bytes elsewhere.
    const int lengthAt = info.kind == FlashCommandKind::kFirstBlock ? (IsWordAddressed(info.location) ? 4 : 2) : 0;
    const std::uint32_t units = Le(record.body.data() + 4 + lengthAt, 2);
    // Kept in bytes so that packet sizes can be taken off directly: 0x80 units are 256 bytes on
    // word-addressed flash and 128 elsewhere.
    blockBytesLeft = static_cast<std::uint64_t>(units) * (IsWordAddressed(info.location) ? 2 : 1);
    // The command is not in the list yet; this is the index it gets when Parse appends it.
    blockRecord = file.records.size();
    if (blockBytesLeft == 0) {  // an empty block is answered at once
      record.awaitAnswer = true;
      record.answerTimeout = info.answerTimeout;
    }
    return 0;
  }

  const std::uint8_t* const bytes;
  const std::size_t length;
  ReplayFile& file;
  std::string& problem;
  std::size_t at = 0;
  std::uint64_t blockBytesLeft = 0;  // data still owed to the open program block
  std::size_t blockRecord = 0;
};

}  // namespace

ResultCode ParseReplayFile(const std::uint8_t* bytes, std::size_t length, ReplayFile& file, std::string& problem) {
  return ReplayParser(bytes, length, file, problem).Parse();
}

// A file that can't be read gives the refusal's own code and an emptied result, so nothing from an
// earlier load stays behind. The records copy their bytes, so the local buffer may go.
ResultCode LoadReplayFile(const std::string& path, ReplayFile& file, std::string& problem) {
  std::string bytes;
  FileRefusal refusal;
  if (!ReadInputFile(path, kReplayFileLimit, bytes, &refusal)) {
    file = ReplayFile{};
    problem = refusal.Text();
    return refusal.Code();
  }
  return ParseReplayFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), file, problem);
}

namespace {

constexpr int kReplayAttempts = 5;

// One recorded program block: its command record, its data records, where it writes.
struct ReplayBlock {
  std::size_t first = 0, last = 0;  // record indices: the command, the last data packet
  int location = 0;
  std::uint32_t address = 0, units = 0;
  std::uint8_t dataCode = 0x61;
};

// Reads the block that starts at record `index`; a next-block command writes where the previous
// block of its location ended.
ReplayBlock BlockAt(const ReplayFile& file, std::size_t index, std::uint32_t (&ends)[kLocationCount],
                    std::uint8_t (&codes)[kLocationCount]) {
  const ReplayRecord& command = file.records[index];
  FlashCommandInfo info;
  DescribeFlashCommand(command.code, info);
  ReplayBlock block;
  block.first = block.last = index;
  block.location = command.location;
  const std::uint8_t* p = command.body.data() + 4;
  const int width = IsWordAddressed(block.location) ? 4 : 2;
  if (info.kind == FlashCommandKind::kFirstBlock) {
    block.address = Le(p, width);
    block.units = Le(p + width, 2);
    block.dataCode = p[width + 2];
  } else {
    block.address = ends[block.location];
    block.units = Le(p, 2);
    block.dataCode = codes[block.location];
  }
  while (!file.records[block.last].awaitAnswer) ++block.last;
  ends[block.location] = block.address + block.units;
  codes[block.location] = block.dataCode;
  return block;
}

// Waits for the answer to what was just sent.
ResultCode AwaitAnswer(MonitorLink& link, CPort* port, int timeout) {
  // Flushed first, so that the timeout does not start while the request is still in the port's
  // output. Only the result code matters; the answer byte is dropped.
  port->Flush();
  std::uint8_t answer = 0;
  int received = 0;
  return link.ReceivePacket(answer, timeout, nullptr, 0, received);
}

// Both ends are included. Bodies go out as recorded, with their CRC, and the first failure stops
// the run.
ResultCode SendRecords(MonitorLink& link, const ReplayFile& file, std::size_t first, std::size_t last) {
  for (std::size_t i = first; i <= last; ++i)
    if (ResultCode r = link.SendRawBody(file.records[i].body.data(), static_cast<int>(file.records[i].body.size()));
        r != 0)
      return r;
  return 0;
}

// An erase whose answer was lost or spoilt is sent again: erasing twice does no harm.
ResultCode ReplayErase(MonitorLink& link, CPort* port, const ReplayRecord& record) {
  ResultCode r = 0;
  for (int attempt = 0; attempt < kReplayAttempts && !link.Aborted(); ++attempt) {
    // Throws away a late answer to the previous try, which could otherwise pass for the answer to
    // this one.
    port->PurgeInput();
    r = link.SendRawBody(record.body.data(), static_cast<int>(record.body.size()));
    if (r == 0) r = AwaitAnswer(link, port, record.answerTimeout);
    if (r == 0) return 0;
  }
  return r;
}

// A block whose answer was lost is resumed from the monitor's write pointer, as an update does.
ResultCode ReplayBlockData(MonitorLink& link, CPort* port, const ReplayFile& file, const ReplayBlock& block) {
  port->PurgeInput();
  ResultCode r = SendRecords(link, file, block.first, block.last);
  if (r == 0) r = AwaitAnswer(link, port, file.records[block.last].answerTimeout);
  if (r == 0 || link.Aborted()) return r;

  // Any nonzero start would do: the loop has to be entered, and an abort before the first query
  // must not look like an answer.
  ResultCode asked = 0x20003;
  for (int attempt = 0; attempt < 20 && asked != 0 && !link.Aborted(); ++attempt) {
    port->PurgeInput();
    asked = link.QueryIdentity();
  }
  // Without the monitor's reply there is no write pointer to go by, so the first error is
  // returned.
  if (asked != 0) return r;
  const std::uint32_t pointer = link.WritePointer(block.location);
  // A pointer outside the block means that nothing of it counts as written. For a block at 0x1000
  // with 0x200 units, a pointer of 0x1180 gives 0x180 done and 0x80 to go. The lower bound is
  // tested first because the difference is unsigned.
  const std::uint32_t done =
      (pointer < block.address || pointer - block.address > block.units) ? 0 : pointer - block.address;
  // Everything was written and only the answer got lost.
  if (done == block.units) return 0;
  Bytes data;
  for (std::size_t i = block.first + 1; i <= block.last; ++i)
    data.insert(data.end(), file.records[i].body.begin() + 4, file.records[i].body.end());
  const std::uint32_t unit = IsWordAddressed(block.location) ? 2 : 1;
  std::uint32_t written = 0;
  // done counts units and data holds bytes, hence the factor: 0x180 words skip 0x300 bytes. The
  // data code goes in as an index, 0x61 being 0.
  return link.WriteFlash(block.location, block.dataCode - kFirstDataCode, block.address + done, block.units - done,
                         data.data() + static_cast<std::size_t>(done) * unit, written, 0, 10);
}

}  // namespace

// Returns 0 when the whole file was sent; otherwise problem says why. onProgress may be empty, and
// is called on the calling thread before each erase or block.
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
  // The connection state decides, not the code alone, and a failed connection without a code still
  // returns an error.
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
  // Recorded packets are sent unsplit, so the largest one has to fit this printer.
  if (file.largestData > link.MaxPacketSize())
    return refuse(kPacketSizeTooBig,
                  FormatLine("the file holds data packets of %d bytes, this printer takes %d at most", file.largestData,
                             link.MaxPacketSize()));

  std::uint32_t ends[kLocationCount] = {};
  std::uint8_t codes[kLocationCount] = {kFirstDataCode, kFirstDataCode, kFirstDataCode, kFirstDataCode};
  // i is always at an erase or a program command here, because a block's data records are skipped
  // together with it.
  for (std::size_t i = 0; i < file.records.size();) {
    const ReplayRecord& record = file.records[i];
    report(Describe(record));
    // A failure from here on leaves the printer in its monitor, ready for another attempt.
    auto fail = [&](ResultCode code) {
      // i still names the failed command, as it moves on only after success.
      problem = Where(i, record.offset) + " (" + Describe(record) + "): the printer answered: " + ResultText(code);
      link.Disconnect();
      return code;
    };
    FlashCommandInfo info;
    DescribeFlashCommand(record.code, info);
    std::size_t next = i + 1;
    if (info.kind == FlashCommandKind::kErase) {
      if (ResultCode r = ReplayErase(link, port, record); r != 0) return fail(r);
    } else {
      const ReplayBlock block = BlockAt(file, i, ends, codes);
      if (ResultCode r = ReplayBlockData(link, port, file, block); r != 0) return fail(r);
      next = block.last + 1;
    }
    progress.recordsDone = i = next;
  }
  port->Flush();
  report("Leaving the monitor");
  link.LeaveMonitor();
  report("done...");
  return 0;
}

}  // namespace varrow
