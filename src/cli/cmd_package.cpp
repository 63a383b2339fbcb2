/*
 * Lists, checks, builds and extends package files, with one function for each word that Run
 * accepts. Each parses its own options, works on a CPackage of its own and turns the result code
 * into an exit status. Create and Add gather everything in memory and save as their last step, so
 * an earlier error leaves the output file untouched. For Create, each ELEMENT text passes through
 * splitting, identity, options and data, in that order.
 */
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/file_read.h"
#include "base/json_writer.h"
#include "base/text.h"
#include "cli/command.h"
#include "package/element.h"
#include "package/package.h"
#include "results/crc16.h"

namespace varrow::cli {
namespace {

// One row per element, the package list's columns first; widths follow the content.
void PrintElements(const CPackage& package) {
  const std::vector<std::string> headings = {"Name",    "Type",    "Archi", "Size",      "Location",
                                             "Crypted", "Version", "CRC",   "PacketSize"};
  // The headings are the first row, so they count towards the widths, and an empty package still
  // prints them.
  std::vector<std::vector<std::string>> rows = {headings};
  for (const auto& e : package.Elements())
    rows.push_back({TerminalText(e->name), TypeName(e->type), ArchitectureShortName(e->architecture),
                    ListSizeText(e->size), LocationName(e->location), EncryptionName(e->encryption),
                    NumberText(e->version), CrcText(e->crc), NumberText(e->packetSize)});
  std::vector<std::size_t> widths(headings.size(), 0);
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      const std::string pad(widths[i] - row[i].size(), ' ');
      if (i > 0) line += "  ";
      // Column 3, the size, is padded in front to align right: three characters in a column six
      // wide get three blanks before them. The others are padded behind, except the last, so that
      // no padding trails the line.
      line += i == 3 ? pad + row[i] : row[i] + (i + 1 < row.size() ? pad : "");
    }
    std::cout << line << "\n";
  }
}

// Also used after a failed load: `code` then carries the failure, and the list holds whatever
// elements the package has.
void PrintElementsJson(const std::string& file, const CPackage& package, ResultCode code) {
  JsonWriter json;
  json.BeginDocument().Field("file", file).Field("result", code).Field("resultText", ResultText(code));
  json.Key("elements").BeginArray();
  for (const auto& e : package.Elements())
    json.BeginObject()
        .Field("name", e->name)
        .Field("type", TypeName(e->type))
        .Field("architecture", ArchitectureName(e->architecture))
        .Field("size", e->size)
        .Field("location", LocationName(e->location))
        .Field("encryption", EncryptionName(e->encryption))
        .Field("version", e->version)
        .Field("crc", e->crc)
        .Field("packetSize", e->packetSize)
        .EndObject();
  json.EndArray().EndObject();
  std::cout << json.Text();
}

const CommandSyntax kShow = {"varrow-cli package show", "FILE", "List the elements of a package file.", {kJsonOption}};

int Show(const Args& given) {
  ParsedOptions o;
  if (auto status = Parse(kShow, given, o)) return *status;
  const Args& args = o.operands;
  const bool json = o.Has("json");
  if (args.size() != 1) return ReportUsageError(kShow, "package show takes one FILE");
  CPackage package;
  const ResultCode code = package.Load(args[0]);
  if (json)
    PrintElementsJson(args[0], package, code);
  else
    PrintElements(package);
  // The listing has been printed by now even when loading failed; the error goes to standard
  // error, apart from a JSON document on standard output.
  if (code != 0) {
    std::cerr << args[0] << ": " << package.LastResultText() << "\n";
    return 1;
  }
  return 0;
}

// "valid" and "incomplete" both require `loaded`, so a failed load sets neither, whatever its
// code. After a load, code 0 means valid, a missing-element code means incomplete, and any other
// code leaves both false.
void PrintValidationJson(const std::string& file, bool loaded, ResultCode code) {
  JsonWriter json;
  json.BeginDocument()
      .Field("file", file)
      .Field("loaded", loaded)
      .Field("result", code)
      .Field("resultText", ResultText(code))
      .Field("valid", loaded && code == 0)
      .Field("incomplete", loaded && IsMissingElementCode(code))
      .EndObject();
  std::cout << json.Text();
}

const CommandSyntax kValidate = {
    "varrow-cli package validate",
    "FILE",
    "Check a package's composition (exit 0 valid, 3 only lacking required elements, 1 invalid).",
    {{"arch", 'a', "gvn|dqe|kiosk", "every element must be built for this architecture"}, kJsonOption}};

int Validate(const Args& given) {
  ParsedOptions o;
  if (auto status = Parse(kValidate, given, o)) return *status;
  const Args& args = o.operands;
  const std::string arch = o.Value("arch");
  // Presence is asked separately from the value, so an empty --arch is not taken for an absent
  // one.
  const bool archGiven = o.Has("arch");
  const bool json = o.Has("json");
  if (args.size() != 1) return ReportUsageError(kValidate, "package validate takes one FILE");
  std::int32_t architecture = ARCH_UNKNOWM;
  if (archGiven) {
    // Upper-casing lets "gvn" and "GVN" both match; names outside these three are turned away
    // before the lookup.
    const std::string upper = AsciiUpper(arch);
    if (upper != "GVN" && upper != "DQE" && upper != "KIOSK")
      return ReportUsageError(kValidate, "--arch takes gvn, dqe or kiosk");
    architecture = ArchitectureFromName(upper);
  }
  CPackage package;
  if (const ResultCode code = package.Load(args[0]); code != 0) {
    if (json) PrintValidationJson(args[0], false, code);
    std::cerr << args[0] << ": " << package.LastResultText() << "\n";
    return 1;
  }
  if (archGiven) package.architecture = architecture;
  // A given architecture has just replaced the package's own, and the argument is then false;
  // without --arch the package keeps its own and the argument is true.
  const ResultCode code = package.Validate(!archGiven);
  if (json)
    PrintValidationJson(args[0], true, code);
  else
    std::cout << ResultText(code) << "\n";
  if (code == 0) return 0;
  // Lacking required elements has its own status, so a script can tell an incomplete package from
  // an invalid one.
  return IsMissingElementCode(code) ? 3 : 1;
}

using ElementFields = std::map<std::string, std::string>;

// "KEY=VALUE,..." into fields: every key known, none twice, the required ones there.
bool SplitElementFields(const std::string& text, ElementFields& fields, std::string& error) {
  std::size_t start = 0;
  // `<=` makes an empty last field count: "name=A," leaves `start` at 7, the size of the text, and
  // the empty field is refused as not KEY=VALUE. Empty text is refused the same way. Without a
  // trailing comma `start` ends one past the size and the loop stops.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string field = text.substr(start, comma - start);
    start = comma + 1;
    // The first '=' splits the field, so "file=a=b" gives the value "a=b". A comma ends the field
    // wherever it stands, so a value cannot hold one.
    const std::size_t equals = field.find('=');
    if (equals == std::string::npos) {
      error = "'" + field + "' is not KEY=VALUE";
      return false;
    }
    const std::string key = field.substr(0, equals);
    static const char* const kKeys[] = {"name", "type", "arch", "location", "file", "version", "crypted", "packetsize"};
    if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
      error = "unknown key '" + key + "'";
      return false;
    }
    // emplace keeps the first value and reports false when the key is already there, which is how
    // a repeat is noticed.
    if (!fields.emplace(key, field.substr(equals + 1)).second) {
      error = "key '" + key + "' given twice";
      return false;
    }
  }
  // Asks for presence alone: "name=" with nothing after it passes this check.
  for (const char* key : {"name", "type", "arch", "location", "file"}) {
    if (!fields.count(key)) {
      error = std::string("missing ") + key + "=";
      return false;
    }
  }
  return true;
}

// Name, type, architecture and location, each by its own name.
bool SetElementIdentity(ElementFields& fields, CELEMENT& e, std::string& error) {
  // The required keys are known to be there after SplitElementFields; without that, operator[]
  // would quietly insert an empty value.
  e.name = fields["name"];
  if (!IsHeaderSafeName(e.name)) {
    error = "a name cannot hold ';', CR, LF or NUL";
    return false;
  }
  e.type = TypeFromName(fields["type"]);
  // The type found is turned back into its name and compared, so a spelling is accepted just when
  // it is exactly the one TypeName gives.
  if (fields["type"] != TypeName(e.type)) {
    error = "unknown type '" + fields["type"] + "'";
    return false;
  }
  e.architecture = ArchitectureFromName(fields["arch"]);
  // ARCH_UNKNOWM is both a value that may be asked for and the sign of a failed lookup, so it is
  // accepted just for the two names that ask for it.
  if (e.architecture == ARCH_UNKNOWM && fields["arch"] != "ARCH_UNKNOWM" && fields["arch"] != "UNKNOWN_PRINTER") {
    error = "unknown arch '" + fields["arch"] + "'";
    return false;
  }
  e.location = LocationFromName(fields["location"]);
  // NO_LOCATION has the same double meaning and is likewise let through for two names.
  if (e.location == NO_LOCATION && fields["location"] != "NO_LOCATION" && fields["location"] != "ANY_FLASH") {
    error = "unknown location '" + fields["location"] + "'";
    return false;
  }
  return true;
}

// Encryption and protection by the type unless given; version and packet size when given.
bool SetElementOptions(ElementFields& fields, CELEMENT& e, std::string& error) {
  // Set before "crypted" is looked at, because YES means keeping this default; the other three
  // values replace it.
  e.encryption = DefaultEncryption(e.type);
  if (fields.count("crypted")) {
    const std::string& value = fields["crypted"];
    if (value != "YES" && value != "NOT_CRYPTED" && value != "CODE_CRYPTED" && value != "FONT_CRYPTED") {
      error = "crypted takes YES, NOT_CRYPTED, CODE_CRYPTED or FONT_CRYPTED";
      return false;
    }
    if (value != "YES") e.encryption = EncryptionFromName(value);
  }
  // Follows the type alone; no key among those accepted changes it.
  e.protectedFlag = DefaultProtected(e.type);
  long long number = 0;
  if (fields.count("version")) {
    // The range is checked while the number is still a long long: 2147483648 is refused instead of
    // changing its value in the cast to 32 bits.
    if (!ParseNumber(fields["version"], number) || number < INT32_MIN || number > INT32_MAX) {
      error = "version takes a 32-bit number";
      return false;
    }
    e.version = static_cast<std::int32_t>(number);
  }
  if (fields.count("packetsize")) {
    if (!ParseNumber(fields["packetsize"], number) || number < 0 || number > 0xFFFF) {
      error = "packetsize takes 0 to 65535";
      return false;
    }
    e.packetSize = static_cast<std::uint16_t>(number);
  }
  return true;
}

// The data file, padded to whole words, with its CRC and size.
bool SetElementData(const std::string& path, CELEMENT& e, std::string& error, bool& unreadable) {
  std::string read;
  FileRefusal refusal;
  if (!ReadInputFile(path, kElementDataLimit, read, &refusal)) {
    error = path + ": " + refusal.Text();
    // Tells Create that the file is at fault, not the wording of the ELEMENT, which decides how
    // the error is reported.
    unreadable = true;
    return false;
  }
  std::vector<std::uint8_t> bytes(read.begin(), read.end());
  // CRC and size must both describe the padded bytes, so padding comes first and the size is read
  // before the vector is moved away.
  e.crc = PadElementData(bytes);  // as the loader will see it
  e.size = static_cast<std::uint32_t>(bytes.size());
  // An empty file leaves `data` as it was constructed, with a size of 0.
  if (!bytes.empty()) e.data = std::move(bytes);
  return true;
}

// ELEMENT = name=...,type=...,arch=...,location=...,file=PATH[,version=N][,crypted=...][,packetsize=N]
bool BuildElement(const std::string& text, CELEMENT& e, std::string& error, bool& unreadable) {
  ElementFields fields;
  // The chain stops at the first failure, so `error` keeps that step's message. The data comes
  // last, so no file is read until the rest of the text has been accepted.
  return SplitElementFields(text, fields, error) && SetElementIdentity(fields, e, error) &&
         SetElementOptions(fields, e, error) && SetElementData(fields["file"], e, error, unreadable);
}

const CommandSyntax kCreate = {
    "varrow-cli package create",
    "OUT ELEMENT...",
    "Build a package from raw data files; each ELEMENT is\n"
    "name=NAME,type=TYPE,arch=ARCH,location=LOCATION,file=PATH[,version=N][,crypted=C][,packetsize=N].",
    {}};

int Create(const Args& given) {
  ParsedOptions o;
  if (auto status = Parse(kCreate, given, o)) return *status;
  const Args& args = o.operands;
  if (args.size() < 2) return ReportUsageError(kCreate, "package create takes OUT ELEMENT...");
  CPackage package;
  // args[0] is OUT, so `i` is also the element's number, counted from 1, in the messages.
  for (std::size_t i = 1; i < args.size(); ++i) {
    auto element = std::make_unique<CELEMENT>();
    std::string error;
    bool unreadable = false;
    if (!BuildElement(args[i], *element, error, unreadable)) {
      // A malformed ELEMENT is a usage error; an unreadable data file gets a plain message and
      // status 1.
      if (!unreadable) return ReportUsageError(kCreate, "element " + std::to_string(i) + ": " + error);
      std::cerr << "varrow-cli: " << error << "\n";
      return 1;
    }
    package.AddTail(std::move(element));
  }
  if (const ResultCode code = package.Save(args[0]); code != 0) {
    std::cerr << args[0] << ": " << ResultText(code) << "\n";
    return 1;
  }
  std::cout << args[0] << ": " << package.Count() << " elements\n";
  return 0;
}

const CommandSyntax kAdd = {"varrow-cli package add",
                            "OUT IN...",
                            "Append the elements of the package files IN to OUT (created when missing).",
                            {}};

int Add(const Args& given) {
  ParsedOptions o;
  if (auto status = Parse(kAdd, given, o)) return *status;
  const Args& args = o.operands;
  if (args.size() < 2) return ReportUsageError(kAdd, "package add takes OUT IN...");
  CPackage package;
  std::error_code ec;
  // OUT is loaded before the inputs, so its own elements stay ahead of the added ones. With `ec`
  // given, the query does not throw on a file system error.
  if (std::filesystem::exists(args[0], ec)) {
    if (package.Load(args[0]) != 0) {
      std::cerr << args[0] << ": " << package.LastResultText() << "\n";
      return 1;
    }
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    // Appends as the package manager's add button does; a failure leaves OUT as it was.
    if (package.Load(args[i]) != 0) {
      std::cerr << args[i] << ": Add Package had an error !\n" << package.LastResultText() << "\n";
      return 1;
    }
  }
  if (const ResultCode code = package.Save(args[0]); code != 0) {
    std::cerr << args[0] << ": " << ResultText(code) << "\n";
    return 1;
  }
  std::cout << args[0] << ": " << package.Count() << " elements\n";
  return 0;
}

int Run(const Args& args) {
  // A bare "package" prints the same usage lines as a help word, but then ends as a usage error,
  // where asking for help gives 0.
  if (args.empty() || IsHelpWord(args[0])) {
    for (const CommandSyntax* form : {&kShow, &kValidate, &kCreate, &kAdd}) std::cout << UsageLine(*form) << "\n";
    if (args.empty()) return UsageError("package takes show, validate, create or add");
    return 0;
  }
  // The command word is dropped so that each function finds its own first operand at index 0.
  const Args rest(args.begin() + 1, args.end());
  if (args[0] == "show") return Show(rest);
  if (args[0] == "validate") return Validate(rest);
  if (args[0] == "create") return Create(rest);
  if (args[0] == "add") return Add(rest);
  return UsageError("unknown package command '" + args[0] + "'");
}

const Registrar registrar({"package", {&kShow, &kValidate, &kCreate, &kAdd}, Run});

}  // namespace
}  // namespace varrow::cli
