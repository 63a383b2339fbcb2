/*
 * Checks how calls travel from a worker thread to the thread that owns a window, first through
 * CGuiThread alone, then through the message boxes of CWin32Dialogs. Where a worker's call is
 * meant to run, the window's user data holds the CGuiThread and RunQueuedProcedure passes the
 * queue message on to it. The test thread plays the window's thread, so it has to pump messages
 * while a worker waits. The CommonDialogFilter table stands apart and needs no window.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "win32/gui_thread.h"
#include "win32/win32_dialogs.h"
#include "win32_fixture.h"

namespace varrow {
namespace {

using test::PumpUntil;

// A child of HWND_MESSAGE is never shown but still receives posted messages, which is enough for
// these tests.
HWND MessageWindow() {
  return CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Hands kRunQueuedCallsMessage to the helper, as the wizard's window procedure does.
LRESULT CALLBACK RunQueuedProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kRunQueuedCallsMessage) {
    reinterpret_cast<CGuiThread*>(GetWindowLongPtrW(window, GWLP_USERDATA))->RunQueued();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(GuiThreadTest, AWorkersCallRunsOnTheWindowsThreadWhileTheWorkerWaits) {
  HWND window = MessageWindow();
  ASSERT_NE(window, nullptr);
  CGuiThread guiThread;
  // The pointer goes in before the procedure that dereferences it.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&guiThread));
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RunQueuedProcedure));
  guiThread.Attach(window);

  const DWORD guiThreadId = GetCurrentThreadId();
  std::atomic<DWORD> ranOn{0};
  std::atomic<bool> returned{false};
  std::atomic<bool> ran{false};
  std::thread worker([&] {
    ran = guiThread.Call([&] { ranOn = GetCurrentThreadId(); });
    returned = true;
  });
  // The worker is blocked in Call until this thread dispatches messages, so a join placed before
  // the pump would never end.
  EXPECT_TRUE(PumpUntil(nullptr, [&] { return returned.load(); }));
  worker.join();
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(ranOn.load(), guiThreadId);

  // From the window's own thread the call runs at once.
  bool direct = false;
  // Nothing pumps here, so a call that was queued instead of run inline would leave the thread
  // waiting for itself.
  EXPECT_TRUE(guiThread.Call([&] { direct = true; }));
  EXPECT_TRUE(direct);
  DestroyWindow(window);
}

TEST(GuiThreadTest, ShuttingDownReleasesAWaitingWorkerWithoutRunningItsCall) {
  HWND window = MessageWindow();
  ASSERT_NE(window, nullptr);
  CGuiThread guiThread;
  guiThread.Attach(window);
  std::atomic<bool> ran{false};
  // -1 is neither outcome, so a later 0 proves that Call came back with false.
  std::atomic<int> result{-1};
  // The worker may reach Call before or after Shutdown; both orders have to end in false with the
  // lambda not run.
  std::thread worker([&] { result = guiThread.Call([&] { ran = true; }) ? 1 : 0; });
  // Nobody runs the queue here: the worker waits until the shutdown lets it go.
  guiThread.Shutdown();
  worker.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_FALSE(ran.load());
  EXPECT_FALSE(guiThread.Call([&] { ran = true; }));
  DestroyWindow(window);
}

// A wide literal with the NULs inside it, without the one that ends it.
template <std::size_t N>
std::wstring Wide(const wchar_t (&text)[N]) {
  // N counts the closing NUL. Passing the length keeps the inner NULs, where a bare pointer would
  // stop at the first: L"\0" has N = 2 and gives one NUL.
  return std::wstring(text, N - 1);
}

TEST(CommonDialogFilterTest, BarsBecomeTheNulSeparatedPairs) {
  struct Case {
    std::string filter;
    std::wstring expected;
  };
  // A missing closing bar changes nothing, a name without a pattern gets *.*, and the byte E9
  // widens to U+00E9.
  const Case cases[] = {
      {"Packages|*.QOR_Package|All|*.*||", Wide(L"Packages\0*.QOR_Package\0All\0*.*\0\0")},
      {"Firmware|*.p32;*.QOR_Package", Wide(L"Firmware\0*.p32;*.QOR_Package\0\0")},
      {"Lonely name", Wide(L"Lonely name\0*.*\0\0")},
      {"", Wide(L"\0")},
      {"Caf\xE9|*.txt||", Wide(L"Caf\u00E9\0*.txt\0\0")},
  };
  for (const Case& c : cases) EXPECT_EQ(CommonDialogFilter(c.filter), c.expected) << c.filter;
}

// Finds a message box of this process by its caption.
HWND FindBox(const wchar_t* caption) { return FindWindowW(L"#32770", caption); }

TEST(Win32DialogsTest, AWorkersQuestionIsAskedOverTheOwnerAndAnsweredWithTheButtonsNumber) {
  HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(owner, nullptr);
  CWin32Dialogs dialogs;
  SetWindowLongPtrW(owner, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dialogs.GuiThread()));
  SetWindowLongPtrW(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RunQueuedProcedure));
  dialogs.SetOwnerWindow(owner);
  struct Case {
    DialogButtons buttons;
    int pressed;
    int answer;
  };
  for (const Case& c : {Case{DialogButtons::YesNo, IDNO, kAnswerNo}, Case{DialogButtons::YesNoCancel, IDYES, kAnswerYes},
                        Case{DialogButtons::OkCancel, IDCANCEL, kAnswerCancel}}) {
    // 0 means no answer yet; the pump below stops at the first other value.
    std::atomic<int> answer{0};
    std::thread worker([&] {
      answer = dialogs.Ask("Continue?", "Question from the worker", c.buttons, DialogIcon::Question, nullptr);
    });
    // The box runs its own loop on this thread; another thread presses its button.
    std::atomic<HWND> boxOwner{nullptr};
    std::atomic<bool> pressed{false};
    std::thread user([&] {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < end) {
        if (HWND box = FindBox(L"Question from the worker")) {
          // Read before the button is pressed, because the press ends the box.
          boxOwner = GetWindow(box, GW_OWNER);
          pressed = PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(c.pressed), 0) != 0;
          return;
        }
        Sleep(5);
      }
    });
    EXPECT_TRUE(PumpUntil(nullptr, [&] { return answer.load() != 0; }));
    user.join();
    worker.join();
    EXPECT_TRUE(pressed.load());
    EXPECT_EQ(boxOwner.load(), owner);
    EXPECT_EQ(answer.load(), c.answer);
  }
  // Once shut down nothing is shown: a box closed without a choice answers.
  dialogs.Shutdown();
  // Yes/No has no cancel button, so the answer without a choice is No.
  EXPECT_EQ(dialogs.Ask("Continue?", "After the end", DialogButtons::YesNo, DialogIcon::Question, nullptr), kAnswerNo);
  DestroyWindow(owner);
}

}  // namespace
}  // namespace varrow
