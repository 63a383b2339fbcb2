// Parameter block decoding on arbitrary bytes, with the sample template, a template of every
// data type, or a template carried in the input.
//   input[0]  bits 0-1: the sample's factory block, its customer block, the built-in block, or
//             the input's own template (text up to the first zero byte, then the block);
//             bit 2: store a correct CRC first, so changed contents still reach the decoder
//   input[1..] the block (after the template when the input carries one)
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "manager/param_template.h"
#include "results/crc16.h"

namespace {

// Every data type, a STRING longer than any block, and sections whose sizes overrun.
constexpr char kEveryType[] =
    "PRINTER_ARCHI PRINTER_ARCH_DQE\n"
    "PARAMS_CUST\n"
    "First SECTION\n"
    "B BYTE 0 255 0 PARAM byte\n"
    "W WORD #10 #FFF0 #20 PARAM word\n"
    "WL WORD_LE 0 65535 1 PARAM word, low byte first\n"
    "S SINT -32768 32767 -1 CALIB signed\n"
    "SL SINT_LE -5 5 0 CALIB signed, low byte first\n"
    "T STRING 0 12 text PARAM string\n"
    "Empty SECTION\n"
    "Long SECTION\n"
    "Big STRING 0 600 x PARAM more than a block\n"
    "Last SECTION\n"
    "Z STRING 0 0  PARAM zero length\n"
    "N BYTE 3 7 5 PARAM narrow\n";

void LoadTemplate(varrow::CParamTemplate& t, const std::string& text) { t.LoadFromBuffer(text.data(), text.size()); }

std::string ReadSample() {
  std::string text;
  if (std::FILE* file = std::fopen(VARROW_SAMPLES_DIR "/gvn.template", "rb")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

void Decode(varrow::CParamBlock& block, const std::uint8_t* bytes, std::size_t length, bool fixCrc) {
  std::vector<std::uint8_t> copy(bytes, bytes + length);  // exactly `length`, so overruns are seen
  if (fixCrc && length >= 4) {
    const std::size_t declared = static_cast<std::size_t>((copy[2] << 8) | copy[3]);
    if (declared >= 4 && declared <= length) {
      const std::uint16_t crc = varrow::Crc16(copy.data() + 4, declared - 4, 0xFFFF);
      copy[0] = static_cast<std::uint8_t>(crc >> 8);
      copy[1] = static_cast<std::uint8_t>(crc);
    }
  }
  const std::size_t read = block.Decode(copy.empty() ? nullptr : copy.data(), copy.size());
  if (read > copy.size()) __builtin_trap();
  for (const auto& section : block.sections) {
    for (const auto& p : section->parameters) {
      p->DisplayCurrent();
      if (p->dataType != varrow::PARAM_STRING && (p->value < p->minimum || p->value > p->maximum)) __builtin_trap();
    }
  }
  block.FindParameter("PrintSpeed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varrow;
  static const std::string sampleText = ReadSample();
  if (size < 1) return 0;
  // Fresh templates each time, so an input decodes alike wherever it runs.
  CParamTemplate sample, everyType;
  LoadTemplate(sample, sampleText);
  LoadTemplate(everyType, kEveryType);
  const bool fixCrc = (data[0] & 4) != 0;
  const std::uint8_t* block = data + 1;
  std::size_t length = size - 1;
  switch (data[0] & 3) {
    case 0:
      Decode(sample.factoryBlock, block, length, fixCrc);
      break;
    case 1:
      Decode(sample.customerBlock, block, length, fixCrc);
      break;
    case 2:
      Decode(everyType.customerBlock, block, length, fixCrc);
      break;
    case 3: {
      const std::string_view rest(reinterpret_cast<const char*>(block), length);
      const std::size_t zero = rest.find('\0');
      if (zero == std::string_view::npos) return 0;
      CParamTemplate own;
      own.LoadFromBuffer(block, zero);
      Decode(own.factoryBlock, block + zero + 1, length - zero - 1, fixCrc);
      Decode(own.customerBlock, block + zero + 1, length - zero - 1, fixCrc);
      break;
    }
  }
  return 0;
}
