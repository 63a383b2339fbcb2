// The template reader on an arbitrary buffer, then what the viewer does with the blocks it read.
#include <cstdint>
#include <string>

#include "manager/param_template.h"

namespace {

void Show(const varrow::CParamBlock& block) {
  for (const auto& section : block.sections) {
    for (const auto& p : section->parameters) {
      p->DisplayCurrent();
      p->DisplayMinimum();
      p->DisplayMaximum();
      p->DisplayDefault();
    }
  }
  block.ParameterNames();
  block.EncodedSize();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varrow;
  CParamTemplate tmpl;
  tmpl.LoadFromBuffer(data, size);
  Show(tmpl.factoryBlock);
  Show(tmpl.customerBlock);
  return 0;
}
