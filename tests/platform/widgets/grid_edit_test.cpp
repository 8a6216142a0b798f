// Editing in the data grid's cells with real keys: typing, F2 and a double
// click open the editor, Enter writes and posts, Escape cancels, Tab and the
// row keys write and move, Insert and Down past the last row add records, a
// refused edit leaves the cell as it was, a read-only grid edits nothing, a
// text field takes no more than its size, and the grid still reads only the
// records it shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "platform/widgets/DBGrid.h"
#include "platform/widgets/DialogService.h"
#include "tests/platform/widgets/widgets_fixture.h"
#include "tests/support/key_typing.h"

namespace orvex::test {
namespace {

class GridEditTest : public ::testing::Test {
 protected:
  explicit GridEditTest(int records = 500) : table(records) {
    grid.resize(420, 10 * 20 + 30);
    grid.SetRowHeight(20);
    grid.AddColumn("NUM", "Номер", 60);
    grid.AddColumn("NAME", "Имя", 200);
    grid.AddColumn("CODE", "Код", 60);
    grid.SetDataSource(&table.source);
    table.set.Open();
    ShowActive(&grid);
    grid.View()->setFocus();
    QApplication::processEvents();
  }

  // Makes the cell of the row's column current with a click.
  void ClickCell(int row, int column) {
    QTest::mouseClick(grid.View()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCenter(row, column));
  }
  // A double click as the mouse makes it: a click, then the double click.
  void DoubleClickCell(int row, int column) {
    ClickCell(row, column);
    QTest::mouseDClick(grid.View()->viewport(), Qt::LeftButton, Qt::NoModifier, CellCenter(row, column));
  }
  QPoint CellCenter(int row, int column) {
    return grid.View()->visualRect(grid.View()->model()->index(row, column)).center();
  }
  std::string Text(const char* field) { return table.set.FieldByName(field)->AsString(); }
  std::string Stored(int row, const char* field) { return table.set.StoredText(row, field); }
  TDataSetState State() { return table.set.State(); }
  bool Editing() { return grid.EditorMode() && FocusedWidget() == grid.InplaceEditor(); }

  NumberedTable table;
  TDBGrid grid;
  ScriptedDialogs dialogs;
};

TEST_F(GridEditTest, TypingEditsTheCellAndEnterPostsIt) {
  ClickCell(1, 1);
  EXPECT_EQ(grid.SelectedIndex(), 1);
  table.set.reads = 0;
  TypeText("Петров");
  ASSERT_TRUE(Editing());
  EXPECT_EQ(grid.InplaceEditor()->text(), "Петров") << "the first key replaces the cell's text";
  EXPECT_EQ(State(), TDataSetState::Edit);
  EXPECT_EQ(Stored(1, "NAME"), "name 2") << "nothing written before Enter";
  PressKey(Qt::Key_Return);
  EXPECT_FALSE(grid.EditorMode());
  EXPECT_EQ(FocusedWidget(), grid.View());
  EXPECT_EQ(State(), TDataSetState::Browse);
  EXPECT_EQ(Stored(1, "NAME"), "Петров");
  EXPECT_LE(table.set.reads, 2 * grid.VisibleRowCount() + 6)
      << "editing reads about the window, not the table";

  // F2 edits the text from its end; Enter on a cell opens the editor too.
  PressKey(Qt::Key_F2);
  ASSERT_TRUE(Editing());
  TypeText("-Водкин");
  PressKey(Qt::Key_Enter);
  EXPECT_EQ(Stored(1, "NAME"), "Петров-Водкин");
  PressKey(Qt::Key_Return);
  EXPECT_TRUE(Editing());
  EXPECT_EQ(State(), TDataSetState::Browse) << "opening the editor alone does not edit";
  PressKey(Qt::Key_Escape);
  EXPECT_FALSE(grid.EditorMode());

  // A double click opens the editor on the clicked cell when no handler takes it.
  DoubleClickCell(3, 2);
  ASSERT_TRUE(Editing());
  EXPECT_EQ(grid.SelectedIndex(), 2);
  EXPECT_EQ(grid.InplaceEditor()->text(), "C1");
  EXPECT_EQ(Text("NUM"), "4");
}

TEST_F(GridEditTest, EscapeDropsTheTextAndTheEdit) {
  ClickCell(0, 1);
  PressKey(Qt::Key_F2);
  TypeText("XYZ");
  ASSERT_EQ(State(), TDataSetState::Edit);
  PressKey(Qt::Key_Escape);
  EXPECT_FALSE(grid.EditorMode());
  EXPECT_EQ(State(), TDataSetState::Browse);
  EXPECT_EQ(Text("NAME"), "name 1");
  EXPECT_EQ(Stored(0, "NAME"), "name 1");

  // A cell written with Tab is dropped with the rest of the record.
  TypeText("A");
  PressKey(Qt::Key_Tab);
  ASSERT_TRUE(Editing());
  EXPECT_EQ(grid.SelectedIndex(), 2);
  EXPECT_EQ(Text("NAME"), "A") << "Tab wrote the field";
  TypeText("Q");
  PressKey(Qt::Key_Escape);
  EXPECT_EQ(State(), TDataSetState::Browse);
  EXPECT_EQ(Text("NAME"), "name 1");
  EXPECT_EQ(Text("CODE"), "C1");
}

TEST_F(GridEditTest, RowKeysWriteAndPostAndAddRecords) {
  ClickCell(0, 2);
  TypeText("K9");
  PressKey(Qt::Key_Down);
  EXPECT_FALSE(grid.EditorMode());
  EXPECT_EQ(State(), TDataSetState::Browse);
  EXPECT_EQ(Stored(0, "CODE"), "K9") << "leaving the row posted";
  EXPECT_EQ(Text("NUM"), "2");

  // Down on the last record appends one, and only one while it is untouched.
  PressKey(Qt::Key_End);
  PressKey(Qt::Key_Down);
  EXPECT_EQ(State(), TDataSetState::Insert);
  PressKey(Qt::Key_Down);
  EXPECT_EQ(State(), TDataSetState::Insert);
  TypeText("N1");
  PressKey(Qt::Key_Return);
  EXPECT_EQ(table.set.StoredCount(), 501);
  EXPECT_EQ(Stored(500, "CODE"), "N1");
  // Escape drops a new record; Insert makes one at the current row.
  PressKey(Qt::Key_Down);
  EXPECT_EQ(State(), TDataSetState::Insert);
  PressKey(Qt::Key_Escape);
  EXPECT_EQ(State(), TDataSetState::Browse);
  EXPECT_EQ(table.set.StoredCount(), 501);
  PressKey(Qt::Key_Insert);
  EXPECT_EQ(State(), TDataSetState::Insert);
  TypeText("I");
  PressKey(Qt::Key_Up);
  EXPECT_EQ(State(), TDataSetState::Browse);
  EXPECT_EQ(table.set.StoredCount(), 502);
}

TEST_F(GridEditTest, TextFieldTakesNoMoreThanItsSize) {
  ClickCell(0, 2);  // CODE: 4 characters
  TypeText("ABCDEFG");
  EXPECT_EQ(grid.InplaceEditor()->text(), "ABCD");
  PressKey(Qt::Key_Return);
  EXPECT_EQ(Stored(0, "CODE"), "ABCD");
}

TEST_F(GridEditTest, RefusedEditLeavesTheCellAsItWas) {
  ClickCell(2, 1);
  table.set.FailEdits = 1;
  TypeText("Z");
  ASSERT_EQ(dialogs.Errors(), std::vector<QString>{"Edit refused"});
  EXPECT_FALSE(grid.EditorMode());
  EXPECT_EQ(State(), TDataSetState::Browse);
  EXPECT_EQ(Text("NAME"), "name 3");
  EXPECT_EQ(FocusedWidget(), grid.View());
  // The next try goes through.
  TypeText("Z");
  EXPECT_EQ(State(), TDataSetState::Edit);
  PressKey(Qt::Key_Return);
  EXPECT_EQ(Stored(2, "NAME"), "Z");
}

TEST_F(GridEditTest, ReadOnlyGridsAndColumnsEditNothing) {
  struct Case {
    const char* what;
    bool editingOption, readOnlyColumn, readOnlySet, rowSelect;
    bool addsRecords;  // Insert and Down past the last row still add
  };
  const Case cases[] = {
      {"editing off", false, false, false, false, false},
      {"read-only column", true, true, false, false, true},
      {"read-only data set", true, false, true, false, false},
      {"row select", true, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TGridOptions o;
    o.editing = c.editingOption;
    o.rowSelect = c.rowSelect;
    grid.SetOptions(o);
    grid.Column(1).readOnly = c.readOnlyColumn;
    table.set.ReadOnlySet = c.readOnlySet;
    ClickCell(0, 1);
    EXPECT_FALSE(grid.CanEditCell());
    TypeText("W");
    PressKey(Qt::Key_F2);
    PressKey(Qt::Key_Return);
    DoubleClickCell(1, 1);
    if (!c.addsRecords) {
      PressKey(Qt::Key_Insert);
      PressKey(Qt::Key_End);
      PressKey(Qt::Key_Down);
    }
    EXPECT_FALSE(grid.EditorMode());
    EXPECT_EQ(State(), TDataSetState::Browse);
    EXPECT_EQ(table.set.StoredCount(), 500);
    EXPECT_EQ(Stored(0, "NAME"), "name 1");
    PressKey(Qt::Key_Home);
  }
  EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(GridEditTest, LeavingTheGridWritesTheCell) {
  QLineEdit other;
  other.show();
  ClickCell(0, 1);
  TypeText("Q");
  ASSERT_TRUE(Editing());
  QApplication::setActiveWindow(&grid);
  grid.InplaceEditor()->clearFocus();
  QApplication::processEvents();
  EXPECT_FALSE(grid.EditorMode());
  EXPECT_EQ(State(), TDataSetState::Edit) << "the record waits for its post";
  EXPECT_EQ(Text("NAME"), "Q");
  table.set.Post();
  EXPECT_EQ(Stored(0, "NAME"), "Q");
}

}  // namespace
}  // namespace orvex::test
