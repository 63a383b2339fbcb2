/*
 * Shows local help pages in a reusable browser window. ShowHelpWindow() creates the window on
 * first use and stores it through the caller's pointer, so later calls load into the same one.
 * Open() checks the file before touching the current page.
 */
#include "gui/help_window.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QUrl>

#include "app/version.h"
#include "gui/cp1252_text.h"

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
  // Lets relative names in the page resolve against its own folder.
  setSearchPaths({file.absolutePath()});
  setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
  setWindowTitle(FromCp1252(WindowTitle() + " - Help"));
  return true;
}

void CHelpWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QTextBrowser::keyPressEvent(event);
}

CHelpWindow* ShowHelpWindow(CHelpWindow*& window, const std::string& path, const QIcon& icon) {
  if (!window) window = new CHelpWindow();
  // On failure the new window stays in the caller's pointer for the next call.
  if (!window->Open(path)) return nullptr;
  window->setWindowIcon(icon);
  window->setGeometry(0, 0, 800, 600);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // An available area of 1920 x 1080 at the origin gives 560, 240.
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
