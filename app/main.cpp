// orvex: the payment order workstation. Reads no command line of its own
// (Qt's options aside); the workspace is the current directory.
#include <QApplication>
#include <QFont>

#include "app/Startup.h"
#include "app/uAbout.h"
#include "app/umain.h"
#include "platform/sysutils.h"
#include "platform/widgets/ErrorBox.h"
#include "printing/FormFonts.h"

int main(int argc, char** argv) {
  orvex::TApplication app(argc, argv);
  orvex::NameApplication();
  QApplication::setQuitOnLastWindowClosed(false);
  orvex::InstallQtTranslations();
  orvex::RegisterFormFonts();
  QApplication::setFont(QFont(QStringLiteral("MS Sans Serif"), 9));
  orvex::InitFormatSettings();

  orvex::StartUp();
  int status = 0;
  if (fPlat != nullptr) {
    fPlat->showMaximized();
    status = QApplication::exec();
  }
  delete fAbout;  // an about box still open when the register closed
  orvex::ShutDown();
  return status;
}
