// The register's re-indexing and import with their progress windows and
// closing messages, on a sample workspace: the rebuild alone and refused
// while another process holds plat.dbf, imports of the old-register
// fixtures (tests/fixtures/plateg), an empty one, a refused layout and an
// import stopped from its progress window.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QApplication>
#include <QDir>
#include <QProgressDialog>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/RegisterCommands.h"
#include "data/Udm.h"
#include "engine/storage/xd6_dbf.h"
#include "platform/widgets/DialogService.h"
#include "platform/widgets/ErrorBox.h"
#include "tests/support/test_support.h"

namespace {

using namespace orvex::test;
namespace fs = std::filesystem;

// Runs the register's re-index and import functions directly, without the main window, against a
// real workspace on disk. The fixture builds the workspace, makes it the current directory and
// leaves the data module on the first order, so a later position on the last order has to come
// from the command under test. Messages land in the scripted dialogs instead of on the screen. The
// tests then compare them with the state of the open table and with a record count read separately
// from the file.
class RegisterCommands : public ::testing::Test {
 protected:
  // The directory changes before the data module is created because the tables are found by
  // relative paths such as DATA/plat.dbf. If the tool fails, the ASSERT ends SetUp and the test
  // body is skipped, but TearDown still runs.
  void SetUp() override {
    saved_ = fs::current_path();
    orvex::DatabaseAliases().Clear();
    const std::string ws = (dir_.path() / "ws").string();
    const std::string command = "'" + BinaryDir() + "/tools/orvex-mkdata' --sample '" + ws + "' > /dev/null";
    ASSERT_EQ(WEXITSTATUS(std::system(command.c_str())), 0);
    fs::current_path(ws);
    module_ = std::make_unique<Tdm>();
    dm = module_.get();
    dm->dmCreate();
    dm->hdsPlO.Open();
    dm->hdsPlat.Open();
    dm->hdsPlat.First();
  }
  // The module goes first, while its workspace is still the current directory. The temporary
  // directory is a member, so it is removed only after this method has moved the process out of
  // it.
  void TearDown() override {
    module_.reset();
    dm = nullptr;
    fs::current_path(saved_);
    orvex::DatabaseAliases().Clear();
  }

  // Opens the file through a handle of its own, dropped on return, so the count does not depend on
  // the state of dm->hdsPlat.
  static int StoredCount() { return XDO_dBaseDBF("DATA/plat.dbf", true, false).RecordCount(); }

  // The memo file has to lie beside its table under the same base name, so both are copied; the
  // path returned is that of the .dbf.
  std::string OldTable(const std::string& base) const {
    CopyInto(TestFixture("plateg/" + base + ".dbt"), dir_);
    return CopyInto(TestFixture("plateg/" + base + ".dbf"), dir_);
  }

  TempDir dir_;
  fs::path saved_;
  std::unique_ptr<Tdm> module_;
  orvex::ScriptedDialogs dialogs_;
};

TEST_F(RegisterCommands, ReindexAloneEndsOnTheLastOrder) {
  orvex::ReindexRegisterWithProgress(nullptr);
  EXPECT_EQ(dialogs_.Informations(), (std::vector<QString>{orvex::kReindexDone}));
  EXPECT_TRUE(dm->hdsPlat.Active());
  EXPECT_FALSE(dm->hdsPlat.Exclusive());
  EXPECT_FALSE(dm->hdsPlat.ControlsDisabled());
  // SetUp left the table on record 1, so equality with the count shows that the command moved to
  // the last record.
  EXPECT_EQ(dm->hdsPlat.RecNo(), StoredCount());
}

TEST_F(RegisterCommands, ReindexRefusedWhileAnotherWorkstationHasTheTable) {
  const std::string ready = dir_.file("ready");
  const std::string done = dir_.file("done");
  // The table is held by a child process. Two marker files keep both sides in step: "ready" says
  // that the table is open, "done" lets the child finish.
  const pid_t other = Spawn([&] {
    XDO_dBaseDBF held("DATA/plat.dbf", true, false);
    // Written only after the table is open; otherwise the re-indexing could start before anything
    // stands in its way.
    WriteFile(ready, "");
    while (!fs::exists(done)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
  });
  while (!fs::exists(ready)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  orvex::ReindexRegisterWithProgress(nullptr);
  // Has to come before the wait for the exit code, because the child loops until this file exists.
  WriteFile(done, "");
  EXPECT_EQ(ExitCodeOf(other), 0);
  EXPECT_EQ(dialogs_.Informations(), (std::vector<QString>{orvex::kReindexRefused}));
  // A refusal is an ordinary message, not an error, and the register must be open again
  // afterwards.
  EXPECT_TRUE(dialogs_.Errors().empty());
  EXPECT_TRUE(dm->hdsPlat.Active());
  EXPECT_FALSE(dm->hdsPlat.ControlsDisabled());
  EXPECT_EQ(dm->hdsPlat.RecNo(), StoredCount());
}

TEST_F(RegisterCommands, ImportSaysHowManyOrdersItCopied) {
  const int before = StoredCount();
  orvex::ImportRegisterWithProgress(nullptr, QString::fromStdString(OldTable("plateg")));
  orvex::ImportRegisterWithProgress(nullptr, QString::fromStdString(OldTable("empty")));
  EXPECT_EQ(dialogs_.Informations(),
            (std::vector<QString>{QStringLiteral("Успешно импортировано 4 платежек."),
                                  QStringLiteral("Успешно импортировано 0 платежек.")}));
  // Both imports together add four: the empty table gives its own message with 0 and leaves the
  // count alone.
  EXPECT_EQ(StoredCount(), before + 4);
  EXPECT_EQ(dm->hdsPlatID->AsInteger(), 90);
  EXPECT_FALSE(dm->hdsPlat.ControlsDisabled());
}

TEST_F(RegisterCommands, AnotherLayoutGoesToTheErrorBox) {
  const int before = StoredCount();
  const std::string wide = OldTable("wide");
  // RunHandler returns false here, and the failed import shows up as one error text instead of an
  // exception in the test.
  EXPECT_FALSE(
      orvex::RunHandler([&] { orvex::ImportRegisterWithProgress(nullptr, QString::fromStdString(wide)); }));
  ASSERT_EQ(dialogs_.Errors().size(), 1u);
  EXPECT_TRUE(
      dialogs_.Errors()[0].startsWith(QStringLiteral("Файл wide.dbf не в формате старой базы платежек")));
  EXPECT_TRUE(dialogs_.Informations().empty());
  EXPECT_EQ(StoredCount(), before);
  EXPECT_FALSE(dm->hdsPlat.ControlsDisabled());
}

TEST_F(RegisterCommands, TheProgressWindowStopsTheImport) {
  const int before = StoredCount();
  // The progress window handles its events before the first record.
  // Its picture goes to build/renders for review.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* progress = qobject_cast<QProgressDialog*>(w);
      // The import creates its window itself, so the test finds it by type among the top-level
      // widgets and passes over the others.
      if (progress == nullptr) continue;
      const QString dir = QString::fromStdString(BinaryDir()) + QStringLiteral("/renders");
      QDir().mkpath(dir);
      progress->grab().save(dir + QStringLiteral("/import_progress.png"));
      progress->cancel();
    }
  });
  // The call returns only when the import has ended, so the cancelling timer had to be queued
  // before it.
  orvex::ImportRegisterWithProgress(nullptr, QString::fromStdString(OldTable("plateg")));
  EXPECT_EQ(dialogs_.Informations(),
            (std::vector<QString>{QStringLiteral("Импорт прерван. Успешно импортировано 0 платежек.")}));
  EXPECT_EQ(StoredCount(), before);
  // The old register's table must be closed after a stopped import too.
  EXPECT_FALSE(dm->hdsImport.Active());
}

}  // namespace
