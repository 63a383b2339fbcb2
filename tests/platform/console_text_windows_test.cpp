#include <gtest/gtest.h>

#include <iostream>
#include <ostream>
#include <string>

#include "platform/console_text.h"
#include "platform/console_text_windows.h"

namespace varrow {
namespace {

std::wstring written;
int writes = 0;

bool Collect(HANDLE, const std::wstring& text) {
  written += text;
  ++writes;
  return true;
}

bool Refuse(HANDLE, const std::wstring&) { return false; }

TEST(ConsoleTextWindows, WindowsTextsReachTheConsoleAsTheirCharacters) {
  written.clear();
  writes = 0;
  CConsoleTextBuffer buffer(nullptr, Collect);
  std::ostream out(&buffer);
  out << "Assistant Mat\xE9riel d\xE9tect\xE9 \x80 \x9C\x81";
  EXPECT_EQ(writes, 0);  // nothing before a flush
  out.flush();
  EXPECT_EQ(written, L"Assistant Mat\u00E9riel d\u00E9tect\u00E9 \u20AC \u0153\u0081");
  // More than the buffer holds goes out whole, in order.
  written.clear();
  const std::string longText(3000, 'x');
  out << longText << "\xFF" << std::flush;
  EXPECT_EQ(written, std::wstring(3000, L'x') + L"\u00FF");
}

TEST(ConsoleTextWindows, ARefusingConsoleFailsTheStream) {
  CConsoleTextBuffer buffer(nullptr, Refuse);
  std::ostream out(&buffer);
  out << "text" << std::flush;
  EXPECT_TRUE(out.bad());
}

// The tests' output goes to a pipe: its bytes stay as they are.
TEST(ConsoleTextWindows, APipeKeepsItsBytes) {
  ASSERT_EQ(ConsoleOf(STD_OUTPUT_HANDLE), nullptr);
  std::streambuf* before = std::cout.rdbuf();
  ShowTextsOnConsole();
  EXPECT_EQ(std::cout.rdbuf(), before);
}

}  // namespace
}  // namespace varrow
