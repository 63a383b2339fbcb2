#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "ports/port.h"
#include "ports/wait.h"

namespace varrow {

// A COM port on a terminal device. The COM number leads to a device through the serial device
// list (serial_devices.h); the descriptor is non-blocking and every wait is a poll that Abort can
// end. What speaks to the system is in serial_port_<system>.cpp.
class CSerialPort : public CPort {
 public:
  static constexpr int kComCount = 16;                  // COM0..COM15 are looked for
  static constexpr int kMinNumber = 1, kMaxNumber = 6;  // only these can be addressed
  static constexpr int kReattachPollMs = 20;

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
  std::string DevicePath() const override;
  // A USB-serial adapter inside the printer goes away while the printer restarts: waits until its
  // COM number leads to a device again; at once when the device never left.
  ResultCode WaitForReattach(int timeoutMs) override;


  static bool IsAcceptedBaudRate(int baudRate);
  // Whether the device path of a COM number opens as a terminal.
  static bool ComExists(int number);
  static bool IsTerminal(const std::string& path);
  // Reads "ForceFifoEnable" for the COM number and, when it is not 0, clears it and tells the user.
  static void CheckFifo(int number);

 private:
  std::unique_ptr<SerialAddress> address;
  std::atomic<bool> aborted{false};
  int fd = -1;
  WakeSignal wake;  // set by Abort; lives as long as the port so Abort never races Close
};

}  // namespace varrow
