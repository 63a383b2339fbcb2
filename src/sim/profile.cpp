/*
 * Builds the description of a simulated printer, either from one of four built-in profiles or from
 * an INI file laid over one. ResolveProfile tries the built-in names first and then hands an .ini
 * path to LoadProfile, which takes the base profile and lets the section readers change it key by
 * key. They share one Reader: a missing key leaves the value already there, and a bad one is noted
 * while reading goes on. The result reaches the caller only if no problem was noted. FillPattern
 * makes the repeatable contents that stand in for real firmware and fonts.
 */
#include "sim/profile.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/file_read.h"
#include "platform/ini_store.h"
#include "sim/flash.h"

namespace varrow::sim {
namespace {

// The result of FillPattern is not looked at, so fill must be a pattern it accepts; an unknown one
// would leave size zero bytes.
ElementPlan Element(int location, const std::string& name, int type, int version, const std::string& fill,
                    std::size_t size, std::int64_t address = -1) {
  ElementPlan e;
  e.location = location;
  e.name = name;
  e.type = type;
  e.version = version;
  e.address = address;
  FillPattern(fill, size, e.data);
  return e;
}

// Sets only what the built-in printers differ in; name, version, size and protection stay at the
// defaults of CustomParamsPlan.
CustomParamsPlan Custom(int location, Bytes settings, Bytes calibration) {
  CustomParamsPlan c;
  c.present = true;
  c.location = location;
  c.params.settings = std::move(settings);
  c.params.calibration = std::move(calibration);
  return c;
}

// Element data files; a flash holds 16 MiB at the most.
bool ReadFile(const std::string& path, Bytes& out) { return ReadWholeFile(path, out, 0x1000000) == FileReadStatus::Ok; }

// Reads the keys of one INI file on top of a profile, remembering the first problem.
class Reader {
 public:
  explicit Reader(const std::string& path) : path(path) {
    // Relative File= paths are resolved against this folder, not the working directory. It is
    // empty for a bare name such as "my.ini", where the two are the same.
    folder = std::filesystem::path(path).parent_path().string();
  }
  const std::string& Error() const { return error; }
  bool Has(const std::string& section, const std::string& key) const {
    return ProfileRead(path, section, key).has_value();
  }
  // A section counts as present only if it holds one of the given keys, so a bare header or one
  // with only unlisted keys is not seen.
  bool HasSection(const std::string& section, std::initializer_list<const char*> keys) const {
    for (const char* k : keys)
      if (Has(section, k)) return true;
    return false;
  }
  void Text(const std::string& section, const std::string& key, std::string& value) {
    // An absent key leaves value alone. Callers rely on this to keep the base's setting, and must
    // clear a reused string first.
    if (auto v = ProfileRead(path, section, key)) value = *v;
  }
  // Both limits are included. T has to be able to hold the whole range, since the cast does not
  // check: a minimum of -1 needs a signed type. On a bad number value keeps what it had.
  template <typename T>
  void Int(const std::string& section, const std::string& key, T& value, long min, long max) {
    auto v = ProfileRead(path, section, key);
    if (!v) return;
    int n = 0;
    if (!ParseSettingInt(*v, n) || n < min || n > max) {
      Fail("[" + section + "] " + key + ": not a number in " + std::to_string(min) + ".." + std::to_string(max));
      return;
    }
    value = static_cast<T>(n);
  }
  void Flag(const std::string& section, const std::string& key, bool& value) {
    // Goes through an int so that Int can do the range check; only 0 and 1 are accepted, and an
    // absent key gives back the old flag.
    int n = value ? 1 : 0;
    Int(section, key, n, 0, 1);
    value = n != 0;
  }
  void Hex(const std::string& section, const std::string& key, Bytes& value, std::size_t exactSize = 0) {
    auto v = ProfileRead(path, section, key);
    if (!v) return;
    Bytes bytes;
    // An exactSize of 0 accepts any length. Callers that copy the result into a fixed array pass
    // the length of that array.
    if (!ParseHexBytes(*v, bytes) || (exactSize && bytes.size() != exactSize)) {
      Fail("[" + section + "] " + key + ": expected " +
           (exactSize ? std::to_string(exactSize) + " hexadecimal bytes" : std::string("hexadecimal bytes")));
      return;
    }
    value = std::move(bytes);
  }
  // Data=hex, File=path or Fill=pattern with Size.
  void Data(const std::string& section, Bytes& data, std::size_t defaultSize) {
    // Size is read first because Fill needs it as a length. File wins over Data, and Data over
    // Fill, when a section has more than one.
    std::size_t size = defaultSize;
    Int(section, "Size", size, 0, 0x1000000);
    if (auto v = ProfileRead(path, section, "File")) {
      std::filesystem::path p(*v);
      if (p.is_relative() && !folder.empty()) p = std::filesystem::path(folder) / p;
      if (!ReadFile(p.string(), data)) Fail("[" + section + "] File: cannot read " + p.string());
      // Size only pads here and never cuts: with Size=512 a file of 300 bytes gains 212 bytes of
      // 0xFF, the value of erased flash, while one of 600 bytes stays at 600. Without the key the
      // default size plays no part.
      if (Has(section, "Size") && data.size() < size) data.resize(size, 0xFF);
    } else if (Has(section, "Data")) {
      Hex(section, "Data", data);
      if (Has(section, "Size") && data.size() < size) data.resize(size, 0xFF);
    } else {
      // A section with none of the three keys gets zeros of the requested or default size.
      std::string fill = "0x00";
      Text(section, "Fill", fill);
      if (!FillPattern(fill, size, data)) Fail("[" + section + "] Fill: unknown pattern \"" + fill + "\"");
    }
  }
  void Fail(const std::string& text) {
    // Keeps the first problem only. Reading goes on after it, so the order of the reads decides
    // which one the user is told about.
    if (error.empty()) error = path + ": " + text;
  }

 private:
  std::string path, folder, error;
};

bool ParseLocations(const std::string& text, std::uint8_t& flags) {
  flags = 0;
  std::size_t start = 0;
  // The bound includes text.size(), so an empty text or a trailing comma gives one last empty
  // word, which is skipped. After the final word start becomes size + 1 and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(start, end - start);
    while (!word.empty() && word.front() == ' ') word.erase(word.begin());
    while (!word.empty() && word.back() == ' ') word.pop_back();
    if (!word.empty()) {
      int l = LocationFromName(word);
      if (l < 0) return false;
      // A location named twice just sets the same bit again. After an unknown name flags may hold
      // the bits set so far, so the caller has to treat false as a failed profile.
      flags = static_cast<std::uint8_t>(flags | 1 << l);
    }
    start = end + 1;
  }
  return true;
}

// Returns false when the location or type is unusable, and the element is then left out. Problems
// with the later keys are noted in r and still return true, but they make LoadProfile refuse the
// file in the end.
bool ParseElement(Reader& r, const std::string& section, ElementPlan& e) {
  std::string text;
  r.Text(section, "Location", text);
  if (!text.empty()) e.location = LocationFromName(text);
  if (e.location < 0) {
    r.Fail("[" + section + "] Location: unknown location \"" + text + "\"");
    return false;
  }
  text.clear();
  r.Text(section, "Type", text);
  if (!text.empty()) e.type = TypeFromName(text);
  // The index and unknown types have names or numbers of their own but cannot be asked for as an
  // element.
  if (e.type < 0 || e.type == kTypeIndex || e.type == kTypeUnknown) {
    r.Fail("[" + section + "] Type: \"" + text + "\" is not an element type");
    return false;
  }
  r.Text(section, "Name", e.name);
  r.Int(section, "Version", e.version, 0, 0xFFFF);
  r.Int(section, "Protected", e.protectedFlag, -1, 1);
  // The upper limit is the largest value a 32-bit int holds, as Int parses into an int.
  r.Int(section, "Address", e.address, -1, 0x7FFFFFFF);
  r.Data(section, e.data, 256);
  return true;
}

}  // namespace

// ReadPrinterSection and InspectState compare against these same spellings, so a change here has
// to be made in both.
const char* ArchitectureName(Architecture a) {
  switch (a) {
    case Architecture::Gvn:
      return "GVN";
    case Architecture::Dqe:
      return "DQE";
    case Architecture::Kiosk:
      return "KIOSK";
    case Architecture::Pld:
      return "PLD";
  }
  return "?";
}

bool FillPattern(const std::string& pattern, std::size_t size, Bytes& out) {
  // Sized and zeroed before the pattern is looked at, so even a false return leaves out with size
  // bytes.
  out.assign(size, 0);
  if (pattern == "ramp") {
    // The cast keeps the low 8 bits, so the ramp starts again at 0 after 255; with a size of 300
    // the last byte is 299 - 256 = 43.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i);
    return true;
  }
  if (pattern.rfind("random:", 0) == 0) {
    int seed = 0;
    if (!ParseSettingInt(pattern.substr(7), seed)) return false;
    // A linear congruential generator in wrapping 32-bit arithmetic, so a seed gives the same
    // bytes on every run. The multiplication spreads neighbouring seeds such as 1 and 2 far apart.
    // Changing a constant changes the contents of the built-in printers.
    std::uint32_t x = static_cast<std::uint32_t>(seed) * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
      x = x * 1103515245u + 12345u;
      // Takes bits 16 to 23, because the low bits of such a generator repeat after very few steps.
      out[i] = static_cast<std::uint8_t>(x >> 16);
    }
    return true;
  }
  int value = 0;
  if (!ParseSettingInt(pattern, value) || value < 0 || value > 255) return false;
  out.assign(size, static_cast<std::uint8_t>(value));
  return true;
}

// The simplest of the built-in printers with a monitor: MCU flash only. Fields not set here keep
// the defaults of Profile.
Profile Profile::Gvn() {
  Profile p;
  p.usbProductId = 0x0101;
  p.usbSerial = "GVN000123";
  p.name = "gvn";
  p.architecture = Architecture::Gvn;
  p.monitorVersion = 0x81;
  p.maxPacketSize = 0xF0;
  p.locationFlags = 1 << kMcu;
  p.commandSet = 2;
  p.identity = "GVN-80 Receipt Printer";
  p.baud = 38400;
  // 1 is RTS/CTS, 2 XON/XOFF and 3 none, as ReadPrinterSection maps the names.
  p.handshake = 1;
  p.elements = {
      Element(kMcu, "GVN_FW_0102", kTypeFirmware, 0x0102, "random:1", 0x6000),
      Element(kMcu, "Font_A_12x24", 6, 3, "random:2", 0x1800),
      Element(kMcu, "Logo", 10, 1, "random:3", 0x400),
      Element(kMcu, "Params_Fact", kTypeParamsFact, 1, "random:4", 0x200),
  };
  p.custom = Custom(kMcu, {0x01, 0x00, 0x03, 0x20, 0x80, 0x00, 0x01, 0x00, 0x02}, {0x5A, 0x61, 0x3C, 0x44, 0x10, 0x08});
  return p;
}

Profile Profile::Dqe() {
  Profile p;
  p.usbProductId = 0x0102;
  p.usbSerial = "DQE004711";
  p.name = "dqe";
  p.architecture = Architecture::Dqe;
  p.monitorVersion = 5;
  p.maxPacketSize = 0x80;
  // One bit per location. The elements below are placed only in locations whose bit is set here,
  // and a new one should keep to that.
  p.locationFlags = 1 << kMcu | 1 << kDsp;
  p.commandSet = 1;
  p.identity = "DQE-112 Thermal Printer";
  p.baud = 19200;
  p.handshake = 1;
  p.dspChip = "AM29LV160DB";
  // Corresponds to DspGeometry=chipid in a profile file; true corresponds to full.
  p.dspFullGeometry = false;
  p.elements = {
      Element(kMcu, "DQE_MCU_FW_0305", kTypeFirmware, 0x0305, "random:11", 0x5000),
      Element(kMcu, "Params_Fact", kTypeParamsFact, 1, "random:12", 0x200),
      Element(kDsp, "DQE_DSP_FW_0210", kTypeFirmware, 0x0210, "random:13", 0x10000),
      Element(kDsp, "Font_1", 5, 2, "random:14", 0x8000),
      Element(kDsp, "Ticket_Receipt", 12, 1, "random:15", 0x800),
  };
  p.custom = Custom(kMcu, {0x02, 0x01, 0x00, 0x05, 0x40}, {0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A});
  return p;
}

Profile Profile::Kiosk() {
  Profile p;
  p.usbProductId = 0x0103;
  p.usbSerial = "KSK000042";
  p.name = "kiosk";
  p.architecture = Architecture::Kiosk;
  p.monitorVersion = 0x84;
  p.secondVersion = 0x02;
  p.maxPacketSize = 0xFF;
  p.locationFlags = 1 << kMcu | 1 << kKiosk;
  p.commandSet = 2;
  p.identity = "KIOSK-60 Ticket Printer";
  p.baud = 115200;
  p.handshake = 1;
  p.elements = {
      Element(kMcu, "KSK_MCU_FW_0401", kTypeFirmware, 0x0401, "random:21", 0x7000),
      Element(kMcu, "Params_Fact", kTypeParamsFact, 1, "random:22", 0x200),
      Element(kKiosk, "KSK_BOARD_FW_0107", kTypeFirmware, 0x0107, "random:23", 0x4000),
      Element(kKiosk, "Font_B_9x17", 7, 1, "random:24", 0x1000),
  };
  p.custom = Custom(kMcu, {0x03, 0x02, 0x01}, {0x70, 0x71, 0x72, 0x73});
  return p;
}

Profile Profile::Pld() {
  Profile p;
  p.usbProductId = 0x0104;
  p.usbSerial = "PLD000007";
  p.name = "pld";
  p.architecture = Architecture::Pld;
  // No flash locations and no elements: this printer is described by its serial number, tested
  // flag and PLD settings instead.
  p.locationFlags = 0;
  p.commandSet = 1;
  p.identity = "PLD-80 Receipt V1.04";
  p.baud = 9600;
  p.handshake = 1;
  // Ten bytes whose sum is 0xFF modulo 256, as the tool expects of a valid serial number.
  p.serialNumber = {0x50, 0x4C, 0x44, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x00};
  unsigned sum = 0;
  // Leaves out the last byte, which is still to be worked out. The first nine add up to 0x20F,
  // whose low byte is 0x0F, so the last becomes 0xFF - 0x0F = 0xF0 and the total 0x2FF.
  for (std::size_t i = 0; i + 1 < p.serialNumber.size(); ++i) sum += p.serialNumber[i];
  p.serialNumber.back() = static_cast<std::uint8_t>(0xFF - (sum & 0xFF));
  p.testedFlag = 0x01;
  return p;
}

// These names must agree with the chain in BuiltinProfile and with the message in ResolveProfile.
std::vector<std::string> BuiltinProfileNames() { return {"gvn", "dqe", "kiosk", "pld"}; }

bool BuiltinProfile(const std::string& name, Profile& out) {
  if (name == "gvn")
    out = Profile::Gvn();
  else if (name == "dqe")
    out = Profile::Dqe();
  else if (name == "kiosk")
    out = Profile::Kiosk();
  else if (name == "pld")
    out = Profile::Pld();
  else
    return false;
  return true;
}

namespace {

// The [Printer] keys after Base, on top of the base's values.
void ReadPrinterSection(Reader& r, const std::string& path, Profile& p) {
  const char* printer = "Printer";
  std::string text;
  r.Text(printer, "Architecture", text);
  if (!text.empty()) {
    if (text == "GVN")
      p.architecture = Architecture::Gvn;
    else if (text == "DQE")
      p.architecture = Architecture::Dqe;
    else if (text == "KIOSK")
      p.architecture = Architecture::Kiosk;
    else if (text == "PLD")
      p.architecture = Architecture::Pld;
    else
      r.Fail("[Printer] Architecture: expected GVN, DQE, KIOSK or PLD");
  }
  r.Int(printer, "MonitorVersion", p.monitorVersion, 0, 255);
  r.Int(printer, "SecondVersion", p.secondVersion, -1, 255);
  r.Int(printer, "MaxPacketSize", p.maxPacketSize, 1, 255);
  r.Int(printer, "SequenceStart", p.sequenceStart, 0, 255);
  // text still holds the architecture, and Text would leave it there if the key were absent; "GVN"
  // would then be read as a location. The later clears are there for the same reason.
  text.clear();
  r.Text(printer, "Locations", text);
  if (!text.empty() && !ParseLocations(text, p.locationFlags))
    r.Fail("[Printer] Locations: expected a list of MCU_FLASH, DSP_FLASH, KIOSK_FLASH");
  r.Int(printer, "CommandSet", p.commandSet, 1, 4);
  // 3 lies inside the range that Int checks, so it has to be refused separately.
  if (p.commandSet == 3) r.Fail("[Printer] CommandSet: expected 1, 2 or 4");
  r.Text(printer, "Identity", p.identity);
  text.clear();
  r.Text(printer, "IdentityHeader", text);
  if (!text.empty()) p.identityHeader = text[0];
  // Hex works on Bytes, so the fixed array is copied out and back. An absent or bad key leaves the
  // copy as it was, and the exact size of 4 keeps the copy back inside the array. ReadStatus does
  // the same with 3.
  Bytes bytes(p.identityBytes.begin(), p.identityBytes.end());
  r.Hex(printer, "IdentityBytes", bytes, 4);
  std::copy(bytes.begin(), bytes.end(), p.identityBytes.begin());
  r.Int(printer, "Status", p.statusByte, 0, 255);
  bytes.assign(p.readStatus.begin(), p.readStatus.end());
  r.Hex(printer, "ReadStatus", bytes, 3);
  std::copy(bytes.begin(), bytes.end(), p.readStatus.begin());
  r.Int(printer, "Baud", p.baud, 1200, 115200);
  text.clear();
  r.Text(printer, "Handshake", text);
  if (text == "RTS/CTS")
    p.handshake = 1;
  else if (text == "XON/XOFF")
    p.handshake = 2;
  else if (text == "NONE")
    p.handshake = 3;
  else
    r.Int(printer, "Handshake", p.handshake, 1, 3);
  r.Int(printer, "RestartMs", p.restartMs, 0, 60000);
  r.Flag(printer, "StartInMonitor", p.startInMonitor);
  r.Int(printer, "UsbVendorId", p.usbVendorId, 0, 0xFFFF);
  r.Int(printer, "UsbProductId", p.usbProductId, 0, 0xFFFF);
  r.Text(printer, "UsbSerial", p.usbSerial);
  r.Text(printer, "DspChip", p.dspChip);
  // Checks the chip in force, whether it came from the file, the base or the defaults.
  if (!FindDspChip(p.dspChip)) r.Fail("[Printer] DspChip: unknown chip \"" + p.dspChip + "\"");
  text.clear();
  r.Text(printer, "DspGeometry", text);
  if (text == "full")
    p.dspFullGeometry = true;
  else if (text == "chipid")
    p.dspFullGeometry = false;
  else if (!text.empty())
    r.Fail("[Printer] DspGeometry: expected full or chipid");
  r.Int(printer, "DspTableSector", p.dspTableSector, 0, 255);
  r.Hex(printer, "SerialNumber", p.serialNumber, 10);
  r.Int(printer, "TestedFlag", p.testedFlag, 0, 255);
  r.Flag(printer, "WriteProtected", p.writeProtected);
  r.Flag(printer, "WipeGptOnReflash", p.wipeGptOnReflash);
  std::string problems;
  p.pld = LoadPldSettings(path, &problems);
  // The problems come one to a line; only the first is passed on, in keeping with the single error
  // of Reader.
  if (!problems.empty()) r.Fail(problems.substr(0, problems.find('\n')));
}

// [Element1], [Element2], ... and [ParamsFact] replace the elements of the base.
void ReadElementSections(Reader& r, Profile& p) {
  std::string text;
  std::vector<ElementPlan> elements;
  // Tells a file that lists elements from one that says nothing about them. Without any listing
  // the base's elements stay; with one, they are replaced as a whole and not merged.
  bool listed = false;
  for (int n = 1; n <= 64; ++n) {
    const std::string section = "Element" + std::to_string(n);
    // Numbering must run from 1 without gaps: with Element1 and Element3 the loop stops at 2 and
    // Element3 is not read.
    if (!r.HasSection(section, {"Type", "Name", "Location"})) break;
    listed = true;
    ElementPlan e;
    if (ParseElement(r, section, e)) elements.push_back(std::move(e));
  }
  if (r.HasSection("ParamsFact", {"Size", "File", "Data", "Fill", "Name", "Location"})) {
    // This section alone is enough to replace the base's list, so a file that changes only the
    // factory parameters has to list the firmware and fonts again to keep them.
    listed = true;
    ElementPlan e;
    e.type = kTypeParamsFact;
    e.name = "Params_Fact";
    // The assignment in the argument sets the default first, and Text overwrites it only if the
    // key is there.
    r.Text("ParamsFact", "Location", text = "MCU_FLASH");
    e.location = LocationFromName(text);
    r.Text("ParamsFact", "Name", e.name);
    r.Int("ParamsFact", "Version", e.version, 0, 0xFFFF);
    r.Data("ParamsFact", e.data, 512);
    if (e.location < 0)
      r.Fail("[ParamsFact] Location: unknown location");
    else
      elements.push_back(std::move(e));
  }
  if (listed) p.elements = std::move(elements);
}

void ReadCustomParamsSection(Reader& r, Profile& p) {
  std::string text;
  if (r.HasSection("ParamsCustom", {"Present", "Size", "Settings", "Calibration", "Name", "Location", "Protected"})) {
    // Works on the base's plan in place, so unlike the elements, keys that are not given keep the
    // base's values.
    CustomParamsPlan& c = p.custom;
    // The section by itself switches the parameters on; Present=0 is needed to take away those of
    // the base.
    c.present = true;
    r.Flag("ParamsCustom", "Present", c.present);
    text.clear();
    r.Text("ParamsCustom", "Location", text);
    if (!text.empty()) c.location = LocationFromName(text);
    if (c.location < 0) r.Fail("[ParamsCustom] Location: unknown location");
    r.Text("ParamsCustom", "Name", c.name);
    r.Int("ParamsCustom", "Version", c.version, 0, 0xFFFF);
    r.Int("ParamsCustom", "Protected", c.protectedFlag, -1, 1);
    r.Int("ParamsCustom", "Size", c.size, 8, 0x10000);
    r.Hex("ParamsCustom", "Settings", c.params.settings);
    r.Hex("ParamsCustom", "Calibration", c.params.calibration);
    r.Flag("ParamsCustom", "NoCalibration", c.params.noCalibration);
  }
}

}  // namespace

bool LoadProfile(const std::string& path, Profile& out, std::string& error) {
  if (!std::filesystem::is_regular_file(path)) {
    error = path + ": no such profile file";
    return false;
  }
  Reader r(path);
  Profile p;
  const char* printer = "Printer";
  std::string base;
  r.Text(printer, "Base", base);
  // The base is laid down before any other key is read, because it overwrites the whole profile.
  // Without a Base key the defaults of Profile are the starting point.
  if (!base.empty() && !BuiltinProfile(base, p)) {
    error = path + ": [Printer] Base: unknown built-in profile \"" + base + "\"";
    return false;
  }
  // Replaces the base's name, so "printers/wide.ini" is called "wide" unless a Name key says
  // otherwise.
  p.name = std::filesystem::path(path).stem().string();
  r.Text(printer, "Name", p.name);
  ReadPrinterSection(r, path, p);
  ReadElementSections(r, p);
  ReadCustomParamsSection(r, p);
  if (!r.Error().empty()) {
    error = r.Error();
    return false;
  }
  // Reached only when no problem was noted, so a failed load leaves the caller's profile
  // untouched.
  out = std::move(p);
  return true;
}

bool ResolveProfile(const std::string& nameOrPath, Profile& out, std::string& error) {
  if (BuiltinProfile(nameOrPath, out)) return true;
  // The ending is compared with its case, and the length test refuses a bare ".ini". A path with
  // another ending is reported as an unknown profile, even if the file exists.
  if (nameOrPath.size() > 4 && nameOrPath.substr(nameOrPath.size() - 4) == ".ini")
    return LoadProfile(nameOrPath, out, error);
  error = "unknown profile \"" + nameOrPath + "\" (built in: gvn, dqe, kiosk, pld; or a FILE.ini)";
  return false;
}

}  // namespace varrow::sim
