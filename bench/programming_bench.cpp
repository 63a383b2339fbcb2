// Programming speed: MonitorLink::WriteFlash to the virtual printer
//  - over TCP loopback (a DQE printer, 1 MiB into its DSP flash), against a plain TCP transfer of
//    the same wire bytes in the same run;
//  - over a PTY whose line moves 115200 baud (a GVN printer, 16 KiB into its MCU flash), as
//    payload bytes per second against the line's 11,520 bytes per second.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "monitor/monitor_link.h"
#include "platform/config.h"
#include "ports/ethernet_port.h"
#include "ports/serial_port.h"
#include "sim/printer.h"

namespace {

using varrow::Bytes;

constexpr std::uint32_t kDspAddress = 0x80000;         // words: the upper half of the 2 MiB chip
constexpr std::uint32_t kDspWords = 0x80000;           // 1 MiB
constexpr std::uint32_t kMcuAddress = 0x8000;          // bytes, free sectors of the MCU map
constexpr std::uint32_t kMcuBytes = 16 * 1024;         // about 1.5 s at 115200 baud
constexpr double kLineBytesPerSecond = 115200 / 10.0;  // 10 bits per byte

Bytes Random(std::size_t size, unsigned seed) {
  Bytes data(size);
  std::mt19937 rng(seed);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  return data;
}

// The frames on the wire for recorded packets (length byte + body each): 0xC0, the body with
// 0xC0, 0xC1 and 0x7D escaped, 0xC1.
Bytes WireImage(const Bytes& records) {
  Bytes wire;
  for (std::size_t i = 0; i < records.size();) {
    const std::size_t length = records[i++];
    wire.push_back(0xC0);
    for (std::size_t k = 0; k < length && i < records.size(); ++k, ++i) {
      const std::uint8_t b = records[i];
      if (b == 0xC0 || b == 0xC1 || b == 0x7D) {
        wire.push_back(0x7D);
        wire.push_back(static_cast<std::uint8_t>(b ^ 0x20));
      } else {
        wire.push_back(b);
      }
    }
    wire.push_back(0xC1);
  }
  return wire;
}

varrow::sim::Profile InMonitor(varrow::sim::Profile p) {
  p.startInMonitor = true;
  return p;
}

struct TcpRig {
  varrow::sim::VirtualPrinter printer{InMonitor(varrow::sim::Profile::Dqe())};
  varrow::CEthernetPort port;
  varrow::MonitorLink link;
  Bytes data = Random(kDspWords * 2, 3);
  Bytes wire;  // what one WriteFlash of `data` sends
  std::string error;

  TcpRig() {
    const int tcp = printer.ServeTcp("127.0.0.1", 0);
    port.SetAddress(varrow::EthernetAddress(tcp, "127.0.0.1"));
    if (tcp <= 0 || link.Connect(&port, false, 0) != 0) {
      error = "no monitor over TCP: " + printer.LastError() + link.LastResultText();
      return;
    }
    Bytes records;
    link.capture = &records;
    if (!Write()) error = "WriteFlash over TCP failed: " + link.LastResultText();
    link.capture = nullptr;
    wire = WireImage(records);
  }
  bool Write() {
    printer.PokeFlash(varrow::sim::kDsp, kDspAddress * 2, Bytes(data.size(), 0xFF));
    std::uint32_t written = 0;
    return link.WriteFlash(varrow::DSP_FLASH, varrow::NOT_CRYPTED, kDspAddress, kDspWords, data.data(), written, 0,
                           10) == 0 &&
           written == kDspWords;
  }
};

TcpRig& Tcp() {
  static TcpRig rig;
  return rig;
}

void BM_WriteFlashTcp(benchmark::State& state) {
  TcpRig& rig = Tcp();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    rig.printer.PokeFlash(varrow::sim::kDsp, kDspAddress * 2, Bytes(rig.data.size(), 0xFF));
    state.ResumeTiming();
    std::uint32_t written = 0;
    if (rig.link.WriteFlash(varrow::DSP_FLASH, varrow::NOT_CRYPTED, kDspAddress, kDspWords, rig.data.data(), written, 0,
                            10) != 0 ||
        written != kDspWords)
      state.SkipWithError("WriteFlash failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rig.data.size()));
  state.counters["wire_bytes"] = static_cast<double>(rig.wire.size());
  state.counters["wire_Bps"] =
      benchmark::Counter(static_cast<double>(state.iterations() * rig.wire.size()), benchmark::Counter::kIsRate);
}

// The same wire bytes through a plain loopback connection to a reader that takes them and
// answers one byte when all have come.
void BM_PlainTcp(benchmark::State& state) {
  const Bytes& wire = Tcp().wire;
  if (wire.empty()) {
    state.SkipWithError("no wire image");
    return;
  }
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    state.SkipWithError("no loopback listener");
    close(listener);
    return;
  }
  std::atomic<bool> done{false};
  std::thread reader([&] {
    const int fd = accept(listener, nullptr, nullptr);
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::size_t got = 0;
    while (!done.load()) {
      const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
      if (got >= wire.size()) {
        got -= wire.size();
        const std::uint8_t ack = 1;
        if (send(fd, &ack, 1, MSG_NOSIGNAL) != 1) break;
      }
    }
    close(fd);
  });
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) state.SkipWithError("no connection");
  for (auto _ : state) {
    std::size_t sent = 0;
    while (sent < wire.size()) {
      const ssize_t n = send(fd, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    std::uint8_t ack = 0;
    if (sent != wire.size() || recv(fd, &ack, 1, 0) != 1) state.SkipWithError("plain transfer failed");
  }
  done = true;
  shutdown(fd, SHUT_RDWR);
  close(fd);
  reader.join();
  close(listener);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * wire.size()));
}

struct PtyRig {
  varrow::sim::VirtualPrinter printer{InMonitor(varrow::sim::Profile::Gvn())};
  varrow::CSerialPort port;
  varrow::MonitorLink link;
  Bytes data = Random(kMcuBytes, 5);
  std::size_t wireBytes = 0;
  std::string error;

  PtyRig() {
    const std::string tty = printer.ServeSerial();
    varrow::PlatformConfig config;
    config.comPaths[2] = tty;
    varrow::SetPlatformConfig(config);
    varrow::sim::FaultPlan line;
    line.throttleBaud = 115200;
    printer.SetFaults(line);
    port.SetAddress(varrow::SerialAddress(2, 115200, varrow::SerialAddress::kNoHandshake));
    if (tty.empty() || link.Connect(&port, false, 0) != 0) {
      error = "no monitor over the PTY: " + printer.LastError() + link.LastResultText();
      return;
    }
    Bytes records;
    link.capture = &records;
    if (!Write()) error = "WriteFlash over the PTY failed: " + link.LastResultText();
    link.capture = nullptr;
    wireBytes = WireImage(records).size();
  }
  bool Write() {
    std::uint32_t written = 0;
    return link.WriteFlash(varrow::MCU_FLASH, varrow::NOT_CRYPTED, kMcuAddress, kMcuBytes, data.data(), written, 0,
                           10) == 0 &&
           written == kMcuBytes;
  }
};

void BM_WriteFlashPty115200(benchmark::State& state) {
  static PtyRig rig;
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    rig.printer.PokeFlash(varrow::sim::kMcu, kMcuAddress, Bytes(kMcuBytes, 0xFF));
    state.ResumeTiming();
    if (!rig.Write()) state.SkipWithError("WriteFlash failed");
  }
  const double payload = static_cast<double>(state.iterations() * kMcuBytes);
  state.SetBytesProcessed(static_cast<std::int64_t>(payload));
  // Rates are divided by the time when the counters are reported.
  state.counters["line_ratio"] = benchmark::Counter(payload / kLineBytesPerSecond, benchmark::Counter::kIsRate);
  state.counters["wire_ratio"] = benchmark::Counter(
      static_cast<double>(state.iterations() * rig.wireBytes) / kLineBytesPerSecond, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_WriteFlashTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
// The same, with the CPU time of the whole process: the tool and the virtual printer.
BENCHMARK(BM_WriteFlashTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3)->MeasureProcessCPUTime();
BENCHMARK(BM_PlainTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_WriteFlashPty115200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
