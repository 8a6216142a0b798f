// Typing walks no table: every record the order, client and ordinance
// tables visit passes their record filter, and a key typed into any of the
// editor's edits visits none.
#include <QLineEdit>
#include <QPlainTextEdit>

#include "tests/payments/windows/editor_fixture.h"

namespace orvex::test {
namespace {

class EditorKeys : public EditorTest {};

TEST_F(EditorKeys, TypingVisitsNoRecord) {
  int visited = 0;
  auto count = [&visited](TDataSet&, bool& accept) {
    ++visited;
    accept = true;
  };
  for (TDataSet* set : {static_cast<TDataSet*>(&dm->hdsPlat), static_cast<TDataSet*>(&dm->hdsKli),
                        static_cast<TDataSet*>(&dm->hdsPlO)}) {
    if (!set->Active()) set->Open();
    set->OnFilterRecord = count;
    set->SetFiltered(true);
  }
  OpenOrder(6);
  ASSERT_GT(visited, 0);  // the count works: moving to the order visited records
  visited = 0;
  const char* edits[] = {"NomPl", "Summa", "Dinn",   "DKPP",    "DCount", "DBBIK", "KBBIK",
                         "KINN",  "KKPP",  "KCOUNT", "DBEdit1", "VO",     "SHIFT", "NDS"};
  for (const char* name : edits) {
    auto* e = Control<QLineEdit>(name);
    Focus(e);
    visited = 0;  // leaving a name memo posts the order: no key
    Type(e, QStringLiteral("12"));
    Key(e, Qt::Key_Backspace, QStringLiteral("\b"));
    EXPECT_EQ(visited, 0) << name;
  }
  for (const char* name : {"Dest", "DName", "KNAME", "DBName", "KBNAME"}) {
    auto* m = Control<QPlainTextEdit>(name);
    m->setFocus(Qt::OtherFocusReason);
    visited = 0;
    Type(m, QStringLiteral("Ъя"));
    EXPECT_EQ(visited, 0) << name;
  }
}

}  // namespace
}  // namespace orvex::test
