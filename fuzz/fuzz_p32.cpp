// The serial reflash of a PLD printer on arbitrary .p32 files, against the virtual printer's PLD
// firmware and loader in the same process (no line between them, no restart delay).
//   input[0]  bit 0: the key is sent before the firmware; bit 1: after it; bit 2: the printer is
//             a ZRT 418 (reflashed at 57600); bit 3: it is write protected until unlocked
//   input[1..10] the serial number the printer keeps, input[11] its tested flag
//   input[12..] the file
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <thread>

#include "line_port.h"
#include "ports/port.h"
#include "scratch_path.h"
#include "short_sleeps.h"
#include "sim/core.h"
#include "update/pld_monitor.h"

namespace {

using varrow::Bytes;

// A serial port whose far end is a virtual printer's core: what is written reaches it at the
// port's line speed, what it answers is read back. A read waits only as long as the printer may
// hold an answer back (a command that could still grow waits 30 ms for more).
class CorePort : public varrow::fuzz::QuietPort {
 public:
  explicit CorePort(varrow::sim::Core& printer) : core(printer), session(varrow::sim::LinkKind::Serial) {}

  bool SetAddress(const varrow::PortAddress& wanted) override {
    const varrow::SerialAddress* serial = wanted.AsSerial();
    if (!serial) return SetResult(varrow::kPortWrongKind), false;
    baud = serial->baudRate;
    address = wanted.Clone();
    SetResult(0);
    return true;
  }
  varrow::PortAddress* GetAddress() override { return address.get(); }
  int Write(const std::uint8_t* bytes, int length) override {
    Take(core.Receive(session, bytes, static_cast<std::size_t>(length), baud));
    SetResult(0);
    return length;
  }
  std::uint8_t ReadByte() override {
    for (int waited = 0; input.empty() && waited < kAnswerWaitMs; ++waited) {
      Take(core.Tick(session));
      if (input.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (input.empty()) {
      SetResult(varrow::kPortReadTimeout);
      return 0;
    }
    const std::uint8_t byte = input.front();
    input.pop_front();
    SetResult(0);
    return byte;
  }
  int Read(std::uint8_t* buffer, int length) override {
    int n = 0;
    while (n < length) {
      buffer[n] = ReadByte();
      if (lastResult != 0) break;
      ++n;
    }
    SetResult(n == 0 && length > 0 ? varrow::kPortReadTimeout : 0);
    return n;
  }
  bool PurgeInput() override {
    input.clear();
    return true;
  }
  int InputCount() override { return static_cast<int>(input.size()); }

 private:
  void Take(const varrow::sim::LinkOutput& out) { input.insert(input.end(), out.bytes.begin(), out.bytes.end()); }

  static constexpr int kAnswerWaitMs = 40;

  varrow::sim::Core& core;
  varrow::sim::Session session;
  std::unique_ptr<varrow::PortAddress> address;
  int baud = 9600;
  std::deque<std::uint8_t> input;
};

std::string FirmwarePath() {
  static const std::string path = varrow::fuzz::ScratchPath("p32") + ".p32";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varrow;
  if (size < 12) return 0;
  sim::Profile profile = sim::Profile::Pld();
  profile.restartMs = 0;
  profile.writeProtected = (data[0] & 8) != 0;
  if (data[0] & 4) profile.identity = "PLD ZRT 418 V2";
  profile.serialNumber.assign(data + 1, data + 11);
  profile.testedFlag = data[11];
  sim::Core core(profile);
  if (!core.Valid()) return 0;

  const std::string path = FirmwarePath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  const bool written = std::fwrite(data + 12, 1, size - 12, file) == size - 12;
  if (std::fclose(file) != 0 || !written) return 0;

  CorePort port(core);
  port.SetAddress(SerialAddress(1, profile.baud, profile.handshake));
  CPLDMonitor monitor;
  monitor.AttachPort(&port);
  monitor.SetFirmwarePath(path);
  monitor.cryptBefore = (data[0] & 1) != 0;
  monitor.cryptAfter = (data[0] & 2) != 0;
  monitor.Reflash();
  if (monitor.Percent() < 0 || monitor.Percent() > 100) __builtin_trap();
  ::unlink(path.c_str());
  return 0;
}
