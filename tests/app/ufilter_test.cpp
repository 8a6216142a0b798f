// The register filter dialog on a fresh workspace holding five orders that
// differ in recipient bank, date and payer bank: the filter text of each
// condition alone and of all three, "Установить" with no box checked, the
// question when nothing is left, "Сбросить", the payer bank list's first
// entry and the payer bank written to SET.DBF, the two layouts.
#include "app/UFilter.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data/Udm.h"
#include "engine/query/xd6_dbsy.h"
#include "engine/storage/xd6_cdx.h"
#include "platform/codepage.h"
#include "platform/widgets/DialogService.h"
#include "printing/FormFonts.h"
#include "tests/support/key_typing.h"
#include "tests/support/test_support.h"

namespace {

using namespace orvex::test;
namespace fs = std::filesystem;

// Checks the register's filter dialog by the filter text it puts on the register table and by the
// orders left visible. Free functions write and read the DBF files through their own handles, so
// stored values can be told apart from those only held in an open edit. The fixture fills the
// workspace first; Start() then opens the module and creates the dialog, which lets a test add
// banks in between. The dialog is mostly used without being shown: buttons are clicked and its
// result code is read.
constexpr const char* kSettingsBank = "049876543";

// Holds the three compared values as text. The IDs run in the order of writing, so ID 5 is also
// the last record.
struct Order {
  int id;
  const char* kbbik;
  const char* datepl;  // yyyymmdd
  const char* dbbik;
};

// IDs 1 and 5 meet all three conditions of the tests; 2, 3 and 4 miss one each.
const Order kOrders[] = {
    {1, "041234567", "20050301", "049876543"}, {2, "041234567", "20050302", "049876543"},
    {3, "045555555", "20050301", "049876543"}, {4, "041234567", "20050301", "044444444"},
    {5, "041234567", "20050301", "049876543"},
};

// Runs without --sample, so the register later holds just the orders written here. Returns the
// tool's exit code, with 0 for success; the quotes keep a path with blanks in one piece.
int MakeData(const std::string& dir) {
  const std::string command = "'" + BinaryDir() + "/tools/orvex-mkdata' '" + dir + "' > /dev/null";
  return WEXITSTATUS(std::system(command.c_str()));
}

// The index file is attached before the first Append so that it is kept in step with the table.
// This runs before the data module opens the same files.
void WriteOrders() {
  XDO_dBHandler h("DATA/plat.dbf", true, true);
  h.AddIndexFile(XDobjCDXFile::Open(&h, "DATA/plat.CDX", true));
  for (const Order& o : kOrders) {
    // Clears the record buffer, so no value of the previous order is carried into fields not set
    // here.
    h.BlankRecord();
    h.SetNumberByName("ID", o.id);
    // Order numbers run from 101 to 105.
    h.SetTextByName("NOMPL", std::to_string(100 + o.id));
    // The date is already in the form the table stores, yyyymmdd, so it is written unconverted.
    h.SetRawByName("DATEPL", o.datepl);
    h.SetTextByName("KBBIK", o.kbbik);
    h.SetTextByName("DBBIK", o.dbbik);
    h.Append();
  }
}

// The settings are kept in record 1, which is loaded before the change so that its other fields
// are written back as they were.
void WriteSettingsBank(const std::string& bik) {
  XDO_dBaseFld set("SET.DBF", true, true);
  set.GoTo(1);
  set.SetTextByName("BIK", bik);
  set.WriteRecord(1);
}

// Reads the file itself, so a bank chosen in the dialog but not yet posted does not show up here.
std::string StoredSettingsBank() {
  XDO_dBaseFld set("SET.DBF", true, false);
  set.GoTo(1);
  return set.TextByName("BIK");
}

// Gives the BIKs in record order, so a test can compare the whole list, and an empty vector for an
// empty table.
std::vector<std::string> StoredPayerBanks() {
  XDO_dBaseFld list("DATA/sprdeb.DBF", true, false);
  std::vector<std::string> banks;
  for (list.GoTo(XDO_dBaseDBF::kFirst); !list.Eof(); list.GoTo(XDO_dBaseDBF::kNext)) {
    banks.push_back(list.TextByName("BIK"));
  }
  return banks;
}

void AddPayerBank(const std::string& bik, const std::string& name) {
  XDO_dBHandler h("DATA/sprdeb.DBF", true, true);
  h.AddIndexFile(XDobjCDXFile::Open(&h, "DATA/SPRDEB.CDX", true));
  h.BlankRecord();
  h.SetTextByName("BIK", bik);
  // The table holds its text in code page 866 while the sources are UTF-8, so the name is
  // converted; the BIK is plain digits.
  h.SetTextByName("NAME", orvex::Utf8ToCp866(name));
  h.Append();
}

// Creates no dialog in SetUp, because some tests have to change the bank list before the dialog
// first reads it.
class FilterDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    orvex::DatabaseAliases().Clear();
    ASSERT_EQ(MakeData((dir_.path() / "ws").string()), 0);
    fs::current_path(dir_.path() / "ws");
    WriteOrders();
    WriteSettingsBank(kSettingsBank);
  }
  // The dialog works on the tables of dm, so it is deleted before the module. Deleting is harmless
  // when a test never got as far as creating it.
  void TearDown() override {
    delete fFilter;
    fFilter = nullptr;
    module_.reset();
    dm = nullptr;
    fs::current_path(saved_);
    orvex::DatabaseAliases().Clear();
  }

  // Starts the data module and the register's table as start-up does, then
  // creates the dialog.
  void Start() {
    // The global dm has to be set before the dialog is created. The register stands on its last
    // order at that point.
    module_ = std::make_unique<Tdm>();
    dm = module_.get();
    dm->dmCreate();
    dm->hdsPlat.Open();
    dm->hdsPlat.Last();
    CreateDialog();
  }

  static void CreateDialog() {
    // The constructor alone is not enough: FormCreate() is called as a second step. The fixture
    // owns the dialog through the global pointer.
    fFilter = new TfFilter();
    fFilter->FormCreate();
  }

  static void Check(QCheckBox* box, bool checked) {
    // Clicks instead of setting the state, so that handlers of a click run too. A box already in
    // the wanted state is left alone, since a click would switch it over.
    if (box->isChecked() != checked) box->click();
  }

  // The IDs the register shows now, in record order.
  static std::vector<int> ShownIDs() {
    // Leaves the register at its end, so a check of the current order has to come before this
    // call.
    std::vector<int> ids;
    for (dm->hdsPlat.First(); !dm->hdsPlat.Eof(); dm->hdsPlat.Next())
      ids.push_back(dm->hdsPlatID->AsInteger());
    return ids;
  }

  TempDir dir_;
  fs::path saved_;
  std::unique_ptr<Tdm> module_;
  orvex::ScriptedDialogs dialogs_;
};

TEST_F(FilterDialog, EachConditionAloneAndAllThree) {
  Start();
  // Every further condition joined adds one blank in front: none for one condition, one for two,
  // two for three. The blanks are part of the expected text.
  const struct {
    bool kre, date, deb;
    std::string filter;
    std::vector<int> ids;
  } cases[] = {
      {true, false, false, "KBBIK='041234567'", {1, 2, 4, 5}},
      {false, true, false, "DATEPL=CTOD('01.03.2005')", {1, 3, 4, 5}},
      {false, false, true, "DBBIK='049876543'", {1, 2, 3, 5}},
      {true, true, false, " KBBIK='041234567' and DATEPL=CTOD('01.03.2005')", {1, 4, 5}},
      {true, true, true, "  KBBIK='041234567' and DATEPL=CTOD('01.03.2005') and DBBIK='049876543'", {1, 5}},
  };
  fFilter->meKreBIK->setText(QStringLiteral("041234567"));
  // Only digits are given; the mask supplies the points, and the filter gets 01.03.2005.
  fFilter->meDate->setText(QStringLiteral("01032005"));
  // The edits are filled once, before the loop. A box cleared for one case disables its edit but
  // must keep the text for a later case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    Check(fFilter->cbKreBIK, c.kre);
    Check(fFilter->cbDate, c.date);
    Check(fFilter->cbDeb, c.deb);
    EXPECT_EQ(fFilter->meKreBIK->isEnabled(), c.kre);
    EXPECT_EQ(fFilter->meDate->isEnabled(), c.date);
    EXPECT_EQ(fFilter->dbDeb->isEnabled(), c.deb);
    fFilter->cmFSet->click();
    EXPECT_EQ(fFilter->result(), QDialog::Accepted);
    EXPECT_EQ(dm->hdsPlat.Filter(), c.filter);
    EXPECT_TRUE(dm->hdsPlat.Filtered());
    // The register stands on the last order the filter leaves.
    EXPECT_EQ(dm->hdsPlatID->AsInteger(), c.ids.back());
    // Comes last because collecting the IDs moves the register away from the order just checked.
    EXPECT_EQ(ShownIDs(), c.ids);
  }
  // No question or message is expected in these cases; one that did appear is reported with its
  // own text.
  for (const orvex::ShownDialog& d : dialogs_.shown) ADD_FAILURE() << d.text.toStdString();
}

TEST_F(FilterDialog, BlankEditsStillFilterAndTypedValuesStayLiterals) {
  Start();
  Check(fFilter->cbKreBIK, true);
  fFilter->cmFSet->click();
  // An empty edit gives nine blanks, the width of a BIK, and is not taken as a missing condition.
  EXPECT_EQ(dm->hdsPlat.Filter(), "KBBIK='         '");
  Check(fFilter->cbKreBIK, false);
  // The settings bank is typed elsewhere and may hold any character.
  dm->hdsSet.Edit();
  // The value contains both kinds of quote, so the expression has to fall back on square brackets.
  dm->hdsSet.FieldByName("BIK")->SetAsString("04'9\"8");
  Check(fFilter->cbDeb, true);
  // No order has this bank, so the dialog asks whether to drop the filter; "no" keeps it in place
  // to be checked.
  dialogs_.confirmAnswers = {false};
  fFilter->cmFSet->click();
  EXPECT_EQ(dm->hdsPlat.Filter(), "DBBIK=[04'9\"8]");
  EXPECT_TRUE(ShownIDs().empty());
  // Setting the filter also posts the open edit of the settings, even though no order matched.
  EXPECT_EQ(StoredSettingsBank(), "04'9\"8");
}

TEST_F(FilterDialog, NoBoxCheckedSwitchesTheFilterOffAndKeepsItsText) {
  Start();
  Check(fFilter->cbKreBIK, true);
  fFilter->meKreBIK->setText(QStringLiteral("041234567"));
  fFilter->cmFSet->click();
  Check(fFilter->cbKreBIK, false);
  // With no box checked the filter is only switched off; its old text stays on the table, unlike
  // after "Сбросить".
  fFilter->cmFSet->click();
  EXPECT_FALSE(dm->hdsPlat.Filtered());
  EXPECT_EQ(dm->hdsPlat.Filter(), "KBBIK='041234567'");
  EXPECT_EQ(dm->hdsPlatID->AsInteger(), 5);
  EXPECT_EQ(ShownIDs(), (std::vector<int>{1, 2, 3, 4, 5}));
}

TEST_F(FilterDialog, AskedWhenNothingIsLeft) {
  Start();
  Check(fFilter->cbKreBIK, true);
  fFilter->meKreBIK->setText(QStringLiteral("000000000"));
  for (const bool answer : {false, true}) {
    SCOPED_TRACE(answer);
    // Cleared in each round, so the count of one below refers to this click alone.
    dialogs_.shown.clear();
    dialogs_.confirmAnswers = {answer};
    fFilter->cmFSet->click();
    ASSERT_EQ(dialogs_.shown.size(), 1u);
    EXPECT_EQ(dialogs_.shown[0].kind, orvex::ShownDialog::Kind::Confirm);
    EXPECT_EQ(dialogs_.shown[0].text, QStringLiteral("Нет записей, отменить фильтр?"));
    // "No" keeps the filter and an empty register. "Yes" switches it off, clears its text and
    // brings back all five orders.
    EXPECT_EQ(dm->hdsPlat.Filtered(), !answer);
    EXPECT_EQ(dm->hdsPlat.Filter(), answer ? "" : "KBBIK='000000000'");
    EXPECT_EQ(ShownIDs().size(), answer ? 5u : 0u);
  }
}

TEST_F(FilterDialog, ResetShowsTheWholeRegisterOnTheLastOrder) {
  Start();
  Check(fFilter->cbDate, true);
  fFilter->meDate->setText(QStringLiteral("02032005"));
  fFilter->cmFSet->click();
  ASSERT_EQ(ShownIDs(), (std::vector<int>{2}));
  // The click on "Установить" has left the result at Accepted. Without this line the next check
  // would pass even if "Сбросить" did nothing.
  fFilter->setResult(QDialog::Rejected);
  fFilter->cmFClear->click();
  EXPECT_EQ(fFilter->result(), QDialog::Accepted);
  EXPECT_FALSE(dm->hdsPlat.Filtered());
  EXPECT_EQ(dm->hdsPlat.Filter(), "");
  EXPECT_EQ(dm->hdsPlatID->AsInteger(), 5);
  // Both the ID and the record number are 5, as the orders were written in ID order.
  EXPECT_EQ(dm->hdsPlat.RecNo(), 5);
  // "Выход" changes nothing; the boxes and edits keep their contents.
  fFilter->cmFClose->click();
  EXPECT_EQ(fFilter->result(), QDialog::Rejected);
  EXPECT_TRUE(fFilter->cbDate->isChecked());
  EXPECT_EQ(fFilter->meDate->MaskedText(), QStringLiteral("02.03.2005"));
  EXPECT_FALSE(dm->hdsPlat.Filtered());
}

TEST_F(FilterDialog, FirstStartListsTheSettingsBankAndTheChosenBankReachesSetDbf) {
  // The list has to be empty at first, or the entry found after the start would prove nothing.
  ASSERT_TRUE(StoredPayerBanks().empty());
  Start();
  EXPECT_EQ(StoredPayerBanks(), (std::vector<std::string>{kSettingsBank}));
  // Another bank added to the list, then chosen in the look-up.
  delete fFilter;
  fFilter = nullptr;
  // The list table is closed before another handle writes to the same file; creating the dialog
  // again opens it.
  dm->hdsSDeb.Close();
  AddPayerBank("044444444", "АКБ \"Другой\"");
  CreateDialog();
  // The list is no longer empty, so creating the dialog a second time adds nothing to the two
  // banks.
  EXPECT_EQ(StoredPayerBanks().size(), 2u);
  Check(fFilter->cbDeb, true);
  ASSERT_EQ(fFilter->dbDeb->ListCount(), 2);
  int other = -1;
  for (int i = 0; i < fFilter->dbDeb->count(); ++i) {
    // Searches by name because the position in the look-up is not taken for granted.
    if (fFilter->dbDeb->itemText(i).contains(QStringLiteral("Другой"))) other = i;
  }
  ASSERT_GE(other, 0);
  fFilter->dbDeb->setCurrentIndex(other);
  // Qt sends activated() only for a choice made by the user, so after setting the index in code
  // the test sends it itself.
  emit fFilter->dbDeb->activated(other);
  EXPECT_EQ(dm->hdsSet.State(), TDataSetState::Edit);
  // The choice is so far only an open edit in memory; the file keeps the old bank until the filter
  // is set.
  EXPECT_EQ(StoredSettingsBank(), kSettingsBank);
  fFilter->cmFSet->click();
  EXPECT_EQ(dm->hdsSet.State(), TDataSetState::Browse);
  EXPECT_EQ(StoredSettingsBank(), "044444444");
  EXPECT_EQ(dm->hdsPlat.Filter(), "DBBIK='044444444'");
  // Order 4 is the only one with this payer bank.
  EXPECT_EQ(ShownIDs(), (std::vector<int>{4}));
}

TEST_F(FilterDialog, LeavingWithoutSettingDropsTheChosenBank) {
  AddPayerBank("044444444", "АКБ \"Другой\"");
  Start();
  Check(fFilter->cbDeb, true);
  // Tries the three ways out in turn; each must leave things ready for the next round.
  for (const char* leave : {"cmFClose", "cmFClear", "escape"}) {
    SCOPED_TRACE(leave);
    const int other = fFilter->dbDeb->findText(QStringLiteral("АКБ \"Другой\""));
    ASSERT_GE(other, 0);
    fFilter->dbDeb->setCurrentIndex(other);
    emit fFilter->dbDeb->activated(other);
    ASSERT_EQ(dm->hdsSet.State(), TDataSetState::Edit);
    if (std::string(leave) == "escape") {
      // Stands for the Esc key, which QDialog turns into a call of reject().
      fFilter->reject();
    } else {
      fFilter->findChild<QPushButton*>(leave)->click();
    }
    EXPECT_EQ(dm->hdsSet.State(), TDataSetState::Browse);
    // The field is back at its stored value, and the look-up below must show that bank again, not
    // the one dropped.
    EXPECT_EQ(dm->hdsSet.FieldByName("BIK")->AsString(), kSettingsBank);
    EXPECT_EQ(fFilter->dbDeb->KeyValue(), QString::fromLatin1(kSettingsBank));
    EXPECT_EQ(StoredSettingsBank(), kSettingsBank);
  }
}

TEST_F(FilterDialog, CollapsedAndExpandedLayouts) {
  Start();
  EXPECT_EQ(fFilter->width(), TfFilter::kWidth);
  EXPECT_EQ(fFilter->height(), TfFilter::kCollapsedHeight);
  EXPECT_TRUE(fFilter->DBGrid1->isHidden());
  // As the default button it also answers to Enter.
  EXPECT_TRUE(fFilter->cmFSet->isDefault());
  Check(fFilter->cbDeb, true);
  fFilter->cmEditSDeb->click();
  EXPECT_EQ(fFilter->height(), TfFilter::kExpandedHeight);
  EXPECT_FALSE(fFilter->DBGrid1->isHidden());
  EXPECT_FALSE(fFilter->dbnDeb->isHidden());
  EXPECT_FALSE(fFilter->cmOkD->isHidden());
  // While the list is being edited below, the look-up is locked although its box is checked.
  EXPECT_FALSE(fFilter->dbDeb->isEnabled());
  // A bank added with the navigator, typed into the grid's cells and
  // confirmed with "Ok" is in the look-up.
  ShowActive(fFilter);
  // Starts a new row for the bank typed next; the dialog was made active before so that key
  // presses reach the grid.
  fFilter->dbnDeb->BtnClick(orvex::TNavigateBtn::Insert);
  fFilter->DBGrid1->setFocus();
  // The first digit typed has to open the cell's editor by itself, which the next line checks.
  TypeText("045555555");
  ASSERT_TRUE(fFilter->DBGrid1->EditorMode());
  // Tab moves from the BIK to the name in column 1.
  PressKey(Qt::Key_Tab);
  EXPECT_EQ(fFilter->DBGrid1->SelectedIndex(), 1);
  TypeText(QStringLiteral("Новый банк"));
  // "Ok" is clicked with the name still in the cell's editor, so it has to take that text over,
  // store the row and fold the dialog up.
  fFilter->cmOkD->click();
  EXPECT_EQ(fFilter->height(), TfFilter::kCollapsedHeight);
  EXPECT_TRUE(fFilter->DBGrid1->isHidden());
  EXPECT_TRUE(fFilter->dbDeb->isEnabled());
  // The settings bank put in at the start and the one just typed.
  EXPECT_EQ(fFilter->dbDeb->ListCount(), 2);
  EXPECT_EQ(StoredPayerBanks(), (std::vector<std::string>{kSettingsBank, "045555555"}));
  EXPECT_GE(fFilter->dbDeb->findText(QStringLiteral("Новый банк")), 0) << "the name typed in its cell";
  fFilter->hide();
}

// Renders both layouts for review (build/renders/fFilter_*.png).
TEST_F(FilterDialog, RendersBothLayouts) {
  // The program's font, as its main sets it.
  orvex::RegisterFormFonts();
  // Set before Start(), so the dialog is built with this font. It applies to the whole application
  // and is not put back afterwards.
  QApplication::setFont(QFont(QStringLiteral("MS Sans Serif"), 9));
  // Both banks are in the file before the dialog reads it, so the pictures show a filled list.
  AddPayerBank(kSettingsBank, "ПАО \"Банк плательщика\"");
  AddPayerBank("044444444", "АКБ \"Другой банк\"");
  Start();
  const QString dir = QString::fromStdString(BinaryDir()) + QStringLiteral("/renders");
  QDir().mkpath(dir);
  Check(fFilter->cbKreBIK, true);
  fFilter->meKreBIK->setText(QStringLiteral("041234567"));
  Check(fFilter->cbDate, true);
  Check(fFilter->cbDeb, true);
  fFilter->show();
  // Taken before the button below changes the layout, because a grab shows the dialog as it is at
  // that moment.
  const QImage collapsed = fFilter->grab().toImage();
  fFilter->cmEditSDeb->click();
  const QImage expanded = fFilter->grab().toImage();
  // The list with a bank's name in edit in its cell.
  QApplication::setActiveWindow(fFilter);
  fFilter->DBGrid1->setFocus();
  // Column 1 holds the bank's name; F2 then opens the editor on it.
  fFilter->DBGrid1->SetSelectedIndex(1);
  PressKey(Qt::Key_F2);
  EXPECT_TRUE(fFilter->DBGrid1->EditorMode());
  const QImage editing = fFilter->grab().toImage();
  // Leaves the cell's editor before the dialog is hidden; the picture has already been taken.
  PressKey(Qt::Key_Escape);
  fFilter->hide();
  // An image counts device pixels and the constant logical ones, so on a screen with ratio 2 the
  // picture is twice as high.
  EXPECT_EQ(collapsed.height(), TfFilter::kCollapsedHeight * collapsed.devicePixelRatio());
  EXPECT_EQ(expanded.height(), TfFilter::kExpandedHeight * expanded.devicePixelRatio());
  EXPECT_TRUE(collapsed.save(dir + QStringLiteral("/fFilter_collapsed.png")));
  EXPECT_TRUE(expanded.save(dir + QStringLiteral("/fFilter_expanded.png")));
  EXPECT_TRUE(editing.save(dir + QStringLiteral("/fFilter_expanded_edit.png")));
}

}  // namespace
