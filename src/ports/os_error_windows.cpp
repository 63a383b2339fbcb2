/*
 * Sorts Win32 and Winsock error numbers into the same causes as on other systems, and fetches the
 * system's wording as UTF-8 without its trailing punctuation.
 */
#include <winsock2.h>

#include "base/wide_text_windows.h"
#include "ports/os_error.h"
#include "ports/port.h"

namespace varrow {

// Serial opens report Win32 error codes, sockets Winsock ones; the two do not overlap.
OsProblem ClassifyOsError(int error) {
  switch (error) {
    case 0:
      return OsProblem::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
      return OsProblem::NoDevice;
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
      return OsProblem::Busy;
    case ERROR_ACCESS_DENIED:
      return OsProblem::Permission;
    case kOsErrorHostUnknown:
      return OsProblem::HostUnknown;
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case WSAEHOSTDOWN:
    case WSAENETDOWN:
      return OsProblem::HostUnreachable;
    case WSAECONNREFUSED:
      return OsProblem::Refused;
    case WSAETIMEDOUT:
      return OsProblem::TimedOut;
    default:
      return OsProblem::Other;
  }
}

std::string OsErrorText(int error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the function allocates the text and stores its address in the pointer,
  // hence the cast. IGNORE_INSERTS leaves placeholders such as %1 alone, since no arguments are
  // passed for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = length && text ? std::wstring(text, length) : L"error " + std::to_wstring(error);
  if (text) LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L'.')) wide.pop_back();
  // Messages usually end in a period and a line break: "Access is denied.\r\n" has become "Access
  // is denied" here and fits inside a longer sentence.
  return Utf8FromWide(wide);
}

}  // namespace varrow
