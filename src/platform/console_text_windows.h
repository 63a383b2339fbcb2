#pragma once
#include <windows.h>

#include <streambuf>
#include <string>

namespace varrow {

// A stream buffer that hands what is written, Windows-1252, to a console as UTF-16: the console
// then shows the characters whatever its code page. Written out at each flush and when full.
class CConsoleTextBuffer : public std::streambuf {
 public:
  // `write` takes UTF-16 text; false when the console refused it.
  using Writer = bool (*)(HANDLE console, const std::wstring& text);
  CConsoleTextBuffer(HANDLE console, Writer write);
  ~CConsoleTextBuffer() override;

 protected:
  int_type overflow(int_type ch) override;
  int sync() override;

 private:
  static constexpr std::size_t kSize = 1024;
  bool WriteOut();

  HANDLE console;
  Writer write;
  char buffer[kSize];
};

// The console behind a standard handle, or nullptr when it goes to a pipe or a file.
HANDLE ConsoleOf(DWORD standardHandle);

}  // namespace varrow
