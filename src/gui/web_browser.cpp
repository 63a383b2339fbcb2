#include "gui/web_browser.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "gui/cp1252_text.h"

namespace varrow {
namespace {

// A page says its charset in its head; the element page declares Windows-1252.
bool DeclaresWindows1252(const QByteArray& page) { return page.left(1024).toLower().contains("charset=windows-1252"); }

}  // namespace

CWebBrowser::CWebBrowser(QWidget* parent) : QTextBrowser(parent) {
  setObjectName(QStringLiteral("varrowWebBrowser"));
  setOpenLinks(true);
  setOpenExternalLinks(false);
}

void CWebBrowser::Navigate(const std::string& url) {
  const QString text = QString::fromLocal8Bit(url.c_str());
  const QUrl target = text.contains(QStringLiteral("://")) ? QUrl(text) : QUrl::fromLocalFile(text);
  if (target.isLocalFile()) pageFolder = QFileInfo(target.toLocalFile()).absolutePath();
  // The element page is rewritten under the same name for every element: read it again.
  if (target == source())
    reload();
  else
    setSource(target);
}

void CWebBrowser::doSetSource(const QUrl& name, QTextDocument::ResourceType type) {
  if (!name.isLocalFile()) {
    QTextBrowser::doSetSource(name, type);
    return;
  }
  QUrl target = name;
  QString file = QFileInfo(name.toLocalFile()).absoluteFilePath();
  if (!QFileInfo(file).isFile() && !programFolder.empty() && !pageFolder.isEmpty()) {
    const QString relative = QDir(pageFolder).relativeFilePath(file);
    const QString there = QDir(QString::fromLocal8Bit(programFolder.c_str())).absoluteFilePath(relative);
    if (!relative.startsWith(QStringLiteral("..")) && QFileInfo(there).isFile()) {
      file = there;
      target = QUrl::fromLocalFile(there);
      target.setFragment(name.fragment());
    }
  }
  if (!QFileInfo(file).isFile()) {
    shownFile.clear();
    setHtml(QStringLiteral("<p>The page <b>%1</b> cannot be found.</p>").arg(file.toHtmlEscaped()));
    return;
  }
  shownFile = file;
  QTextBrowser::doSetSource(target, type);
}

QVariant CWebBrowser::loadResource(int type, const QUrl& name) {
  QVariant resource = QTextBrowser::loadResource(type, name);
  // Qt's HTML reader keeps the text after a CR LF that follows a heading in the heading's block;
  // a browser takes CR LF as white space. The element page is written with CR LF.
  if (type == QTextDocument::HtmlResource && resource.typeId() == QMetaType::QByteArray) {
    QByteArray page = resource.toByteArray();
    page.replace("\r\n", "\n");
    if (DeclaresWindows1252(page))
      return FromCp1252(std::string_view(page.constData(), static_cast<std::size_t>(page.size())));
    return page;
  }
  return resource;
}

}  // namespace varrow
