// The partial-payment ordinance records of one payment order: TFPlOrder, a
// small borderless modal window over the data module's hdsPlO (PLORDER.DBF)
// with the grid of the ordinances and the edit of the current one's
// content of operation.
//
// SeleOrder filters hdsPlO to the current payment order ("ID=<id>") and
// makes sure the order has at least one ordinance; the filter stays after
// the window closes, so the ordinance print form sees the same selection.
// "Ok" posts a pending change; closing the window any other way drops it.
#pragma once

#include <QDialog>

class QFrame;
class QGroupBox;
class QPushButton;
class QKeyEvent;

namespace orvex {
class TDBEdit;
class TDBGrid;
}  // namespace orvex

class TFPlOrder : public QDialog {
 public:
  explicit TFPlOrder(QWidget* owner = nullptr);
  ~TFPlOrder() override;

  QFrame* Panel1 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  orvex::TDBGrid* DBGrid1 = nullptr;
  orvex::TDBEdit* dbeSodOp = nullptr;
  QPushButton* cmOk = nullptr;

  // The in-place editor of one cell of the grid: the column's field of the
  // current ordinance. Started by Enter or F2 (first column), a typed
  // character (first column, that character typed) or a double click (the
  // clicked column); Tab and Shift+Tab move along the row, Enter ends it,
  // Escape drops what was typed in the cell.
  orvex::TDBEdit* CellEditor = nullptr;
  void EditCell(int column, const QString& typed = {});
  // False (the cell still in edit) when the field refused the text.
  bool EndCellEdit(bool keep);
  int EditedColumn() const { return editedColumn_; }

  // Selects the ordinances of the current payment order of hdsPlat; appends
  // an empty one (posted at once) when it has none.
  // Works on the data module alone, so it needs no window.
  static void SeleOrder();
  void cmOkClick();
  void FormClose();

 protected:
  void done(int result) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildForm();
  bool GridKeyDown(QKeyEvent* event);
  void GridDblClick();
  bool eventFilter(QObject* watched, QEvent* event) override;

  int editedColumn_ = -1;
};

// Created on first use.
extern TFPlOrder* FPlOrder;
