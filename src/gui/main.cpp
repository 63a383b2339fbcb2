// varrow: the wizard that updates a printer.
#include <QApplication>
#include <string>
#include <vector>

#include "app/startup.h"
#include "gui/qt_dialogs.h"
#include "gui/updater_dlg.h"
#include "platform/dialogs.h"
#include "platform/ini_store.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // The wizard's run reads each settings file once, however many lookups it makes.
  varrow::CProfileCacheScope settingsReadOnce;
  // Qt has taken its own options out; the rest is the program's command line.
  std::vector<std::string> args;
  for (const QString& argument : QCoreApplication::arguments()) args.push_back(argument.toLocal8Bit().toStdString());
  varrow::Startup startup = varrow::RunStartup(args);

  varrow::CQtDialogs dialogs;
  varrow::SetUserDialogs(&dialogs);
  if (!startup.settingsProblem.empty())
    varrow::ShowMessage(startup.settingsProblem, "", varrow::DialogButtons::Ok, varrow::DialogIcon::Warning);
  int result = 0;
  {
    varrow::CUpdaterDlg wizard(startup.options, std::move(startup.settings));
    dialogs.SetParentWindow(&wizard);
    wizard.Initialise();
    // Shown without a modal loop of its own, so that the help window stays usable beside it;
    // the process lives as long as the wizard. It exits with 0 when the wizard closed itself
    // after a successful update, else with 1.
    QObject::connect(&wizard, &QDialog::finished, &application, [&](int code) {
      result = code == QDialog::Accepted ? 0 : 1;
      QCoreApplication::quit();
    });
    wizard.show();
    application.exec();
  }
  varrow::SetUserDialogs(nullptr);
  return result;
}
