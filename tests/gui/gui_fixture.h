/*
 * Runs the wizard for GUI tests inside a temporary program folder, with scripted dialogs and a
 * platform configuration built for the test. SetUp installs that configuration, the sleep scale
 * and the dialogs as global state, Open then builds, starts and shows the window, and TearDown
 * undoes the globals once the wizard is gone. Tests act through Click and must let events run, as
 * WaitUntil does, before they look at results that arrive later.
 */
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "gui/updater_dlg.h"
#include "platform/clock.h"
#include "platform/config.h"
#include "platform/dialogs.h"
#include "support/temp_dir.h"

namespace varrow::test {

// Lets the event loop run until `done` or the time is up.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the clock, so a result that arrives during the last wait still
  // counts as success.
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qWait(2);
  }
  return true;
}

inline QColor Pixel(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

// A program folder with the built pictures and help pages, on a machine without printers: no
// COM path opens, the USB root is empty and the network discovery is off.
class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    fs::create_directory_symlink(fs::path(VARROW_PROGRAM_DIR) / "SetupData", dir.File("SetupData"));
    fs::create_directory_symlink(fs::path(VARROW_PROGRAM_DIR) / "web", dir.File("web"));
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
    options.appDirectory = dir.Path() + "/";
  }
  void TearDown() override {
    // The wizard goes first, while the dialogs and configuration it ran with are still installed.
    wizard.reset();
    SetUserDialogs(nullptr);
    SetPlatformConfig(PlatformConfig{});
    SetSleepScale(100);
  }

  CUpdaterDlg& Open(const std::vector<std::pair<std::string, std::string>>& general = {},
                    const std::function<void(CUpdaterDlg&)>& beforeStart = nullptr) {
    // The settings are written before the wizard is built, and beforeStart gets it built but not
    // yet initialised.
    auto settings = std::make_unique<CIniFile>(dir.File("Setup.ini"));
    for (const auto& [key, value] : general) settings->WriteString("General", key, value);
    wizard = std::make_unique<CUpdaterDlg>(options, std::move(settings));
    if (beforeStart) beforeStart(*wizard);
    wizard->Initialise();
    wizard->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(wizard.get()));
    return *wizard;
  }
  bool SearchDone() {
    return WaitUntil([&] { return !wizard->Engine().searchRequested.load() && !wizard->Engine().IsSearching(); });
  }
  void Click(int id) {
    // A failed assertion leaves only this helper; the calling test goes on.
    QWidget* widget = wizard->ControlWidget(id);
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(widget->width() / 2, widget->height() / 2));
  }
  bool Shown(int id) const { return wizard->ControlWidget(id)->isVisibleTo(wizard.get()); }

  TempDir dir;
  PlatformConfig config;
  ScriptedDialogs dialogs;
  StartupOptions options;
  std::unique_ptr<CUpdaterDlg> wizard;
};

}  // namespace varrow::test
