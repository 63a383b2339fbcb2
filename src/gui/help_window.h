#pragma once
#include <QTextBrowser>
#include <string>

namespace varrow {

// The help pages that ship with the program, in a window of their own.
class CHelpWindow : public QTextBrowser {
 public:
  explicit CHelpWindow(QWidget* parent = nullptr);
  // Opens the page; false (and nothing shown) when it cannot be read.
  bool Open(const std::string& path);

 protected:
  // Escape closes it, as it closes the program's dialogs.
  void keyPressEvent(QKeyEvent* event) override;
};

// Shows the help window at 800 x 600, centred on the screen, with the program's icon; null when
// the page is missing.
CHelpWindow* ShowHelpWindow(CHelpWindow*& window, const std::string& path, const QIcon& icon);

}  // namespace varrow
