#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pld_settings.h"
#include "sim/custom_params.h"
#include "sim/entries.h"

namespace varrow::sim {

enum class Architecture { Gvn = 1, Dqe = 2, Kiosk = 3, Pld = 4 };
const char* ArchitectureName(Architecture architecture);

// One element the printer holds at start.
struct ElementPlan {
  int location = kMcu;
  std::string name;
  int type = 2;  // DATA
  int version = 1;
  int protectedFlag = -1;     // -1: the type's default
  Bytes data;                 // padded with zero bytes to a multiple of 4 when placed
  std::int64_t address = -1;  // units; -1: placed as the tool would place it
};

// The customer parameter block the printer holds at start (a PARAMS_CUSTOM element).
struct CustomParamsPlan {
  bool present = false;
  int location = kMcu;
  std::string name = "Params_Custom_mcu";
  int version = 1;
  int protectedFlag = -1;  // -1: the type's default (not protected)
  std::size_t size = 512;
  CustomParams params;
};

struct Profile {
  std::string name;
  Architecture architecture = Architecture::Gvn;

  // Monitor.
  std::uint8_t monitorVersion = 0x81;
  int secondVersion = -1;  // sent in the 16-byte identity (versions 130 and up); -1 gives 0
  std::uint8_t maxPacketSize = 0xF0;
  std::uint8_t locationFlags = 1;  // bit 0 MCU_FLASH, 1 DSP_FLASH, 3 KIOSK_FLASH
  std::uint8_t sequenceStart = 0;  // first answer sequence number after each monitor start
  std::string dspChip = "AM29LV160DB";
  bool dspFullGeometry = false;  // geometry answer: 7 bytes + one per sector, else the 2-byte chip id
  int dspTableSector = 0;        // table sector announced by the full geometry answer
  std::vector<ElementPlan> elements;
  CustomParamsPlan custom;

  // Normal firmware.
  int commandSet = 2;  // 1, 2 or 4
  std::string identity;
  char identityHeader = '_';                    // command set 2 sends it before the text
  std::array<std::uint8_t, 4> identityBytes{};  // command set 4
  std::uint8_t statusByte = 0x12;
  std::array<std::uint8_t, 3> readStatus{0x00, 0x00, 0x00};
  int baud = 38400;
  int handshake = 1;            // 1 RTS/CTS, 2 XON/XOFF, 3 none
  bool startInMonitor = false;  // power on in the monitor instead of the normal firmware
  int restartMs = 200;          // time the printer needs to restart (into the monitor, back, or after a reset)

  // USB printer-class device.
  int usbVendorId = 0x2D37;
  int usbProductId = 0x0001;
  std::string usbSerial = "SIM0001";

  // PLD printers (no monitor; serial loader).
  Bytes serialNumber;           // 10 bytes at GPT 69..78
  std::uint8_t testedFlag = 1;  // GPT 79
  bool writeProtected = false;  // loader records and GPT writes need the unlock key since the last boot
  bool wipeGptOnReflash = true;
  PldSettings pld = DefaultPldSettings();

  bool HasMonitor() const { return architecture != Architecture::Pld; }
  bool HasLocation(int location) const { return HasMonitor() && (locationFlags >> location & 1) != 0; }

  static Profile Gvn();
  static Profile Dqe();
  static Profile Kiosk();
  static Profile Pld();
};

std::vector<std::string> BuiltinProfileNames();
bool BuiltinProfile(const std::string& name, Profile& out);

// A profile file (INI); see the README for its keys. "Base" in [Printer] starts from a built-in
// profile. Data files are relative to the profile's folder. False with `error` on bad input.
bool LoadProfile(const std::string& path, Profile& out, std::string& error);

// A built-in name or a file path ending in ".ini".
bool ResolveProfile(const std::string& nameOrPath, Profile& out, std::string& error);

// Deterministic element contents: "0xNN" (constant byte), "ramp" (0, 1, 2, ...) or
// "random:SEED". False for an unknown pattern.
bool FillPattern(const std::string& pattern, std::size_t size, Bytes& out);

}  // namespace varrow::sim
