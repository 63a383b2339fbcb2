#include "gui/help_window.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

#include "app/version.h"

namespace varrow {

CHelpWindow::CHelpWindow(QWidget* parent) : QTextBrowser(parent) {
  setWindowFlag(Qt::Window);
  setObjectName(QStringLiteral("varrowHelp"));
  setOpenLinks(true);
  setOpenExternalLinks(false);
}

bool CHelpWindow::Open(const std::string& path) {
  const QFileInfo file(QString::fromLocal8Bit(path.c_str()));
  if (!file.isFile() || !file.isReadable()) return false;
  setSearchPaths({file.absolutePath()});
  setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
  setWindowTitle(QString::fromLocal8Bit((WindowTitle() + " - Help").c_str()));
  return true;
}

CHelpWindow* ShowHelpWindow(CHelpWindow*& window, const std::string& path) {
  if (!window) window = new CHelpWindow();
  if (!window->Open(path)) return nullptr;
  window->setGeometry(0, 0, 800, 600);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(0, 0, 800, 600);
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
  window->show();
  window->raise();
  window->activateWindow();
  return window;
}

}  // namespace varrow
