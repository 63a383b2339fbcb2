// Several printers updated at once by one varrow-cli update.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "cli/cli_fixture.h"
#include "package/package.h"
#include "results/crc16.h"
#include "sim/printer.h"

namespace varrow {
namespace {

using FleetTest = CliTest;

// Every element of the sample is in the printer with its data (the custom block merges).
void ExpectSampleIn(const sim::VirtualPrinter& printer, const std::string& name) {
  CPackage sample;
  ASSERT_EQ(sample.Load(kGvnSample), 0u);
  const sim::InspectReport report = printer.Inspect();
  EXPECT_TRUE(report.violations.empty()) << name;
  for (const auto& e : sample.Elements()) {
    if (e->type == PARAMS_CUSTOM) continue;
    bool found = false;
    for (const auto& location : report.locations)
      for (const auto& r : location.elements)
        if (r.entry.name == e->name && location.location == e->location) {
          found = true;
          EXPECT_EQ(r.dataCrc, Crc16(e->data->data(), e->data->size(), 0xFFFF)) << name << " " << e->name;
        }
    EXPECT_TRUE(found) << name << " " << e->name;
  }
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string LogFolder() { return std::filesystem::path(VARROW_CLI).parent_path().string() + "/"; }

// Two printers on serial lines (PTYs as COM2 and COM3) and two on the network, all at once. The
// serial ports name the speed the printers listen at: at the default 9600 baud a printer at
// 38400 hears noise, however the timing of the virtual printer's PTY happens to fall.
TEST_F(FleetTest, FourPrintersAreUpdatedAtOnce) {
  std::vector<std::unique_ptr<sim::VirtualPrinter>> printers;
  std::vector<std::string> ports;
  std::string portOptions;
  std::string ini = "[Platform]\n";
  for (int i = 0; i < 4; ++i) {
    const sim::Profile profile = sim::Profile::Gvn();
    printers.push_back(std::make_unique<sim::VirtualPrinter>(profile));
    if (i < 2) {
      const std::string tty = printers.back()->ServeSerial();
      ASSERT_FALSE(tty.empty()) << printers.back()->LastError();
      ini += "COM" + std::to_string(i + 2) + "=" + tty + "\n";
      ports.push_back("COM" + std::to_string(i + 2) + ":" + std::to_string(profile.baud));
    } else {
      const int tcp = printers.back()->ServeTcp("127.0.0.1", 0);
      ASSERT_GT(tcp, 0);
      ports.push_back(Tcp(tcp));
    }
    portOptions += " --port " + ports.back();
  }
  ini += "UsbRoot=" + dir.File("no-usb") + "\nDiscoveryAddress=127.0.0.2\nDiscoveryBind=127.0.0.1\n";
  Outcome update = Cli("update --json --settings " + dir.Write("fleet.ini", ini) + portOptions + " " + kGvnSample);
  EXPECT_EQ(update.status, 0) << update.out << update.err;
  ExpectJson(update);
  ASSERT_EQ(update.out.rfind(R"({"schema":1,"printers":[)", 0), 0u) << update.out;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    const std::string entry = R"({"port":")" + ports[i] + R"(","identity":")";
    const std::size_t at = update.out.find(entry);
    ASSERT_NE(at, std::string::npos) << ports[i] << "\n" << update.out;
    // Each printer has its own log.
    const std::string log = LogFolder() + "GVN_Last_update-" + ports[i] + ".log";
    EXPECT_TRUE(std::filesystem::exists(log)) << log;
    EXPECT_EQ(update.out.find(R"("succeeded":true)", at), update.out.find(R"("succeeded")", at))
        << ports[i] << "\n" << ReadText(log);
    ExpectSampleIn(*printers[i], ports[i]);
    std::filesystem::remove(log);
  }
  // Each printer's progress is named by its port.
  for (const std::string& port : ports) EXPECT_NE(update.err.find(port + ": "), std::string::npos) << port;
}

TEST_F(FleetTest, OnePrinterFailingFailsTheRunAndTheTableSaysWhich) {
  sim::VirtualPrinter printer(sim::Profile::Gvn());
  const int tcp = printer.ServeTcp("127.0.0.1", 0);
  ASSERT_GT(tcp, 0);
  const std::string ini = Settings();
  const std::string nobody = "127.0.0.1:1";  // nothing listens there
  Outcome update = Cli("update --settings " + ini + " --port " + Tcp(tcp) + " --port " + nobody + " " + kGvnSample);
  EXPECT_EQ(update.status, 1) << update.out << update.err;
  ExpectSampleIn(printer, Tcp(tcp));
  const std::size_t table = update.out.find("port ");
  ASSERT_NE(table, std::string::npos) << update.out;
  EXPECT_NE(update.out.find(Tcp(tcp), table), std::string::npos);
  const std::size_t failed = update.out.find(nobody, table);
  ASSERT_NE(failed, std::string::npos) << update.out;
  EXPECT_NE(update.out.find("failed: Fail to connect...", failed), std::string::npos) << update.out;
  EXPECT_NE(update.out.find("succeeded", table), std::string::npos) << update.out;
  for (const std::string& port : {Tcp(tcp), nobody}) std::filesystem::remove(LogFolder() + "GVN_Last_update-" + port + ".log");

  // One recording cannot hold several printers.
  EXPECT_EQ(Cli("update --port " + Tcp(tcp) + " --port " + nobody + " --output-binary " + dir.File("o.bin") + " " +
                kGvnSample)
                .status,
            2);
}

}  // namespace
}  // namespace varrow
