#include "win32/win32_text.h"

#include "base/windows_1252.h"

namespace varrow {

std::wstring WideFromCp1252(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  // Every Windows-1252 character lies in the Basic Multilingual Plane: one UTF-16 unit each.
  for (char c : text) out.push_back(static_cast<wchar_t>(Cp1252ToUnicode(static_cast<unsigned char>(c))));
  return out;
}

}  // namespace varrow
