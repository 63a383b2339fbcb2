#pragma once
// Virtual printers on loopback TCP, and whole updates through the engine's worker against them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/window.h"
#include "ports/ethernet_port.h"
#include "sim/printer.h"
#include "update/update_engine.h"

namespace varrow::test {

// A virtual printer served on 127.0.0.1; NewPort gives a port that reaches it.
class LoopbackPrinter {
 public:
  explicit LoopbackPrinter(const sim::Profile& profile, const sim::FaultPlan& faults = {}) : printer(profile) {
    printer.SetFaults(faults);
    tcpPort = printer.ServeTcp("127.0.0.1", 0);
  }
  bool Serving() const { return tcpPort > 0; }
  std::unique_ptr<CPort> NewPort() const {
    auto port = std::make_unique<CEthernetPort>();
    port->SetAddress(EthernetAddress(tcpPort, "127.0.0.1"));
    return port;
  }

  sim::VirtualPrinter printer;
  int tcpPort = -1;
};

// A profile's printer without contents: empty tables, no customer parameter block.
inline sim::Profile BlankProfile(sim::Profile profile) {
  profile.elements.clear();
  profile.custom.present = false;
  return profile;
}

// Runs a package update of `file` on `port` and returns its end message (0 when none came). The
// engine's window must be `window`; the log has been saved when this returns.
inline std::uint32_t RunUpdate(CUpdateEngine& engine, MessageQueue& window, CPort* port, const std::string& file) {
  engine.port = port;
  engine.firmwarePath = file;
  engine.RequestUpdate();
  return engine.WaitForUpdate(window, nullptr, 60000);
}

// An engine whose worker runs updates for a test; its log goes to `folder`.
struct TestEngine {
  explicit TestEngine(const std::string& folder) {
    engine.wizardWindow = &window;
    engine.appDirectory = folder + "/";
  }
  std::uint32_t Update(CPort* port, const std::string& file) { return RunUpdate(engine, window, port, file); }

  MessageQueue window;
  CUpdateEngine engine;
};

}  // namespace varrow::test
