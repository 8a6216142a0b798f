// The register window on a sample workspace: start-up, the cards, the quick
// filter and its timer, the count, the sum of a selection and the commands
// on orders.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <set>

#include "app/umain.h"
#include "app/uset.h"
#include "data/Udm.h"
#include "payments/UEditPl.h"
#include "platform/db_datetime.h"
#include "platform/sysutils.h"
#include "platform/widgets/QtText.h"
#include "tests/app/app_fixture.h"

namespace orvex::test {
namespace {

// Exercises the main register window: its start, the drawing of the cards, the quick filter, the
// sum of a selection and the new, copy and delete commands. Short helpers reach the current
// order's fields, collect the visible orders, draw one cell into a picture and send typed text to
// the filter edit. The filter runs either from its timer or at once when another item is chosen,
// so tests wait, call the timer method or switch the item. Commands with a modal editor get their
// "ОК" click queued beforehand. A second fixture delays the start to damage the workspace first.
class RegisterTest : public AppTest {
 protected:
  TDataSet& Plat() { return dm->hdsPlat; }
  TField* F(const char* name) { return dm->hdsPlat.FieldByName(name); }

  // The orders the filtered register shows, by NOMPL.
  std::set<std::string> Shown() {
    // A set holds equal numbers once, so its size counts different order numbers, not records.
    std::set<std::string> numbers;
    // The walk moves the shared table, so the place is kept and restored. Controls are disabled
    // meanwhile to keep the grid from following each step. With no rows the bookmark may be empty,
    // and then there is nothing to return to.
    const TBookmark place = Plat().GetBookmark();
    Plat().DisableControls();
    for (Plat().First(); !Plat().Eof(); Plat().Next()) numbers.insert(F("NOMPL")->AsString());
    if (!place.empty()) Plat().GotoBookmark(place);
    Plat().EnableControls();
    return numbers;
  }

  // Draws one card cell of the current order into a picture.
  QImage Card(int column, TGridDrawState state) {
    const int width = fPlat->dbgPlat->ColumnWidth(column);
    // The picture is 200 pixels wider than the cell passed to the drawing method, so anything
    // drawn past the right edge is still inside the image.
    QImage picture(width + 200, fPlat->dbgPlat->RowHeight(), QImage::Format_RGB32);
    // A new QImage has undefined contents; the fill gives untouched pixels a known colour.
    picture.fill(Qt::white);
    QPainter p(&picture);
    TColumn& col = fPlat->dbgPlat->Column(column);
    fPlat->dbgPlatDrawColumnCell(p, QRect(0, 0, width, picture.height()), column, col, state);
    return picture;
  }

  void Type(const QString& text) {
    for (const QChar c : text) {
      // The character travels as the event's text with an unknown key code, so Cyrillic letters
      // and quotes need no key of their own.
      QTest::sendKeyEvent(QTest::Press, fPlat->eFilter, Qt::Key_unknown, c, Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, fPlat->eFilter, Qt::Key_unknown, c, Qt::NoModifier);
    }
  }

  // Appends an order with these names, posted.
  void AddOrder(const std::string& nompl, const std::string& dname, double summa) {
    // The new order stays current after Post, so a test can go on working with it.
    Plat().Append();
    F("NOMPL")->SetAsString(nompl);
    F("DNAME")->SetAsString(dname);
    F("SUMMA")->SetAsFloat(summa);
    Plat().Post();
  }
};

TEST_F(RegisterTest, StartsOnTheLastOrderWithTheCount) {
  ASSERT_NE(fPlat, nullptr);
  ASSERT_NE(FSet, nullptr);
  EXPECT_TRUE(dm->TablesOpened);
  ASSERT_TRUE(Plat().Active());
  EXPECT_TRUE(dm->hdsPlO.Active());
  fPlat->show();
  QApplication::processEvents();
  const int count = Plat().RecordCount();
  EXPECT_GT(count, 5);
  EXPECT_EQ(fPlat->Label2->text(), QString("Кол-во: %1").arg(count));
  EXPECT_EQ(Plat().RecNo(), count) << "the last order is current";
  EXPECT_TRUE(dialogs->Errors().empty());
  EXPECT_EQ(fPlat->cbFilter->currentText(), "Плательщик");
  EXPECT_EQ(fPlat->findChild<TDBGrid*>("dbgPlat"), fPlat->dbgPlat);
  // The lookup goes by object name, so an action that loses its name fails here even if its
  // pointer still works.
  for (const char* name :
       {"cmNewPP",       "cmDelPP",     "cmCopyPP", "cmEditPP", "cmFiltr",  "N1",        "cmLaserPrintPP",
        "cmPrintPlOrd",  "cmPreviewPP", "N5",       "cmSprBnk", "cmSprKli", "cmSetting", "N2",
        "miGuidesAbout", "cmClose",     "cmNew",    "cmEdit",   "cmCopy",   "cmDel",     "cmLaserPrint"}) {
    EXPECT_NE(fPlat->findChild<QAction*>(name), nullptr) << name;
  }

  // The two name columns share the width the others leave.
  fPlat->resize(1001, 600);
  QApplication::processEvents();
  const int rest =
      fPlat->dbgPlat->width() - fPlat->dbgPlat->ColumnWidth(0) - fPlat->dbgPlat->ColumnWidth(3) - 32;
  // Half values go to the even number under the default rounding: a rest of 701 gives 350.5 and so
  // 350, while 703 gives 351.5 and so 352. Plain integer division would give 351 for the second.
  EXPECT_EQ(fPlat->dbgPlat->ColumnWidth(1), static_cast<int>(std::nearbyint(rest / 2.0)));
  EXPECT_EQ(fPlat->dbgPlat->ColumnWidth(2), fPlat->dbgPlat->ColumnWidth(1));
  EXPECT_EQ(fPlat->dbgPlat->ColumnWidth(0), 80);

  // Closing the window closes the five tables.
  fPlat->close();
  EXPECT_FALSE(Plat().Active());
  EXPECT_FALSE(dm->hdsSet.Active());
  EXPECT_FALSE(dm->hdsPlO.Active());
}

TEST_F(RegisterTest, CardsHaveTheirColoursAndBankName) {
  auto at = [](const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); };
  // Selected rows are $E6E6E6 whatever they are; orders by post $F6E6E6.
  Plat().Edit();
  F("VIDPL")->SetAsString("Почтой");
  F("VIA")->SetAsInteger(4);
  Plat().Post();
  // The order is already one by post here, so this proves that the selection colour wins over the
  // colour of the payment kind.
  EXPECT_EQ(at(Card(0, gdSelected), 2, 30), QColor(0xE6, 0xE6, 0xE6));
  // The value $F6E6E6 above has blue first, while QColor takes red first; hence E6, E6, F6.
  EXPECT_EQ(at(Card(0, 0), 2, 30), QColor(0xE6, 0xE6, 0xF6));
  Plat().Edit();
  F("VIDPL")->SetAsString("Электронно");
  Plat().Post();
  EXPECT_EQ(at(Card(0, 0), 2, 30), QColor(Qt::white));

  // VIA 4: "СБЕРБАНК" in grey, ending 20 pixels left of the cell's right edge.
  auto grayRight = [](const QImage& img, int width) {
    int right = -1;
    // Looks for the rightmost grey pixel in the top 14 rows. Equal channels between 60 and 200
    // shut out black, white and the E6 background; -1 means that none was found.
    for (int y = 0; y < 14; ++y) {
      for (int x = 0; x < width; ++x) {
        const QColor c(img.pixel(x, y));
        if (c.red() == c.green() && c.green() == c.blue() && c.red() > 60 && c.red() < 200)
          right = std::max(right, x);
      }
    }
    return right;
  };
  const int width = fPlat->dbgPlat->ColumnWidth(1);
  const int right = grayRight(Card(1, 0), width);
  // Leaves four pixels of play for the shape of the last letter: in a cell 300 wide the text must
  // end between 276 and 280.
  EXPECT_GE(right, width - 24);
  EXPECT_LE(right, width - 20);
  Plat().Edit();
  F("VIA")->SetAsInteger(5);
  Plat().Post();
  // Grey further left is allowed, as smoothed edges of other text can be grey too; only the last
  // 200 pixels must be free of it.
  EXPECT_LT(grayRight(Card(1, 0), width), width - 200) << "no bank name for VIA 5";
}

// One row of the table below: the index in the field list, the text as typed and the whole
// expression expected from it.
struct ExpressionCase {
  int item;
  const char* text;
  const char* expression;
};

TEST(FilterExpression, OneTextValueWhateverIsTyped) {
  // Text is closed in the first kind of quote it does not contain: single, double, then square
  // brackets. If all three closing characters occur, the bracket literal ends at the "]" and the
  // rest is joined on: [A'B"C] plus ']*'. Amounts take a comma or a point and outer blanks, but
  // letters, an exponent or three decimals give an empty expression.
  const ExpressionCase cases[] = {
      {0, "12", "NomPl='12*' or NomPl='12'"},
      {1, "иван", "Upper(DNAME)='ИВАН*'"},
      {2, "O'Neil", "Upper(KNAME)=\"O'NEIL*\""},
      {3, "ООО \"Рога\"", "Upper(KBNAME)='ООО \"РОГА\"*'"},
      {4, "a'b\"c]", "Upper(DEST)=[A'B\"C]+']*'"},
      {5, "1500", "SUMMA=1500"},
      {5, "1500,5", "SUMMA=1500.5"},
      {5, " 12.34 ", "SUMMA=12.34"},
      {5, "abc", ""},
      {5, "1e3", ""},
      {5, "1.234", ""},
  };
  for (const ExpressionCase& c : cases) {
    EXPECT_EQ(TfPlat::FilterExpression(c.item, QString::fromUtf8(c.text)), c.expression) << c.text;
  }
}

TEST_F(RegisterTest, QuickFilterRunsAfterTheTimerAndKeepsQuotesInside) {
  AddOrder("901", "O'Neil \"Trade\" [Ltd]", 10);
  AddOrder("902", "Иванов и партнеры", 20);
  // Taken after both orders are added, so it can be compared with the label once the filter is on.
  const QString countText = fPlat->CountText();

  // Typed in small letters on purpose: the expression compares upper case with upper case, so the
  // order's "O'Neil" must still be found.
  Type("o'neil \"t");
  EXPECT_TRUE(fPlat->Timer1->isActive());
  EXPECT_EQ(LastFilterText, "o'neil \"t");
  EXPECT_FALSE(Plat().Filtered()) << "nothing runs before the timer";
  // An arrow key stops the pending run and, changing nothing, starts none.
  QTest::keyClick(fPlat->eFilter, Qt::Key_Right);
  EXPECT_FALSE(fPlat->Timer1->isActive());

  // One more letter starts the timer again; the edit now reads o'neil "tr.
  Type("r");
  // qWait keeps handling events, so the timer can fire during the pause; a blocking sleep would
  // hold it back.
  QTest::qWait(650);
  EXPECT_TRUE(Plat().Filtered());
  EXPECT_EQ(Shown(), std::set<std::string>{"901"});
  EXPECT_EQ(fPlat->Label2->text(), countText) << "the count ignores the filter";
  EXPECT_TRUE(dialogs->Errors().empty());

  // Another item runs at once; a text with all three closing characters
  // stays one value.
  Plat().Edit();
  // The filter left only order 901, so this is the order renamed.
  F("DNAME")->SetAsString("a'b\"c]d");
  Plat().Post();
  fPlat->eFilter->setText("A'B\"C]");
  // The list already stands on item 1, and choosing the same index again gives no change signal.
  // Going through 0 makes the step to 1 a real change.
  fPlat->cbFilter->setCurrentIndex(0);
  fPlat->cbFilter->setCurrentIndex(1);
  // The bracket literal ends at the first "]", so that character is added again in the quoted
  // part, together with the star.
  EXPECT_EQ(Plat().Filter(), "Upper(DNAME)=[A'B\"C]+']*'");
  EXPECT_TRUE(dialogs->Errors().empty())
      << FromQ(dialogs->Errors().empty() ? QString() : dialogs->Errors()[0]);
  EXPECT_EQ(Shown().size(), 1u);

  // Keypad "*" empties the edit and the filter at once.
  QTest::keyClick(fPlat->eFilter, Qt::Key_Asterisk, Qt::KeypadModifier);
  EXPECT_TRUE(fPlat->eFilter->text().isEmpty());
  EXPECT_EQ(Plat().Filter(), "");
  EXPECT_GT(Shown().size(), 3u);
}

TEST_F(RegisterTest, EmptyingTheEditClearsTheFilter) {
  Type("иван");
  QTest::qWait(650);
  EXPECT_EQ(Plat().Filter(), "Upper(DNAME)='ИВАН*'");
  // The number of orders under the filter, compared below with the number after it is cleared.
  const auto before = Shown().size();
  // One Backspace for each of the four letters typed.
  for (int i = 0; i < 4; ++i) {
    QTest::sendKeyEvent(QTest::Press, fPlat->eFilter, Qt::Key_Backspace, QString(), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, fPlat->eFilter, Qt::Key_Backspace, QString(), Qt::NoModifier);
  }
  // Emptying by Backspace goes through the timer like typing, so it needs the same wait; the
  // keypad star acts at once.
  QTest::qWait(650);
  EXPECT_EQ(Plat().Filter(), "");
  EXPECT_GT(Shown().size(), before);
  EXPECT_EQ(fPlat->Label2->text(), fPlat->CountText());
}

TEST_F(RegisterTest, AmountFilterTakesOnlyANumber) {
  fPlat->cbFilter->setCurrentIndex(5);
  fPlat->eFilter->setText("сто");
  // Calls the timer's method directly, which saves the wait. "сто" gives no amount expression, so
  // one message appears and no filter is set.
  fPlat->Timer1Timer();
  ASSERT_EQ(dialogs->Informations().size(), 1u);
  EXPECT_TRUE(dialogs->Errors().empty());
  EXPECT_FALSE(Plat().Filtered());

  AddOrder("903", "Сумма", 1234.5);
  // The decimal comma and the trailing zero must still find the stored 1234.5.
  fPlat->eFilter->setText("1234,50");
  fPlat->Timer1Timer();
  EXPECT_EQ(Shown(), std::set<std::string>{"903"});
}

TEST_F(RegisterTest, SumOfTheSelectedOrders) {
  fPlat->show();
  fPlat->resize(1100, 700);
  // The window has to be laid out before the rows have rectangles that can be clicked.
  QApplication::processEvents();
  fPlat->bSumma->click();
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].text,
            QString("Выделено: 0 шт. платежек\nна сумму     %1").arg(ToQ(CurrToStrF(0))));
  EXPECT_EQ(dialogs->shown[0].button, QMessageBox::Yes);

  // Two rows chosen with the mouse; Ctrl+S in the grid sums them too.
  QTableView* view = fPlat->dbgPlat->View();
  double expected = 0;
  // The plain click on row 0 starts a selection; the Ctrl click on row 2 adds to it and leaves row
  // 1 out.
  for (int row : {0, 2}) {
    const QRect r = view->visualRect(view->model()->index(row, 1));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, row == 0 ? Qt::NoModifier : Qt::ControlModifier,
                      r.center());
    // A click also makes its row current, so the field read here belongs to the row just chosen.
    expected += F("SUMMA")->AsFloat();
  }
  // The sum has to visit the selected orders, so the current record is noted first to check that
  // it comes back.
  const int current = Plat().RecNo();
  QTest::keyClick(view, Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(dialogs->shown.size(), 2u);
  EXPECT_EQ(dialogs->shown[1].text,
            QString("Выделено: 2 шт. платежек\nна сумму     %1").arg(ToQ(CurrToStrF(expected))));
  EXPECT_EQ(Plat().RecNo(), current) << "back on the order it started from";
  Shot(fPlat, "register");
}

TEST_F(RegisterTest, NewTakesThePayerFromTheSettings) {
  // A new name is stored first, so the new order can only have it from the settings.
  FSet->hdsSet.Edit();
  FSet->hdsSet.FieldByName("NAMEKLI")->SetAsString("ООО \"Новый плательщик\"");
  FSet->hdsSet.Post();
  const int count = Plat().RecordCount();
  // The command shows the editor modally; "ОК" confirms the order.
  QTimer::singleShot(0, [] { fEditPl->btnOK->click(); });
  // Returns only when the modal editor has closed, which is why the click on "ОК" is queued before
  // this line.
  fPlat->cmNewPP->trigger();
  EXPECT_EQ(Plat().RecordCount(), count + 1);
  // Browse means that the order was posted, not left open in an edit.
  EXPECT_EQ(Plat().State(), TDataSetState::Browse);
  EXPECT_EQ(F("DNAME")->AsString(), "ООО \"Новый плательщик\"");
  EXPECT_EQ(F("DINN")->AsString(), FSet->GetSetValuePath("INNKLI"));
  EXPECT_EQ(F("DCOUNT")->AsString(), FSet->GetSetValuePath("ACCOUNT"));
  EXPECT_EQ(F("DBBIK")->AsString(), FSet->GetSetValuePath("BIK"));
  // Without this check two empty BIKs would pass as equal.
  EXPECT_FALSE(F("DBBIK")->AsString().empty());
  EXPECT_EQ(F("DATEPL")->AsDateTime(), Today());
  EXPECT_FALSE(F("IFINQP")->AsBoolean());
  EXPECT_EQ(F("VIA")->AsInteger(), 0);
  EXPECT_TRUE(dialogs->Errors().empty());
}

TEST_F(RegisterTest, CopyGetsTodayAndANewID) {
  Plat().First();
  const int sourceId = F("ID")->AsInteger();
  const std::string kname = F("KNAME")->AsString();
  const std::string dest = F("DEST")->AsString();
  const double summa = F("SUMMA")->AsFloat();
  int highest = 0;
  // The largest ID is searched for over all orders, since the last record need not hold it; the
  // copy must get this value plus one.
  for (Plat().First(); !Plat().Eof(); Plat().Next()) highest = std::max(highest, F("ID")->AsInteger());
  Plat().First();

  // The command shows the editor modally; "ОК" confirms the order.
  QTimer::singleShot(0, [] { fEditPl->btnOK->click(); });
  // The walk above moved the table, so First() was called again to make the intended source order
  // current.
  fPlat->cmCopyPP->trigger();
  EXPECT_TRUE(dialogs->Errors().empty());
  EXPECT_EQ(Plat().State(), TDataSetState::Browse);
  EXPECT_EQ(Plat().RecNo(), Plat().RecordCount()) << "on the copy";
  EXPECT_EQ(F("ID")->AsInteger(), highest + 1);
  EXPECT_NE(F("ID")->AsInteger(), sourceId);
  EXPECT_EQ(F("KNAME")->AsString(), kname);
  EXPECT_EQ(F("DEST")->AsString(), dest);
  EXPECT_DOUBLE_EQ(F("SUMMA")->AsFloat(), summa);
  for (const char* date : {"DATE", "DATEPL", "DATECR"}) EXPECT_EQ(F(date)->AsDateTime(), Today()) << date;
  EXPECT_FALSE(F("IFINQP")->AsBoolean());
  EXPECT_EQ(F("VIA")->AsInteger(), 0);
}

TEST_F(RegisterTest, DeleteAsksFirst) {
  const std::string number = F("NOMPL")->AsString();
  // The first command is answered with no and the second with yes, so both delete actions are
  // tried on the same order.
  dialogs->confirmAnswers = {false, true};
  fPlat->cmDelPP->trigger();
  EXPECT_EQ(F("NOMPL")->AsString(), number);
  fPlat->cmDel->trigger();
  ASSERT_EQ(dialogs->shown.size(), 2u);
  // The question stands in the caption, leading blank included, and the text stays empty.
  EXPECT_EQ(dialogs->shown[0].caption, " Удалить запись ?");
  EXPECT_TRUE(dialogs->shown[0].text.isEmpty());
  // Deletion is judged by the number having vanished, so the order deleted must not share its
  // number with another.
  EXPECT_EQ(Shown().count(number), 0u);
}

// Prepares the workspace without starting the program, so a test can remove a file first and then
// call Start() itself.
class MissingCodeListTest : public AppTest {
 protected:
  void SetUp() override {
    // Has to be set before the base SetUp, which reads it to decide whether to start.
    startAtSetUp = false;
    AppTest::SetUp();
  }
};

TEST_F(MissingCodeListTest, ErrorBoxThenTheWindowOpens) {
  std::filesystem::remove("DATA/kbk1.dbf");
  Start();
  ASSERT_EQ(dialogs->Errors().size(), 1u);
  EXPECT_EQ(dialogs->Errors()[0], "Cannot find file DATA/kbk1.dbf");
  ASSERT_NE(fPlat, nullptr);
  EXPECT_TRUE(dm->hdsPlat.Active());
  EXPECT_TRUE(dm->hdsSet.Active());
  // One missing file leaves these three code lists closed but gives a single error box; the
  // register and the settings open all the same.
  EXPECT_FALSE(dm->hKBK.Active());
  EXPECT_FALSE(dm->hOsn_Pl.Active());
  EXPECT_FALSE(dm->hTip_platega.Active());
  EXPECT_FALSE(dm->TablesOpened);
}

}  // namespace
}  // namespace orvex::test
