// varrow.exe: the wizard that updates a printer.
#include <windows.h>

#include "app/startup.h"
#include "platform/dialogs.h"
#include "win32/command_line_args.h"
#include "win32/package_manager_window.h"
#include "win32/updater_window.h"
#include "win32/win32_dialogs.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  varrow::Startup startup = varrow::RunStartup(varrow::ProcessArguments());
  varrow::CWin32Dialogs dialogs;
  varrow::SetUserDialogs(&dialogs);
  if (!startup.settingsProblem.empty())
    varrow::ShowMessage(startup.settingsProblem, "", varrow::DialogButtons::Ok, varrow::DialogIcon::Warning);
  int result = 1;
  {
    varrow::CUpdaterWindow wizard(instance, startup.options, std::move(startup.settings), &dialogs);
    wizard.packageManagerWindow = varrow::RunPackageManagerWindow;
    // The process lives as long as the wizard: 0 when it closed itself after a successful
    // update, else 1.
    if (wizard.Create()) result = wizard.RunMessageLoop() == varrow::kAnswerOk ? 0 : 1;
  }
  varrow::SetUserDialogs(nullptr);
  return result;
}
