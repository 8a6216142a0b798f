// The workspace and the start-up of the window tests.
#include "tests/app/app_fixture.h"

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "app/Startup.h"
#include "app/umain.h"
#include "data/Corvn6db.h"
#include "data/Udm.h"
#include "printing/FormFonts.h"

namespace orvex::test {

// Builds the directory a window test runs in and starts the program there. SetUp makes the
// workspace, redirects the settings folder, enters the workspace and installs the scripted dialogs
// before Start; TearDown shuts the program down first and then undoes the rest. The started_ flag,
// set by Start, lets a test that never started the program skip ShutDown.
bool MakeWorkspace(const std::string& dir, const std::string& options) {
  const std::string command =
      BinaryDir() + "/tools/orvex-mkdata " + options + " '" + dir + "' > /dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

void AppTest::SetUp() {
  // As the program's main prepares the application.
  InstallQtTranslations();
  RegisterFormFonts();
  QApplication::setFont(QFont(QStringLiteral("MS Sans Serif"), 9));
  // Saved before the assertion below, because TearDown runs even when SetUp fails and goes back to
  // this directory.
  oldCwd_ = std::filesystem::current_path().string();
  ASSERT_TRUE(MakeWorkspace(Workspace()));
  setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  LoadAliases();
  std::filesystem::current_path(Workspace());
  dialogs = std::make_unique<ScriptedDialogs>();
  if (startAtSetUp) Start();
}

void AppTest::Start() {
  started_ = true;
  StartUp(false);
}

void AppTest::StandInForTheEditor() {
  fPlat->OnShowEditor = [] {
    if (IsEditMode(dm->hdsPlat.State())) dm->hdsPlat.Post();
    return true;
  };
}

void AppTest::TearDown() {
  if (started_) ShutDown();
  dialogs.reset();
  std::filesystem::current_path(oldCwd_);
  unsetenv("XDG_CONFIG_HOME");
  LoadAliases();
}

QImage AppTest::Shot(QWidget* window, const char* name) {
  const QImage picture = window->grab().toImage();
  // An empty variable counts as unset.
  if (const char* shots = std::getenv("ORVEX_SHOTS_DIR"); shots != nullptr && *shots != '\0') {
    picture.save(QString::fromLocal8Bit(shots) + "/" + QString::fromLatin1(name) + ".png");
  }
  return picture;
}

}  // namespace orvex::test
