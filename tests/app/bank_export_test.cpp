// The register's export to the bank on the sample workspace: the selected
// orders (or the current one) reach the file in register order, the save
// dialog's choice picks the file and the code page, and the result box tells
// what was written and why an order was not.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QApplication>
#include <QMenu>
#include <QPoint>
#include <QString>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/BankExport.h"
#include "app/umain.h"
#include "data/Udm.h"
#include "platform/widgets/DialogService.h"
#include "tests/app/app_fixture.h"
#include "tests/support/exchange_reader.h"
#include "tests/support/test_support.h"

namespace {

using namespace orvex;
using orvex::test::TempDir;

// Tests the export at two levels. This fixture opens the register through its own data module,
// without windows, and passes bookmarks straight to ExportOrdersToBank. The save dialog is
// replaced by a function that records what it was asked and returns answer_, so each test sets
// answer_ before exporting, then reads the file back and checks the boxes shown. The last test
// clicks rows in the running program's register window and triggers its menu command instead.
class BankExport : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_ = dir_.file("ws");
    const std::string command =
        "'" + orvex::test::BinaryDir() + "/tools/orvex-mkdata' --sample '" + ws_ + "' > /dev/null";
    // std::system returns a wait status, so the tool's own exit code has to be taken out of it.
    ASSERT_EQ(WEXITSTATUS(std::system(command.c_str())), 0);
    DatabaseAliases().Clear();
    // The alias must name the new workspace's DATA directory before hdsPlat opens.
    DatabaseAliases().Add("DATA", ws_ + "/DATA");
    module_.hdsPlat.Open();
    SetSaveFileChooser([this](QWidget*, const QString& caption, const QString& suggested) {
      asked_.push_back(caption);
      suggested_ = suggested;
      return answer_;
    });
  }
  // The chooser holds a pointer to this fixture, so it is taken out before the fixture is
  // destroyed.
  void TearDown() override {
    SetSaveFileChooser({});
    module_.hdsPlat.Close();
    DatabaseAliases().Clear();
  }

  // Moves the register to the order with this ID and returns its bookmark. The move stays in
  // effect, so the last call decides which order is current.
  TBookmark At(int id) {
    EXPECT_TRUE(module_.hdsPlat.Locate("ID", Variant(id), {}));
    return module_.hdsPlat.GetBookmark();
  }

  // Reads the file back and returns its order numbers in file order. A document without a number
  // gives "?", so it shows up in the comparison instead of being skipped.
  std::vector<std::string> Numbers(const std::string& path) {
    const test::ExchangeFileRead f = test::ReadExchangeFile(test::ReadFile(path));
    EXPECT_EQ(f.problem, "");
    std::vector<std::string> numbers;
    for (const auto& d : f.documents) numbers.push_back(d.Get("Номер").value_or("?"));
    return numbers;
  }

  TempDir dir_;
  std::string ws_;
  Tdm module_;
  // What the save dialog returns; left empty, it stands for a cancelled dialog.
  SaveFileChoice answer_;
  std::vector<QString> asked_;
  QString suggested_;
  ScriptedDialogs dialogs_;
};

TEST_F(BankExport, SelectedOrdersGoInRegisterOrderAndTheBoxCountsThem) {
  const std::string path = dir_.file("out.txt");
  answer_ = {QString::fromStdString(path), ExchangeEncoding::Windows};
  // The bookmarks are taken in the order 9, 2, 5, while the file must hold 102, 105, 109: register
  // order, not order of selection.
  const std::vector<TBookmark> selected = {At(9), At(2), At(5)};
  // Makes an order outside the selection current, so the check below can tell whether the export
  // puts the register back.
  At(14);
  ExportOrdersToBank(nullptr, module_.hdsPlat, selected, ws_);
  EXPECT_EQ(Numbers(path), (std::vector<std::string>{"102", "105", "109"}));
  EXPECT_EQ(module_.hdsPlatID->AsInteger(), 14);  // the register stays where it was
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0], "Выгрузка в банк (1С)");
  EXPECT_EQ(suggested_, QString::fromStdString(ws_ + "/1c_to_kl.txt"));
  ASSERT_EQ(dialogs_.Informations().size(), 1u);
  EXPECT_EQ(dialogs_.Informations()[0], "Выгружено платежных поручений: 3.");
}

TEST_F(BankExport, TheCurrentOrderAloneAndAnOrderThatFails) {
  const std::string path = dir_.file("out.txt");
  answer_ = {QString::fromStdString(path), ExchangeEncoding::Dos};
  At(3);
  // With an empty selection the export falls back to the current order, here ID 3 with number 103.
  ExportOrdersToBank(nullptr, module_.hdsPlat, {}, "");
  EXPECT_EQ(Numbers(path), std::vector<std::string>{"103"});
  EXPECT_EQ(test::ReadExchangeFile(test::ReadFile(path)).codePage, "DOS");

  // An order without a number is left out and its reason shown.
  At(4);
  module_.hdsPlat.Edit();
  module_.hdsPlat.FieldByName("NOMPL")->SetAsString("");
  module_.hdsPlat.Post();
  // Drops the first export's box, so the count below covers only the second export.
  dialogs_.shown.clear();
  // Writes to the same path as before; finding only 106 afterwards shows that the earlier 103 was
  // replaced, not appended to.
  ExportOrdersToBank(nullptr, module_.hdsPlat, {At(4), At(6)}, "");
  EXPECT_EQ(Numbers(path), std::vector<std::string>{"106"});
  ASSERT_EQ(dialogs_.Informations().size(), 1u);
  const QString box = dialogs_.Informations()[0];
  EXPECT_TRUE(box.startsWith("Выгружено платежных поручений: 1.\n")) << box.toStdString();
  EXPECT_TRUE(box.contains("(ID 4): не указан номер")) << box.toStdString();
}

TEST_F(BankExport, CancellingTheDialogWritesNothing) {
  answer_ = {};
  At(3);
  ExportOrdersToBank(nullptr, module_.hdsPlat, {}, "");
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_TRUE(dialogs_.shown.empty());
  // The workspace must be the only entry in the temporary directory, so a file left under any name
  // would fail the test.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"ws"});
}

}  // namespace

namespace orvex::test {
namespace {

// The command in the register window: the rows chosen with the mouse go to
// the file, the save dialog starts in the settings' SENDPATH.
class RegisterBankExport : public AppTest {};

TEST_F(RegisterBankExport, TheCommandSendsTheChosenRows) {
  ASSERT_NE(fPlat->cmExportBank, nullptr);
  EXPECT_EQ(fPlat->cmExportBank->text(), "Выгрузить в банк (1С)…");
  EXPECT_TRUE(fPlat->mPlat->actions().contains(fPlat->cmExportBank));
  fPlat->show();
  fPlat->resize(1100, 700);
  QApplication::processEvents();
  // The menu is opened only to take its picture; the command itself is triggered directly further
  // down.
  fPlat->mPlat->popup(fPlat->mapToGlobal(QPoint(0, 20)));
  QApplication::processEvents();
  Shot(fPlat->mPlat, "register-orders-menu");
  fPlat->mPlat->hide();

  const std::string path = Workspace() + "/sent.txt";
  QString suggested;
  SetSaveFileChooser([&](QWidget*, const QString&, const QString& s) {
    suggested = s;
    return SaveFileChoice{QString::fromStdString(path), ExchangeEncoding::Windows};
  });
  QTableView* view = fPlat->dbgPlat->View();
  std::vector<std::string> chosen;
  // The plain click on row 2 starts a new selection and the Ctrl click on row 0 adds to it, so the
  // rows are chosen from the bottom up.
  for (int row : {2, 0}) {
    // visualRect gives viewport coordinates, which is why the click goes to the viewport and not
    // to the view. The window has to be shown and laid out first for the rectangle to be usable.
    const QRect r = view->visualRect(view->model()->index(row, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, row == 2 ? Qt::NoModifier : Qt::ControlModifier,
                      r.center());
    // The click has made its row the current record, so the order number can be read from the data
    // set.
    chosen.insert(chosen.begin(), dm->hdsPlat.FieldByName("NOMPL")->AsString());
  }
  fPlat->cmExportBank->trigger();
  // The chooser refers to this test's local variables and must not outlive them.
  SetSaveFileChooser({});

  const ExchangeFileRead f = ReadExchangeFile(ReadFile(path));
  ASSERT_EQ(f.problem, "");
  std::vector<std::string> numbers;
  for (const auto& d : f.documents) numbers.push_back(d.Get("Номер").value_or("?"));
  // The file is expected in ascending number order, whatever order the rows were clicked in.
  std::sort(chosen.begin(), chosen.end());
  EXPECT_EQ(numbers, chosen);
  EXPECT_TRUE(suggested.endsWith("/1c_to_kl.txt")) << suggested.toStdString();
  ASSERT_FALSE(dialogs->Informations().empty());
  EXPECT_EQ(dialogs->Informations().back(), "Выгружено платежных поручений: 2.");
  EXPECT_TRUE(dialogs->Errors().empty());
}

}  // namespace
}  // namespace orvex::test
