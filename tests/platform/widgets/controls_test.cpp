// The data-aware controls, the edit masks, the navigator bar, the dialog
// service and the error box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "platform/db_common.h"
#include "platform/widgets/DBControls.h"
#include "platform/widgets/DBNavigator.h"
#include "platform/widgets/DialogService.h"
#include "platform/widgets/ErrorBox.h"
#include "tests/platform/widgets/widgets_fixture.h"

namespace orvex::test {
namespace {

// Gives each test an open table of five records and scripted dialogs, whose lists of shown boxes
// and errors the tests read. The controls are locals of the test bodies, so they are destroyed
// before the table and data source they are bound to; a control made a member would have to be
// declared after table to keep that order.
class ControlsTest : public ::testing::Test {
 protected:
  ControlsTest() : table(5) { table.set.Open(); }
  TField* F(const char* name) { return table.set.FieldByName(name); }
  NumberedTable table;
  ScriptedDialogs dialogs;
};

TEST_F(ControlsTest, EditTypingEditsAndPostWritesTheField) {
  TDBEdit edit;
  edit.SetDataSource(&table.source);
  edit.SetDataField("NAME");
  EXPECT_EQ(edit.text(), "name 1");

  table.set.Next();
  EXPECT_EQ(edit.text(), "name 2") << "follows scrolling";

  edit.setFocus();
  // The keys are sent straight to the widget, so this works although the edit was not shown.
  QTest::keyClicks(&edit, "X");
  EXPECT_EQ(table.set.State(), TDataSetState::Edit);
  EXPECT_EQ(edit.text(), "name 2X");
  EXPECT_EQ(edit.maxLength(), 30) << "typing is limited to the field";
  // The edit has not been left, so posting itself has to fetch the typed text; otherwise the
  // record would be stored with the old name.
  table.set.Post();
  EXPECT_EQ(F("NAME")->AsString(), "name 2X");

  // Escape drops what was typed.
  QTest::keyClicks(&edit, "YZ");
  // Escape brings back the field's value, here the posted "name 2X", not the text from before the
  // first edit. The set is still cancelled separately below.
  QTest::keyClick(&edit, Qt::Key_Escape);
  EXPECT_EQ(edit.text(), "name 2X");
  table.set.Cancel();
  EXPECT_EQ(F("NAME")->AsString(), "name 2X");
}

TEST_F(ControlsTest, EditShowsDisplayTextUntilEntered) {
  // The handler gives two texts for one value: the bracketed one for showing and the plain one for
  // editing.
  F("NAME")->OnGetText = [](TField& f, std::string& text, bool display) {
    text = display ? "<" + f.AsString() + ">" : f.AsString();
  };
  TDBEdit edit;
  edit.SetDataSource(&table.source);
  edit.SetDataField("NAME");
  EXPECT_EQ(edit.text(), "<name 1>");
  edit.show();
  // Focus events arrive only in an active window, and only once events are processed. The
  // assertion on hasFocus stops the test where the platform gives no focus, since the checks after
  // it would mean nothing.
  QApplication::setActiveWindow(&edit);
  edit.setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(edit.hasFocus());
  EXPECT_EQ(edit.text(), "name 1");
  QTest::keyClicks(&edit, "Z");
  // Losing focus must first write the typed text and then switch to the display text. Had the
  // display text been used for editing, its brackets would end up in the stored name.
  edit.clearFocus();
  QApplication::processEvents();
  EXPECT_EQ(F("NAME")->AsString(), "name 1Z") << "leaving the edit writes the field";
  EXPECT_EQ(edit.text(), "<name 1Z>");
}

TEST_F(ControlsTest, DisplayTextLongerThanTheFieldIsShownWhole) {
  // An account of 20 digits shows grouped in 24 characters.
  const std::string shown(40, 'x');
  F("NAME")->OnGetText = [&](TField& f, std::string& text, bool display) {
    text = display ? shown : f.AsString();
  };
  TDBEdit edit;
  edit.SetDataSource(&table.source);
  edit.SetDataField("NAME");
  EXPECT_EQ(edit.text().toStdString(), shown);
  edit.show();
  QApplication::setActiveWindow(&edit);
  edit.setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(edit.hasFocus());
  EXPECT_EQ(edit.text(), "name 1");
  // Forty keys go past the limit whatever remains of the old text.
  QTest::keyClicks(&edit, QString(40, 'y'));
  EXPECT_EQ(edit.text().size(), 30) << "typing stops at the field's size";
  edit.clearFocus();
  QApplication::processEvents();
  EXPECT_EQ(edit.text().toStdString(), shown);
}

TEST_F(ControlsTest, RefusedEditShowsTheErrorAndTheFieldAgain) {
  TDBEdit edit;
  edit.SetDataSource(&table.source);
  edit.SetDataField("NAME");
  // The set refuses just the next edit. The key that asked for it must not stay in the box, or the
  // user would see text that no record holds, and the refusal is reported once.
  table.set.FailEdits = 1;
  QTest::keyClicks(&edit, "Q");
  EXPECT_EQ(table.set.State(), TDataSetState::Browse);
  EXPECT_EQ(edit.text(), "name 1");
  ASSERT_EQ(dialogs.Errors().size(), 1u);
}

TEST_F(ControlsTest, CheckBoxComboAndLookupWriteAtOnce) {
  TDBCheckBox check(QStringLiteral("Готово"));
  check.SetDataSource(&table.source);
  check.SetDataField("DONE");
  EXPECT_TRUE(check.isChecked());
  check.click();
  EXPECT_EQ(table.set.State(), TDataSetState::Edit);
  // The field has changed before any post or loss of focus: a click is a complete choice, unlike
  // typing.
  EXPECT_FALSE(F("DONE")->AsBoolean());
  table.set.Post();

  TDBComboBox combo;
  combo.SetItems({"C0", "C1", "C2"});
  combo.SetDataSource(&table.source);
  combo.SetDataField("CODE");
  EXPECT_EQ(combo.currentText(), "C1");
  // Qt emits activated only for a choice made by the user, not for an index set from code, so the
  // test emits it to play the user.
  emit combo.activated(2);
  EXPECT_EQ(F("CODE")->AsString(), "C2");
  table.set.Post();

  CodeList codes;
  codes.set.Open();
  // Moves the list off its first record, so that the check below can tell whether filling the
  // lookup from this set left its position alone.
  codes.set.Last();
  TDBLookupCombo lookup;
  lookup.SetLookupSource(&codes.source);
  lookup.SetLookupField("VALUE");
  lookup.SetLookupDisplay("VALUE;NAME");
  lookup.SetDataSource(&table.source);
  lookup.SetDataField("CODE");
  ASSERT_EQ(lookup.ListCount(), 3);
  // The combo step above posted C2 into this record. The two display fields are joined by two
  // blanks.
  EXPECT_EQ(lookup.currentText(), "C2  two");
  EXPECT_EQ(codes.set.FieldByName("VALUE")->AsString(), "C2") << "list position kept";
  int changes = 0;
  lookup.OnChange = [&] { ++changes; };
  emit lookup.activated(0);
  EXPECT_EQ(F("CODE")->AsString(), "C0");
  EXPECT_EQ(changes, 1);
  table.set.Post();
  // Moving to another record has to look up the shown row anew: record 1 now holds C0 and record 2
  // holds C2.
  table.set.Next();
  EXPECT_EQ(lookup.currentText(), "C2  two");  // record 2: C2
}

TEST_F(ControlsTest, MemoWritesOnPost) {
  TDBMemo memo;
  memo.SetDataSource(&table.source);
  memo.SetDataField("NOTE");
  EXPECT_TRUE(memo.toPlainText().isEmpty());
  memo.setFocus();
  QTest::keyClicks(&memo, "line one");
  EXPECT_EQ(table.set.State(), TDataSetState::Edit);
  // The typed text becomes part of the record only here; until then the key presses have merely
  // put the set in edit mode.
  table.set.Post();
  EXPECT_EQ(F("NOTE")->AsString(), "line one");
}

// The designer's mask has three parts split by semicolons: the mask, whether its fixed characters
// are kept in the text (1) or dropped (0), and the character shown for blanks. qt is the input
// mask made from it, and text is what MaskedText returns after typed is entered.
struct MaskCase {
  const char* designer;
  const char* qt;
  const char* typed;
  const char* text;
};

TEST(EditMask, DesignerMasksBecomeInputMasks) {
  // The digit signs swap meaning: an optional digit is 9 for the designer and 0 for Qt, a required
  // one is 0 for the designer and 9 for Qt. In the first row four digits of nine are typed and the
  // text is filled with five blanks. The other two rows differ only in the middle part, so the
  // points are kept in one and dropped in the other.
  const MaskCase cases[] = {
      {"999999999;1;_", "000000000;_", "0445", "0445     "},
      {"00.00.0000;1;_", "99.99.9999;_", "01022003", "01.02.2003"},
      {"00.00.0000;0;_", "99.99.9999;_", "01022003", "01022003"},
  };
  for (const MaskCase& c : cases) {
    const TEditMask mask = TEditMask::Parse(c.designer);
    EXPECT_EQ(mask.qtMask, c.qt) << c.designer;
    TMaskEdit edit;
    edit.SetEditMask(c.designer);
    QTest::keyClicks(&edit, c.typed);
    EXPECT_EQ(edit.MaskedText(), c.text) << c.designer;
  }
}

TEST_F(ControlsTest, NavigatorButtonsHintsAndActions) {
  TDBNavigator bar;
  bar.SetDataSource(&table.source);
  int visible = 0;
  for (int i = 0; i < kNavigateButtonCount; ++i) {
    // The bar itself is not shown, so isVisible would be false for all buttons; isVisibleTo asks
    // whether a button would appear if the bar did.
    visible += bar.Button(static_cast<TNavigateBtn>(i))->isVisibleTo(&bar) ? 1 : 0;
  }
  EXPECT_EQ(visible, 11);
  // Hints go to buttons by position, and the list may be shorter than the row of buttons.
  bar.SetHints({"Перейти к первой записи", "Предыдущая запись"});
  EXPECT_EQ(bar.Button(TNavigateBtn::Prior)->toolTip(), "Предыдущая запись");

  EXPECT_FALSE(bar.Button(TNavigateBtn::First)->isEnabled());
  EXPECT_FALSE(bar.Button(TNavigateBtn::Post)->isEnabled());
  bar.Button(TNavigateBtn::Last)->click();
  EXPECT_EQ(F("NUM")->AsInteger(), 5);
  EXPECT_FALSE(bar.Button(TNavigateBtn::Next)->isEnabled());

  // Copy starts a new record filled from the current one, so the name of record 5 appears while
  // the set is inserting. Nothing is stored until Post, which makes the count 6.
  bar.Button(TNavigateBtn::Copy)->click();
  EXPECT_EQ(table.set.State(), TDataSetState::Insert);
  EXPECT_EQ(F("NAME")->AsString(), "name 5");
  EXPECT_TRUE(bar.Button(TNavigateBtn::Post)->isEnabled());
  bar.Button(TNavigateBtn::Post)->click();
  EXPECT_EQ(table.set.StoredCount(), 6);

  // The answers are used up in order: the first Delete is declined and leaves six records, the
  // second is confirmed and leaves five. Both have asked.
  dialogs.confirmAnswers = {false, true};
  bar.Button(TNavigateBtn::Delete)->click();
  EXPECT_EQ(table.set.StoredCount(), 6);
  bar.Button(TNavigateBtn::Delete)->click();
  EXPECT_EQ(table.set.StoredCount(), 5);
  EXPECT_EQ(dialogs.shown.size(), 2u);

  // The error has to be caught within the click, as Qt does not support exceptions passing through
  // its event handling. The set stays in edit mode, so the user's changes are not lost.
  table.set.FailPosts = 1;
  bar.Button(TNavigateBtn::Edit)->click();
  bar.Button(TNavigateBtn::Post)->click();
  EXPECT_EQ(dialogs.Errors().size(), 1u) << "a refused post reaches the error box";
  EXPECT_EQ(table.set.State(), TDataSetState::Edit);
}

TEST(DialogService, ScriptedAnswersAndTheErrorBox) {
  ScriptedDialogs dialogs;
  // An empty optional stands for Cancel and gives back the default "7"; the second call takes
  // "42".
  dialogs.inputAnswers = {std::nullopt, QString("42")};
  EXPECT_EQ(InputBox("Ввод", "Число:", "7"), "7") << "Cancel returns the default";
  EXPECT_EQ(InputBox("Ввод", "Число:", "7"), "42");
  dialogs.confirmAnswers = {true};
  EXPECT_TRUE(ConfirmYesNo(" Удалить запись ?", ""));
  // The single scripted answer was used by the call before, so this one falls back to No.
  EXPECT_FALSE(ConfirmYesNo(" Удалить запись ?", "")) << "default answer";
  ShowMessage("Готово");
  EXPECT_EQ(dialogs.Informations(), std::vector<QString>{"Готово"});

  // RunHandler returns false for an abort just as for an error; the difference is only that no box
  // appears.
  EXPECT_FALSE(RunHandler([] { throw EAbort(); }));
  EXPECT_TRUE(dialogs.Errors().empty()) << "EAbort is silent";
  EXPECT_FALSE(RunHandler([] { throw std::runtime_error("Cannot find file DATA/kbk1.dbf"); }));
  EXPECT_EQ(dialogs.Errors(), std::vector<QString>{"Cannot find file DATA/kbk1.dbf"});
  EXPECT_TRUE(RunHandler([] {}));
}

// The standard boxes are as wide as their caption needs, however short
// their text: the Delete command asks " Удалить запись ?" over no text.
TEST(DialogService, StandardBoxesLeaveRoomForTheirCaption) {
  const QString caption = " Удалить запись ?";
  QSize shownSize;
  QString shownTitle;
  // Queued before the box is opened, because ConfirmYesNo does not return until the box is closed.
  // The box's own event loop runs this, which measures the box and then closes it; without the key
  // press the test would hang.
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    shownSize = box->size();
    shownTitle = box->windowTitle();
    QTest::keyClick(box, Qt::Key_Escape);
  });
  // No scripted dialogs exist in this test, so a real box opens. Escape counts as No.
  EXPECT_FALSE(ConfirmYesNo(caption, ""));
  EXPECT_EQ(shownTitle, caption);
  // Measured in bold, the wider case, so that the caption also fits where the title bar draws it
  // bold.
  QFont bold = QApplication::font();
  bold.setBold(true);
  EXPECT_GE(shownSize.width(), QFontMetrics(bold).horizontalAdvance(caption) + 100) << shownSize.width();

  // The same for a message box with a long caption over a two-letter text, this time closed with
  // Return. shownSize is overwritten, so the check below measures this box and not the first.
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    shownSize = box->size();
    QTest::keyClick(box, Qt::Key_Return);
  });
  Dialogs().Information("Очень длинный заголовок сообщения о результате", "Да");
  EXPECT_GE(shownSize.width(),
            QFontMetrics(bold).horizontalAdvance("Очень длинный заголовок сообщения о результате") + 100);
}

}  // namespace
}  // namespace orvex::test
