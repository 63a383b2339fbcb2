#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "manager/param_view.h"
#include "package/element.h"
#include "package/package.h"
#include "platform/window.h"
#include "results/result_codes.h"

namespace varrow {

inline constexpr const char* kPackageManagerCaption = "QOR Package Manager";
inline constexpr const char* kCreateStartPage = "create_pack_page1.html";
inline constexpr const char* kModifyStartPage = "modify_printer_pack_page1.html";
inline constexpr const char* kElementPageFile = "temp.html";
constexpr int kPackageManagerWidth = 920;
constexpr int kPackageManagerHeight = 550;
// Posted by the list to its dialog on a double-click; the row index is the first parameter.
constexpr std::uint32_t MSG_SHOW_ELEMENT = 1424;

inline constexpr const char* kRemoveCustomQuestion =
    "You are going to remove the customs parameters.\nIf you do remove it, all the parameters that you may have "
    "saved will be lost and set to default.\n\nDo you really want to remove it?";
inline constexpr const char* kFactoryRemoveRefused = "You are not allowed to remove the Factory Parameters";
inline constexpr const char* kAddPackageFailed = "Add Package had an error !\n";
inline constexpr const char* kParamsNotRetrieved =
    "Parameters data have not been retrieved from the printer. It has to be retrieved to be edited.";
inline constexpr const char* kCannotSaveElement = "You can not save this element";
inline constexpr const char* kElementPageNotWritten = "The element page could not be written: ";
// The filter of "add package" and of saving the whole package; one element is saved with
// kPackageFileFilter.
inline constexpr const char* kPackageListFilter =
    "QOR_Package Files (*.QOR_Package)|*.QOR_Package|All Files (*.*)|*.*||";
inline constexpr const char* kNonamePackage = "noname.QOR_Package";

// The list's report columns, left to right.
struct PackageListColumn {
  const char* title;
  int width;
  bool rightAligned;
};
constexpr std::array<PackageListColumn, 4> kPackageListColumns{
    {{"Name", 150, false}, {"Type", 100, false}, {"Archi", 75, false}, {"Size", 75, true}}};

// One row: the image number of the element's type (type + 1) and the four column texts.
struct PackageListRow {
  int image = 0;
  std::array<std::string, 4> texts;
};
PackageListRow PackageListRowFor(const CELEMENT& element);

// The five buttons beside the list, top to bottom.
enum PackageButton : int {
  kMoveUpButton = 0,
  kMoveDownButton = 1,
  kAddPackageButton = 2,
  kRemoveButton = 3,
  kSaveButton = 4,
};
constexpr int kPackageButtonCount = 5;

// Where the dialog's parts stand in a client area of the given size.
struct PanelRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};
struct PackageManagerLayout {
  PanelRect listArea;
  PanelRect list;
  PanelRect browser;
  std::array<PanelRect, kPackageButtonCount> buttons;
};
PackageManagerLayout LayoutPackageManager(int width, int height);

// What the save button accepts: create mode takes the codes of missing elements as warnings,
// modify mode only a printer that lacks its MCU parameter elements.
bool CreateModeAccepts(ResultCode code);
bool ModifyModeAccepts(ResultCode code);

// Where the element page is written: in the program folder when it may be written there, else
// in the user's cache folder (${XDG_CACHE_HOME:-$HOME/.cache}/varrow/).
std::string ElementPagePath(const std::string& appDirectory);

// What the list view is told by its dialog's window.
enum class PackageListEvent {
  ListLeftButtonDown,
  ListDoubleClick,
  ListRightButtonDown,
  MoveUpPressed,
  MoveDownPressed,
  AddPackagePressed,
  RemovePressed,
  SavePressed,
};

// The event of pressing one of the five buttons (PackageButton).
PackageListEvent PressEventOf(int button);
// A button's name, as its tooltip says it: "Move up", ..., "Save".
const char* PackageButtonName(int button);

// The element list of the package manager and its five buttons, without a window: the rows,
// the selection, the enabled buttons and what each action does to the working package.
class CPackageListView {
 public:
  // The working package; not owned.
  CPackage* package = nullptr;
  bool modifyMode = false;
  // Where the save button last wrote the package; empty until then.
  std::string savedPackagePath;
  // The dialog's window, which gets openMessage on a double-click.
  WindowHandle parent = nullptr;
  std::uint32_t openMessage = MSG_SHOW_ELEMENT;

  const std::vector<PackageListRow>& Rows() const { return rows; }
  bool IsSelected(int row) const;
  std::vector<int> SelectedRows() const;
  // The row the last selection started from; -1 for none.
  int SelectionMark() const { return selectionMark; }
  bool ButtonEnabled(int button) const;
  // The selection the user made in the list control; rows outside the list are ignored.
  void SetSelection(const std::vector<int>& selectedRows, int mark);

  void Refill();
  void UpdateButtons();
  // One event of the dialog's window; true when the dialog is to close (with Cancel).
  bool HandleMessage(PackageListEvent event);

  void OnListLeftButtonDown();
  void OnListDoubleClick();
  void OnMoveUp();
  void OnMoveDown();
  void OnRemove();
  void OnAddPackage();
  // True when the dialog is to close: modify mode accepted the package.
  bool OnSave();
  // Saves the element of the selection mark alone in a package file.
  void OnListRightButtonDown();

 private:
  void Select(int row);

  std::vector<PackageListRow> rows;
  std::vector<bool> selected;
  int selectionMark = -1;
  std::array<bool, kPackageButtonCount> enabled{};
};

// The package manager dialog without its window: the mode, the start page, the list view and
// the handling of the messages posted to the dialog. The window supplies the browser and the
// modal run of the parameter viewer.
class CPackageManagerDlg {
 public:
  CPackageManagerDlg();
  CPackageManagerDlg(const CPackageManagerDlg&) = delete;
  CPackageManagerDlg& operator=(const CPackageManagerDlg&) = delete;

  // Set by the caller before the dialog opens; the package is not owned.
  CPackage* package = nullptr;
  bool modifyMode = false;
  std::string startPage = kCreateStartPage;

  std::string appDirectory;  // ends with '/'
  std::string webDirectory;  // appDirectory + "web/"
  CPackageListView listView;
  // The dialog's own window messages.
  MessageQueue window;

  // CWebBrowser::Navigate of the window's browser half.
  std::function<void(const std::string& url)> navigate;
  // Runs the parameter viewer modally once it has its rows.
  std::function<void(CParamEditorDlg& viewer)> runParamEditor;

  // The opening: directories, the start page, the list filled and its buttons set.
  void OnInitDialog(const std::string& programDirectory);
  // Handles what was posted to the window; returns how many messages.
  int PumpMessages();
  // The element page of row `index`, then the parameter viewer for parameter elements.
  void OnShowElement(int index);
  // Where OnShowElement writes the element page.
  std::string ElementPage() const { return ElementPagePath(appDirectory); }
};

}  // namespace varrow
