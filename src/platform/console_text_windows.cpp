/*
 * Puts a converting stream buffer behind standard output and standard error when they lead to a
 * console. Bytes gather in a fixed array until it is full, a flush arrives or the buffer is
 * destroyed; each of these ends in WriteOut, which converts them and calls the writer.
 */
#include <iostream>

#include "base/windows_1252.h"
#include "platform/console_text.h"
#include "platform/console_text_windows.h"

namespace varrow {
namespace {

bool WriteToConsole(HANDLE console, const std::wstring& text) {
  for (std::size_t done = 0; done < text.size();) {
    DWORD written = 0;
    // One call may take only part of the text, so the loop resumes where it stopped. Zero
    // characters written counts as failure, or the loop would never end.
    if (!WriteConsoleW(console, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr) ||
        written == 0)
      return false;
    done += written;
  }
  return true;
}

}  // namespace

CConsoleTextBuffer::CConsoleTextBuffer(HANDLE console, Writer write) : console(console), write(write) {
  setp(buffer, buffer + kSize);
}

CConsoleTextBuffer::~CConsoleTextBuffer() { WriteOut(); }

bool CConsoleTextBuffer::WriteOut() {
  std::wstring text;
  text.reserve(static_cast<std::size_t>(pptr() - pbase()));
  for (const char* at = pbase(); at < pptr(); ++at)
    text.push_back(static_cast<wchar_t>(Cp1252ToUnicode(static_cast<unsigned char>(*at))));
  // Emptied before the write, so text the console refuses is dropped and not sent again.
  setp(buffer, buffer + kSize);
  return text.empty() || write(console, text);
}

CConsoleTextBuffer::int_type CConsoleTextBuffer::overflow(int_type ch) {
  if (!WriteOut()) return traits_type::eof();
  // An eof argument asks only for the flush; not_eof turns it into a value that signals success.
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

int CConsoleTextBuffer::sync() { return WriteOut() ? 0 : -1; }

HANDLE ConsoleOf(DWORD standardHandle) {
  const HANDLE handle = GetStdHandle(standardHandle);
  DWORD mode = 0;
  // GetConsoleMode fails for pipes and files, which tells them from a console.
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) return nullptr;
  return handle;
}

void ShowTextsOnConsole() {
  static bool done = false;
  if (done) return;
  done = true;
  // Never freed: the streams write through them until the very end of the process, after every
  // static object is gone.
  if (const HANDLE console = ConsoleOf(STD_OUTPUT_HANDLE)) {
    // Text still in the old buffer has to go out first to keep its order.
    std::cout.flush();
    std::cout.rdbuf(new CConsoleTextBuffer(console, WriteToConsole));
  }
  if (const HANDLE console = ConsoleOf(STD_ERROR_HANDLE)) std::cerr.rdbuf(new CConsoleTextBuffer(console, WriteToConsole));
}

}  // namespace varrow
