// The ordinance records: SeleOrder's selection and its one empty ordinance,
// "Ok" saving and closing otherwise dropping a change, and the editor's
// button that posts the order before it opens them.
#include <QPlainTextEdit>
#include <QPushButton>

#include "engine/storage/xd6_dbf.h"

#include "payments/Uporder.h"
#include "platform/widgets/DBControls.h"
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
    for (Plo().First(); !Plo().Eof(); Plo().Next()) numbers.push_back(Plo().FieldByName("NOMPPL")->AsString());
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
