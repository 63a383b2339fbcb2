// The GUI tests share one QApplication; without a display they run on Qt's offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

extern "C" const char* __lsan_default_suppressions() {
  // Font and platform libraries keep caches for the life of the process.
  return "leak:libfontconfig\nleak:libQt6Gui\nleak:libQt6Core\nleak:libQt6Widgets\n";
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef VARROW_SCALE_FACTOR
  // A screen with more than one pixel per logical pixel.
  qputenv("QT_SCALE_FACTOR", VARROW_SCALE_FACTOR);
#endif
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
