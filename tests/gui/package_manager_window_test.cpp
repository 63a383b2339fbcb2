// The package manager's and the parameter viewer's windows, alone and from the wizard.
#include "gui/package_manager_window.h"

#include <QDir>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextBrowser>

#include "gui/param_editor_window.h"
#include "gui/qt_dialogs.h"
#include "gui_fixture.h"
#include "modal_helper.h"

namespace varrow {
namespace {

using test::GuiTest;
using test::ModalActions;
using test::WaitUntil;

// Has no trailing separator: each use adds "/" and a file name.
const std::string kSamples = VARROW_SAMPLES_DIR;

// A cell without an item gives an empty string instead of being skipped, so the result has one
// entry per row and can be compared with a whole list of expected values.
std::vector<std::string> Column(const QTableWidget& list, int column) {
  std::vector<std::string> texts;
  for (int row = 0; row < list.rowCount(); ++row)
    texts.push_back(list.item(row, column) ? list.item(row, column)->text().toStdString() : "");
  return texts;
}

// The checks come first because Qt drops mouse input to a disabled widget silently, and the test
// would fail somewhere later. A failed ASSERT leaves only this function; the calling test goes on.
void Press(QPushButton* button) {
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
  QTest::mousePress(button, Qt::LeftButton);
  QTest::mouseRelease(button, Qt::LeftButton);
}

// The point is in the viewport's coordinates, not the table's, so mouse events built from it must
// go to list.viewport(). The row needs an item in column 0.
QPoint RowCentre(const QTableWidget& list, int row) { return list.visualItemRect(list.item(row, 0)).center(); }

// The modifier decides what happens to the selection: none replaces it, Control toggles the row,
// Shift extends the range from the row clicked before.
void ClickRow(QTableWidget& list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QTest::mouseClick(list.viewport(), Qt::LeftButton, modifiers, RowCentre(list, row));
}

// As the user's double-click arrives: a click, then the double-click.
void DoubleClickRow(QTableWidget& list, int row) {
  ClickRow(list, row);
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, RowCentre(list, row));
}

// The manager's window edits the package it is given, not a copy. A test can therefore drive the
// window and then look into package, or prepare package before the window is built.
class PackageManagerWindowTest : public GuiTest {
 protected:
  void Screenshot(QWidget& window, const char* name) {
    QDir().mkpath(QStringLiteral(VARROW_SCREENSHOT_DIR));
    EXPECT_TRUE(window.grab().save(QStringLiteral(VARROW_SCREENSHOT_DIR "/") + name + ".png"));
  }
  std::vector<bool> Buttons(const CPackageManagerWindow& window) const {
    std::vector<bool> states;
    for (int b = 0; b < kPackageButtonCount; ++b) states.push_back(window.Button(b)->isEnabled());
    return states;
  }
  // Reads the order from the package rather than the list, so that comparing it with Column(list,
  // 0) shows whether the two still agree.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& element : package.Elements()) names.push_back(element->name);
    return names;
  }

  // Has to outlive the windows built on it, which are locals of the tests. The tests that open the
  // manager by the wizard's button leave it alone.
  CPackage package;
  ModalActions modal;
};

// Pins the layout to the pixel: of the 920 across, the list ends at 421, the buttons stand from
// 426 to 458 and the browser fills 462 to 920.
TEST_F(PackageManagerWindowTest, TheWindowHasItsListButtonsAndStartPage) {
  CPackageManagerWindow window(package, false, kCreateStartPage, options.appDirectory);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.windowTitle(), "QOR Package Manager");
  EXPECT_EQ(window.size(), QSize(920, 550));

  QTableWidget& list = *window.List();
  ASSERT_EQ(list.columnCount(), 4);
  const std::vector<std::pair<const char*, int>> columns{{"Name", 150}, {"Type", 100}, {"Archi", 75}, {"Size", 75}};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(list.horizontalHeaderItem(c)->text().toStdString(), columns[static_cast<std::size_t>(c)].first);
    EXPECT_EQ(list.columnWidth(c), columns[static_cast<std::size_t>(c)].second);
  }
  EXPECT_TRUE(list.horizontalHeaderItem(3)->textAlignment() & Qt::AlignRight);
  EXPECT_EQ(list.selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_TRUE(list.showGrid());
  EXPECT_EQ(list.geometry(), QRect(0, 0, 421, 550));
  EXPECT_EQ(window.Browser()->geometry(), QRect(462, 0, 458, 550));
  // Tops at 39, 149, 259, 369 and 479, so the last button ends at 511, inside the window's 550.
  for (int b = 0; b < kPackageButtonCount; ++b) {
    EXPECT_EQ(window.Button(b)->geometry(), QRect(426, 110 * b + 39, 32, 32)) << b;
    EXPECT_FALSE(window.Button(b)->icon().isNull());
  }
  // With an empty package only index 2 is enabled. That has to be the add button, because Press
  // below insists on an enabled one.
  EXPECT_EQ(Buttons(window), (std::vector<bool>{false, false, true, false, false}));
  EXPECT_EQ(window.Browser()->ShownFile().toStdString(), options.appDirectory + "web/create_pack_page1.html");
  EXPECT_TRUE(window.Browser()->toPlainText().contains("Building a package"));

  // Add a sample: its rows, with the images of their types.
  dialogs.QueueFile(kSamples + "/gvn_sample.QOR_Package");
  Press(window.Button(kAddPackageButton));
  EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"Firmware_GVN_mcu", "Params_Fact_mcu", "Params_Custom_mcu",
                                                       "Ticket_sample", "Logo_sample"}));
  EXPECT_EQ(Column(list, 1)[1], "PARAMS_FACT");
  EXPECT_EQ(Column(list, 2)[0], "GVN");
  EXPECT_EQ(Column(list, 3), (std::vector<std::string>{"6.00 kB", "512", "512", "64", "256"}));
  // Every text fits its column, "PARAMS_CUSTOM" too, whatever the font.
  const QAbstractItemView& view = list;
  // sizeHintForColumn is public in QAbstractItemView but protected in QTableView, hence the
  // reference to the base class. The columns may have grown past their starting widths by now.
  for (int c = 0; c < 4; ++c) EXPECT_GE(list.columnWidth(c), view.sizeHintForColumn(c)) << c;
  EXPECT_GT(list.columnWidth(1), QFontMetrics(list.font()).horizontalAdvance(QStringLiteral("PARAMS_CUSTOM")));
  EXPECT_TRUE(list.item(3, 3)->textAlignment() & Qt::AlignRight);
  EXPECT_FALSE(list.item(0, 0)->icon().isNull());
  // QIcon has no comparison of its own, so the icons are compared as rendered images.
  const QImage firmware = list.item(0, 0)->icon().pixmap(16, 16).toImage();
  const QImage ticket = list.item(3, 0)->icon().pixmap(16, 16).toImage();
  EXPECT_NE(firmware, ticket);  // by type
  EXPECT_EQ(Buttons(window), (std::vector<bool>(5, true)));
  Screenshot(window, "package-manager-create");
}

TEST_F(PackageManagerWindowTest, SelectionMovesAndRemovalGoThroughTheList) {
  CPackageManagerWindow window(package, false, kCreateStartPage, options.appDirectory);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  dialogs.QueueFile(kSamples + "/gvn_sample.QOR_Package");
  Press(window.Button(kAddPackageButton));
  QTableWidget& list = *window.List();

  ClickRow(list, 4);
  EXPECT_EQ(window.Model().listView.SelectionMark(), 4);
  Press(window.Button(kMoveUpButton));
  EXPECT_EQ(Names()[3], "Logo_sample");
  EXPECT_EQ(Column(list, 0)[3], "Logo_sample");
  // Selection and current row both have to follow the element from 4 to 3. The next press relies
  // on it: with the selection left on row 4 it would move the ticket instead.
  ASSERT_EQ(list.selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(list.selectionModel()->selectedRows()[0].row(), 3);  // the moved row stays selected
  EXPECT_EQ(list.currentRow(), 3);
  Press(window.Button(kMoveUpButton));
  EXPECT_EQ(Names()[2], "Logo_sample");

  // Three rows, the custom parameters among them; removing those is declined.
  ClickRow(list, 0);
  ClickRow(list, 2, Qt::ControlModifier);
  ClickRow(list, 3, Qt::ControlModifier);
  // After the two moves the order is firmware, factory parameters, logo, custom parameters,
  // ticket, so these rows are the firmware, the logo and the custom parameters.
  EXPECT_EQ(window.Model().listView.SelectedRows(), (std::vector<int>{0, 2, 3}));
  dialogs.QueueAnswer(kAnswerNo);
  Press(window.Button(kRemoveButton));
  // The No spares the custom parameters alone. The firmware and the logo still go, which leaves
  // three of five.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Params_Fact_mcu", "Params_Custom_mcu", "Ticket_sample"}));
  EXPECT_EQ(Column(list, 0), Names());
  EXPECT_TRUE(list.selectionModel()->selectedRows().isEmpty());

  // A right-click saves the element the selection started from, alone.
  ClickRow(list, 2);
  const std::string path = dir.File("ticket.QOR_Package");
  dialogs.QueueFile(path);
  // The click lands on row 0 while the selection stands at row 2, so saving the element under the
  // pointer would give the factory parameters instead of the ticket.
  QTest::mouseClick(list.viewport(), Qt::RightButton, Qt::NoModifier, RowCentre(list, 0));
  CPackage saved;
  ASSERT_EQ(saved.Load(path), 0u);
  ASSERT_EQ(saved.Count(), 1);
  EXPECT_EQ(saved.GetAt(0)->name, "Ticket_sample");
}

TEST_F(PackageManagerWindowTest, EnterEndsWithOkEscapeWithCancelAndModifyModesSaveCloses) {
  {
    CPackageManagerWindow window(package, false, kCreateStartPage, options.appDirectory);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window was opened with show(), not exec(), so the test keeps control and can read
    // result() after the key.
    QTest::keyClick(window.List(), Qt::Key_Return);  // the list passes it on
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_FALSE(window.isVisible());
  }
  {
    CPackageManagerWindow window(package, false, kCreateStartPage, options.appDirectory);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::keyClick(&window, Qt::Key_Escape);
    // A dialog's result is Rejected even before it ends, so it is the visibility check below that
    // shows Escape has closed it.
    EXPECT_EQ(window.result(), QDialog::Rejected);
    EXPECT_FALSE(window.isVisible());
  }
  ASSERT_EQ(package.Load(kSamples + "/gvn_sample.QOR_Package"), 0u);
  package.architecture = ARCH_GVN;
  package.RemoveAllOfType(FIRMWARE);
  // The true selects the modify mode, in which an accepted save also closes the window. In the
  // create mode it stays open after a save and still waits for Enter or Escape.
  CPackageManagerWindow window(package, true, kModifyStartPage, options.appDirectory);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(window.Browser()->ShownFile().toStdString(), options.appDirectory + "web/modify_printer_pack_page1.html");
  Press(window.Button(kSaveButton));  // no MCU firmware: said, and the window stays
  EXPECT_TRUE(window.isVisible());
  ASSERT_FALSE(dialogs.Calls().empty());
  EXPECT_EQ(dialogs.Calls().back().text, " Missing MCU firmware.");

  // Lacking only its custom parameters, the printer's package is accepted: the window closes
  // with Cancel.
  CPackage printer;
  ASSERT_EQ(printer.Load(kSamples + "/gvn_sample.QOR_Package"), 0u);
  printer.architecture = ARCH_GVN;
  printer.RemoveAllOfType(PARAMS_CUSTOM);
  CPackageManagerWindow accepting(printer, true, kModifyStartPage, options.appDirectory);
  accepting.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&accepting));
  // The refusal above is already counted, so an unchanged number, not zero, shows that the second
  // save asked and said nothing.
  const std::size_t asked = dialogs.Calls().size();
  Press(accepting.Button(kSaveButton));
  EXPECT_FALSE(accepting.isVisible());
  EXPECT_EQ(accepting.result(), QDialog::Rejected);
  EXPECT_EQ(dialogs.Calls().size(), asked);
}

TEST_F(PackageManagerWindowTest, ADoubleClickShowsTheElementAndParameterElementsOpenTheViewer) {
  ASSERT_EQ(package.Load(kSamples + "/gvn_sample.QOR_Package"), 0u);
  CPackageManagerWindow window(package, false, kCreateStartPage, options.appDirectory);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTableWidget& list = *window.List();

  DoubleClickRow(list, 3);
  // The page may come up only after the event loop has run, so the test waits for it instead of
  // checking straight after the click.
  ASSERT_TRUE(WaitUntil([&] { return window.Browser()->ShownFile().endsWith("temp.html"); }));
  EXPECT_EQ(window.Browser()->ShownFile().toStdString(), dir.File("temp.html"));
  EXPECT_TRUE(window.Browser()->toPlainText().contains("Ticket_sample"));
  EXPECT_TRUE(window.Browser()->toPlainText().contains("Back to the help"));
  Screenshot(window, "package-manager-element-page");

  // The factory parameters with the sample template: the viewer shows their values.
  dialogs.QueueFile(kSamples + "/gvn.template");
  // Indexed by column first, in spite of the name: rows[0] holds the names, rows[2] the current
  // values, rows[5] the defaults.
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> headers;
  std::string title;
  // Has to be registered before the double-click: the viewer blocks its opener, so only a timer
  // that is already running can read it and close it.
  const auto viewed = modal.When<CParamEditorWindow>([&](CParamEditorWindow& viewer) {
    title = viewer.windowTitle().toStdString();
    for (int c = 0; c < viewer.List()->columnCount(); ++c)
      headers.push_back(viewer.List()->horizontalHeaderItem(c)->text().toStdString());
    for (int c = 0; c < viewer.List()->columnCount(); ++c) rows.push_back(Column(*viewer.List(), c));
    Screenshot(viewer, "parameter-viewer");
    // Factory parameters are never saved alone.
    viewer.SaveAction()->trigger();
    viewer.reject();
  });
  DoubleClickRow(list, 1);
  // The flag is set after the action has returned, so the captured values are complete once it is
  // true.
  ASSERT_TRUE(WaitUntil([&] { return *viewed; }));
  EXPECT_EQ(title, "Edit printer parameters");
  EXPECT_EQ(headers,
            (std::vector<std::string>{"Name", "Type", "Current", "Min", "Max", "Default", "Data type", "Description"}));
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"SerialNumber", "Tested"}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"SN000042", "01h"}));
  EXPECT_EQ(rows[5], (std::vector<std::string>{"SN000000", "00h"}));
  ASSERT_FALSE(dialogs.Calls().empty());
  EXPECT_EQ(dialogs.Calls().back().text, "You are not allowed to save the factory parameters...");
  // The last file request is still the one for the template, so the refusal came before a place to
  // save was asked for.
  EXPECT_EQ(dialogs.FileRequests().back().defaultExtension, ".template");
  EXPECT_TRUE(window.Browser()->toPlainText().contains("Params_Fact_mcu"));  // its page came first
}

// In Windows-1252 0x80 is the euro sign and 0x96 the en dash; Latin-1 has control codes there, and
// as UTF-8 the bytes are invalid. The name therefore shows which decoding was used, which 0xE9
// alone would not do against Latin-1.
TEST_F(PackageManagerWindowTest, AWindows1252NameShowsItsOwnCharactersInTheListAndOnTheElementPage) {
  ASSERT_EQ(package.Load(kSamples + "/gvn_sample.QOR_Package"), 0u);
  package.GetAt(3)->name = "Caf\xE9 \x80\x96";  // é, €, an en dash
  const QString shown = QStringLiteral("Caf\u00E9 \u20AC\u2013");
  CPackageManagerWindow window(package, false, kCreateStartPage, options.appDirectory);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTableWidget& list = *window.List();
  EXPECT_EQ(list.item(3, 0)->text(), shown);

  DoubleClickRow(list, 3);
  ASSERT_TRUE(WaitUntil([&] { return window.Browser()->ShownFile().endsWith("temp.html"); }));
  const std::string written = dir.Read("temp.html");
  EXPECT_EQ(written.rfind("<META http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">", 0), 0u);
  // The file keeps the name's raw bytes, which agrees with the charset it declares.
  EXPECT_NE(written.find("<H1>Caf\xE9 \x80\x96</H1>"), std::string::npos);
  EXPECT_TRUE(window.Browser()->toPlainText().contains(shown)) << window.Browser()->toPlainText().toStdString();
  EXPECT_FALSE(window.Browser()->toPlainText().contains(QChar::ReplacementCharacter));
  // The browser decodes the page itself, by its charset, whatever the toolkit's own decoders know.
  QTextBrowser& browser = *window.Browser();  // loadResource is public there
  const QVariant page = browser.loadResource(QTextDocument::HtmlResource, QUrl::fromLocalFile(window.Browser()->ShownFile()));
  // A QString means the decoding is already done; raw bytes would arrive as a QByteArray and leave
  // it to QTextBrowser.
  ASSERT_EQ(page.typeId(), QMetaType::QString);
  EXPECT_TRUE(page.toString().contains(QStringLiteral("<H1>") + shown + QStringLiteral("</H1>")));
}

// Uses real message boxes, since owner and position are what is checked. Two actions run nested:
// the manager's presses Remove and is blocked there until the box's has clicked No.
TEST_F(PackageManagerWindowTest, ItsQuestionsAreAskedOverItNotOverTheWizard) {
  CUpdaterDlg& dlg = Open();
  CQtDialogs boxes;
  boxes.SetParentWindow(&dlg);
  // Puts the scripted dialogs back however the test ends, a failed ASSERT included. It is declared
  // after boxes and so destroyed before it; otherwise a pointer to a dead object would stay in
  // use.
  struct Restore {
    ScriptedDialogs& scripted;
    ~Restore() { SetUserDialogs(&scripted); }
  } restore{dialogs};
  SetUserDialogs(&boxes);
  ASSERT_EQ(package.Load(kSamples + "/gvn_sample.QOR_Package"), 0u);
  CPackageManagerWindow window(package, false, kCreateStartPage, options.appDirectory, &dlg);

  // Noted while the box is up, because it can no longer be asked once it has been answered.
  QWidget* owner = nullptr;
  QRect boxFrame, managerFrame;
  const auto answered = modal.When<QMessageBox>([&](QMessageBox& box) {
    owner = box.parentWidget();
    boxFrame = box.frameGeometry();
    box.button(QMessageBox::No)->click();
  });
  const auto removed = modal.When<CPackageManagerWindow>([&](CPackageManagerWindow& shown) {
    // Only with the centres of the two windows apart can the distance check at the end tell which
    // of them the box was placed over.
    shown.move(0, 0);  // away from the wizard, which sits in the middle of the screen
    managerFrame = shown.frameGeometry();
    ClickRow(*shown.List(), 2);
    Press(shown.Button(kRemoveButton));  // custom parameters: asked first
    shown.reject();
  });
  // Blocks until the manager's action rejects the window, so both actions have to be registered
  // before it.
  window.exec();
  ASSERT_TRUE(*removed);
  ASSERT_TRUE(*answered);
  EXPECT_EQ(owner, &window);
  EXPECT_LE((boxFrame.center() - managerFrame.center()).manhattanLength(), 4)
      << boxFrame.center().x() << "," << boxFrame.center().y();
  EXPECT_EQ(package.Elements().size(), 5u);  // declined
}

// CParamEditorDlg holds the parameters and has to be opened first; CParamEditorWindow then shows
// what it holds.
TEST_F(PackageManagerWindowTest, TheViewerHasItsMenuAndSavesCustomParameters) {
  ASSERT_EQ(package.Load(kSamples + "/gvn_sample.QOR_Package"), 0u);
  CParamEditorDlg viewer;
  dialogs.QueueFile(kSamples + "/gvn.template");
  // Element 2 is the sample's custom parameters. The template queued above answers the file
  // question that Open asks.
  ASSERT_TRUE(viewer.Open(package, *package.GetAt(2)));
  CParamEditorWindow window(viewer);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const QList<QMenuBar*> bars = window.findChildren<QMenuBar*>();
  ASSERT_EQ(bars.size(), 1);
  ASSERT_EQ(bars[0]->actions().size(), 1);
  EXPECT_EQ(bars[0]->actions()[0]->text(), "&File");
  EXPECT_EQ(window.SaveAction()->text(), "&Save as QOR_Package");
  EXPECT_EQ(window.List()->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_GE(window.List()->columnWidth(7), 300);
  ASSERT_EQ(window.List()->rowCount(), 12);
  EXPECT_EQ(window.List()->item(1, 0)->text(), "PrintSpeed");
  EXPECT_EQ(window.List()->item(1, 2)->text(), "06h");
  EXPECT_EQ(window.List()->item(7, 6)->text(), "CALIB");

  const std::string path = dir.File("custom.QOR_Package");
  dialogs.QueueFile(path);
  window.SaveAction()->trigger();
  CPackage saved;
  // Unlike factory parameters these may be saved alone: the file holds one element out of the
  // sample's five.
  ASSERT_EQ(saved.Load(path), 0u);
  ASSERT_EQ(saved.Count(), 1);
  EXPECT_EQ(saved.GetAt(0)->name, "Params_Custom_mcu");
}

// A page outside the program folder links to web/ by a relative address, which leads nowhere
// beside the page. The browser is told the program folder so that it can look there as well.
TEST_F(PackageManagerWindowTest, AnElementPageInTheCacheFolderStillLinksToTheHelp) {
  test::TempDir cache;
  const std::string page = cache.Write("temp.html", "<A HREF=\"web/modify_printer_pack_page1.html\">Back</A> one");
  CWebBrowser browser;
  browser.SetProgramFolder(options.appDirectory);
  browser.Navigate(page);
  EXPECT_EQ(browser.ShownFile().toStdString(), page);
  EXPECT_TRUE(browser.toPlainText().contains("one"));
  // The same name, read again; its CR LF lines read as a browser reads them: the text after the
  // heading is a block of its own.
  cache.Write("temp.html", "<H1>two</H1>\r\n<B>Version: </B>1\r\n<BR>next\r\n");
  // The path is the same and only the content has changed, so the browser must read the file again
  // rather than stay on what it shows.
  browser.Navigate(page);
  ASSERT_TRUE(browser.toPlainText().contains("two"));
  const QTextBlock heading = browser.document()->begin();
  EXPECT_EQ(heading.text().trimmed().toStdString(), "two");
  EXPECT_EQ(heading.blockFormat().headingLevel(), 1);
  EXPECT_EQ(heading.next().blockFormat().headingLevel(), 0);

  // What a click on the link asks for: the page's folder has no web/, the program folder has.
  browser.setSource(QUrl::fromLocalFile(QString::fromStdString(cache.File("web/modify_printer_pack_page1.html"))));
  EXPECT_EQ(browser.ShownFile().toStdString(), options.appDirectory + "web/modify_printer_pack_page1.html");
  EXPECT_TRUE(browser.toPlainText().contains("Editing the printer"));
  // Found in neither place: the browser shows a message of its own and reports no file.
  browser.Navigate(cache.File("missing.html"));
  EXPECT_TRUE(browser.ShownFile().isEmpty());
  EXPECT_TRUE(browser.toPlainText().contains("cannot be found"));
}

// From the action page: a package built from two samples is saved, and the firmware page then
// offers it.
TEST_F(PackageManagerWindowTest, TheWizardsButtonBuildsAPackageThatTheFirmwarePageOffers) {
  CUpdaterDlg& dlg = Open({{"Firmware File", "old.QOR_Package"}});
  Click(kIdNext);
  ASSERT_EQ(dlg.Model().Page(), 2);
  const std::string built = dir.File("built.QOR_Package");
  std::vector<std::string> shown;
  std::string refusal;
  // The click on the wizard's button blocks until the manager closes, so the whole session is laid
  // down here beforehand and runs inside the window's event loop. Its results are copied out and
  // checked afterwards.
  const auto closed = modal.When<CPackageManagerWindow>([&](CPackageManagerWindow& window) {
    QTableWidget& list = *window.List();
    dialogs.QueueFile(kSamples + "/gvn_sample.QOR_Package");
    Press(window.Button(kAddPackageButton));
    dialogs.QueueFile(kSamples + "/dqe_sample.QOR_Package");
    Press(window.Button(kAddPackageButton));
    Press(window.Button(kSaveButton));  // two MCU firmwares: refused
    refusal = dialogs.Calls().empty() ? "" : dialogs.Calls().back().text;
    // The GVN firmware and parameters go; the custom parameters are asked for.
    ClickRow(list, 0);
    // Rows 0 to 2 are the first sample's firmware, factory parameters and custom parameters. Its
    // ticket and logo stay, and with the second sample's eight elements that makes ten.
    ClickRow(list, 2, Qt::ShiftModifier);
    dialogs.QueueAnswer(kAnswerYes);
    Press(window.Button(kRemoveButton));
    shown = Column(list, 0);
    dialogs.QueueFile(built);
    Press(window.Button(kSaveButton));
    Screenshot(window, "package-manager-built");
    // Enter matters here: the saved file becomes the wizard's firmware file when the window ends
    // with OK, not by the save itself.
    QTest::keyClick(&window, Qt::Key_Return);
  });
  Click(kIdPackageManager);
  ASSERT_TRUE(*closed);
  EXPECT_EQ(refusal, " there are too many firmware ");
  // Names may repeat: both samples bring a ticket and a logo, and adding the second sample
  // replaces neither.
  EXPECT_EQ(shown, (std::vector<std::string>{"Ticket_sample", "Logo_sample", "Firmware_DQE_mcu", "Params_Fact_mcu",
                                             "Params_Custom_mcu", "Firmware_DQE_dsp", "Font_A_12x24", "Font_B_9x17",
                                             "Ticket_sample", "Logo_sample"}));
  CPackage saved;
  ASSERT_EQ(saved.Load(built), 0u);
  EXPECT_EQ(saved.Count(), 10);
  EXPECT_EQ(dlg.Model().Page(), 2);
  EXPECT_EQ(CIniFile(dir.File("Setup.ini")).GetString("General", "Firmware File", ""), built);

  Click(kIdFlash);
  ASSERT_TRUE(SearchDone());
  Click(kIdNext);  // no printer answered: going on anyway is asked and answered Yes
  ASSERT_EQ(dlg.Model().Page(), 4);
  EXPECT_EQ(dlg.EditField()->text().toStdString(), built);
  Screenshot(dlg, "wizard-page-4-built-package");
}

// Counterpart of the test before: the save is the same but the window ends with Escape, so the
// file exists on disk and the setting keeps its old value.
TEST_F(PackageManagerWindowTest, EscapeAfterASaveLeavesTheFirmwareFileAlone) {
  Open({{"Firmware File", "old.QOR_Package"}});
  Click(kIdNext);
  const auto closed = modal.When<CPackageManagerWindow>([&](CPackageManagerWindow& window) {
    dialogs.QueueFile(kSamples + "/gvn_sample.QOR_Package");
    Press(window.Button(kAddPackageButton));
    dialogs.QueueFile(dir.File("saved.QOR_Package"));
    Press(window.Button(kSaveButton));
    QTest::keyClick(&window, Qt::Key_Escape);
  });
  Click(kIdPackageManager);
  // Had the window never opened, the setting would be unchanged as well, so the action must be
  // known to have run.
  ASSERT_TRUE(*closed);
  EXPECT_TRUE(std::filesystem::exists(dir.File("saved.QOR_Package")));
  EXPECT_EQ(CIniFile(dir.File("Setup.ini")).GetString("General", "Firmware File", ""), "old.QOR_Package");
}

}  // namespace
}  // namespace varrow
