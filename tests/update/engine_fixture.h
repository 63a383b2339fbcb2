/*
 * Joins an update engine to a simulated printer, runs an update and compares the printer's
 * contents with the package file. A test must fill printer before ServeTcp, which connects the
 * engine to it, and only then call Update, which blocks until a finish message or the time-out.
 * ExpectProgrammed reloads the package from disk and inspects the printer itself, so its verdict
 * does not rest on what the engine reported.
 */
#pragma once
// A whole package update through the update engine's worker against the virtual printer.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/config.h"
#include "platform/dialogs.h"
#include "ports/ethernet_port.h"
#include "results/crc16.h"
#include "sim/printer.h"
#include "support/sleep_scale.h"
#include "support/temp_dir.h"
#include "update/update_engine.h"

namespace varrow::test {

inline const std::string kGvnSample = std::string(VARROW_SAMPLES_DIR) + "/gvn_sample.QOR_Package";

// A file that cannot be opened gives empty bytes, so tests use empty() to check that none was
// written.
inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline CELEMENT* FirstOfType(CPackage& p, std::int32_t type) {
  PackagePosition pos;
  return p.FindByType(pos, type);
}

// Splits a PARAMS_CUSTOM block into its two sections.
inline void Sections(const Bytes& block, Bytes& settings, Bytes& calibration) {
  // Each length counts its own byte, so it is at least 1. With 3 at byte 4, the settings are bytes
  // 5 and 6; with 4 at byte 7, the calibration is bytes 8 to 10.
  const std::size_t p = block.at(4);
  settings.assign(block.begin() + 5, block.begin() + 4 + static_cast<long>(p));
  const std::size_t o = block.at(4 + p);
  calibration.assign(block.begin() + 5 + static_cast<long>(p), block.begin() + 4 + static_cast<long>(p + o));
}

// Every package element is in the printer with its data.
inline void ExpectProgrammed(const sim::VirtualPrinter& printer, const std::string& packagePath,
                             bool customFromPackage) {
  CPackage package;
  ASSERT_EQ(package.Load(packagePath), 0u);
  const sim::InspectReport report = printer.Inspect();
  EXPECT_TRUE(report.violations.empty());
  for (const auto& location : report.locations) {
    EXPECT_TRUE(location.table.crcValid && location.table.endFound) << location.table.problem;
    EXPECT_TRUE(location.overlaps.empty());
  }
  for (const auto& e : package.Elements()) {
    if (e->type == PARAMS_CUSTOM && !customFromPackage) continue;
    bool found = false;
    for (const auto& location : report.locations)
      for (const auto& r : location.elements)
        if (r.entry.name == e->name && location.location == e->location) {
          found = true;
          // The printer keeps its own calibration in this block, so its data can rightly differ
          // from the package's; only its presence is checked.
          if (e->type != PARAMS_CUSTOM) {
            EXPECT_EQ(r.dataCrc, Crc16(e->data->data(), e->data->size(), 0xFFFF)) << e->name;
          }
        }
    EXPECT_TRUE(found) << e->name;
  }
}

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserDialogs(&dialogs);
    engine.wizardWindow = &window;
    engine.appDirectory = dir.Path() + "/";
  }
  void TearDown() override {
    SetUserDialogs(nullptr);
    SetPlatformConfig(PlatformConfig{});
  }
  void ServeTcp() {
    const int tcp = printer->ServeTcp("127.0.0.1", 0);
    ASSERT_GT(tcp, 0) << printer->LastError();
    auto port = std::make_unique<CEthernetPort>();
    port->SetAddress(EthernetAddress(tcp, "127.0.0.1"));
    engine.UsePort(std::move(port), PortType::Ethernet);
  }
  // Runs the update and returns the message that ended it (0 when none came).
  std::uint32_t Update(const std::string& file, int timeoutMs = 60000) {
    engine.firmwarePath = file;
    engine.RequestUpdate();
    return engine.WaitForUpdate(window, nullptr, timeoutMs);
  }
  // Reads under dir even when a test points engine.appDirectory elsewhere.
  std::string Log() const { return dir.Read(engine.packageLogName); }
  void ExpectProgrammed(const std::string& packagePath, bool customFromPackage) {
    test::ExpectProgrammed(*printer, packagePath, customFromPackage);
  }

  TempDir dir;
  ScopedSleepScale fast{10};
  ScriptedDialogs dialogs;
  MessageQueue window;
  std::unique_ptr<sim::VirtualPrinter> printer;
  // Declared last so that it is destroyed first, while the window it points to still exists.
  CUpdateEngine engine;
};

}  // namespace varrow::test
