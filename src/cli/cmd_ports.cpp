#include <cstdio>
#include <filesystem>
#include <iostream>

#include "base/json_writer.h"
#include "cli/command.h"
#include "cli/port_problem.h"
#include "platform/config.h"
#include "ports/ethernet_port.h"
#include "ports/port.h"

namespace varrow::cli {
namespace {

constexpr int kMaxEntries = 64;

std::string Hex4(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(value) & 0xFFFFu);
  return text;
}

void PrintJson(const PortEntry* entries, int count, const PlatformConfig& config,
               const std::vector<std::string>& problems) {
  JsonWriter json;
  json.BeginObject().Key("ports").BeginArray();
  for (int i = 0; i < count; ++i) {
    const PortEntry& entry = entries[i];
    json.BeginObject().Field("type", PortTypeName(entry.type)).Field("name", entry.name).Field("number", entry.number);
    if (entry.type == PortType::Serial) json.Field("device", config.ComPath(entry.number));
    if (entry.type == PortType::Usb) json.Field("vendorId", entry.vendorId).Field("productId", entry.productId);
    if (entry.type == PortType::Ethernet && entry.port) {
      if (auto* address = dynamic_cast<EthernetAddress*>(entry.port->GetAddress()))
        json.Field("identity", address->identity).Field("monitor", address->inMonitor);
    }
    json.EndObject();
  }
  json.EndArray().Field("count", count).Key("permissionProblems").BeginArray();
  for (const std::string& problem : problems) json.String(problem);
  json.EndArray().EndObject();
  std::cout << json.Text();
}

const CommandSyntax kSyntax = {"varrow-cli ports",
                               "",
                               "List the serial, USB and network ports found (the \"Platform\" section of the\n"
                               "settings file says where).",
                               {kSettingsOption, kJsonOption}};

int Run(const Args& given) {
  ParsedOptions o;
  if (auto status = Parse(kSyntax, given, o)) return *status;
  const std::string settings = o.Value("settings");
  const bool json = o.Has("json");
  if (!o.operands.empty()) return ReportUsageError(kSyntax, "ports takes no operand");
  if (o.Has("settings")) {
    if (!std::filesystem::is_regular_file(settings)) return ReportUsageError(kSyntax, "no settings file " + settings);
    LoadPlatformConfig(settings);
  }
  const PlatformConfig config = GetPlatformConfig();
  std::cerr << "Looking for ports (discovery probe to " << config.discoveryAddress << ":" << config.discoveryPort
            << ")...\n";
  static PortEntry entries[kMaxEntries];
  const int count = CPort::EnumerateAll(entries, kMaxEntries, false);
  const std::vector<std::string> problems = PermissionProblems();
  for (const std::string& problem : problems) std::cerr << problem << "\n";
  if (json) {
    PrintJson(entries, count, config, problems);
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    const PortEntry& entry = entries[i];
    std::cout << PortTypeName(entry.type) << "  " << entry.name << "  number=" << entry.number;
    if (entry.type == PortType::Serial) std::cout << "  device=" << config.ComPath(entry.number);
    if (entry.type == PortType::Usb)
      std::cout << "  vendor=" << Hex4(entry.vendorId) << "  product=" << Hex4(entry.productId);
    if (entry.type == PortType::Ethernet && entry.port) {
      if (auto* address = dynamic_cast<EthernetAddress*>(entry.port->GetAddress()))
        std::cout << "  identity=\"" << address->identity << "\"" << (address->inMonitor ? "  monitor" : "");
    }
    std::cout << "\n";
  }
  std::cout << count << (count == 1 ? " port\n" : " ports\n");
  return 0;
}

const Registrar registrar({"ports", {&kSyntax}, Run});

}  // namespace
}  // namespace varrow::cli
