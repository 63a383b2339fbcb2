#pragma once
#include <string>

namespace varrow {

// The text of the running package update. The command generator appends its status lines to
// Text() through its log target while the worker waits; the two never write at once.
class UpdateLog {
 public:
  // printf-style; the formatted line is cut at 260 characters and ended with a line feed.
  void AppendLog(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Clear() { text.clear(); }
  std::string& Text() { return text; }
  const std::string& Text() const { return text; }

 private:
  std::string text;
};

// Formats printf-style into at most 260 characters.
std::string FormatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

constexpr std::size_t kLogLineLimit = 260;

}  // namespace varrow
