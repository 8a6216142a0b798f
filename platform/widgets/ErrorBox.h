// The application's standard error box: every std::exception that reaches
// an event handler is shown with its message and the program goes on; the
// framework's EAbort ends the handler silently.
//
// Handlers run their body through RunHandler; TApplication catches what still
// escapes an event as a last guard, so nothing unwinds through the message
// loop.
#pragma once

#include <QApplication>
#include <exception>
#include <functional>

namespace orvex {

// Shows the box for the exception (nothing for EAbort). Call from a catch.
void ShowException(const std::exception& error);
// The same for whatever is being handled now (unknown ones as "Unknown error").
void ShowCurrentException();

// Runs body; an exception ends it and goes to the error box. False when the
// body did not finish.
bool RunHandler(const std::function<void()>& body);

// The application object of the program: QApplication that shows the error
// box for an exception thrown out of any event instead of ending the program.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace orvex
