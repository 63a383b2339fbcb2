/*
 * Turns a parameter into eight display strings and lays a list of such rows out as a text table.
 * ParamRowFor fills the cells in the order of kParamColumns, and FormatParamRows measures whole
 * columns before it writes a line, so the header and the rows share the same widths.
 */
#include "manager/param_rows.h"

#include <algorithm>

namespace varrow {

ParamRow ParamRowFor(const CParameter& parameter) {
  return {parameter.name,
          DataTypeName(parameter.dataType),
          parameter.DisplayCurrent(),
          parameter.DisplayMinimum(),
          parameter.DisplayMaximum(),
          parameter.DisplayDefault(),
          KindName(parameter.kind),
          parameter.description};
}

std::string FormatParamRows(const std::vector<ParamRow>& rows, const std::string& indent) {
  std::array<std::size_t, kParamColumnCount> widths{};
  for (std::size_t c = 0; c < kParamColumnCount; ++c) {
    widths[c] = std::char_traits<char>::length(kParamColumns[c].title);
    for (const ParamRow& row : rows) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string out;
  auto append = [&](auto cellAt) {
    std::string text = indent;
    for (std::size_t c = 0; c < kParamColumnCount; ++c) {
      const std::string cell = cellAt(c);
      text += cell;
      // The width covers the longest cell, so the subtraction can't wrap: a width of 5 and a cell
      // of 3 give 4 blanks.
      if (c + 1 < kParamColumnCount) text.append(widths[c] - cell.size() + 2, ' ');
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + "\n";
  };
  append([](std::size_t c) { return std::string(kParamColumns[c].title); });
  for (const ParamRow& row : rows) append([&row](std::size_t c) { return row[c]; });
  return out;
}

}  // namespace varrow
