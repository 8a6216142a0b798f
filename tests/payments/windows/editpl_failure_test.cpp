// A write the editor cannot make (another workstation holds the order's
// index locks): the error box, the window stays open with the texts as
// typed and the order in edit state; OK succeeds once the lock is gone.
// An order another workstation edits is not opened for editing at all.
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "data/Udm.h"
#include "tests/payments/windows/editor_fixture.h"

namespace orvex::test {
namespace {

class EditorFailure : public EditorTest {};

TEST_F(EditorFailure, ALockedTableKeepsTheWindowAndEveryTypedText) {
  OpenOrder(4);
  auto* dest = Control<QPlainTextEdit>("Dest");
  dest->setPlainText(QStringLiteral("Предоплата, уточненная"));
  auto* number = Control<QLineEdit>("NomPl");
  Focus(number);
  number->selectAll();
  Type(number, QStringLiteral("4040"));

  // The other workstation: a data module of its own on the same files.
  Tdm other;
  other.dmCreate();
  other.hdsPlat.Open();
  other.hdsPlat.Table()->LockIndexes();
  Control<QPushButton>("btnOK")->click();
  other.hdsPlat.Table()->ReleaseIndexes();

  ASSERT_EQ(dialogs_->Errors().size(), 1u);
  EXPECT_TRUE(fEditPl->isVisible());
  EXPECT_EQ(dm->hdsPlat.State(), TDataSetState::Edit);
  EXPECT_EQ(dest->toPlainText(), QStringLiteral("Предоплата, уточненная"));
  EXPECT_EQ(number->text(), QStringLiteral("4040"));

  Control<QPushButton>("btnOK")->click();
  EXPECT_FALSE(fEditPl->isVisible());
  EXPECT_EQ(dialogs_->Errors().size(), 1u);
  EXPECT_EQ(Field("NOMPL"), "4040");
  EXPECT_EQ(Field("DEST"), "Предоплата, уточненная\r\nВ т.ч. НДС - 22% - 2813-11");
  other.hdsPlat.Close();
}

// The order another workstation has in edit: one error box, the window
// closes with the order untouched, and the register goes on; once the other
// workstation lets the order go it opens for editing as usual.
TEST_F(EditorFailure, AnOrderLockedElsewhereClosesTheWindowAfterOneErrorBox) {
  Tdm other;
  other.dmCreate();
  other.hdsPlat.Open();
  for (other.hdsPlat.First(); !other.hdsPlat.Eof(); other.hdsPlat.Next()) {
    if (other.hdsPlat.FieldByName("ID")->AsInteger() == 4) break;
  }
  other.hdsPlat.Edit();

  OpenOrder(4);
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_FALSE(fEditPl->isVisible());
  ASSERT_EQ(dialogs_->Errors().size(), 1u);
  EXPECT_EQ(dialogs_->Errors()[0], "Record is locked by another user");
  EXPECT_EQ(dm->hdsPlat.State(), TDataSetState::Browse);

  other.hdsPlat.Cancel();
  ShowEditor();
  EXPECT_TRUE(fEditPl->isVisible());
  EXPECT_EQ(dm->hdsPlat.State(), TDataSetState::Edit);
  EXPECT_EQ(dialogs_->Errors().size(), 1u);
  Control<QPushButton>("btnCancel")->click();
  EXPECT_FALSE(fEditPl->isVisible());
  other.hdsPlat.Close();
}

}  // namespace
}  // namespace orvex::test
