// The data grid: it reads only the rows it shows, draws each cell through
// the callback with that row current, keeps a multi-selection of bookmarks,
// and deletes with the standard confirmation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <map>
#include <set>

#include "platform/widgets/DBGrid.h"
#include "platform/widgets/DialogService.h"
#include "tests/platform/widgets/widgets_fixture.h"

namespace orvex::test {
namespace {

// Drives a TDBGrid bound to a counting in-memory table with mouse and key events, then judges it
// by the data set's current record, the selection and what the draw callback receives. The
// constructor lays out the grid, opens the set and shows the window before a test body starts, so
// rows are already in place to click. Read limits are measured from a counter the test zeroes
// first, which keeps set-up out of the count. PaintRows hooks the draw callback for one repaint
// and leaves the records drawn selected in selectedDrawn.
class GridTest : public ::testing::Test {
 protected:
  explicit GridTest(int records = 2000) : table(records) {
    grid.resize(400, 10 * 20 + 30);
    grid.SetRowHeight(20);
    TGridOptions o;
    o.multiSelect = true;
    grid.SetOptions(o);
    grid.AddColumn("NUM", "Номер", 60);
    grid.AddColumn("NAME", "Имя", 200);
    grid.SetDataSource(&table.source);
    table.set.Open();
    grid.show();
    QApplication::processEvents();
  }

  // The NUM values the callback saw per row, painted once.
  std::map<int, int> PaintRows() {
    std::map<int, int> seen;
    grid.OnDrawColumnCell = [&](QPainter&, const QRect& cell, int column, TColumn& col,
                                TGridDrawState state) {
      if (column != 0) return;
      // The cell's top gives the row: 40 with 20-pixel rows is row 2.
      const int row = cell.top() / grid.RowHeight();
      seen[row] = col.field->AsInteger();
      if (state & gdSelected) selectedDrawn.insert(col.field->AsInteger());
    };
    selectedDrawn.clear();
    // repaint() draws before it returns, while update() would leave the map empty here.
    grid.View()->viewport()->repaint();
    // The handler refers to the local map, so a paint after this method returned would write to a
    // dead object.
    grid.OnDrawColumnCell = nullptr;
    return seen;
  }

  int CurrentNum() { return table.set.FieldByName("NUM")->AsInteger(); }

  void Click(int row, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // row counts visible rows from 0: with the table's top in view, row 2 is record 3.
    const QRect r = grid.View()->visualRect(grid.View()->model()->index(row, 1));
    QTest::mouseClick(grid.View()->viewport(), Qt::LeftButton, mods, r.center());
  }

  // Declared before the grid so that it is destroyed after it; the grid is bound to its source.
  NumberedTable table;
  TDBGrid grid;
  std::set<int> selectedDrawn;
};

TEST_F(GridTest, ReadsOnlyTheVisibleWindowWhenScrolling) {
  const int rows = grid.VisibleRowCount();
  ASSERT_GE(rows, 8);
  ASSERT_LE(rows, 12);
  EXPECT_EQ(grid.View()->model()->rowCount(), rows);

  table.set.reads = 0;
  table.set.Last();
  EXPECT_LE(table.set.reads, rows + 3) << "Last reads the last screen only";
  EXPECT_EQ(CurrentNum(), 2000);

  table.set.reads = 0;
  QTest::keyClick(grid.View(), Qt::Key_Home);
  QTest::keyClick(grid.View(), Qt::Key_PageDown);
  // With 10 visible rows the limit is 36 reads for both keys.
  EXPECT_LE(table.set.reads, 3 * rows + 6) << "a screenful of scrolling reads about a screenful";

  // The rows painted are consecutive records, the current one among them
  // and drawn selected.
  const std::map<int, int> seen = PaintRows();
  ASSERT_EQ(static_cast<int>(seen.size()), rows);
  // If the top row shows 11, row 3 must show 14.
  for (const auto& [row, num] : seen) EXPECT_EQ(num, seen.begin()->second + row);
  EXPECT_TRUE(selectedDrawn.count(CurrentNum()));
  EXPECT_EQ(selectedDrawn.size(), 1u);
}

TEST_F(GridTest, ScrollBarFollowsTheRecordNumber) {
  table.set.Last();
  QApplication::processEvents();
  EXPECT_EQ(grid.RowBar()->value(), grid.RowBar()->maximum());
  grid.RowBar()->triggerAction(QAbstractSlider::SliderToMinimum);
  EXPECT_EQ(CurrentNum(), 1);
  grid.RowBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_EQ(CurrentNum(), 2);
}

TEST_F(GridTest, MultiSelectionByMouseAndKeys) {
  EXPECT_EQ(grid.SelectedCount(), 0);
  Click(2);
  EXPECT_EQ(CurrentNum(), 3);
  EXPECT_EQ(grid.SelectedCount(), 1);
  // Rows 5 and 7 are records 6 and 8, which join record 3; the second Ctrl+click on row 5 removes
  // record 6.
  Click(5, Qt::ControlModifier);
  Click(7, Qt::ControlModifier);
  EXPECT_EQ(grid.SelectedCount(), 3);
  Click(5, Qt::ControlModifier);  // toggles off
  EXPECT_EQ(grid.SelectedCount(), 2);

  grid.GotoSelection(1);
  EXPECT_EQ(CurrentNum(), 8);
  grid.GotoSelection(0);
  EXPECT_EQ(CurrentNum(), 3);

  // Selected rows are drawn selected besides the current one.
  PaintRows();
  EXPECT_EQ(selectedDrawn, (std::set<int>{3, 8}));

  QTest::keyClick(grid.View(), Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(grid.View(), Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(grid.SelectedCount(), 4);  // 3, 4, 5 and 8
  // A plain arrow key clears the selection, whereas a plain click selects the clicked row.
  QTest::keyClick(grid.View(), Qt::Key_Down);
  EXPECT_EQ(grid.SelectedCount(), 0);

  Click(1);
  Click(4, Qt::ShiftModifier);
  EXPECT_EQ(grid.SelectedCount(), 4);  // rows 1..4
}

TEST_F(GridTest, CtrlDeleteAsksTheStandardConfirmation) {
  ScriptedDialogs dialogs;
  Click(0);
  // The answers are used in order: the first key press is declined, the second deletes.
  dialogs.confirmAnswers = {false, true};
  QTest::keyClick(grid.View(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(table.set.StoredCount(), 2000);
  QTest::keyClick(grid.View(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(table.set.StoredCount(), 1999);
  ASSERT_EQ(dialogs.shown.size(), 2u);
  EXPECT_EQ(dialogs.shown[0].text, "Delete record?");
  EXPECT_EQ(CurrentNum(), 2);

  // Record 1 is gone, so rows 0, 1 and 3 are records 2, 3 and 5; deleting them leaves 1999 - 3 =
  // 1996.
  Click(0);
  Click(1, Qt::ControlModifier);
  Click(3, Qt::ControlModifier);
  dialogs.confirmAnswers = {true};
  QTest::keyClick(grid.View(), Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(dialogs.shown.back().text, "Delete all selected records?");
  EXPECT_EQ(table.set.StoredCount(), 1996);
  EXPECT_EQ(grid.SelectedCount(), 0);
}

TEST_F(GridTest, KeysGoFirstToTheHandlerAndDoubleClickRuns) {
  int dbl = 0;
  grid.OnDblClick = [&] { ++dbl; };
  // Returning true consumes the key, so the grid stays on record 1.
  grid.OnKeyDown = [](QKeyEvent* e) { return e->key() == Qt::Key_Down; };
  QTest::keyClick(grid.View(), Qt::Key_Down);
  EXPECT_EQ(CurrentNum(), 1);
  const QRect r = grid.View()->visualRect(grid.View()->model()->index(1, 0));
  QTest::mouseDClick(grid.View()->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
  EXPECT_EQ(dbl, 1);
}

TEST_F(GridTest, ShowsTitlesAndRendersCells) {
  EXPECT_EQ(grid.View()->model()->headerData(1, Qt::Horizontal).toString(), "Имя");
  EXPECT_EQ(grid.View()->model()->data(grid.View()->model()->index(0, 1)).toString(), "name 1");
  const QImage picture = grid.grab().toImage();
  EXPECT_FALSE(picture.isNull());
}

}  // namespace
}  // namespace orvex::test
