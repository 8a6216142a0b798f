// The register filter dialog; see the header. The form is built in
// BuildForm at fixed positions, as designed:
//
//   GroupBox1 " Параметры фильтра " (8,6 284x156)   cmFSet   (300,12)
//     cbKreBIK / meKreBIK   row at y 24               cmFClear (300,44)
//     cbDate   / meDate     row at y 54               cmFClose (300,76)
//     cbDeb    / cmEditSDeb row at y 84
//     dbDeb                 row at y 114
//   -- expanded only, from y 168 --
//   DBGrid1 (8,168 284x150)                         dbnDeb (300,168)
//                                                   cmOkD  (300,292)
#include "app/UFilter.h"

#include "data/Udm.h"
#include "payments/MUtils.h"
#include "platform/sysutils.h"
#include "platform/widgets/DialogService.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/QtText.h"

TfFilter* fFilter = nullptr;

namespace {

using orvex::FromQ;
using orvex::ToQ;

// The date mask of meDate: day, month and four-digit year, the "/" of the
// designer's mask standing for the date separator of the process.
QString DateMask() {
  QString mask = QStringLiteral("!99/99/0000;1;_");
  mask.replace(QLatin1Char('/'), QChar::fromLatin1(orvex::DateSeparator));
  return mask;
}

// F joined with one more condition, as the dialog joins them: the first
// condition alone, every later one by JoinFilter with an empty prefix (which
// puts one blank before the text each time).
void AddCondition(std::string& filter, const std::string& condition) {
  filter = filter.empty() ? condition : JoinFilter(filter, condition, "");
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QRect& geometry) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  button->setAutoDefault(false);
  return button;
}

QCheckBox* MakeCheckBox(QWidget* parent, const char* name, const QString& caption, const QRect& geometry) {
  auto* box = new QCheckBox(caption, parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(geometry);
  return box;
}

orvex::TMaskEdit* MakeMaskEdit(QWidget* parent, const char* name, const QString& mask,
                               const QRect& geometry) {
  auto* edit = new orvex::TMaskEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->SetEditMask(mask);
  edit->setGeometry(geometry);
  edit->setEnabled(false);
  return edit;
}

}  // namespace

TfFilter::TfFilter(QWidget* parent) : QDialog(parent) {
  BuildForm();
  ConnectHandlers();
}

// ---------------------------------------------------------------------------
// Form

void TfFilter::BuildForm() {
  setObjectName(QStringLiteral("fFilter"));
  setWindowTitle(QStringLiteral("Фильтр платежных поручений"));
  setModal(true);
  BuildConditions();
  BuildButtons();
  BuildBankList();
  SetExpanded(false);
}

void TfFilter::BuildConditions() {
  GroupBox1 = new QGroupBox(QStringLiteral(" Параметры фильтра "), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(8, 6, 284, 156);

  cbKreBIK =
      MakeCheckBox(GroupBox1, "cbKreBIK", QStringLiteral("БИК банка получателя"), QRect(12, 24, 156, 22));
  meKreBIK = MakeMaskEdit(GroupBox1, "meKreBIK", QStringLiteral("000000000;1;_"), QRect(172, 23, 100, 24));
  cbDate = MakeCheckBox(GroupBox1, "cbDate", QStringLiteral("ПП за дату"), QRect(12, 54, 156, 22));
  meDate = MakeMaskEdit(GroupBox1, "meDate", DateMask(), QRect(172, 53, 100, 24));
  cbDeb = MakeCheckBox(GroupBox1, "cbDeb", QStringLiteral("Банк плательщик"), QRect(12, 84, 122, 22));
  cmEditSDeb =
      MakeButton(GroupBox1, "cmEditSDeb", QStringLiteral("Редактировать список"), QRect(134, 82, 140, 26));

  dbDeb = new orvex::TDBLookupCombo(GroupBox1);
  dbDeb->setObjectName(QStringLiteral("dbDeb"));
  dbDeb->setGeometry(12, 116, 260, 26);
  dbDeb->setEnabled(false);
  if (dm != nullptr) {
    dbDeb->SetLookupSource(&dm->dsSDeb);
    dbDeb->SetLookupField("BIK");
    dbDeb->SetLookupDisplay("NAME");
    dbDeb->SetDataSource(&dm->dsSet);
    dbDeb->SetDataField("BIK");
  }
}

void TfFilter::BuildButtons() {
  cmFSet = MakeButton(this, "cmFSet", QStringLiteral("Установить"), QRect(300, 12, 92, 28));
  cmFSet->setDefault(true);
  cmFClear = MakeButton(this, "cmFClear", QStringLiteral("Сбросить"), QRect(300, 46, 92, 28));
  cmFClose = MakeButton(this, "cmFClose", QStringLiteral("Выход"), QRect(300, 80, 92, 28));
}

void TfFilter::BuildBankList() {
  DBGrid1 = new orvex::TDBGrid(this);
  DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
  DBGrid1->setGeometry(8, 168, 284, 150);
  // Both columns fit the grid beside its indicator and scroll bar.
  DBGrid1->AddColumn("BIK", QStringLiteral("БИК банка"), 70);
  DBGrid1->AddColumn("NAME", QStringLiteral("Название банка"), 180);

  dbnDeb = new orvex::TDBNavigator(this);
  dbnDeb->setObjectName(QStringLiteral("dbnDeb"));
  dbnDeb->SetVisibleButtons({orvex::TNavigateBtn::Insert, orvex::TNavigateBtn::Delete,
                             orvex::TNavigateBtn::Post, orvex::TNavigateBtn::Cancel});
  QStringList hints = orvex::TDBNavigator::DefaultHints();
  hints[static_cast<int>(orvex::TNavigateBtn::Insert)] = QStringLiteral("Добавить запись");
  hints[static_cast<int>(orvex::TNavigateBtn::Delete)] = QStringLiteral("Удалить запись");
  hints[static_cast<int>(orvex::TNavigateBtn::Post)] = QStringLiteral("Ввести изменения");
  hints[static_cast<int>(orvex::TNavigateBtn::Cancel)] = QStringLiteral("Отказаться от изменений");
  dbnDeb->SetHints(hints);
  dbnDeb->setGeometry(300, 168, 92, 26);

  cmOkD = MakeButton(this, "cmOkD", QStringLiteral("Ok"), QRect(300, 292, 92, 26));

  if (dm != nullptr) {
    DBGrid1->SetDataSource(&dm->dsSDeb);
    dbnDeb->SetDataSource(&dm->dsSDeb);
  }
}

void TfFilter::ConnectHandlers() {
  auto on = [this](QAbstractButton* button, void (TfFilter::*handler)()) {
    connect(button, &QAbstractButton::clicked, this,
            [this, handler] { orvex::RunHandler([this, handler] { (this->*handler)(); }); });
  };
  on(cbKreBIK, &TfFilter::cbKreBIKClick);
  on(cbDate, &TfFilter::cbDateClick);
  on(cbDeb, &TfFilter::cbDebClick);
  on(cmEditSDeb, &TfFilter::cmEditSDebClick);
  on(cmOkD, &TfFilter::cmOkDClick);
  on(cmFSet, &TfFilter::cmFSetClick);
  on(cmFClear, &TfFilter::cmFClearClick);
  on(cmFClose, &TfFilter::cmFCloseClick);
}

void TfFilter::SetExpanded(bool expanded) {
  DBGrid1->setVisible(expanded);
  dbnDeb->setVisible(expanded);
  cmOkD->setVisible(expanded);
  setFixedSize(kWidth, expanded ? kExpandedHeight : kCollapsedHeight);
}

// ---------------------------------------------------------------------------
// Handlers

void TfFilter::FormCreate() {
  SetExpanded(false);
  dm->hdsSDeb.Open();
  if (dm->hdsSDeb.IsEmpty()) {
    dm->hdsSDeb.Append();
    dm->hdsSDeb.FieldByName("BIK")->SetAsString(dm->hdsSet.FieldByName("BIK")->AsString());
    dm->hdsSDeb.Post();
  }
}

void TfFilter::cbKreBIKClick() {
  meKreBIK->setEnabled(cbKreBIK->isChecked());
}

void TfFilter::cbDateClick() {
  meDate->setEnabled(cbDate->isChecked());
}

void TfFilter::cbDebClick() {
  dbDeb->setEnabled(cbDeb->isChecked());
}

void TfFilter::cmEditSDebClick() {
  SetExpanded(true);
  dbDeb->setEnabled(false);
}

void TfFilter::cmOkDClick() {
  // An edit left open in the list is what the operator confirms with "Ok".
  if (dm->hdsSDeb.State() == TDataSetState::Edit || dm->hdsSDeb.State() == TDataSetState::Insert) {
    dm->hdsSDeb.Post();
  }
  SetExpanded(false);
  dbDeb->Reload();
  dbDeb->setEnabled(cbDeb->isChecked());
}

std::string TfFilter::FilterText() const {
  std::string filter;
  const std::string bik = FromQ(meKreBIK->MaskedText());
  if (cbKreBIK->isChecked() && !bik.empty()) filter = "KBBIK=" + FilterLiteral(bik);
  const std::string date = FromQ(meDate->MaskedText());
  if (cbDate->isChecked() && !date.empty()) AddCondition(filter, "DATEPL=CTOD(" + FilterLiteral(date) + ")");
  if (cbDeb->isChecked()) {
    AddCondition(filter, "DBBIK=" + FilterLiteral(dm->hdsSet.FieldByName("BIK")->AsString()));
  }
  return filter;
}

void TfFilter::cmFSetClick() {
  if (dm->hdsSet.State() == TDataSetState::Edit) dm->hdsSet.Post();
  TCorvaneDataSet& plat = dm->hdsPlat;
  {
    TControlsDisabled detached(plat);
    plat.SetFiltered(false);
    const std::string filter = FilterText();
    if (!filter.empty()) {
      plat.SetFilter(filter);
      plat.SetFiltered(true);
    }
  }
  if (!plat.Eof()) {
    plat.Last();
  } else if (orvex::ConfirmYesNo(orvex::DialogService::DefaultCaption(),
                                 QStringLiteral("Нет записей, отменить фильтр?"))) {
    plat.SetFiltered(false);
    plat.SetFilter("");
  }
  accept();
}

void TfFilter::cmFClearClick() {
  TCorvaneDataSet& plat = dm->hdsPlat;
  {
    TControlsDisabled detached(plat);
    plat.SetFiltered(false);
    plat.SetFilter("");
    plat.Last();
  }
  DropPendingBankChoice();
  accept();
}

void TfFilter::cmFCloseClick() {
  reject();
}

void TfFilter::reject() {
  orvex::RunHandler([this] { DropPendingBankChoice(); });
  QDialog::reject();
}

// A payer bank chosen in dbDeb takes effect with "Установить" only. Leaving
// the dialog otherwise drops it, so the settings record is not left in edit
// state (holding its record lock against the settings window and the other
// workstations).
void TfFilter::DropPendingBankChoice() {
  if (dm->hdsSet.State() == TDataSetState::Edit) dm->hdsSet.Cancel();
}
