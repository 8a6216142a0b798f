// What a writer killed inside an append leaves at the end of the table: the
// first bytes of a record after the last whole one (the record and its end
// mark go out in one write, which the kill can cut at any byte). The count
// taken from the file size leaves them out, the next append writes its
// record over them, and the index follows.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/query/xd6_dbsy.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_create.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace orvex::test {
namespace {

constexpr int kRecordLength = 1 + 10;  // deletion flag, NAME

std::string MakeTable(const TempDir& dir) {
  const std::string path = dir.file("t.dbf");
  orvex::CreateOptions options;
  options.StructuralIndex = true;
  orvex::CreateTable(path, {{"NAME", 'C', 10}}, options);
  XDO_dBHandler h(path, false, true);
  std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&h, "t.cdx", true);
  cdx->AddTag("NAME", "NAME", false, true, "");
  h.AddIndexFile(std::move(cdx));
  for (const char* name : {"c", "a", "b"}) {
    h.BlankRecord();
    h.SetTextByName("NAME", name);
    h.Append();
  }
  return path;
}

TEST(TornAppend, PartOfARecordAfterTheLastIsLeftOutAndOverwritten) {
  // The bytes of a fourth record "zzz" the kill let through: its deletion
  // flag alone, about half of it, all but its last byte.
  const std::string torn = std::string(" zzz") + std::string(7, ' ');
  for (const std::size_t kept : {std::size_t{1}, std::size_t{5}, std::size_t{kRecordLength - 1}}) {
    SCOPED_TRACE(kept);
    TempDir dir;
    const std::string path = MakeTable(dir);
    std::string bytes = ReadFile(path);
    ASSERT_EQ(bytes.back(), '\x1A');
    bytes.pop_back();  // the torn record starts where the end mark stood
    const std::size_t whole = bytes.size();
    WriteFile(path, bytes + torn.substr(0, kept));

    XDO_dBHandler h(path, true, true);
    ASSERT_EQ(h.OpenIndexes("t.cdx", ""), 0);
    EXPECT_EQ(h.RecordCount(), 3);
    h.GoTo(XDO_dBaseDBF::kLast);
    EXPECT_EQ(h.RecNo(), 3);  // the torn bytes are no record
    EXPECT_EQ(h.RawByName("NAME"), "b         ");

    h.BlankRecord();
    h.SetTextByName("NAME", "d");
    h.Append();
    EXPECT_EQ(h.RecNo(), 4);
    EXPECT_EQ(std::filesystem::file_size(path), whole + kRecordLength + 1);
    EXPECT_EQ(ReadFile(path).substr(whole), std::string(" d") + std::string(9, ' ') + "\x1A");
    h.GoTo(XDO_dBaseDBF::kLast);
    EXPECT_EQ(h.RecNo(), 4);

    const ToolResult check = RunOrvexDbf({"check", path});
    EXPECT_EQ(check.status, 0) << check.out;
  }
}

}  // namespace
}  // namespace orvex::test
