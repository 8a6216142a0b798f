// The ordinance records: SeleOrder's selection and its one empty ordinance,
// "Ok" saving and closing otherwise dropping a change (a cell of the grid
// still in edit too), the grid's in-place editing, and the editor's
// button that posts the order before it opens them.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "engine/storage/xd6_dbf.h"
#include "payments/Uporder.h"
#include "platform/widgets/DBControls.h"
#include "platform/widgets/DBGrid.h"
#include "tests/payments/windows/editor_fixture.h"

namespace orvex::test {
namespace {

class Ordinances : public EditorTest {
 protected:
  TCorvaneDataSet& Plo() { return dm->hdsPlO; }
  // The ordinances the selection shows, by NOMPPL, in order.
  std::vector<std::string> Shown() {
    std::vector<std::string> numbers;
    const TBookmark place = Plo().GetBookmark();
    for (Plo().First(); !Plo().Eof(); Plo().Next())
      numbers.push_back(Plo().FieldByName("NOMPPL")->AsString());
    if (!place.empty()) Plo().GotoBookmark(place);
    return numbers;
  }
  // Records of PLORDER.DBF with that ID, read by a handle of its own.
  int StoredFor(int id) {
    XDO_dBaseFld table((workspace_ / "DATA" / "PLORDER.DBF").string(), true, false);
    int n = 0;
    for (int r = 1; r <= table.RecordCount(); ++r) {
      table.GoTo(r);
      n += !table.IsDeleted() && static_cast<int>(table.NumberByName("ID")) == id;
    }
    return n;
  }
  // Shown with the grid focused, as the window opens.
  void ShowWindow() {
    FPlOrder->show();
    QApplication::processEvents();
    FPlOrder->DBGrid1->View()->setFocus();
  }
  void Select(int id) {
    OpenOrder(id);
    fEditPl->hide();
    if (FPlOrder == nullptr) FPlOrder = new TFPlOrder(fEditPl);
    FPlOrder->SeleOrder();
  }
};

TEST_F(Ordinances, SelectionShowsTheOrdersOwnWithTheFirstCurrent) {
  Select(7);  // three partial payments in the sample
  EXPECT_EQ(Plo().Filter(), "ID=7");
  EXPECT_TRUE(Plo().Filtered());
  EXPECT_EQ(Shown(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Plo().FieldByName("NOMPPL")->AsString(), "1");
  Select(2);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"1", "2"}));
}

TEST_F(Ordinances, AnOrderWithoutOrdinancesGetsExactlyOneEmptyOne) {
  ASSERT_EQ(StoredFor(1), 0);
  Select(1);
  EXPECT_EQ(Plo().State(), TDataSetState::Browse);
  EXPECT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Plo().FieldByName("ID")->AsInteger(), 1);
  EXPECT_EQ(Plo().FieldByName("NOMPPL")->AsString(), "");
  EXPECT_EQ(StoredFor(1), 1);  // saved at once
  Select(1);
  EXPECT_EQ(StoredFor(1), 1);
  EXPECT_EQ(Shown().size(), 1u);
}

TEST_F(Ordinances, OkSavesAChangeClosingOtherwiseDropsIt) {
  Select(2);
  FPlOrder->show();
  auto* sodop = FPlOrder->findChild<TDBEdit*>(QStringLiteral("dbeSodOp"));
  ASSERT_NE(sodop, nullptr);
  sodop->setFocus();
  sodop->selectAll();
  Type(sodop, QStringLiteral("Оплата частями"));
  FPlOrder->close();  // as Alt+F4
  EXPECT_EQ(Plo().State(), TDataSetState::Browse);
  EXPECT_EQ(Plo().FieldByName("SODOP")->AsString(), "Частичная оплата, платеж 1");

  FPlOrder->show();
  sodop->setFocus();
  sodop->selectAll();
  Type(sodop, QStringLiteral("Оплата частями"));
  FPlOrder->findChild<QPushButton*>(QStringLiteral("cmOk"))->click();
  EXPECT_FALSE(FPlOrder->isVisible());
  EXPECT_EQ(Plo().State(), TDataSetState::Browse);
  Select(2);
  EXPECT_EQ(Plo().FieldByName("SODOP")->AsString(), "Оплата частями");
}

TEST_F(Ordinances, TheGridAddsAndEditsOrdinancesInPlace) {
  Select(2);
  ShowWindow();
  QWidget* view = FPlOrder->DBGrid1->View();
  QWidget* cell = FPlOrder->DBGrid1->InplaceEditor();
  Key(view, Qt::Key_Insert);
  EXPECT_EQ(Plo().State(), TDataSetState::Insert);
  EXPECT_EQ(Plo().FieldByName("ID")->AsInteger(), 2);
  // Typing starts the first cell; Tab goes along the row; Enter posts.
  Type(view, QStringLiteral("3"));
  EXPECT_TRUE(cell->isVisible());
  EXPECT_EQ(FPlOrder->DBGrid1->SelectedIndex(), 0);
  Key(cell, Qt::Key_Tab, QStringLiteral("\t"));
  EXPECT_TRUE(cell->isVisible());
  EXPECT_EQ(FPlOrder->DBGrid1->SelectedIndex(), 1);
  Type(cell, QStringLiteral("02"));
  Key(cell, Qt::Key_Tab, QStringLiteral("\t"));
  Key(cell, Qt::Key_Tab, QStringLiteral("\t"));
  EXPECT_EQ(FPlOrder->DBGrid1->SelectedIndex(), 3);
  // A date the field cannot take keeps the cell.
  Type(cell, QStringLiteral("32.13.2026"));
  Enter(cell);
  EXPECT_TRUE(cell->isVisible());
  EXPECT_EQ(dialogs_->Errors().size(), 1u);
  static_cast<QLineEdit*>(cell)->selectAll();
  Type(cell, QStringLiteral("15.12.2026"));
  Enter(cell);
  EXPECT_FALSE(cell->isVisible());
  EXPECT_EQ(Plo().State(), TDataSetState::Browse);
  EXPECT_EQ(StoredFor(2), 3);
  // Escape in a cell drops what was typed there.
  Key(view, Qt::Key_F2);
  Type(cell, QStringLiteral("9"));
  Key(cell, Qt::Key_Escape);
  EXPECT_FALSE(cell->isVisible());
  EXPECT_EQ(Plo().State(), TDataSetState::Browse);
  EXPECT_EQ(Plo().FieldByName("DATEPLD")->AsString(), "15.12.2026");

  FPlOrder->findChild<QPushButton*>(QStringLiteral("cmOk"))->click();
  EXPECT_EQ(StoredFor(2), 3);  // added once
  Select(2);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"1", "2", "3"}));
  Plo().Last();
  EXPECT_EQ(Plo().FieldByName("KODPLD")->AsString(), "02");
  EXPECT_EQ(Plo().FieldByName("DATEPLD")->AsString(), "15.12.2026");
}

// A click makes its column current: what is typed next goes into that cell.
TEST_F(Ordinances, TypingAfterAClickEditsTheClickedColumn) {
  struct Case {
    int column;
    const char* field;
    const char* typed;
  };
  for (const Case& c :
       {Case{1, "KODPLD", "07"}, Case{2, "NOMPLD", "771"}, Case{3, "DATEPLD", "01.02.2026"}}) {
    SCOPED_TRACE(c.field);
    Select(2);
    ShowWindow();
    QTableView* view = FPlOrder->DBGrid1->View();
    Plo().Next();  // the second ordinance
    const QRect rect = view->visualRect(view->model()->index(FPlOrder->DBGrid1->ActiveRow(), c.column));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    EXPECT_EQ(FPlOrder->DBGrid1->SelectedIndex(), c.column);
    const QString typed = QString::fromUtf8(c.typed);
    Type(view, typed.left(1));
    Type(FPlOrder->DBGrid1->InplaceEditor(), typed.mid(1));
    EXPECT_EQ(FPlOrder->DBGrid1->InplaceEditor()->geometry(), rect);
    Enter(FPlOrder->DBGrid1->InplaceEditor());
    EXPECT_EQ(Plo().State(), TDataSetState::Browse);
    EXPECT_EQ(Plo().FieldByName(c.field)->AsString(), c.typed);
    EXPECT_EQ(Plo().FieldByName("NOMPPL")->AsString(), "2");
    FPlOrder->close();
  }
}

// A cell still in edit: "Ok" writes and saves it, closing otherwise drops it.
TEST_F(Ordinances, ACellInEditIsSavedByOkAndDroppedByClosing) {
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "Ok" : "close");
    Select(2);
    ShowWindow();
    QWidget* view = FPlOrder->DBGrid1->View();
    FPlOrder->DBGrid1->SetSelectedIndex(0);  // the column stays from the last round
    Key(view, Qt::Key_Right);
    Key(view, Qt::Key_Right);
    Type(view, QStringLiteral("5"));
    Type(FPlOrder->DBGrid1->InplaceEditor(), QStringLiteral("55"));
    ASSERT_TRUE(FPlOrder->DBGrid1->EditorMode());
    ASSERT_EQ(FPlOrder->DBGrid1->SelectedIndex(), 2);
    if (ok) {
      FPlOrder->findChild<QPushButton*>(QStringLiteral("cmOk"))->click();
    } else {
      FPlOrder->close();
    }
    EXPECT_FALSE(FPlOrder->isVisible());
    EXPECT_FALSE(FPlOrder->DBGrid1->EditorMode());
    EXPECT_EQ(Plo().State(), TDataSetState::Browse);
    Select(2);
    EXPECT_EQ(Plo().FieldByName("NOMPLD")->AsString() == "555", ok);
  }
  // A date the field refuses: "Ok" shows the error and keeps the window
  // with the cell in edit; closing then drops it.
  ShowWindow();
  const std::string date = Plo().FieldByName("DATEPLD")->AsString();
  FPlOrder->DBGrid1->SetSelectedIndex(3);
  Type(FPlOrder->DBGrid1->View(), QStringLiteral("3"));
  Type(FPlOrder->DBGrid1->InplaceEditor(), QStringLiteral("2.13.2026"));
  FPlOrder->findChild<QPushButton*>(QStringLiteral("cmOk"))->click();
  EXPECT_TRUE(FPlOrder->isVisible());
  EXPECT_TRUE(FPlOrder->DBGrid1->EditorMode());
  EXPECT_EQ(dialogs_->Errors().size(), 1u);
  FPlOrder->close();
  EXPECT_EQ(Plo().State(), TDataSetState::Browse);
  EXPECT_EQ(Plo().FieldByName("DATEPLD")->AsString(), date);
}

TEST_F(Ordinances, EditorButtonPostsTheOrderThenShowsItsOrdinances) {
  OpenOrder(5);
  Control<QPlainTextEdit>("Dest")->setPlainText(QStringLiteral("Оплата за пиломатериалы"));
  bool shown = false;
  AnswerModal(true, [&] {
    Control<QPushButton>("bPlOrd")->click();
    shown = FPlOrder != nullptr;
  });
  ASSERT_TRUE(shown);
  EXPECT_EQ(Plo().Filter(), "ID=5");
  EXPECT_EQ(Field("DEST").rfind("Оплата за пиломатериалы\r\n", 0), 0u);
  EXPECT_TRUE(fEditPl->isVisible());
}

}  // namespace
}  // namespace orvex::test
