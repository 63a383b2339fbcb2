#include "manager/package_manager.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "manager/element_page.h"
#include "platform/dialogs.h"
#include "platform/user_folders.h"

namespace varrow {
namespace {

constexpr int kButtonSize = 32;
constexpr int kButtonColumn = 37;  // room the list leaves for the buttons
constexpr int kHalfGap = 2;

void ShowError(const std::string& text) { ShowMessage(text, "", DialogButtons::Ok, DialogIcon::Error); }

// The position of the element at `index`, or none.
PackagePosition PositionAt(CPackage& package, int index) {
  if (index < 0 || index >= package.Count()) return {};
  PackagePosition position = package.GetHeadPosition();
  for (int i = 0; i < index; ++i) package.GetNext(position);
  return position;
}

}  // namespace

PackageListRow PackageListRowFor(const CELEMENT& element) {
  PackageListRow row;
  row.image = element.type + 1;
  row.texts = {element.name, TypeName(element.type), ArchitectureShortName(element.architecture),
               ListSizeText(element.size)};
  return row;
}

PackageManagerLayout LayoutPackageManager(int width, int height) {
  PackageManagerLayout layout;
  const int middle = width / 2;
  layout.listArea = {0, 0, std::max(0, middle - kHalfGap), height};
  layout.browser = {middle + kHalfGap, 0, std::max(0, width - middle - kHalfGap), height};
  layout.list = {0, 0, std::max(0, layout.listArea.width - kButtonColumn), height};
  const int slot = height / kPackageButtonCount;
  for (int i = 0; i < kPackageButtonCount; ++i)
    layout.buttons[static_cast<std::size_t>(i)] = {layout.listArea.width - kButtonSize,
                                                   slot * i + (slot - kButtonSize) / 2, kButtonSize, kButtonSize};
  return layout;
}

PackageListEvent PressEventOf(int button) {
  switch (button) {
    case kMoveUpButton:
      return PackageListEvent::MoveUpPressed;
    case kMoveDownButton:
      return PackageListEvent::MoveDownPressed;
    case kAddPackageButton:
      return PackageListEvent::AddPackagePressed;
    case kRemoveButton:
      return PackageListEvent::RemovePressed;
    default:
      return PackageListEvent::SavePressed;
  }
}

const char* PackageButtonName(int button) {
  switch (button) {
    case kMoveUpButton:
      return "Move up";
    case kMoveDownButton:
      return "Move down";
    case kAddPackageButton:
      return "Add package";
    case kRemoveButton:
      return "Remove";
    default:
      return "Save";
  }
}

bool CreateModeAccepts(ResultCode code) { return code == 0 || IsMissingElementCode(code); }

bool ModifyModeAccepts(ResultCode code) { return code == 0 || code == kMissingMcuFactory || code == kMissingMcuCustom; }

std::string ElementPagePath(const std::string& appDirectory) {
  if (!appDirectory.empty() && ::access(appDirectory.c_str(), W_OK | X_OK) == 0) {
    const std::string path = appDirectory + kElementPageFile;
    if (::access(path.c_str(), F_OK) != 0 || ::access(path.c_str(), W_OK) == 0) return path;
  }
  const std::string folder = UserCacheFolder();
  if (folder.empty()) return "";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return folder + kElementPageFile;
}

bool CPackageListView::IsSelected(int row) const {
  return row >= 0 && row < static_cast<int>(selected.size()) && selected[static_cast<std::size_t>(row)];
}

std::vector<int> CPackageListView::SelectedRows() const {
  std::vector<int> out;
  for (int row = 0; row < static_cast<int>(selected.size()); ++row)
    if (selected[static_cast<std::size_t>(row)]) out.push_back(row);
  return out;
}

bool CPackageListView::ButtonEnabled(int button) const {
  return button >= 0 && button < kPackageButtonCount && enabled[static_cast<std::size_t>(button)];
}

void CPackageListView::SetSelection(const std::vector<int>& selectedRows, int mark) {
  selected.assign(rows.size(), false);
  for (int row : selectedRows)
    if (row >= 0 && row < static_cast<int>(rows.size())) selected[static_cast<std::size_t>(row)] = true;
  selectionMark = mark >= 0 && mark < static_cast<int>(rows.size()) ? mark : -1;
}

void CPackageListView::Select(int row) {
  // Selecting a row that is not there leaves the list without selection, as the control does.
  if (row < 0 || row >= static_cast<int>(rows.size())) return;
  selected[static_cast<std::size_t>(row)] = true;
  selectionMark = row;
}

void CPackageListView::Refill() {
  rows.clear();
  if (package)
    for (const auto& element : package->Elements()) rows.push_back(PackageListRowFor(*element));
  selected.assign(rows.size(), false);
  selectionMark = -1;
}

void CPackageListView::UpdateButtons() {
  const bool hasRows = !rows.empty();
  enabled[kMoveUpButton] = hasRows;
  enabled[kMoveDownButton] = hasRows;
  enabled[kRemoveButton] = hasRows;
  enabled[kAddPackageButton] = true;
  enabled[kSaveButton] = package && package->Count() > 0;
}

bool CPackageListView::HandleMessage(PackageListEvent event) {
  switch (event) {
    case PackageListEvent::ListLeftButtonDown:
      OnListLeftButtonDown();
      return false;
    case PackageListEvent::ListDoubleClick:
      OnListDoubleClick();
      return false;
    case PackageListEvent::ListRightButtonDown:
      OnListRightButtonDown();
      return false;
    case PackageListEvent::MoveUpPressed:
      OnMoveUp();
      return false;
    case PackageListEvent::MoveDownPressed:
      OnMoveDown();
      return false;
    case PackageListEvent::AddPackagePressed:
      OnAddPackage();
      return false;
    case PackageListEvent::RemovePressed:
      OnRemove();
      return false;
    case PackageListEvent::SavePressed:
      return OnSave();
  }
  return false;
}

void CPackageListView::OnListLeftButtonDown() { UpdateButtons(); }

void CPackageListView::OnListDoubleClick() {
  const std::vector<int> chosen = SelectedRows();
  if (chosen.empty()) return;
  PostMessage(parent, openMessage, static_cast<std::uintptr_t>(chosen.front()), 0);
}

void CPackageListView::OnMoveUp() {
  const int row = selectionMark;
  if (!package || row <= 0) return;
  package->Move(PositionAt(*package, row), -1);
  Refill();
  UpdateButtons();
  Select(row - 1);
}

void CPackageListView::OnMoveDown() {
  const int row = selectionMark;
  if (!package || row < 0) return;
  package->Move(PositionAt(*package, row), +1);
  Refill();
  UpdateButtons();
  Select(row + 1);
}

void CPackageListView::OnRemove() {
  if (!package) return;
  // Every selected row is looked at before anything is removed.
  std::vector<PackagePosition> doomed;
  for (int row : SelectedRows()) {
    const PackagePosition position = PositionAt(*package, row);
    const CELEMENT* element = package->GetAt(row);
    if (!position || !element) continue;
    if (element->type == PARAMS_CUSTOM) {
      if (ShowMessage(kRemoveCustomQuestion, "", DialogButtons::YesNo, DialogIcon::Question) == kAnswerYes)
        doomed.push_back(position);
    } else if (element->type == PARAMS_FACT && element->savedInPrinter) {
      ShowError(kFactoryRemoveRefused);
    } else {
      doomed.push_back(position);
    }
  }
  for (const PackagePosition& position : doomed) package->RemoveAt(position);
  Refill();
  UpdateButtons();
}

void CPackageListView::OnAddPackage() {
  if (!package) return;
  FileDialogRequest request;
  request.save = false;
  request.filter = kPackageListFilter;
  const std::optional<std::string> path = Dialogs().ChooseFile(request);
  if (!path) return;
  // A failed load keeps the elements read before the failure.
  if (package->Load(*path) != 0) ShowError(kAddPackageFailed + package->LastResultText());
  Refill();
  UpdateButtons();
}

bool CPackageListView::OnSave() {
  if (!package) return false;
  if (modifyMode) {
    const ResultCode result = package->Validate(false);
    if (ModifyModeAccepts(result)) return true;
    ShowError(ResultText(result));
    return false;
  }
  const ResultCode result = package->Validate(true);
  if (!CreateModeAccepts(result)) {
    ShowError(ResultText(result));
    return false;
  }
  FileDialogRequest request;
  request.save = true;
  request.initialPath = kNonamePackage;
  request.filter = kPackageListFilter;
  const std::optional<std::string> path = Dialogs().ChooseFile(request);
  if (!path) return false;
  // Kept even when the save fails: the caller offers what the user chose.
  savedPackagePath = *path;
  if (package->Save(*path) != 0) ShowError(package->LastResultText());
  return false;
}

void CPackageListView::OnListRightButtonDown() {
  if (!package || selectionMark < 0) return;
  const CELEMENT* element = package->GetAt(selectionMark);
  if (!element) return;
  if (!element->HasData() || element->size == 0) {
    ShowError(kCannotSaveElement);
    return;
  }
  CPackage single;
  if (single.AddCopy(element) != 0) return;
  FileDialogRequest request;
  request.save = true;
  request.defaultExtension = ".QOR_Package";
  request.initialPath = kNonamePackage;
  request.filter = kPackageFileFilter;
  const std::optional<std::string> path = Dialogs().ChooseFile(request);
  if (path && single.Save(*path) != 0) ShowError(single.LastResultText());
}

CPackageManagerDlg::CPackageManagerDlg() { listView.parent = &window; }

void CPackageManagerDlg::OnInitDialog(const std::string& programDirectory) {
  appDirectory = programDirectory;
  if (!appDirectory.empty() && appDirectory.back() != '/') appDirectory += '/';
  webDirectory = appDirectory + "web/";
  listView.package = package;
  listView.modifyMode = modifyMode;
  if (navigate) navigate(webDirectory + startPage);
  listView.Refill();
  listView.UpdateButtons();
}

int CPackageManagerDlg::PumpMessages() {
  int handled = 0;
  while (const std::optional<WindowMessage> message = window.Take(0)) {
    ++handled;
    if (message->message == MSG_SHOW_ELEMENT) OnShowElement(static_cast<int>(message->wParam));
  }
  return handled;
}

void CPackageManagerDlg::OnShowElement(int index) {
  if (!package) return;
  const std::string page = ElementPage();
  if (int error = 0; !ShowElement(*package, index, page, &error)) {
    ShowError(std::string(kElementPageNotWritten) + (page.empty() ? kNoHomeFolder : SystemErrorText(error)));
  } else if (navigate) {
    navigate(page);
  }
  const CELEMENT* element = package->GetAt(index);
  if (!element || (element->type != PARAMS_FACT && element->type != PARAMS_CUSTOM)) return;
  if (!element->HasData()) {
    ShowError(kParamsNotRetrieved);
    return;
  }
  CParamEditorDlg viewer;
  if (viewer.Open(*package, *element) && runParamEditor) runParamEditor(viewer);
}

}  // namespace varrow
