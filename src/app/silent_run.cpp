#include "app/silent_run.h"

#include <memory>

#include "ports/serial_port.h"
#include "ports/usb_port.h"

namespace varrow {

void PrepareSilentRun(CUpdateEngine& engine, const CIniFile& settings) {
  engine.ReleaseSlots();
  engine.ResetSlots();
  const char* section = "Silent mode config";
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
  PrinterSlot& first = engine.slots[0];
  first.port = std::move(port);
  first.kind = first.port ? kind : PortType::None;
  engine.selectedSlot = 0;

  engine.firmwarePath = settings.GetString("General", "Firmware File", "");
  engine.outputBinaryPath = settings.GetString("General", "Output Binary", "");
  engine.verify = settings.GetInt("General", "Verify", 0) != 0;
  // No page is visited, so every choice keeps its initial state.
  engine.silentMode = true;
  engine.port = first.port.get();
  engine.manualMode = false;
  engine.allowGetData = false;
  engine.removeCustomParams = false;
  engine.removeCustomCalib = false;
  engine.pldMonitor.cryptBefore = false;
  engine.pldMonitor.cryptAfter = false;
  engine.updateRequested = true;
}

bool WaitForUpdate(CUpdateEngine& engine, MessageQueue& window,
                   const std::function<void(const ProgressTexts&)>& onProgress) {
  for (;;) {
    auto message = window.Take(250);
    const bool succeeded = message && message->message == MSG_UPDATE_SUCCEEDED;
    if (succeeded || (message && message->message == MSG_UPDATE_FAILED)) {
      // The message comes before the log is saved: the update is over once the worker has
      // cleared its request.
      while (engine.updateRequested.load()) window.Take(10);
      return succeeded;
    }
    if (onProgress) onProgress(engine.Progress());
  }
}

}  // namespace varrow
