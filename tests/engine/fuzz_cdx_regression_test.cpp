// Inputs that once crashed, hung or misread in the CDX fuzz target, replayed
// through the target's own case (fuzz/cdx_case.h): each must now run to its
// end, the engine refusing the damaged file with its own errors only. Then
// the faults those inputs showed, tried directly: a search over subtrees
// shared by many entries, an index file too short for a directory, keys that
// go on with zero bytes after another key, keys cut to the tag's length, a
// split beside a neighbour outside the file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/query/xd6_dbsy.h"
#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_cdxcheck.h"
#include "engine/storage/xd6_create.h"
#include "engine/storage/xd6_sort.h"
#include "fuzz/cdx_case.h"
#include "tests/support/test_support.h"

namespace {

TEST(FuzzCdxRegression, EverySavedInputRunsToItsEnd) {
  const std::filesystem::path folder = orvex::test::TestFixture("fuzz/cdx");
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    SCOPED_TRACE(entry.path().filename().string());
    const std::string bytes = orvex::test::ReadFile(entry.path().string());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(
        orvex::fuzz::RunCdxCase(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    // A hang found by the fuzzer comes back as a slow replay.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

using orvex::test::ErrorOf;
using orvex::test::ReadFile;
using orvex::test::TempDir;
using orvex::test::WriteFile;

// t.dbf with NAME C10 (records "K000".."K399") and t.cdx with the tag NAME.
std::string MakeNameTable(const TempDir& dir) {
  const std::string path = dir.file("t.dbf");
  orvex::CreateTable(path, {{"NAME", 'C', 10}});
  XDO_dBaseFld table(path, false, true);
  for (int i = 0; i < 400; ++i) {
    table.BlankRecord();
    table.SetTextByName("NAME", "K" + std::to_string(1000 + i).substr(1));
    table.Append();
  }
  XDobjCDXFile::Open(&table, "t.cdx", true)->AddTag("NAME", "NAME", false, true, "");
  return path;
}

// Every search through a root whose entries all lead, over a chain of 40
// interior pages with two entries each to the next, to one leaf: 2^40 paths
// to the same keys. A search for a key above that leaf's keys once tried
// every path.
TEST(FuzzCdxFaults, SearchOverSharedSubtreesEndsWithCorrupted) {
  TempDir dir;
  const std::string dbf = MakeNameTable(dir);
  std::string bytes = ReadFile(dir.file("t.cdx"));
  std::int64_t root = 0;
  std::int64_t leaf = 0;
  {
    XDO_dBaseFld table(dbf, true, false);
    auto cdx = XDobjCDXFile::Open(&table, "t.cdx");
    auto* tag = static_cast<XDobjCDXTag*>(cdx->FindTag("NAME"));
    root = tag->RootPosition();
    XDobjIndexKey node;
    tag->ReadNode(root, node);
    ASSERT_FALSE(node.IsLeaf());
    leaf = node.Item(0)->Pointer;
  }
  const auto first = static_cast<std::int64_t>(bytes.size());
  for (int level = 0; level < 40; ++level) {
    std::string page(orvex::kCdxPageSize, ' ');
    auto* at = reinterpret_cast<std::uint8_t*>(page.data());
    const std::int64_t next = level < 39 ? first + (level + 1) * orvex::kCdxPageSize : leaf;
    orvex::PutNodeHeader(at, orvex::kCdxInterior, 2, -1, -1);
    for (int e = 0; e < 2; ++e)
      orvex::PutInteriorEntry(at, e, 10, ' ', "K399", 400, static_cast<std::uint32_t>(next));
    bytes += page;
  }
  // The root's first entry leads to the chain, under a key above the leaf's
  // keys, so that a search passes the leaf and comes back up.
  orvex::PutInteriorEntry(reinterpret_cast<std::uint8_t*>(bytes.data() + root), 0, 10, ' ', "K399", 400,
                          static_cast<std::uint32_t>(first));
  WriteFile(dir.file("t.cdx"), bytes);

  const std::string corrupted = "Index file " + dir.file("t.cdx") + " is corrupted";
  XDO_dBHandler table(dbf, true, false);
  table.OpenIndexes("t.cdx", "NAME");
  EXPECT_EQ(ErrorOf([&] { table.Find("K300"); }), corrupted);
  EXPECT_EQ(ErrorOf([&] {
              for (table.GoTo(XDO_dBaseDBF::kFirst); !table.Eof(); table.GoTo(XDO_dBaseDBF::kNext)) {
              }
            }),
            corrupted);
}

// A file of fewer than 512 bytes holds no directory; opening it begins one
// at offset 0, as in an empty file, so that the file reads back sound.
TEST(FuzzCdxFaults, IndexFileShorterThanAPageGetsItsDirectoryAtTheStart) {
  TempDir dir;
  const std::string dbf = dir.file("t.dbf");
  orvex::CreateTable(dbf, {{"NAME", 'C', 10}});
  WriteFile(dir.file("t.cdx"), std::string(121, 'x'));
  {
    XDO_dBHandler table(dbf, false, true);
    EXPECT_EQ(table.OpenIndexFile("t.cdx"), 0);
  }
  const std::string bytes = ReadFile(dir.file("t.cdx"));
  ASSERT_EQ(bytes.size(), 1536u);
  EXPECT_EQ(orvex::GetLE32(bytes.data()), 1024u);  // the directory's root
  XDO_dBaseFld table(dbf, true, false);
  auto cdx = XDobjCDXFile::Open(&table, "t.cdx");
  ASSERT_TRUE(cdx);
  EXPECT_FALSE(cdx->Corrupted());
  EXPECT_EQ(cdx->TagCount(), 0u);
}

// A key that is the beginning of another key going on with zero bytes comes
// out first, whatever the record numbers: text keys holding 0x00 and 0x01,
// and the stored form of numbers, whose trailing zero bytes are dropped
// (4194304 and 4194304.01 share their first bytes, then zero bytes).
TEST(FuzzCdxFaults, SorterKeepsABeginningBeforeKeysThatGoOnWithZeroBytes) {
  struct Case {
    const char* what;
    bool raw;
    std::vector<std::pair<std::string, int>> added;  // key, record number
    std::vector<int> wanted;                         // record numbers in order
  };
  const std::string million = orvex::EncodeCdxNumber(4194304.0);
  const std::string more = orvex::EncodeCdxNumber(4194304.01);
  const std::vector<Case> cases = {
      {"text",
       false,
       {{std::string("AB\0\0X", 5), 1}, {"AB", 300}, {std::string("AB\0", 3), 2}},
       {300, 2, 1}},
      {"text with 0x01",
       false,
       {{std::string("A\x01", 2), 1}, {std::string("A\0", 2), 7}, {"A", 9}},
       {9, 7, 1}},
      {"number keys", true, {{more, 1}, {million, 4000}}, {4000, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TxdSort sort(20, nullptr, true, false);
    for (const auto& [key, recNo] : c.added) {
      TxdVariant value;
      if (c.raw) {
        value.SetRaw(key);
      } else {
        value.SetText(key);
      }
      sort.AddSortKey(value, recNo);
    }
    std::vector<int> order;
    std::vector<std::string> keys;
    TxdVariant value;
    std::int32_t recNo = 0;
    while (sort.NextSortKey(value, recNo)) {
      order.push_back(recNo);
      keys.emplace_back(value.Bytes());
    }
    EXPECT_EQ(order, c.wanted);
    for (std::size_t i = 0; i < c.added.size(); ++i) {
      for (std::size_t j = 0; j < order.size(); ++j) {
        if (order[j] == c.added[i].second) {
          EXPECT_EQ(keys[j], c.added[i].first) << "key of record " << order[j];
        }
      }
    }
  }
}

// A key expression whose value varies in length: the tag's key length is
// that of the record current when it was defined and longer values are cut
// to it; a cut that ends in a blank must give the key the leaf holds, which
// the check compares byte for byte.
TEST(FuzzCdxFaults, KeyCutToTheTagLengthAtABlankIsFoundWhenTheRecordChanges) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  orvex::CreateTable(path, {{"NAME", 'C', 20}});
  {
    XDO_dBaseFld table(path, false, true);
    for (const char* name : {"ABCD EFGH", "QQ", "ABCDE"}) {  // the last one is current: key length 5
      table.BlankRecord();
      table.SetTextByName("NAME", name);
      table.Append();
    }
    XDobjCDXFile::Open(&table, "t.cdx", true)->AddTag("NM", "TRIM(NAME)", false, true, "");
  }
  XDO_dBHandler table(path, false, true);
  table.OpenIndexes("t.cdx", "NM");
  auto* cdx = dynamic_cast<XDobjCDXFile*>(table.IndexFile(1));
  ASSERT_NE(cdx, nullptr);
  EXPECT_EQ(orvex::CheckCdxFile(*cdx, table), "");  // "ABCD EFGH" is held as "ABCD"
  table.GoTo(1);
  table.SetTextByName("NAME", "ZZ");
  table.WriteRecord(1);
  std::vector<int> order;
  for (table.GoTo(XDO_dBaseDBF::kFirst); !table.Eof() && order.size() < 10; table.GoTo(XDO_dBaseDBF::kNext)) {
    order.push_back(table.RecNo());
  }
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(orvex::CheckCdxFile(*cdx, table), "");
}

// A leaf whose left neighbour lies far beyond the end of the file: the split
// that patches that neighbour is refused before anything is written, rather
// than growing the file to the place the link names.
TEST(FuzzCdxFaults, SplitBesideANeighbourOutsideTheFileIsRefused) {
  TempDir dir;
  const std::string dbf = MakeNameTable(dir);
  std::string bytes = ReadFile(dir.file("t.cdx"));
  std::int64_t leaf = 0;
  {
    XDO_dBaseFld table(dbf, true, false);
    auto cdx = XDobjCDXFile::Open(&table, "t.cdx");
    auto* tag = static_cast<XDobjCDXTag*>(cdx->FindTag("NAME"));
    XDobjIndexKey node;
    tag->ReadNode(tag->RootPosition(), node);
    ASSERT_FALSE(node.IsLeaf());
    leaf = node.Item(0)->Pointer;
  }
  orvex::PutLE32(bytes.data() + leaf + 4, 0x7FFFFE00u);
  WriteFile(dir.file("t.cdx"), bytes);

  XDO_dBHandler table(dbf, false, true);
  table.OpenIndexes("t.cdx", "NAME");
  // Keys before every other key go to that leaf, which is full: one of them
  // splits it.
  const std::string error = ErrorOf([&] {
    for (int i = 0; i < 40; ++i) {
      table.BlankRecord();
      table.SetTextByName("NAME", "A" + std::to_string(100 + i));
      table.Append();
    }
  });
  EXPECT_EQ(error, "Index file " + dir.file("t.cdx") + " is corrupted");
  EXPECT_LT(std::filesystem::file_size(dir.file("t.cdx")), bytes.size() + 64 * 1024);
}

}  // namespace
