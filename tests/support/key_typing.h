// Typing as the operator does: every key goes to the widget that has the
// focus at that moment (a grid, then the cell editor it opens), as a real
// key press and release. For window tests only (QtTest).
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

namespace orvex::test {

inline QWidget* FocusedWidget() {
  return QApplication::focusWidget();
}

// One key, with the text it types when it types one.
inline void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* target = FocusedWidget();
  if (target != nullptr) QTest::keyClick(target, key, modifiers);
}

// Each character of text as a key of its own; letters outside Latin-1
// (Cyrillic) come as the key press of a national keyboard: their text only.
inline void TypeText(const QString& text) {
  for (const QChar c : text) {
    QWidget* target = FocusedWidget();
    if (target == nullptr) return;
    if (c.unicode() < 0x80) {
      QTest::keyClick(target, c.toLatin1());
    } else {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(target, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(target, &release);
    }
  }
}

// Shows the window and makes it the active one, so focus moves as on a desktop.
inline void ShowActive(QWidget* window) {
  window->show();
  QApplication::setActiveWindow(window);
  QApplication::processEvents();
}

}  // namespace orvex::test
