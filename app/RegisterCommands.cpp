// Progress windows of the register's re-indexing and import. The work runs
// on the GUI thread (the record sets are not shared with other threads); the
// progress window is repainted, and its cancel button read, from the work's
// own progress reports, at most every kRepaintInterval or when the shown
// value changes, so a large table neither looks frozen nor spends its time
// repainting.
#include "app/RegisterCommands.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QProgressDialog>
#include <functional>

#include "data/RegisterMaintenance.h"
#include "data/Udm.h"
#include "platform/widgets/DialogService.h"
#include "platform/widgets/QtText.h"

namespace orvex {

namespace {

constexpr qint64 kRepaintInterval = 100;  // milliseconds

// A modal progress window over parent for one run of a long operation.
class ProgressWindow {
 public:
  ProgressWindow(QWidget* parent, const QString& label, int maximum, bool cancellable)
      : dialog_(label, cancellable ? QStringLiteral("Прервать") : QString(), 0, maximum, parent) {
    dialog_.setObjectName(QStringLiteral("pdProgress"));
    dialog_.setWindowTitle(DialogService::DefaultCaption());
    dialog_.setWindowModality(Qt::WindowModal);
    dialog_.setMinimumDuration(300);
    dialog_.setAutoClose(false);
    dialog_.setAutoReset(false);
    if (!cancellable) dialog_.setCancelButton(nullptr);
    dialog_.setMinimumWidth(360);
    dialog_.setValue(0);
    clock_.start();
  }

  // Shows value; false once the operator asked to stop.
  bool Step(int value) {
    if (value != shown_ || clock_.elapsed() >= kRepaintInterval) {
      shown_ = value;
      dialog_.setValue(value);
      QCoreApplication::processEvents();
      clock_.restart();
    }
    return !dialog_.wasCanceled();
  }

  void Maximum(int maximum) {
    if (dialog_.maximum() != maximum) dialog_.setMaximum(maximum);
  }

  void Close() { dialog_.close(); }

 private:
  QProgressDialog dialog_;
  QElapsedTimer clock_;
  int shown_ = -1;
};

std::function<QString(const TFileChoice&)>& FileChooser() {
  static std::function<QString(const TFileChoice&)> chooser;
  return chooser;
}

}  // namespace

QStringList QtNameFilters(const QString& designerFilter) {
  const QStringList parts = designerFilter.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    if (patterns == QLatin1String("*.*")) patterns = QStringLiteral("*");
    filters << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return filters;
}

void SetFileChooser(std::function<QString(const TFileChoice&)> chooser) {
  FileChooser() = std::move(chooser);
}

QString ChooseFileToOpen(QWidget* parent, const QString& title, const QString& designerFilter,
                         const QString& initialDir) {
  const TFileChoice choice{title, QtNameFilters(designerFilter), initialDir};
  if (FileChooser()) return FileChooser()(choice);
  // The name filters of the file dialog match without regard to case, so
  // PLATEG.DBF is offered under plateg*.dbf too.
  QFileDialog dialog(parent, choice.title, choice.initialDir);
  dialog.setObjectName(QStringLiteral("OpenDialog1"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(choice.nameFilters);
  if (!choice.nameFilters.isEmpty()) dialog.selectNameFilter(choice.nameFilters.first());
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

QString ImportDoneText(int count) {
  return QStringLiteral("Успешно импортировано ") + QString::number(count) + QStringLiteral(" платежек.");
}

QString ImportCancelledText(int count) {
  return QStringLiteral("Импорт прерван. ") + ImportDoneText(count);
}

void ReindexRegisterWithProgress(QWidget* parent) {
  bool done = false;
  {
    ProgressWindow progress(parent, QStringLiteral("Индексирование платежных поручений..."), 100, false);
    TControlsDisabled detached(dm->hdsPlat);
    done = ReindexRegister(dm->hdsPlat, [&progress](int percent) { progress.Step(percent); });
    progress.Close();
  }
  ShowMessage(done ? kReindexDone : kReindexRefused);
}

void ImportRegisterWithProgress(QWidget* parent, const QString& fileName) {
  ImportResult result;
  {
    ProgressWindow progress(parent, QStringLiteral("Импорт старой базы платежек..."), 0, true);
    TControlsDisabled detached(dm->hdsPlat);
    result =
        ImportOldRegister(dm->hdsImport, dm->hdsPlat, FromQ(fileName), [&progress](int copied, int total) {
          if (total > 0) progress.Maximum(total);
          return progress.Step(copied);
        });
    progress.Close();
  }
  ShowMessage(result.cancelled ? ImportCancelledText(result.copied) : ImportDoneText(result.copied));
}

}  // namespace orvex
