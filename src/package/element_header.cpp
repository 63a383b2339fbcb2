/*
 * Converts between an element's fields and the text header that precedes its data in a package
 * image. Parsing strips blanks, splits the text at semicolons, stores the keys it knows and then
 * fills in defaults. LoadFromText runs that parser on the text before the first ";;" and hands the
 * bytes after it to LoadData, so the header must succeed before data is touched. AppendHeader
 * writes the same keys back, with a separator chosen by the caller.
 */
#include <cstring>
#include <string>

#include "base/text.h"
#include "package/element.h"

namespace varrow {
namespace {

bool IsHeaderBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// "%d"-like: optional sign, at least one digit, trailing text ignored. Values that fit neither
// a signed nor an unsigned 32-bit field are refused rather than silently wrapped.
bool ParseDecimal(std::string_view text, std::uint32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
  std::uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Checking after each digit also keeps the 64-bit total from overflowing on long digit
    // strings.
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  if (negative) {
    if (magnitude > 0x80000000ull) return false;
    // Stores the two's complement: "-1" becomes 0xFFFFFFFF, which VERSION casts back to -1.
    value = static_cast<std::uint32_t>(0x100000000ull - magnitude);
  } else {
    value = static_cast<std::uint32_t>(magnitude);
  }
  return true;
}

// "0x" followed by one to four hexadecimal digits; the rest is ignored.
bool ParseCrc(std::string_view text, std::uint32_t& value) {
  if (text.size() < 3 || text[0] != '0' || text[1] != 'x' || HexDigitValue(text[2]) < 0) return false;
  std::uint32_t result = 0;
  // The limit of 6 is the prefix plus four digits, so "0x1A2B9" gives 0x1A2B.
  for (std::size_t i = 2; i < text.size() && i < 6 && HexDigitValue(text[i]) >= 0; ++i)
    result = (result << 4) | static_cast<std::uint32_t>(HexDigitValue(text[i]));
  value = result;
  return true;
}

}  // namespace

bool IsHeaderSafeName(std::string_view name) {
  // The length is given explicitly because the set contains a NUL, which would otherwise end the
  // literal early.
  return name.find_first_of(std::string_view(";\r\n\0", 4)) == std::string_view::npos;
}

ResultCode CELEMENT::ParseHeader(const char* text) {
  // A null pointer becomes a view with null data, which the other overload refuses; building a
  // view straight from null is undefined.
  return ParseHeader(text ? std::string_view(text) : std::string_view());
}

// Fields the text does not mention keep their earlier values, so a reused element needs Reset
// first. When a key repeats, the last one wins. A malformed number stops the loop, but fields read
// before it stay changed.
ResultCode CELEMENT::ParseHeader(std::string_view text) {
  if (text.data() == nullptr) return lastResult = kNotSupported;
  const std::size_t headerEnd = std::min(text.find(";;"), text.size());

  std::string fields;
  try {
    fields.reserve(headerEnd);
  } catch (const std::bad_alloc&) {
    return lastResult = kNoMemory;
  }
  // Blanks go from inside values as well: "NAME = My File" is stored as "MyFile".
  for (std::size_t i = 0; i < headerEnd; ++i)
    if (!IsHeaderBlank(text[i])) fields.push_back(text[i]);

  ResultCode result = 0;
  bool typeGiven = false;
  bool sizeGiven = false;
  std::string_view rest(fields);
  while (!rest.empty() && result == 0) {
    const std::size_t cut = std::min(rest.find(';'), rest.size());
    const std::string_view field = rest.substr(0, cut);
    // The last field may have no semicolon after it, so the step is capped at what remains.
    rest.remove_prefix(std::min(cut + 1, rest.size()));
    const std::size_t equals = field.find('=');
    if (field.empty() || equals == std::string_view::npos) continue;
    const std::string_view key = field.substr(0, equals);
    const std::string_view value = field.substr(equals + 1);

    std::uint32_t number = 0;
    if (key == "NAME") {
      name.assign(value);
    } else if (key == "ELEMENT_TYPE") {
      type = TypeFromName(value);
      typeGiven = true;
    } else if (key == "PRINTER_ARCHI" || key == "PRINTER_TYPE") {
      architecture = ArchitectureFromName(value);
    } else if (key == "LOCATION") {
      location = LocationFromName(value);
    } else if (key == "CRYPTED") {
      encryption = EncryptionFromName(value);
    } else if (key == "VERSION" || key == "SIZE" || key == "PACKETSIZE") {
      if (key == "SIZE") sizeGiven = true;
      // An empty value leaves the field as it was, yet an empty SIZE still counts as given.
      if (value.empty()) continue;
      if (!ParseDecimal(value, number)) {
        result = kFieldFormat;
      } else if (key == "VERSION") {
        version = static_cast<std::int32_t>(number);
      } else if (key == "SIZE") {
        size = number;
      } else {
        packetSize = static_cast<std::uint16_t>(number);
      }
    } else if (key == "CRC") {
      if (value.empty()) continue;
      if (!ParseCrc(value, number))
        result = kFieldFormat;
      else
        crc = number;
    }
  }

  // Runs after the loop because the defaults depend on the type, which may come after CRYPTED in
  // the text. It also runs when a field was malformed.
  ApplyDefaults();
  if (result == 0 && (!typeGiven || !sizeGiven)) result = kMandatoryField;
  return lastResult = result;
}

ResultCode CELEMENT::LoadFromText(std::string_view text, std::size_t& end) {
  if (text.data() == nullptr) return lastResult = kNotSupported;
  // A header must be closed by ";;" inside the image, else the data has no start.
  const std::size_t marker = text.find(";;");
  if (marker == std::string_view::npos) return lastResult = kFormatError;
  if (const ResultCode code = ParseHeader(text.substr(0, marker)); code != 0) return code;
  const std::size_t start = marker + 2;
  // Taken before LoadData rounds size up, since the image holds only the declared bytes.
  const std::uint32_t declared = size;
  const ResultCode code = LoadData(text.size() - start, [&](std::uint8_t* into, std::size_t count) {
    // LoadData has already compared the count with the bytes after the marker, so the copy stays
    // inside the text.
    std::memcpy(into, text.data() + start, count);
    return kSuccess;
  });
  // Even after a CRC mismatch or a failed allocation the end is known, so a caller can go on to
  // the next element. With kImpossibleSize the data would run past the image, and end is left
  // untouched.
  if (code != kImpossibleSize) end = start + declared;
  return code;
}

ResultCode CELEMENT::AppendHeader(std::string& out, std::string_view separator) {
  if (!IsHeaderSafeName(name)) return lastResult = kFieldFormat;
  const auto field = [&](const char* key, const std::string& value) {
    out.append(key).append("=").append(value).append(separator);
  };
  field("NAME", name);
  field("VERSION", NumberText(version));
  field("ELEMENT_TYPE", TypeName(type));
  field("PRINTER_ARCHI", ArchitectureName(architecture));
  field("LOCATION", LocationName(location));
  field("CRYPTED", EncryptionName(encryption));
  field("SIZE", NumberText(size));
  field("CRC", CrcText(crc));
  field("PACKETSIZE", NumberText(packetSize));
  return lastResult = 0;
}

}  // namespace varrow
