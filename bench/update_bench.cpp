// A whole package update of a 1 MiB DSP firmware into a virtual DQE printer over TCP loopback,
// through the update engine's worker as a front end drives it. Each road is timed twice: with the
// product's sleeps as shipped, and with every sleep cut to 1% through the clock seam. What the
// wall time loses is what the product's own sleeps and polls account for; what stays is the
// rest (the tool's work, the printer's and the wire's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "complete_dqe.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "ports/ethernet_port.h"
#include "results/crc16.h"
#include "random_package.h"
#include "scratch_folder.h"
#include "sim/printer.h"
#include "update/update_engine.h"

namespace {

using varrow::bench::ScratchFolder;

constexpr std::size_t kFirmwareBytes = 1u << 20;

// The package: the 1 MiB DSP firmware, and the MCU firmware that goes with it (a package that
// brings a firmware replaces every firmware of the printer).
const std::string& PackagePath() {
  static const std::string path = varrow::bench::SaveRandomPackage(
      "dqe_firmware.QOR_Package", varrow::ARCH_DQE, 0x0300, 11,
      {{"Firmware_DQE_mcu", varrow::FIRMWARE, varrow::MCU_FLASH, 0x5000},
       {"Firmware_DQE_dsp", varrow::FIRMWARE, varrow::DSP_FLASH, kFirmwareBytes}});
  return path;
}

// One update; false with `error` when it did not succeed. `seconds` is the time from the request
// to the end of the update (the worker has cleared its request, so the log is saved too);
// `toMonitor` the time until the printer ran its monitor (0 when it ran it from the start): all
// of it is spent waiting, on identity queries that go unanswered, sleeps and the printer's restart.
bool RunUpdate(bool printerStartsInMonitor, double& seconds, double& toMonitor, std::string& error) {
  varrow::sim::Profile profile = varrow::bench::CompleteDqe();
  profile.startInMonitor = printerStartsInMonitor;
  varrow::sim::VirtualPrinter printer(profile);
  const int tcp = printer.ServeTcp("127.0.0.1", 0);
  if (tcp <= 0) return error = printer.LastError(), false;
  varrow::ScriptedDialogs dialogs;
  varrow::SetUserDialogs(&dialogs);
  varrow::MessageQueue window;
  bool ok = false;
  {
    varrow::CUpdateEngine engine;
    engine.wizardWindow = &window;
    engine.appDirectory = ScratchFolder();
    auto port = std::make_unique<varrow::CEthernetPort>();
    port->SetAddress(varrow::EthernetAddress(tcp, "127.0.0.1"));
    engine.UsePort(std::move(port), varrow::PortType::Ethernet);
    engine.firmwarePath = PackagePath();
    // The command thread refuses requests until it has started; a front end asks much later.
    engine.commandGenerator.WaitUntilStarted(-1);

    const auto start = std::chrono::steady_clock::now();
    engine.RequestUpdate();
    std::uint32_t message = 0;
    toMonitor = 0;
    bool inMonitor = printerStartsInMonitor;
    const auto since = [&start] {
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    while (message != varrow::MSG_UPDATE_SUCCEEDED && message != varrow::MSG_UPDATE_FAILED) {
      if (!inMonitor && printer.Mode() == varrow::sim::PrinterMode::Monitor) {
        inMonitor = true;
        toMonitor = since();
      }
      if (since() > 120) break;
      if (auto m = window.Take(1)) message = m->message;
    }
    if (message != 0) engine.WaitUntilUpdateOver(-1);
    seconds = since();
    ok = message == varrow::MSG_UPDATE_SUCCEEDED;
    if (!ok) error = "update failed: " + engine.finishTitle + " " + engine.finishDetails;
  }
  varrow::SetUserDialogs(nullptr);
  printer.Stop();
  // The firmwares must be in the printer, or the time means nothing.
  if (ok) {
    const varrow::sim::InspectReport report = printer.Inspect();
    int found = 0;
    for (const auto& location : report.locations)
      for (const auto& element : location.elements)
        if (element.entry.name.rfind("Firmware_DQE_", 0) == 0 && element.dataCrc == element.entry.crc) ++found;
    if (found != 2 || !report.violations.empty()) {
      ok = false;
      error = "the printer does not hold the firmware";
    }
  }
  return ok;
}

// range(0): 1 = the printer is in its monitor already, 0 = it runs its normal firmware and the
// tool sends it to its monitor. range(1): the sleep scale in percent.
void BM_PackageUpdate(benchmark::State& state) {
  if (PackagePath().empty()) {
    state.SkipWithError("cannot write the package");
    return;
  }
  const int previous = varrow::SleepScale();
  varrow::SetSleepScale(static_cast<int>(state.range(1)));
  double toMonitor = 0;
  for (auto _ : state) {
    double seconds = 0, reached = 0;
    std::string error;
    if (!RunUpdate(state.range(0) == 1, seconds, reached, error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.SetIterationTime(seconds);
    toMonitor += reached;
  }
  varrow::SetSleepScale(previous);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFirmwareBytes));
  state.counters["to_monitor_ms"] = benchmark::Counter(toMonitor * 1000, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_PackageUpdate)
    ->ArgNames({"in_monitor", "sleep_percent"})
    ->Args({1, 100})
    ->Args({1, 1})
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageUpdate)
    ->ArgNames({"in_monitor", "sleep_percent"})
    ->Args({0, 100})
    ->Args({0, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  varrow::bench::RemoveScratchFolder();
  return 0;
}
