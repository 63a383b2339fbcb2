#include "update/pld_monitor.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/file_read.h"
#include "platform/clock.h"
#include "update/update_log.h"

namespace varrow {
namespace {

const char* const kStars = "***********************************************";
constexpr std::size_t kRecord = PldSettings::kRecordSize;
// How long the end of a boot message is read off at most.
constexpr std::uint32_t kBootDrainMs = 1000;

bool Supported(int value, std::initializer_list<int> allowed) {
  for (int a : allowed)
    if (a == value) return true;
  return false;
}

}  // namespace

// The second callback is how the worker is woken for its end: it sets stopEvent, which
// ProgressThread waits on between ticks.
CPLDMonitor::CPLDMonitor() {
  std::memset(serialNumber, 0xFF, sizeof serialNumber);
  progress.Start([this] { ProgressThread(); }, [this] { stopEvent.Set(); });
}

CPLDMonitor::~CPLDMonitor() { progress.Stop(); }

// Runs on the worker thread and touches only the atomics and stopEvent. The period is loaded again
// for each wait, so a new one counts from the next wait on. The tick after the loop lets the
// window pick up the final status and percentage.
void CPLDMonitor::ProgressThread() {
  auto tick = [this] {
    const std::uint32_t message = tickMessage.load();
    WindowHandle window = tickWindow.load();
    if (message != 0 && window) PostMessage(window, message, 0, 0);
  };
  tick();
  tick();
  while (!stopEvent.Wait(tickPeriod.load())) tick();
  tick();
}

// May be called while the worker runs. A message of 0 or a null window turns the posting off, but
// the thread goes on waiting.
void CPLDMonitor::SetProgressTarget(std::uint32_t message, WindowHandle window, int periodMs) {
  tickMessage = message;
  tickWindow = window;
  tickPeriod = periodMs;
}

// The port is borrowed: the destructor does not delete it, so it must outlive its use here. Null
// detaches it, and Reflash then refuses to start.
void CPLDMonitor::AttachPort(CPort* attached) {
  port = attached;
  if (port) {
    port->SetReadTimeout(2000);
    port->SetWriteTimeout(1000);
  }
}

std::string CPLDMonitor::Status() const {
  std::lock_guard<std::mutex> lock(statusMutex);
  return status;
}

void CPLDMonitor::SetStatus(const std::string& text) {
  std::lock_guard<std::mutex> lock(statusMutex);
  status = text;
}

// Adds one line to the log, cut at kLogLineLimit characters. vsnprintf returns the length the
// whole text would have had, so n is clamped before it is used as a size; a negative n, a format
// error, gives an empty line.
void CPLDMonitor::AppendReflashLog(const char* format, ...) {
  char buffer[kLogLineLimit + 1];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string line(buffer, n < 0                                         ? 0
                           : static_cast<std::size_t>(n) < kLogLineLimit ? static_cast<std::size_t>(n)
                                                                         : kLogLineLimit);
  // Step boundaries start with dashes and stay at the margin.
  if (line.substr(0, 3).find('-') == std::string::npos) log += "   ";
  log += line;
  log += "\r\n";
}

// Returns false so that a step can end with "return Fail(...)". The text goes through "%s" because
// it may itself hold percent signs.
bool CPLDMonitor::Fail(const std::string& text) {
  lastFailure = text;
  AppendReflashLog("%s", text.c_str());
  return false;
}

bool CPLDMonitor::Send(const Bytes& bytes) { return Send(bytes.data(), bytes.size()); }

// An abort is noticed only here, before the bytes go out; a read already under way runs to its
// timeout. The result is the port's lastResult, which the next port call may change.
bool CPLDMonitor::Send(const std::uint8_t* bytes, std::size_t length) {
  if (aborted.load()) {
    AppendReflashLog("Aborted by the user");
    return false;
  }
  port->Write(bytes, static_cast<int>(length));
  return port->lastResult == 0;
}

int CPLDMonitor::PortNumber() const {
  const PortAddress* address = port ? port->GetAddress() : nullptr;
  return address ? address->number : 0;
}

// Changes the speed on this side only; the printer must have been told before. The port number is
// taken from the old address, so only baud rate and handshake differ.
bool CPLDMonitor::Reopen(int baud, int handshake) {
  port->Close();
  port->SetAddress(SerialAddress(PortNumber(), baud, handshake));
  return OpenPort();
}

bool CPLDMonitor::OpenPort() {
  AppendReflashLog("Opening the port...");
  if (port && port->Open()) {
    port->SetReadTimeout(2000);
    return true;
  }
  return Fail("Can't open the port.");
}

// Sets reflashBaud and reflashHandshake for SetPrinterBaudrate, so it has to run first. It does
// not fail: an ID that is missing or unknown simply selects 115200.
bool CPLDMonitor::CheckModel() {
  AppendReflashLog("--- Check if ZRT 418 ---");
  Send({0x1B, 0x49});
  const std::string id = port->ReadText();
  AppendReflashLog("Got the ID: %s", id.c_str());
  if (id.find("ZRT 418") != std::string::npos) {
    AppendReflashLog("Considered as an ZRT418PLD so force reflash at 57600...");
    reflashBaud = 57600;
  } else {
    AppendReflashLog("Not considered as an ZRT418PLD so reflash at 115200...");
    reflashBaud = 115200;
  }
  reflashHandshake = 1;
  return true;
}

bool CPLDMonitor::SetPrinterBaudrate() {
  SetStatus("Setting printer baudrate...");
  AppendReflashLog("--- Start Seting printer baudrate ---");
  AppendReflashLog("Set baudrate to: %d bauds. Handshake %d", reflashBaud, reflashHandshake);
  // The speed code sent to the printer, with 0x80 added for handshake 1. For example 57600 with
  // handshake 1 gives 6 + 0x80 = 0x86, and with handshake 2 it stays 0x06.
  std::uint8_t n = 0;
  switch (reflashBaud) {
    case 9600:
      n = 3;
      break;
    case 57600:
      n = 6;
      break;
    case 115200:
      n = 7;
      break;
    default:
      AppendReflashLog("Baudrate not supported by CPLDMonitor class");
      return false;
  }
  if (reflashHandshake != 1 && reflashHandshake != 2) {
    AppendReflashLog("Handshaking not supported by CPLDMonitor class");
    return false;
  }
  if (reflashHandshake == 1) n = static_cast<std::uint8_t>(n + 0x80);
  // The command must leave at the old speed, and only then is the port reopened at the new one.
  // The other way round the printer could not read it.
  if (!Send({0x1D, 0x42, n})) return Fail("Fail setting baudrate");
  if (!Reopen(reflashBaud, reflashHandshake)) return false;
  AppendReflashLog("--- End Setting printer baudrate ---");
  return true;
}

// Moves only this side of the line to the after-reflash settings; nothing is sent to the printer.
// WaitBoot then talks at this speed.
bool CPLDMonitor::SetCommAfterReflash() {
  SetStatus("Setting Comm...");
  AppendReflashLog("--- Start set comm after reflash ---");
  AppendReflashLog("Set baudrate to: %d bauds. Handshake %d", afterBaud, afterHandshake);
  if (!Supported(afterBaud, {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})) {
    AppendReflashLog("Baudrate not supported by CPLDMonitor class");
    return false;
  }
  if (afterHandshake < 1 || afterHandshake > 3) {
    AppendReflashLog("Handshaking not supported by CPLDMonitor class");
    return false;
  }
  if (!Reopen(afterBaud, afterHandshake)) return false;
  AppendReflashLog("--- End set comm after reflash ---");
  return true;
}

// Needs the port open at the flash speed. The whole image is read into memory before the printer
// is put into its monitor, so a file that can't be read fails while the printer still runs
// normally.
bool CPLDMonitor::SendFirmware() {
  SetStatus("Reflahing...");
  AppendReflashLog("--- Start Reflashing the printer ---");
  AppendReflashLog("FW File: %s", firmwarePath.c_str());
  std::string image;
  FileRefusal refusal;
  if (!ReadInputFile(firmwarePath, kFirmwareFileLimit, image, &refusal)) {
    AppendReflashLog("%s: %s", firmwarePath.c_str(), refusal.Text().c_str());
    return Fail("Can't open firmware File");
  }
  const long long records = static_cast<long long>(image.size() / kRecord);

  AppendReflashLog("Entering in monitor...");
  if (!Send({0x1B, 0x4D})) return Fail("Can not send string ESC M");
  std::uint8_t answer = port->ReadByte();
  // lastResult has to be tested along with the byte, since a failed read returns a byte that means
  // nothing.
  if (port->lastResult != 0 || answer != 0x4D) return Fail("Can not enter into monitor");

  AppendReflashLog("Testing ping...");
  if (!Send(settings.pingRecord)) return Fail("Fail to ping");
  answer = port->ReadByte();
  if (port->lastResult != 0 || answer != 0x03) return Fail("Ping error");

  AppendReflashLog("Starting update...");
  Bytes record(kRecord);
  for (long long k = 1;; ++k) {
    // Drops late answers to the previous record, which would otherwise be taken for the answer to
    // this one.
    port->PurgeInput();
    // The loader must have answered FE by the last record; a file that ends first is a failed flash.
    const std::size_t at = static_cast<std::size_t>(k - 1) * kRecord;
    // The subtraction can't wrap: every earlier round has shown that a full record was there, so
    // at is at most the image size.
    if (image.size() - at < kRecord) return Fail("Flash error");
    record.assign(image.begin() + static_cast<std::ptrdiff_t>(at),
                  image.begin() + static_cast<std::ptrdiff_t>(at + kRecord));
    // k counts from 1, so the record being sent is already included: record 50 of 200 shows 25.
    percent = static_cast<int>(records > 0 ? 100 * k / records : 100);
    bool accepted = false;
    // A record gets three tries. 0x00 accepts it and moves on, 0xFE ends the whole flash with
    // success, and a failed read or another answer uses up a try.
    for (int attempt = 0; attempt < 3 && !accepted; ++attempt) {
      Send(record);
      answer = port->ReadByte();
      if (port->lastResult != 0) continue;
      if (answer == 0xFE) {
        AppendReflashLog("--- Reflash done successfull ---");
        return true;
      }
      accepted = answer == 0x00;
    }
    if (!accepted) return Fail("Flash error");
  }
}

bool CPLDMonitor::ReadGptByte(int address, std::uint8_t& value) {
  if (!Send({0x1D, 0x53, 0x66, static_cast<std::uint8_t>(address), 0x18})) {
    AppendReflashLog("Fail sending string");
    return false;
  }
  value = port->ReadByte();
  if (port->lastResult != 0) {
    AppendReflashLog("Fail getting byte");
    return false;
  }
  return true;
}

// Success means only that the command was sent, as no answer is read. SetGptData therefore reads
// everything back.
bool CPLDMonitor::WriteGptByte(int address, std::uint8_t value) {
  if (!Send({0x1D, 0x53, 0x46, static_cast<std::uint8_t>(address), value, 0x18})) {
    AppendReflashLog("Fail sending string");
    return false;
  }
  return true;
}

bool CPLDMonitor::GetGptData() {
  AppendReflashLog("--- Start getting GPT Data ---");
  std::memset(serialNumber, 0, sizeof serialNumber);
  testedFlag = 0;
  gptRead = false;
  AppendReflashLog("Getting serial number...");
  for (int i = 0; i < 10; ++i)
    if (!ReadGptByte(kSerialNumberAddress + i, serialNumber[i])) return false;
  AppendReflashLog("SN is: %s ", SerialNumberText().c_str());
  AppendReflashLog("Getting tested flag...");
  if (!ReadGptByte(kTestedFlagAddress, testedFlag)) return false;
  AppendReflashLog("Tested flag is: %02X", testedFlag);
  gptRead = true;
  AppendReflashLog("--- End getting GPT Data ---");
  return true;
}

std::string CPLDMonitor::SerialNumberText() const {
  std::string text;
  for (std::uint8_t b : serialNumber) text += FormatLine(text.empty() ? "%02X" : " %02X", b);
  return text;
}

// Guards SetGptData against writing a bad identity. The ten serial bytes must add up to 0xFF in
// their low byte: nine bytes of 0x01 need a last byte of 0xF6, as 9 + 246 = 255. All zeros would
// fail that sum too, but get their own message.
bool CPLDMonitor::CheckGptData() {
  AppendReflashLog("Checking GPT Data...");
  if (!gptRead) {
    AppendReflashLog("GPT Data has not been read...");
    return false;
  }
  AppendReflashLog("Checking SN CRC...");
  unsigned sum = 0;
  bool allZero = true;
  for (std::uint8_t b : serialNumber) {
    sum += b;
    allZero = allZero && b == 0;
  }
  if (allZero) {
    AppendReflashLog("SN is invalid as full of 0");
    return false;
  }
  if ((sum & 0xFF) == 0xFF) {
    AppendReflashLog("SN is valid.");
    return true;
  }
  AppendReflashLog("SN is not valid as wrong CRC.");
  return false;
}

bool CPLDMonitor::SetGptData() {
  SetStatus("Setting GPT data");
  AppendReflashLog("--- Start setting GPT Data ---");
  if (!CheckGptData()) return false;
  AppendReflashLog("Setting serial number...");
  for (int i = 0; i < 10; ++i)
    if (!WriteGptByte(kSerialNumberAddress + i, serialNumber[i])) return false;
  AppendReflashLog("Setting Tested flag...");
  if (!WriteGptByte(kTestedFlagAddress, testedFlag)) return false;
  AppendReflashLog("Verify write process...");
  // GetGptData overwrites serialNumber and testedFlag, so what was written is copied first to have
  // something to compare with. After a mismatch the members hold what the printer returned.
  std::uint8_t written[10];
  std::memcpy(written, serialNumber, sizeof written);
  const std::uint8_t writtenFlag = testedFlag;
  if (!GetGptData()) return false;
  AppendReflashLog("Comparing write and read SN...");
  for (int i = 0; i < 10; ++i) {
    if (written[i] != serialNumber[i]) {
      AppendReflashLog("SN is different at offset %d.", i);
      return false;
    }
  }
  AppendReflashLog("SN correctly set.");
  AppendReflashLog("Comparing write and read tested flag...");
  if (writtenFlag != testedFlag) {
    AppendReflashLog("tested flag is different at offset %d.", 0);
    return false;
  }
  AppendReflashLog("Tested flag correctly set.");
  AppendReflashLog("--- End setting GPT Data ---");
  return true;
}

// Asks for the ID until any byte comes back; its value does not matter. limitMs counts only the
// 100 ms sleeps: with 2000 the 21st try is the last, and the read timeouts come on top.
bool CPLDMonitor::WaitBoot(int limitMs) {
  SetStatus("Waiting printer to boot");
  AppendReflashLog("--- Start wait printer to boot ---");
  port->SetReadTimeout(100);
  port->SetWriteTimeout(100);
  auto restore = [this] {
    port->SetReadTimeout(2000);
    port->SetWriteTimeout(1000);
  };
  for (int attempt = 0;; ++attempt) {
    SleepMs(100);
    Send({0x1B, 0x49, 0x18});
    port->ReadByte();
    if (port->lastResult == 0) break;
    if (attempt * 100 >= limitMs) {
      AppendReflashLog("%d timeout...", limitMs);
      restore();
      return false;
    }
  }
  port->Flush();
  // What the booting printer says is read off, but a printer that never stops talking does not
  // hold the reflash.
  const std::uint32_t draining = TickMs();
  // Ends at the first read that fails, which with the 100 ms timeout means a short silence. The
  // unsigned difference stays right when the tick counter wraps.
  do port->ReadByte();
  while (port->lastResult == 0 && TickMs() - draining < kBootDrainMs);
  restore();
  AppendReflashLog("--- End wait printer to boot ---");
  return true;
}

bool CPLDMonitor::ResetBoard() {
  SetStatus("Reseting the board");
  AppendReflashLog("--- Start Reseting the board ---");
  if (!Send({0x1B, 0x40})) {
    AppendReflashLog("Fail sending string");
    return false;
  }
  AppendReflashLog("--- End Reseting the board ---");
  return true;
}

bool CPLDMonitor::SendUnlockKey() {
  AppendReflashLog("--- Start sending uncrypt key ---");
  // The command holds the key: it is built where dumps do not reach and wiped when sent.
  const std::string_view key = settings.unlockKey.View();
  // Three bytes surround the key: a 16-byte key makes 19 bytes, with the key at 2 to 17 and 0x18
  // at 18.
  CSecretBytes command;
  if (!command.Resize(key.size() + 3)) {
    AppendReflashLog("Fail sending string");
    return false;
  }
  command.Data()[0] = 0x1D;
  command.Data()[1] = 0x53;
  std::memcpy(command.Data() + 2, key.data(), key.size());
  command.Data()[key.size() + 2] = 0x18;
  if (!Send(command.Data(), command.Size())) {
    AppendReflashLog("Fail sending string");
    return false;
  }
  AppendReflashLog("--- End sending uncrypt key ---");
  return true;
}

bool CPLDMonitor::Reflash() {
  percent = 0;
  // A file that is not whole records would be cut mid-record: refuse it before sending anything.
  // So is a file that is no firmware at all (a folder, a FIFO, a device, too large).
  {
    CInputFile file;
    if (!file.Open(firmwarePath, kFirmwareFileLimit)) {
      SetStatus("Reflahing...");
      AppendReflashLog("%s: %s", firmwarePath.c_str(), file.Refusal().Text().c_str());
      return Fail("Can't open firmware File");
    }
    if (file.Size() % kRecord != 0) {
      SetStatus("Reflahing...");
      return Fail("The firmware file is not made of 13-byte records: it is damaged or not a p32 file.");
    }
  }
  if (!port) return Fail("Can't open the port.");
  if (!OpenPort()) return false;
  CheckModel();
  if (!GetGptData()) {
    AppendReflashLog("%s", kStars);
    AppendReflashLog("    Failed getting GPT data!!!");
    AppendReflashLog("%s", kStars);
    ResetBoard();
    if (!WaitBoot(2000)) return false;
  }
  if (cryptBefore) SendUnlockKey();
  if (!SetPrinterBaudrate() || !SendFirmware() || !SetCommAfterReflash() || !WaitBoot(2000)) return false;
  if (cryptAfter) SendUnlockKey();
  // The loader may have wiped the serial number: a reflash that could not put it back (or read
  // it first) has lost it, and says so with the number it read, instead of counting as done.
  const bool knewSerial = gptRead;
  const std::string serial = SerialNumberText();
  if (!SetGptData()) {
    AppendReflashLog("%s", kStars);
    AppendReflashLog("    Failed setting GPT data!!!");
    AppendReflashLog("%s", kStars);
    port->Close();
    return Fail(knewSerial ? "The firmware was written, but the printer's serial number (" + serial +
                                 ") could not be written back and confirmed."
                           : "The firmware was written, but the printer's serial number could not be read before "
                             "the reflash, so it was not written back.");
  }
  port->Close();
  return true;
}

}  // namespace varrow
