// orvex-mkdata --sample-orders: a sample register of any size, every order
// with an ID of its own and indexed, and the option's bad values refused.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/query/xd6_dbsy.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace orvex::test {
namespace {

TEST(OrvexMkdataOrders, MakesThatManyOrdersWithTheirOwnIDs) {
  TempDir dir;
  const std::string ws = dir.file("ws");
  const ToolResult r = RunTool("orvex-mkdata", {"--sample-orders", "150", ws});
  ASSERT_EQ(r.status, 0) << r.err;
  XDO_dBHandler plat(ws + "/DATA/plat.dbf", true, false);
  ASSERT_EQ(plat.RecordCount(), 150);
  const int id = plat.FieldNumber("ID");
  std::set<long long> ids;
  for (int n = 1; n <= 150; ++n) {
    plat.GoTo(n);
    ids.insert(static_cast<long long>(plat.NumberByNumber(id)));
  }
  EXPECT_EQ(ids.size(), 150u);
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), 150);
  EXPECT_EQ(RunOrvexDbf({"check", ws + "/DATA/plat.dbf"}).status, 0);

  for (const char* bad : {"0", "-3", "many", ""}) {
    EXPECT_EQ(RunTool("orvex-mkdata", {"--sample-orders", bad, dir.file("bad")}).status, 2) << bad;
  }
}

}  // namespace
}  // namespace orvex::test
