#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "base/worker_thread.h"
#include "platform/event.h"
#include "platform/pld_settings.h"
#include "platform/window.h"
#include "ports/port.h"

namespace varrow {

// A .p32 file larger than this is no PLD firmware and is refused unread.
inline constexpr std::uint64_t kFirmwareFileLimit = std::uint64_t{16} << 20;

// Reflashes a PLD printer over its serial line, keeping its serial number and tested flag.
class CPLDMonitor {
 public:
  CPLDMonitor();
  ~CPLDMonitor();
  CPLDMonitor(const CPLDMonitor&) = delete;
  CPLDMonitor& operator=(const CPLDMonitor&) = delete;

  void AttachPort(CPort* port);
  void SetFirmwarePath(const std::string& path) { firmwarePath = path; }
  void SetProgressTarget(std::uint32_t message, WindowHandle window, int periodMs);
  void SetPldSettings(const PldSettings& values) { settings = values; }
  bool Reflash();
  // Makes every later send fail, so that a running reflash ends at its next step.
  void Abort() { aborted = true; }
  void ClearAbort() { aborted = false; }
  bool Aborted() const { return aborted.load(); }

  void AppendReflashLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void ClearLog() { log.clear(); }
  const std::string& Log() const { return log; }
  std::string Status() const;
  int Percent() const { return percent.load(); }
  const std::string& LastFailure() const { return lastFailure; }

  // The steps, public for tests of single steps.
  bool OpenPort();
  bool CheckModel();
  bool SetPrinterBaudrate();
  bool SendFirmware();
  bool SetCommAfterReflash();
  bool GetGptData();
  bool CheckGptData();
  std::string SerialNumberText() const;  // "50 4C ..." of the number read
  bool SetGptData();
  bool WaitBoot(int limitMs);
  bool ResetBoard();
  bool SendUnlockKey();

  std::uint8_t serialNumber[10];
  std::uint8_t testedFlag = 0xFF;
  bool gptRead = false;
  int reflashBaud = 115200;
  int reflashHandshake = 1;
  int afterBaud = 9600;
  int afterHandshake = 1;
  bool cryptBefore = false;
  bool cryptAfter = false;

  static constexpr int kSerialNumberAddress = 69;
  static constexpr int kTestedFlagAddress = 79;

 private:
  void ProgressThread();
  void SetStatus(const std::string& text);
  bool Fail(const std::string& text);
  bool Send(const Bytes& bytes);
  bool Send(const std::uint8_t* bytes, std::size_t length);
  bool ReadGptByte(int address, std::uint8_t& value);
  bool WriteGptByte(int address, std::uint8_t value);
  bool Reopen(int baud, int handshake);
  int PortNumber() const;

  std::string lastFailure;
  std::string log;
  mutable std::mutex statusMutex;
  std::string status = "Initializing";
  std::atomic<std::uint32_t> tickMessage{0};
  std::atomic<WindowHandle> tickWindow{nullptr};
  std::atomic<int> tickPeriod{500};
  Event stopEvent{false, false};
  CPort* port = nullptr;
  std::string firmwarePath = "empty";
  std::atomic<int> percent{0};
  std::atomic<bool> aborted{false};
  PldSettings settings = DefaultPldSettings();
  CWorkerThread progress;
};

}  // namespace varrow
