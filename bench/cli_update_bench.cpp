// Whole updates as a technician runs them: varrow-cli against virtual printers served by this
// process. BM_SkipUnchanged updates a printer over a PTY at 115200 baud with a package, then
// again with --skip-unchanged; BM_Fleet updates one printer, then four at once over TCP.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "package/package.h"
#include "results/crc16.h"
#include "scratch_folder.h"
#include "sim/printer.h"

namespace {

using varrow::bench::ScratchFolder;

constexpr int kLineBaud = 115200;

// A GVN package: a 40 KiB firmware (most of what the MCU flash has room for) and the factory
// parameters; the printer keeps its own custom parameters.
const std::string& PackagePath() {
  static const std::string path = [] {
    varrow::CPackage package;
    const struct {
      const char* name;
      std::int32_t type;
      std::size_t size;
    } elements[] = {{"Firmware_GVN_mcu", varrow::FIRMWARE, 0xA000}, {"Params_Fact_mcu", varrow::PARAMS_FACT, 0x200}};
    std::mt19937 rng(7);
    for (const auto& x : elements) {
      auto e = std::make_unique<varrow::CELEMENT>();
      e->name = x.name;
      e->type = x.type;
      e->location = varrow::MCU_FLASH;
      e->architecture = varrow::ARCH_GVN;
      e->version = 2;
      e->encryption = varrow::NOT_CRYPTED;
      e->size = static_cast<std::uint32_t>(x.size);
      e->data.emplace(x.size);
      for (auto& b : *e->data) b = static_cast<std::uint8_t>(rng());
      e->crc = varrow::ElementDataCrc(e->data->data(), e->data->size());
      package.AddTail(std::move(e));
    }
    const std::string p = ScratchFolder() + "gvn.QOR_Package";
    return package.Save(p) == 0 ? p : std::string();
  }();
  return path;
}

// Runs varrow-cli with `args` and returns the wall time in seconds, or -1 when it failed.
double RunCli(const std::string& args) {
  const std::string command = std::string(VARROW_CLI) + " " + args + " >" + ScratchFolder() + "out.txt 2>&1";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

std::string Output() {
  std::ifstream in(ScratchFolder() + "out.txt");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return text.substr(0, 400);
}

// The package's firmware is in the printer, or a time means nothing.
bool HoldsThePackage(const varrow::sim::VirtualPrinter& printer) {
  for (const auto& location : printer.Inspect().locations)
    for (const auto& e : location.elements)
      if (e.entry.name == "Firmware_GVN_mcu" && e.dataCrc == e.entry.crc) return true;
  return false;
}

varrow::sim::Profile GvnProfile(int baud) {
  varrow::sim::Profile profile = varrow::sim::Profile::Gvn();
  profile.baud = baud;
  return profile;
}

// Both updates find the printer in its normal firmware and send it to its monitor: about 2 s of
// the protocol's own waits each.
void BM_SkipUnchanged(benchmark::State& state) {
  if (PackagePath().empty()) return state.SkipWithError("cannot write the package");
  double first = 0, second = 0;
  for (auto _ : state) {
    varrow::sim::VirtualPrinter printer(GvnProfile(kLineBaud));
    varrow::sim::FaultPlan line;
    line.throttleBaud = kLineBaud;
    printer.SetFaults(line);
    const std::string tty = printer.ServeSerial();
    if (tty.empty()) return state.SkipWithError(printer.LastError().c_str());
    const std::string ini = ScratchFolder() + "pty.ini";
    std::ofstream(ini) << "[Platform]\nCOM2=" << tty << "\nDiscoveryAddress=127.0.0.2\nDiscoveryBind=127.0.0.1\n";
    const std::string args = "update -y --settings " + ini + " --port COM2:" + std::to_string(kLineBaud) + " ";
    const double plain = RunCli(args + PackagePath());
    if (plain < 0 || !HoldsThePackage(printer)) return state.SkipWithError(("first update: " + Output()).c_str());
    const double skipping = RunCli(args + "--skip-unchanged " + PackagePath());
    if (skipping < 0 || !HoldsThePackage(printer)) return state.SkipWithError(("second update: " + Output()).c_str());
    if (Output().find("Skipped, unchanged in the printer:") == std::string::npos)
      return state.SkipWithError(("nothing was skipped: " + Output()).c_str());
    state.SetIterationTime(plain + skipping);
    first += plain;
    second += skipping;
  }
  state.counters["first_ms"] = benchmark::Counter(first * 1000, benchmark::Counter::kAvgIterations);
  state.counters["second_ms"] = benchmark::Counter(second * 1000, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = first > 0 ? second / first : 0;
}

BENCHMARK(BM_SkipUnchanged)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// range(0): printers updated at once by one varrow-cli update over TCP.
void BM_Fleet(benchmark::State& state) {
  if (PackagePath().empty()) return state.SkipWithError("cannot write the package");
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::unique_ptr<varrow::sim::VirtualPrinter>> printers;
    std::string ports;
    for (int i = 0; i < count; ++i) {
      printers.push_back(std::make_unique<varrow::sim::VirtualPrinter>(GvnProfile(38400)));
      const int tcp = printers.back()->ServeTcp("127.0.0.1", 0);
      if (tcp <= 0) return state.SkipWithError(printers.back()->LastError().c_str());
      ports += " --port 127.0.0.1:" + std::to_string(tcp);
    }
    const double seconds = RunCli("update -y" + ports + " " + PackagePath());
    if (seconds < 0) return state.SkipWithError(Output().c_str());
    for (const auto& printer : printers)
      if (!HoldsThePackage(*printer)) return state.SkipWithError("a printer does not hold the package");
    state.SetIterationTime(seconds);
  }
}

BENCHMARK(BM_Fleet)->ArgName("printers")->Arg(1)->Arg(4)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  varrow::bench::RemoveScratchFolder();
  return 0;
}
