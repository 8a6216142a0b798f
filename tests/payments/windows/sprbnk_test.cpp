// The bank directory window: the search by name, BIK and correspondent
// account with its criterion switch and its stop button, the look-ups by BIK
// and the full bank name, the missing-file message, and the ED807 command.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>

#include "payments/uSprBnk.h"
#include "platform/widgets/DBGrid.h"
#include "tests/payments/windows/directory_fixture.h"
#include "tests/support/ed807_files.h"
#include "tests/support/key_typing.h"

namespace orvex::test {
namespace {

const std::string kBanks =
    Ed807Bank("044525901", "АО &quot;БАНК ПРИМЕРНЫЙ&quot;", "г", "Москва", "30101810000000000901") +
    Ed807Bank("045004933", "Банк Мира и Дружбы", "пгт", "Кольцово", "30101810000000000933") +
    Ed807Bank("259010000", "ООО КБ &quot;ОДИН&quot;", "с", "Ясное", "30101810000000000000") +
    Ed807Bank("046015944", "ДОНСКОЙ БАНК", "unknown", "Старочеркасская", "30101810900000000944") +
    Ed807Bank("044525901", "ДУБЛИКАТ БИК", "г", "Москва", "30101810000000000902");

class SprBnkTest : public DirectoryWindowTest {
 protected:
  SprBnkTest() {
    WriteBanks(kBanks);
    window.RkcPath = "BANK/";
  }
  std::string Current(const char* field) { return window.hdsBnk.FieldByName(field)->AsString(); }
  // Types the text into the search box and presses Enter. The key goes to
  // the combo box, where the keyboard delivers it (its line edit's focus
  // proxy), not to the line edit behind it.
  void Search(const QString& text) {
    window.cbxSeek->setEditText(text);
    QTest::keyClick(window.cbxSeek, Qt::Key_Return);
  }
  TfSprBnk window;
};

TEST_F(SprBnkTest, FormStartsOnTheBikCriterionAndOpensOnShow) {
  EXPECT_EQ(window.windowTitle(), "Справочник Банков");
  EXPECT_EQ(window.cbxTypSeek->currentIndex(), 0);
  EXPECT_EQ(window.cbxTypSeek->count(), 3);
  EXPECT_FALSE(window.hdsBnk.Active()) << "opened on first use, not at creation";
  window.show();
  EXPECT_TRUE(window.hdsBnk.Active());
  EXPECT_FALSE(window.hdsTnp.Active());
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(window.sbSeek->text(), "Искать");
  EXPECT_FALSE(window.sbInfoTime->text().isEmpty()) << "the clock";
}

TEST_F(SprBnkTest, NameSearchIgnoresLetterCaseAndSwitchesTheCriterion) {
  struct Case {
    int criterion;
    QString text;
    int expectedCriterion;
    std::string bik;  // "" for not found
  };
  const Case cases[] = {
      {0, "банк примерный", 1, "044525901"},    // stored in capitals
      {1, "  МИРА и дружбы ", 1, "045004933"},  // stored in mixed case, blanks around
      {2, "кб \"один", 1, "259010000"},         // the account criterion gives way to the name
      {0, "25901", 0, "044525901"},             // BIK criterion: anywhere in the BIK, the first one
      {2, "00000000000", 2, "259010000"},       // account criterion, digits
      {0, "нет такого", 1, ""},
  };
  window.show();
  int history = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.toStdString());
    window.hdsBnk.Last();
    window.cbxTypSeek->setCurrentIndex(c.criterion);
    Search(c.text);
    EXPECT_EQ(window.cbxTypSeek->currentIndex(), c.expectedCriterion);
    EXPECT_EQ(window.hdsBnk.RecNo(), c.bik.empty() ? 1 : window.hdsBnk.RecNo());
    if (!c.bik.empty()) {
      EXPECT_EQ(Current("NEWNUM"), c.bik);
    }
    EXPECT_EQ(window.cbxSeek->count(), ++history) << "each search text goes into the history";
    EXPECT_EQ(window.cbxSeek->itemText(history - 1), c.text) << "as typed";
    EXPECT_EQ(window.sbSeek->text(), "Искать");
  }
  // Blank text: nothing happens, not even history.
  window.hdsBnk.Last();
  Search("   ");
  EXPECT_EQ(window.cbxSeek->count(), history);
  EXPECT_EQ(window.hdsBnk.RecNo(), 5);
}

TEST_F(SprBnkTest, SeekBikAnswersOnTheCurrentBankWithoutSearching) {
  // Two banks carry 044525901; standing on the second, SeekBIK stays there.
  window.show();
  window.hdsBnk.Last();
  ASSERT_EQ(Current("NAMEP"), "ДУБЛИКАТ БИК");
  EXPECT_TRUE(window.SeekBIK("044525901"));
  EXPECT_EQ(window.hdsBnk.RecNo(), 5);
  // Elsewhere it locates the first one.
  window.hdsBnk.Prior();
  EXPECT_TRUE(window.SeekBIK("044525901"));
  EXPECT_EQ(window.hdsBnk.RecNo(), 1);
  // Not found: false and the position kept; whole value, not a part.
  window.hdsBnk.Last();
  EXPECT_FALSE(window.SeekBIK("04452590"));
  EXPECT_FALSE(window.SeekBIK("999999999"));
  EXPECT_EQ(window.hdsBnk.RecNo(), 5);
  EXPECT_EQ(window.GetKSBank("045004933"), "30101810000000000933");
  EXPECT_EQ(window.GetKSBank("000000000"), "");
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(SprBnkTest, FullNameTakesTheSettlementPrefixFromTnp) {
  struct Case {
    const char* bik;
    std::string fullName;
  };
  const Case cases[] = {
      {"044525901", "АО \"БАНК ПРИМЕРНЫЙ\" г.Москва"},
      {"045004933", "Банк Мира и Дружбы пгт.Кольцово"},
      {"259010000", "ООО КБ \"ОДИН\" с.Ясное"},
      // The import left TNP blank: the first settlement type comes first.
      {"046015944", "ДОНСКОЙ БАНК г.Старочеркасская"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(window.SeekBIK(c.bik));
    EXPECT_EQ(window.GetFullNameBank(c.bik), c.fullName);
  }
  EXPECT_TRUE(window.hdsTnp.Active());
}

TEST_F(SprBnkTest, StopButtonEndsALongScanOnTheFirstRecord) {
  std::string many;
  char bik[16];
  for (int i = 0; i < 3000; ++i) {
    std::snprintf(bik, sizeof bik, "04%07d", i);
    many += Ed807Bank(bik, "БАНК " + std::to_string(i), "г", "Москва", "30101810000000000000");
  }
  WriteBanks(many + Ed807Bank("049999999", "ИСКОМЫЙ", "г", "Тверь", "30101810000000000001"));
  window.show();
  window.hdsBnk.Last();
  QString captionDuringScan;
  bool seekingDuringScan = false;
  QTimer::singleShot(0, &window, [&] {
    captionDuringScan = window.sbSeek->text();
    seekingDuringScan = window.Seeking();
    window.sbSeek->click();
  });
  Search("искомый");
  EXPECT_EQ(captionDuringScan, "Прервать");
  EXPECT_TRUE(seekingDuringScan);
  EXPECT_TRUE(window.StopSeek);
  EXPECT_EQ(window.hdsBnk.RecNo(), 1) << "stopped: back to the return point";
  EXPECT_EQ(window.sbSeek->text(), "Искать");
  EXPECT_TRUE(window.dbgBnk->isEnabled());
  EXPECT_FALSE(window.hdsBnk.ControlsDisabled());

  // Unhindered, the same scan reaches the bank, and the button searches again.
  Search("искомый");
  EXPECT_FALSE(window.StopSeek);
  EXPECT_EQ(Current("NEWNUM"), "049999999");
}

TEST_F(SprBnkTest, MissingFileIsNamedAndTheOpenFails) {
  window.RkcPath = "NOWHERE/";
  window.show();
  EXPECT_FALSE(window.hdsBnk.Active());
  ASSERT_EQ(dialogs.shown.size(), 2u);
  EXPECT_EQ(dialogs.shown[0].text, "Не могу найти справочный файл\r\nNOWHERE/bnkseek.dbf");
  EXPECT_EQ(dialogs.shown[1].kind, ShownDialog::Kind::Error);
  EXPECT_TRUE(dialogs.shown[1].text.startsWith("Cannot find file")) << dialogs.shown[1].text.toStdString();

  // Without its final separator the test misses the file, the open finds it.
  window.hide();
  dialogs.shown.clear();
  window.RkcPath = "BANK";
  EXPECT_TRUE(window.SeekBIK("044525901"));
  ASSERT_EQ(dialogs.Informations().size(), 1u);
  EXPECT_EQ(dialogs.Informations()[0], "Не могу найти справочный файл\r\nBANKbnkseek.dbf");
}

TEST_F(SprBnkTest, Ed807CommandReplacesTheDirectoryAndReopensIt) {
  window.show();
  ASSERT_TRUE(window.SeekBIK("045004933"));
  WriteEd807(dir.file("new.xml"),
             Ed807Root(Ed807Bank("041111111", "НОВЫЙ БАНК", "г", "Тула", "30101810000000000111") +
                       Ed807Bank("045004933", "Банк Мира", "рп", "Кольцово", "30101810000000000934") +
                       Ed807Entry("040000000", "")));
  window.LoadED807(QString::fromStdString(dir.file("new.xml")));
  ASSERT_TRUE(window.hdsBnk.Active());
  EXPECT_EQ(window.hdsBnk.RecordCount(), 2);
  EXPECT_EQ(Current("NEWNUM"), "045004933") << "back on the bank that was current";
  EXPECT_EQ(window.GetFullNameBank(""), "Банк Мира рп.Кольцово");
  ASSERT_EQ(dialogs.Informations().size(), 1u);
  EXPECT_EQ(dialogs.Informations()[0],
            "Справочник ЦБ загружен в BANK/\nБанков: 2\nПропущено записей без сведений об участнике: 1");

  // A broken file: the message names the line, the directory stays.
  WriteEd807(dir.file("bad.xml"),
             Ed807Root(Ed807Bank("042222222", "ПЛОХОЙ", "г", "Орел", "1")).substr(0, 500));
  window.LoadED807(QString::fromStdString(dir.file("bad.xml")));
  ASSERT_TRUE(window.hdsBnk.Active());
  EXPECT_EQ(window.hdsBnk.RecordCount(), 2);
  EXPECT_EQ(Current("NEWNUM"), "045004933");
  ASSERT_EQ(dialogs.Informations().size(), 2u);
  EXPECT_TRUE(dialogs.Informations()[1].startsWith(QString::fromStdString(
      "Справочник ЦБ не загружен, прежний справочник сохранен.\n" + dir.file("bad.xml") + ":")))
      << dialogs.Informations()[1].toStdString();
}

TEST_F(SprBnkTest, CtrlEnterInTheGridPostsAnEditedBank) {
  window.show();
  window.hdsBnk.Edit();
  window.hdsBnk.FieldByName("NNP")->SetAsString("Тверь");
  QTest::keyClick(window.dbgBnk->View(), Qt::Key_Return);
  EXPECT_EQ(window.hdsBnk.State(), TDataSetState::Edit) << "Enter alone does not post";
  QTest::keyClick(window.dbgBnk->View(), Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(window.hdsBnk.State(), TDataSetState::Browse);
  window.hdsBnk.Refresh();
  EXPECT_EQ(Current("NNP"), "Тверь");
}

TEST_F(SprBnkTest, OkAndCancelEndTheModalShowing) {
  QTimer::singleShot(0, &window, [&] { window.sbOk->click(); });
  EXPECT_EQ(window.exec(), QDialog::Accepted);
  QTimer::singleShot(0, &window, [&] { window.sbCancel->click(); });
  EXPECT_EQ(window.exec(), QDialog::Rejected);
}

// The directory's cells are edited in place: typing into a name edits it,
// Ctrl+Enter in the editor posts, Escape drops an edit, another
// workstation's lock refuses it, and a BIK takes nine characters at most.
TEST_F(SprBnkTest, BanksAreEditedInTheGrid) {
  ShowActive(&window);
  TDBGrid* grid = window.dbgBnk;
  ASSERT_TRUE(grid->Options().editing);
  window.hdsBnk.First();
  const std::string bik = Current("NEWNUM");
  grid->setFocus();
  grid->SetSelectedIndex(2);  // NAMEP
  TypeText(QStringLiteral("Банк Новый"));
  ASSERT_TRUE(grid->EditorMode());
  EXPECT_EQ(window.hdsBnk.State(), TDataSetState::Edit);
  // Rendered with the cell in edit for review (build/renders/fSprBnk_edit.png).
  const QString renders = QString::fromStdString(BinaryDir()) + QStringLiteral("/renders");
  QDir().mkpath(renders);
  EXPECT_TRUE(window.grab().save(renders + QStringLiteral("/fSprBnk_edit.png")));
  PressKey(Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(window.hdsBnk.State(), TDataSetState::Browse);
  window.hdsBnk.Refresh();
  EXPECT_TRUE(window.SeekBIK(bik));
  EXPECT_EQ(Current("NAMEP"), "Банк Новый");

  // Escape drops an edit, the dialog stays.
  grid->setFocus();
  PressKey(Qt::Key_F2);
  TypeText("XX");
  PressKey(Qt::Key_Escape);
  EXPECT_EQ(window.hdsBnk.State(), TDataSetState::Browse);
  EXPECT_EQ(Current("NAMEP"), "Банк Новый");
  EXPECT_TRUE(window.isVisible());

  // Another workstation holds the bank: the edit is refused, the cell unchanged.
  TCorvaneDataSet other;
  other.SetTableName("BNKSEEK.DBF");
  other.SetDatabaseName("BANK/");
  other.SetTranslateASCII(true);
  other.Open();
  ASSERT_TRUE(other.Locate("NEWNUM", Variant(bik), TLocateOptions{}));
  other.Edit();
  TypeText("Y");
  EXPECT_EQ(dialogs.Errors(), std::vector<QString>{"Record is locked by another user"});
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(window.hdsBnk.State(), TDataSetState::Browse);
  EXPECT_EQ(Current("NAMEP"), "Банк Новый");
  other.Cancel();

  // The BIK column: nine characters, whatever is typed.
  grid->SetSelectedIndex(0);
  TypeText("0499999991234");
  PressKey(Qt::Key_Return);
  EXPECT_EQ(window.hdsBnk.State(), TDataSetState::Browse);
  window.hdsBnk.Refresh();
  EXPECT_TRUE(window.SeekBIK("049999999"));
  EXPECT_EQ(Current("NAMEP"), "Банк Новый");
  window.hide();
}

}  // namespace
}  // namespace orvex::test
