// The data grid: its data link, the model of the link's window, the cell
// delegate that hands painting to the draw callback, the view that turns
// mouse and keys into moves of the data set, the row scroll bar, and the
// in-place editor of the current cell.
#include "platform/widgets/DBGrid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

#include "platform/db_dataset.h"
#include "platform/widgets/DBControls.h"
#include "platform/widgets/DialogService.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/QtText.h"

namespace orvex {

namespace {

// While alive, the link's active record is row (reads see that record).
class RowScope {
 public:
  // Scopes must end in the reverse order of their start, because each one puts back the row it
  // found. Restoring in the destructor also covers a read that throws.
  RowScope(TDataLink& link, int row) : link_(link), saved_(link.ActiveRecord()) {
    link_.SetActiveRecord(row);
  }
  ~RowScope() { link_.SetActiveRecord(saved_); }
  RowScope(const RowScope&) = delete;
  RowScope& operator=(const RowScope&) = delete;

 private:
  TDataLink& link_;
  int saved_;
};

// The three positions of the bar when the set cannot tell its RecNo.
constexpr int kBarFirst = 0;
// The gaps beside the middle give the slider room in both directions: at 1 or 3 ScrollAction moves
// nothing, and only the ends jump to the first or last record.
constexpr int kBarMiddle = 2;
constexpr int kBarLast = 4;

QPixmap IndicatorPixmap(TDataSetState state, bool selected) {
  QPixmap pm(10, 12);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  // The marker follows the set's state: a star for a new record, an I-beam for one being edited,
  // otherwise an arrow. A dot at the left is added when the record is selected.
  if (state == TDataSetState::Insert) {
    p.setPen(QPen(Qt::black, 1.5));
    p.drawLine(5, 1, 5, 11);
    p.drawLine(1, 3, 9, 9);
    p.drawLine(9, 3, 1, 9);
  } else if (state == TDataSetState::Edit) {
    p.setPen(QPen(Qt::black, 1.5));
    p.drawLine(5, 1, 5, 11);
    p.drawLine(2, 1, 8, 1);
    p.drawLine(2, 11, 8, 11);
  } else {
    QPainterPath arrow;
    arrow.moveTo(2, 1);
    arrow.lineTo(8, 6);
    arrow.lineTo(2, 11);
    arrow.closeSubpath();
    p.drawPath(arrow);
  }
  if (selected) p.drawEllipse(QPointF(1.5, 6), 1.5, 1.5);
  return pm;
}

}  // namespace

// ---------------------------------------------------------------------------
// The link
// ---------------------------------------------------------------------------

class TDBGrid::Link : public TDataLink {
 public:
  explicit Link(TDBGrid& grid) : grid_(grid) {}

 protected:
  // The editor stands on one record: a scroll, a reread (post, cancel,
  // insert), a new layout or closing the set ends it.
  void ActiveChanged() override {
    // The editor is closed before BindColumns replaces the field pointers, and the repaint comes
    // last, when the columns have their new fields.
    grid_.HideEditor();
    grid_.BindColumns();
    grid_.Refresh();
  }
  void DataSetChanged() override {
    grid_.HideEditor();
    grid_.Refresh();
  }
  void DataSetScrolled(int) override {
    grid_.HideEditor();
    grid_.Refresh();
  }
  void LayoutChanged() override {
    grid_.HideEditor();
    grid_.BindColumns();
    grid_.Refresh();
  }
  // The editor stays open here and in EditingChanged: its own first keystroke puts the set into
  // edit state and its commit changes the field, so closing it on these notices would end each
  // input at once.
  void RecordChanged(TField*) override { grid_.Refresh(); }
  void EditingChanged() override { grid_.Refresh(); }

 private:
  TDBGrid& grid_;
};

// ---------------------------------------------------------------------------
// The model: the rows of the link's window
// ---------------------------------------------------------------------------

class TDBGrid::Model : public QAbstractTableModel {
 public:
  explicit Model(TDBGrid& grid) : QAbstractTableModel(&grid), grid_(grid) {}

  // rows_ is the count the view has been told, which can lag behind the link's RecordCount until
  // Sync. It changes only between the begin and end calls that Qt's model protocol asks for.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : grid_.ColumnCount();
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    TColumn& col = grid_.Column(index.column());
    // A row can lie beyond the window for a moment, when the link already holds fewer records and
    // Sync has not run yet.
    if (col.field == nullptr || index.row() >= grid_.link_->RecordCount()) return {};
    RowScope scope(*grid_.link_, index.row());
    return ToQ(col.field->DisplayText());
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal) {
      if (section < 0 || section >= grid_.ColumnCount()) return {};
      const TColumn& col = grid_.Column(section);
      switch (role) {
        case Qt::DisplayRole:
          return col.title;
        case Qt::TextAlignmentRole:
          return QVariant::fromValue(col.titleAlignment);
        case Qt::FontRole: {
          QFont f = grid_.View()->horizontalHeader()->font();
          f.setBold(col.titleBold);
          return f;
        }
        default:
          return {};
      }
    }
    // The marker is drawn for the active row alone. Active() is tested before the state is used,
    // because a closed set has no record to mark.
    if (role == Qt::DecorationRole && section == grid_.link_->ActiveRecord() && grid_.link_->Active()) {
      return IndicatorPixmap(grid_.DataSet()->State(), grid_.RowSelected(section));
    }
    if (role == Qt::DisplayRole) return QString();
    return {};
  }

  // Brings the row count to the window's and repaints every row.
  void Sync() {
    const int rows = grid_.link_->Active() ? grid_.link_->RecordCount() : 0;
    // Rows are added or removed at the end whichever records came or went: from 5 to 8 rows the
    // view is told of 5 to 7. That is enough because the dataChanged below makes it read all rows
    // again.
    if (rows > rows_) {
      beginInsertRows({}, rows_, rows - 1);
      rows_ = rows;
      endInsertRows();
    } else if (rows < rows_) {
      beginRemoveRows({}, rows, rows_ - 1);
      rows_ = rows;
      endRemoveRows();
    }
    // With no rows or no columns the lower right index would be invalid, so nothing is announced.
    if (rows_ > 0 && grid_.ColumnCount() > 0) {
      emit dataChanged(index(0, 0), index(rows_ - 1, grid_.ColumnCount() - 1));
      emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
    }
  }

  void ColumnsChanged() {
    // A full reset, because the number of columns has already changed without the insert calls the
    // view expects. AddColumn sets the column widths again afterwards for the same reason.
    beginResetModel();
    rows_ = grid_.link_->Active() ? grid_.link_->RecordCount() : 0;
    endResetModel();
  }

 private:
  TDBGrid& grid_;
  int rows_ = 0;
};

// ---------------------------------------------------------------------------
// The delegate: cell painting
// ---------------------------------------------------------------------------

class TDBGrid::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(TDBGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int row = index.row();
    const int column = index.column();
    if (row >= grid_.link_->RecordCount() || column >= grid_.ColumnCount()) return;
    TGridDrawState state = 0;
    // Everything that depends on the active record is worked out before the RowScope below. Inside
    // the scope the painted row is the active one, so each row would look current.
    const bool active = row == grid_.link_->ActiveRecord();
    if (active || grid_.RowSelected(row)) state |= gdSelected;
    const bool focused = grid_.View()->hasFocus() || grid_.EditorMode();
    // With row select the whole active row counts as focused, otherwise just the selected column.
    // An open editor holds the focus in the view's place, so EditorMode() counts as focus too.
    if (active && focused && (grid_.options_.rowSelect || column == grid_.selectedIndex_)) state |= gdFocused;
    TColumn& col = grid_.Column(column);
    const bool currentCell = grid_.IsCurrentCell(row, column);
    RowScope scope(*grid_.link_, row);
    ++grid_.cellsPainted_;
    // The callback may change the pen, font or clipping; save and restore keep that from reaching
    // the next cell. It runs after the default drawing and so paints over it.
    painter->save();
    if (grid_.DefaultDrawing) DrawDefault(*painter, option.rect, col, state, currentCell);
    if (grid_.OnDrawColumnCell) {
      try {
        grid_.OnDrawColumnCell(*painter, option.rect, column, col, state);
      } catch (const std::exception&) {
        // A cell that cannot be read is left as drawn; painting goes on.
      }
    }
    painter->restore();
  }

 private:
  // The current cell of a grid without row select is drawn in the base
  // colour inside a frame of the highlight, so the row stays marked and the
  // cell that keys edit stands out.
  void DrawDefault(QPainter& p, const QRect& rect, const TColumn& col, TGridDrawState state,
                   bool currentCell) const {
    const QPalette& pal = grid_.View()->palette();
    const bool selected = (state & gdSelected) != 0 && !currentCell;
    p.fillRect(rect, selected ? pal.highlight() : pal.base());
    if (currentCell) {
      p.setPen(QPen(pal.highlight().color(), 2));
      // A pen two pixels wide is centred on its line, so moving the frame in by one pixel keeps it
      // inside the cell.
      p.drawRect(QRectF(rect).adjusted(1, 1, -1, -1));
    }
    if (col.field == nullptr) return;
    p.setPen(selected ? pal.highlightedText().color() : pal.text().color());
    QString text;
    // A value that cannot be read leaves the background and the frame, and the error does not
    // escape into Qt's painting.
    try {
      text = ToQ(col.field->DisplayText());
    } catch (const std::exception&) {
      return;
    }
    const QRect inner = rect.adjusted(2, 0, -2, 0);
    p.drawText(inner, static_cast<int>(col.alignment),
               p.fontMetrics().elidedText(text, Qt::ElideRight, inner.width()));
  }

  TDBGrid& grid_;
};

// ---------------------------------------------------------------------------
// The view
// ---------------------------------------------------------------------------

class TDBGrid::View_ : public QTableView {
 public:
  explicit View_(TDBGrid& grid) : QTableView(&grid), grid_(grid) {
    // Qt's own selection, editors and vertical scrolling are switched off: selection is kept by
    // bookmark in the grid, editing uses the InplaceEdit, and the view holds just the rows of the
    // link's window, so rowBar_ does the scrolling.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFocusPolicy(Qt::StrongFocus);
    setWordWrap(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setFixedWidth(14);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    const QModelIndex index = indexAt(event->position().toPoint());
    // Taking the focus makes an open cell editor commit its text while its record is still the
    // active one; only then does the click change column and row.
    setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton && index.isValid()) {
      grid_.SetSelectedIndex(index.column());
      grid_.ClickRow(index.row(), event->modifiers());
    } else if (event->button() == Qt::RightButton && index.isValid() &&
               index.row() != grid_.link_->ActiveRecord()) {
      grid_.ClickRow(index.row(), Qt::NoModifier);
    }
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent* event) override { event->accept(); }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) {
      // A double-click handler replaces the opening of the editor. The first press of the double
      // click has already made this cell the current one.
      if (grid_.OnDblClick) {
        RunHandler(grid_.OnDblClick);
      } else {
        grid_.ShowEditor();
      }
    }
    event->accept();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (!grid_.Key(event)) QTableView::keyPressEvent(event);
  }
  void wheelEvent(QWheelEvent* event) override {
    // A wheel notch is 120 units and turning up is positive, hence the minus sign: -240 gives -2
    // notches and MoveBy(2). A delta below one notch divides to 0 and moves nothing.
    const int notches = event->angleDelta().y() / 120;
    if (notches != 0 && grid_.DataSet() != nullptr && grid_.DataSet()->Active()) {
      RunHandler([&] { grid_.DataSet()->MoveBy(-notches); });
    }
    event->accept();
  }
  void resizeEvent(QResizeEvent* event) override {
    QTableView::resizeEvent(event);
    grid_.LayoutRows();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QTableView::focusOutEvent(event);
    const Qt::FocusReason r = event->reason();
    // The focus going into the cell editor stays in the grid.
    const bool toEditor = QApplication::focusWidget() == grid_.InplaceEditor();
    // Switching windows or opening a popup does not count as leaving, so an untouched new record
    // survives it. The repaint below is needed because the focus is part of how a cell is drawn.
    if (r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason && !toEditor) grid_.ExitGrid();
    viewport()->update();
  }
  void focusInEvent(QFocusEvent* event) override {
    QTableView::focusInEvent(event);
    viewport()->update();
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    if (grid_.PopupMenu != nullptr) grid_.PopupMenu->exec(event->globalPos());
    event->accept();
  }
  // Tab first tries the next column; when TabColumn refuses, because tabs are off or the row ends,
  // the focus goes on to the next control.
  bool focusNextPrevChild(bool next) override { return grid_.TabColumn(next) || LeaveGrid(next); }

 public:
  // Tab past the row's last (or first) column: on to the next control.
  bool LeaveGrid(bool next) { return QWidget::focusNextPrevChild(next); }

 private:
  TDBGrid& grid_;
};

// ---------------------------------------------------------------------------
// The cell editor: a data-aware edit over the viewport, whose keys the grid
// sees first.
// ---------------------------------------------------------------------------

class TDBGrid::InplaceEdit : public TDBEdit {
 public:
  // The key that opened the editor, given to the edit itself (the grid's
  // handler has seen it already).
  void Feed(QKeyEvent* event) { TDBEdit::keyPressEvent(event); }

  // TDBEdit's constructor has already connected textEdited, and Qt calls slots in the order of
  // connection. AfterInput therefore runs when TextEdited has already tried to start the edit.
  InplaceEdit(TDBGrid& grid, QWidget* parent) : TDBEdit(parent), grid_(grid) {
    setObjectName(QStringLiteral("InplaceEditor"));
    setFrame(false);
    hide();
    // After the edit's own handling of a change: a change the set refused
    // leaves nothing to edit here.
    connect(this, &QLineEdit::textEdited, this, [this] { AfterInput(); });
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (grid_.EditorKey(event)) return;
    TDBEdit::keyPressEvent(event);
    // Keys the line edit does not use end here: the grid has seen them.
    event->accept();
  }
  void focusOutEvent(QFocusEvent* event) override {
    TDBEdit::focusOutEvent(event);
    const Qt::FocusReason r = event->reason();
    // The base class has committed by now. hidingEditor_ marks a focus change made by HideEditor
    // itself, which must not be handled as the user leaving.
    if (!grid_.hidingEditor_ && r != Qt::ActiveWindowFocusReason && r != Qt::PopupFocusReason) {
      grid_.EditorFocusLost();
    }
  }
  bool focusNextPrevChild(bool next) override {
    // Hiding a widget that has the focus makes Qt look for the next one through this method.
    // During HideEditor that must not run EditorTab, which would write and open cells.
    if (grid_.hidingEditor_) return QWidget::focusNextPrevChild(next);
    return grid_.EditorTab(next);
  }

 private:
  void AfterInput() {
    // A bound field without edit state after a keystroke means that the set refused the edit.
    if (Field() != nullptr && !Binding().Link().Editing()) grid_.HideEditor();
  }

  TDBGrid& grid_;
};

// ---------------------------------------------------------------------------
// TDBGrid
// ---------------------------------------------------------------------------

TDBGrid::TDBGrid(QWidget* parent) : QFrame(parent), link_(std::make_unique<Link>(*this)) {
  setFrameShape(QFrame::StyledPanel);
  view_ = new View_(*this);
  view_->setFrameShape(QFrame::NoFrame);
  model_ = new Model(*this);
  view_->setModel(model_);
  view_->setItemDelegate(new Delegate(*this));
  editor_ = new InplaceEdit(*this, view_->viewport());
  // The editor is a widget over the viewport and not part of the table's layout, so it has to be
  // moved whenever columns are resized or scrolled.
  connect(view_->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { PlaceEditor(); });
  connect(view_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { PlaceEditor(); });
  rowBar_ = new QScrollBar(Qt::Vertical, this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  layout->addWidget(view_);
  layout->addWidget(rowBar_);
  setFocusProxy(view_);
  // actionTriggered reports the user's actions and not setValue, and a released slider is handled
  // as one more move, so that its last position is applied.
  connect(rowBar_, &QScrollBar::actionTriggered, this, [this](int action) { ScrollAction(action); });
  connect(rowBar_, &QScrollBar::sliderReleased, this, [this] { ScrollAction(QAbstractSlider::SliderMove); });
  // Applied last, since these calls reach LayoutRows and Refresh, which use the view, the model,
  // the bar and the editor.
  SetRowHeight(rowHeight_);
  SetOptions(options_);
}

// The view goes first, while this is still a whole grid: its last focus
// and paint events reach back here.
TDBGrid::~TDBGrid() {
  // Closing the editor discards its pending text and needs the link and the view, so it comes
  // before both are taken apart.
  HideEditor();
  link_->SetDataSource(nullptr);
  delete view_;
  view_ = nullptr;
}

void TDBGrid::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  BindColumns();
  LayoutRows();
  Refresh();
}

TDataSource* TDBGrid::DataSource() const {
  return link_->DataSource();
}

TDataSet* TDBGrid::DataSet() const {
  return link_->DataSet();
}

QTableView* TDBGrid::View() const {
  return view_;
}

int TDBGrid::AddColumn(const std::string& fieldName, const QString& title, int width) {
  TColumn col;
  col.fieldName = fieldName;
  col.title = title;
  col.width = width;
  columns_.push_back(col);
  BindColumns();
  model_->ColumnsChanged();
  // The model reset loses the widths in the view, so they are set again for all columns and not
  // just for the new one.
  for (int i = 0; i < ColumnCount(); ++i)
    view_->setColumnWidth(i, columns_[static_cast<std::size_t>(i)].width);
  return ColumnCount() - 1;
}

void TDBGrid::SetColumnWidth(int index, int width) {
  Column(index).width = width;
  view_->setColumnWidth(index, width);
}

int TDBGrid::ColumnWidth(int index) const {
  // Asks the view, because the user may have dragged the column; TColumn::width holds the width
  // given in code.
  return view_->columnWidth(index);
}

void TDBGrid::SetOptions(const TGridOptions& options) {
  options_ = options;
  view_->horizontalHeader()->setVisible(options.titles);
  view_->verticalHeader()->setVisible(options.indicator);
  // The table can only show its lines in both directions or in none, so either option turns on
  // both.
  view_->setShowGrid(options.rowLines || options.colLines);
  view_->horizontalHeader()->setSectionResizeMode(options.columnResize ? QHeaderView::Interactive
                                                                       : QHeaderView::Fixed);
  // Without multiple selection no bookmarks may remain, or DeleteWithConfirmation could still act
  // on several records.
  if (!options.multiSelect) selected_.clear();
  if (!options.editing || options.rowSelect) HideEditor();
}

void TDBGrid::SetRowHeight(int pixels) {
  // The lower bound also protects LayoutRows, which divides by this height. The header's minimum
  // is lowered before the new height is set, as it would otherwise hold back small rows.
  rowHeight_ = std::max(4, pixels);
  view_->verticalHeader()->setMinimumSectionSize(1);
  view_->verticalHeader()->setDefaultSectionSize(rowHeight_);
  LayoutRows();
}

void TDBGrid::SetTitleFont(const QFont& font) {
  view_->horizontalHeader()->setFont(font);
  const int height = QFontMetrics(font).height() + 6;
  view_->horizontalHeader()->setFixedHeight(height);
  LayoutRows();
}

void TDBGrid::BindColumns() {
  // The columns keep pointers to the set's fields, which are used only while it is open. On a
  // closed set they become null, and the painting and editing code tests for that.
  TDataSet* ds = link_->Active() ? DataSet() : nullptr;
  for (TColumn& col : columns_) {
    col.field = (ds != nullptr && !col.fieldName.empty()) ? ds->FindField(col.fieldName) : nullptr;
  }
}

int TDBGrid::VisibleRowCount() const {
  // The size of the window and not the number of records in it, so a page step stays the same when
  // the window is only partly filled.
  return link_->BufferCount();
}

void TDBGrid::LayoutRows() {
  const int height = view_->viewport()->height();
  // Only whole rows count: a height of 205 with rows of 20 gives 10. At least one row is kept, so
  // the link always has room for the active record even before the grid has a size.
  const int rows = std::max(1, height / rowHeight_);
  if (rows != link_->BufferCount()) {
    RunHandler([&] { link_->SetBufferCount(rows); });
  }
  Refresh();
  PlaceEditor();
}

void TDBGrid::Refresh() {
  model_->Sync();
  UpdateScrollBar();
  view_->viewport()->update();
}

int TDBGrid::ActiveRow() const {
  return link_->ActiveRecord();
}

QRect TDBGrid::CellRect(int row, int column) const {
  const QRect r = view_->visualRect(model_->index(row, column));
  // visualRect answers in the viewport's coordinates, while callers get the cell in the grid's
  // own, so headers and frame are added in.
  return QRect(view_->viewport()->mapTo(this, r.topLeft()), r.size());
}

void TDBGrid::UpdateScrollBar() {
  // While this is set ScrollAction returns at once, so adjusting the bar to the set cannot move
  // the set in turn.
  updatingBar_ = true;
  TDataSet* ds = link_->Active() ? DataSet() : nullptr;
  if (ds == nullptr || ds->IsEmpty()) {
    rowBar_->setRange(0, 0);
  } else if (ds->IsSequenced() && ds->RecordCount() > 0) {
    // Bar positions count from 0 and record numbers from 1: record 51 of 200 gives the range 0 to
    // 199 and the value 50. The max keeps the value in range when RecNo is below 1.
    rowBar_->setRange(0, std::max(0, ds->RecordCount() - 1));
    rowBar_->setPageStep(std::max(1, VisibleRowCount()));
    rowBar_->setValue(std::max(0, ds->RecNo() - 1));
  } else {
    rowBar_->setRange(kBarFirst, kBarLast);
    rowBar_->setPageStep(1);
    rowBar_->setValue(ds->Bof() ? kBarFirst : (ds->Eof() ? kBarLast : kBarMiddle));
  }
  updatingBar_ = false;
}

void TDBGrid::ScrollAction(int action) {
  TDataSet* ds = DataSet();
  if (updatingBar_ || ds == nullptr || !ds->Active()) return;
  RunHandler([&] {
    switch (action) {
      case QAbstractSlider::SliderSingleStepAdd:
        ds->MoveBy(1);
        break;
      case QAbstractSlider::SliderSingleStepSub:
        ds->MoveBy(-1);
        break;
      case QAbstractSlider::SliderPageStepAdd:
        ds->MoveBy(VisibleRowCount());
        break;
      case QAbstractSlider::SliderPageStepSub:
        ds->MoveBy(-VisibleRowCount());
        break;
      case QAbstractSlider::SliderToMinimum:
        ds->First();
        break;
      case QAbstractSlider::SliderToMaximum:
        ds->Last();
        break;
      case QAbstractSlider::SliderMove: {
        // When Qt reports an action the slider position is already the new one but value() is
        // still the old, so the position is read here. Adding 1 reverses the step made in
        // UpdateScrollBar.
        const int pos = rowBar_->sliderPosition();
        if (ds->IsSequenced()) {
          ds->SetRecNo(pos + 1);
        } else if (pos <= kBarFirst) {
          ds->First();
        } else if (pos >= kBarLast) {
          ds->Last();
        }
        break;
      }
      default:
        break;
    }
  });
  // Puts the bar where the set really stands, also when the move failed, stopped early or ended in
  // the middle zone of a bar without record numbers.
  UpdateScrollBar();
}

// ---------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------

TBookmark TDBGrid::RowBookmark(int row) {
  // GetBookmark reads the link's active record, so the scope makes it answer for the given row.
  // Callers make sure that the set is open and the row lies within the window.
  RowScope scope(*link_, row);
  return DataSet()->GetBookmark();
}

bool TDBGrid::IsSelected(const TBookmark& bookmark) const {
  TDataSet* ds = DataSet();
  if (ds == nullptr || bookmark.empty()) return false;
  // Depends on selected_ being sorted by CompareBookmarks, which Select maintains; the comparison
  // has to be the same in both.
  return std::binary_search(
      selected_.begin(), selected_.end(), bookmark,
      [ds](const TBookmark& a, const TBookmark& b) { return ds->CompareBookmarks(a, b) < 0; });
}

void TDBGrid::Select(const TBookmark& bookmark, bool select) {
  TDataSet* ds = DataSet();
  if (ds == nullptr || bookmark.empty() || !options_.multiSelect) return;
  auto less = [ds](const TBookmark& a, const TBookmark& b) { return ds->CompareBookmarks(a, b) < 0; };
  // Finds the place that keeps the list sorted. Selecting a record twice or deselecting one that
  // is not there changes nothing, so the list holds no duplicates.
  auto at = std::lower_bound(selected_.begin(), selected_.end(), bookmark, less);
  const bool present = at != selected_.end() && ds->CompareBookmarks(*at, bookmark) == 0;
  if (select && !present) selected_.insert(at, bookmark);
  if (!select && present) selected_.erase(at);
  view_->viewport()->update();
}

bool TDBGrid::RowSelected(int row) {
  // Called for each painted cell, so the usual case of no selection leaves before a bookmark is
  // read. While a record is being inserted no row is shown as selected.
  if (selected_.empty() || row < 0 || row >= link_->RecordCount()) return false;
  TDataSet* ds = DataSet();
  if (ds == nullptr || ds->State() == TDataSetState::Insert) return false;
  return IsSelected(RowBookmark(row));
}

bool TDBGrid::CurrentRowSelected() const {
  TDataSet* ds = DataSet();
  return ds != nullptr && ds->Active() && IsSelected(ds->GetBookmark());
}

void TDBGrid::SetCurrentRowSelected(bool selected) {
  TDataSet* ds = DataSet();
  if (ds != nullptr && ds->Active()) Select(ds->GetBookmark(), selected);
}

void TDBGrid::ClearSelection() {
  if (selected_.empty()) return;
  selected_.clear();
  view_->viewport()->update();
}

void TDBGrid::GotoSelection(int n) {
  if (n < 0 || n >= SelectedCount()) return;
  // n counts in bookmark order, not in the order in which the user selected the records.
  DataSet()->GotoBookmark(selected_[static_cast<std::size_t>(n)]);
}

// ---------------------------------------------------------------------------
// Mouse and keys
// ---------------------------------------------------------------------------

void TDBGrid::ClickRow(int row, Qt::KeyboardModifiers modifiers) {
  TDataSet* ds = DataSet();
  if (ds == nullptr || !ds->Active() || row >= link_->RecordCount()) return;
  RunHandler([&] {
    const int from = link_->ActiveRecord();
    if (options_.multiSelect && (modifiers & Qt::ShiftModifier)) {
      const int step = row >= from ? 1 : -1;
      // Marks the range with both ends, in either direction: from row 2 to 5 the loop runs 2, 3,
      // 4, 5 and stops at 6. It runs before MoveBy, because a move can scroll the window and give
      // the row numbers other records.
      for (int r = from; r != row + step; r += step) Select(RowBookmark(r), true);
    }
    if (row != from) ds->MoveBy(row - from);
    if (!options_.multiSelect) return;
    // After the move the clicked record is the current one: Ctrl toggles it, a plain click makes
    // it the whole selection, and Shift alone leaves the marked range as it is.
    if (modifiers & Qt::ControlModifier) {
      SetCurrentRowSelected(!CurrentRowSelected());
    } else if (!(modifiers & Qt::ShiftModifier)) {
      ClearSelection();
      SetCurrentRowSelected(true);
    }
  });
}

void TDBGrid::MoveKeyed(int distance, bool extend) {
  TDataSet* ds = DataSet();
  if (options_.multiSelect) {
    if (extend) {
      // The record being left and the one reached are both marked, so repeated Shift+Down gives an
      // unbroken run. A move without Shift ends the selection.
      SetCurrentRowSelected(true);
    } else {
      ClearSelection();
    }
  }
  ds->MoveBy(distance);
  if (options_.multiSelect && extend) SetCurrentRowSelected(true);
}

bool TDBGrid::Key(QKeyEvent* event) {
  if (OnKeyDown) {
    // Stays false if the handler throws, so after the error box the grid still gives the key its
    // own meaning.
    bool handled = false;
    RunHandler([&] { handled = OnKeyDown(event); });
    if (handled) return true;
  }
  return GridKey(event);
}

// The grid's own keys, after the handler's.
bool TDBGrid::GridKey(QKeyEvent* event) {
  TDataSet* ds = DataSet();
  if (ds == nullptr || !ds->Active()) return false;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  // True unless a branch declines the key, so an action that fails with an error still uses it up.
  // A declined key goes on to QTableView through the view's keyPressEvent.
  bool handled = true;
  RunHandler([&] {
    switch (event->key()) {
      case Qt::Key_Up:
        MoveKeyed(-1, shift);
        break;
      case Qt::Key_Down:
        MoveDown(shift);
        break;
      case Qt::Key_PageUp:
        MoveKeyed(-VisibleRowCount(), shift);
        break;
      case Qt::Key_PageDown:
        MoveKeyed(VisibleRowCount(), shift);
        break;
      case Qt::Key_Home:
        if (!shift) ClearSelection();
        ds->First();
        break;
      case Qt::Key_End:
        if (!shift) ClearSelection();
        ds->Last();
        break;
      case Qt::Key_Left:
      case Qt::Key_Right:
        // With row select there is no current column to move, so the arrows are left to the table
        // view.
        handled = !options_.rowSelect;
        if (handled) SetSelectedIndex(selectedIndex_ + (event->key() == Qt::Key_Left ? -1 : 1));
        break;
      case Qt::Key_Delete:
        if (ctrl) {
          DeleteWithConfirmation();
        } else {
          handled = false;
        }
        break;
      case Qt::Key_Escape:
        // Escape is used only to cancel an edit; in browse state it is declined and can travel on,
        // for example to close a dialog.
        if (IsEditMode(ds->State())) {
          ds->Cancel();
        } else {
          handled = false;
        }
        break;
      case Qt::Key_F2:
        handled = plain && ShowEditor();
        break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // Where the cell cannot be edited ShowEditor returns false and Enter is declined, as F2
        // is.
        handled = plain && ShowEditor();
        break;
      case Qt::Key_Insert:
        handled = plain && options_.editing && !options_.rowSelect && ds->CanModify();
        if (handled) ds->Insert();
        break;
      default:
        handled = CellKey(event);
        break;
    }
  });
  return handled;
}

// A character typed on a cell opens the editor with it.
bool TDBGrid::CellKey(QKeyEvent* event) {
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const QString text = event->text();
  // Keys such as Backspace may carry a text too, but not a printable one, and so do not open the
  // editor.
  if (text.isEmpty() || !text.at(0).isPrint() || !CanEditCell()) return false;
  ShowEditor(text);
  return true;
}

// Down moves to the next record; past the last one it appends a record
// when the grid edits. A new record nobody has typed into stays the last
// one (or goes away, when rows follow it).
void TDBGrid::MoveDown(bool extend) {
  TDataSet* ds = DataSet();
  if (ds->State() == TDataSetState::Insert && !ds->Modified()) {
    // An active row above the last one in the window means that records follow, so the empty
    // record is cancelled. In both cases Down ends here without a further move.
    if (link_->ActiveRecord() < link_->RecordCount() - 1) ds->Cancel();
    return;
  }
  MoveKeyed(1, extend);
  if (ds->Eof() && options_.editing && !options_.rowSelect && ds->CanModify() && !link_->ReadOnly)
    ds->Append();
}

bool TDBGrid::TabColumn(bool next) {
  if (!options_.tabs || options_.rowSelect) return false;
  const int column = selectedIndex_ + (next ? 1 : -1);
  // Tested before SetSelectedIndex, which would clamp the column and hide the fact that the row
  // has ended. The false is what sends the focus out of the grid.
  if (column < 0 || column >= ColumnCount()) return false;
  SetSelectedIndex(column);
  return true;
}

void TDBGrid::DeleteWithConfirmation() {
  TDataSet* ds = DataSet();
  if (ds == nullptr || !ds->Active() || ds->IsEmpty()) return;
  // Several records are deleted only from two selected ones upwards; with none or one selected,
  // the current record is the one to go.
  const bool many = SelectedCount() > 1;
  if (options_.confirmDelete) {
    const QString question =
        many ? QStringLiteral("Delete all selected records?") : QStringLiteral("Delete record?");
    if (!Dialogs().Confirm(QStringLiteral("Confirm"), question)) return;
  }
  if (many) {
    // Works on a copy, because the selection is emptied before its records disappear and must not
    // keep bookmarks of deleted ones.
    const std::vector<TBookmark> rows = selected_;
    selected_.clear();
    ds->DisableControls();
    try {
      // The list is sorted, so this runs from the last record to the first, and a deletion does
      // not shift those still to come. A bookmark that has become invalid is skipped.
      for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (!ds->BookmarkValid(*it)) continue;
        ds->GotoBookmark(*it);
        ds->Delete();
      }
    } catch (...) {
      // Each DisableControls needs its EnableControls, or the controls would stay frozen after a
      // failed deletion; the error then goes on to the caller.
      ds->EnableControls();
      throw;
    }
    ds->EnableControls();
  } else {
    // Deselected first, since the bookmark can be taken only while the record is still the current
    // one.
    Select(ds->GetBookmark(), false);
    ds->Delete();
  }
}

void TDBGrid::ExitGrid() {
  TDataSet* ds = DataSet();
  if (!options_.cancelOnExit || ds == nullptr || !ds->Active()) return;
  // Only a new record that nobody has typed into is dropped; changes that were made stay in the
  // set when the focus leaves.
  if (ds->State() == TDataSetState::Insert && !ds->Modified()) RunHandler([&] { ds->Cancel(); });
}

// ---------------------------------------------------------------------------
// The current cell and its editor
// ---------------------------------------------------------------------------

void TDBGrid::SetSelectedIndex(int column) {
  // With three columns -1 becomes 0 and 7 becomes 2; with no columns the result is 0. This lets
  // the arrow keys pass the next index without a test.
  column = std::clamp(column, 0, std::max(0, ColumnCount() - 1));
  if (column == selectedIndex_) return;
  // HideEditor discards pending text, so callers that want to keep it have to commit before
  // changing the column. Choosing the same column returns above and leaves the editor open.
  HideEditor();
  selectedIndex_ = column;
  if (link_->RecordCount() > 0 && column < ColumnCount()) view_->scrollTo(model_->index(ActiveRow(), column));
  view_->viewport()->update();
}

bool TDBGrid::IsCurrentCell(int row, int column) const {
  return !options_.rowSelect && link_->Active() && row == link_->ActiveRecord() && column == selectedIndex_;
}

bool TDBGrid::CanEditCell() const {
  TDataSet* ds = DataSet();
  if (!options_.editing || options_.rowSelect || link_->ReadOnly || !link_->Active() || ds == nullptr ||
      !ds->CanModify()) {
    return false;
  }
  if (selectedIndex_ < 0 || selectedIndex_ >= ColumnCount()) return false;
  const TColumn& col = columns_[static_cast<std::size_t>(selectedIndex_)];
  // The column, the field and the set can each forbid editing. Blob fields are left out of the
  // one-line editor altogether.
  return !col.readOnly && col.field != nullptr && col.field->CanModify() && !col.field->IsBlob();
}

bool TDBGrid::EditorMode() const {
  // isHidden() reports the editor's own state, whereas isVisible() would also be false while the
  // window around the grid is not shown. The null test covers calls made before the constructor
  // has created the editor.
  return editor_ != nullptr && !editor_->isHidden();
}

QLineEdit* TDBGrid::InplaceEditor() const {
  return editor_;
}

bool TDBGrid::ShowEditor(const QString& typed) {
  if (!CanEditCell()) return false;
  const TColumn& col = Column(selectedIndex_);
  if (!EditorMode()) {
    editor_->setFont(view_->font());
    editor_->setAlignment(col.alignment & Qt::AlignHorizontal_Mask);
    // Shown before it is placed, because PlaceEditor does nothing while EditorMode() is false.
    editor_->show();
    PlaceEditor();
    // Focused first: a focused edit shows the field's edit text (an account
    // without its grouping) and takes no more than the field holds.
    editor_->setFocus(Qt::OtherFocusReason);
    editor_->SetDataSource(DataSource());
    editor_->SetDataField(col.fieldName);
  }
  editor_->raise();
  editor_->setFocus(Qt::OtherFocusReason);
  if (typed.isEmpty()) {
    // F2, Enter, a double click, Tab: the text is edited from its end.
    editor_->deselect();
    editor_->end(false);
  } else {
    // With the old text selected, the fed key replaces it just as typing would, including the
    // signals that start the edit.
    editor_->selectAll();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
    editor_->Feed(&key);
  }
  // The fed key may have been refused by the set, in which case AfterInput has closed the editor
  // again and the result is false.
  return EditorMode();
}

void TDBGrid::HideEditor() {
  // This test makes the call harmless when no editor is open, so the link's notices can all make
  // it without asking first.
  if (!EditorMode()) return;
  hidingEditor_ = true;
  // The pending text is dropped before the focus moves, so the commit in the edit's focusOutEvent
  // finds nothing to write. Callers that want the text call WriteCell first.
  editor_->Binding().Link().Reset();
  // The focus is handed to the view before hiding, since Qt would otherwise pass it to the next
  // widget in the tab order.
  if (editor_->hasFocus()) view_->setFocus(Qt::OtherFocusReason);
  editor_->hide();
  // Unbound while hidden, so the editor does not go on following the set; ShowEditor binds it
  // again to the column then current.
  editor_->SetDataField("");
  editor_->SetDataSource(nullptr);
  hidingEditor_ = false;
  view_->viewport()->update();
}

void TDBGrid::PlaceEditor() {
  if (!EditorMode()) return;
  editor_->setGeometry(view_->visualRect(model_->index(ActiveRow(), selectedIndex_)));
}

// Writes the editor's text into the field (errors to the error box); false
// when the field refused it, the editor keeping the text.
bool TDBGrid::WriteCell() {
  return editor_->Binding().Commit();
}

bool TDBGrid::WriteEditor() {
  // With no editor open there is nothing to write, which counts as success. After a refusal the
  // editor stays open with its text.
  if (!EditorMode()) return true;
  if (!WriteCell()) return false;
  HideEditor();
  return true;
}

// Drops the cell's text and the record's edit.
void TDBGrid::CancelCell() {
  HideEditor();
  TDataSet* ds = DataSet();
  if (ds != nullptr && ds->Active() && IsEditMode(ds->State())) RunHandler([&] { ds->Cancel(); });
}

// A key typed into the editor: true when the grid used it.
bool TDBGrid::EditorKey(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Escape) {
    CancelCell();
    // The handler still gets to see the Escape. The edit is already cancelled, so the grid's own
    // Escape does not cancel a second time.
    Key(event);
    return true;
  }
  if (OnKeyDown) {
    bool handled = false;
    RunHandler([&] { handled = OnKeyDown(event); });
    if (handled) return true;
  }
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The editor closes only if both the write and the post succeed. After a failure the key is
      // used up all the same.
      if (WriteCell() && RunHandler([this] {
            TDataSet* ds = DataSet();
            if (ds != nullptr && IsEditMode(ds->State())) ds->Post();
          })) {
        HideEditor();
      }
      return true;
    case Qt::Key_Insert:
      // Insert with a modifier belongs to the line edit, where Shift+Insert pastes; plain Insert
      // leaves the cell like the keys below.
      if (event->modifiers() != Qt::NoModifier) return false;
      [[fallthrough]];
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      if (WriteCell()) {
        HideEditor();
        // GridKey and not Key, because OnKeyDown has already seen this event above. When the text
        // is refused the move is dropped, so the user stays on the record.
        GridKey(event);
      }
      return true;
    default:
      return false;
  }
}

// Tab in the editor: writes the field and edits the next cell of the row;
// past the row's end the focus goes on to the next control.
bool TDBGrid::EditorTab(bool next) {
  // True tells Qt that the focus has been dealt with, which keeps it in the editor when the field
  // refused the text.
  if (!WriteCell()) return true;
  HideEditor();
  if (TabColumn(next)) {
    // If the next cell cannot be edited no editor opens; HideEditor has given the focus to the
    // view, and the cell is simply the current one.
    ShowEditor();
    return true;
  }
  return view_->LeaveGrid(next);
}

// The focus left the editor for another control or the grid itself; the
// edit has written the field already. A text the field refused stays in
// the open editor.
void TDBGrid::EditorFocusLost() {
  // The edit's own focusOutEvent has tried to commit, so input still marked as modified here was
  // refused.
  if (editor_->Binding().Link().IsModified()) return;
  const bool toGrid = QApplication::focusWidget() == view_;
  HideEditor();
  // A move from the editor to the table stays within the grid; ExitGrid runs only when the focus
  // went elsewhere.
  if (!toGrid) ExitGrid();
}

}  // namespace orvex
