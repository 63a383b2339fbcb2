#include "gui/cp1252_text.h"

#include "base/windows_1252.h"

namespace varrow {

QString FromCp1252(std::string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  // Every Windows-1252 character lies in the Basic Multilingual Plane: one UTF-16 unit each.
  for (char c : text) out.append(QChar(static_cast<char16_t>(Cp1252ToUnicode(static_cast<unsigned char>(c)))));
  return out;
}

}  // namespace varrow
