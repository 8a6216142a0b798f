// The editor's window-test fixture (see editor_fixture.h): the sample workspace,
// the data module and directories, key events and answers to modal windows.
#include "tests/payments/windows/editor_fixture.h"

#include <sys/wait.h>

#include <QDialog>
#include <QFont>
#include <QTimer>
#include <cstdlib>

#include "payments/UKli.h"
#include "payments/Uporder.h"
#include "payments/uSprBnk.h"
#include "printing/FormFonts.h"

namespace fs = std::filesystem;

namespace orvex::test {

// The tool runs only on the first call, and later calls return the same directory. Tests must not
// change it, so SetUp works on a copy.
fs::path SampleWorkspace() {
  static TempDir* made = nullptr;
  if (made == nullptr) {
    made = new TempDir;  // lives for the whole run
    const std::string tool = BinaryDir() + "/tools/orvex-mkdata";
    const std::string command = "'" + tool + "' --sample '" + made->file("ws") + "' > /dev/null";
    if (WEXITSTATUS(std::system(command.c_str())) != 0) ADD_FAILURE() << "orvex-mkdata failed";
  }
  return made->path() / "ws";
}

void Key(QWidget* target, int key, const QString& text, Qt::KeyboardModifiers mods) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(target, &release);
}

void Enter(QWidget* target) {
  Key(target, Qt::Key_Return, QStringLiteral("\r"));
}

// Latin letters and digits use their upper-case ASCII value, which is also their Qt key code ('a'
// gives Key_A). Other characters, such as Cyrillic ones, are sent as Key_unknown and are carried
// by the event's text alone.
void Type(QWidget* target, const QString& text) {
  for (QChar c : text) {
    const int key = c.isLetterOrNumber() && c.unicode() < 128 ? static_cast<int>(c.toUpper().unicode())
                                                              : static_cast<int>(Qt::Key_unknown);
    Key(target, key, QString(c));
  }
}

void AnswerModal(bool accept, const std::function<void()>& action) {
  // Queued before the action, because a modal dialog blocks inside it; the dialog's own event loop
  // then fires the timer. If no QDialog is modal at that moment, nothing is answered.
  QTimer::singleShot(0, [accept] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      if (accept) {
        d->accept();
      } else {
        d->reject();
      }
    }
  });
  action();
}

void EditorTest::SetUp() {
  RegisterFormFonts();
  // The program's own font (its main sets it the same way).
  QApplication::setFont(QFont(QStringLiteral("MS Sans Serif"), 9));
  saved_ = fs::current_path();
  workspace_ = dir_.path() / "ws";
  fs::copy(SampleWorkspace(), workspace_, fs::copy_options::recursive);
  // Relative paths such as "BANK/" resolve against the current directory, so this has to come
  // before the data module and the windows are created.
  fs::current_path(workspace_);
  DatabaseAliases().Clear();
  module_ = std::make_unique<Tdm>();
  dm = module_.get();
  dm->dmCreate();
  dm->hdsPlO.Open();
  dm->hdsPlat.Open();
  fSprBnk = new TfSprBnk;
  fSprBnk->RkcPath = "BANK/";
  fKli = new TfKli;
  fEditPl = new TfEditPl;
  dialogs_ = std::make_unique<ScriptedDialogs>();
}

// Windows go before the data module they work on, and the old current directory comes back last.
void EditorTest::TearDown() {
  if (fEditPl && fEditPl->isVisible()) fEditPl->hide();
  delete FPlOrder;
  delete fEditPl;
  delete fKli;
  delete fSprBnk;
  dialogs_.reset();
  // A test may end in the middle of an edit or an append; the pending record is dropped before the
  // module closes.
  if (dm->hdsPlat.Active() && dm->hdsPlat.State() != TDataSetState::Browse) dm->hdsPlat.Cancel();
  module_.reset();
  dm = nullptr;
  fs::current_path(saved_);
}

void EditorTest::OpenOrder(int id) {
  TCorvaneDataSet& plat = dm->hdsPlat;
  for (plat.First(); !plat.Eof(); plat.Next()) {
    if (dm->hdsPlatID->AsInteger() == id) break;
  }
  // A failed ASSERT leaves only this helper: the editor is not shown, but the calling test carries
  // on.
  ASSERT_FALSE(plat.Eof()) << "no order " << id;
  ShowEditor();
}

void EditorTest::OpenNewOrder() {
  dm->hdsPlat.Append();
  ShowEditor();
}

void EditorTest::ShowEditor() {
  fEditPl->show();
  fEditPl->activateWindow();
  QApplication::processEvents();
  // Falls back to setting the active window directly when the request above had no effect, since
  // the tests rely on focus.
  if (!fEditPl->isActiveWindow()) QApplication::setActiveWindow(fEditPl);
  QApplication::processEvents();
}

void EditorTest::Focus(QWidget* w) {
  w->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
}

std::string EditorTest::Field(const char* name) const {
  return dm->hdsPlat.FieldByName(name)->AsString();
}

void EditorTest::SetField(const char* name, const std::string& value) {
  // Only a browsing data set is switched to Edit; a record being appended or edited stays in its
  // state. The value is not posted here.
  if (dm->hdsPlat.State() == TDataSetState::Browse) dm->hdsPlat.Edit();
  dm->hdsPlat.FieldByName(name)->SetAsString(value);
}

int EditorTest::ClientCount() {
  if (!dm->hdsKli.Active()) dm->hdsKli.Open();
  return dm->hdsKli.RecordCount();
}

}  // namespace orvex::test
