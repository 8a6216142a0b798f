// The client directory window: the filter texts of SetFilterINNBIK, the
// search with near positioning, the positioning by account that restores a
// filter, and the keys of the grid and the INN box.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <thread>

#include "payments/UKli.h"
#include "platform/widgets/DBControls.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/DBNavigator.h"
#include "tests/payments/windows/directory_fixture.h"
#include "tests/support/key_typing.h"

namespace orvex::test {
namespace {

class KliTest : public DirectoryWindowTest {
 protected:
  KliTest() {
    WriteClients({
        {"7700000003", "ООО \"Третий\"", "041234567", "40702810000000000003", "770001001"},
        {"7700000001", "ООО \"Первый\"", "041234567", "40702810000000000001", "770001001"},
        {"7700000005", "АО \"Пятый\"", "044525901", "40702810000000000005", "770501001"},
        {"77'01", "Кавычка", "044525901", "40702810000000000009", ""},
    });
    window = std::make_unique<TfKli>();
  }
  TCorvaneDataSet& kli() { return dm->hdsKli; }
  std::string Inn() { return kli().FieldByName("INN")->AsString(); }
  int Visible() {
    int n = 0;
    for (kli().First(); !kli().Eof(); kli().Next()) ++n;
    return n;
  }
  std::unique_ptr<TfKli> window;
};

TEST_F(KliTest, CreationOpensTheClientsOnTheInnTag) {
  EXPECT_EQ(window->windowTitle(), "Выбор клиента");
  EXPECT_EQ(window->size(), QSize(690, 347));
  EXPECT_TRUE(kli().Active());
  EXPECT_EQ(kli().IndexName(), "INN");
  EXPECT_EQ(window->meBIK->MaskedText().trimmed(), "");
  EXPECT_EQ(window->navKli->Button(TNavigateBtn::First)->toolTip(), "Перейти к первой записи");
  EXPECT_EQ(window->navKli->Button(TNavigateBtn::Cancel)->toolTip(), "Отказ от изменений");
  EXPECT_TRUE(window->navKli->Button(TNavigateBtn::Edit)->isVisibleTo(window.get()));
  EXPECT_FALSE(window->navKli->Button(TNavigateBtn::Copy)->isVisibleTo(window.get()));
}

TEST_F(KliTest, FilterTextsAndWhatTheyShow) {
  struct Case {
    std::string inn, bik;
    std::string filter;
    int visible;
  };
  const Case cases[] = {
      {"7700000001", "041234567", " BIK='041234567' and INN='7700000001'", 1},
      {"", "041234567", " BIK='041234567'", 2},
      {" 7700000005 ", "", " INN='7700000005'", 1},
      // A quote typed into the INN stays inside one text value.
      {"77'01", "", " INN=\"77'01\"", 1},
      {"x' or BIK<>'", "", " INN=\"x' or BIK<>'\"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    window->SetFilterINNBIK(c.inn, c.bik);
    EXPECT_EQ(kli().Filter(), c.filter);
    EXPECT_TRUE(kli().Filtered());
    EXPECT_EQ(Visible(), c.visible);
  }
  EXPECT_EQ(window->mINN->currentText(), "x' or BIK<>'");
  EXPECT_EQ(window->meBIK->MaskedText(), "041234567");

  // Both empty: no filter, every client.
  window->SetFilterINNBIK("  ", "         ");
  EXPECT_EQ(kli().Filter(), "");
  EXPECT_FALSE(kli().Filtered());
  EXPECT_EQ(Visible(), 4);
}

TEST_F(KliTest, FilterButtonAndEnterInTheBikBoxUseTheTypedTexts) {
  window->show();
  window->meBIK->setFocus();
  QTest::keyClicks(window->meBIK, "044525901");
  QTest::keyClick(window->meBIK, Qt::Key_Return);
  EXPECT_EQ(kli().Filter(), " BIK='044525901'");
  EXPECT_TRUE(window->isVisible()) << "Enter in the BIK box filters, it does not close";
  window->mINN->setEditText("7700000005");
  window->sbFilt->click();
  EXPECT_EQ(kli().Filter(), " BIK='044525901' and INN='7700000005'");
  EXPECT_EQ(Inn(), "7700000005");
}

TEST_F(KliTest, SeekKlientFindsExactlyOrStopsNearby) {
  EXPECT_TRUE(window->SeekKlient("7700000003"));
  EXPECT_EQ(Inn(), "7700000003");
  // Not there: the next INN is current, and it does not count.
  EXPECT_FALSE(window->SeekKlient(" 7700000002"));
  EXPECT_EQ(Inn(), "7700000003");
  EXPECT_EQ(window->mINN->currentText(), "7700000002") << "the blanks removed";
  EXPECT_FALSE(window->SeekKlient("770000000"));
  EXPECT_EQ(Inn(), "7700000001");
  // Each search goes to the top of the history.
  ASSERT_EQ(window->mINN->count(), 3);
  EXPECT_EQ(window->mINN->itemText(0), "770000000");
  EXPECT_EQ(window->mINN->itemText(2), "7700000003");

  // The current client's own INN: found without touching the tag.
  kli().SetIndexName("COUNT");
  kli().Last();
  const std::string last = Inn();
  EXPECT_TRUE(window->SeekKlient(last));
  EXPECT_EQ(kli().IndexName(), "COUNT");
  EXPECT_EQ(Inn(), last);
}

TEST_F(KliTest, SeekKlientAccDropsTheFilterOrRestoresIt) {
  window->SetFilterINNBIK("", "041234567");
  ASSERT_EQ(Visible(), 2);
  // An account of a client the filter hides.
  EXPECT_TRUE(window->SeekKlientAcc("40702810000000000005", "044525901"));
  EXPECT_FALSE(kli().Filtered());
  EXPECT_EQ(kli().IndexName(), "COUNT");
  EXPECT_EQ(Inn(), "7700000005");

  window->SetFilterINNBIK("", "041234567");
  EXPECT_FALSE(window->SeekKlientAcc("40702810000000000099", "041234567"));
  EXPECT_TRUE(kli().Filtered());
  EXPECT_EQ(kli().Filter(), " BIK='041234567'");
  EXPECT_EQ(Visible(), 2);

  // Without a filter before, a miss leaves filtering off.
  window->SetFilterINNBIK("", "");
  EXPECT_FALSE(window->SeekKlientAcc("40702810000000000099", ""));
  EXPECT_FALSE(kli().Filtered());
}

TEST_F(KliTest, EnterInTheInnBoxReturnsTheCurrentClientThenSearches) {
  window->SeekKlient("7700000001");
  std::string innWhenClosed;
  QTimer::singleShot(0, window.get(), [&] {
    window->mINN->setEditText("7700000005");
    // To the combo box, where the keyboard delivers it (its line edit's focus proxy).
    QTest::keyClick(window->mINN, Qt::Key_Return);
  });
  // Should Enter be lost, the dialog ends rejected instead of waiting for ever.
  QTimer::singleShot(5000, window.get(), [&] { window->reject(); });
  EXPECT_EQ(window->exec(), QDialog::Accepted);
  innWhenClosed = Inn();
  EXPECT_EQ(innWhenClosed, "7700000001");
  QCoreApplication::processEvents();
  EXPECT_EQ(Inn(), "7700000005") << "positioned for the next use";

  QTimer::singleShot(0, window.get(), [&] { QTest::keyClick(window->mINN, Qt::Key_Escape); });
  EXPECT_EQ(window->exec(), QDialog::Rejected);
}

TEST_F(KliTest, GridKeysAndDoubleClickSelect) {
  QTimer::singleShot(0, window.get(), [&] { QTest::keyClick(window->dbgKli->View(), Qt::Key_Return); });
  EXPECT_EQ(window->exec(), QDialog::Accepted);
  QTimer::singleShot(0, window.get(), [&] { QTest::keyClick(window->dbgKli->View(), Qt::Key_Escape); });
  EXPECT_EQ(window->exec(), QDialog::Rejected);
  QTimer::singleShot(0, window.get(), [&] { window->sbSelect->click(); });
  EXPECT_EQ(window->exec(), QDialog::Accepted);
  QTimer::singleShot(0, window.get(), [&] { window->sbClose->click(); });
  EXPECT_EQ(window->exec(), QDialog::Rejected);
}

TEST_F(KliTest, ClosingPostsAClientBeingEdited) {
  kli().First();
  kli().Edit();
  kli().FieldByName("KPP")->SetAsString("123456789");
  QTimer::singleShot(0, window.get(), [&] { window->sbClose->click(); });
  window->exec();
  EXPECT_EQ(kli().State(), TDataSetState::Browse);
  EXPECT_EQ(kli().FieldByName("KPP")->AsString(), "123456789");
}

// The clients' cells are edited in place. In this window Enter and Escape in
// the grid end the modal showing, the cell editor's too: Enter selects the
// client with what was typed posted, Escape leaves with the edit dropped.
TEST_F(KliTest, ClientsAreEditedInTheGridAndEnterSelectsThem) {
  kli().First();
  const std::string inn = Inn();
  const std::string name = kli().FieldByName("NAME")->AsString();
  QTimer::singleShot(0, window.get(), [&] {
    QApplication::setActiveWindow(window.get());
    window->dbgKli->setFocus();
    window->dbgKli->SetSelectedIndex(1);  // KPP, 9 characters
    TypeText("123456789012");
    EXPECT_TRUE(window->dbgKli->EditorMode());
    EXPECT_EQ(window->dbgKli->InplaceEditor()->text(), "123456789");
    const QString renders = QString::fromStdString(BinaryDir()) + QStringLiteral("/renders");
    QDir().mkpath(renders);
    EXPECT_TRUE(window->grab().save(renders + QStringLiteral("/fKli_edit.png")));
    PressKey(Qt::Key_Return);
  });
  EXPECT_EQ(window->exec(), QDialog::Accepted);
  EXPECT_EQ(kli().State(), TDataSetState::Browse);
  EXPECT_EQ(Inn(), inn);
  kli().Refresh();
  EXPECT_EQ(kli().FieldByName("KPP")->AsString(), "123456789");

  QTimer::singleShot(0, window.get(), [&] {
    QApplication::setActiveWindow(window.get());
    window->dbgKli->setFocus();
    window->dbgKli->SetSelectedIndex(2);
    TypeText(QStringLiteral("Другое имя"));
    EXPECT_EQ(kli().State(), TDataSetState::Edit);
    PressKey(Qt::Key_Escape);
  });
  EXPECT_EQ(window->exec(), QDialog::Rejected);
  EXPECT_EQ(kli().State(), TDataSetState::Browse);
  kli().Refresh();
  EXPECT_EQ(kli().FieldByName("NAME")->AsString(), name);
  EXPECT_TRUE(dialogs.Errors().empty());
}

bool WaitForFile(const char* file) {
  for (int i = 0; i < 1000; ++i) {
    if (std::filesystem::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The other workstation holds the first client (by INN) in edit until told.
int HoldFirstClient() {
  Tdm other;
  other.hdsKli.Open();
  other.hdsKli.First();
  other.hdsKli.Edit();
  WriteFile("locked", "");
  if (!WaitForFile("done")) return 2;
  other.hdsKli.Cancel();
  return 0;
}

TEST_F(KliTest, AClientAnotherWorkstationEditsIsRefusedInTheGrid) {
  const pid_t child = Spawn(HoldFirstClient);
  ASSERT_TRUE(WaitForFile("locked"));
  ShowActive(window.get());
  kli().First();
  const std::string name = kli().FieldByName("NAME")->AsString();
  window->dbgKli->setFocus();
  window->dbgKli->SetSelectedIndex(2);
  TypeText("X");
  EXPECT_EQ(dialogs.Errors(), std::vector<QString>{"Record is locked by another user"});
  EXPECT_FALSE(window->dbgKli->EditorMode());
  EXPECT_EQ(kli().State(), TDataSetState::Browse);
  EXPECT_EQ(kli().FieldByName("NAME")->AsString(), name);
  EXPECT_TRUE(window->isVisible()) << "the refusal does not close the window";
  // The next client is free.
  PressKey(Qt::Key_Down);
  TypeText("Y");
  EXPECT_EQ(kli().State(), TDataSetState::Edit);
  PressKey(Qt::Key_Escape);
  WriteFile("done", "");
  EXPECT_EQ(ExitCodeOf(child), 0);
}

}  // namespace
}  // namespace orvex::test
