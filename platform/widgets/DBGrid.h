// The data grid: a QTableView over the records of a data source, drawn
// through a draw callback, with multi-selection by bookmarks.
//
// The view never walks the table. Its model holds exactly the rows of the
// grid's data link window: as many records as fit the viewport (the link's
// BufferCount), which the data set keeps buffered. Scrolling moves the data
// set (MoveBy, First, Last, SetRecNo); the set rereads only the window and the
// link tells the model, which repaints. The vertical scroll bar is the
// grid's own: it shows RecNo of RecordCount when the set is sequenced, else
// the three positions first / somewhere / last.
//
// While a cell is painted, the link's active record is the cell's row, so
// the fields of the data set read that row; the draw callback sees the same.
//
// Selection: the active row is drawn selected (row select, always shown);
// with MultiSelect, the rows chosen with the mouse (Ctrl toggles, Shift
// extends within the window) or with Shift+arrows are kept as a sorted list
// of bookmarks: SelectedCount(), GotoSelection(n). A plain click selects the
// clicked row alone; a plain arrow key clears the list.
//
// Keys: arrows, PgUp/PgDn, Ctrl+Home/Ctrl+End (Home/End too); Ctrl+Delete
// deletes the current record (or every selected one) after the standard
// confirmation when ConfirmDelete. OnKeyDown sees every key first, those
// typed into the cell editor too.
//
// The current cell: the active row and the current column (SelectedIndex),
// which Left/Right, a click and (with the tabs option) Tab/Shift+Tab move;
// it is drawn framed inside the highlighted row. With rowSelect the whole row
// is the current cell and nothing is edited in place.
//
// In-place editing (editing option on, the column not read-only, its field
// and the data set modifiable): F2, Enter, a double click (when OnDblClick is
// not set) or a typed character opens a line editor on the current cell (the
// character replaces the cell's text). The editor is a data-aware edit bound
// to the column's field only while it is open: its first change puts the set
// into edit state (a refusal, such as a record locked by another workstation,
// goes to the error box and the cell stays as it was), it takes no more
// characters than a text field holds, and the set's post writes what it
// holds. Enter writes the field and posts the record; Tab moves the editor
// along the row writing the field; Up/Down/PgUp/PgDn and a click on another
// row write the field and move, which posts; Escape drops the cell's text and
// cancels the record's edit before OnKeyDown sees it (a handler that closes
// the window on Escape finds nothing to post); leaving the grid writes the
// field. Insert
// inserts a record, and Down on the last row appends one (not while a new
// record is still untouched). A scroll, reread or close of the set closes
// the editor. Without the editing option the grid is read-only.
#pragma once

#include <QFont>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db_datasource.h"
#include "platform/db_fields.h"

class QScrollBar;

namespace orvex {

// The state of a drawn cell.
enum TGridDrawFlag : unsigned { gdSelected = 1u, gdFocused = 2u, gdFixed = 4u };
using TGridDrawState = unsigned;

struct TColumn {
  std::string fieldName;  // empty: a column drawn only by the callback
  QString title;
  int width = 64;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
  Qt::Alignment titleAlignment = Qt::AlignCenter;
  bool titleBold = false;
  // The cell is never edited in place (a read-only field is not either).
  bool readOnly = false;
  TField* field = nullptr;  // bound while the set is open
};

struct TGridOptions {
  bool editing = true;     // cells are edited in place
  bool tabs = true;        // Tab and Shift+Tab move between the columns of the row
  bool rowSelect = false;  // the row is the current cell; no in-place editing
  bool titles = true;
  bool indicator = true;
  bool columnResize = true;
  bool rowLines = true;
  bool colLines = true;
  bool confirmDelete = true;
  bool cancelOnExit = true;
  bool multiSelect = false;
};

class TDBGrid : public QFrame {
 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  void SetDataSource(TDataSource* source);
  TDataSource* DataSource() const;
  TDataSet* DataSet() const;

  // --- columns ---
  int AddColumn(const std::string& fieldName, const QString& title, int width);
  TColumn& Column(int index) { return columns_.at(static_cast<std::size_t>(index)); }
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  void SetColumnWidth(int index, int width);
  int ColumnWidth(int index) const;

  // --- look ---
  void SetOptions(const TGridOptions& options);
  const TGridOptions& Options() const { return options_; }
  void SetRowHeight(int pixels);
  int RowHeight() const { return rowHeight_; }
  void SetTitleFont(const QFont& font);
  // Draw the cell in the standard way before the callback (or alone).
  bool DefaultDrawing = true;

  // --- events ---
  // cell: the cell's rectangle; column: its index; the set reads the row.
  std::function<void(QPainter& painter, const QRect& cell, int column, TColumn& col, TGridDrawState state)>
      OnDrawColumnCell;
  std::function<void()> OnDblClick;
  // True when the handler consumed the key.
  std::function<bool(QKeyEvent* event)> OnKeyDown;
  QMenu* PopupMenu = nullptr;

  // --- selection ---
  int SelectedCount() const { return static_cast<int>(selected_.size()); }
  // Makes the n-th selected record (0-based, in the set's bookmark order) current.
  void GotoSelection(int n);
  const std::vector<TBookmark>& SelectedRows() const { return selected_; }
  bool CurrentRowSelected() const;
  void SetCurrentRowSelected(bool selected);
  void ClearSelection();

  // --- the window ---
  // Rows of records the grid shows (the link's BufferCount).
  int VisibleRowCount() const;
  // Cells painted since the last ResetPaintCount (for measurements).
  long long CellsPainted() const { return cellsPainted_; }
  void ResetPaintCount() { cellsPainted_ = 0; }
  QTableView* View() const;
  QScrollBar* RowBar() const { return rowBar_; }
  // The rectangle of a cell in grid coordinates (row of the window).
  QRect CellRect(int row, int column) const;
  // The window row of the data set's active record (for an editor over it).
  int ActiveRow() const;

  // Deletes after the standard confirmation (when ConfirmDelete): the
  // selected records, or the current one.
  void DeleteWithConfirmation();

  // --- the current cell and its editor ---
  // The current column (0 when there is none).
  int SelectedIndex() const { return selectedIndex_; }
  void SetSelectedIndex(int column);
  // The current cell can be edited in place now.
  bool CanEditCell() const;
  // Opens the editor on the current cell; typed (one key's text) replaces
  // the cell's text as the first input. False when the cell cannot be edited.
  bool ShowEditor(const QString& typed = {});
  // Closes the editor; what it holds and did not write is dropped.
  void HideEditor();
  // Writes the open editor's text into its field and closes the editor
  // (true with no editor open); false when the field refused the text (the
  // error went to the error box), the editor staying open with it. The
  // record is not posted.
  bool WriteEditor();
  bool EditorMode() const;
  // The cell editor (hidden and unbound while closed).
  QLineEdit* InplaceEditor() const;

 private:
  class Link;
  class Model;
  class Delegate;
  class View_;
  class InplaceEdit;
  friend class Link;
  friend class Model;
  friend class Delegate;
  friend class View_;
  friend class InplaceEdit;

  void BindColumns();
  void Refresh();
  void UpdateScrollBar();
  void ScrollAction(int action);
  void LayoutRows();
  void ClickRow(int row, Qt::KeyboardModifiers modifiers);
  bool Key(QKeyEvent* event);
  bool GridKey(QKeyEvent* event);
  bool CellKey(QKeyEvent* event);
  void MoveDown(bool extend);
  bool TabColumn(bool next);
  bool EditorKey(QKeyEvent* event);
  bool EditorTab(bool next);
  void EditorFocusLost();
  bool WriteCell();
  void CancelCell();
  void PlaceEditor();
  bool IsCurrentCell(int row, int column) const;
  void MoveKeyed(int distance, bool extend);
  TBookmark RowBookmark(int row);
  void Select(const TBookmark& bookmark, bool selected);
  bool IsSelected(const TBookmark& bookmark) const;
  bool RowSelected(int row);
  void ExitGrid();

  std::unique_ptr<Link> link_;
  Model* model_ = nullptr;
  View_* view_ = nullptr;
  InplaceEdit* editor_ = nullptr;
  int selectedIndex_ = 0;
  bool hidingEditor_ = false;
  QScrollBar* rowBar_ = nullptr;
  std::vector<TColumn> columns_;
  std::vector<TBookmark> selected_;
  TGridOptions options_;
  int rowHeight_ = 18;
  long long cellsPainted_ = 0;
  bool updatingBar_ = false;
};

}  // namespace orvex
