// The settings window: its form (labels right-aligned beside their edits,
// the notes of the two paths, three check boxes, "Выход" kept centred) and
// its handlers.
#include "app/uset.h"

#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "platform/widgets/ErrorBox.h"

// Edits a single settings record through controls bound by field name to dsSet, which takes its
// data from hdsSet. The constructor names the table, links the source and builds the controls, but
// leaves the table closed; FormCreate opens it, and until then GetSetValuePath answers with empty
// text. AddEdit and AddCheck put each control into a map by field name, and the lookups and the
// destructor work from those maps. The close button posts an edit in progress before it ends the
// dialog.
TFSet* FSet = nullptr;

using orvex::TDBCheckBox;
using orvex::TDBEdit;

TFSet::TFSet(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FSet"));
  setWindowTitle(QStringLiteral("Параметры программы"));
  hdsSet.SetTableName("SET.DBF");
  hdsSet.SetTranslateASCII(true);
  dsSet.SetDataSet(&hdsSet);
  BuildForm();
  resize(591, 477);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Needs the final size, so it follows resize: at 591 by 477 rect().center() is (295, 238), and
    // a screen centre of (959, 519) puts the top left corner at (664, 281).
    move(screen->availableGeometry().center() - rect().center());
  }
}

// The controls are children of the dialog and are deleted by the base destructor, after the
// members dsSet and hdsSet are gone. Detaching them here keeps them from holding a pointer to a
// destroyed source.
TFSet::~TFSet() {
  // The controls let go of the source before the record set closes.
  for (auto& [name, edit] : edits_) edit->SetDataSource(nullptr);
  for (auto& [name, check] : checks_) check->SetDataSource(nullptr);
  hdsSet.Close();
}

TDBEdit* TFSet::AddEdit(const char* field, int maxLength) {
  auto* edit = new TDBEdit(this);
  edit->setObjectName(QStringLiteral("ed") + QString::fromLatin1(field));
  edit->SetDataSource(&dsSet);
  edit->SetDataField(field);
  edit->SetMaxLength(maxLength);
  // The map doesn't own the edit; Qt's parent does. A second edit for the same field would replace
  // this entry, and the destructor would then no longer detach the first one.
  edits_[field] = edit;
  return edit;
}

TDBCheckBox* TFSet::AddCheck(const char* field, const QString& caption) {
  auto* check = new TDBCheckBox(caption, this);
  check->setObjectName(QStringLiteral("cb") + QString::fromLatin1(field));
  check->SetDataSource(&dsSet);
  check->SetDataField(field);
  checks_[field] = check;
  return check;
}

namespace {

QLabel* RightLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

// The read-only note beside a path: its lines one under the other.
QLabel* Note(const QStringList& lines, QWidget* parent) {
  auto* note = new QLabel(lines.join('\n'), parent);
  note->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  note->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  note->setTextInteractionFlags(Qt::TextSelectableByMouse);
  note->setMargin(2);
  return note;
}

}  // namespace

void TFSet::BuildForm() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* top = new QFrame(this);
  top->setObjectName(QStringLiteral("plTop"));
  top->setFrameStyle(QFrame::Panel | QFrame::Raised);
  auto* grid = new QGridLayout(top);
  grid->setContentsMargins(10, 8, 10, 8);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(4);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  int row = 0;
  // Captures row by reference, so each call fills the current row and moves on: the first puts its
  // label at (0, 0) and its edit across columns 1 to 3, leaving row at 1. Rows with another layout
  // advance row themselves.
  auto line = [&](const QString& label, TDBEdit* edit) {
    grid->addWidget(RightLabel(label, top), row, 0);
    grid->addWidget(edit, row, 1, 1, 3);
    ++row;
  };
  line(QStringLiteral("Первая должность"), AddEdit("FIRST", 40));
  line(QStringLiteral("Фамилия И.О."), AddEdit("FIO1", 40));
  line(QStringLiteral("Вторая должность"), AddEdit("SECOND", 40));
  line(QStringLiteral("Фамилия И.О."), AddEdit("FIO2", 40));

  grid->addWidget(RightLabel(QStringLiteral("БИК Банка"), top), row, 0);
  grid->addWidget(AddEdit("BIK", 9), row, 1);
  grid->addWidget(new QLabel(QStringLiteral("Наименование банка"), top), row, 2, 1, 2);
  ++row;
  grid->addWidget(RightLabel(QStringLiteral("ИНН Банка"), top), row, 0);
  grid->addWidget(AddEdit("INN", 0), row, 1);
  grid->addWidget(new QLabel(QStringLiteral("Кор.Счет Банка"), top), row, 2, 1, 2);
  ++row;
  line(QStringLiteral("Путь к файлам БД"), AddEdit("DATAPATH", 80));

  grid->addWidget(Note({QStringLiteral("Путь к файлу "), QStringLiteral("BANKSEEK.dbf"),
                        QStringLiteral("Справочник банков РКЦ")},
                       top),
                  row, 0);
  grid->addWidget(AddEdit("RKCPATH", 80), row, 1, 1, 3);
  ++row;
  grid->addWidget(Note({QStringLiteral("Директорий для "), QStringLiteral("отправки в Банк")}, top), row, 0);
  grid->addWidget(AddEdit("SENDPATH", 80), row, 1, 1, 3);
  ++row;
  line(QStringLiteral("Р/Счет клиента"), AddEdit("ACCOUNT", 40));
  line(QStringLiteral("Наименование клиента"), AddEdit("NAMEKLI", 254));
  line(QStringLiteral("ИНН клиента"), AddEdit("INNKLI", 40));

  grid->addWidget(RightLabel(QStringLiteral("Формат даты"), top), row, 0);
  grid->addWidget(AddEdit("DATEFORM", 10), row, 1);
  grid->addWidget(AddCheck("DATEHEAD", QStringLiteral(" Писать месяц в дате прописью")), row, 2, 1, 2);
  ++row;
  grid->addWidget(RightLabel(QStringLiteral("Кол-во копий при печати"), top), row, 0);
  grid->addWidget(AddEdit("NUM_CPP", 10), row, 1);
  grid->addWidget(AddCheck("WRAP", QStringLiteral(" Перенос строики с названием клиента в ПП")), row, 2, 1,
                  2);
  ++row;
  grid->addWidget(AddCheck("DATE2", QStringLiteral("Заполнять Срок Платежа ")), row, 1, 1, 3);
  ++row;
  // By now row is 15, one past the last filled row. This empty row takes the spare height, so the
  // rows above stay packed together when the window grows.
  grid->setRowStretch(row, 1);
  outer->addWidget(top, 1);

  plBottom = new QFrame(this);
  plBottom->setObjectName(QStringLiteral("plBottom"));
  plBottom->setFixedHeight(41);
  cmClose = new QPushButton(QStringLiteral("Выход"), plBottom);
  cmClose->setObjectName(QStringLiteral("cmClose"));
  cmClose->resize(92, 27);
  // No layout manages the button: 7 above it and 27 of height leave 7 below in the 41 of the bar.
  // The x of 0 lasts until FormResize centres it.
  cmClose->move(0, 7);
  connect(cmClose, &QPushButton::clicked, this, [this] { orvex::RunHandler([this] { cmCloseClick(); }); });
  outer->addWidget(plBottom);
}

// Gives null for a field without an edit, including one shown as a check box, such as WRAP.
TDBEdit* TFSet::EditOf(const std::string& field) const {
  auto it = edits_.find(field);
  return it == edits_.end() ? nullptr : it->second;
}

TDBCheckBox* TFSet::CheckOf(const std::string& field) const {
  auto it = checks_.find(field);
  return it == checks_.end() ? nullptr : it->second;
}

std::string TFSet::GetSetValuePath(const std::string& name) {
  if (!hdsSet.Active()) return {};
  return hdsSet.FieldByName(name)->AsString();
}

void TFSet::FormCreate() {
  if (!hdsSet.Active()) hdsSet.Open();
}

void TFSet::FormResize() {
  // Integer division rounds down: a width of 591 gives (591 - 92) / 2 = 249. The y set in
  // BuildForm is kept.
  cmClose->move((width() - cmClose->width()) / 2, cmClose->y());
}

void TFSet::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // BuildForm runs before the constructor's resize, so cmClose exists by the time a resize event
  // arrives.
  FormResize();
}

void TFSet::cmCloseClick() {
  // In other states, a closed table included, there is nothing to post. If Post throws, accept is
  // not reached and the dialog stays open.
  if (hdsSet.State() == TDataSetState::Edit) hdsSet.Post();
  accept();
}
