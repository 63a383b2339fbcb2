#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_read.h"
#include "results/result_codes.h"

namespace varrow {

constexpr ResultCode kInvalidParamLimits = 0x90001;
constexpr ResultCode kInvalidParamDefault = 0x90002;
constexpr ResultCode kInvalidParamType = 0x90003;
constexpr ResultCode kNoSectionDefined = 0x90004;
constexpr ResultCode kNoParamFileDefined = 0x90005;
constexpr ResultCode kCannotOpenTemplate = 0x90006;
constexpr ResultCode kCannotCreateParameter = 0x90007;
constexpr ResultCode kNoTemplateArchitecture = 0x90008;

// The largest parameter block a printer keeps.
constexpr std::size_t kMaxParamBlockLength = 512;

enum ParamKind : std::int32_t { PARAM_KIND_UNDEFINED = 0, PARAM_KIND_PARAM = 1, PARAM_KIND_CALIB = 2 };

enum ParamDataType : std::int32_t {
  PARAM_TYPE_UNDEFINED = 0,
  PARAM_BYTE = 1,
  PARAM_WORD = 2,
  PARAM_WORD_LE = 3,
  PARAM_SINT = 4,
  PARAM_SINT_LE = 5,
  PARAM_STRING = 6,
};

// "BYTE" ... "STRING"; "UNDEFINED" for any other value.
const char* DataTypeName(std::int32_t dataType);
// 0 when no type has that exact name.
std::int32_t DataTypeFromName(std::string_view name);
// "PARAM", "CALIB"; "UNDEFINED" for any other value.
const char* KindName(std::int32_t kind);

// The value of a "PRINTER_ARCHI" line: "PRINTER_ARCH_GVN" 1, "PRINTER_ARCH_DQE" 2,
// "PRINTER_ARCH_KIOSK" 3, anything else 0; and back ("" for 0 and other values).
std::int32_t TemplateArchitectureFromName(std::string_view name);
const char* TemplateArchitectureName(std::int32_t architecture);

// A template number: "#" and hexadecimal digits, or a decimal integer with an optional sign;
// what follows the number is ignored. Values far outside 32 bits saturate, so range checks
// still reject them.
bool ParseTemplateNumber(std::string_view text, std::int64_t& value);

class CParameter {
 public:
  ResultCode lastResult = kSuccess;
  std::string name;
  std::string description;
  std::int32_t kind = PARAM_KIND_UNDEFINED;
  std::int32_t dataType = PARAM_TYPE_UNDEFINED;
  std::int32_t minimum = 0;
  std::int32_t maximum = 0;
  std::int32_t defaultValue = 0;
  std::string defaultText;
  std::int32_t value = 0;
  std::string text;

  // Bytes taken in a block: 1, 2, or `maximum` for STRING.
  std::size_t EncodedSize() const;
  // Reads the value from `bytes`, which hold at least EncodedSize() bytes; numbers are clamped.
  void Decode(const std::uint8_t* bytes);

  // Display forms: numbers as upper-case hexadecimal of 2n digits and "h"; STRING values as
  // their text up to the first zero byte, STRING limits as decimal.
  std::string DisplayCurrent() const;
  std::string DisplayMinimum() const;
  std::string DisplayMaximum() const;
  std::string DisplayDefault() const;

 private:
  std::string DisplayNumber(std::int32_t number) const;
};

class CParamSection {
 public:
  ResultCode lastResult = kSuccess;
  std::string name;
  std::vector<std::unique_ptr<CParameter>> parameters;

  // The length byte and every parameter.
  std::size_t EncodedSize() const;
  // Decodes the section whose length byte is bytes[0]; `bytes` hold at least EncodedSize() bytes.
  void Decode(const std::uint8_t* bytes);
};

class CParamBlock {
 public:
  ResultCode lastResult = kSuccess;
  std::vector<std::unique_ptr<CParamSection>> sections;

  // The 4 header bytes and every section.
  std::size_t EncodedSize() const;
  // The block length read, or 0 when the block fails its length or CRC test (nothing changes).
  std::size_t Decode(const std::uint8_t* data, std::size_t length);
  std::vector<std::string> ParameterNames() const;
  // The first parameter of that name in section order, or nullptr.
  CParameter* FindParameter(std::string_view name) const;
};

// A template file is a short text; a larger file is refused unread.
inline constexpr std::uint64_t kTemplateFileLimit = 1 << 20;

class CParamTemplate {
 public:
  CParamTemplate() = default;
  // currentBlock points into the object itself.
  CParamTemplate(const CParamTemplate&) = delete;
  CParamTemplate& operator=(const CParamTemplate&) = delete;

  ResultCode lastResult = kSuccess;
  CParamBlock* currentBlock = nullptr;
  std::string line;
  int lineCount = 0;
  CParamBlock factoryBlock;
  CParamBlock customerBlock;
  std::int32_t architecture = 0;
  // Why LoadFromFile could not read its file (with kCannotOpenTemplate), else none.
  FileRefusal fileRefusal;

  // Both add to what the template holds and stop at the first failing line; false on failure,
  // with the reason in lastResult (0x90008 when no architecture was declared).
  bool LoadFromFile(const std::string& path);
  bool LoadFromBuffer(const void* data, std::size_t length);

  // One template line, without its line end; stores and returns its result.
  ResultCode ProcessLine(std::string_view text);

 private:
  enum class LineEnds { File, Buffer };
  bool LoadText(std::string_view text, LineEnds ends);
  ResultCode ProcessParameter(const std::string_view* fields);
};

}  // namespace varrow
