#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "monitor/monitor_link.h"
#include "ports/port.h"

namespace varrow {

// One packet of an output binary, with what the replay does after sending it.
struct ReplayRecord {
  std::size_t offset = 0;  // of its length byte in the file
  Bytes body;              // CRC, sequence number, code, payload, exactly as recorded
  std::uint8_t code = 0;
  int location = 0;
  bool awaitAnswer = false;  // an erase, or the last data packet of a program block
  int answerTimeout = 0;
};

// A parsed output binary: erase, program and data packets up to the closing 0x00 byte.
struct ReplayFile {
  std::vector<ReplayRecord> records;
  int erases = 0;
  int blocks = 0;
  int dataPackets = 0;
  int largestData = 0;         // largest data packet payload, in bytes
  std::uint8_t locations = 0;  // bit per flash location written
};

// Parses an output binary image completely. A record whose length byte reaches past the end, a
// body shorter than 4 bytes, a body whose CRC is wrong, a code that is not an erase, program or
// data packet, data outside a program block or more or less data than a block announces (words
// on DSP_FLASH), or a missing closing 0x00 refuse the file; `problem` then says where.
ResultCode ParseReplayFile(const std::uint8_t* bytes, std::size_t length, ReplayFile& file, std::string& problem);
// Reads and parses the file; a folder, a FIFO, a device or a file over kReplayFileLimit bytes is
// refused unread, `problem` saying why.
ResultCode LoadReplayFile(const std::string& path, ReplayFile& file, std::string& problem);
// The packets of the largest package with their framing fit well below this.
inline constexpr std::uint64_t kReplayFileLimit = std::uint64_t{128} << 20;

struct ReplayProgress {
  std::size_t recordsDone = 0;
  std::size_t recordsTotal = 0;
  std::string status;
};

// Sends a parsed file to the printer on `port`: connects to its monitor as an update does
// (going to the monitor), sends each recorded body framed and escaped, waits for the answer
// after each erase and each program block, then leaves the monitor. A failure leaves the
// printer in its monitor and is returned with `problem` naming the record. Nothing is sent when
// the printer lacks a location the file writes, or takes smaller data packets than it holds.
ResultCode ReplayToPrinter(MonitorLink& link, CPort* port, const ReplayFile& file, std::string& problem,
                           const std::function<void(const ReplayProgress&)>& onProgress = nullptr);

}  // namespace varrow
