/*
 * Turns the settings into an engine set up to update without any page being shown. The port is
 * built and handed over first, then the file paths and choices are set, and the update is
 * requested last. A separate check reports settings that contradict each other.
 */
#include "app/silent_run.h"

#include <memory>

#include "ports/serial_port.h"
#include "ports/usb_port.h"

namespace varrow {
namespace {

std::string OutputBinary(const CIniFile& settings) { return settings.GetString("General", "Output Binary", ""); }
bool SkipsUnchanged(const CIniFile& settings) { return settings.GetInt("General", "SkipUnchanged", 0) != 0; }

}  // namespace

std::string SilentRunConflict(const CIniFile& settings) {
  // Either setting alone is accepted; only a nonzero SkipUnchanged together with a non-empty path
  // gives the message.
  if (SkipsUnchanged(settings) && !OutputBinary(settings).empty())
    return "\"General\"/\"SkipUnchanged\"=1 and an \"Output Binary\" exclude each other: the output binary "
           "records the whole update, so nothing may be skipped";
  return "";
}

void PrepareSilentRun(CUpdateEngine& engine, const CIniFile& settings) {
  const char* section = "Silent mode config";
  // The match is exact and case-sensitive. Any other text, or none, leaves the port null and the
  // kind None, and the engine is still given both.
  const std::string type = settings.GetString(section, "Port type", "");
  std::unique_ptr<CPort> port;
  PortType kind = PortType::None;
  if (type == "SERIAL") {
    port = std::make_unique<CSerialPort>();
    const int handshake = settings.GetInt(section, "Handshake", 0);
    const int baud = settings.GetInt(section, "Baudrate", 0);
    const int number = settings.GetInt(section, "Port", 0);
    port->SetAddress(SerialAddress(number, baud, handshake));
    kind = PortType::Serial;
  } else if (type == "USB") {
    port = std::make_unique<CUsbPort>();
    port->SetAddress(UsbAddress(settings.GetInt(section, "Port", 0)));
    kind = PortType::Usb;
  }
  engine.UsePort(std::move(port), kind);

  engine.firmwarePath = settings.GetString("General", "Firmware File", "");
  engine.outputBinaryPath = OutputBinary(settings);
  engine.verify = settings.GetInt("General", "Verify", 0) != 0;
  engine.skipUnchanged = SkipsUnchanged(settings);
  // No page is visited, so every choice keeps its initial state.
  engine.silentMode = true;
  // Set explicitly so that nothing left in the engine from earlier use carries into this run.
  engine.manualMode = false;
  engine.allowGetData = false;
  engine.removeCustomParams = false;
  engine.removeCustomCalib = false;
  engine.pldMonitor.cryptBefore = false;
  engine.pldMonitor.cryptAfter = false;
  // Comes last, once the port, paths and choices are all in place.
  engine.RequestUpdate();
}

}  // namespace varrow
