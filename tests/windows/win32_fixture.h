#pragma once
#include <windows.h>
#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/config.h"
#include "platform/dialogs.h"
#include "png_file.h"
#include "support/temp_dir.h"
#include "win32/updater_window.h"

namespace varrow::test {

// Runs the thread's messages as the program's loop does until `done` or the time is up.
// Without `runTimer` the wizard's timer messages are dropped: what the worker posted waits.
inline bool PumpUntil(CUpdaterWindow* wizard, const std::function<bool()>& done, int ms = 10000,
                      bool runTimer = true) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (wizard && wizard->Window() && wizard->PreTranslate(message)) continue;
      if (!runTimer && message.message == WM_TIMER) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

inline std::string WindowText(HWND window) {
  wchar_t text[512] = {};
  GetWindowTextW(window, text, 512);
  std::string out;
  for (const wchar_t* c = text; *c; ++c) out.push_back(static_cast<char>(*c < 256 ? *c : '?'));
  return out;
}

// The Win32 wizard over the program folder of the build, on a machine without printers: no COM
// path opens, the USB root is empty and the network discovery stays on loopback.
class WizardWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    config.deviceRoot = dir.File("usb");
    config.discoveryAddress = "127.0.0.1";
    config.discoveryBind = "127.0.0.1";
    config.discoveryPort = 0;
    config.registryPath = dir.File("registry.ini");
    for (int i = 0; i < PlatformConfig::kComCount; ++i)
      config.comPaths[static_cast<std::size_t>(i)] = dir.File("no-tty" + std::to_string(i));
    SetPlatformConfig(config);
    SetSleepScale(1);
    SetUserDialogs(&dialogs);
    dialogs.SetDefaultAnswer(kAnswerYes);
    options.appDirectory = std::string(VARROW_PROGRAM_DIR) + "/";
  }
  void TearDown() override {
    wizard.reset();
    SetUserDialogs(nullptr);
    SetPlatformConfig(PlatformConfig{});
    SetSleepScale(100);
  }

  CUpdaterWindow& Open(const std::vector<std::pair<std::string, std::string>>& general = {}) {
    auto settings = std::make_unique<CIniFile>(dir.File("Setup.ini"));
    for (const auto& [key, value] : general) settings->WriteString("General", key, value);
    wizard = std::make_unique<CUpdaterWindow>(GetModuleHandleW(nullptr), options, std::move(settings));
    EXPECT_TRUE(wizard->Create());
    Settle();
    return *wizard;
  }
  // Lets the window paint what it was asked to; without `runTimer` the model's messages wait.
  void Settle(bool runTimer = true) {
    if (wizard && wizard->Window())
      RedrawWindow(wizard->Window(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    int rounds = 0;
    PumpUntil(wizard.get(), [&] { return ++rounds > 3; }, 10000, runTimer);
  }
  bool Pump(const std::function<bool()>& done, int ms = 10000) { return PumpUntil(wizard.get(), done, ms); }
  bool SearchDone() {
    return Pump([&] { return !wizard->Engine().searchRequested.load() && !wizard->Engine().IsSearching(); });
  }
  // A click as the button sends it to its parent.
  void Click(int id) {
    HWND control = wizard->ControlWindow(id);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(IsWindowVisible(control)) << "control " << id;
    ASSERT_TRUE(IsWindowEnabled(control)) << "control " << id;
    SendMessageW(control, BM_CLICK, 0, 0);
  }
  // A key as the message loop gets it, on the window that has the focus.
  void Key(WPARAM key) {
    MSG message{};
    message.hwnd = GetFocus() ? GetFocus() : wizard->Window();
    message.message = WM_KEYDOWN;
    message.wParam = key;
    if (!wizard->PreTranslate(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Settle();
  }
  bool Shown(int id) const { return IsWindowVisible(wizard->ControlWindow(id)) != 0; }
  bool Enabled(int id) const { return IsWindowEnabled(wizard->ControlWindow(id)) != 0; }
  RECT Place(int id) const {
    RECT place{};
    HWND control = wizard->ControlWindow(id);
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, wizard->Window(), reinterpret_cast<POINT*>(&place), 2);
    return place;
  }
  void Screenshot(const std::string& name, bool runTimer = true) {
    Settle(runTimer);
    int width = 0;
    int height = 0;
    const std::vector<std::uint8_t> rgb = CaptureWindow(wizard->Window(), width, height);
    ASSERT_FALSE(rgb.empty());
    std::filesystem::create_directories(VARROW_SCREENSHOT_DIR);
    EXPECT_TRUE(WritePng(std::string(VARROW_SCREENSHOT_DIR) + "/" + name + ".png", width, height, rgb));
  }

  TempDir dir;
  PlatformConfig config;
  ScriptedDialogs dialogs;
  StartupOptions options;
  std::unique_ptr<CUpdaterWindow> wizard;
};

}  // namespace varrow::test
