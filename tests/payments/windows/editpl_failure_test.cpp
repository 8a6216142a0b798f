// A write the editor cannot make (another workstation holds the order's
// index locks): the error box, the window stays open with the texts as
// typed and the order in edit state; OK succeeds once the lock is gone.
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

}  // namespace
}  // namespace orvex::test
