/*
 * Turns a port description into a port object with its address set. The prefix decides the type:
 * "COM" or a leading '/' is serial, "USB" is USB, and whatever remains is read as a network host,
 * so the order of the tests matters. The kind is set only on success and the error only on
 * refusal.
 */
#include "cli/port_option.h"

#include "cli/command.h"
#include "ports/ethernet_port.h"
#include "ports/serial_devices.h"
#include "ports/serial_port.h"
#include "ports/usb_port.h"
#include "results/result_codes.h"

namespace varrow::cli {
namespace {

// Accepts 0 to 2147483647; on refusal the value keeps what the caller put there.
bool Number(const std::string& text, int& value) {
  long long v = 0;
  if (!ParseNumber(text, v) || v < 0 || v > 0x7FFFFFFF) return false;
  value = static_cast<int>(v);
  return true;
}

// Empty parts are kept, so "3::1" gives "3", "" and "1". There is at least one part even for empty
// text, which makes parts[0] valid below.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    parts.push_back(text.substr(start, at - start));
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

std::unique_ptr<CPort> MakePort(const std::string& text, PortType& kind, std::string& error) {
  auto refuse = [&](const std::string& why, std::unique_ptr<CPort> port = nullptr) {
    error = why;
    port.reset();
    return std::unique_ptr<CPort>();
  };
  const bool devicePath = text.rfind('/', 0) == 0;
  if (text.rfind("COM", 0) == 0 || devicePath) {
    // "COM3:115200" leaves "3" and "115200", and the handshake keeps its default. An empty part is
    // refused, since ParseNumber rejects empty text.
    const auto parts = Split(devicePath ? text : text.substr(3), ':');
    int number = 0, baud = 9600, handshake = SerialAddress::kRtsCts;
    if (parts.size() > 3 || (!devicePath && !Number(parts[0], number)) ||
        (parts.size() > 1 && !Number(parts[1], baud)) || (parts.size() > 2 && !Number(parts[2], handshake)))
      return refuse("bad serial port '" + text + "': use COM<n> or a device path, then [:<baud>[:<handshake>]]");
    // SerialAddress takes a COM number, so a device path is translated first; 0 means it has none.
    if (devicePath && (number = ComNumberOfDevice(parts[0])) == 0)
      return refuse("no serial device " + parts[0] + " among the COM ports (varrow-cli ports lists them)");
    auto port = std::make_unique<CSerialPort>();
    if (!port->SetAddress(SerialAddress(number, baud, handshake)))
      return refuse("serial port '" + text + "' refused: " + ResultText(port->lastResult));
    kind = PortType::Serial;
    return port;
  }
  if (text.rfind("USB", 0) == 0) {
    int number = 0;
    if (!Number(text.substr(3), number)) return refuse("bad USB port '" + text + "': use USB<n>");
    auto port = std::make_unique<CUsbPort>();
    if (!port->SetAddress(UsbAddress(number)))
      return refuse("USB port '" + text + "' refused: " + ResultText(port->lastResult));
    kind = PortType::Usb;
    return port;
  }
  // Without a colon, npos makes substr take the whole text as host and the port stays 9100.
  const std::size_t colon = text.rfind(':');
  std::string host = text.substr(0, colon);
  int tcpPort = 9100;
  if (colon != std::string::npos && !Number(text.substr(colon + 1), tcpPort))
    return refuse("bad network port '" + text + "': use <host>[:<port>]");
  if (host.empty()) return refuse("no host in '" + text + "'");
  auto port = std::make_unique<CEthernetPort>();
  port->SetAddress(EthernetAddress(tcpPort, host));
  kind = PortType::Ethernet;
  return port;
}

}  // namespace varrow::cli
