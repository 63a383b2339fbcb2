#pragma once
#include <atomic>
#include <memory>
#include <string>

#include "ports/port.h"
#include "ports/wait.h"

namespace varrow {

// A USB printer-class device served by Linux's usblp. The instances are the usbmisc class folders
// UsbRoot/sys/class/usbmisc/lpN in the order of N (index 0 is the lowest N); each has an instance
// path "USB\Vid_xxxx&Pid_xxxx\SERIAL" made from its USB device folder, so the port works on the
// same texts as the printer-class driver's instance list. The node opened is UsbRoot/dev/usb/lpN.
class CUsbPort : public CPort {
 public:
  static constexpr int kReceiveSize = 64;
  static constexpr int kPieceSize = 4096;
  static constexpr int kOpenAttempts = 50;
  static constexpr int kOpenRetryMs = 10;
  // Device controls that DeviceControl carries out; any other code fails with kNotSupported.
  static constexpr std::uint32_t kGetLptStatus = 0x220030;
  static constexpr std::uint32_t kGetDeviceId = 0x220034;
  static constexpr std::uint32_t kSoftReset = 0x220040;

  CUsbPort();
  ~CUsbPort() override;

  int Enumerate(PortEntry* entries, int maxCount, bool fifoCheck) override;
  std::string Identify(const Bytes& statusRequest, const Bytes& identityRequest, const Bytes& cancel, int replyMode,
                       bool deepScan) override;
  bool IsPresent() override;
  bool IsSupportedDevice(int deviceIndex = -1) override;
  bool Open() override;
  bool Close() override;
  bool SetAddress(const PortAddress& address) override;
  PortAddress* GetAddress() override;
  void Abort() override;
  bool Flush() override;
  int Write(const std::uint8_t* bytes, int length) override;
  int Read(std::uint8_t* buffer, int length) override;
  std::uint8_t ReadByte() override;
  int InputCount() override;
  int OutputCount() override;
  bool PurgeInput() override;
  bool PurgeOutput() override;
  std::uint8_t GetStatusByte() override;
  int VendorCommand(std::uint32_t controlCode, std::uint8_t request, std::uint16_t value, std::uint8_t* buffer,
                    int bufferSize) override;
  int DeviceControl(std::uint32_t controlCode, const std::uint8_t* input, int inputSize, std::uint8_t* output,
                    int outputSize) override;

  // The node that the last Open tried.
  std::string DevicePath() const override { return nodePath; }
  ResultCode WaitForReattach(int timeoutMs) override;

  // The driver's instance list.
  static int DeviceCount();
  static bool InstancePath(int index, std::string& path);
  // "\\?\USB#Vid_xxxx&Pid_xxxx#SERIAL#{28d78fad-5a12-11d1-ae5b-0000f803a8c2}"; the raw instance path beside it.
  static bool DevicePath(int index, std::string& path, std::string* instancePath = nullptr);
  // The instance path from its last backslash on.
  static bool DeviceName(int index, std::string& name);
  // Highest index first; -1 when no instance has that name.
  static int FindByName(const std::string& name);
  // "Vid_%x" and "Pid_%x" of a device path; an id that is not there is 0.
  static void ParseIds(const std::string& devicePath, int& vendorId, int& productId);
  // The instance path of a USB device: "USB\Vid_xxxx&Pid_xxxx\SERIAL", the ids in lower-case hex,
  // as the rest of the port reads them.
  static std::string FormatInstancePath(unsigned vendorId, unsigned productId, const std::string& serial);
  // The instance path of a device instance id as Windows gives it ("USB\VID_2D37&PID_0101\A1", in
  // any case; what follows the ids in their part stays); "" when it names no USB device with both ids.
  static std::string InstancePathFromId(const std::string& instanceId);

 private:
  // Fills the receive buffer with what one read gives. A time-out is a failure for ReadByte and
  // means "nothing waiting" for InputCount.
  void FillBuffer(long long timeoutMs, bool timeoutFails);
  // Opens the node of the instance; the operating system's error number on failure, else 0.
  int OpenNode(int index);
  void CloseNode();
  // Hands one piece to the driver within limitMs; false with the result set when it cannot.
  bool WritePiece(const std::uint8_t* bytes, int piece, long long limitMs);

  std::unique_ptr<UsbAddress> address;
  std::uint8_t receive[kReceiveSize] = {};
  int receiveEnd = 0;
  int receivePos = 0;
  std::atomic<bool> aborted{false};
  int fd = -1;
  std::string nodePath;
  WakeSignal wake;
};

}  // namespace varrow
