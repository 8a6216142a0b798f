// The partial-payment ordinance records of one payment order: TFPlOrder, a
// small borderless modal window over the data module's hdsPlO (PLORDER.DBF)
// with the grid of the ordinances and the edit of the current one's
// content of operation.
//
// SeleOrder filters hdsPlO to the current payment order ("ID=<id>") and
// makes sure the order has at least one ordinance; the filter stays after
// the window closes, so the ordinance print form sees the same selection.
// "Ok" posts a pending change; closing the window any other way drops it.
// The grid edits the ordinances in place (its own cell editor, Insert and
// Down past the last row adding one); "Ok" first writes a cell still in
// edit, any other closing drops its text with the record's change.
#pragma once

#include <QDialog>

class QFrame;
class QGroupBox;
class QPushButton;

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
};

// Created on first use.
extern TFPlOrder* FPlOrder;
