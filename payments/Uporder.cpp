// The ordinance records window (see Uporder.h).
#include "payments/Uporder.h"

#include <QApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <string>

#include "data/Udm.h"
#include "platform/widgets/DBControls.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/ErrorBox.h"

TFPlOrder* FPlOrder = nullptr;

TFPlOrder::TFPlOrder(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("FPlOrder"));
  setWindowTitle(QStringLiteral("Дополнительная информация \"Платежный ордер\""));
  BuildForm();
}

TFPlOrder::~TFPlOrder() {
  if (FPlOrder == this) FPlOrder = nullptr;
}

void TFPlOrder::BuildForm() {
  // The panel's raised inner and lowered outer bevel: a sunken frame round a
  // raised one.
  auto* outer = new QFrame;
  outer->setObjectName(QStringLiteral("Panel1"));
  outer->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1 = outer;
  auto* inner = new QFrame;
  inner->setFrameStyle(QFrame::Panel | QFrame::Raised);
  auto* outerLayout = new QVBoxLayout(outer);
  outerLayout->setContentsMargins(1, 1, 1, 1);
  outerLayout->addWidget(inner);

  GroupBox1 = new QGroupBox(QStringLiteral(" Дополнительная информация \"Платежный ордер\" "));
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  auto* innerLayout = new QVBoxLayout(inner);
  innerLayout->setContentsMargins(6, 6, 6, 6);
  innerLayout->addWidget(GroupBox1);

  DBGrid1 = new orvex::TDBGrid;
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  DBGrid1->SetDataSource(&dm->dsPlO);
  struct Col {
    const char* field;
    const char* title;
    int width;
  };
  const Col cols[] = {{"NOMPPL", "№ ч. плат.", 85},
                      {"KODPLD", "Шифр плат. док.", 85},
                      {"NOMPLD", "№ плат. док.", 85},
                      {"DATEPLD", "Дата пл. док.", 85},
                      {"SUMMAOST", "Сумма ост.пл.", 100}};
  // Each column at least as wide as its title in the window's font.
  int columnsWidth = 0;
  for (const Col& c : cols) {
    const QString title = QString::fromUtf8(c.title);
    const int width = std::max(c.width, DBGrid1->fontMetrics().horizontalAdvance(title) + 14);
    const int i = DBGrid1->AddColumn(c.field, title, width);
    DBGrid1->Column(i).titleAlignment = Qt::AlignCenter;
    DBGrid1->Column(i).readOnly = false;
    columnsWidth += width;
  }
  // Room for the indicator column, the scroll bar and the frame as well.
  DBGrid1->setMinimumWidth(columnsWidth + 2 * style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16);
  DBGrid1->Column(4).alignment = Qt::AlignRight | Qt::AlignVCenter;
  DBGrid1->OnKeyDown = [this](QKeyEvent* e) { return GridKeyDown(e); };
  DBGrid1->OnDblClick = [this] { GridDblClick(); };

  CellEditor = new orvex::TDBEdit(DBGrid1);
  CellEditor->setObjectName(QStringLiteral("CellEditor"));
  CellEditor->SetDataSource(&dm->dsPlO);
  CellEditor->setFrame(false);
  CellEditor->hide();
  CellEditor->installEventFilter(this);

  dbeSodOp = new orvex::TDBEdit;
  dbeSodOp->setObjectName(QStringLiteral("dbeSodOp"));
  dbeSodOp->SetDataSource(&dm->dsPlO);
  dbeSodOp->SetDataField("SODOP");
  dbeSodOp->setMinimumWidth(464);
  dbeSodOp->setToolTip(QStringLiteral("Содержание операции:"));

  cmOk = new QPushButton(QStringLiteral("Ok"));
  cmOk->setObjectName(QStringLiteral("cmOk"));
  cmOk->setAutoDefault(false);
  connect(cmOk, &QPushButton::clicked, this, &TFPlOrder::cmOkClick);

  auto* g = new QVBoxLayout(GroupBox1);
  g->setContentsMargins(6, 4, 6, 6);
  g->setSpacing(4);
  g->addWidget(DBGrid1, 1);
  g->addWidget(dbeSodOp);
  auto* okRow = new QHBoxLayout;
  okRow->addStretch(1);
  okRow->addWidget(cmOk);
  g->addLayout(okRow);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(outer);
  resize(std::max(482, sizeHint().width()), std::max(167, sizeHint().height()));
}

// Keys of the grid: Insert adds an ordinance of this order (the data
// module's after-insert handler gives it the order's ID); Enter, F2 and a
// typed character edit a cell.
bool TFPlOrder::GridKeyDown(QKeyEvent* event) {
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  switch (event->key()) {
    case Qt::Key_Insert:
      orvex::RunHandler([] { dm->hdsPlO.Append(); });
      return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F2:
      EditCell(0);
      return true;
    default:
      break;
  }
  const QString text = event->text();
  if (text.isEmpty() || !text[0].isPrint()) return false;
  EditCell(0, text);
  return true;
}

void TFPlOrder::GridDblClick() {
  const QPoint at = DBGrid1->View()->viewport()->mapFromGlobal(QCursor::pos());
  const int column = DBGrid1->View()->columnAt(at.x());
  EditCell(column < 0 ? 0 : column);
}

void TFPlOrder::EditCell(int column, const QString& typed) {
  TCorvaneDataSet& plo = dm->hdsPlO;
  if (!plo.Active() || column < 0 || column >= DBGrid1->ColumnCount()) return;
  if (plo.IsEmpty() && plo.State() == TDataSetState::Browse) return;
  editedColumn_ = column;
  CellEditor->SetDataField(DBGrid1->Column(column).fieldName);
  CellEditor->setGeometry(DBGrid1->CellRect(DBGrid1->ActiveRow(), column));
  CellEditor->show();
  CellEditor->raise();
  CellEditor->setFocus(Qt::OtherFocusReason);
  if (typed.isEmpty()) {
    CellEditor->selectAll();
  } else {
    // The first character replaces the cell, as a data grid does.
    CellEditor->selectAll();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
    QApplication::sendEvent(CellEditor, &key);
  }
}

bool TFPlOrder::EndCellEdit(bool keep) {
  if (editedColumn_ < 0) return true;
  if (keep) {
    // A value the field cannot take (a date) keeps the cell in edit.
    if (!CellEditor->Binding().Commit()) return false;
  } else {
    CellEditor->Binding().Link().Reset();
  }
  editedColumn_ = -1;
  CellEditor->hide();
  CellEditor->SetDataField("");
  DBGrid1->setFocus(Qt::OtherFocusReason);
  return true;
}

bool TFPlOrder::eventFilter(QObject* watched, QEvent* event) {
  if (watched != CellEditor) return QDialog::eventFilter(watched, event);
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const int column = editedColumn_;
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        EndCellEdit(true);
        return true;
      case Qt::Key_Escape:
        EndCellEdit(false);
        return true;
      case Qt::Key_Tab:
      case Qt::Key_Backtab: {
        const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
        if (!EndCellEdit(true)) return true;
        const int next = column + (back ? -1 : 1);
        if (next >= 0 && next < DBGrid1->ColumnCount()) EditCell(next);
        return true;
      }
      default:
        return false;
    }
  }
  if (event->type() == QEvent::FocusOut && editedColumn_ >= 0) {
    const auto reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) EndCellEdit(true);
  }
  return false;
}

void TFPlOrder::SeleOrder() {
  TCorvaneDataSet& plo = dm->hdsPlO;
  if (!plo.Active()) plo.Open();
  if (plo.State() != TDataSetState::Browse) plo.Cancel();
  plo.SetFiltered(false);
  plo.SetFilter("ID=" + std::to_string(dm->hdsPlatID->AsInteger()));
  plo.SetFiltered(true);
  if (plo.IsEmpty()) {
    plo.Append();
    // Saved at once, holding only the order's ID.
    plo.Post();
  }
  plo.First();
}

void TFPlOrder::cmOkClick() {
  if (!EndCellEdit(true)) return;
  const bool posted = orvex::RunHandler([] {
    TCorvaneDataSet& plo = dm->hdsPlO;
    if (plo.State() == TDataSetState::Edit || plo.State() == TDataSetState::Insert) plo.Post();
  });
  if (posted) accept();
}

void TFPlOrder::FormClose() {
  EndCellEdit(false);
  orvex::RunHandler([] {
    TCorvaneDataSet& plo = dm->hdsPlO;
    if (plo.State() == TDataSetState::Edit || plo.State() == TDataSetState::Insert) plo.Cancel();
  });
}

void TFPlOrder::done(int result) {
  FormClose();
  QDialog::done(result);
}

void TFPlOrder::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  DBGrid1->setFocus(Qt::OtherFocusReason);
}
