#pragma once
// The virtual printer: a printer of one profile behind any number of links.
//
//   sim::VirtualPrinter printer(sim::Profile::Gvn());
//   std::string tty = printer.ServeSerial();     // the PTY slave to open
//   ...                                          // drive the tool against it
//   printer.Stop();
//   sim::InspectReport report = printer.Inspect();
#include <memory>
#include <string>
#include <vector>

#include "sim/faults.h"
#include "sim/state_report.h"
#include "sim/printer_types.h"
#include "sim/profile.h"

namespace varrow::sim {

class Core;
class PtyTransport;
class TcpTransport;
class DiscoveryTransport;

class VirtualPrinter {
 public:
  explicit VirtualPrinter(const Profile& profile);
  ~VirtualPrinter();
  VirtualPrinter(const VirtualPrinter&) = delete;
  VirtualPrinter& operator=(const VirtualPrinter&) = delete;

  // False when the profile's start contents could not be laid out; Error() says why.
  bool Valid() const;
  const std::string& Error() const;
  const Profile& GetProfile() const;

  // Links. Each returns its failure as an empty path, -1 or false, with LastError().
  std::string ServeSerial();                                 // the PTY slave path
  int ServeTcp(const std::string& address, int port);        // loopback only; port 0 picks one
  int ServeDiscovery(const std::string& address, int port);  // loopback only
  bool ServeUsb(const std::string& usbRoot, int lpIndex = 0, bool newIndexOnReturn = false);
  std::string SerialPath() const;
  std::string UsbNodePath() const;  // UsbRoot/dev/usb/lpN while present
  int UsbIndex() const;
  bool UsbPresent() const;
  const std::string& LastError() const { return lastError; }
  // Ends every link (the USB device is unplugged); the flash and logs stay readable.
  void Stop();

  PrinterMode Mode() const;
  bool WaitForMode(PrinterMode mode, int timeoutMs) const;
  // True once the serial link has been seen idle at `baud`: bytes sent after that are judged at it.
  bool WaitForLineSpeed(int baud, int timeoutMs) const;
  int Restarts() const;

  void SetFaults(const FaultPlan& plan);  // also restarts the fault counters
  FaultPlan Faults() const;

  // Flash contents: every byte of the location (empty when absent), or a range in units.
  Bytes Flash(int location) const;
  Bytes ReadFlash(int location, std::uint32_t unit, std::uint32_t count) const;
  bool PokeFlash(int location, std::size_t byteOffset, const Bytes& bytes);
  WritePointers Pointers() const;

  std::vector<SimEvent> Events() const;
  std::vector<std::string> Violations() const;
  std::vector<MonitorRequest> Requests() const;
  Bytes Printed() const;
  void ClearPrinted();

  // PLD printers.
  std::vector<Bytes> PldRecords() const;  // firmware records accepted since the loader was entered
  Bytes PldFirmware() const;              // the same, end to end
  Bytes PldGpt() const;                   // 256 bytes; serial number at 69..78, tested flag at 79
  void SetPldGpt(std::size_t address, const Bytes& bytes);
  int PldUnlockCount() const;
  int PldBaud() const;  // the line speed the PLD printer listens at now

  InspectReport Inspect() const;
  // Flash images, GPT data, event log, printed bytes and records into `folder`.
  bool SaveState(const std::string& folder) const;

 private:
  std::unique_ptr<Core> core;
  std::unique_ptr<PtyTransport> serial;
  std::unique_ptr<PtyTransport> usb;
  std::vector<std::unique_ptr<TcpTransport>> tcp;
  std::vector<std::unique_ptr<DiscoveryTransport>> discovery;
  std::string lastError;
  std::string servedUsbRoot;
};

// Reads a folder written by SaveState (or by varrow-sim --state) and decodes it.
InspectReport InspectState(const std::string& folder);

}  // namespace varrow::sim
