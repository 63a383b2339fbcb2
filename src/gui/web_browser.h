#pragma once
#include <QTextBrowser>
#include <string>

namespace varrow {

// The browser half of the package manager: the help pages and the element pages, which are
// simple HTML.
class CWebBrowser : public QTextBrowser {
 public:
  explicit CWebBrowser(QWidget* parent = nullptr);

  // A path or a file URL.
  void Navigate(const std::string& url);
  // Pages written outside the program folder (the element page in the cache folder) link to the
  // help as if they stood in it: a link that finds no file beside the page is looked up there.
  void SetProgramFolder(const std::string& folder) { programFolder = folder; }
  // The file shown last, as an absolute path; empty when the last page could not be found.
  QString ShownFile() const { return shownFile; }

 protected:
  void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override;
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  std::string programFolder;
  QString pageFolder;  // folder of the page navigated to last
  QString shownFile;
};

}  // namespace varrow
