// The client directory window TfKli (see UKli.h).
#include "payments/UKli.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "data/Udm.h"
#include "payments/MUtils.h"
#include "platform/blanks.h"
#include "platform/widgets/DBControls.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/DBNavigator.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/QtText.h"
#include "printing/FormFonts.h"

// Shows the client table in a grid and lets the operator find, filter, edit and pick a client.
// Nothing is handed back directly: the answer is the dialog result together with the record on
// which the data module's hdsKli stands. Search and filter go from the two input fields into that
// shared table, changing its tag, filter and position, and those changes outlast the window.
// Buttons and the keys caught in the event filter end in the same handlers. Both accept and reject
// pass through done, which posts an unfinished edit first. The data module must exist before the
// window is built.
TfKli* fKli = nullptr;

namespace {

using orvex::FromQ;
using orvex::ToQ;

bool IsEnter(const QKeyEvent* e) {
  return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

// The form's font: MS Sans Serif 8 points (11 pixels at 96 dpi).
QFont FormFont() {
  // A size in pixels does not grow with the screen's dpi, so the text keeps fitting the fixed 690
  // by 347 window.
  QFont font(orvex::FormFontFamily(QStringLiteral("MS Sans Serif")));
  font.setPixelSize(11);
  return font;
}

QPushButton* FlatButton(const QString& caption, const char* name, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(QLatin1String(name));
  b->setFlat(true);
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then click
  // one of them. Here Enter belongs to the input fields and the grid.
  b->setAutoDefault(false);
  b->setMinimumWidth(96);
  return b;
}

}  // namespace

TfKli::TfKli(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("fKli"));
  CreateForm();
  // Runs after CreateForm, since the grid and navigator are by then attached to the data source
  // and show the table once it opens.
  orvex::RunHandler([this] { FormCreate(); });
}

TfKli::~TfKli() {
  // The global is cleared only when it points at this window, so destroying another instance
  // leaves it intact.
  if (fKli == this) fKli = nullptr;
}

void TfKli::CreateForm() {
  setWindowTitle(QStringLiteral("Выбор клиента"));
  setFont(FormFont());
  setFixedSize(690, 347);

  gbKli = new QGroupBox(QStringLiteral(" Справочная информация по клиентам "), this);
  gbKli->setObjectName(QStringLiteral("gbKli"));
  lbBIK = new QLabel(QStringLiteral("БИК банка"), gbKli);
  lbBIK->setObjectName(QStringLiteral("lbBIK"));
  meBIK = new orvex::TMaskEdit(gbKli);
  meBIK->setObjectName(QStringLiteral("meBIK"));
  // Nine optional digit places: the BIK may be left empty or incomplete, and SetFilterINNBIK trims
  // what it receives.
  meBIK->SetEditMask(QStringLiteral("999999999;1;_"));
  meBIK->setMaxLength(9);
  meBIK->ClearText();
  meBIK->setFixedWidth(90);
  meBIK->installEventFilter(this);
  lbINN = new QLabel(QStringLiteral("ИНН или \nнаименование"), gbKli);
  lbINN->setObjectName(QStringLiteral("lbINN"));
  mINN = new QComboBox(gbKli);
  mINN->setObjectName(QStringLiteral("mINN"));
  mINN->setEditable(true);
  // Keeps Qt from adding typed text to the list on Enter; sbSeekClick adds the searched texts
  // itself, newest first.
  mINN->setInsertPolicy(QComboBox::NoInsert);
  mINN->setMaxVisibleItems(14);
  mINN->setMinimumWidth(180);
  // The line edit hands its focus to the combo box, so a keyboard's keys
  // reach the combo first and it passes them on without event filters.
  mINN->installEventFilter(this);
  mINN->lineEdit()->installEventFilter(this);
  sbFilt = FlatButton(QStringLiteral("Отфильтровать"), "sbFilt", gbKli);
  sbSeek = FlatButton(QStringLiteral("Поиск"), "sbSeek", gbKli);
  sbSelect = FlatButton(QStringLiteral("Выбрать"), "sbSelect", gbKli);
  sbClose = FlatButton(QStringLiteral("Выход"), "sbClose", gbKli);

  navKli = new orvex::TDBNavigator(gbKli);
  navKli->setObjectName(QStringLiteral("navKli"));
  navKli->SetDataSource(&dm->dsKli);
  navKli->SetFlat(true);
  using B = orvex::TNavigateBtn;
  navKli->SetVisibleButtons(
      {B::First, B::Prior, B::Next, B::Last, B::Insert, B::Edit, B::Delete, B::Post, B::Cancel});
  // The list also holds texts for copy, search and refresh, which are not among the visible
  // buttons, so places in it do not match the visible set above. Keep all twelve in order when
  // changing one.
  navKli->SetHints({QStringLiteral("Перейти к первой записи"), QStringLiteral("Предыдущая запись"),
                    QStringLiteral("Следующая запись"), QStringLiteral("Перейти к последней записи"),
                    QStringLiteral("Добавить запись"), QStringLiteral("Скопировать запись"),
                    QStringLiteral("Редактировать запись"), QStringLiteral("Удалить запись"),
                    QStringLiteral("Ввести изменения"), QStringLiteral("Отказ от изменений"),
                    QStringLiteral("Поиск"), QStringLiteral("Обновить данные")});

  auto* grid = new QGridLayout(gbKli);
  grid->setContentsMargins(8, 4, 8, 6);
  grid->setHorizontalSpacing(10);
  grid->addWidget(lbBIK, 0, 0);
  grid->addWidget(meBIK, 0, 1);
  grid->addWidget(lbINN, 0, 2);
  grid->addWidget(mINN, 0, 3);
  grid->addWidget(sbFilt, 0, 4);
  grid->addWidget(sbSeek, 0, 5);
  grid->addWidget(navKli, 1, 0, 1, 4, Qt::AlignLeft);
  grid->addWidget(sbSelect, 1, 4);
  grid->addWidget(sbClose, 1, 5);
  grid->setColumnStretch(3, 1);

  dbgKli = new orvex::TDBGrid(this);
  dbgKli->setObjectName(QStringLiteral("dbgKli"));
  dbgKli->SetDataSource(&dm->dsKli);
  struct Col {
    const char* field;
    const char* title;
    int width;
  };
  // The widths add up to 649 pixels, within the 682 that the layout margins leave of the fixed
  // window width. A wider or additional column has to fit into the remaining 33.
  for (const Col& c : {Col{"INN", "ИНН", 75}, Col{"KPP", "КПП", 64}, Col{"NAME", "Наименование", 300},
                       Col{"COUNT", "Р/счет", 130}, Col{"BIK", "БИК банка", 80}}) {
    const int i = dbgKli->AddColumn(c.field, QString::fromUtf8(c.title), c.width);
    dbgKli->Column(i).titleBold = true;
    dbgKli->Column(i).titleAlignment = Qt::AlignCenter;
  }
  dbgKli->OnKeyDown = [this](QKeyEvent* e) { return dbgKliKeyDown(e); };
  dbgKli->OnDblClick = [this] { dbgKliDblClick(); };

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(gbKli);
  layout->addWidget(dbgKli, 1);

  // Turns a handler method into a slot that runs through RunHandler. The method pointer is
  // captured by value because the connection outlives this function.
  auto run = [this](void (TfKli::*handler)()) {
    return [this, handler] { orvex::RunHandler([&] { (this->*handler)(); }); };
  };
  connect(sbFilt, &QPushButton::clicked, this, run(&TfKli::sbFiltClick));
  connect(sbSeek, &QPushButton::clicked, this, run(&TfKli::sbSeekClick));
  connect(sbSelect, &QPushButton::clicked, this, run(&TfKli::sbSelectClick));
  connect(sbClose, &QPushButton::clicked, this, run(&TfKli::sbCloseClick));
}

// --- handlers ------------------------------------------------------------------

void TfKli::FormCreate() {
  // A table that is already open is left alone, so its position and filter carry over into the
  // window.
  if (!dm->hdsKli.Active()) dm->hdsKli.Open();
}

void TfKli::FormActivate() {
  mINN->setFocus();
}

void TfKli::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Every showing puts the focus back into the INN field, not just the first one.
  FormActivate();
}

void TfKli::FormClose() {
  TCorvaneDataSet& kli = dm->hdsKli;
  // Leaving by Escape or the close button also posts: closing without a choice does not discard an
  // edit. Only the navigator's cancel does that.
  if (kli.State() == TDataSetState::Edit || kli.State() == TDataSetState::Insert) kli.Post();
}

void TfKli::done(int result) {
  orvex::RunHandler([this] { FormClose(); });
  QDialog::done(result);
}

std::string TfKli::CurrentInn() const {
  TCorvaneDataSet& kli = dm->hdsKli;
  // A closed or empty table gives an empty text, so callers can compare without first checking for
  // a record.
  if (!kli.Active() || kli.IsEmpty()) return {};
  return kli.FieldByName("INN")->AsString();
}

void TfKli::sbSeekClick() {
  const std::string text(orvex::Trim(FromQ(mINN->currentText())));
  mINN->setEditText(ToQ(text));
  if (text.empty()) return;
  mINN->insertItem(0, ToQ(text));
  mINN->setEditText(ToQ(text));
  // Already on a client with this INN: stay there. Several records may share an INN, and a new
  // search could move away from the one the operator chose.
  if (CurrentInn() == text) return;
  dm->hdsKli.SetIndexName("INN");
  // The last argument lets the search stop on the nearest client; SeekKlientAcc passes false there
  // for an exact match.
  dm->hdsKli.Find(text, false, true);
}

// Enter searches after its key-down has ended the modal showing (see
// dbgKliKeyDown): the search runs once the dialog has returned, so the
// caller receives the client that was current when Enter was pressed and the
// table is positioned for the next use.
void TfKli::mINNKeyPress(QKeyEvent* event) {
  if (!IsEnter(event)) return;
  // The window is the timer's context object, so the search is dropped if the window is destroyed
  // first.
  QTimer::singleShot(0, this, [this] { orvex::RunHandler([this] { sbSeekClick(); }); });
}

void TfKli::sbFiltClick() {
  SetFilterINNBIK(FromQ(mINN->currentText()), FromQ(meBIK->MaskedText()));
}

void TfKli::meBIKKeyPress(QKeyEvent* event) {
  if (IsEnter(event)) sbFiltClick();
}

void TfKli::sbSelectClick() {
  accept();
}

void TfKli::sbCloseClick() {
  QDialog::reject();
}

// Serves both the grid and the INN field. Keys other than Enter and Escape return false, which
// leaves moving about in the grid to the grid itself.
bool TfKli::dbgKliKeyDown(QKeyEvent* event) {
  if (IsEnter(event)) {
    sbSelectClick();
    return true;
  }
  if (event->key() == Qt::Key_Escape) {
    sbCloseClick();
    return true;
  }
  return false;
}

void TfKli::dbgKliDblClick() {
  sbSelectClick();
}

bool TfKli::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  if ((watched == mINN || watched == mINN->lineEdit()) && (IsEnter(key) || key->key() == Qt::Key_Escape)) {
    orvex::RunHandler([&] {
      // Closing comes first and the search is only queued after it; the other way round, the
      // search could move the table off the client being returned.
      dbgKliKeyDown(key);
      mINNKeyPress(key);
    });
    // Consumed here, otherwise Escape would go on to QDialog and reject a second time.
    return true;
  }
  if (watched == meBIK && IsEnter(key)) {
    orvex::RunHandler([&] { meBIKKeyPress(key); });
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// --- public operations -----------------------------------------------------------

std::string TfKli::BikCondition(const std::string& bik) {
  return "BIK=" + ::FilterLiteral(bik);
}

std::string TfKli::InnCondition(const std::string& inn) {
  return "INN=" + ::FilterLiteral(inn);
}

bool TfKli::SeekKlient(const std::string& inn) {
  mINN->setEditText(ToQ(inn));
  sbSeekClick();
  // A near hit counts as a miss although the table has moved. Asked for 770, a search that stops
  // on 7701234567 returns false and leaves the table on that client.
  return FromQ(mINN->currentText()) == CurrentInn();
}

bool TfKli::SeekKlientAcc(const std::string& account, const std::string&) {
  TCorvaneDataSet& kli = dm->hdsKli;
  const std::string filter = kli.Filter();
  // Filtering goes off before the search, otherwise a client outside the current filter could not
  // be found. After a hit it stays off.
  kli.SetFiltered(false);
  // The COUNT tag stays selected whatever the outcome; sbSeekClick sets INN again before its own
  // search.
  kli.SetIndexName("COUNT");
  if (kli.Find(account, false, false)) return true;
  if (!orvex::Trim(filter).empty()) {
    kli.SetFilter(filter);
    kli.SetFiltered(true);
    kli.First();
  }
  return false;
}

void TfKli::SetFilterINNBIK(const std::string& inn, const std::string& bik) {
  const std::string innText(orvex::Trim(inn)), bikText(orvex::Trim(bik));
  TCorvaneDataSet& kli = dm->hdsKli;
  kli.SetFiltered(false);
  std::string bikCondition, innCondition;
  if (!bikText.empty()) {
    // Writes the condition back into the field, so the window shows the BIK in force when a caller
    // set the filter. An empty argument leaves the field's old text standing.
    meBIK->setText(ToQ(bikText));
    bikCondition = BikCondition(bikText);
  }
  if (!innText.empty()) {
    mINN->setEditText(ToQ(innText));
    innCondition = InnCondition(innText);
  }
  const std::string filter = ::JoinFilter(bikCondition, innCondition, "");
  kli.SetFilter(filter);
  // With both texts empty the filter stays off and First is not called, which keeps the current
  // client. With a condition, the table moves to the first match.
  if (!orvex::Trim(filter).empty()) {
    kli.SetFiltered(true);
    kli.First();
  }
}
