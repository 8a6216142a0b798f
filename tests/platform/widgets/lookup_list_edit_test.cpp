// A look-up combo beside an editor of its own list: a record inserted or
// edited in the list set stays in that state while the combo is bound, and
// the combo lists it once it is posted.
#include <gtest/gtest.h>

#include "platform/widgets/DBControls.h"
#include "tests/platform/widgets/widgets_fixture.h"

namespace orvex::test {
namespace {

TEST(LookupListEdit, AnInsertInTheListSurvivesTheCombo) {
  CodeList codes;
  codes.set.Open();
  TDBLookupCombo lookup;
  lookup.SetLookupSource(&codes.source);
  lookup.SetLookupField("VALUE");
  lookup.SetLookupDisplay("NAME");
  ASSERT_EQ(lookup.ListCount(), 3);
  codes.set.Append();
  EXPECT_EQ(codes.set.State(), TDataSetState::Insert);
  codes.set.FieldByName("VALUE")->SetAsString("C9");
  codes.set.FieldByName("NAME")->SetAsString("nine");
  EXPECT_EQ(codes.set.State(), TDataSetState::Insert);
  codes.set.Post();
  EXPECT_EQ(lookup.ListCount(), 4);
  codes.set.Edit();
  codes.set.FieldByName("NAME")->SetAsString("neun");
  EXPECT_EQ(codes.set.State(), TDataSetState::Edit);
  codes.set.Post();
  EXPECT_EQ(lookup.findText("neun"), 3);
}

}  // namespace
}  // namespace orvex::test
