/*
 * Formats printf-style text through one bounded buffer, for single lines and for the growing
 * update log alike.
 */
#include "update/update_log.h"

#include <cstdarg>
#include <cstdio>

namespace varrow {
namespace {

std::string VFormat(const char* format, va_list args) {
  char buffer[kLogLineLimit + 1];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return "";
  // vsnprintf returns the length the whole text would have had, so a result of 300 is cut to the
  // 260 characters the buffer holds.
  return std::string(buffer, static_cast<std::size_t>(n) < kLogLineLimit ? static_cast<std::size_t>(n) : kLogLineLimit);
}

}  // namespace

std::string FormatLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = VFormat(format, args);
  va_end(args);
  return line;
}

void UpdateLog::AppendLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  text += VFormat(format, args);
  va_end(args);
  text += '\n';
}

}  // namespace varrow
