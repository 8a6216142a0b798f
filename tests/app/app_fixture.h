// The window tests' workspace: a directory made by orvex-mkdata --sample,
// the current directory while the test runs, with the program started on
// it (without the splash) and shut down afterwards. Dialogs are scripted.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>

#include "platform/widgets/DialogService.h"
#include "tests/support/test_support.h"

namespace orvex::test {

// Makes DIR with orvex-mkdata (extra options before DIR); true on success.
bool MakeWorkspace(const std::string& dir, const std::string& options = "--sample");

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs the start-up (call once; SetUp does unless startAtSetUp is false).
  void Start();
  // The register's Edit then runs, instead of the modal editor, a stand-in
  // that posts the order the command prepared (fPlat->OnShowEditor).
  void StandInForTheEditor();
  // The widget of fPlat (or of another window) by objectName.
  template <class W>
  W* Find(QWidget* window, const char* name) {
    return window->findChild<W*>(QString::fromLatin1(name));
  }
  std::string Workspace() const { return dir_.file("ws"); }
  // Saves the window's picture as NAME.png in $ORVEX_SHOTS_DIR when set;
  // returns the picture.
  QImage Shot(QWidget* window, const char* name);

  bool startAtSetUp = true;
  std::unique_ptr<ScriptedDialogs> dialogs;

 private:
  TempDir dir_;
  std::string oldCwd_;
  bool started_ = false;
};

}  // namespace orvex::test
