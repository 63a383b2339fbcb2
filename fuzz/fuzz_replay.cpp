// The output binary reader on arbitrary files, and a replay of what it accepts.
//   input[0]  bit 0: each record's CRC is made right first, so that the later checks are reached
//             bit 1: an accepted file is replayed to a monitor that acknowledges every answer
//             bit 2: that monitor is of the 0x8x kind (it has the kiosk flash)
//   input[1..] the file
#include <cstdint>
#include <string>
#include <vector>

#include "line_port.h"
#include "results/crc16.h"
#include "short_sleeps.h"
#include "update/replay.h"

namespace {

using varrow::Bytes;

// Walks the length bytes and writes the CRC each record's body gives.
void FixCrcs(Bytes& file) {
  for (std::size_t at = 0; at < file.size() && file[at] != 0;) {
    const std::size_t n = file[at];
    if (n < 4 || n > file.size() - at - 1) return;
    std::uint8_t* body = file.data() + at + 1;
    const std::uint16_t crc = varrow::Crc16(body + 2, n - 2, 0xFFFF);
    body[0] = static_cast<std::uint8_t>(crc);
    body[1] = static_cast<std::uint8_t>(crc >> 8);
    at += 1 + n;
  }
}

void Replay(const varrow::ReplayFile& file, bool extended) {
  varrow::fuzz::LinePort port;
  port.line = varrow::fuzz::IdentityFrame(extended);
  std::uint8_t sequence = 1;
  for (const varrow::ReplayRecord& record : file.records) {
    if (!record.awaitAnswer) continue;
    const Bytes ack = varrow::test::Frame(sequence++, 0x00);
    port.line.insert(port.line.end(), ack.begin(), ack.end());
  }
  varrow::MonitorLink link;
  // Connecting reads nothing past the identity frame, so the first read past the end is a record's.
  port.onEnd = [&] { link.Abort(); };
  std::string problem;
  varrow::ReplayToPrinter(link, &port, file, problem);
  link.Disconnect();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varrow;
  if (size < 1) return 0;
  Bytes bytes(data + 1, data + size);
  if (data[0] & 1) FixCrcs(bytes);
  ReplayFile file;
  std::string problem;
  const ResultCode r = ParseReplayFile(bytes.empty() ? nullptr : bytes.data(), bytes.size(), file, problem);
  if (r != 0) {
    if (problem.empty() || !file.records.empty()) __builtin_trap();  // a refusal says why and keeps nothing
    return 0;
  }
  if (file.records.empty()) __builtin_trap();
  for (const ReplayRecord& record : file.records)
    if (record.body.size() < 4 || record.offset + 1 + record.body.size() > bytes.size()) __builtin_trap();
  if (data[0] & 2) Replay(file, (data[0] & 4) != 0);
  return 0;
}
