// The payment order editor on a copy of the sample workspace: the data
// module with the register's tables open, the bank and client directories,
// the editor shown (not modally) and active, the dialogs scripted. Keys are
// real key events sent to the controls found by their objectName.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "data/Udm.h"
#include "payments/UEditPl.h"
#include "platform/widgets/DialogService.h"
#include "tests/support/test_support.h"

namespace orvex::test {

// A copy of the sample workspace made by orvex-mkdata (made once per run).
std::filesystem::path SampleWorkspace();

// Press and release of one key, with the text it types.
void Key(QWidget* target, int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier);
void Enter(QWidget* target);
// Each character as its own key press.
void Type(QWidget* target, const QString& text);
// Runs action with the next modal dialog answered: accepted or rejected as
// soon as it shows.
void AnswerModal(bool accept, const std::function<void()>& action);

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The control of that objectName in the editor.
  template <class W = QWidget>
  W* Control(const char* name) {
    W* w = fEditPl->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Goes to the order of that ID and shows the editor on it.
  void OpenOrder(int id);
  // Appends a new order as the register does and shows the editor on it.
  void OpenNewOrder();
  void ShowEditor();
  // Gives the control the focus as the operator would (Tab reason).
  void Focus(QWidget* w);
  std::string Field(const char* name) const;
  void SetField(const char* name, const std::string& value);
  // The editor's focus control (the one that has the focus while the editor
  // is the active window).
  QWidget* Focused() const { return fEditPl->focusWidget(); }
  int ClientCount();
  // The information boxes shown so far.
  std::vector<QString> Messages() const { return dialogs_->Informations(); }

  TempDir dir_;
  std::filesystem::path workspace_;
  std::filesystem::path saved_;
  std::unique_ptr<Tdm> module_;
  std::unique_ptr<ScriptedDialogs> dialogs_;
};

}  // namespace orvex::test
