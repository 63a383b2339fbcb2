/*
 * Compares a window title with a fixed list of single-byte texts, after converting it from UTF-8.
 */
#include "app/hardware_wizard_titles.h"

#include <algorithm>

namespace varrow {

const std::array<std::string_view, 6>& HardwareWizardTitles() {
  static const std::array<std::string_view, 6> titles = {
      "Installation logicielle", "Installation mat\xE9rielle",          "Software Installation",
      "Hardware Installation",   "Assistant Mat\xE9riel d\xE9tect\xE9", "Found New Hardware Wizard"};
  return titles;
}

bool IsHardwareWizardTitle(std::string_view utf8Title) {
  if (utf8Title.empty()) return false;
  std::string title;
  // An accented e is the one byte E9 in the list but C3 A9 in UTF-8, so unconverted French titles
  // would not match.
  if (!Utf8ToWindows1252(utf8Title, title)) return false;
  const auto& titles = HardwareWizardTitles();
  return std::find(titles.begin(), titles.end(), title) != titles.end();
}

}  // namespace varrow
