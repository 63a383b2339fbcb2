// Programming speed: MonitorLink::WriteFlash to the virtual printer
//  - over TCP loopback (a DQE printer, 1 MiB into its DSP flash), against a plain TCP transfer of
//    the same wire bytes in the same run;
//  - over a PTY whose line moves 115200 baud (a GVN printer, 16 KiB into its MCU flash), as
//    payload bytes per second against the line's 11,520 bytes per second.
// Read-back speed: the command generator reading every element's data as `backup` does (a DQE
// printer holding a 512 KiB readable element, over TCP loopback), against a plain TCP transfer
// of the same number of bytes.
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

#include "monitor/command_generator.h"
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

// Bytes through a plain loopback connection to a reader that takes them and answers one byte
// when all have come.
void PlainTransfer(benchmark::State& state, const Bytes& wire) {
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

// The wire bytes of BM_WriteFlashTcp.
void BM_PlainTcp(benchmark::State& state) { PlainTransfer(state, Tcp().wire); }

constexpr std::size_t kReadBackBytes = 512 * 1024;

struct ReadBackRig {
  varrow::sim::VirtualPrinter printer{Profile()};
  varrow::CEthernetPort port;
  varrow::CommandGenerator generator;
  std::string error;

  static varrow::sim::Profile Profile() {
    varrow::sim::Profile p = InMonitor(varrow::sim::Profile::Dqe());
    varrow::sim::ElementPlan logo;
    logo.location = varrow::sim::kDsp;
    logo.name = "Logo";
    logo.protectedFlag = 0;
    logo.data = Random(kReadBackBytes, 7);
    p.elements.push_back(logo);
    return p;
  }
  ReadBackRig() {
    const int tcp = printer.ServeTcp("127.0.0.1", 0);
    port.SetAddress(varrow::EthernetAddress(tcp, "127.0.0.1"));
    while (generator.Busy() == -1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    generator.AsyncConnect(&port, false, 0);
    if (tcp <= 0 || Wait() != 0) {
      error = "no monitor over TCP: " + printer.LastError();
      return;
    }
    generator.AsyncUpdateAll();
    if (Wait() != 0) error = "the tables cannot be read";
  }
  varrow::ResultCode Wait() {
    while (generator.IsBusy()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    return generator.lastResult.load();
  }
  // Reads the data of every element the monitor gives back; the bytes read.
  std::size_t ReadAll() {
    std::size_t bytes = 0;
    for (const auto& e : generator.printerPackage.Elements())
      if (e->protectedFlag != 1) {
        e->data.reset();
        bytes += e->size;
      }
    generator.AsyncUpdateAllFileData();
    return Wait() == 0 ? bytes : 0;
  }
};

ReadBackRig& ReadBack() {
  static ReadBackRig rig;
  return rig;
}

void BM_ReadBackTcp(benchmark::State& state) {
  ReadBackRig& rig = ReadBack();
  if (!rig.error.empty()) {
    state.SkipWithError(rig.error.c_str());
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::size_t read = rig.ReadAll();
    if (read < kReadBackBytes) state.SkipWithError("the read-back failed");
    bytes += read;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["bytes_per_read"] = static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

// The same number of bytes as one read-back.
void BM_PlainTcpReadBack(benchmark::State& state) {
  ReadBackRig& rig = ReadBack();
  PlainTransfer(state, Bytes(rig.error.empty() ? rig.ReadAll() : 0, 0x55));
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
BENCHMARK(BM_ReadBackTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_PlainTcpReadBack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_WriteFlashPty115200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
