// The standard error box and the guards that lead exceptions to it.
#include "platform/widgets/ErrorBox.h"

#include "platform/db_common.h"
#include "platform/widgets/DialogService.h"

namespace orvex {

void ShowException(const std::exception& error) {
  // Casting the pointer gives null for other exceptions instead of throwing, so derived types of
  // EAbort are silent too.
  if (dynamic_cast<const EAbort*>(&error) != nullptr) return;
  Dialogs().Error(QString::fromUtf8(error.what()));
}

void ShowCurrentException() {
  try {
    // Rethrows the current exception to recover its type. With none being handled, this would
    // terminate the program.
    throw;
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    Dialogs().Error(QStringLiteral("Unknown error"));
  }
}

bool RunHandler(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (...) {
    ShowCurrentException();
    return false;
  }
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowCurrentException();
    // False tells Qt that the event was not handled.
    return false;
  }
}

}  // namespace orvex
