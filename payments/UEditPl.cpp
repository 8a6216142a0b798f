// The payment order editor (see UEditPl.h): the form, its key and focus
// handlers, the look-ups, OK, Cancel, closing, printing and the tax block.
#include "payments/UEditPl.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cstdio>

#include "data/Udm.h"
#include "payments/UKli.h"
#include "payments/Uporder.h"
#include "payments/uSprBnk.h"
#include "platform/db_datetime.h"
#include "platform/widgets/DBControls.h"
#include "platform/widgets/DialogService.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/QtText.h"
#include "printing/uPrnPlat.h"

// Runs the window in which one payment order is edited, on top of the current record of
// dm->hdsPlat. Most controls are bound to fields of that record, but the purpose and the VAT
// description live in two unbound controls: FormShow splits DEST into them and PutDest joins them
// again before a post. Keys, focus changes and context menus arrive through eventFilter, which
// passes them to handlers that look up clients and banks, guide the tax fields or move the focus.
// Writing needs the record in edit state, so handlers call EnsureEditing first. Closing goes
// through done(), which posts unless cancelled_ is set.
TfEditPl* fEditPl = nullptr;

using orvex::FromQ;
using orvex::TDBComboBox;
using orvex::TDBEdit;
using orvex::TDBLookupCombo;
using orvex::TDBMemo;
using orvex::ToQ;
namespace order = orvex::order;

namespace {

const QColor kBlue(0, 0, 255);
const QColor kMaroon(128, 0, 0);
const QColor kRed(255, 0, 0);

// The seven controls of the tax block that the originator status switches
// (field 104's plain edit DBEdit1 stays as it is), with their fields.
const char* const kTaxFields[] = {"N1KBK",    "N2OKATO",   "N3OSN_PL", "N4NAL_PER",
                                  "N5NOM_ND", "N6DATA_ND", "N7TIP_PL"};

bool IsEnter(const QKeyEvent* e) {
  return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

// A key that types a character into a text control, as a key-press handler
// sees it: printable text, Backspace and Enter; not Tab, Delete or movement.
bool TypesCharacter(const QKeyEvent* e) {
  // In Qt, Backspace and Enter carry a text and so pass the default branch. Tab, Delete and Escape
  // carry one too and must be named to be kept out; arrow keys have none.
  switch (e->key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Delete:
    case Qt::Key_Escape:
      return false;
    default:
      return !e->text().isEmpty();
  }
}

// Focus that arrives or leaves because a window or popup came and went is
// not the operator entering or leaving a control.
bool IsRealFocusChange(const QFocusEvent* e) {
  return e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason;
}

void SetTextColor(QWidget* w, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(QPalette::Text, color);
  p.setColor(QPalette::WindowText, color);
  w->setPalette(p);
}

void SetBold(QWidget* w) {
  QFont f = w->font();
  f.setBold(true);
  w->setFont(f);
}

QLabel* Caption(const QString& text, QWidget* buddy = nullptr) {
  auto* l = new QLabel(text);
  if (buddy) l->setBuddy(buddy);
  return l;
}

QString ShownText(const TDBLookupCombo* combo) {
  // With no current row the placeholder stands in for the text, so the status test and the message
  // of ShowComboText work on what the operator sees.
  return combo->currentIndex() >= 0 ? combo->currentText() : combo->placeholderText();
}

// The look-up combos of the tax block: the drop-down's rows and width, and
// whether it opens to the left (its right edge under the combo's).
class TaxCombo : public TDBLookupCombo {
 public:
  TaxCombo(int rows, int popupWidth, bool openLeft) : popupWidth_(popupWidth), openLeft_(openLeft) {
    setMaxVisibleItems(rows);
    // This policy with a length of 1 lets the closed combo shrink far below its longest row; the
    // list gets its own width, popupWidth_, when it opens.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(1);
  }

  void showPopup() override {
    view()->setMinimumWidth(popupWidth_);
    view()->setTextElideMode(Qt::ElideRight);
    // The base class opens and places the popup first; its geometry is corrected afterwards, since
    // a position set earlier would be overwritten.
    TDBLookupCombo::showPopup();
    QWidget* popup = view()->window();
    if (popup == nullptr || popup == window()) return;
    const int width = std::max(popupWidth_, popup->width());
    QPoint at = mapToGlobal(QPoint(0, height()));
    // Right edges are lined up: a combo ending at x = 900 with a list 300 wide puts the list at
    // 600. The next line keeps the list from starting left of the screen.
    if (openLeft_) at.setX(mapToGlobal(QPoint(this->width(), 0)).x() - width);
    if (const QScreen* s = screen()) at.setX(std::max(at.x(), s->availableGeometry().left()));
    popup->setGeometry(at.x(), popup->y(), width, popup->height());
  }

 private:
  int popupWidth_;
  bool openLeft_;
};

}  // namespace

// The purpose memo: pasted text comes in as one paragraph, since a line
// break inside the purpose would end it in DEST.
class TfEditPl::PurposeMemo : public QPlainTextEdit {
 protected:
  void insertFromMimeData(const QMimeData* source) override {
    if (source == nullptr || !source->hasText()) return;
    // The insertion raises textChanged, so DestChange cuts the purpose if the pasted text makes
    // the total exceed the limit.
    insertPlainText(ToQ(order::LineBreaksToBlanks(FromQ(source->text()))));
  }
};

// Follows the order: when an account or a bank code changes, or another
// record or state arrives, the data module's display text of both accounts
// is taken again, which sets the markers and hints from the record.
class TfEditPl::AccountWatch : public TDataLink {
 public:
  explicit AccountWatch(TfEditPl& owner) : owner_(owner) {}

 protected:
  void ActiveChanged() override { owner_.RefreshMarkers(); }
  void RecordChanged(TField* field) override {
    // A null field means that the whole record may have changed, so both markers are refreshed;
    // otherwise the four account and bank code fields are the ones that matter.
    if (field == nullptr) {
      owner_.RefreshMarkers();
      return;
    }
    const std::string& name = field->FieldName();
    if (name == "DCOUNT" || name == "DBBIK" || name == "KCOUNT" || name == "KBBIK") owner_.RefreshMarkers();
  }

 private:
  TfEditPl& owner_;
};

// ---------------------------------------------------------------------------
// The form
// ---------------------------------------------------------------------------

TfEditPl::TfEditPl(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("fEditPl"));
  setWindowTitle(QStringLiteral("Редактировать ПП"));
  // The order matters: the later steps use the controls that BuildForm creates, and the marker
  // callbacks are registered before the data link is attached, so that a change it reports finds
  // them in place.
  BuildForm();
  SetTabOrder();
  ConnectHandlers();
  RegisterMarkers();
  watch_ = new AccountWatch(*this);
  watch_->SetDataSource(&dm->dsPlat);
}

TfEditPl::~TfEditPl() {
  // The link holds a reference to this editor and the registered callbacks capture it, so both are
  // released before the controls go. The global pointer is cleared only if it still names this
  // window.
  delete watch_;
  if (dm != nullptr) dm->UnregisterEditor();
  if (fEditPl == this) fEditPl = nullptr;
}

void TfEditPl::BuildForm() {
  TDataSource* src = &dm->dsPlat;
  // These helpers create controls without a parent; a control gets its parent once the layout it
  // is added to is installed on a widget.
  auto edit = [&](const char* name, const char* field, const QString& hint = {}) {
    auto* e = new TDBEdit;
    e->setObjectName(name);
    e->SetDataSource(src);
    e->SetDataField(field);
    if (!hint.isEmpty()) e->setToolTip(hint);
    return e;
  };
  auto memo = [&](const char* name, const char* field, int maxLength, int lines) {
    auto* m = new TDBMemo;
    m->setObjectName(name);
    m->SetDataSource(src);
    m->SetDataField(field);
    m->MaxLength = maxLength;
    m->setTabChangesFocus(true);
    const int line = m->fontMetrics().lineSpacing();
    m->setFixedHeight(line * lines + 2 * m->frameWidth() + 8);
    return m;
  };
  auto dots = [&](const char* name) {
    auto* b = new QPushButton(QStringLiteral("..."));
    b->setObjectName(name);
    // Without focus a click leaves the operator's edit focused and its typed text possibly
    // uncommitted, which is why the directory handlers call CommitPendingInput first.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 14);
    return b;
  };
  auto marker = [&](const char* name) {
    auto* l = new QLabel(QStringLiteral("!"));
    l->setObjectName(name);
    SetTextColor(l, kRed);
    SetBold(l);
    l->setFixedWidth(l->fontMetrics().horizontalAdvance(QStringLiteral("!")) + 6);
    l->setVisible(false);
    return l;
  };
  // Binds a combo twice: to the order's field through src, and to a code list whose VALUE is
  // matched with that field and whose NAME is shown.
  auto lookup = [&](const char* name, const char* field, TDataSource* list, int rows, int width, bool left) {
    auto* c = new TaxCombo(rows, width, left);
    c->setObjectName(name);
    c->SetDataSource(src);
    c->SetDataField(field);
    c->SetLookupSource(list);
    c->SetLookupField("VALUE");
    c->SetLookupDisplay("NAME");
    c->setToolTip(QStringLiteral("Нажмите Insert для добавления новых значений."));
    return c;
  };
  const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  auto chars = [&](QWidget* w, int n) { w->setMinimumWidth(digit * n + 12); };

  // --- top row ---
  NomPl = edit("NomPl", "NOMPL");
  DatePl = edit("DatePl", "DATEPL");
  Summa = edit("Summa", "SUMMA");
  SetBold(Summa);
  dbStatus_s = lookup("dbStatus_s", "N8STATUS_S", &dm->dsPlatelschik, 9, 300, true);
  dbStatus_s->setToolTip(QStringLiteral("Нажмите Insert для добавления новых значений."));
  chars(NomPl, 6);
  chars(DatePl, 10);
  chars(Summa, 14);
  chars(dbStatus_s, 6);
  auto* top = new QHBoxLayout;
  top->addWidget(Caption(QStringLiteral("Номер"), NomPl));
  top->addWidget(NomPl, 2);
  top->addSpacing(6);
  top->addWidget(Caption(QStringLiteral("Дата"), DatePl));
  top->addWidget(DatePl, 3);
  top->addSpacing(6);
  top->addWidget(Caption(QStringLiteral("Сумма"), Summa));
  top->addWidget(Summa, 4);
  top->addSpacing(6);
  auto* statusLabel = Caption(QStringLiteral("СС"), dbStatus_s);
  statusLabel->setToolTip(QStringLiteral("Статуст Составителя"));
  top->addWidget(statusLabel);
  top->addWidget(dbStatus_s, 2);

  // --- payer ---
  Dinn = edit("Dinn", "DINN", QStringLiteral("ИНН плательщика"));
  bSeleDINN = dots("bSeleDINN");
  DKPP = edit("DKPP", "DKPP", QStringLiteral("КПП плательщика"));
  DCount = edit("DCount", "DCOUNT", QStringLiteral("Счет плательщика"));
  bSeleDC = dots("bSeleDC");
  ChkDebet = marker("ChkDebet");
  DName = memo("DName", "DNAME", 210, 2);
  DBBIK = edit("DBBIK", "DBBIK");
  bSeleDBik = dots("bSeleDBik");
  DBKS = edit("DBKS", "DBKS");
  DBName = memo("DBName", "DBNAME", 0, 2);
  for (QWidget* w :
       {static_cast<QWidget*>(Dinn), static_cast<QWidget*>(DKPP), static_cast<QWidget*>(DCount)}) {
    SetTextColor(w, kBlue);
  }
  SetBold(DCount);
  for (QWidget* w : {DBBIK, DBKS}) SetTextColor(w, kMaroon);
  chars(Dinn, 12);
  chars(DKPP, 9);
  chars(DCount, 22);
  chars(DBBIK, 9);
  chars(DBKS, 20);

  auto* payerBox = new QWidget;
  payerBox->setObjectName(QStringLiteral("pnPayer"));
  auto* pg = new QGridLayout(payerBox);
  pg->setContentsMargins(0, 0, 0, 0);
  pg->setHorizontalSpacing(4);
  pg->setVerticalSpacing(3);
  auto* payerRow = new QHBoxLayout;
  payerRow->setSpacing(2);
  payerRow->addWidget(Dinn, 12);
  payerRow->addWidget(bSeleDINN);
  payerRow->addSpacing(6);
  payerRow->addWidget(DKPP, 9);
  payerRow->addSpacing(6);
  payerRow->addWidget(DCount, 22);
  payerRow->addWidget(bSeleDC);
  payerRow->addWidget(ChkDebet);
  auto* payerLabel = Caption(QStringLiteral("Плательщик"), DName);
  SetBold(payerLabel);
  pg->addLayout(payerRow, 0, 0);
  pg->addWidget(payerLabel, 1, 0);
  pg->addWidget(DName, 2, 0);
  auto* payerBankRow = new QHBoxLayout;
  payerBankRow->setSpacing(2);
  payerBankRow->addWidget(Caption(QStringLiteral("Банк плательщика"), DBBIK));
  payerBankRow->addSpacing(4);
  payerBankRow->addWidget(DBBIK, 9);
  payerBankRow->addWidget(bSeleDBik);
  payerBankRow->addSpacing(6);
  payerBankRow->addWidget(DBKS, 20);
  pg->addLayout(payerBankRow, 3, 0);
  pg->addWidget(DBName, 4, 0);

  // --- recipient ---
  gbRecipient = new QGroupBox(QStringLiteral(" Получатель платежа "));
  gbRecipient->setObjectName(QStringLiteral("gbRecipient"));
  KBBIK = edit("KBBIK", "KBBIK");
  bSeleKBBik = dots("bSeleKBBik");
  KBKS = edit("KBKS", "KBKS");
  KBNAME = memo("KBNAME", "KBNAME", 0, 2);
  KINN = edit("KINN", "KINN", QStringLiteral("ИНН получателя"));
  bSeleKINN = dots("bSeleKINN");
  KKPP = edit("KKPP", "KKPP", QStringLiteral("КПП получателя"));
  KCOUNT = edit("KCOUNT", "KCOUNT", QStringLiteral("Счет получателя"));
  bSeleKC = dots("bSeleKC");
  ChkKREDT = marker("ChkKREDT");
  KNAME = memo("KNAME", "KNAME", 210, 2);
  for (QWidget* w :
       {static_cast<QWidget*>(KINN), static_cast<QWidget*>(KKPP), static_cast<QWidget*>(KCOUNT)}) {
    SetTextColor(w, kBlue);
  }
  SetBold(KCOUNT);
  for (QWidget* w : {KBBIK, KBKS}) SetTextColor(w, kMaroon);
  chars(KINN, 12);
  chars(KKPP, 9);
  chars(KCOUNT, 22);
  chars(KBBIK, 9);
  chars(KBKS, 20);
  auto* rg = new QGridLayout(gbRecipient);
  rg->setContentsMargins(6, 4, 6, 6);
  rg->setVerticalSpacing(3);
  auto* recipientBankRow = new QHBoxLayout;
  recipientBankRow->setSpacing(2);
  recipientBankRow->addWidget(Caption(QStringLiteral("Банк получателя"), KBBIK));
  recipientBankRow->addSpacing(4);
  recipientBankRow->addWidget(KBBIK, 9);
  recipientBankRow->addWidget(bSeleKBBik);
  recipientBankRow->addSpacing(6);
  recipientBankRow->addWidget(KBKS, 20);
  rg->addLayout(recipientBankRow, 0, 0);
  rg->addWidget(KBNAME, 1, 0);
  auto* recipientRow = new QHBoxLayout;
  recipientRow->setSpacing(2);
  recipientRow->addWidget(KINN, 12);
  recipientRow->addWidget(bSeleKINN);
  recipientRow->addSpacing(6);
  recipientRow->addWidget(KKPP, 9);
  recipientRow->addSpacing(6);
  recipientRow->addWidget(KCOUNT, 22);
  recipientRow->addWidget(bSeleKC);
  recipientRow->addWidget(ChkKREDT);
  rg->addLayout(recipientRow, 2, 0);
  auto* recipientLabel = Caption(QStringLiteral("Получатель"), KNAME);
  SetBold(recipientLabel);
  rg->addWidget(recipientLabel, 3, 0);
  rg->addWidget(KNAME, 4, 0);

  // --- tax block ---
  gbTax = new QGroupBox(QStringLiteral("Поля введенные с 1 июня."));
  gbTax->setObjectName(QStringLiteral("gbTax"));
  DBEdit1 = edit("DBEdit1", "N1KBK", QStringLiteral("Коды бюджетной классификации"));
  // The plain edit and this combo share N1KBK: codes are typed in the edit and picked from the
  // combo, which is narrowed below to little more than its arrow.
  dbKBK = lookup("dbKBK", "N1KBK", &dm->dsKBK, 8, 500, false);
  dbOKATO = edit("dbOKATO", "N2OKATO");
  dbOsnPl = lookup("dbOsnPl", "N3OSN_PL", &dm->dsOsn_Pl, 8, 300, false);
  dbNal_per = edit("dbNal_per", "N4NAL_PER", QStringLiteral("Налоговый период"));
  dbNomerND = edit("dbNomerND", "N5NOM_ND", QStringLiteral("Номер Налогового Документа"));
  dbDataND = edit("dbDataND", "N6DATA_ND", QStringLiteral("Дата Налогового Документа"));
  dbTipPl = lookup("dbTipPl", "N7TIP_PL", &dm->dsTip_platega, 8, 300, false);
  bENP = new QPushButton(QStringLiteral("ЕНП"));
  bENP->setObjectName(QStringLiteral("bENP"));
  bENP->setToolTip(
      QStringLiteral("Единый налоговый платеж: статус 01, КБК 18201061201010000510, получатель из "
                     "справочника клиентов"));
  bENP->setAutoDefault(false);
  // Reached by Tab but not focused by a click, so text typed in another control may still be
  // pending when bENPClick starts.
  bENP->setFocusPolicy(Qt::TabFocus);
  chars(DBEdit1, 20);
  dbKBK->setFixedWidth(dbKBK->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 12);
  chars(dbOKATO, 11);
  chars(dbOsnPl, 4);
  chars(dbNal_per, 10);
  chars(dbNomerND, 12);
  chars(dbDataND, 10);
  chars(dbTipPl, 4);
  auto* tg = new QGridLayout(gbTax);
  tg->setContentsMargins(6, 4, 6, 6);
  tg->setHorizontalSpacing(4);
  tg->setVerticalSpacing(3);
  auto* kbkLabel = Caption(QStringLiteral("КБК"), DBEdit1);
  kbkLabel->setToolTip(QStringLiteral("Коды бюджетной классификации"));
  auto* kbkRow = new QHBoxLayout;
  kbkRow->setSpacing(1);
  kbkRow->addWidget(DBEdit1, 1);
  kbkRow->addWidget(dbKBK);
  auto* osnLabel = Caption(QStringLiteral("Осн.\nплат."), dbOsnPl);
  osnLabel->setToolTip(QStringLiteral("Основание платежа"));
  auto* perLabel = Caption(QStringLiteral("Нал.\nпер."), dbNal_per);
  perLabel->setToolTip(QStringLiteral("Налоговый период"));
  auto* nomLabel = Caption(QStringLiteral("Номер НД"), dbNomerND);
  nomLabel->setToolTip(QStringLiteral("Номер Налогового Документа"));
  auto* dateLabel = Caption(QStringLiteral("Дата НД"), dbDataND);
  dateLabel->setToolTip(QStringLiteral("Дата Налогового Документа"));
  auto* tipLabel = Caption(QStringLiteral("Тип пл."), dbTipPl);
  tipLabel->setToolTip(QStringLiteral("Тип платежа"));
  dbOsnPl->setToolTip(QStringLiteral("Нажмите Insert для добавления новых значений."));
  tg->addWidget(kbkLabel, 0, 0);
  tg->addLayout(kbkRow, 0, 1, 1, 3);
  tg->addWidget(Caption(QStringLiteral("ОКАТО"), dbOKATO), 0, 4);
  tg->addWidget(dbOKATO, 0, 5);
  tg->addWidget(osnLabel, 0, 6);
  tg->addWidget(dbOsnPl, 0, 7);
  tg->addWidget(perLabel, 1, 0);
  tg->addWidget(dbNal_per, 1, 1);
  tg->addWidget(nomLabel, 1, 2);
  tg->addWidget(dbNomerND, 1, 3);
  tg->addWidget(dateLabel, 1, 4);
  tg->addWidget(dbDataND, 1, 5);
  tg->addWidget(tipLabel, 1, 6);
  tg->addWidget(dbTipPl, 1, 7);
  tg->addWidget(bENP, 0, 8, 2, 1);
  tg->setColumnStretch(1, 3);
  tg->setColumnStretch(3, 3);
  tg->setColumnStretch(5, 3);
  tg->setColumnStretch(7, 2);

  // --- purpose and VAT ---
  gbDest = new QGroupBox(QStringLiteral(" Назначение платежа (210)"));
  gbDest->setObjectName(QStringLiteral("gbDest"));
  // Purpose and VAT description have no data binding. Changes in them reach the record through
  // PutDest, so a new way of posting the order has to call it or lose them.
  Dest = new PurposeMemo;
  Dest->setObjectName(QStringLiteral("Dest"));
  Dest->setTabChangesFocus(true);
  Dest->setFixedHeight(Dest->fontMetrics().lineSpacing() * 3 + 2 * Dest->frameWidth() + 8);
  NDS = new QLineEdit;
  NDS->setObjectName(QStringLiteral("NDS"));
  auto* dg = new QGridLayout(gbDest);
  dg->setContentsMargins(6, 4, 6, 6);
  dg->setVerticalSpacing(3);
  dg->addWidget(Dest, 0, 0, 1, 2);
  auto* vatRow = new QHBoxLayout;
  vatRow->setSpacing(2);
  vatRow->addWidget(Caption(QStringLiteral("Описание НДС:"), NDS));
  vatRow->addWidget(NDS, 1);
  auto vatButton = [&](const char* name, const QString& caption) {
    auto* b = new QToolButton;
    b->setObjectName(name);
    b->setText(caption);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("22%")) + 12);
    vatRow->addWidget(b);
    return b;
  };
  bNDS0 = vatButton("bNDS0", QStringLiteral("0%"));
  bNDS0->setToolTip(QStringLiteral("Без НДС"));
  bNDS5 = vatButton("bNDS5", QStringLiteral("5%"));
  bNDS7 = vatButton("bNDS7", QStringLiteral("7%"));
  bNDS10 = vatButton("bNDS10", QStringLiteral("10%"));
  bNDS22 = vatButton("bNDS22", QStringLiteral("22%"));
  dg->addLayout(vatRow, 1, 0, 1, 2);

  // --- bottom row ---
  VO = edit("VO", "VID");
  SHIFT = edit("SHIFT", "SHIFT");
  dbDATE = edit("dbDATE", "DATE");
  VidPl = new TDBComboBox(true);
  VidPl->setObjectName(QStringLiteral("VidPl"));
  VidPl->setInsertPolicy(QComboBox::NoInsert);
  VidPl->SetDataSource(src);
  VidPl->SetDataField("VIDPL");
  VidPl->SetItems({QStringLiteral("Почтой"), QStringLiteral("Телеграф"), QStringLiteral("Электронный")});
  chars(VO, 3);
  chars(SHIFT, 3);
  chars(dbDATE, 10);
  chars(VidPl, 12);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(Caption(QStringLiteral("ВО"), VO));
  bottom->addWidget(VO, 1);
  bottom->addSpacing(6);
  bottom->addWidget(Caption(QStringLiteral("Очер"), SHIFT));
  bottom->addWidget(SHIFT, 1);
  bottom->addSpacing(6);
  bottom->addWidget(Caption(QStringLiteral("Срок"), dbDATE));
  bottom->addWidget(dbDATE, 3);
  bottom->addSpacing(6);
  bottom->addWidget(Caption(QStringLiteral("Вид Опл"), VidPl));
  bottom->addWidget(VidPl, 4);

  // --- buttons ---
  auto button = [&](const char* name, const QString& caption) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    // With auto-default on, QDialog would let Enter in an edit press a button; here Enter belongs
    // to EnterKey.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
  };
  bPlOrd = button("bPlOrd", QStringLiteral("Плат. Ордер"));
  cmPrint = button("cmPrint", QStringLiteral("Печать"));
  btnOK = button("btnOK", QStringLiteral("ОК"));
  btnCancel = button("btnCancel", QStringLiteral("Отмена"));
  // Clicking Cancel leaves the focus where it is, so that no control's
  // leaving step (a name memo posts) runs before the changes are dropped.
  btnCancel->setFocusPolicy(Qt::TabFocus);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(bPlOrd);
  buttons->addWidget(cmPrint);
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(8, 8, 8, 8);
  root->setSpacing(5);
  root->addLayout(top);
  root->addWidget(payerBox);
  root->addWidget(gbRecipient);
  root->addWidget(gbTax);
  root->addWidget(gbDest);
  root->addLayout(bottom);
  root->addLayout(buttons);
  setSizeGripEnabled(false);
  resize(std::max(sizeHint().width(), 560), sizeHint().height());
}

void TfEditPl::SetTabOrder() {
  QWidget* order[] = {NomPl,    DatePl,  Summa,   dbStatus_s, Dinn,     DKPP,    DCount,    DName,
                      DBBIK,    DBKS,    DBName,  KBBIK,      KBKS,     KBNAME,  KINN,      KKPP,
                      KCOUNT,   KNAME,   DBEdit1, dbKBK,      dbOKATO,  dbOsnPl, dbNal_per, dbNomerND,
                      dbDataND, dbTipPl, bENP,    Dest,       NDS,      VO,      SHIFT,     dbDATE,
                      VidPl,    bPlOrd,  cmPrint, btnOK,      btnCancel};
  // Chains neighbours pairwise. Qt needs both widgets in the same window, so this runs after
  // BuildForm has installed the layouts. The "..." and VAT buttons are absent because they take no
  // focus.
  for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void TfEditPl::ConnectHandlers() {
  connect(btnOK, &QPushButton::clicked, this, &TfEditPl::btnOKClick);
  connect(btnCancel, &QPushButton::clicked, this, &TfEditPl::btnCancelClick);
  connect(bPlOrd, &QPushButton::clicked, this, &TfEditPl::bPlOrdClick);
  connect(cmPrint, &QPushButton::clicked, this, &TfEditPl::cmPrintClick);
  connect(bSeleDINN, &QPushButton::clicked, this, &TfEditPl::DInnDropDown);
  // Both payer buttons open the same search by INN and BIK; the recipient's account button has its
  // own handler, which searches by account.
  connect(bSeleDC, &QPushButton::clicked, this, &TfEditPl::DInnDropDown);
  connect(bSeleDBik, &QPushButton::clicked, this, &TfEditPl::bSeleDBikClick);
  connect(bSeleKBBik, &QPushButton::clicked, this, &TfEditPl::bSeleKBBikClick);
  connect(bSeleKINN, &QPushButton::clicked, this, &TfEditPl::bSeleKINNClick);
  connect(bSeleKC, &QPushButton::clicked, this, &TfEditPl::bSeleKCClick);
  connect(bENP, &QPushButton::clicked, this, &TfEditPl::bENPClick);
  const std::pair<QToolButton*, int> vat[] = {{bNDS0, 0}, {bNDS5, 5}, {bNDS7, 7}, {bNDS10, 10}, {bNDS22, 22}};
  for (const auto& [b, rate] : vat) {
    connect(b, &QToolButton::clicked, this, [this, r = rate] { bNDSClick(r); });
  }
  // Both texts move the counter, but a change of the purpose also cuts it at once, while the VAT
  // description leads to a cut when its edit is left.
  connect(Dest, &QPlainTextEdit::textChanged, this, &TfEditPl::DestChange);
  connect(NDS, &QLineEdit::textChanged, this, &TfEditPl::UpdateCounter);
  dbStatus_s->OnChange = [this] { dbStatus_sChange(); };
  dbKBK->OnChange = [this] { dbKBKChange(); };

  // A control needs to be in this list for eventFilter to see its keys and focus. VidPl is listed
  // with its inner line edit, as either may be the object that gets the key.
  QObject* watched[] = {NomPl,   DatePl,  Summa,     dbStatus_s, Dinn,     DName,
                        DBBIK,   KBBIK,   KINN,      KNAME,      DBEdit1,  dbKBK,
                        dbOKATO, dbOsnPl, dbNal_per, dbNomerND,  dbDataND, dbTipPl,
                        Dest,    NDS,     VO,        SHIFT,      VidPl,    VidPl->lineEdit()};
  for (QObject* w : watched) w->installEventFilter(this);
}

void TfEditPl::RegisterMarkers() {
  // Three callbacks a side: show or hide the "!", store the hint text, and put the stored hint on
  // the account edit or take it off. The text is kept in a member because it arrives separately
  // from the order to show it.
  orvex::TAccountMarks payer{[this](bool visible) { ChkDebet->setVisible(visible); },
                             [this](const std::string& hint) {
                               payerHint_ = ToQ(hint).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                             },
                             [this](bool show) { DCount->setToolTip(show ? payerHint_ : QString()); }};
  orvex::TAccountMarks recipient{
      [this](bool visible) { ChkKREDT->setVisible(visible); },
      [this](const std::string& hint) {
        recipientHint_ = ToQ(hint).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
      },
      [this](bool show) { KCOUNT->setToolTip(show ? recipientHint_ : QString()); }};
  dm->RegisterEditor(std::move(payer), std::move(recipient));
}

void TfEditPl::RefreshMarkers() {
  if (dm == nullptr || !dm->hdsPlat.Active()) return;
  // The returned text is not used; the calls are made for their effect, as producing the display
  // text sets the markers and hints.
  dm->hdsPlatDCOUNT->DisplayText();
  dm->hdsPlatKCOUNT->DisplayText();
}

// ---------------------------------------------------------------------------
// Record helpers
// ---------------------------------------------------------------------------

// The directories exist from start-up; an editor opened without them (no
// register started them) makes them on first use, with the bank folder of
// the settings record.
TfKli& TfEditPl::Clients() {
  if (fKli == nullptr) fKli = new TfKli(this);
  return *fKli;
}

TfSprBnk& TfEditPl::Banks() {
  if (fSprBnk == nullptr) {
    fSprBnk = new TfSprBnk(this);
    if (dm->hdsSet.Active() && !dm->hdsSet.IsEmpty()) {
      fSprBnk->RkcPath = dm->hdsSet.FieldByName("RKCPATH")->AsString();
    }
  }
  return *fSprBnk;
}

TCorvaneDataSet& TfEditPl::Plat() const {
  return dm->hdsPlat;
}

std::string TfEditPl::Field(const char* name) const {
  return Plat().FieldByName(name)->AsString();
}

void TfEditPl::SetField(const char* name, const std::string& value) {
  TField* f = Plat().FieldByName(name);
  // An equal value is skipped only while the record is already in edit or insert state, which
  // keeps repeated clearing by dbStatus_sExit from writing again. From Browse the call goes on and
  // opens the record for editing.
  if (Plat().State() != TDataSetState::Browse && f->AsString() == value) return;
  EnsureEditing();
  f->SetAsString(value);
}

void TfEditPl::EnsureEditing() {
  // Does nothing in edit or insert state, so callers may use it freely. A record lock held
  // elsewhere makes Edit fail, and the failure goes up to the RunHandler around the caller.
  if (Plat().State() == TDataSetState::Browse) Plat().Edit();
}

void TfEditPl::CommitPendingInput() {
  // Has the bound controls write their typed text into the fields. Without it a handler started
  // from a button that takes no focus would read old values.
  if (Plat().Active() && Plat().State() != TDataSetState::Browse) Plat().UpdateRecord();
}

std::string TfEditPl::PurposeText() const {
  return FromQ(Dest->toPlainText());
}
std::string TfEditPl::VatText() const {
  return FromQ(NDS->text());
}

void TfEditPl::SetPurposeText(const std::string& text) {
  // setPlainText puts the cursor at the start, so it is moved to the end for further typing. It
  // also raises textChanged; callers that must not trigger a cut set cutting_ around this call.
  Dest->setPlainText(ToQ(text));
  Dest->moveCursor(QTextCursor::End);
}

void TfEditPl::PutDest() {
  // Writing DEST needs edit state, and the record may be in Browse after a name memo has posted
  // it.
  EnsureEditing();
  Plat().FieldByName("DEST")->SetAsString(order::JoinDest(PurposeText(), VatText()));
}

bool TfEditPl::PostOrder() {
  return orvex::RunHandler([this] {
    CommitPendingInput();
    if (Plat().State() != TDataSetState::Browse) Plat().Post();
  });
}

// ---------------------------------------------------------------------------
// Showing, activation, closing
// ---------------------------------------------------------------------------

void TfEditPl::showEvent(QShowEvent* event) {
  cancelled_ = false;
  orvex::RunHandler([this] { FormShow(); });
  // An order that cannot be put into edit state (another workstation holds
  // its record lock) is not edited here: after the error box the window
  // closes, instead of asking again on every activation while the other
  // workstation keeps the order.
  if (!orvex::RunHandler([this] { FormActivate(); }) && Plat().State() == TDataSetState::Browse) {
    cancelled_ = true;
    // Closing waits until the show event has finished. cancelled_ is already set, so neither an
    // activation in between nor the closing itself tries to edit or post the record.
    QTimer::singleShot(0, this, &TfEditPl::CloseRefused);
  }
  if (!shownOnce_) {
    shownOnce_ = true;
    NomPl->setFocus(Qt::OtherFocusReason);
  }
  QDialog::showEvent(event);
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void TfEditPl::CloseRefused() {
  if (isVisible()) QDialog::done(QDialog::Rejected);
}

void TfEditPl::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Activation comes back after message boxes and directory windows as well, and puts the record
  // into edit state again. After Cancel or a refused lock that must not happen.
  if (event->type() == QEvent::ActivationChange && isVisible() && isActiveWindow() && !cancelled_) {
    orvex::RunHandler([this] { FormActivate(); });
  }
}

void TfEditPl::FormShow() {
  const order::DestParts parts = order::SplitDest(Field("DEST"));
  // Loading is no edit: a stored text that is too long is kept as it is
  // (the message and OK's refusal tell the operator), not cut.
  cutting_ = true;
  SetPurposeText(parts.purpose);
  NDS->setText(ToQ(parts.vat));
  cutting_ = false;
  // The texts as loaded are kept for btnCancelClick, since the dataset's Cancel knows nothing of
  // the two unbound controls.
  SavedDest = parts.purpose;
  SavedNds = parts.vat;
  UpdateCounter();
  // The stored status sets the enabled state alone; going through dbStatus_sChange would overwrite
  // the stored tax fields with "0".
  SetTaxBlockEnabled(order::StatusEnablesTaxBlock(FromQ(ShownText(dbStatus_s))));
  RefreshMarkers();
}

void TfEditPl::FormActivate() {
  TField* id = Plat().FieldByName("ID");
  setWindowTitle(QStringLiteral("Редактировать ПП ") + (id->IsNull() ? QString() : ToQ(id->AsString())));
  EnsureEditing();
}

bool TfEditPl::FormClose() {
  const bool ok = orvex::RunHandler([this] {
    // Bound controls commit first, then DEST is joined from the unbound ones, then both go out in
    // one post. PutDest ensures edit state, so Post is valid even if the record was in Browse.
    CommitPendingInput();
    PutDest();
    Plat().Post();
  });
  // After a failed post the record is made editable again, since the window stays open for a
  // correction.
  if (!ok) orvex::RunHandler([this] { EnsureEditing(); });
  return ok;
}

void TfEditPl::done(int result) {
  // QDialog's accept and reject both end here, so closing the window by other means than Cancel
  // also posts the order. A failed post keeps the window open.
  if (!cancelled_ && isVisible() && !FormClose()) return;
  QDialog::done(result);
}

void TfEditPl::keyPressEvent(QKeyEvent* event) {
  // Escape closes nothing: what was typed stays until OK or Cancel.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfEditPl::btnOKClick() {
  if (order::DestTotal(PurposeText(), VatText()) > order::kDestLimit) {
    orvex::ShowMessage(ToQ(order::kDestTooLongMessage));
    return;
  }
  const bool ok = orvex::RunHandler([this] {
    // This post carries the bound fields. Purpose and VAT description follow when accept() reaches
    // done() and FormClose writes DEST and posts again.
    CommitPendingInput();
    if (Plat().State() != TDataSetState::Browse) {
      dm->hdsPlatDATECR->SetAsDateTime(orvex::Today());
      Plat().Post();
    }
    // The recipient is written before the payer, so if both sides have the same INN, the payer's
    // data is what remains in the directory.
    WriteClient(Field("KINN"), Field("KCOUNT"), Field("KBBIK"), Field("KNAME"), Field("KKPP"));
    WriteClient(Field("DINN"), Field("DCOUNT"), Field("DBBIK"), Field("DNAME"), Field("DKPP"));
  });
  // A failure in the client directory also lands here, when the order itself may already be
  // posted; the editor then stays open with the record editable.
  if (!ok) {
    orvex::RunHandler([this] { EnsureEditing(); });
    return;
  }
  accept();
}

// One side of the order into the client directory: the client of that INN
// is updated, or a new one appended. Find on the tag INN with exact off
// also stops at a longer INN that begins with this one, so only a client
// whose INN is exactly the order's counts as found.
void TfEditPl::WriteClient(const std::string& inn, const std::string& account, const std::string& bik,
                           const std::string& name, const std::string& kpp) {
  if (!order::GoesIntoClientDirectory(inn, account, bik)) return;
  TCorvaneDataSet& kli = dm->hdsKli;
  if (!kli.Active()) kli.Open();
  kli.SetIndexName("INN");
  // The index is chosen before the search because Find works on the current one. If the search
  // stops at "77010" for "7701", the comparison fails and a new client is appended.
  const bool found = kli.Find(inn, false, false) && kli.FieldByName("INN")->AsString() == inn;
  try {
    if (found) {
      kli.Edit();
    } else {
      kli.Append();
    }
    kli.FieldByName("INN")->SetAsString(inn);
    kli.FieldByName("NAME")->SetAsString(name);
    kli.FieldByName("BIK")->SetAsString(bik);
    kli.FieldByName("COUNT")->SetAsString(account);
    kli.FieldByName("KPP")->SetAsString(kpp);
    kli.Post();
  } catch (...) {
    // An unfinished edit or insert is dropped so that the shared client set is not left open with
    // half a record; the error then goes on to the caller's RunHandler.
    if (kli.State() != TDataSetState::Browse) kli.Cancel();
    throw;
  }
}

void TfEditPl::btnCancelClick() {
  // The flag comes first: it keeps activation from reopening the record and done() from posting
  // it. cutting_ then lets an overlong stored purpose return uncut.
  cancelled_ = true;
  cutting_ = true;
  SetPurposeText(SavedDest);
  NDS->setText(ToQ(SavedNds));
  cutting_ = false;
  UpdateCounter();
  orvex::RunHandler([this] {
    if (Plat().State() != TDataSetState::Browse) Plat().Cancel();
  });
  // The base class is called directly, past this class's done() and its post.
  QDialog::done(QDialog::Rejected);
}

void TfEditPl::cmPrintClick() {
  // The order is posted before printing, and a failed post prints nothing.
  const bool posted = orvex::RunHandler([this] {
    CommitPendingInput();
    PutDest();
    dm->hdsPlatDATECR->SetAsDateTime(orvex::Today());
    Plat().Post();
  });
  if (!posted) {
    orvex::RunHandler([this] { EnsureEditing(); });
    return;
  }
  orvex::RunHandler([this] { orvex::PrintPaymentOrder(this, 1); });
}

void TfEditPl::bPlOrdClick() {
  const bool posted = orvex::RunHandler([this] {
    CommitPendingInput();
    PutDest();
    Plat().Post();
  });
  if (!posted) {
    orvex::RunHandler([this] { EnsureEditing(); });
    return;
  }
  orvex::RunHandler([this] {
    // The order window is created on first use and reused later; SeleOrder is called before each
    // showing.
    if (FPlOrder == nullptr) FPlOrder = new TFPlOrder(this);
    FPlOrder->SeleOrder();
    FPlOrder->exec();
  });
}

// ---------------------------------------------------------------------------
// Events of the controls
// ---------------------------------------------------------------------------

bool TfEditPl::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
      // The result decides the key's fate: true swallows it, false lets the control handle it.
      // Filters run before the control's own handler, so focus handlers here must read or commit
      // the control's text themselves.
      return KeyPress(watched, static_cast<QKeyEvent*>(event));
    case QEvent::KeyRelease:
      KeyRelease(watched, static_cast<QKeyEvent*>(event));
      return false;
    case QEvent::FocusIn:
      FocusIn(watched, static_cast<QFocusEvent*>(event));
      return false;
    case QEvent::FocusOut:
      FocusOut(watched, static_cast<QFocusEvent*>(event));
      return false;
    case QEvent::ContextMenu:
      // Returning true replaces the standard context menu with a box showing the full text, which
      // the narrow combos cut off.
      if (watched == dbKBK || watched == dbOsnPl || watched == dbTipPl) {
        ShowComboText(static_cast<TDBLookupCombo*>(watched));
        return true;
      }
      if (watched == dbNal_per) {
        orvex::RunHandler([this] { Guide("N4NAL_PER", order::TaxPeriodGuidance(Field("N3OSN_PL"))); });
        return true;
      }
      return false;
    default:
      return false;
  }
}

bool TfEditPl::KeyPress(QObject* watched, QKeyEvent* event) {
  // Purpose and VAT description take their keys first, Enter included, so EnterKey never sees
  // those two. DBEdit1 hands over everything but Enter, which goes on to the general handling
  // below.
  if (watched == Dest) return DestKeyPress(event);
  if (watched == NDS) return NDSKeyPress(event);
  if (watched == DBEdit1 && !IsEnter(event)) return DBEdit1KeyPress(event);
  if (watched == Dinn && event->key() == Qt::Key_Down) return DinnKeyDown(event);
  if (watched == KINN && event->key() == Qt::Key_Down) return KINNKeyDown(event);
  if (watched == dbStatus_s && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace)) {
    // Clearing the status is choosing none.
    orvex::RunHandler([this] {
      // The field is emptied before dbStatus_sChange, which then disables the tax block and clears
      // its fields.
      SetField("N8STATUS_S", "");
      dbStatus_sChange();
    });
    return true;
  }
  // The keypad's Enter counts as Enter.
  if (IsEnter(event) && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    return EnterKey(watched, event);
  }
  return false;
}

// Enter moves along the form or runs a look-up.
bool TfEditPl::EnterKey(QObject* watched, QKeyEvent*) {
  struct Move {
    QObject* from;
    QWidget* to;
  };
  const Move moves[] = {{NomPl, DatePl},        {DatePl, Summa},       {Summa, dbStatus_s},
                        {dbStatus_s, Dinn},     {VO, SHIFT},           {SHIFT, dbDATE},
                        {dbKBK, dbOKATO},       {dbOKATO, dbOsnPl},    {dbOsnPl, dbNal_per},
                        {dbNal_per, dbNomerND}, {dbNomerND, dbDataND}, {dbDataND, dbTipPl},
                        {dbTipPl, Dest}};
  // A value the field cannot take keeps the focus in its edit.
  if (auto* e = dynamic_cast<TDBEdit*>(watched); e != nullptr && !e->Binding().Commit()) return true;
  for (const Move& m : moves) {
    if (watched == m.from) {
      // The Tab reason counts as a real focus change, so arriving at dbNal_per, dbNomerND or
      // dbDataND starts their guidance just as Tab does.
      m.to->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  if (watched == Dinn) {
    orvex::RunHandler([this] { PayerLookupByInn(); });
  } else if (watched == KINN) {
    orvex::RunHandler([this] { RecipientLookupByInn(); });
  } else if (watched == DBBIK) {
    orvex::RunHandler([this] { PayerBankLookup(); });
  } else if (watched == KBBIK) {
    orvex::RunHandler([this] { RecipientBankLookup(); });
  } else if (watched == VidPl || watched == VidPl->lineEdit()) {
    btnOK->click();
  } else {
    return false;
  }
  return true;
}

void TfEditPl::KeyRelease(QObject* watched, QKeyEvent* event) {
  if (watched == Dest || watched == NDS) {
    DestKeyUp();
    return;
  }
  // Acting on release and ignoring auto-repeat means that holding Insert asks to add a code once.
  if (event->key() != Qt::Key_Insert || event->isAutoRepeat()) return;
  if (watched == dbStatus_s || watched == dbKBK || watched == dbOsnPl || watched == dbTipPl) {
    AddCode(static_cast<TDBLookupCombo*>(watched));
  }
}

void TfEditPl::FocusIn(QObject* watched, QFocusEvent* event) {
  // Guidance opens message boxes and dialogs, which move the focus while a handler is still
  // running. handlingFocus_ stops those moves from starting another handler.
  if (!IsRealFocusChange(event) || handlingFocus_) return;
  handlingFocus_ = true;
  if (watched == dbNal_per) {
    orvex::RunHandler([this] { dbNal_perEnter(); });
  } else if (watched == dbNomerND) {
    orvex::RunHandler([this] { dbNomerNDEnter(); });
  } else if (watched == dbDataND) {
    orvex::RunHandler([this] { dbDataNDEnter(); });
  }
  handlingFocus_ = false;
}

void TfEditPl::FocusOut(QObject* watched, QFocusEvent* event) {
  // The visibility test keeps a hidden window's focus loss from posting the order through the name
  // memos.
  if (!IsRealFocusChange(event) || handlingFocus_ || !isVisible()) return;
  handlingFocus_ = true;
  if (watched == Dest) {
    DestExit();
  } else if (watched == NDS) {
    NDSExit();
  } else if (watched == DName) {
    orvex::RunHandler([this] { DNameExit(); });
  } else if (watched == KNAME) {
    orvex::RunHandler([this] { KNAMEExit(); });
  } else if (watched == dbStatus_s) {
    orvex::RunHandler([this] { dbStatus_sExit(); });
  } else if (watched == DBEdit1) {
    orvex::RunHandler([this] { DBEdit1Exit(); });
  }
  handlingFocus_ = false;
}

// ---------------------------------------------------------------------------
// Purpose and VAT description
// ---------------------------------------------------------------------------

void TfEditPl::UpdateCounter() {
  gbDest->setTitle(ToQ(order::DestCaption(PurposeText(), VatText())));
}

bool TfEditPl::DestKeyPress(QKeyEvent* event) {
  if (IsEnter(event)) {
    // Enter leads out of the purpose to VO, so no line break can be typed into a text that a break
    // would end in DEST.
    VO->setFocus(Qt::TabFocusReason);
    return true;
  }
  if (!TypesCharacter(event)) return false;
  // From a total of 210 on the key is swallowed, Backspace included, because TypesCharacter counts
  // it; Delete is not counted and still shortens the text.
  if (order::DestRefusesTypedChar(PurposeText(), VatText())) return true;
  if (event->text() == QStringLiteral("№")) {
    Dest->insertPlainText(QStringLiteral("N"));
    return true;
  }
  return false;
}

bool TfEditPl::NDSKeyPress(QKeyEvent* event) {
  if (!TypesCharacter(event)) return false;
  if (order::DestRefusesTypedChar(PurposeText(), VatText())) return true;
  if (event->text() == QStringLiteral("№")) {
    NDS->insert(QStringLiteral("N"));
    return true;
  }
  return false;
}

void TfEditPl::DestKeyUp() {
  UpdateCounter();
}

void TfEditPl::DestChange() {
  // SetPurposeText raises textChanged again, and cutting_ stops the second pass from cutting. A
  // purpose of 208 characters with "Без НДС" (7) totals 217; one step of 9 leaves 199, a total of
  // 208.
  if (!cutting_ && order::DestTotal(PurposeText(), VatText()) > order::kDestLimit) {
    cutting_ = true;
    SetPurposeText(order::CutPurpose(PurposeText(), VatText()));
    cutting_ = false;
  }
  UpdateCounter();
}

void TfEditPl::DestExit() {
  if (order::DestTotal(PurposeText(), VatText()) > order::kDestLimit) {
    orvex::ShowMessage(ToQ(order::kDestTooLongMessage));
  }
}

void TfEditPl::NDSExit() {
  if (order::DestTotal(PurposeText(), VatText()) <= order::kDestLimit) return;
  orvex::ShowMessage(ToQ(order::kDestTooLongMessage));
  // The excess comes off the purpose, not the VAT description just typed. DestChange must not cut
  // in the middle of this, hence the flag, and the counter is brought up to date at the end.
  cutting_ = true;
  SetPurposeText(order::CutPurpose(PurposeText(), VatText()));
  cutting_ = false;
  UpdateCounter();
}

void TfEditPl::bNDSClick(int rate) {
  orvex::RunHandler([&] {
    // A sum just typed may still be uncommitted, as the VAT buttons take no focus; without this
    // line the VAT would be worked out from the old SUMMA.
    CommitPendingInput();
    NDS->setText(ToQ(order::VatText(Plat().FieldByName("SUMMA")->AsFloat(), rate)));
  });
  UpdateCounter();
  NDS->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

void TfEditPl::DNameExit() {
  EnsureEditing();
  // Taken from the memo itself, since the filter runs before the memo's own focus handling. The
  // post takes along other pending field changes, so a later Cancel can no longer drop them; it
  // also leaves the record in Browse.
  Plat().FieldByName("DNAME")->SetAsString(order::FlattenName(FromQ(DName->toPlainText())));
  Plat().Post();
}

void TfEditPl::KNAMEExit() {
  EnsureEditing();
  Plat().FieldByName("KNAME")->SetAsString(order::FlattenName(FromQ(KNAME->toPlainText())));
  Plat().Post();
}

// ---------------------------------------------------------------------------
// Client look-ups
// ---------------------------------------------------------------------------

bool TfEditPl::DinnKeyDown(QKeyEvent*) {
  DInnDropDown();
  return true;
}

bool TfEditPl::KINNKeyDown(QKeyEvent*) {
  bSeleKINNClick();
  return true;
}

void TfEditPl::PayerLookupByInn() {
  ClientLookupByInn(Dinn, true);
}
void TfEditPl::RecipientLookupByInn() {
  ClientLookupByInn(KINN, false);
}

void TfEditPl::ClientLookupByInn(TDBEdit* edit, bool payer) {
  const std::string inn = FromQ(edit->text());
  if (Clients().SeekKlient(inn)) {
    // An empty INN that the search accepts copies no client; the focus just moves on to the KPP of
    // the same side.
    if (inn.empty()) {
      (payer ? DKPP : KKPP)->setFocus(Qt::OtherFocusReason);
      return;
    }
    if (payer) {
      CopyClientToPayer();
      DBBIK->setFocus(Qt::OtherFocusReason);
    } else {
      CopyClientToRecipient();
      // A disabled widget cannot take the focus, so with the tax block off it stays where it is.
      if (dbKBK->isEnabled()) dbKBK->setFocus(Qt::OtherFocusReason);
    }
    return;
  }
  const QString question =
      QStringLiteral("Клиент с ИНН:") + ToQ(inn) + QStringLiteral(" не найден\r\nДобавить нового клиента?");
  if (!orvex::ConfirmYesNo(orvex::DialogService::DefaultCaption(), question)) return;
  TCorvaneDataSet& kli = dm->hdsKli;
  if (!kli.Active()) kli.Open();
  try {
    // The new client gets its INN alone and nothing is copied into the order. The rest can follow
    // on OK, when WriteClient finds this record by the same INN.
    kli.Append();
    kli.FieldByName("INN")->SetAsString(inn);
    kli.Post();
  } catch (...) {
    if (kli.State() != TDataSetState::Browse) kli.Cancel();
    throw;
  }
}

void TfEditPl::CopyClientToPayer() {
  EnsureEditing();
  TCorvaneDataSet& kli = dm->hdsKli;
  SetField("DINN", kli.FieldByName("INN")->AsString());
  SetField("DCOUNT", kli.FieldByName("COUNT")->AsString());
  SetField("DNAME", kli.FieldByName("NAME")->AsString());
  SetField("DBBIK", kli.FieldByName("BIK")->AsString());
  SetField("DKPP", kli.FieldByName("KPP")->AsString());
  // The focus is set first for the case of an unknown bank. When the bank is found,
  // PayerBankLookup moves it to KBBIK, and both callers then bring it back to DBBIK.
  DBBIK->setFocus(Qt::OtherFocusReason);
  PayerBankLookup();
}

void TfEditPl::CopyClientToRecipient() {
  EnsureEditing();
  TCorvaneDataSet& kli = dm->hdsKli;
  // The BIK is not copied here, unlike for the payer, so the bank already entered for the
  // recipient stays. bENPClick needs the client's bank and sets KBBIK itself.
  SetField("KINN", kli.FieldByName("INN")->AsString());
  SetField("KCOUNT", kli.FieldByName("COUNT")->AsString());
  SetField("KNAME", kli.FieldByName("NAME")->AsString());
  SetField("KKPP", kli.FieldByName("KPP")->AsString());
}

void TfEditPl::DInnDropDown() {
  orvex::RunHandler([this] { ClientDirectory(Dinn, "DBBIK", true); });
}
void TfEditPl::bSeleKINNClick() {
  orvex::RunHandler([this] { ClientDirectory(KINN, "KBBIK", false); });
}

void TfEditPl::ClientDirectory(TDBEdit* innEdit, const char* bikField, bool payer) {
  CommitPendingInput();
  // The directory opens already searched: INN and BIK of the order are put into its search fields
  // and its search button is pressed before it is shown.
  Clients().mINN->setCurrentText(innEdit->text());
  Clients().meBIK->setText(ToQ(Field(bikField)));
  Clients().sbSeek->click();
  if (Clients().exec() == QDialog::Accepted) {
    if (payer) {
      CopyClientToPayer();
    } else {
      CopyClientToRecipient();
    }
    (payer ? DBBIK : KBBIK)->setFocus(Qt::OtherFocusReason);
  } else {
    innEdit->setFocus(Qt::OtherFocusReason);
  }
}

void TfEditPl::bSeleKCClick() {
  orvex::RunHandler([this] {
    CommitPendingInput();
    Clients().mINN->setCurrentText(KINN->text());
    Clients().meBIK->setText(ToQ(Field("KBBIK")));
    // Places the directory by account and BIK. The masked text is cut to 9 characters, the length
    // of a BIK.
    Clients().SeekKlientAcc(Field("KCOUNT"), FromQ(Clients().meBIK->MaskedText()).substr(0, 9));
    if (Clients().exec() == QDialog::Accepted) {
      EnsureEditing();
      // The chosen INN goes into the record first, because the look-up on the next line reads it
      // from the KINN edit.
      SetField("KINN", dm->hdsKli.FieldByName("INN")->AsString());
      RecipientLookupByInn();
    }
  });
  KCOUNT->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------
// Bank look-ups
// ---------------------------------------------------------------------------

void TfEditPl::PayerBankLookup() {
  BankLookup(DBBIK, true);
}
void TfEditPl::RecipientBankLookup() {
  BankLookup(KBBIK, false);
}

bool TfEditPl::FillBankFromDirectory(const std::string& bik, bool payer) {
  // An unknown BIK returns false before anything is written, so the bank name and account in the
  // order stay as they were.
  if (!Banks().SeekBIK(bik)) return false;
  EnsureEditing();
  SetField(payer ? "DBNAME" : "KBNAME", Banks().GetFullNameBank(bik));
  SetField(payer ? "DBKS" : "KBKS", Banks().hdsBnk.FieldByName("KSNP")->AsString());
  return true;
}

void TfEditPl::BankLookup(TDBEdit* bikEdit, bool payer) {
  // On success the focus goes to the next section, KBBIK after the payer's bank and KINN after the
  // recipient's. With an unknown BIK it stays, without a message.
  if (!FillBankFromDirectory(FromQ(bikEdit->text()), payer)) return;
  (payer ? KBBIK : KINN)->setFocus(Qt::OtherFocusReason);
}

void TfEditPl::bSeleDBikClick() {
  orvex::RunHandler([this] { BankDirectory(DBBIK, true); });
}
void TfEditPl::bSeleKBBikClick() {
  orvex::RunHandler([this] { BankDirectory(KBBIK, false); });
}

void TfEditPl::BankDirectory(TDBEdit* bikEdit, bool payer) {
  CommitPendingInput();
  Banks().GetKSBank(FromQ(bikEdit->text()));
  // Closing the directory without a choice changes nothing in the order; a choice sets BIK,
  // account and name together.
  if (Banks().exec() != QDialog::Accepted) return;
  EnsureEditing();
  const std::string bik = Banks().hdsBnk.FieldByName("NEWNUM")->AsString();
  SetField(payer ? "DBBIK" : "KBBIK", bik);
  SetField(payer ? "DBKS" : "KBKS", Banks().hdsBnk.FieldByName("KSNP")->AsString());
  SetField(payer ? "DBNAME" : "KBNAME", Banks().GetFullNameBank(bik));
}

// ---------------------------------------------------------------------------
// Tax block
// ---------------------------------------------------------------------------

void TfEditPl::SetTaxBlockEnabled(bool enabled) {
  // DBEdit1 is left out, so the KBK can be typed even with the block off, while the combo on the
  // same field is disabled.
  for (QWidget* w :
       {static_cast<QWidget*>(dbKBK), static_cast<QWidget*>(dbOKATO), static_cast<QWidget*>(dbOsnPl),
        static_cast<QWidget*>(dbNal_per), static_cast<QWidget*>(dbNomerND), static_cast<QWidget*>(dbDataND),
        static_cast<QWidget*>(dbTipPl)}) {
    w->setEnabled(enabled);
  }
}

void TfEditPl::ClearTaxFields() {
  for (const char* f : kTaxFields) SetField(f, "");
  SetField("N8STATUS_S", "");
}

void TfEditPl::dbStatus_sChange() {
  if (order::StatusEnablesTaxBlock(FromQ(ShownText(dbStatus_s)))) {
    SetTaxBlockEnabled(true);
    // Choosing a status resets the seven fields to "0" even if they held values, so this must run
    // on a change of status and not on merely leaving the combo.
    for (const char* f : kTaxFields) SetField(f, "0");
  } else {
    SetTaxBlockEnabled(false);
    ClearTaxFields();
  }
}

void TfEditPl::dbStatus_sExit() {
  // Leaving the combo with a real status enables the block but keeps the values; calling
  // dbStatus_sChange here would set them to "0" on each pass through the control.
  if (order::StatusEnablesTaxBlock(FromQ(ShownText(dbStatus_s)))) {
    SetTaxBlockEnabled(true);
  } else {
    SetTaxBlockEnabled(false);
    ClearTaxFields();
  }
}

// The single tax payment's code fills the fields 105-109 with "0", keeping
// what the operator typed there.
void TfEditPl::dbKBKChange() {
  if (!order::IsEnpKbk(Field("N1KBK"))) return;
  for (const char* f : order::kEnpZeroFields) SetField(f, order::EnpFieldValue(Field(f)));
}

void TfEditPl::DBEdit1Exit() {
  // dbKBKChange reads N1KBK from the record, and the edit has not yet handled its own focus loss
  // at this point, so the typed code is committed first.
  DBEdit1->Binding().Commit();
  dbKBKChange();
}

bool TfEditPl::DBEdit1KeyPress(QKeyEvent* event) {
  if (!TypesCharacter(event)) return false;
  const QString typed = event->text();
  // True swallows the key: "7" and Backspace pass, a letter does not. Keys that type nothing, such
  // as Tab, have already been let through above.
  return !order::KbkEditAccepts(typed.isEmpty() ? U'\0' : static_cast<char32_t>(typed.toUcs4().value(0)));
}

void TfEditPl::bENPClick() {
  orvex::RunHandler([this] {
    CommitPendingInput();
    EnsureEditing();
    // The status goes in before the KBK and the zeros, so that a reset of the tax fields tied to
    // the status could not wipe them.
    SetField("N8STATUS_S", order::kEnpStatus);
    SetTaxBlockEnabled(true);
    SetField("N1KBK", order::kEnpKbk);
    // Pressing the button writes "0" whatever the fields hold, whereas choosing the same KBK by
    // hand goes through EnpFieldValue and keeps typed values.
    for (const char* f : order::kEnpZeroFields) SetField(f, "0");
    // The recipient is the client of the single tax account, as the
    // operator keeps it in the client directory.
    if (!Clients().SeekKlientAcc(order::kEnpAccount, "")) {
      orvex::ShowMessage(ToQ(order::kEnpRecipientMissingMessage));
      // With no such client the recipient stays untouched, but the status, KBK and zeros set above
      // remain in the order.
      return;
    }
    CopyClientToRecipient();
    SetField("KBBIK", dm->hdsKli.FieldByName("BIK")->AsString());
    // The result is not needed: if the BIK is missing from the bank directory, the bank's name and
    // account keep their former contents.
    FillBankFromDirectory(Field("KBBIK"), false);
    Dest->setFocus(Qt::OtherFocusReason);
  });
}

void TfEditPl::AddCode(TDBLookupCombo* combo) {
  struct ListQuestion {
    TDBLookupCombo* combo;
    TCorvaneDataSet* list;
    const char* question;
  };
  const ListQuestion lists[] = {
      {dbStatus_s, &dm->HPlatelschik, "Добавить новые значения в справочник \"Статус составителя\"?"},
      {dbKBK, &dm->hKBK, "Добавить новые значения в справочник \"Кодов Бюджетной Классификации\"?"},
      {dbOsnPl, &dm->hOsn_Pl, "Добавить новые значения в справочник \"Оснований платежа\"?"},
      {dbTipPl, &dm->hTip_platega, "Добавить новые значения в справочник \"Типов платежа\"?"},
  };
  for (const ListQuestion& l : lists) {
    if (l.combo != combo) continue;
    orvex::RunHandler([&] {
      if (!orvex::ConfirmYesNo(orvex::DialogService::DefaultCaption(), ToQ(l.question))) return;
      TCorvaneDataSet& list = *l.list;
      // The combo rereads its list when the list set changes, which would
      // leave the new record's insert state; it rereads once, after the post.
      list.DisableControls();
      try {
        list.Append();
        const QString code = orvex::InputBox(QStringLiteral("Ввод нового значения"),
                                             QStringLiteral("Введите новый код "), QString());
        list.FieldByName("VALUE")->SetAsString(FromQ(code));
        // Read back from the field, so that the second question and the NAME use the code as the
        // list stores it and not as it was typed.
        const std::string value = list.FieldByName("VALUE")->AsString();
        const QString description = orvex::InputBox(QStringLiteral("Введен новый код - ") + ToQ(value),
                                                    QStringLiteral("Введите описание кода "), QString());
        list.FieldByName("NAME")->SetAsString(order::CodeListName(value, FromQ(description)));
        list.Post();
      } catch (...) {
        // Both steps must precede the rethrow: Cancel drops the half-made row, and EnableControls
        // pairs with DisableControls, without which the list's controls would stay frozen.
        if (list.State() != TDataSetState::Browse) list.Cancel();
        list.EnableControls();
        throw;
      }
      list.EnableControls();
      combo->Reload();
    });
    return;
  }
}

void TfEditPl::ShowComboText(TDBLookupCombo* combo) {
  orvex::ShowMessage(ShownText(combo));
}

void TfEditPl::Guide(const char* fieldName, const order::Guidance& g) {
  if (g.periodDialog) {
    AskTaxPeriod();
    return;
  }
  // The value is stored on one side of the message or the other: for basis АП the tax period
  // already reads "0" while the box is open, for ЗД the date becomes "0" after it closes.
  if (g.value && g.valueBeforeMessage) SetField(fieldName, *g.value);
  if (!g.message.empty()) orvex::ShowMessage(ToQ(g.message));
  if (g.value && !g.valueBeforeMessage) SetField(fieldName, *g.value);
}

void TfEditPl::dbNal_perEnter() {
  Guide("N4NAL_PER", order::TaxPeriodGuidance(Field("N3OSN_PL")));
}
void TfEditPl::dbNomerNDEnter() {
  Guide("N5NOM_ND", order::DocNumberGuidance(Field("N3OSN_PL")));
}
void TfEditPl::dbDataNDEnter() {
  Guide("N6DATA_ND", order::DocDateGuidance(Field("N3OSN_PL")));
}

void TfEditPl::AskTaxPeriod() {
  const QString caption = QString::fromUtf8(order::kPeriodCaption);
  const std::string type =
      FromQ(orvex::InputBox(caption, ToQ(order::kPeriodTypePrompt), ToQ(order::kPeriodTypeDefault)));
  const orvex::DateParts today = orvex::DecodeDate(orvex::Today());
  const order::PeriodQuestion q = order::PeriodMiddleQuestion(type, today.month);
  std::string answer;
  // For "ГД" the question is skipped and the answer stays empty, which PeriodMiddlePart ignores,
  // returning "00".
  if (q.asked) answer = FromQ(orvex::InputBox(caption, ToQ(q.prompt), ToQ(q.defaultText)));
  const std::string middle = order::PeriodMiddlePart(type, answer);
  char year[16];
  std::snprintf(year, sizeof year, "%04d", today.year);
  const std::string yearPart =
      FromQ(orvex::InputBox(caption, ToQ(order::kPeriodYearPrompt), QString::fromLatin1(year)));
  // Type "МС", answer "5" and year "2003" are stored as "МС.05.2003". The value is written after
  // the last question, so an error before that leaves the field unchanged.
  SetField("N4NAL_PER", order::ComposeTaxPeriod(type, middle, yearPart));
}
