// Whole updates as a technician runs them: varrow-cli against virtual printers served by this
// process. BM_SkipUnchanged updates a printer over a PTY at 115200 baud with a package, then
// again with --skip-unchanged (a GVN package, then a DQE one); BM_Fleet updates one printer, then four at once over TCP.
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "complete_dqe.h"
#include "random_package.h"
#include "scratch_folder.h"
#include "sim/printer.h"

namespace {

using varrow::bench::ScratchFolder;

constexpr int kLineBaud = 115200;

// A GVN package: a 40 KiB firmware (most of what the MCU flash has room for) and the factory
// parameters; the printer keeps its own custom parameters.
const std::string& GvnPackage() {
  static const std::string path = varrow::bench::SaveRandomPackage(
      "gvn.QOR_Package", varrow::ARCH_GVN, 2, 7,
      {{"Firmware_GVN_mcu", varrow::FIRMWARE, varrow::MCU_FLASH, 0xA000},
       {"Params_Fact_mcu", varrow::PARAMS_FACT, varrow::MCU_FLASH, 0x200}});
  return path;
}

// A DQE package of the sizes a DQE printer holds: a 20 KiB MCU firmware and a 128 KiB DSP
// firmware.
const std::string& DqePackage() {
  static const std::string path = varrow::bench::SaveRandomPackage(
      "dqe.QOR_Package", varrow::ARCH_DQE, 0x0300, 11,
      {{"Firmware_DQE_mcu", varrow::FIRMWARE, varrow::MCU_FLASH, 0x5000},
       {"Firmware_DQE_dsp", varrow::FIRMWARE, varrow::DSP_FLASH, 0x20000}});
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
bool HoldsThePackage(const varrow::sim::VirtualPrinter& printer, const std::string& firmware) {
  for (const auto& location : printer.Inspect().locations)
    for (const auto& e : location.elements)
      if (e.entry.name == firmware && e.dataCrc == e.entry.crc) return true;
  return false;
}

varrow::sim::Profile GvnProfile(int baud) {
  varrow::sim::Profile profile = varrow::sim::Profile::Gvn();
  profile.baud = baud;
  return profile;
}

// range(0) of BM_SkipUnchanged: the package and the printer it is for.
struct Road {
  const std::string& (*package)();
  const char* firmware;  // an element of the package that the printer must hold afterwards
  varrow::sim::Profile (*profile)();
};
const Road kRoads[] = {
    {GvnPackage, "Firmware_GVN_mcu", [] { return GvnProfile(kLineBaud); }},
    {DqePackage, "Firmware_DQE_dsp",
     [] {
       varrow::sim::Profile profile = varrow::bench::CompleteDqe();
       profile.baud = kLineBaud;
       return profile;
     }},
};

// Both updates find the printer in its normal firmware and send it to its monitor: about 2 s of
// the protocol's own waits each.
void BM_SkipUnchanged(benchmark::State& state) {
  const Road& road = kRoads[state.range(0)];
  const std::string& package = road.package();
  if (package.empty()) return state.SkipWithError("cannot write the package");
  double first = 0, second = 0;
  for (auto _ : state) {
    varrow::sim::VirtualPrinter printer(road.profile());
    varrow::sim::FaultPlan line;
    line.throttleBaud = kLineBaud;
    printer.SetFaults(line);
    const std::string tty = printer.ServeSerial();
    if (tty.empty()) return state.SkipWithError(printer.LastError().c_str());
    const std::string ini = ScratchFolder() + "pty.ini";
    std::ofstream(ini) << "[Platform]\nCOM2=" << tty << "\nDiscoveryAddress=127.0.0.2\nDiscoveryBind=127.0.0.1\n";
    const std::string args = "update -y --settings " + ini + " --port COM2:" + std::to_string(kLineBaud) + " ";
    const double plain = RunCli(args + package);
    if (plain < 0 || !HoldsThePackage(printer, road.firmware))
      return state.SkipWithError(("first update: " + Output()).c_str());
    const double skipping = RunCli(args + "--skip-unchanged " + package);
    if (skipping < 0 || !HoldsThePackage(printer, road.firmware))
      return state.SkipWithError(("second update: " + Output()).c_str());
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

BENCHMARK(BM_SkipUnchanged)
    ->ArgName("package")  // 0 GVN, 1 DQE
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// range(0): printers updated at once by one varrow-cli update over TCP.
void BM_Fleet(benchmark::State& state) {
  if (GvnPackage().empty()) return state.SkipWithError("cannot write the package");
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
    const double seconds = RunCli("update -y" + ports + " " + GvnPackage());
    if (seconds < 0) return state.SkipWithError(Output().c_str());
    for (const auto& printer : printers)
      if (!HoldsThePackage(*printer, "Firmware_GVN_mcu")) return state.SkipWithError("a printer does not hold the package");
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
