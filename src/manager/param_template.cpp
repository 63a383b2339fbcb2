/*
 * Reads a text template line by line into two parameter blocks, then decodes binary blocks against
 * that layout. LoadFromFile and LoadFromBuffer both run LoadText, which cuts the lines for
 * ProcessLine. currentBlock and the last section pushed decide where a parameter goes, so a block
 * line must come before its section lines, and a section line before its parameters.
 * CParamBlock::Decode checks the header and CRC and gives each section its bytes, and the section
 * does the same for its parameters. A parameter starts with its template default and keeps it when
 * the data doesn't reach it.
 */
#include "manager/param_template.h"

#include <array>
#include <cstdio>
#include <iterator>
#include <new>

#include "base/text.h"
#include "results/crc16.h"

namespace varrow {
namespace {

struct TypeRow {
  std::int32_t dataType;
  const char* name;
  // For STRING these two bound a length in bytes, not a value.
  std::int64_t lowest;
  std::int64_t highest;  // STRING has no upper bound of its own
};

constexpr std::array<TypeRow, 6> kTypes{{
    {PARAM_BYTE, "BYTE", 0, 255},
    {PARAM_WORD, "WORD", 0, 65535},
    {PARAM_WORD_LE, "WORD_LE", 0, 65535},
    {PARAM_SINT, "SINT", -32768, 32767},
    {PARAM_SINT_LE, "SINT_LE", -32768, 32767},
    {PARAM_STRING, "STRING", 0, INT32_MAX},
}};

const TypeRow* FindType(std::int32_t dataType) {
  for (const TypeRow& row : kTypes)
    if (row.dataType == dataType) return &row;
  return nullptr;
}

// Once a number reaches 2^40 the parser pins it here instead of multiplying on, so a long run of
// digits can't overflow 64 bits. The largest result before pinning stays below 2^44.
constexpr std::int64_t kSaturation = std::int64_t{1} << 40;

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

bool HexDigit(char c, int& digit) {
  digit = HexDigitValue(c);
  return digit >= 0;
}

constexpr std::size_t kFieldCount = 7;

// Six fields separated by runs of blanks and tabs, then a description up to the next tab.
void SplitFields(std::string_view text, std::array<std::string_view, kFieldCount>& fields) {
  std::size_t pos = 0;
  for (std::size_t f = 0; f < kFieldCount; ++f) {
    while (pos < text.size() && IsSeparator(text[pos])) ++pos;
    std::size_t end = pos;
    if (f + 1 < kFieldCount) {
      while (end < text.size() && !IsSeparator(text[end])) ++end;
    } else {
      while (end < text.size() && text[end] != '\t') ++end;
    }
    // When the text runs out, pos equals its size and the remaining fields become empty views, so
    // a short line is no error here. The views point into the caller's text and live only as long
    // as it does.
    fields[f] = text.substr(pos, end - pos);
    pos = end;
  }
}

std::int32_t Clamp(std::int32_t v, std::int32_t low, std::int32_t high) {
  if (v < low) return low;
  if (v > high) return high;
  return v;
}

}  // namespace

std::int32_t TemplateArchitectureFromName(std::string_view name) {
  if (name == "PRINTER_ARCH_GVN") return 1;
  if (name == "PRINTER_ARCH_DQE") return 2;
  if (name == "PRINTER_ARCH_KIOSK") return 3;
  return 0;
}

const char* TemplateArchitectureName(std::int32_t architecture) {
  switch (architecture) {
    case 1:
      return "PRINTER_ARCH_GVN";
    case 2:
      return "PRINTER_ARCH_DQE";
    case 3:
      return "PRINTER_ARCH_KIOSK";
  }
  return "";
}

const char* DataTypeName(std::int32_t dataType) {
  const TypeRow* row = FindType(dataType);
  return row ? row->name : "UNDEFINED";
}

std::int32_t DataTypeFromName(std::string_view name) {
  for (const TypeRow& row : kTypes)
    if (name == row.name) return row.dataType;
  return PARAM_TYPE_UNDEFINED;
}

const char* KindName(std::int32_t kind) {
  if (kind == PARAM_KIND_PARAM) return "PARAM";
  if (kind == PARAM_KIND_CALIB) return "CALIB";
  return "UNDEFINED";
}

// Writes value only on success. "#FF" gives 255 and "12abc" gives 12, while "#", "-" and "#-5"
// fail because a digit must follow the prefix or sign at once.
bool ParseTemplateNumber(std::string_view text, std::int64_t& value) {
  std::size_t pos = 0;
  std::int64_t result = 0;
  if (!text.empty() && text[0] == '#') {
    pos = 1;
    int digit = 0;
    if (pos >= text.size() || !HexDigit(text[pos], digit)) return false;
    for (; pos < text.size() && HexDigit(text[pos], digit); ++pos)
      result = result >= kSaturation ? kSaturation : result * 16 + digit;
    value = result;
    return true;
  }
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
    result = result >= kSaturation ? kSaturation : result * 10 + (text[pos] - '0');
  value = negative ? -result : result;
  return true;
}

// ---- CParameter ----

std::size_t CParameter::EncodedSize() const {
  switch (dataType) {
    case PARAM_BYTE:
      return 1;
    case PARAM_WORD:
    case PARAM_WORD_LE:
    case PARAM_SINT:
    case PARAM_SINT_LE:
      return 2;
    // A STRING fills its whole maximum in the block, however short its text is.
    case PARAM_STRING:
      return maximum > 0 ? static_cast<std::size_t>(maximum) : 0;
  }
  return 0;
}

// A type outside the table reads nothing and leaves the parameter as it was, which matches its
// encoded size of 0.
void CParameter::Decode(const std::uint8_t* bytes) {
  std::int32_t read = 0;
  switch (dataType) {
    case PARAM_BYTE:
      read = bytes[0];
      break;
    case PARAM_WORD:
      read = (bytes[0] << 8) | bytes[1];
      break;
    case PARAM_WORD_LE:
      read = bytes[0] | (bytes[1] << 8);
      break;
    case PARAM_SINT:
      // The bytes are joined as an int and then narrowed to 16 bits, which brings the sign back:
      // FF FE becomes 0xFFFE and reads as -2.
      read = static_cast<std::int16_t>((bytes[0] << 8) | bytes[1]);
      break;
    case PARAM_SINT_LE:
      read = static_cast<std::int16_t>(bytes[0] | (bytes[1] << 8));
      break;
    case PARAM_STRING:
      // Zero bytes are kept in text; DisplayCurrent cuts them off when it shows the value.
      text.assign(reinterpret_cast<const char*>(bytes), EncodedSize());
      return;
    default:
      return;
  }
  // A number outside the template's limits moves to the nearer one: with limits 0 and 100, a
  // stored 200 reads as 100.
  value = Clamp(read, minimum, maximum);
}

std::string CParameter::DisplayNumber(std::int32_t number) const {
  char format[16];
  // The format is built first because the digit count depends on the encoded size: two bytes give
  // "%04Xh", so 255 is shown as 00FFh.
  std::snprintf(format, sizeof format, "%%0%dXh", static_cast<int>(2 * EncodedSize()));
  char out[32];
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
  std::snprintf(out, sizeof out, format, static_cast<unsigned>(number));
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  return out;
}

std::string CParameter::DisplayCurrent() const {
  // Without a zero byte find returns npos, and substr then takes the whole text.
  if (dataType == PARAM_STRING) return text.substr(0, text.find('\0'));
  return DisplayNumber(value);
}

std::string CParameter::DisplayMinimum() const {
  return dataType == PARAM_STRING ? std::to_string(minimum) : DisplayNumber(minimum);
}

std::string CParameter::DisplayMaximum() const {
  return dataType == PARAM_STRING ? std::to_string(maximum) : DisplayNumber(maximum);
}

std::string CParameter::DisplayDefault() const {
  if (dataType == PARAM_STRING) return defaultText;
  return DisplayNumber(defaultValue);
}

// ---- CParamSection ----

std::size_t CParamSection::EncodedSize() const {
  std::size_t size = 1;
  for (const auto& p : parameters) size += p->EncodedSize();
  return size;
}

void CParamSection::Decode(const std::uint8_t* bytes) {
  // The stored length counts its own byte, which is why pos starts at 1.
  const std::size_t sectionLength = bytes[0];
  std::size_t pos = 1;
  for (const auto& p : parameters) {
    const std::size_t size = p->EncodedSize();
    // A section may be stored shorter than the template describes. With a length of 4 and two
    // WORDs, the first ends at 3 and is read; the second would end at 5, so it and whatever
    // follows keep their values.
    if (sectionLength < pos + size) break;
    p->Decode(bytes + pos);
    pos += size;
  }
}

// ---- CParamBlock ----

std::size_t CParamBlock::EncodedSize() const {
  std::size_t size = 4;
  for (const auto& s : sections) size += s->EncodedSize();
  return size;
}

std::size_t CParamBlock::Decode(const std::uint8_t* data, std::size_t length) {
  if (!data || length < 4) return 0;
  // The header is two big-endian words: the CRC, then the block length, which includes these 4
  // bytes.
  const std::uint16_t storedCrc = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
  const std::size_t blockLength = static_cast<std::size_t>((data[2] << 8) | data[3]);
  // These tests must come before the CRC: a length below 4 would make blockLength - 4 wrap, and
  // one above the buffer's length would make the CRC read past its end.
  if (blockLength > kMaxParamBlockLength || blockLength < 4 || blockLength > length) return 0;
  if (Crc16(data + 4, blockLength - 4, 0xFFFF) != storedCrc) return 0;
  std::size_t offset = 4;
  for (const auto& s : sections) {
    // A section reads no more than its encoded size, so this test keeps the reads inside the
    // block. Sections that no longer fit keep their values, and the full block length is still
    // returned.
    if (offset + s->EncodedSize() > blockLength) break;
    s->Decode(data + offset);
    // The step is the stored length, not the template's size, so a section stored longer than the
    // template describes still leads to the next one.
    offset += data[offset];
  }
  return blockLength;
}

std::vector<std::string> CParamBlock::ParameterNames() const {
  std::vector<std::string> names;
  for (const auto& s : sections)
    for (const auto& p : s->parameters) names.push_back(p->name);
  return names;
}

// The section keeps ownership, so the pointer is valid only while that section holds the
// parameter.
CParameter* CParamBlock::FindParameter(std::string_view name) const {
  for (const auto& s : sections)
    for (const auto& p : s->parameters)
      if (p->name == name) return p.get();
  return nullptr;
}

// ---- CParamTemplate ----

ResultCode CParamTemplate::ProcessLine(std::string_view text) {
  // Stored before parsing, so when a bad line stops a load, line and lineCount still tell which
  // one it was.
  line.assign(text.data(), text.size());
  if (text.empty() || text[0] == '#') return lastResult = kSuccess;

  std::array<std::string_view, kFieldCount> fields;
  SplitFields(text, fields);
  if (fields[0] == "PRINTER_ARCHI") {
    // An unknown name leaves the architecture as it was and the line still succeeds; LoadText
    // reports the lack at the end if the value is still 0.
    if (std::int32_t arch = TemplateArchitectureFromName(fields[1])) architecture = arch;
    return lastResult = kSuccess;
  }
  if (fields[0] == "PARAMS_FACT") {
    currentBlock = &factoryBlock;
    return lastResult = kSuccess;
  }
  if (fields[0] == "PARAMS_CUST") {
    currentBlock = &customerBlock;
    return lastResult = kSuccess;
  }
  if (!currentBlock) return lastResult = kNoParamFileDefined;
  // The keyword is the second field here and the section's name is the first, in the place where a
  // parameter line has its type.
  if (fields[1] == "SECTION") {
    std::unique_ptr<CParamSection> section(new (std::nothrow) CParamSection);
    if (!section) return lastResult = kCannotCreateParameter;
    section->name.assign(fields[0].data(), fields[0].size());
    currentBlock->sections.push_back(std::move(section));
    return lastResult = kSuccess;
  }
  return lastResult = ProcessParameter(fields.data());
}

ResultCode CParamTemplate::ProcessParameter(const std::string_view* fields) {
  const std::int32_t dataType = DataTypeFromName(fields[1]);
  const TypeRow* row = FindType(dataType);
  if (!row) return kInvalidParamType;

  std::int64_t minimum = 0;
  std::int64_t maximum = 0;
  if (!ParseTemplateNumber(fields[2], minimum) || !ParseTemplateNumber(fields[3], maximum)) return kInvalidParamLimits;
  std::int64_t defaultValue = 0;
  // A STRING default is plain text, so it is not parsed and defaultValue stays 0.
  const bool isString = dataType == PARAM_STRING;
  if (!isString && !ParseTemplateNumber(fields[4], defaultValue)) return kInvalidParamDefault;

  std::int32_t kind = PARAM_KIND_UNDEFINED;
  if (fields[5] == "PARAM")
    kind = PARAM_KIND_PARAM;
  else if (fields[5] == "CALIB")
    kind = PARAM_KIND_CALIB;

  std::unique_ptr<CParameter> parameter(new (std::nothrow) CParameter);
  if (!parameter) return kCannotCreateParameter;

  // Compared in 64 bits before the casts below, so a number too large for 32 bits can't be cut
  // down to one that looks valid. A BYTE with a maximum of 256 fails against 255.
  if (minimum < row->lowest || maximum > row->highest || minimum > maximum) return kInvalidParamLimits;
  if (isString) {
    // The cast is sound because the test above has already ensured 0 <= minimum <= maximum for a
    // STRING.
    if (fields[4].size() > static_cast<std::size_t>(maximum)) return kInvalidParamDefault;
  } else if (defaultValue < minimum || defaultValue > maximum) {
    return kInvalidParamDefault;
  }

  parameter->name.assign(fields[0].data(), fields[0].size());
  parameter->description.assign(fields[6].data(), fields[6].size());
  parameter->kind = kind;
  parameter->dataType = dataType;
  parameter->minimum = static_cast<std::int32_t>(minimum);
  parameter->maximum = static_cast<std::int32_t>(maximum);
  parameter->defaultValue = static_cast<std::int32_t>(defaultValue);
  if (isString) parameter->defaultText.assign(fields[4].data(), fields[4].size());
  // The current value starts as the default, so a parameter can be shown before anything is
  // decoded.
  parameter->value = parameter->defaultValue;
  parameter->text = parameter->defaultText;

  // Tested last, so a line with bad limits reports those even when no section is open. On this and
  // the earlier returns the unique_ptr frees the parameter.
  if (currentBlock->sections.empty()) return kNoSectionDefined;
  currentBlock->sections.back()->parameters.push_back(std::move(parameter));
  return kSuccess;
}

// Resets the current block and the line count but not the blocks or the architecture. A second
// load therefore appends its sections, must name its block again, and may rely on an architecture
// declared earlier.
bool CParamTemplate::LoadText(std::string_view text, LineEnds ends) {
  currentBlock = nullptr;
  lineCount = 0;
  bool ok = true;
  std::size_t pos = 0;
  std::string cleaned;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool lastLine = end == std::string_view::npos;
    if (lastLine) end = text.size();
    std::string_view current = text.substr(pos, end - pos);
    pos = lastLine ? text.size() : end + 1;
    ++lineCount;

    // Buffer text loses all its carriage returns, while file text loses just one directly before a
    // line feed. A file's last line without a line feed keeps its own.
    if (ends == LineEnds::Buffer) {
      cleaned.clear();
      for (char c : current)
        if (c != '\r') cleaned.push_back(c);
      // cleaned is declared outside the loop, so this view stays valid until the next line is
      // built.
      current = cleaned;
    } else if (!lastLine && !current.empty() && current.back() == '\r') {
      current.remove_suffix(1);
    }
    // A line is a C string: it ends at its first zero byte (a TEMPLATE element's data is
    // padded with zeros to a multiple of 4).
    current = current.substr(0, current.find('\0'));

    if (ProcessLine(current) != kSuccess) {
      ok = false;
      break;
    }
  }
  // This also runs after a line has failed, and its code then replaces that line's result.
  if (architecture == 0) {
    lastResult = kNoTemplateArchitecture;
    return false;
  }
  return ok;
}

bool CParamTemplate::LoadFromFile(const std::string& path) {
  lastResult = kSuccess;
  std::string text;
  if (!ReadInputFile(path, kTemplateFileLimit, text, &fileRefusal)) {
    lastResult = kCannotOpenTemplate;
    return false;
  }
  return LoadText(text, LineEnds::File);
}

bool CParamTemplate::LoadFromBuffer(const void* data, std::size_t length) {
  lastResult = kSuccess;
  // A null pointer is read as empty text, which fails only if no architecture is known from
  // before.
  if (!data) length = 0;
  return LoadText(std::string_view(static_cast<const char*>(data), length), LineEnds::Buffer);
}

}  // namespace varrow
