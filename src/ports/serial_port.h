#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "ports/port.h"
#include "ports/wait.h"

namespace varrow {

// A COM port on a terminal device. The COM number maps to a device path through the platform
// configuration; the descriptor is non-blocking and every wait is a poll that Abort can end.
class CSerialPort : public CPort {
 public:
  static constexpr int kComCount = 16;                  // COM0..COM15 are looked for
  static constexpr int kMinNumber = 1, kMaxNumber = 6;  // only these can be addressed

  CSerialPort();
  ~CSerialPort() override;

  int Enumerate(PortEntry* entries, int maxCount, bool fifoCheck) override;
  std::string Identify(const Bytes& statusRequest, const Bytes& identityRequest, const Bytes& cancel, int replyMode,
                       bool deepScan) override;
  bool IsPresent() override;
  bool Open() override;
  bool Close() override;
  bool SetAddress(const PortAddress& address) override;
  PortAddress* GetAddress() override;
  void Abort() override;
  void WakeUp() override;
  bool Flush() override;
  int Write(const std::uint8_t* bytes, int length) override;
  int Read(std::uint8_t* buffer, int length) override;
  std::uint8_t ReadByte() override;
  int InputCount() override;
  int OutputCount() override;
  bool PurgeInput() override;
  bool PurgeOutput() override;
  int CountPorts() override;
  bool SetRts(bool on) override;

  // The operating system's error number of the last failed open of the device (EACCES when the
  // user may not use it), 0 after a successful one. The result codes stay as they are.
  int LastOsError() const { return osError; }

  static bool IsAcceptedBaudRate(int baudRate);
  // Whether the device path of a COM number opens as a terminal.
  static bool ComExists(int number);
  // Reads "ForceFifoEnable" for the COM number and, when it is not 0, clears it and tells the user.
  static void CheckFifo(int number);

 private:
  std::unique_ptr<SerialAddress> address;
  std::atomic<bool> aborted{false};
  int fd = -1;
  int osError = 0;
  WakeSignal wake;  // set by Abort; lives as long as the port so Abort never races Close
};

}  // namespace varrow
