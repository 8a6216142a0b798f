// The purpose and VAT description of the editor: opening splits DEST, the
// 210-character rule when typing, pasting and leaving, OK's refusal, the VAT
// buttons, and DEST written back on closing.
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "platform/widgets/QtText.h"
#include "tests/payments/windows/editor_fixture.h"

namespace orvex::test {
namespace {

// The default letter is Cyrillic ж, one QChar but two bytes in UTF-8, so these texts also tell
// character counts from byte counts.
QString Letters(int n, QChar c = QChar(0x0436)) {
  return QString(n, c);
}

class EditorDest : public EditorTest {
 protected:
  QPlainTextEdit* dest() { return Control<QPlainTextEdit>("Dest"); }
  QLineEdit* nds() { return Control<QLineEdit>("NDS"); }
  QString counter() { return Control<QGroupBox>("gbDest")->title(); }
  // The text is split when the editor is shown. The window is therefore hidden, DEST replaced in
  // the pending record, and the window shown again to read it.
  void OpenWithDest(const std::string& text) {
    OpenOrder(2);
    fEditPl->hide();
    SetField("DEST", text);
    ShowEditor();
  }
};

// The counter follows from the split parts: 15 characters of purpose, 2 for the break and 7 of VAT
// text make 24, and 210 - 24 = 186. Without a VAT part the break still counts, so 18 characters
// leave 190.
TEST_F(EditorDest, OpeningSplitsDestAtTheFirstLineBreak) {
  struct Case {
    const char* dest;
    const char* purpose;
    const char* vat;
    const char* counter;
  };
  const Case cases[] = {
      {"Оплата по счету\r\nБез НДС", "Оплата по счету", "Без НДС", " Назначение платежа (186)"},
      {"Оплата без разрыва", "Оплата без разрыва", "", " Назначение платежа (190)"},
      {"", "", "", " Назначение платежа (208)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest);
    OpenWithDest(c.dest);
    EXPECT_EQ(dest()->toPlainText(), QString::fromUtf8(c.purpose));
    EXPECT_EQ(nds()->text(), QString::fromUtf8(c.vat));
    EXPECT_EQ(counter(), QString::fromUtf8(c.counter));
    // The texts as opened are also kept aside, split in the same way.
    EXPECT_EQ(fEditPl->SavedDest, c.purpose);
    EXPECT_EQ(fEditPl->SavedNds, c.vat);
  }
  EXPECT_EQ(fEditPl->windowTitle(), QStringLiteral("Редактировать ПП 2"));
  EXPECT_EQ(dm->hdsPlat.State(), TDataSetState::Edit);
}

// Starts from 200 + 2 + 7 = 209 characters, so exactly one more fits. The VAT button itself moves
// the focus to the VAT text, which is why the purpose has to be focused again before typing.
TEST_F(EditorDest, TypingStopsAtTwoHundredTenCharacters) {
  OpenWithDest(Letters(200).toStdString());
  Control<QToolButton>("bNDS0")->click();
  EXPECT_EQ(nds()->text(), QStringLiteral("Без НДС"));
  EXPECT_EQ(Focused(), nds());
  EXPECT_EQ(counter(), QStringLiteral(" Назначение платежа (1)"));

  Focus(dest());
  dest()->moveCursor(QTextCursor::End);
  Type(dest(), QStringLiteral("ab"));  // the second is refused
  EXPECT_EQ(dest()->toPlainText(), Letters(200) + QStringLiteral("a"));
  EXPECT_EQ(counter(), QStringLiteral(" Назначение платежа (0)"));
  // At 210 every typed character goes, Backspace included, in both controls.
  Key(dest(), Qt::Key_Backspace, QStringLiteral("\b"));
  // The 200 letters and the "a" are all still there, as Backspace was refused.
  EXPECT_EQ(dest()->toPlainText().size(), 201);
  Focus(nds());
  Type(nds(), QStringLiteral("x"));
  EXPECT_EQ(nds()->text(), QStringLiteral("Без НДС"));
  // Delete is no typed character: it still removes one.
  Focus(dest());
  dest()->moveCursor(QTextCursor::Start);
  Key(dest(), Qt::Key_Delete);
  EXPECT_EQ(dest()->toPlainText().size(), 200);
  EXPECT_EQ(counter(), QStringLiteral(" Назначение платежа (1)"));
}

// The sign is replaced while typing, in the purpose as well as in the VAT text. Enter in the
// purpose acts as a move to the next control and leaves the text alone.
TEST_F(EditorDest, NumeroSignBecomesLatinNAndEnterLeavesForVo) {
  OpenWithDest("Счет ");
  Focus(dest());
  dest()->moveCursor(QTextCursor::End);
  Type(dest(), QStringLiteral("№5"));
  EXPECT_EQ(dest()->toPlainText(), QStringLiteral("Счет N5"));
  Enter(dest());
  EXPECT_EQ(dest()->toPlainText(), QStringLiteral("Счет N5"));  // no line break
  EXPECT_EQ(Focused()->objectName(), QStringLiteral("VO"));
  Focus(nds());
  Type(nds(), QStringLiteral("№"));
  EXPECT_EQ(nds()->text(), QStringLiteral("N"));
}

// Pasting gets past the limit for typed characters: T = 150 + 2 + 70 = 222. The check comes when
// the VAT text loses the focus; it shows one message and cuts 72 characters, leaving 78 and a
// counter of 210 - 150 = 60.
TEST_F(EditorDest, PastingIntoVatAndLeavingCutsThePurpose) {
  OpenWithDest(Letters(150).toStdString());
  Focus(nds());
  QApplication::clipboard()->setText(Letters(70, QLatin1Char('v')));
  // Ctrl+V is sent with its control character as text, as a keyboard would deliver it.
  Key(nds(), Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);
  EXPECT_EQ(nds()->text().size(), 70);
  EXPECT_EQ(dest()->toPlainText().size(), 150);  // nothing cut before leaving
  Focus(Control<QWidget>("VO"));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], QStringLiteral("Суммарная длина полей \"Назначение платежа\" и \"Описание НДС\" "
                                          "превышает 210 символов. Исправьте пожалуйста."));
  EXPECT_EQ(dest()->toPlainText(), Letters(78));
  EXPECT_EQ(counter(), QStringLiteral(" Назначение платежа (60)"));
}

// A paste into the purpose is cut straight away and without a message, unlike one into the VAT
// text, which waits until the focus leaves.
TEST_F(EditorDest, PastingIntoThePurposeCutsAtOnceAndJoinsLines) {
  OpenWithDest("\r\nВ т.ч. НДС - 22% - 220-00");  // VAT text of 25 characters
  Focus(dest());
  QApplication::clipboard()->setText(Letters(190));
  Key(dest(), Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);
  // T = 190 + 2 + 25 = 217 > 210: one cut of 27 leaves 163.
  EXPECT_EQ(dest()->toPlainText(), Letters(163));
  EXPECT_TRUE(Messages().empty());

  // Emptied first so that the second paste shows only how line breaks are handled: CR LF and a
  // lone LF each become one blank.
  dest()->clear();
  QApplication::clipboard()->setText(QStringLiteral("Оплата\r\nпо счету\nN 5"));
  Key(dest(), Qt::Key_V, QStringLiteral("\x16"), Qt::ControlModifier);
  EXPECT_EQ(dest()->toPlainText(), QStringLiteral("Оплата по счету N 5"));
}

TEST_F(EditorDest, OkRefusesTooLongTextsAndKeepsTheWindow) {
  // A stored DEST that is too long opens uncut; leaving the purpose and OK
  // say so, and nothing is written.
  OpenWithDest((Letters(150) + QStringLiteral("\r\n") + Letters(70, QLatin1Char('v'))).toStdString());
  EXPECT_EQ(dest()->toPlainText().size(), 150);
  EXPECT_EQ(counter(), QStringLiteral(" Назначение платежа (-12)"));
  Focus(dest());
  Focus(Control<QWidget>("VO"));
  // Leaving the purpose only reports the excess and does not cut: all 150 letters remain, while
  // leaving the VAT text after a paste would shorten them.
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_EQ(dest()->toPlainText().size(), 150);
  Control<QPushButton>("btnOK")->click();
  EXPECT_EQ(Messages().size(), 2u);
  EXPECT_TRUE(fEditPl->isVisible());
  // The record is still being edited, so the refused OK has not posted it.
  EXPECT_EQ(dm->hdsPlat.State(), TDataSetState::Edit);
}

// The amount is text because it is typed into the control key by key.
struct VatCase {
  const char* button;
  const char* summa;
  const char* text;
};

// Each text comes from the amount on the screen: 48750.50 at 22% gives 48750.50 * 22 / 122 =
// 8791.07.
TEST_F(EditorDest, EachVatButtonWritesItsText) {
  const VatCase cases[] = {
      {"bNDS0", "1100", "Без НДС"},
      {"bNDS5", "1050", "В т.ч. НДС - 5% - 50-00"},
      {"bNDS7", "100", "В т.ч. НДС - 7% - 6-54"},
      {"bNDS10", "1100", "В т.ч. НДС - 10% - 100-00"},
      {"bNDS10", "100", "В т.ч. НДС - 10% - 9-09"},
      {"bNDS10", "0", "В т.ч. НДС - 10% - 0-00"},
      {"bNDS22", "1220", "В т.ч. НДС - 22% - 220-00"},
      {"bNDS22", "48750.50", "В т.ч. НДС - 22% - 8791-07"},
  };
  OpenOrder(2);
  for (const VatCase& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " " + c.summa);
    // The amount as typed, not yet written to the field.
    auto* summa = Control<QLineEdit>("Summa");
    Focus(summa);
    summa->selectAll();
    Type(summa, QString::fromLatin1(c.summa));
    // click() does not move the focus by itself, so the amount control has not been left when the
    // button's handler reads it.
    Control<QToolButton>(c.button)->click();
    EXPECT_EQ(nds()->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(Focused(), nds());
    // The order's own purpose stays in place during this test, so the expected counter is worked
    // out from the text on the screen.
    EXPECT_EQ(counter(), QString::fromUtf8(order::DestCaption(FromQ(dest()->toPlainText()), c.text).c_str()));
  }
}

// Runs two sessions on the same order. The first is closed and posts its texts; the second is
// cancelled and must return to what the first one saved, not to "Старое".
TEST_F(EditorDest, ClosingWritesPurposeAndVatIntoDestCancelPutsThemBack) {
  OpenWithDest("Старое\r\nБез НДС");
  dest()->setPlainText(QStringLiteral("Новое назначение"));
  Control<QToolButton>("bNDS10")->click();
  fEditPl->close();  // closing otherwise than by Cancel saves
  EXPECT_FALSE(fEditPl->isVisible());
  EXPECT_EQ(dm->hdsPlat.State(), TDataSetState::Browse);
  // No amount is typed here, so 4431-86 is the tax contained in the sample order's own amount and
  // changes if the sample data does.
  EXPECT_EQ(Field("DEST"), "Новое назначение\r\nВ т.ч. НДС - 10% - 4431-86");

  ShowEditor();
  dest()->setPlainText(QStringLiteral("Другое"));
  Control<QPushButton>("btnCancel")->click();
  EXPECT_FALSE(fEditPl->isVisible());
  // Cancel restores the control as well as the record, so the hidden editor does not keep the
  // discarded text.
  EXPECT_EQ(dest()->toPlainText(), QStringLiteral("Новое назначение"));
  EXPECT_EQ(Field("DEST"), "Новое назначение\r\nВ т.ч. НДС - 10% - 4431-86");
}

}  // namespace
}  // namespace orvex::test
