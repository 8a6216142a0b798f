// Splits of tags whose keys are 240 bytes long, the longest a CDX allows: an
// interior node then holds two entries, and one write of a leaf can cut it
// into many pieces, each giving its parent an entry. Every node written must
// still fit its page and the tree stay sound, wherever the pieces go: under
// an interior node, under a root leaf that grows a new root, through the
// levels above, and when a leaf's entries widen with the table's growth.
// Then node removal and the rebuild on such a tree, and the refusal of an
// interior entry that would reach past its page.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_cdxcheck.h"
#include "engine/storage/xd6_create.h"
#include "engine/storage/xd6_dbf.h"
#include "tests/engine/indexed_table.h"
#include "tests/support/test_support.h"

namespace {

using orvex::test::ReadFile;
using orvex::test::TempDir;

constexpr int kLong = 240;

using orvex::test::IndexedTable;

using Walked = std::vector<std::pair<std::string, std::int64_t>>;

// The tag's keys in ascending order, walked from its first key on (backward
// false) or from its last key back; a descending tag walks the other way.
Walked Ascending(XDobjIndexTag& tag, bool backward) {
  Walked out;
  for (std::int64_t r = tag.GoToKey(backward ? -4 : -3); !tag.Eof() && !tag.Bof();
       r = tag.GoToKey(backward ? -2 : -1)) {
    out.emplace_back(std::string(tag.CurrentKey().Bytes()), r);
  }
  if (backward != tag.Descending()) std::reverse(out.begin(), out.end());
  return out;
}

// The most entries any interior page from byte from on holds.
int MostInteriorEntries(const std::string& bytes, std::int64_t from) {
  int most = 0;
  for (std::size_t at = static_cast<std::size_t>(from); at + 512 <= bytes.size(); at += 512) {
    const int attributes = orvex::GetLE16(bytes.data() + at);
    if (attributes <= 1) most = std::max(most, static_cast<int>(orvex::GetLE16(bytes.data() + at + 2)));
  }
  return most;
}

struct LongTable {
  TempDir dir;
  std::unique_ptr<IndexedTable> table;
  std::unique_ptr<XDobjCDXFile> cdx;
  XDobjIndexTag* tag = nullptr;

  LongTable(bool descending, const std::string& forExpression) {
    orvex::CreateTable(dir.file("t.dbf"), {{"NAME", 'C', kLong}, {"FLAG", 'L'}});
    table = std::make_unique<IndexedTable>(dir.file("t.dbf"));
    cdx = XDobjCDXFile::Open(table.get(), "t.cdx", true);
    table->cdx = cdx.get();
    tag = cdx->AddTag("NAME", "UPPER(NAME)", false, !descending, forExpression);
  }
  void Append(const std::string& name) {
    table->BlankRecord();
    table->SetTextByName("NAME", name);
    table->SetLogicalByName("FLAG", true);
    table->Append();
  }
  void Edit(int r, const std::string& name) {
    table->GoTo(r);
    table->SetTextByName("NAME", name);
    table->WriteRecord(r);
  }
};

// The keys a tag on the records' names holds, in ascending order.
Walked Expected(const std::vector<std::string>& names) {
  Walked out;
  for (std::size_t i = 0; i < names.size(); ++i) out.emplace_back(names[i], static_cast<std::int64_t>(i + 1));
  std::sort(out.begin(), out.end());
  return out;
}

struct ManySplits {
  const char* what;
  int records;  // records of one long name, appended first
  bool descending;
  const char* forExpression;
  bool editLast;  // the last record is renamed to a greater name, else
                  // one more record of the same name is appended
};

class LongKeySplits : public ::testing::TestWithParam<ManySplits> {};

// The records share one 240-byte name, so every key after the first of a leaf
// costs only its entry bytes and the leaf holds a long run of them. One
// update then makes the leaf cut off piece after piece: each piece starts
// with a whole key again, so each cut frees only a few bytes, and the
// parent gains dozens of entries before it is written.
TEST_P(LongKeySplits, OneUpdateCuttingALeafIntoManyPiecesKeepsEveryNodeInItsPage) {
  const ManySplits& c = GetParam();
  LongTable t(c.descending, c.forExpression);
  const std::string same(kLong, 'A');
  std::vector<std::string> names(static_cast<std::size_t>(c.records), same);
  for (const std::string& name : names) t.Append(name);
  if (c.editLast) {
    names.back() = std::string(kLong, 'Z');
    t.Edit(c.records, names.back());
  } else {
    names.push_back(same);
    t.Append(same);
  }
  const Walked expected = Expected(names);
  EXPECT_EQ(Ascending(*t.tag, false), expected);
  EXPECT_EQ(Ascending(*t.tag, true), expected);
  EXPECT_EQ(orvex::CheckCdxFile(*t.cdx, *t.table), "");
  // Nothing packed past the two entries an interior page of this tag holds.
  EXPECT_LE(MostInteriorEntries(ReadFile(t.dir.file("t.cdx")), t.tag->HeaderPosition() + 1024),
            t.tag->InteriorCapacity());

  // The file as another workstation opens it.
  t.cdx.reset();
  t.table->cdx = nullptr;
  std::unique_ptr<XDobjCDXFile> again = XDobjCDXFile::Open(t.table.get(), "t.cdx");
  ASSERT_FALSE(again->Corrupted());
  EXPECT_EQ(orvex::CheckCdxFile(*again, *t.table), "");
  EXPECT_EQ(Ascending(*again->FindTag("NAME"), true), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, LongKeySplits,
                         ::testing::Values(
                             // A root leaf of 82 keys (486 bytes) takes a key that shares nothing:
                             // about 40 pieces under a new root, which splits again and again.
                             ManySplits{"RootLeaf", 82, false, "", true},
                             // Deeper: the last leaf, under an interior node of two entries, takes
                             // the greatest key; the levels above split in turn.
                             ManySplits{"UnderInterior", 200, false, "", true},
                             ManySplits{"Descending", 200, true, "", true},
                             ManySplits{"ForTag", 200, false, "FLAG", true},
                             // The 256th record widens leaf entries from 3 to 4 bytes: the leaf it
                             // joins grows by a byte per key and is cut some twenty times.
                             ManySplits{"WiderEntries", 255, false, "", false}),
                         [](const ::testing::TestParamInfo<ManySplits>& info) {
                           return std::string(info.param.what);
                         });

// Node removal and the bottom-up build on the same shape: the keys of the
// right half of a deep tree move to its front (blank names), emptying leaves
// and interior nodes of two entries, which leave the tree with their
// neighbours joined; then the file is rebuilt, and the builder fills every
// interior page with two entries at most.
TEST(LongKeyRemoval, EmptiedNodesLeaveAndARebuildPacksTwoEntriesANode) {
  LongTable t(false, "");
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i)
    names.push_back(i % 40 == 39 ? std::string(kLong, 'Q') : std::string(kLong, 'A'));
  for (const std::string& name : names) t.Append(name);
  for (int r = 101; r <= 200; ++r) {
    names[static_cast<std::size_t>(r - 1)].clear();
    t.Edit(r, "");
  }
  const Walked expected = Expected(names);
  EXPECT_EQ(Ascending(*t.tag, false), expected);
  EXPECT_EQ(Ascending(*t.tag, true), expected);
  EXPECT_EQ(orvex::CheckCdxFile(*t.cdx, *t.table), "");
  t.cdx->Reindex();
  XDobjIndexTag* rebuilt = t.cdx->FindTag("NAME");
  EXPECT_EQ(Ascending(*rebuilt, false), expected);
  EXPECT_EQ(orvex::CheckCdxFile(*t.cdx, *t.table), "");
  const std::string bytes = ReadFile(t.dir.file("t.cdx"));
  EXPECT_EQ(MostInteriorEntries(bytes, rebuilt->HeaderPosition() + 1024), 2);
}

// The builder and the tag's writers place interior entries through one
// helper, which refuses an entry reaching past the page and writes nothing.
TEST(CdxPageWriters, AnInteriorEntryPastThePageIsRefused) {
  std::array<std::uint8_t, orvex::kCdxPageSize + 256> page{};
  page.fill(0xAB);
  EXPECT_TRUE(orvex::InteriorEntriesFit(2, kLong));
  EXPECT_FALSE(orvex::InteriorEntriesFit(3, kLong));
  orvex::PutInteriorEntry(page.data(), 1, kLong, ' ', "KEY", 7, 1024);
  EXPECT_EQ(orvex::GetBE32(page.data() + 12 + 248 + kLong + 4), 1024u);
  const auto before = page;
  EXPECT_NE(
      orvex::test::ErrorOf([&] { orvex::PutInteriorEntry(page.data(), 2, kLong, ' ', "KEY", 7, 1536); }),
      "(no error)");
  EXPECT_EQ(page, before);
  EXPECT_TRUE(orvex::InteriorEntriesFit(27, 10));
  EXPECT_FALSE(orvex::InteriorEntriesFit(28, 10));
}

}  // namespace
