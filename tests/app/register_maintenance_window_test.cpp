// The register's "Фильтр", "Индексирование" and "Импорт" commands on the
// started program: the filter dialog made at start-up and shown modally,
// the warning before re-indexing, and the import through its open dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/RegisterCommands.h"
#include "app/UFilter.h"
#include "app/umain.h"
#include "data/Udm.h"
#include "engine/storage/xd6_dbf.h"
#include "tests/app/app_fixture.h"

namespace orvex::test {
namespace {

// Triggers the register window's maintenance actions in the started program and checks what the
// user would see. Questions and messages are answered and recorded by the fixture's scripted
// dialogs. Modal windows are handled by a zero timer queued before the action, since the action
// does not return until its window closes. The file choice is tested twice: once in the real Qt
// dialog and once through a replaced chooser that hands back a path.
class RegisterMaintenanceWindow : public AppTest {
 protected:
  // A chooser set by a test may refer to that test's local variables, which are gone by now, so it
  // is dropped before the base class shuts the program down.
  void TearDown() override {
    SetFileChooser({});
    AppTest::TearDown();
  }
  static int StoredCount() { return XDO_dBaseDBF("DATA/plat.dbf", true, false).RecordCount(); }
  // The grid shows rows again and its current row is the last order.
  static void ExpectGridOnTheLastOrder() {
    // Lets the view work off its pending events before its rows are counted.
    QApplication::processEvents();
    EXPECT_GT(fPlat->dbgPlat->View()->model()->rowCount(), 0);
    EXPECT_FALSE(dm->hdsPlat.ControlsDisabled());
    EXPECT_EQ(dm->hdsPlat.RecNo(), StoredCount());
  }
  TempDir old_;  // where the old register lies
};

TEST_F(RegisterMaintenanceWindow, FilterDialogIsMadeAtStartUpAndShownModally) {
  ASSERT_NE(fFilter, nullptr);
  EXPECT_TRUE(dm->hdsSDeb.Active());
  EXPECT_EQ(fFilter->height(), TfFilter::kCollapsedHeight);
  bool shownModally = false;
  QTimer::singleShot(0, [&] {
    // The flags are read while the dialog is open and checked only after trigger() has returned.
    shownModally = fFilter->isVisible() && fFilter->isModal();
    fFilter->cmFClose->click();
  });
  fPlat->cmFiltr->trigger();
  EXPECT_TRUE(shownModally);
  EXPECT_FALSE(fFilter->isVisible());
}

TEST_F(RegisterMaintenanceWindow, ReindexAsksFirstAndNoChangesNothing) {
  // Starting from record 1, not the last, makes a position changed in spite of the "no" visible
  // below.
  dm->hdsPlat.First();
  dialogs->confirmAnswers = {false};
  fPlat->N2->trigger();
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].kind, ShownDialog::Kind::Confirm);
  EXPECT_EQ(dialogs->shown[0].text,
            QStringLiteral("!ВНИМАНИЕ!\r\nУбедитесь, что программа запущена только у вас.\r\nВ противном "
                           "случае, индексирование не будет выполнено.\r\n\r\nНачать индексирование?"));
  EXPECT_EQ(dm->hdsPlat.RecNo(), 1);

  fPlat->show();
  QApplication::processEvents();
  dialogs->confirmAnswers = {true};
  fPlat->N2->trigger();
  // Informations() leaves the question out, so only the closing message is expected although a
  // second confirmation was shown as well.
  EXPECT_EQ(dialogs->Informations(), (std::vector<QString>{QStringLiteral("Индексирование завершено.")}));
  EXPECT_EQ(dm->hdsPlat.RecNo(), StoredCount());
  EXPECT_TRUE(dialogs->Errors().empty());
  ExpectGridOnTheLastOrder();
}

TEST_F(RegisterMaintenanceWindow, ReindexRefusedLeavesTheRegisterUsable) {
  fPlat->show();
  QApplication::processEvents();
  const std::string ready = old_.file("ready");
  const std::string done = old_.file("done");
  // The child opens the table first and then writes "ready"; it keeps the table until "done"
  // appears.
  const pid_t other = Spawn([&] {
    XDO_dBaseDBF held("DATA/plat.dbf", true, false);
    WriteFile(ready, "");
    while (!std::filesystem::exists(done)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
  });
  while (!std::filesystem::exists(ready)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  dialogs->confirmAnswers = {true};
  fPlat->N2->trigger();
  // The child ends only after this file exists, so it is written before its exit code is awaited.
  WriteFile(done, "");
  EXPECT_EQ(ExitCodeOf(other), 0);
  EXPECT_EQ(
      dialogs->Informations(),
      (std::vector<QString>{QStringLiteral("Индексирование не проведено. У кого-то запущена программа.")}));
  EXPECT_TRUE(dialogs->Errors().empty());
  ExpectGridOnTheLastOrder();
  // An edit that can be posted shows that the register is open for writing again after the
  // refusal, not merely visible.
  dm->hdsPlat.Edit();
  dm->hdsPlat.FieldByName("NOMPL")->SetAsString("999");
  dm->hdsPlat.Post();
  EXPECT_EQ(dm->hdsPlat.FieldByName("NOMPL")->AsString(), "999");
}

TEST_F(RegisterMaintenanceWindow, TheOpenDialogOffersTheOldRegister) {
  // The copy gets a name in capitals to test the match against the lower-case pattern. No memo
  // file is needed, since the dialog is rejected before anything is imported.
  CopyInto(TestFixture("plateg/plateg.dbf"), old_, "PLATEG.DBF");
  fPlat->OpenDialog1.InitialDir = QString::fromStdString(old_.path().string());
  QString title;
  QStringList filters;
  QString chosenFilter;
  QStringList listed;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    filters = dialog->nameFilters();
    chosenFilter = dialog->selectedNameFilter();
    // The directory is listed in the background; PLATEG.DBF is offered
    // under plateg*.dbf whatever the letter case.
    auto* model = dialog->findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const QModelIndex folder = model->index(dialog->directory().absolutePath());
    // Waits at most 200 rounds of 10 ms, about two seconds. The inner event loop matters: the
    // model delivers its rows through events, which a plain sleep would hold up.
    for (int i = 0; i < 200 && model->rowCount(folder) == 0; ++i) {
      QEventLoop wait;
      QTimer::singleShot(10, &wait, &QEventLoop::quit);
      wait.exec();
    }
    for (int i = 0; i < model->rowCount(folder); ++i) {
      const QModelIndex entry = model->index(i, 0, folder);
      // Folders are left out, so only files that pass the name filter are compared.
      if (!model->isDir(entry)) listed << entry.data().toString();
    }
    const QString dir = QString::fromStdString(BinaryDir()) + QStringLiteral("/renders");
    QDir().mkpath(dir);
    dialog->grab().save(dir + QStringLiteral("/OpenDialog1.png"));
    // Ends the modal dialog without a choice, which lets the trigger() below return and leaves no
    // message behind.
    dialog->reject();
  });
  fPlat->N1->trigger();
  EXPECT_EQ(title, QStringLiteral("Найдите старую базу данных  -  plateg.dbf"));
  EXPECT_EQ(filters.size(), 3);
  // The file dialog shows its filters with runs of blanks made one.
  EXPECT_EQ(chosenFilter, QStringLiteral("Старая база платежек - plateg.dbf (plateg*.dbf)"));
  EXPECT_EQ(listed, QStringList{QStringLiteral("PLATEG.DBF")});
  EXPECT_TRUE(dialogs->shown.empty());
}

TEST_F(RegisterMaintenanceWindow, ImportThroughTheOpenDialog) {
  std::vector<TFileChoice> asked;
  QString answer;
  // The chooser refers to "answer" by reference: empty at the first trigger, which counts as
  // cancelled, and a real path at the second.
  SetFileChooser([&](const TFileChoice& choice) {
    asked.push_back(choice);
    return answer;
  });
  const int before = StoredCount();
  fPlat->N1->trigger();  // cancelled: nothing happens
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, QStringLiteral("Найдите старую базу данных  -  plateg.dbf"));
  // Here the filter texts still have their double blanks, because they are taken before a Qt
  // dialog shows them.
  EXPECT_EQ(asked[0].nameFilters,
            (QStringList{QStringLiteral("Старая база платежек  -  plateg.dbf (plateg*.dbf)"),
                         QStringLiteral("Базы данных (*.dbf)"), QStringLiteral("Все файлы (*)")}));
  EXPECT_EQ(asked[0].initialDir, QString::fromStdString(Workspace()));
  EXPECT_TRUE(dialogs->shown.empty());

  // The memo file is put beside the table before the import reads it.
  CopyInto(TestFixture("plateg/plateg.dbt"), old_, "plateg.dbt");
  answer = QString::fromStdString(CopyInto(TestFixture("plateg/plateg.dbf"), old_, "plateg.dbf"));
  fPlat->N1->trigger();
  EXPECT_EQ(dialogs->Informations(),
            (std::vector<QString>{QStringLiteral("Успешно импортировано 4 платежек.")}));
  EXPECT_EQ(StoredCount(), before + 4);
  EXPECT_EQ(dm->hdsPlatID->AsInteger(), 90);
  EXPECT_EQ(fPlat->Label2->text(), fPlat->CountText());
  // The literal text guards against a label and a CountText() that agree with each other but are
  // both out of date.
  EXPECT_EQ(fPlat->Label2->text(), QStringLiteral("Кол-во: %1").arg(before + 4));
}

}  // namespace
}  // namespace orvex::test
