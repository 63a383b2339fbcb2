// The package manager's and the parameter viewer's Win32 windows, driven through their handles
// on an Xvfb screen as the user's mouse and keys reach them.
#include "win32/package_manager_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "support/element_builder.h"
#include "support/temp_dir.h"
#include "win32/param_viewer_window.h"
#include "win32/report_list.h"
#include "win32/win32_dialogs.h"
#include "win32_fixture.h"

namespace varrow {
namespace {

using test::WindowText;

const std::string kSamples = VARROW_SAMPLES_DIR;

// The thread's messages, through the window's own look first, until `done` or the time is up.
bool PumpWindow(CPackageManagerWindow& window, const std::function<bool()>& done, int ms = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    MSG message;
    // The whole queue is drained before `done` is asked again.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      // A message taken by PreTranslate must not be dispatched a second time. The handle is tested
      // for each message because an earlier one in the same drain may have destroyed the window.
      if (window.Window() && window.PreTranslate(message)) continue;
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    // Sleeps until input comes, but for 5 ms at most, so a condition that changes without a
    // message is still noticed.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}

// Runs what is queued now (a few rounds, as posted messages may post more).
void Settle(CPackageManagerWindow& window) {
  int rounds = 0;
  // The condition is asked before each drain and counts itself: it is false at 1, 2 and 3 and true
  // at 4, which makes three drains.
  PumpWindow(window, [&] { return ++rounds > 3; });
}

// Gives the middle of the row's label in the list's client coordinates, packed as a mouse message
// carries them. The row must exist, or the rectangle stays empty and the point is 0, 0.
LPARAM RowPoint(HWND list, int row) {
  RECT place{};
  ListView_GetItemRect(list, row, &place, LVIR_LABEL);
  return MAKELPARAM((place.left + place.right) / 2, (place.top + place.bottom) / 2);
}

// A click on a row as the list gets it, with Ctrl held for `add`.
void ClickRow(CPackageManagerWindow& window, int row, bool add = false) {
  const WPARAM keys = MK_LBUTTON | (add ? MK_CONTROL : 0);
  if (add) {
    // The list asks the keyboard's state for Ctrl.
    BYTE state[256] = {};
    // The current state is read first so that only Ctrl changes and the other keys keep theirs.
    GetKeyboardState(state);
    // The high bit marks a key as held down.
    state[VK_CONTROL] = 0x80;
    SetKeyboardState(state);
  }
  PostMessageW(window.List(), WM_LBUTTONDOWN, keys, RowPoint(window.List(), row));
  // Queued before anything is pumped, so the release is already waiting when the list handles the
  // press.
  PostMessageW(window.List(), WM_LBUTTONUP, keys & ~MK_LBUTTON, RowPoint(window.List(), row));
  Settle(window);
  // Ctrl is let go only after Settle, since the list looks at the keyboard while it handles the
  // posted press. Left down, it would turn later plain clicks into additions.
  if (add) {
    BYTE state[256] = {};
    GetKeyboardState(state);
    state[VK_CONTROL] = 0;
    SetKeyboardState(state);
  }
}

// Posts the sequence a real double click produces: press, release, double-click message, release.
// The first click also selects the row, so the selection is in place when the double click
// arrives.
void DoubleClickRow(CPackageManagerWindow& window, int row) {
  ClickRow(window, row);
  PostMessageW(window.List(), WM_LBUTTONDBLCLK, MK_LBUTTON, RowPoint(window.List(), row));
  PostMessageW(window.List(), WM_LBUTTONUP, 0, RowPoint(window.List(), row));
  Settle(window);
}

// The left button going down on one of the five buttons.
void Press(CPackageManagerWindow& window, int button) {
  HWND control = window.Button(button);
  ASSERT_NE(control, nullptr);
  // Posted mouse messages reach a disabled control as well, so the state is checked here instead
  // of relying on the press having no effect. A failed ASSERT leaves this helper, not the calling
  // test.
  ASSERT_TRUE(IsWindowEnabled(control)) << "button " << button;
  PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(16, 16));
  PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(16, 16));
  // Whatever the button starts, a dialog included, runs inside this pump. Answers a test wants to
  // give must therefore be queued before Press is called.
  Settle(window);
}

// Takes the column count from the list's header control and asks the list for each column. The two
// output vectors are optional and receive one entry per column, in column order.
std::vector<std::string> ColumnTitles(HWND list, std::vector<int>* widths = nullptr,
                                      std::vector<bool>* rightAligned = nullptr) {
  std::vector<std::string> titles;
  HWND header = ListView_GetHeader(list);
  for (int c = 0; c < Header_GetItemCount(header); ++c) {
    wchar_t text[64] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
    column.pszText = text;
    // The limit includes the closing NUL, so titles of up to 63 characters come back whole.
    column.cchTextMax = 64;
    SendMessageW(list, LVM_GETCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
    // Each wide character is narrowed on its own, which is correct for plain ASCII titles such as
    // the ones compared here.
    titles.push_back(std::string(text, text + wcslen(text)));
    if (widths) widths->push_back(column.cx);
    // The justification shares its field with other format flags, so it is masked out before
    // comparing.
    if (rightAligned) rightAligned->push_back((column.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT);
  }
  return titles;
}

// Reads the texts back from the control, row by row, so a comparison with a model tests what the
// list really holds.
std::vector<std::vector<std::string>> Cells(HWND list, int columns) {
  std::vector<std::vector<std::string>> rows;
  for (int row = 0; row < ListView_GetItemCount(list); ++row) {
    rows.emplace_back();
    for (int c = 0; c < columns; ++c) rows.back().push_back(ReportCellText(list, row, c));
  }
  return rows;
}

// Returns the first match, or -1 when the package has no element of that type; callers check for
// that before using it as a row. In an opened window the list rows follow the element order, so
// the index serves as both.
int IndexOfType(const CPackage& package, std::int32_t type) {
  for (int i = 0; i < package.Count(); ++i)
    if (package.GetAt(i)->type == type) return i;
  return -1;
}

// Posts the ending message from inside the modal run and notes whether the owner was disabled
// by then.
struct ModalProbe {
  // A timer procedure has no parameter for caller data, so the settings are static. They have to
  // be filled in before the timer starts.
  static inline HWND owner = nullptr;
  static inline HWND target = nullptr;
  static inline UINT message = 0;
  static inline WPARAM key = 0;
  static inline bool ownerDisabled = false;
  static void CALLBACK Tick(HWND window, UINT, UINT_PTR id, DWORD) {
    // Timers repeat until killed; this one is meant to fire once.
    KillTimer(window, id);
    ownerDisabled = !IsWindowEnabled(owner);
    // Posted instead of sent, so the modal loop fetches the message from the queue itself and can
    // treat Enter and Escape as keys.
    PostMessageW(target, message, key, 0);
  }
};

// Asks for the image index alone; the subitem stays 0, which is the row's first column, where the
// icon sits.
int RowImage(HWND list, int row) {
  LVITEMW item{};
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return item.iImage;
}

// Gives each test a temporary program folder, scripted dialog answers and an empty package. The
// window opened on that package edits it, so tests read the outcome from `package` and from the
// list alike. Answers and files are queued on `dialogs` before the action that asks for them.
class PackageManagerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUserDialogs(&dialogs);
    // Page names are appended to this directly, so it has to end with a slash.
    appDirectory = dir.Path() + "/";
    // The element icons of the built program folder, when it has its pictures.
    const std::string icons = std::string(VARROW_PROGRAM_DIR) + "/SetupData/elements.bmp";
    std::filesystem::create_directories(dir.File("SetupData"));
    // With an error code the copy does not throw when the picture file is absent, so the tests
    // also run without icons.
    std::error_code ignored;
    std::filesystem::copy_file(icons, dir.File("SetupData/elements.bmp"), ignored);
  }
  // Runs before the fixture's members are destroyed, so the global pointer is cleared while
  // `dialogs` still exists.
  void TearDown() override { SetUserDialogs(nullptr); }

  // Creates the window and lets its first messages run, without entering the modal loop. The tests
  // then pump it themselves, or call RunModal when they want the modal behaviour.
  std::unique_ptr<CPackageManagerWindow> Open(bool modifyMode = false, HWND owner = nullptr) {
    auto window = std::make_unique<CPackageManagerWindow>(package, modifyMode,
                                                          modifyMode ? kModifyStartPage : kCreateStartPage,
                                                          appDirectory);
    // Takes the place of opening a page for real: the path is recorded and success reported. The
    // callback uses the fixture, so the window must not outlive the test.
    window->openPage = [this](HWND, const std::string& path) {
      opened.push_back(path);
      return true;
    };
    EXPECT_TRUE(window->Create(owner));
    Settle(*window);
    return window;
  }
  std::vector<bool> Buttons(const CPackageManagerWindow& window) const {
    std::vector<bool> states;
    for (int b = 0; b < kPackageButtonCount; ++b) states.push_back(IsWindowEnabled(window.Button(b)) != 0);
    return states;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& element : package.Elements()) names.push_back(element->name);
    return names;
  }
  // The list shows the model's rows: texts and icons.
  void ExpectListFollowsTheModel(CPackageManagerWindow& window) {
    const std::vector<PackageListRow>& rows = window.Model().listView.Rows();
    // An equal row count is required first, as the loop below indexes both sides with the same
    // number.
    ASSERT_EQ(ListView_GetItemCount(window.List()), static_cast<int>(rows.size()));
    const std::vector<std::vector<std::string>> cells = Cells(window.List(), 4);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      EXPECT_EQ(cells[r], std::vector<std::string>(rows[r].texts.begin(), rows[r].texts.end())) << "row " << r;
      EXPECT_EQ(RowImage(window.List(), static_cast<int>(r)), rows[r].image) << "row " << r;
    }
  }
  void Screenshot(HWND window, const std::string& name) {
    // Paints the window and its children at once; otherwise the capture could show areas still
    // waiting for WM_PAINT.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    int width = 0;
    int height = 0;
    const std::vector<std::uint8_t> rgb = test::CaptureWindow(window, width, height);
    ASSERT_FALSE(rgb.empty());
    std::filesystem::create_directories(VARROW_SCREENSHOT_DIR);
    EXPECT_TRUE(test::WritePng(std::string(VARROW_SCREENSHOT_DIR) + "/" + name + ".png", width, height, rgb));
  }

  test::TempDir dir;
  std::string appDirectory;
  ScriptedDialogs dialogs;
  CPackage package;
  std::vector<std::string> opened;
};

TEST_F(PackageManagerWindowTest, TheWindowHasItsReportListButtonsAndStartPage) {
  auto window = Open();
  EXPECT_EQ(WindowText(window->Window()), "QOR Package Manager");
  RECT frame{};
  GetWindowRect(window->Window(), &frame);
  EXPECT_EQ(frame.right - frame.left, 920);
  EXPECT_EQ(frame.bottom - frame.top, 550);

  HWND list = window->List();
  EXPECT_EQ(GetDlgCtrlID(list), 1);
  const LONG style = GetWindowLongW(list, GWL_STYLE);
  // The view type is a number within the mask, not a single flag. Report is 1 and list is 3, so a
  // plain bit test would accept the list view too.
  EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_TRUE(style & LVS_SHOWSELALWAYS);
  EXPECT_TRUE(style & WS_BORDER);
  EXPECT_FALSE(style & LVS_SINGLESEL);
  const DWORD extended = ListView_GetExtendedListViewStyle(list);
  for (DWORD flag : {DWORD{LVS_EX_FULLROWSELECT}, DWORD{LVS_EX_TRACKSELECT}, DWORD{LVS_EX_GRIDLINES}})
    EXPECT_TRUE(extended & flag) << std::hex << flag;
  std::vector<int> widths;
  std::vector<bool> right;
  EXPECT_EQ(ColumnTitles(list, &widths, &right), (std::vector<std::string>{"Name", "Type", "Archi", "Size"}));
  EXPECT_EQ(widths, (std::vector<int>{150, 100, 75, 75}));
  EXPECT_EQ(right, (std::vector<bool>{false, false, false, true}));

  // An empty package: only "add package".
  EXPECT_EQ(ListView_GetItemCount(list), 0);
  EXPECT_EQ(Buttons(*window), (std::vector<bool>{false, false, true, false, false}));
  // The controls stand where the layout puts them in the client area.
  RECT client{};
  GetClientRect(window->Window(), &client);
  // Computed from the real client size, so the check still holds when frame and title bar take a
  // different share of the 920 by 550 window.
  const PackageManagerLayout layout = LayoutPackageManager(client.right, client.bottom);
  const auto expectAt = [&](HWND control, const PanelRect& rect, const char* what) {
    RECT place{};
    GetWindowRect(control, &place);
    // Moves both corners from screen to client coordinates, which leaves width and height as they
    // were.
    MapWindowPoints(nullptr, window->Window(), reinterpret_cast<POINT*>(&place), 2);
    EXPECT_EQ(place.left, rect.left) << what;
    EXPECT_EQ(place.top, rect.top) << what;
    EXPECT_EQ(place.right - place.left, rect.width) << what;
    EXPECT_EQ(place.bottom - place.top, rect.height) << what;
  };
  expectAt(list, layout.list, "list");
  for (int b = 0; b < kPackageButtonCount; ++b)
    expectAt(window->Button(b), layout.buttons[static_cast<std::size_t>(b)], "button");
  // The start page is named in place; nothing opens by itself.
  EXPECT_EQ(window->ShownPage(), appDirectory + "web/create_pack_page1.html");
  EXPECT_NE(WindowText(window->BrowserText()).find("create_pack_page1.html"), std::string::npos);
  EXPECT_TRUE(opened.empty());

  // Queued first, because the file is asked for while Press is still pumping.
  dialogs.QueueFile(kSamples + "/gvn_sample.QOR_Package");
  Press(*window, kAddPackageButton);
  ASSERT_EQ(dialogs.FileRequests().size(), 1u);
  EXPECT_EQ(dialogs.FileRequests()[0].filter, kPackageListFilter);
  EXPECT_EQ(ListView_GetItemCount(list), package.Count());
  ASSERT_GT(package.Count(), 0);
  ExpectListFollowsTheModel(*window);
  EXPECT_EQ(Buttons(*window), (std::vector<bool>{true, true, true, true, true}));
  Screenshot(window->Window(), "win32-package-manager");
}

TEST_F(PackageManagerWindowTest, TheSizeColumnCountsBytesThenKilobytes) {
  // From 1024 bytes on, the size is divided by 1024 and shown with two decimals: 1536 / 1024 gives
  // 1.50. 1020 is still below that and stays a plain number.
  const struct {
    std::size_t bytes;
    const char* shown;
  } cases[] = {{1020, "1020"}, {1024, "1.00 kB"}, {1536, "1.50 kB"}};
  for (const auto& c : cases)
    package.AddTail(test::ElementWithData("E" + std::to_string(c.bytes), TICKET, MCU_FLASH, ARCH_GVN,
                                             std::vector<std::uint8_t>(c.bytes, 1)));
  auto window = Open();
  // Elements were appended in case order, so row and case share an index. Column 3 is the size.
  for (int row = 0; row < 3; ++row) EXPECT_EQ(ReportCellText(window->List(), row, 3), cases[row].shown);
  EXPECT_EQ(ReportCellText(window->List(), 0, 2), "GVN");
  ExpectListFollowsTheModel(*window);
}

TEST_F(PackageManagerWindowTest, SelectionMovesRemovalAndTheRightClickGoThroughTheList) {
  ASSERT_EQ(package.Load(kSamples + "/gvn_sample.QOR_Package"), 0u);
  auto window = Open();
  HWND list = window->List();
  const std::vector<std::string> before = Names();
  // Row 4 is used below, so at least five elements are needed.
  ASSERT_GE(before.size(), 5u);

  ClickRow(*window, 4);
  EXPECT_EQ(SelectedReportRows(list), (std::vector<int>{4}));
  Press(*window, kMoveUpButton);
  // The element from row 4 now stands at 3, one place nearer the top.
  EXPECT_EQ(Names()[3], before[4]);
  ExpectListFollowsTheModel(*window);
  EXPECT_EQ(SelectedReportRows(list), (std::vector<int>{3}));  // the moved row stays selected
  EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_FOCUSED), 3);
  Press(*window, kMoveDownButton);
  // Moving down undoes the move up, so the names must match the full original order, not just the
  // one row.
  EXPECT_EQ(Names(), before);
  EXPECT_EQ(SelectedReportRows(list), (std::vector<int>{4}));

  // Three rows, the custom parameters among them, whose removal is declined.
  const int custom = IndexOfType(package, PARAMS_CUSTOM);
  ASSERT_GE(custom, 0);
  // Picks the custom row, row 4, and row 0, or row 1 when the custom row is itself 0. The sample
  // must not keep its custom parameters at row 4, or the three would not be distinct.
  std::vector<int> chosen{custom, custom == 0 ? 1 : 0, 4};
  std::sort(chosen.begin(), chosen.end());
  // The plain click replaces the earlier selection; the two Ctrl clicks add to it.
  ClickRow(*window, chosen[0]);
  ClickRow(*window, chosen[1], true);
  ClickRow(*window, chosen[2], true);
  ASSERT_EQ(SelectedReportRows(list), chosen);
  dialogs.QueueAnswer(kAnswerNo);
  // Counted beforehand to prove that removing three rows asks one question, the one for the custom
  // parameters.
  const std::size_t asked = dialogs.Calls().size();
  Press(*window, kRemoveButton);
  ASSERT_EQ(dialogs.Calls().size(), asked + 1);
  const DialogCall question = dialogs.Calls().back();
  EXPECT_EQ(question.text, kRemoveCustomQuestion);
  EXPECT_EQ(question.caption, "");
  EXPECT_EQ(question.buttons, DialogButtons::YesNo);
  EXPECT_EQ(question.icon, DialogIcon::Question);
  // The expected rest is each row that was not chosen plus the custom one. With custom at 2 the
  // choice is 0, 2, 4, and rows 1, 2, 3 and those from 5 on remain.
  std::vector<std::string> kept;
  for (int i = 0; i < static_cast<int>(before.size()); ++i)
    if (i == custom || std::find(chosen.begin(), chosen.end(), i) == chosen.end()) kept.push_back(before[i]);
  EXPECT_EQ(Names(), kept);
  ExpectListFollowsTheModel(*window);
  EXPECT_TRUE(SelectedReportRows(list).empty());

  // A right-click saves the element the selection started from, alone.
  ClickRow(*window, 0);
  const std::string path = dir.File("alone.QOR_Package");
  dialogs.QueueFile(path);
  // Pressed over row 1 while row 0 is selected, so the saved name tells which of the two was used.
  PostMessageW(list, WM_RBUTTONDOWN, MK_RBUTTON, RowPoint(list, 1));
  Settle(*window);
  CPackage saved;
  ASSERT_EQ(saved.Load(path), 0u);
  ASSERT_EQ(saved.Count(), 1);
  EXPECT_EQ(saved.GetAt(0)->name, kept[0]);
  EXPECT_EQ(SelectedReportRows(list), (std::vector<int>{0}));  // the press changed nothing else
}

TEST_F(PackageManagerWindowTest, EnterIsOkEscapeAndTheCloseBoxAreCancelAndTheOwnerWaits) {
  HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(owner, nullptr);
  const struct {
    UINT message;
    WPARAM key;
    int answer;
  } endings[] = {{WM_KEYDOWN, VK_RETURN, kAnswerOk}, {WM_KEYDOWN, VK_ESCAPE, kAnswerCancel},
                 {WM_CLOSE, 0, kAnswerCancel}};
  for (const auto& ending : endings) {
    auto window = Open(false, owner);
    ModalProbe::owner = owner;
    // The keys go to the list, a child of the window, to show that they work from there too;
    // closing concerns the window itself.
    ModalProbe::target = ending.message == WM_CLOSE ? window->Window() : window->List();
    ModalProbe::message = ending.message;
    ModalProbe::key = ending.key;
    ModalProbe::ownerDisabled = false;
    // Started before RunModal, which does not return until the window ends. The callback can fire
    // only once the modal loop dispatches timer messages.
    SetTimer(window->Window(), 1, 10, &ModalProbe::Tick);
    EXPECT_EQ(window->RunModal(), ending.answer);
    EXPECT_TRUE(ModalProbe::ownerDisabled);
    // The modal run destroys the window, which is why each ending opens a new one.
    EXPECT_EQ(window->Window(), nullptr);
    EXPECT_TRUE(IsWindowEnabled(owner));
  }
  DestroyWindow(owner);
}

TEST_F(PackageManagerWindowTest, ModifyModesSaveClosesWhenThePrinterPackageIsAcceptable) {
  ASSERT_EQ(package.Load(kSamples + "/gvn_sample.QOR_Package"), 0u);
  package.architecture = ARCH_GVN;
  package.RemoveAllOfType(FIRMWARE);
  auto window = Open(true);
  EXPECT_EQ(window->ShownPage(), appDirectory + "web/modify_printer_pack_page1.html");
  Press(*window, kSaveButton);  // no MCU firmware: said, and the window stays
  // The result stays empty as long as the window has not been ended, so this shows that the
  // refused save left it open.
  EXPECT_FALSE(window->Result().has_value());
  ASSERT_FALSE(dialogs.Calls().empty());
  EXPECT_EQ(dialogs.Calls().back().text, " Missing MCU firmware.");
  EXPECT_EQ(dialogs.Calls().back().icon, DialogIcon::Error);

  // A second package that keeps its firmware but drops the custom parameters, which the save
  // accepts.
  CPackage printer;
  ASSERT_EQ(printer.Load(kSamples + "/gvn_sample.QOR_Package"), 0u);
  printer.architecture = ARCH_GVN;
  printer.RemoveAllOfType(PARAMS_CUSTOM);
  // Built directly instead of through Open, which always works on the fixture's own package.
  CPackageManagerWindow accepting(printer, true, kModifyStartPage, appDirectory);
  accepting.openPage = [](HWND, const std::string&) { return true; };
  ASSERT_TRUE(accepting.Create(nullptr));
  const std::size_t asked = dialogs.Calls().size();
  // Waits in the queue until the modal loop starts. The accepted save then closes the window, or
  // RunModal would not return.
  PostMessageW(accepting.Button(kSaveButton), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(16, 16));
  // A window closed by its save button also reports Cancel, so this answer alone does not mean
  // that nothing was saved.
  EXPECT_EQ(accepting.RunModal(), kAnswerCancel);
  EXPECT_EQ(dialogs.Calls().size(), asked);
}

TEST_F(PackageManagerWindowTest, ADoubleClickShowsTheElementPageAndParameterElementsOpenTheViewer) {
  ASSERT_EQ(package.Load(kSamples + "/gvn_sample.QOR_Package"), 0u);
  auto window = Open();
  const int ticket = IndexOfType(package, TICKET);
  const int factory = IndexOfType(package, PARAMS_FACT);
  const int custom = IndexOfType(package, PARAMS_CUSTOM);
  ASSERT_GE(ticket, 0);
  ASSERT_GE(factory, 0);
  ASSERT_GE(custom, 0);

  DoubleClickRow(*window, ticket);
  // Comparing the whole list shows that the double click, with the single click it starts with,
  // opened one page.
  ASSERT_EQ(opened, (std::vector<std::string>{appDirectory + "temp.html"}));
  EXPECT_EQ(window->ShownPage(), appDirectory + "temp.html");
  EXPECT_NE(dir.Read("temp.html").find(package.GetAt(ticket)->name), std::string::npos);

  // The factory parameters with the sample template: the viewer shows the decoded rows.
  dialogs.QueueFile(kSamples + "/gvn.template");
  int viewed = 0;
  // Called with the viewer while it is open, so its controls can be inspected from inside
  // DoubleClickRow. Each callback has to end the viewer itself.
  window->paramViewerShown = [&](CParamViewerWindow& viewer) {
    ++viewed;
    EXPECT_EQ(WindowText(viewer.Window()), "Edit printer parameters");
    HWND list = viewer.List();
    EXPECT_EQ(GetDlgCtrlID(list), 1016);
    const LONG style = GetWindowLongW(list, GWL_STYLE);
    EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
    EXPECT_TRUE(style & LVS_SINGLESEL);
    EXPECT_TRUE(style & LVS_SHOWSELALWAYS);
    std::vector<int> widths;
    EXPECT_EQ(ColumnTitles(list, &widths), (std::vector<std::string>{"Name", "Type", "Current", "Min", "Max",
                                                                      "Default", "Data type", "Description"}));
    EXPECT_EQ(widths, (std::vector<int>{150, 50, 50, 50, 50, 75, 75, 300}));
    // The menu: "&File" with "&Save as QOR_Package" as command 32772.
    HMENU bar = viewer.Menu();
    ASSERT_EQ(GetMenuItemCount(bar), 1);
    wchar_t text[64] = {};
    GetMenuStringW(bar, 0, text, 64, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(text), L"&File");
    HMENU file = GetSubMenu(bar, 0);
    ASSERT_EQ(GetMenuItemCount(file), 1);
    EXPECT_EQ(GetMenuItemID(file, 0), 32772u);
    GetMenuStringW(file, 0, text, 64, MF_BYPOSITION);
    EXPECT_EQ(std::wstring(text), L"&Save as QOR_Package");
    const std::vector<std::vector<std::string>> cells = Cells(list, 8);
    const std::vector<ParamRow>& rows = viewer.Viewer().view.list;
    ASSERT_EQ(cells.size(), rows.size());
    ASSERT_FALSE(cells.empty());
    for (std::size_t r = 0; r < rows.size(); ++r)
      EXPECT_EQ(cells[r], std::vector<std::string>(rows[r].begin(), rows[r].end())) << "row " << r;
    Screenshot(viewer.Window(), "win32-parameter-viewer");
    // Factory parameters are never saved alone.
    SendMessageW(viewer.Window(), WM_COMMAND, 32772, 0);
    // Posted, so the viewer is still there until this callback, which holds a reference to it, has
    // returned.
    PostMessageW(viewer.Window(), WM_CLOSE, 0, 0);
  };
  DoubleClickRow(*window, factory);
  EXPECT_EQ(viewed, 1);
  ASSERT_FALSE(dialogs.Calls().empty());
  EXPECT_EQ(dialogs.Calls().back().text, "You are not allowed to save the factory parameters...");
  EXPECT_EQ(dialogs.FileRequests().back().defaultExtension, ".template");
  EXPECT_EQ(opened.back(), appDirectory + "temp.html");
  EXPECT_NE(dir.Read("temp.html").find(package.GetAt(factory)->name), std::string::npos);  // its page came first

  // The custom parameters can be saved alone from the viewer's menu.
  const std::string path = dir.File("custom.QOR_Package");
  // Files are handed out in the order queued: the template when the viewer opens, then the target
  // of the save command.
  dialogs.QueueFile(kSamples + "/gvn.template");
  dialogs.QueueFile(path);
  window->paramViewerShown = [&](CParamViewerWindow& viewer) {
    ++viewed;
    SendMessageW(viewer.Window(), WM_COMMAND, 32772, 0);
    PostMessageW(viewer.Window(), WM_KEYDOWN, VK_ESCAPE, 0);
  };
  DoubleClickRow(*window, custom);
  EXPECT_EQ(viewed, 2);
  CPackage saved;
  ASSERT_EQ(saved.Load(path), 0u);
  ASSERT_EQ(saved.Count(), 1);
  EXPECT_EQ(saved.GetAt(0)->name, package.GetAt(custom)->name);
}

// The top-level window of this thread with that class, or none: other programs on the same
// desktop may show theirs.
HWND FindThreadWindow(const wchar_t* type) {
  // The enumeration callback is a plain function without captures, so the wanted class and the
  // result travel through its data parameter.
  struct Search {
    const wchar_t* type;
    HWND found = nullptr;
  } search{type};
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        wchar_t name[32] = {};
        GetClassNameW(window, name, 32);
        // Returning TRUE goes on to the next window; FALSE ends the search at the first match. The
        // buffer holds 31 characters, so a longer class name would be cut and not match.
        if (std::wstring(name) != s.type) return TRUE;
        s.found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND FindPackageManager() { return FindThreadWindow(L"VarrowPackageManager"); }

// Drives a window that runs modally on this thread from a thread timer, which its modal loop
// dispatches: each tick takes the next step once that step can be taken. After 30 s it gives up
// and closes what is open, so a step that never comes fails the test instead of hanging it.
struct ModalDriver {
  // A step returns false while it cannot act yet and is tried again at the next tick; true moves
  // on to the next one.
  static inline std::vector<std::function<bool()>> steps;
  static inline std::size_t next = 0;
  static inline int ticks = 0;
  static inline bool gaveUp = false;
  static inline UINT_PTR timer = 0;
  static void Start(std::vector<std::function<bool()>> script) {
    // Steps may capture the test's locals by reference, so the modal run has to end before those
    // go out of scope.
    steps = std::move(script);
    next = 0;
    ticks = 0;
    gaveUp = false;
    // Without a window the system chooses the identifier, which has to be kept for KillTimer. 1500
    // ticks of 20 ms make the 30 s.
    timer = SetTimer(nullptr, 0, 20, &Tick);
  }
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    // One step at most per tick, so messages posted by a step can be handled before the next one
    // looks at their effect.
    if (next < steps.size() && steps[next]()) ++next;
    // Finishing the last step makes `next` equal the step count, so the tick falls through and
    // stops the timer.
    if (next < steps.size() && ++ticks < 1500) return;
    KillTimer(nullptr, timer);
    if (next == steps.size()) return;
    gaveUp = true;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM) -> BOOL {
          wchar_t type[16] = {};
          GetClassNameW(window, type, 16);
          // Open dialog boxes are cancelled before the manager below them is asked to close, as
          // their loops run on top of its own.
          if (std::wstring(type) == L"#32770") PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
          return TRUE;
        },
        0);
    if (HWND manager = FindPackageManager()) PostMessageW(manager, WM_CLOSE, 0, 0);
  }
};

// The left button going down on a control of the package manager, found by its identifier.
bool PressControl(int id) {
  HWND manager = FindPackageManager();
  if (!manager) return false;
  return PostMessageW(GetDlgItem(manager, id), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(16, 16)) != 0;
}


// The longest static text of a message box: its message.
std::string MessageBoxText(HWND box) {
  std::string longest;
  EnumChildWindows(
      box,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t type[16] = {};
        GetClassNameW(child, type, 16);
        // The icon of a message box is a static control too, so class alone does not identify the
        // message; the longest text does. Window class names ignore case, hence the comparison.
        if (lstrcmpiW(type, L"Static") != 0) return TRUE;
        auto& best = *reinterpret_cast<std::string*>(data);
        const std::string text = WindowText(child);
        if (text.size() > best.size()) best = text;
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&longest));
  return longest;
}

TEST_F(PackageManagerWindowTest, ItsQuestionIsARealMessageBoxOverIt) {
  ASSERT_EQ(package.Load(kSamples + "/gvn_sample.QOR_Package"), 0u);
  // The boxes belong to the wizard's window, or to the window over it that is active.
  HWND wizardWindow = CreateWindowExW(0, L"STATIC", L"wizard", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(wizardWindow, nullptr);
  CWin32Dialogs boxes;
  boxes.SetOwnerWindow(wizardWindow);
  SetUserDialogs(&boxes);
  auto window = Open(false, wizardWindow);
  const int custom = IndexOfType(package, PARAMS_CUSTOM);
  ASSERT_GE(custom, 0);
  ClickRow(*window, custom);
  HWND manager = window->Window();
  HWND owner = nullptr;
  std::string asked;
  // A single step: it repeats until the box exists, notes owner and text while the box is still
  // up, then answers No.
  ModalDriver::Start({[&] {
    HWND box = FindThreadWindow(L"#32770");
    if (!box) return false;
    owner = GetWindow(box, GW_OWNER);
    asked = MessageBoxText(box);
    PostMessageW(box, WM_COMMAND, IDNO, 0);
    return true;
  }});
  const int count = package.Count();
  // The box runs its own loop inside this call, so the driver had to be started first.
  Press(*window, kRemoveButton);
  // Put back before the ASSERT below, which may leave the test and end the life of `boxes`.
  SetUserDialogs(&dialogs);
  ASSERT_FALSE(ModalDriver::gaveUp) << "no message box over the package manager";
  EXPECT_EQ(owner, manager);
  // The box shows the question, line feeds and all, as the window system lays it out.
  std::string expected = kRemoveCustomQuestion;
  std::string shown = asked;
  // Carriage returns are dropped on both sides, so that just the text and its line feeds are
  // compared.
  for (std::string* text : {&expected, &shown}) text->erase(std::remove(text->begin(), text->end(), '\r'), text->end());
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(package.Count(), count);  // declined
  // The manager goes first, because destroying an owner window also destroys the windows it owns.
  window.reset();
  DestroyWindow(wizardWindow);
}

class WizardPackageManagerTest : public test::WizardWindowFixture {};

TEST_F(WizardPackageManagerTest, TheWizardsButtonBuildsAPackageThatTheFirmwarePageOffers) {
  auto settings = std::make_unique<CIniFile>(dir.File("Setup.ini"));
  wizard = std::make_unique<CUpdaterWindow>(GetModuleHandleW(nullptr), options, std::move(settings));
  // The wizard opens the package manager through this callback, so it is set before the button is
  // clicked.
  wizard->packageManagerWindow = RunPackageManagerWindow;
  ASSERT_TRUE(wizard->Create());
  Settle();
  Click(kIdNext);
  ASSERT_EQ(wizard->Model().Page(), 2);

  const std::string saved = dir.File("built.QOR_Package");
  // The first file answers the add button, the second the save button; the order of the steps
  // below has to match.
  dialogs.QueueFile(kSamples + "/gvn_sample.QOR_Package");
  dialogs.QueueFile(saved);
  bool wizardDisabled = false;
  std::string caption;
  // Each step waits for a visible effect of the one before: the manager's window, then rows in its
  // list, then the saved file.
  ModalDriver::Start({[&] {
                        HWND manager = FindPackageManager();
                        if (!manager) return false;
                        caption = WindowText(manager);
                        // Must be read during the modal run, since the wizard is enabled again
                        // afterwards.
                        wizardDisabled = !IsWindowEnabled(wizard->Window());
                        return PressControl(kPackageButtonFirstId + kAddPackageButton);
                      },
                      [&] {
                        // Saved once the list holds the added package.
                        if (ListView_GetItemCount(GetDlgItem(FindPackageManager(), kPackageListId)) == 0) return false;
                        return PressControl(kPackageButtonFirstId + kSaveButton);
                      },
                      [&] {
                        // Enter ends the manager, so it is held back until the save has produced
                        // its file.
                        if (!std::filesystem::exists(saved)) return false;
                        HWND list = GetDlgItem(FindPackageManager(), kPackageListId);
                        return PostMessageW(list, WM_KEYDOWN, VK_RETURN, 0) != 0;
                      }});
  // The three steps run inside this call, which returns once the manager has closed.
  Click(kIdPackageManager);
  ASSERT_FALSE(ModalDriver::gaveUp) << "stopped at step " << ModalDriver::next;
  EXPECT_EQ(caption, "QOR Package Manager");
  EXPECT_TRUE(wizardDisabled);
  // None of this thread's windows may still have the manager's class.
  EXPECT_EQ(FindPackageManager(), nullptr);
  EXPECT_TRUE(IsWindowEnabled(wizard->Window()));
  CPackage built;
  ASSERT_EQ(built.Load(saved), 0u);
  CPackage sample;
  ASSERT_EQ(sample.Load(kSamples + "/gvn_sample.QOR_Package"), 0u);
  EXPECT_EQ(built.Count(), sample.Count());
  // Enter after a save: the firmware page offers the package.
  EXPECT_EQ(wizard->Model().Settings().GetString("General", "Firmware File", ""), saved);
}

}  // namespace
}  // namespace varrow
