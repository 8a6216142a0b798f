// orvex-dbf check on an index left behind its table, as a writer killed
// between a record write and its index update leaves it: records written
// without their keys are named per tag, with the advice to reindex, and
// orvex-dbf reindex makes the check pass.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/query/xd6_dbsy.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_create.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace orvex::test {
namespace {

// t.dbf: NAME "a1".."a4", N 1..4; tags NAME, and BIG on NAME for N > 2.
std::string IndexedTable(const TempDir& dir) {
  const std::string path = dir.file("t.dbf");
  orvex::CreateOptions options;
  options.StructuralIndex = true;
  orvex::CreateTable(path, {{"NAME", 'C', 10}, {"N", 'N', 5}}, options);
  XDO_dBHandler h(path, false, true);
  std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&h, "t.cdx", true);
  cdx->AddTag("NAME", "NAME", false, true, "");
  cdx->AddTag("BIG", "NAME", false, true, "N > 2");
  h.AddIndexFile(std::move(cdx));
  for (int i = 1; i <= 4; ++i) {
    h.BlankRecord();
    h.SetTextByName("NAME", "a" + std::to_string(i));
    h.SetNumberByName("N", i);
    h.Append();
  }
  return path;
}

// Writes through the table alone, the index left as it was.
void WithoutIndex(const std::string& path, const std::function<void(XDO_dBaseFld&)>& write) {
  XDO_dBaseFld table(path, false, true);
  write(table);
}

void AppendRecord(XDO_dBaseFld& t, const std::string& name, int n) {
  t.BlankRecord();
  t.SetTextByName("NAME", name);
  t.SetNumberByName("N", n);
  t.Append();
}

void EditRecord(XDO_dBaseFld& t, int r, const std::string& name, int n) {
  t.GoTo(r);
  t.SetTextByName("NAME", name);
  t.SetNumberByName("N", n);
  t.WriteRecord(r);
}

// The check line of a tag: "OK TAG n" or "Tag TAG: ...".
std::string LineOf(const std::string& out, const std::string& tag) {
  for (const std::string& line : TextLines(out)) {
    if (line.rfind("Tag " + tag + ":", 0) == 0 || line.rfind("OK " + tag + " ", 0) == 0) return line;
  }
  return "(no line for " + tag + ")";
}

constexpr char kAdvice[] = "; orvex-dbf reindex rebuilds the index";

TEST(CheckIndexBehindTable, NamesTheRecordsWrittenWithoutTheirKeys) {
  struct Case {
    const char* what;
    std::function<void(XDO_dBaseFld&)> write;
    std::string name;  // NAME's line
    std::string big;   // BIG's line
  };
  const std::vector<Case> cases = {
      {"an append", [](XDO_dBaseFld& t) { AppendRecord(t, "a5", 5); },
       std::string("Tag NAME: the index is behind the table: record 5 has no key in the tag") + kAdvice,
       std::string("Tag BIG: the index is behind the table: record 5 has no key in the tag") + kAdvice},
      {"two appends, one outside the FOR condition",
       [](XDO_dBaseFld& t) {
         AppendRecord(t, "a5", 5);
         AppendRecord(t, "a6", 1);
       },
       std::string("Tag NAME: the index is behind the table: records 5, 6 have no key in the tag") + kAdvice,
       std::string("Tag BIG: the index is behind the table: record 5 has no key in the tag") + kAdvice},
      {"a key changed", [](XDO_dBaseFld& t) { EditRecord(t, 3, "z3", 3); },
       std::string("Tag NAME: the index is behind the table: the tag holds the old key of record 3") +
           kAdvice,
       std::string("Tag BIG: the index is behind the table: the tag holds the old key of record 3") +
           kAdvice},
      {"a record leaving the FOR condition, and an append",
       [](XDO_dBaseFld& t) {
         EditRecord(t, 4, "a4", 1);
         AppendRecord(t, "a0", 0);
       },
       std::string("Tag NAME: the index is behind the table: record 5 has no key in the tag") + kAdvice,
       std::string(
           "Tag BIG: the index is behind the table: the tag holds a key that record 4 no longer has") +
           kAdvice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = IndexedTable(dir);
    WithoutIndex(path, c.write);
    const ToolResult check = RunOrvexDbf({"check", path});
    EXPECT_EQ(check.status, 1) << check.out << check.err;
    EXPECT_EQ(LineOf(check.out, "NAME"), c.name) << check.out;
    EXPECT_EQ(LineOf(check.out, "BIG"), c.big) << check.out;

    const ToolResult reindex = RunOrvexDbf({"reindex", path});
    EXPECT_EQ(reindex.status, 0) << reindex.err;
    const ToolResult again = RunOrvexDbf({"check", path});
    EXPECT_EQ(again.status, 0) << again.out;
  }
}

// Many records behind: the first ten are named, the rest counted.
TEST(CheckIndexBehindTable, ListsTheFirstRecordsOfMany) {
  TempDir dir;
  const std::string path = IndexedTable(dir);
  WithoutIndex(path, [](XDO_dBaseFld& t) {
    for (int i = 0; i < 13; ++i) AppendRecord(t, "b" + std::to_string(i), 0);
  });
  const ToolResult check = RunOrvexDbf({"check", path});
  EXPECT_EQ(LineOf(check.out, "NAME"),
            std::string("Tag NAME: the index is behind the table: records 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 "
                        "and 3 more have no key in the tag") +
                kAdvice);
  EXPECT_EQ(LineOf(check.out, "BIG"), "OK BIG 2");
}

}  // namespace
}  // namespace orvex::test
