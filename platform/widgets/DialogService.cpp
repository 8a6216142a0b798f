// The standard dialog boxes and the scripted stand-in of the tests.
#include "platform/widgets/DialogService.h"

#include <QApplication>
#include <QInputDialog>

namespace orvex {

namespace {

DialogService& StandardService() {
  static DialogService service;
  return service;
}

DialogService* installed = nullptr;

QWidget* ParentWindow() { return QApplication::activeWindow(); }

QString& ProgramCaption() {
  static QString caption;
  return caption;
}

}  // namespace

QString DialogService::DefaultCaption() {
  if (!ProgramCaption().isEmpty()) return ProgramCaption();
  const QString name = QGuiApplication::applicationDisplayName();
  return name.isEmpty() ? QStringLiteral("Orvex") : name;
}

void DialogService::SetDefaultCaption(const QString& caption) { ProgramCaption() = caption; }

void DialogService::Information(const QString& caption, const QString& text,
                                QMessageBox::StandardButton button) {
  QMessageBox box(QMessageBox::Information, caption, text, button, ParentWindow());
  box.exec();
}

bool DialogService::Confirm(const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, ParentWindow());
  box.setDefaultButton(QMessageBox::Yes);
  return box.exec() == QMessageBox::Yes;
}

QString DialogService::InputBox(const QString& caption, const QString& prompt, const QString& defaultValue) {
  bool ok = false;
  const QString text =
      QInputDialog::getText(ParentWindow(), caption, prompt, QLineEdit::Normal, defaultValue, &ok);
  return ok ? text : defaultValue;
}

void DialogService::Error(const QString& text) {
  QMessageBox box(QMessageBox::Critical, DefaultCaption(), text, QMessageBox::Ok, ParentWindow());
  box.exec();
}

DialogService& Dialogs() { return installed ? *installed : StandardService(); }

void SetDialogService(DialogService* service) { installed = service; }

void ShowMessage(const QString& text) { Dialogs().Information(DialogService::DefaultCaption(), text); }

bool ConfirmYesNo(const QString& caption, const QString& text) { return Dialogs().Confirm(caption, text); }

QString InputBox(const QString& caption, const QString& prompt, const QString& defaultValue) {
  return Dialogs().InputBox(caption, prompt, defaultValue);
}

// ---------------------------------------------------------------------------

ScriptedDialogs::ScriptedDialogs() : previous_(installed) { SetDialogService(this); }

ScriptedDialogs::~ScriptedDialogs() { SetDialogService(previous_); }

void ScriptedDialogs::Information(const QString& caption, const QString& text,
                                  QMessageBox::StandardButton button) {
  shown.push_back({ShownDialog::Kind::Information, caption, text, {}, button, {}});
}

bool ScriptedDialogs::Confirm(const QString& caption, const QString& text) {
  bool answer = defaultConfirm;
  if (!confirmAnswers.empty()) {
    answer = confirmAnswers.front();
    confirmAnswers.pop_front();
  }
  shown.push_back({ShownDialog::Kind::Confirm, caption, text, {}, QMessageBox::NoButton,
                   answer ? QStringLiteral("Yes") : QStringLiteral("No")});
  return answer;
}

QString ScriptedDialogs::InputBox(const QString& caption, const QString& prompt, const QString& defaultValue) {
  QString answer = defaultValue;
  if (!inputAnswers.empty()) {
    if (inputAnswers.front()) answer = *inputAnswers.front();
    inputAnswers.pop_front();
  }
  shown.push_back({ShownDialog::Kind::Input, caption, prompt, defaultValue, QMessageBox::NoButton, answer});
  return answer;
}

void ScriptedDialogs::Error(const QString& text) {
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
