#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "app/wizard_model.h"

namespace varrow {

class CPackage;

// Opens the package manager's window modally over `owner`, on the GUI thread: in create mode on
// the wizard's working package from the action page, in modify mode on the printer package from
// an update's manual mode (`modifyMode`). `startPage` is the page its browser opens first.
using PackageManagerWindowRun = std::function<PackageManagerResult(
    HWND owner, CPackage& package, const std::string& startPage, bool modifyMode, const std::string& appDirectory)>;

}  // namespace varrow
