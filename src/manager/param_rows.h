#pragma once
#include <array>
#include <string>
#include <vector>

#include "manager/param_template.h"

namespace varrow {

// The parameter list: eight left-aligned columns, widths in pixels.
struct ParamColumn {
  const char* title;
  int width;
};
constexpr std::size_t kParamColumnCount = 8;
constexpr std::array<ParamColumn, kParamColumnCount> kParamColumns{{{"Name", 150},
                                                                    {"Type", 50},
                                                                    {"Current", 50},
                                                                    {"Min", 50},
                                                                    {"Max", 50},
                                                                    {"Default", 75},
                                                                    {"Data type", 75},
                                                                    {"Description", 300}}};

using ParamRow = std::array<std::string, kParamColumnCount>;

// Name, data type name, current, minimum, maximum and default in their display forms, kind name,
// description.
ParamRow ParamRowFor(const CParameter& parameter);

// The rows under a header line, as text for a terminal: columns padded to their widest text,
// each line started with `indent`.
std::string FormatParamRows(const std::vector<ParamRow>& rows, const std::string& indent = "");

}  // namespace varrow
