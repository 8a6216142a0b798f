// The standard dialog boxes and the scripted stand-in of the tests.
#include "platform/widgets/DialogService.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QSpacerItem>

namespace orvex {

namespace {

// Built on first use and kept until the program ends; it serves whenever nothing is installed.
DialogService& StandardService() {
  static DialogService service;
  return service;
}

// Null stands for the standard service. The pointer is not owned, so an installed service must be
// replaced before it is destroyed.
DialogService* installed = nullptr;

// Null when no window of the program is active; the box then opens without a parent.
QWidget* ParentWindow() {
  return QApplication::activeWindow();
}

// Pixels a title bar takes besides its text: the window icon and the
// minimise, maximise and close buttons of the usual window managers.
constexpr int kTitleBarExtras = 120;

// A box sizes itself to its text and buttons only; a window manager then
// cuts a longer caption (" Удалить запись ?" over an empty text showed as
// "Удал...ись ?"). A spacer across the box's grid widens it to the caption,
// with room for the title bar's icon and buttons.
void FitCaption(QMessageBox& box) {
  // The grid is an internal detail of QMessageBox, so the cast is checked; with another layout the
  // box simply keeps its own width.
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  QFont title = box.font();
  // Measured in bold, the wider case, because title bars often use a bold font.
  title.setBold(true);
  const int width = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + kTitleBarExtras;
  // The spacer has no height and takes a new last row across all columns, so it affects only the
  // width. A caption 200 pixels wide asks for at least 320.
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                grid->columnCount());
}

// Hands out a reference to the one stored caption, through which SetDefaultCaption writes.
QString& ProgramCaption() {
  static QString caption;
  return caption;
}

}  // namespace

QString DialogService::DefaultCaption() {
  // An empty stored caption counts as not set, so setting an empty one returns to the display
  // name.
  if (!ProgramCaption().isEmpty()) return ProgramCaption();
  const QString name = QGuiApplication::applicationDisplayName();
  return name.isEmpty() ? QStringLiteral("Orvex") : name;
}

void DialogService::SetDefaultCaption(const QString& caption) {
  ProgramCaption() = caption;
}

void DialogService::Information(const QString& caption, const QString& text,
                                QMessageBox::StandardButton button) {
  QMessageBox box(QMessageBox::Information, caption, text, button, ParentWindow());
  FitCaption(box);
  box.exec();
}

bool DialogService::Confirm(const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, ParentWindow());
  // Pressing Enter therefore answers Yes.
  box.setDefaultButton(QMessageBox::Yes);
  FitCaption(box);
  return box.exec() == QMessageBox::Yes;
}

QString DialogService::InputBox(const QString& caption, const QString& prompt, const QString& defaultValue) {
  bool ok = false;
  const QString text =
      QInputDialog::getText(ParentWindow(), caption, prompt, QLineEdit::Normal, defaultValue, &ok);
  // ok tells an accepted empty text from a cancelled box: the first returns the empty text, the
  // second the default.
  return ok ? text : defaultValue;
}

void DialogService::Error(const QString& text) {
  QMessageBox box(QMessageBox::Critical, DefaultCaption(), text, QMessageBox::Ok, ParentWindow());
  FitCaption(box);
  box.exec();
}

DialogService& Dialogs() {
  // The choice is made on each call, so installing a service takes effect at the next dialog. A
  // reference kept across an installation would still point to the earlier service.
  return installed ? *installed : StandardService();
}

void SetDialogService(DialogService* service) {
  installed = service;
}

void ShowMessage(const QString& text) {
  Dialogs().Information(DialogService::DefaultCaption(), text);
}

bool ConfirmYesNo(const QString& caption, const QString& text) {
  return Dialogs().Confirm(caption, text);
}

QString InputBox(const QString& caption, const QString& prompt, const QString& defaultValue) {
  return Dialogs().InputBox(caption, prompt, defaultValue);
}

// ---------------------------------------------------------------------------

ScriptedDialogs::ScriptedDialogs() : previous_(installed) {
  // previous_ was read in the initialiser, before this call overwrites it.
  SetDialogService(this);
}

ScriptedDialogs::~ScriptedDialogs() {
  // Brings back the service found at construction. Nested instances must therefore end in reverse
  // order, as they do when they are local variables.
  SetDialogService(previous_);
}

void ScriptedDialogs::Information(const QString& caption, const QString& text,
                                  QMessageBox::StandardButton button) {
  shown.push_back({ShownDialog::Kind::Information, caption, text, {}, button, {}});
}

bool ScriptedDialogs::Confirm(const QString& caption, const QString& text) {
  // The default answers only once the queue is empty. With true queued and defaultConfirm false,
  // the first question gets Yes and the next gets No.
  bool answer = defaultConfirm;
  if (!confirmAnswers.empty()) {
    answer = confirmAnswers.front();
    confirmAnswers.pop_front();
  }
  shown.push_back({ShownDialog::Kind::Confirm,
                   caption,
                   text,
                   {},
                   QMessageBox::NoButton,
                   answer ? QStringLiteral("Yes") : QStringLiteral("No")});
  return answer;
}

QString ScriptedDialogs::InputBox(const QString& caption, const QString& prompt,
                                  const QString& defaultValue) {
  QString answer = defaultValue;
  if (!inputAnswers.empty()) {
    // A nullopt entry leaves the default in place but is still used up, so the following question
    // takes the next entry.
    if (inputAnswers.front()) answer = *inputAnswers.front();
    inputAnswers.pop_front();
  }
  shown.push_back({ShownDialog::Kind::Input, caption, prompt, defaultValue, QMessageBox::NoButton, answer});
  return answer;
}

void ScriptedDialogs::Error(const QString& text) {
  // Recorded with the caption that the standard error box would carry.
  shown.push_back({ShownDialog::Kind::Error, DefaultCaption(), text, {}, QMessageBox::Ok, {}});
}

std::vector<QString> ScriptedDialogs::Texts(ShownDialog::Kind kind) const {
  std::vector<QString> texts;
  for (const ShownDialog& d : shown) {
    if (d.kind == kind) texts.push_back(d.text);
  }
  return texts;
}

}  // namespace orvex
