#pragma once
#include <array>
#include <string>
#include <vector>

#include "platform/config.h"

namespace varrow {

// A serial device of this machine.
struct SerialDevice {
  std::string name;        // "ttyUSB0"
  std::string node;        // DeviceRoot/dev/ttyUSB0
  std::string driver;      // "ftdi_sio", "cdc_acm", "serial8250"; "" when unknown
  std::string byId;        // its /dev/serial/by-id name, "" when udev made none
  std::string usbPath;     // a USB adapter's place on the bus ("1-2:1.0"), else ""
  std::string stableName;  // what stays when it is plugged in again: byId, else usbPath, else name
  int vendorId = 0, productId = 0;  // a USB adapter's ids
  std::string product;              // a USB adapter's product text
  int comNumber = 0;                // 0: it got none
};

// The serial devices under DeviceRoot/sys/class/tty: real UARTs (ttyS* whose type is not 0) and
// every other entry with a device link (ttyUSB*, ttyACM*, ttyAMA*, ...), in the order of their
// names. COM numbers: a "COMn" key naming the device wins; ttyS<k> is COM<k+1>; any other device
// gets the lowest free number from COM3 up, remembered in the registry by its stable name, so
// that it keeps its number when it is plugged in again. Numbers remembered for devices that are
// away are not given to others.
std::vector<SerialDevice> ListSerialDevices();

// The device path of each COM number: its "COMn" key, else the listed device of that number, else "".
std::array<std::string, PlatformConfig::kComCount> ComDevicePaths();
std::string ComDevicePath(int number);

// The COM number whose device is `path` (the same file, by whatever name); 0 when none is.
int ComNumberOfDevice(const std::string& path);

}  // namespace varrow
