// FilterLiteral: the delimiter chosen for a typed text, and the pieces a text
// holding every closing character is cut into.
#include <gtest/gtest.h>

#include <string>

#include "payments/MUtils.h"

namespace {

struct LiteralCase {
  const char* text;
  const char* literal;
};

class FilterLiteralTable : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(FilterLiteralTable, GivesOneTextValue) {
  EXPECT_EQ(FilterLiteral(GetParam().text), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(Texts, FilterLiteralTable,
                         ::testing::Values(LiteralCase{"", "''"}, LiteralCase{"ИВАН*", "'ИВАН*'"},
                                           LiteralCase{"O'NEIL*", "\"O'NEIL*\""},
                                           LiteralCase{"ООО \"РОМАШКА\"'", "[ООО \"РОМАШКА\"']"},
                                           LiteralCase{"A]B", "'A]B'"},
                                           LiteralCase{"O'Ne\"il]", "[O'Ne\"il]+']'"},
                                           LiteralCase{"]\"'", "']\"'+\"'\""}));

}  // namespace
