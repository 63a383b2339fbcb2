/*
 * Lists the ports that CPort::EnumerateAll finds, as text or as one JSON document. Run applies the
 * settings file first, because the platform configuration read next and the search itself come
 * after it, then hands the filled entries to PrintJson or PrintText. Both printers join the serial
 * entries with the system's device list through SerialDeviceOf. Progress and permission problems
 * go to stderr, so stdout carries nothing but the listing.
 */
#include <cstdio>
#include <iostream>

#include "base/json_writer.h"
#include "base/text.h"
#include "cli/command.h"
#include "cli/port_problem.h"
#include "cli/update_runner.h"
#include "platform/config.h"
#include "ports/ethernet_port.h"
#include "ports/port.h"
#include "ports/serial_devices.h"

namespace varrow::cli {
namespace {

// Capacity of the entries array in Run, also passed to EnumerateAll as its limit.
constexpr int kMaxEntries = 64;

// Keeps the low 16 bits and pads to four digits: 0x403 gives 0x0403, and -1 gives 0xffff. The
// result takes 7 bytes with its terminator, well within the buffer.
std::string Hex4(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(value) & 0xFFFFu);
  return text;
}

// What the system says of the serial device behind a COM entry; only the node for a device that a
// "COMn" key names outside the device list.
SerialDevice SerialDeviceOf(const PortEntry& entry, const std::vector<SerialDevice>& devices,
                            const std::array<std::string, PlatformConfig::kComCount>& paths) {
  // The first device with the entry's COM number wins. Without a match the number indexes paths
  // unchecked, so it must lie from 0 to kComCount - 1; fields other than the node then keep their
  // defaults.
  for (const SerialDevice& device : devices)
    if (device.comNumber == entry.number) return device;
  SerialDevice device;
  device.node = paths[static_cast<std::size_t>(entry.number)];
  return device;
}

void PrintJson(const PortEntry* entries, int count, const std::vector<std::string>& problems) {
  // The device list and the paths are fetched once before the loop, so the serial entries are
  // matched against the same state of the system.
  const std::vector<SerialDevice> devices = ListSerialDevices();
  const auto paths = ComDevicePaths();
  JsonWriter json;
  json.BeginDocument().Key("ports").BeginArray();
  for (int i = 0; i < count; ++i) {
    const PortEntry& entry = entries[i];
    json.BeginObject().Field("type", PortTypeName(entry.type)).Field("name", entry.name).Field("number", entry.number);
    if (entry.type == PortType::Serial) {
      const SerialDevice device = SerialDeviceOf(entry, devices, paths);
      json.Field("device", device.node).Field("driver", device.driver);
      // A vendor ID of 0 stands for a device without USB identity, so the four USB fields are left
      // out of the object rather than written empty.
      if (device.vendorId != 0)
        json.Field("vendorId", device.vendorId)
            .Field("productId", device.productId)
            .Field("product", device.product)
            .Field("byId", device.byId);
    }
    if (entry.type == PortType::Usb) json.Field("vendorId", entry.vendorId).Field("productId", entry.productId);
    // An Ethernet entry may lack a port, the port may lack an address, and the address may not be
    // an Ethernet one. In each case the two fields are left out and the entry is still listed.
    if (entry.type == PortType::Ethernet && entry.port) {
      if (const EthernetAddress* address = entry.port->GetAddress() ? entry.port->GetAddress()->AsEthernet() : nullptr)
        json.Field("identity", address->identity).Field("monitor", address->inMonitor);
    }
    json.EndObject();
  }
  // The problems that Run wrote to stderr are repeated here, so a reader of the JSON needs no
  // second stream.
  json.EndArray().Field("count", count).Key("permissionProblems").BeginArray();
  for (const std::string& problem : problems) json.String(problem);
  json.EndArray().EndObject();
  std::cout << json.Text();
}

void PrintText(const PortEntry* entries, int count) {
  const std::vector<SerialDevice> devices = ListSerialDevices();
  const auto paths = ComDevicePaths();
  for (int i = 0; i < count; ++i) {
    const PortEntry& entry = entries[i];
    std::cout << PortTypeName(entry.type) << "  " << entry.name << "  number=" << entry.number;
    if (entry.type == PortType::Serial) {
      const SerialDevice device = SerialDeviceOf(entry, devices, paths);
      std::cout << "  device=" << device.node;
      if (!device.driver.empty()) std::cout << "  driver=" << TerminalText(device.driver);
      if (device.vendorId != 0)
        std::cout << "  vendor=" << Hex4(device.vendorId) << "  product=" << Hex4(device.productId) << " \""
                  << TerminalText(device.product) << "\"";
      // Unlike in PrintJson, the by-id name does not depend on a vendor ID here; it is shown
      // whenever it is not empty.
      if (!device.byId.empty()) std::cout << "  by-id=" << TerminalText(device.byId);
    }
    if (entry.type == PortType::Usb)
      std::cout << "  vendor=" << Hex4(entry.vendorId) << "  product=" << Hex4(entry.productId);
    if (entry.type == PortType::Ethernet && entry.port) {
      if (const EthernetAddress* address = entry.port->GetAddress() ? entry.port->GetAddress()->AsEthernet() : nullptr)
        std::cout << "  identity=\"" << TerminalText(address->identity) << "\""
                  << (address->inMonitor ? "  monitor" : "");
    }
    std::cout << "\n";
  }
  std::cout << count << (count == 1 ? " port\n" : " ports\n");
}

const CommandSyntax kSyntax = {"varrow-cli ports", "",
                               "List the serial, USB and network ports found (the \"Platform\" section of the\n"
                               "settings files says where).",
                               {kSettingsOption, kJsonOption}};

int Run(const Args& given) {
  ParsedOptions o;
  if (auto status = Parse(kSyntax, given, o)) return *status;
  const std::string settings = o.Value("settings");
  const bool json = o.Has("json");
  if (!o.operands.empty()) return ReportUsageError(kSyntax, "ports takes no operand");
  ApplySettingsFile(nullptr, settings);
  const PlatformConfig config = GetPlatformConfig();
  std::cerr << "Looking for ports (discovery probe to " << config.discoveryAddress << ":" << config.discoveryPort
            << ")...\n";
  // Static storage lasts until the program ends, so the entries and what they hold outlive Run,
  // and the array takes no stack space.
  static PortEntry entries[kMaxEntries];
  const int count = CPort::EnumerateAll(entries, kMaxEntries, false);
  const std::vector<std::string> problems = PermissionProblems();
  for (const std::string& problem : problems) std::cerr << problem << "\n";
  if (json)
    PrintJson(entries, count, problems);
  else
    PrintText(entries, count);
  // Finding no port, or having permission problems, is not a failure: the exit status is 0 and the
  // listing says 0 ports.
  return 0;
}

const Registrar registrar({"ports", {&kSyntax}, Run});

}  // namespace
}  // namespace varrow::cli
