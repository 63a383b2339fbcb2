/*
 * Runs the hardware wizard closer and the top-level window list it is built on against real
 * windows made by the test thread. Windows with near-miss titles are opened first and stay up
 * while matching ones are opened and closed in turn, so they are exposed to the same passes. The
 * closing depends on this thread's messages, which PumpUntil dispatches.
 */
#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/hardware_wizard_closer.h"
#include "win32/top_level_windows.h"

namespace varrow {
namespace {

// Default handling destroys a window on WM_CLOSE, which is what lets IsWindow tell that one was
// closed.
LRESULT CALLBACK PlainWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeTopLevel(const wchar_t* title) {
  // Registered once per process, as a second registration of the same name would fail and return
  // 0.
  static const ATOM type = [] {
    WNDCLASSW plain{};
    plain.lpfnWndProc = &PlainWindow;
    plain.hInstance = GetModuleHandleW(nullptr);
    plain.lpszClassName = L"VarrowWatcherTest";
    return RegisterClassW(&plain);
  }();
  EXPECT_NE(type, 0);
  HWND window = CreateWindowExW(0, L"VarrowWatcherTest", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 200,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  EXPECT_NE(window, nullptr);
  return window;
}

// Runs this thread's messages (the closing happens here) until `done`; a generous bound.
bool PumpUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    // Waits at most 2 ms, so `done` is asked again even when no message arrives.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
  }
  return true;
}

TEST(HardwareWizardWatcherTest, ClosesTheInstallationWindowsByTitleAndLeavesNearMissesOpen) {
  CHardwareWizardCloser watcher(OpenWin32TopLevelWindows());
  // Each differs in one way: a trailing space, lower case, a missing accent, a title cut short.
  const wchar_t* nearMisses[] = {L"Found New Hardware Wizard ", L"found new hardware wizard", L"Installation materielle",
                                 L"Found New Hardware"};
  std::vector<HWND> kept;
  for (const wchar_t* title : nearMisses) kept.push_back(MakeTopLevel(title));
  // Matched byte for byte in Windows-1252, accents included.
  for (const wchar_t* title : {L"Found New Hardware Wizard", L"Installation mat\u00E9rielle",
                               L"Assistant Mat\u00E9riel d\u00E9tect\u00E9", L"Software Installation"}) {
    HWND wizard = MakeTopLevel(title);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(wizard); })) << "still open";
  }
  // Every close above took at least one further pass over all the windows: the near misses
  // were looked at and stay.
  for (HWND window : kept) {
    EXPECT_TRUE(IsWindow(window));
    DestroyWindow(window);
  }
}

TEST(HardwareWizardWatcherTest, ReadsTitlesOfTheDesktopsTopLevelWindows) {
  auto windows = OpenWin32TopLevelWindows();
  HWND mine = MakeTopLevel(L"Varrow watcher probe");
  std::vector<TopLevelWindow> list;
  windows->Enumerate(list);
  bool found = false;
  for (TopLevelWindow window : list) {
    std::string title;
    // The handle is compared first, so no title of another program's window is read.
    if (window == reinterpret_cast<std::uintptr_t>(mine) && windows->ReadTitle(window, title)) {
      EXPECT_EQ(title, "Varrow watcher probe");
      found = true;
    }
  }
  EXPECT_TRUE(found);
  DestroyWindow(mine);
}

}  // namespace
}  // namespace varrow
