// The ordinance records window (see Uporder.h).
#include "payments/Uporder.h"

#include <QFrame>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <string>

#include "data/Udm.h"
#include "platform/widgets/DBControls.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/ErrorBox.h"

// Shows one payment order's ordinances in a grid with an edit for SODOP beneath it. Both controls
// are bound through dsPlO to the data module's hdsPlO, so they share one current record and one
// pending change. SeleOrder narrows that set to the order. Ok posts the pending change and then
// calls accept, which like every other result of the dialog passes through done, where FormClose
// cancels whatever is still pending; the post must therefore come before accept.
TFPlOrder* FPlOrder = nullptr;

TFPlOrder::TFPlOrder(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("FPlOrder"));
  setWindowTitle(QStringLiteral("Дополнительная информация \"Платежный ордер\""));
  BuildForm();
}

TFPlOrder::~TFPlOrder() {
  // Cleared just when the global names this instance, so destroying another window leaves it
  // intact.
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
    // A title 90 pixels wide needs 90 + 14 = 104 and overrides a listed 85, while one of 60 gives
    // 74 and the 85 stands.
    const int width = std::max(c.width, DBGrid1->fontMetrics().horizontalAdvance(title) + 14);
    const int i = DBGrid1->AddColumn(c.field, title, width);
    DBGrid1->Column(i).titleAlignment = Qt::AlignCenter;
    DBGrid1->Column(i).readOnly = false;
    columnsWidth += width;
  }
  // Room for the indicator column, the scroll bar and the frame as well.
  DBGrid1->setMinimumWidth(columnsWidth + 2 * style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 16);
  // Index 4 is SUMMAOST, the fifth entry of cols; reordering that table moves the right alignment
  // to another field.
  DBGrid1->Column(4).alignment = Qt::AlignRight | Qt::AlignVCenter;

  dbeSodOp = new orvex::TDBEdit;
  dbeSodOp->setObjectName(QStringLiteral("dbeSodOp"));
  dbeSodOp->SetDataSource(&dm->dsPlO);
  dbeSodOp->SetDataField("SODOP");
  dbeSodOp->setMinimumWidth(464);
  dbeSodOp->setToolTip(QStringLiteral("Содержание операции:"));

  cmOk = new QPushButton(QStringLiteral("Ok"));
  cmOk->setObjectName(QStringLiteral("cmOk"));
  // Push buttons in a QDialog are auto-default, so without this Enter pressed in a control could
  // click Ok.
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
  // Needs the finished layouts, since sizeHint comes from them. A hint of 520 x 150 opens the
  // window at 520 x 167.
  resize(std::max(482, sizeHint().width()), std::max(167, sizeHint().height()));
}

void TFPlOrder::SeleOrder() {
  TCorvaneDataSet& plo = dm->hdsPlO;
  if (!plo.Active()) plo.Open();
  // An edit or insert left over is dropped, not posted, before the filter changes.
  if (plo.State() != TDataSetState::Browse) plo.Cancel();
  plo.SetFiltered(false);
  plo.SetFilter("ID=" + std::to_string(dm->hdsPlatID->AsInteger()));
  plo.SetFiltered(true);
  // Tested with the filter on, so it means that this order has no ordinance, not that the table is
  // empty.
  if (plo.IsEmpty()) {
    plo.Append();
    // Saved at once, holding only the order's ID.
    plo.Post();
  }
  plo.First();
}

void TFPlOrder::cmOkClick() {
  // A cell still in edit is written first; a text its field refuses keeps
  // the cell open and the window with it.
  if (!DBGrid1->WriteEditor()) return;
  const bool posted = orvex::RunHandler([] {
    TCorvaneDataSet& plo = dm->hdsPlO;
    if (plo.State() == TDataSetState::Edit || plo.State() == TDataSetState::Insert) plo.Post();
  });
  // A handler that did not succeed leaves the window open with the change still pending.
  if (posted) accept();
}

void TFPlOrder::FormClose() {
  DBGrid1->HideEditor();
  orvex::RunHandler([] {
    TCorvaneDataSet& plo = dm->hdsPlO;
    if (plo.State() == TDataSetState::Edit || plo.State() == TDataSetState::Insert) plo.Cancel();
  });
}

void TFPlOrder::done(int result) {
  // Runs before the base class ends the dialog. After Ok the record is already posted, so the
  // cancel finds nothing to drop.
  FormClose();
  QDialog::done(result);
}

void TFPlOrder::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // For a 482 x 167 window on an available area of 1920 x 1040 at the origin this gives (959, 519)
  // - (240, 83) = (719, 436).
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  DBGrid1->setFocus(Qt::OtherFocusReason);
}
