// The dialog service: every information box, Yes/No confirmation, input box
// and error box of the program goes through Dialogs(), so tests can replace
// it, answer the questions and read what was shown.
//
// The installed service is process-wide (one GUI thread). The standard one
// shows Qt message boxes parented to the active window; ScriptedDialogs
// answers from queues and records every dialog in the order shown.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QWidget>
#include <deque>
#include <optional>
#include <vector>

namespace orvex {

class DialogService {
 public:
  virtual ~DialogService() = default;
  // A box with one button (OK unless another is named) and an information icon.
  virtual void Information(const QString& caption, const QString& text,
                           QMessageBox::StandardButton button = QMessageBox::Ok);
  // Yes and No; true for Yes. Closing the box counts as No.
  virtual bool Confirm(const QString& caption, const QString& text);
  // Caption, prompt and a default; Cancel (or closing) returns the default.
  virtual QString InputBox(const QString& caption, const QString& prompt, const QString& defaultValue);
  // The application's standard error box (stop icon, OK).
  virtual void Error(const QString& text);
  // Caption of boxes that name none: the one the program set, else the
  // application's display name. The program's caption is kept here rather
  // than as Qt's display name, which Qt would append to every window title.
  static QString DefaultCaption();
  static void SetDefaultCaption(const QString& caption);
};

// The service in use; the standard one unless a test installed another.
DialogService& Dialogs();
// Installs service (null: the standard one again). The caller keeps ownership.
void SetDialogService(DialogService* service);

// Shortcuts with the application's caption.
void ShowMessage(const QString& text);
bool ConfirmYesNo(const QString& caption, const QString& text);
QString InputBox(const QString& caption, const QString& prompt, const QString& defaultValue);

// One dialog as ScriptedDialogs saw it.
struct ShownDialog {
  enum class Kind { Information, Confirm, Input, Error };
  Kind kind;
  QString caption;
  QString text;                                                // the prompt of an input box
  QString defaultValue;                                        // input boxes only
  QMessageBox::StandardButton button = QMessageBox::NoButton;  // information boxes
  QString answer;                                              // "Yes"/"No" or the text returned
};

// A service for tests: installs itself while it lives, answers confirmations
// and input boxes from its queues (then from the defaults) and records all.
class ScriptedDialogs : public DialogService {
 public:
  ScriptedDialogs();
  ~ScriptedDialogs() override;
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  void Information(const QString& caption, const QString& text, QMessageBox::StandardButton button) override;
  bool Confirm(const QString& caption, const QString& text) override;
  QString InputBox(const QString& caption, const QString& prompt, const QString& defaultValue) override;
  void Error(const QString& text) override;

  // The next answers, first in first used.
  std::deque<bool> confirmAnswers;
  // nullopt: the user cancels (the default comes back).
  std::deque<std::optional<QString>> inputAnswers;
  bool defaultConfirm = false;

  std::vector<ShownDialog> shown;
  // The texts of the dialogs of one kind, in order.
  std::vector<QString> Texts(ShownDialog::Kind kind) const;
  std::vector<QString> Errors() const { return Texts(ShownDialog::Kind::Error); }
  std::vector<QString> Informations() const { return Texts(ShownDialog::Kind::Information); }

 private:
  DialogService* previous_;
};

}  // namespace orvex
