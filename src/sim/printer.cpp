/*
 * Puts one printer object in front of the simulation core and the transports that let host
 * programs reach it. The Serve methods start transports that work on the same core the query
 * methods read, so what a host does over a line shows up in the modes, events and flash contents
 * returned here. SaveState writes that state to a folder, and InspectState later builds a report
 * from those files, much as Inspect does from the live printer. The file names, ini keys and log
 * format must therefore stay the same on both sides.
 */
#include "sim/printer.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "base/file_read.h"
#include "platform/ini_store.h"
#include "sim/core.h"
#include "sim/transports.h"

namespace varrow::sim {
namespace fs = std::filesystem;
namespace {

// Indexed by location number, both when saving and when loading, so the order must match the
// location constants.
const char* kFlashFiles[4] = {"mcu_flash.bin", "dsp_flash.bin", "i2c_flash.bin", "kiosk_flash.bin"};

// Replaces an existing file. If the file cannot be opened, the write does nothing and the stream's
// failed state gives false.
bool WriteBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// State files: flash images (16 MiB at the most) and what the printer was sent.
constexpr std::size_t kMaxStateFileBytes = 64 * 1024 * 1024;

bool ReadBytes(const fs::path& path, Bytes& bytes) {
  return ReadWholeFile(path.string(), bytes, kMaxStateFileBytes) == FileReadStatus::Ok;
}

std::vector<std::string> ViolationsOf(const std::vector<SimEvent>& events) {
  std::vector<std::string> v;
  for (const SimEvent& e : events)
    if (e.kind == EventKind::Violation) v.push_back(e.text);
  return v;
}

// The printer's threads change what the tests wait for without signalling them: look every 5 ms.
template <typename Predicate>
bool PollUntil(Predicate done, int timeoutMs) {
  // A negative timeout counts as zero. The condition is tested before the clock, so even a zero
  // timeout looks once, and a change during the last sleep still counts as success.
  const std::uint64_t end = NowMs() + static_cast<std::uint64_t>(std::max(0, timeoutMs));
  while (!done()) {
    if (NowMs() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

VirtualPrinter::VirtualPrinter(const Profile& profile) : core(std::make_unique<Core>(profile)) {}

// The transports were built on a reference to the core, so they are stopped before any member is
// destroyed.
VirtualPrinter::~VirtualPrinter() { Stop(); }

bool VirtualPrinter::Valid() const { return core->Valid(); }
const std::string& VirtualPrinter::Error() const { return core->Error(); }
const Profile& VirtualPrinter::GetProfile() const { return core->GetProfile(); }

// Calling it again returns the path of the transport already there. If the start fails, the result
// is empty, lastError holds the reason and nothing is kept, so another try is possible.
std::string VirtualPrinter::ServeSerial() {
  if (serial) return serial->SlavePath();
  auto t = std::make_unique<PtyTransport>(*core, false);
  if (!t->Start(lastError)) return "";
  serial = std::move(t);
  return serial->SlavePath();
}

// Every successful call adds one more listener. A result of zero or less means that the start
// failed and the transport was discarded.
int VirtualPrinter::ServeTcp(const std::string& address, int port) {
  auto t = std::make_unique<TcpTransport>(*core);
  const int bound = t->Start(address, port, lastError);
  if (bound > 0) tcp.push_back(std::move(t));
  return bound;
}

int VirtualPrinter::ServeDiscovery(const std::string& address, int port) {
  auto t = std::make_unique<DiscoveryTransport>(*core);
  const int bound = t->Start(address, port, lastError);
  if (bound > 0) discovery.push_back(std::move(t));
  return bound;
}

// Only one USB place per printer: a second call fails and leaves the first one as it is.
bool VirtualPrinter::ServeUsb(const std::string& usbRoot, int lpIndex, bool newIndexOnReturn) {
  if (usb) {
    lastError = "already served on USB";
    return false;
  }
  auto t = std::make_unique<PtyTransport>(*core, true, PtyTransport::UsbPlace{usbRoot, lpIndex, newIndexOnReturn});
  if (!t->Start(lastError)) return false;
  usb = std::move(t);
  servedUsbRoot = usbRoot;
  return true;
}

std::string VirtualPrinter::SerialPath() const { return serial ? serial->SlavePath() : ""; }

// Built anew on each call from the current index: root /tmp/x with index 1 gives
// /tmp/x/dev/usb/lp1. It is empty while the device is absent.
std::string VirtualPrinter::UsbNodePath() const {
  if (!usb || !usb->UsbPresent()) return "";
  return (fs::path(servedUsbRoot) / "dev/usb" / ("lp" + std::to_string(usb->UsbIndex()))).string();
}

int VirtualPrinter::UsbIndex() const { return usb ? usb->UsbIndex() : -1; }
bool VirtualPrinter::UsbPresent() const { return usb && usb->UsbPresent(); }

// Stops the transports but keeps the objects, so SerialPath still answers and ServeUsb still
// refuses a second place afterwards.
void VirtualPrinter::Stop() {
  if (serial) serial->Stop();
  if (usb) usb->Stop();
  for (auto& t : tcp) t->Stop();
  for (auto& t : discovery) t->Stop();
}

PrinterMode VirtualPrinter::Mode() const { return core->Mode(); }

bool VirtualPrinter::WaitForMode(PrinterMode mode, int timeoutMs) const {
  return PollUntil([&] { return core->Mode() == mode; }, timeoutMs);
}

// Without a serial transport the condition cannot become true, so the call waits out the timeout
// and returns false.
bool VirtualPrinter::WaitForLineSpeed(int baud, int timeoutMs) const {
  return PollUntil([&] { return serial && serial->IdleSpeed() == baud; }, timeoutMs);
}

int VirtualPrinter::Restarts() const { return core->Restarts(); }
void VirtualPrinter::SetFaults(const FaultPlan& plan) { core->SetFaults(plan); }
FaultPlan VirtualPrinter::Faults() const { return core->Faults(); }
Bytes VirtualPrinter::Flash(int location) const { return core->FlashBytes(location); }

// Address and count are in flash units, which are two bytes for the DSP: unit 0x10 with count 4
// returns bytes 32 to 39.
Bytes VirtualPrinter::ReadFlash(int location, std::uint32_t unit, std::uint32_t count) const {
  const Bytes all = core->FlashBytes(location);
  const std::size_t unitBytes = location == kDsp ? 2 : 1;
  const std::size_t from = static_cast<std::size_t>(unit) * unitBytes, n = static_cast<std::size_t>(count) * unitBytes;
  // Subtracting after the first test avoids an overflow that adding from and n could cause. A
  // range that runs past the end gives an empty result, not a shortened one.
  if (from > all.size() || n > all.size() - from) return {};
  return Bytes(all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(from + n));
}

bool VirtualPrinter::PokeFlash(int location, std::size_t byteOffset, const Bytes& bytes) {
  return core->PokeFlash(location, byteOffset, bytes);
}

WritePointers VirtualPrinter::Pointers() const { return core->Pointers(); }
std::vector<SimEvent> VirtualPrinter::Events() const { return core->Events(); }
std::vector<std::string> VirtualPrinter::Violations() const { return ViolationsOf(core->Events()); }
std::vector<MonitorRequest> VirtualPrinter::Requests() const { return core->Requests(); }
Bytes VirtualPrinter::Printed() const { return core->Printed(); }
void VirtualPrinter::ClearPrinted() { core->ClearPrinted(); }
std::vector<Bytes> VirtualPrinter::PldRecords() const { return core->Records(); }

Bytes VirtualPrinter::PldFirmware() const {
  Bytes all;
  for (const Bytes& r : core->Records()) all.insert(all.end(), r.begin(), r.end());
  return all;
}

Bytes VirtualPrinter::PldGpt() const { return core->Gpt(); }
void VirtualPrinter::SetPldGpt(std::size_t address, const Bytes& bytes) { core->SetGpt(address, bytes); }
int VirtualPrinter::PldUnlockCount() const { return core->UnlockCount(); }
int VirtualPrinter::PldBaud() const { return core->PldBaud(); }

// Each part comes from its own call to the core, so a printer that is being used meanwhile may
// change between them.
InspectReport VirtualPrinter::Inspect() const {
  InspectReport r = InspectFlashes(core->GetProfile(), core->Flashes());
  r.violations = Violations();
  r.printedBytes = core->Printed().size();
  r.pld = !core->GetProfile().HasMonitor();
  if (r.pld) r.gpt = core->Gpt();
  r.pldRecords = core->Records().size();
  return r;
}

// A file that fails does not stop the others: each write stands before "&& ok", so it is tried
// even after an earlier failure, and the result is false at the end.
bool VirtualPrinter::SaveState(const std::string& folder) const {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return false;
  const Profile& p = core->GetProfile();
  std::ostringstream ini;
  ini << "[Printer]\r\n"
      << "Profile=" << p.name << "\r\n"
      << "Architecture=" << ArchitectureName(p.architecture) << "\r\n"
      << "Locations=" << static_cast<int>(p.HasMonitor() ? p.locationFlags : 0) << "\r\n"
      << "MonitorVersion=" << static_cast<int>(p.monitorVersion) << "\r\n"
      << "DspChip=" << p.dspChip << "\r\n"
      << "DspGeometry=" << (p.dspFullGeometry ? "full" : "chipid") << "\r\n"
      << "DspTableSector=" << p.dspTableSector << "\r\n"
      << "Mode=" << ModeName(core->Mode()) << "\r\n"
      << "Restarts=" << core->Restarts() << "\r\n";
  std::ofstream(fs::path(folder) / "state.ini", std::ios::binary) << ini.str();
  bool ok = true;
  // One copy of the set is taken up front, so all images come from the same call.
  const FlashSet flashes = core->Flashes();
  for (int l = 0; l < 4; ++l) {
    const fs::path file = fs::path(folder) / kFlashFiles[l];
    if (flashes[static_cast<std::size_t>(l)]) {
      ok = WriteBytes(file, flashes[static_cast<std::size_t>(l)]->Data()) && ok;
    } else {
      // Removes an image that an earlier save into the same folder may have left for a location
      // this printer lacks.
      fs::remove(file, ec);
    }
  }
  ok = WriteBytes(fs::path(folder) / "gpt.bin", core->Gpt()) && ok;
  ok = WriteBytes(fs::path(folder) / "printed.bin", core->Printed()) && ok;
  ok = WriteBytes(fs::path(folder) / "pld_records.bin", PldFirmware()) && ok;
  std::ofstream log(fs::path(folder) / "events.log", std::ios::binary);
  // Time, kind and text are separated by tabs; InspectState relies on the first two tabs to find
  // the violations.
  for (const SimEvent& e : core->Events()) log << e.timeMs << '\t' << EventKindName(e.kind) << '\t' << e.text << '\n';
  return ok && static_cast<bool>(log);
}

InspectReport InspectState(const std::string& folder) {
  InspectReport r;
  const std::string ini = (fs::path(folder) / "state.ini").string();
  if (!fs::is_regular_file(ini)) {
    r.error = folder + " holds no saved printer state (state.ini)";
    return r;
  }
  Profile p;
  p.name = ProfileGetString(ini, "Printer", "Profile", "?", 256);
  const std::string arch = ProfileGetString(ini, "Printer", "Architecture", "GVN", 64);
  // Any architecture name not listed here is taken as GVN.
  p.architecture = arch == "PLD"     ? Architecture::Pld
                   : arch == "DQE"   ? Architecture::Dqe
                   : arch == "KIOSK" ? Architecture::Kiosk
                                     : Architecture::Gvn;
  int n = 0;
  // A value that does not parse leaves the profile's default in place.
  if (ParseSettingInt(ProfileGetString(ini, "Printer", "Locations", "0", 64), n))
    p.locationFlags = static_cast<std::uint8_t>(n);
  if (ParseSettingInt(ProfileGetString(ini, "Printer", "MonitorVersion", "0", 64), n))
    p.monitorVersion = static_cast<std::uint8_t>(n);
  p.dspChip = ProfileGetString(ini, "Printer", "DspChip", "AM29LV160DB", 64);
  p.dspFullGeometry = ProfileGetString(ini, "Printer", "DspGeometry", "chipid", 64) == "full";
  if (ParseSettingInt(ProfileGetString(ini, "Printer", "DspTableSector", "0", 64), n)) p.dspTableSector = n;
  FlashSet flashes;
  for (int l : {kMcu, kDsp, kKiosk}) {
    if (!p.HasLocation(l)) continue;
    SimFlash flash = MakeFlash(p, l);
    Bytes bytes;
    // The expected size comes from the flash that the saved profile describes, so an image that
    // does not fit the chip in state.ini ends the inspection with an error.
    if (!ReadBytes(fs::path(folder) / kFlashFiles[l], bytes) || bytes.size() != flash.Data().size()) {
      r.error = std::string(kFlashFiles[l]) + " is missing or has the wrong size";
      return r;
    }
    flash.Data() = std::move(bytes);
    flashes[static_cast<std::size_t>(l)] = std::move(flash);
  }
  // This replaces the whole report, so the fields below must be filled in after it.
  r = InspectFlashes(p, flashes);
  Bytes bytes;
  if (ReadBytes(fs::path(folder) / "printed.bin", bytes)) r.printedBytes = bytes.size();
  if (!p.HasMonitor()) {
    r.pld = true;
    // An unreadable GPT file, or one under 80 bytes, is replaced by 256 bytes of 0xFF and is not
    // reported as an error.
    if (!ReadBytes(fs::path(folder) / "gpt.bin", r.gpt) || r.gpt.size() < 80) r.gpt.assign(256, 0xFF);
    // The file holds the records back to back, so the size gives their number; an incomplete
    // record at the end is not counted.
    if (ReadBytes(fs::path(folder) / "pld_records.bin", bytes)) r.pldRecords = bytes.size() / PldSettings::kRecordSize;
  }
  Bytes logBytes;
  ReadBytes(fs::path(folder) / "events.log", logBytes);
  std::istringstream log(std::string(logBytes.begin(), logBytes.end()));
  std::string line;
  while (std::getline(log, line)) {
    // For "120", tab, "VIOLATION", tab and a text, a is 3 and b is 13, so the 9 characters between
    // them are compared. A line with fewer than two tabs is skipped, and further tabs stay part of
    // the text.
    const std::size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b != std::string::npos && line.compare(a + 1, b - a - 1, "VIOLATION") == 0)
      r.violations.push_back(line.substr(b + 1));
  }
  return r;
}

}  // namespace varrow::sim
