/*
 * Lets Windows split the wide command line and converts each piece to UTF-8; a failed split gives
 * an empty list.
 */
#include "win32/command_line_args.h"

#include <windows.h>
#include <shellapi.h>

#include "base/wide_text_windows.h"

namespace varrow {

std::vector<std::string> ProcessArguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return args;
  for (int k = 0; k < count; ++k) args.push_back(Utf8FromWide(wide[k]));
  LocalFree(wide);
  return args;
}

}  // namespace varrow
