// The index framework's cursor: first/last/next/previous with BOF and EOF,
// descending tags, exact and beginning searches, look-ups that leave the
// cursor alone, ranges and their options, following the table's record.
#include "engine/storage/xd6_indx.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_create.h"
#include "engine/storage/xd6_dbf.h"
#include "tests/support/test_support.h"

namespace {

using orvex::test::TempDir;

// Keeps its index file in step with every write, as the table handler does.
class NamesTable : public XDO_dBaseFld {
 public:
  using XDO_dBaseFld::XDO_dBaseFld;
  void StatusNotify(int code, int recordNumber) override {
    if (code == kStatusAfterWrite && cdx)
      cdx->UpdateKeys(recordNumber == 0 ? RecNo() : recordNumber, recordNumber == 0);
    XDO_dBaseFld::StatusNotify(code, recordNumber);
  }
  XDobjIndexFile* cdx = nullptr;
};

// A table of names with one ascending and one descending tag on NAME.
struct Names {
  TempDir dir;
  std::unique_ptr<NamesTable> table;
  std::unique_ptr<XDobjCDXFile> cdx;
  XDobjIndexTag* up = nullptr;
  XDobjIndexTag* down = nullptr;

  explicit Names(const std::vector<std::string>& names) {
    orvex::CreateTable(dir.file("n.dbf"), {{"NAME", 'C', 8}});
    table = std::make_unique<NamesTable>(dir.file("n.dbf"), false, true);
    for (const std::string& n : names) {
      table->BlankRecord();
      table->SetTextByName("NAME", n);
      table->Append();
    }
    cdx = XDobjCDXFile::Open(table.get(), "n.cdx", true);
    up = cdx->AddTag("UP", "NAME", false, true, "");
    down = cdx->AddTag("DOWN", "NAME", false, false, "");
    table->cdx = cdx.get();
  }
};

XDobjIndexKeyData Key(const std::string& text) {
  XDobjIndexKeyData k;
  k.SetText(text);
  k.RecNo = -1;
  return k;
}

std::vector<std::int64_t> Forward(XDobjIndexTag& tag) {
  std::vector<std::int64_t> out;
  for (std::int64_t r = tag.GoToKey(XDO_dBaseDBF::kFirst); !tag.Eof(); r = tag.GoToKey(XDO_dBaseDBF::kNext))
    out.push_back(r);
  return out;
}

std::vector<std::int64_t> Backward(XDobjIndexTag& tag) {
  std::vector<std::int64_t> out;
  for (std::int64_t r = tag.GoToKey(XDO_dBaseDBF::kLast); !tag.Bof();
       r = tag.GoToKey(XDO_dBaseDBF::kPrevious))
    out.push_back(r);
  return out;
}

// Records: 1 carol, 2 alice, 3 bob, 4 alice, 5 dave.
const std::vector<std::string> kNames = {"carol", "alice", "bob", "alice", "dave"};

TEST(IndexCursor, MovesReportBofAndEofAtBothEnds) {
  Names n(kNames);
  EXPECT_EQ(Forward(*n.up), (std::vector<std::int64_t>{2, 4, 3, 1, 5}));
  EXPECT_EQ(Backward(*n.up), (std::vector<std::int64_t>{5, 1, 3, 4, 2}));
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kLast), 5);
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kNext), 0);
  EXPECT_TRUE(n.up->Eof());
  EXPECT_FALSE(n.up->Bof());
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kPrevious), 5);  // back from beyond the end: the last key
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kFirst), 2);
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kPrevious), 0);
  EXPECT_TRUE(n.up->Bof());
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kNext), 2);
}

TEST(IndexCursor, EmptyTagSetsBothFlags) {
  Names n({});
  for (int code : {-3, -4}) {
    EXPECT_EQ(n.up->GoToKey(code), 0);
    EXPECT_TRUE(n.up->Bof() && n.up->Eof()) << code;
  }
  EXPECT_EQ(n.up->FindKey(Key("a")), 0);
  EXPECT_TRUE(n.up->Eof());
}

TEST(IndexCursor, DescendingTagReadsFromTheEndWithFlagsOfItsOwnOrder) {
  Names n(kNames);
  EXPECT_EQ(Forward(*n.down), (std::vector<std::int64_t>{5, 1, 3, 4, 2}));
  EXPECT_EQ(n.down->GoToKey(XDO_dBaseDBF::kFirst), 5);
  EXPECT_EQ(n.down->GoToKey(XDO_dBaseDBF::kPrevious), 0);
  EXPECT_TRUE(n.down->Bof());
  EXPECT_FALSE(n.down->Eof());
  EXPECT_EQ(n.down->GoToKey(XDO_dBaseDBF::kLast), 2);
  EXPECT_EQ(n.down->GoToKey(XDO_dBaseDBF::kNext), 0);
  EXPECT_TRUE(n.down->Eof());
}

TEST(IndexSearch, BeginningFindsUnlessExactAndMissesStayOnTheNextKey) {
  Names n(kNames);
  n.cdx->Exact = false;
  EXPECT_EQ(n.up->FindKey(Key("al")), 2);  // the first of the equal keys
  EXPECT_EQ(n.up->FindKey(Key("alice   ")), 2);
  n.cdx->Exact = true;
  EXPECT_EQ(n.up->FindKey(Key("al")), 0);
  EXPECT_EQ(n.up->CurrentKey().AsText(), "alice");  // positioned on it
  EXPECT_EQ(n.up->FindKey(Key("alice")), 2);

  XDobjIndexKeyData exact = Key("alice");
  exact.RecNo = 4;
  EXPECT_EQ(n.up->FindKey(exact), 4);  // that very entry
  // Between keys: not found, on the next greater key.
  EXPECT_EQ(n.up->FindKey(Key("bz")), 0);
  EXPECT_FALSE(n.up->Eof());
  EXPECT_EQ(n.up->CurrentKey().RecNo, 1);
  // Below the next-to-last and last keys the cursor still lands on a key.
  EXPECT_EQ(n.up->FindKey(Key("d")), 0);
  EXPECT_FALSE(n.up->Eof());
  EXPECT_EQ(n.up->CurrentKey().RecNo, 5);
  EXPECT_EQ(n.up->FindKey(Key("e")), 0);
  EXPECT_TRUE(n.up->Eof());

  bool exactFlag = false;
  n.cdx->TableExact = &exactFlag;  // the handler's flag wins at every search
  EXPECT_EQ(n.up->FindKey(Key("ca")), 1);
}

// On a tree of several levels: a search ends where it stops, in the middle
// or past the last key, and the cursor moves on from there; after a search
// past the last key the current key holds the tag's first key, without a
// record number.
TEST(IndexSearch, SearchesInADeepTreeLeaveTheCursorWhereTheyStop) {
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back("n" + std::to_string(10000 + 2 * i));  // n10000, n10002, ...
  Names n(names);
  n.cdx->Exact = true;
  EXPECT_EQ(n.up->FindKey(Key("n12000")), 1001);
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kNext), 1002);
  EXPECT_EQ(n.up->FindKey(Key("n12001")), 0);  // between keys: on the next one
  EXPECT_FALSE(n.up->Eof());
  EXPECT_EQ(n.up->CurrentKey().AsText(), "n12002");
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kPrevious), 1001);
  EXPECT_EQ(n.up->FindKey(Key("z")), 0);
  EXPECT_TRUE(n.up->Eof());
  EXPECT_FALSE(n.up->Bof());
  EXPECT_EQ(n.up->CurrentKey().AsText(), "n10000");
  EXPECT_EQ(n.up->CurrentKey().RecNo, 0);
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kPrevious), 2999);  // the cursor stood on the last key
  EXPECT_EQ(n.up->FindKey(Key("z")), 0);
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kNext), 0);
  EXPECT_TRUE(n.up->Eof());
  EXPECT_EQ(n.up->FindKey(Key("a")), 0);  // before the first key: on it, BOF
  EXPECT_TRUE(n.up->Bof());
  EXPECT_EQ(n.up->CurrentKey().RecNo, 1);
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kNext), 2);
  EXPECT_EQ(n.down->FindKey(Key("n15000")), 2501);
  EXPECT_EQ(n.down->GoToKey(XDO_dBaseDBF::kNext), 2500);  // descending: the next is the smaller key
}

TEST(IndexSearch, LookupLeavesTheCursorWhereItWas) {
  Names n(kNames);
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kFirst), 2);
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kNext), 4);
  EXPECT_EQ(n.up->LookupKey(Key("dave")), 5);
  EXPECT_EQ(n.up->LookupKey(Key("da")), 0);  // exact
  EXPECT_EQ(n.up->CurrentKey().RecNo, 4);
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kNext), 3);
}

TEST(IndexSearch, SyncFollowsTheTablesRecord) {
  Names n(kNames);
  n.table->GoTo(3);
  EXPECT_EQ(n.up->SyncToRecord(3), 3);
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kNext), 1);
  EXPECT_EQ(n.up->SyncToRecord(1), 1);  // already there: the cursor stays
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kPrevious), 3);
}

TEST(IndexSearch, AWriteLeavesAHeldCursorOnTheRecordWritten) {
  Names n(kNames);
  n.cdx->Exact = true;
  EXPECT_EQ(n.up->FindKey(Key("bob")), 3);
  n.table->BlankRecord();
  n.table->SetTextByName("NAME", "zoe");
  n.table->Append();
  EXPECT_EQ(n.up->CurrentKey().RecNo, 6);  // the last key, yet not beyond the end
  EXPECT_FALSE(n.up->Eof());
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kPrevious), 5);
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kNext), 6);
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kNext), 0);
  EXPECT_TRUE(n.up->Eof());
}

TEST(IndexRange, BoundsLimitMovesAndSearches) {
  Names n(kNames);
  EXPECT_TRUE(n.up->SetRange("alice", "bob", false, false, true));
  EXPECT_FALSE(n.up->SetRange("alice", "bob", false, false, true));  // unchanged
  EXPECT_EQ(Forward(*n.up), (std::vector<std::int64_t>{2, 4, 3}));
  EXPECT_EQ(Backward(*n.up), (std::vector<std::int64_t>{3, 4, 2}));
  n.cdx->Exact = true;
  EXPECT_EQ(n.up->FindKey(Key("carol")), 0);  // outside the range
  EXPECT_TRUE(n.up->Eof());
  EXPECT_EQ(n.up->FindKey(Key("bob")), 3);

  // A partial high bound takes in every key that begins with it.
  n.up->SetRange("b", "c", true, false, true);
  EXPECT_EQ(Forward(*n.up), (std::vector<std::int64_t>{3, 1}));
  n.up->SetRange("b", "c", false, false, true);
  EXPECT_EQ(Forward(*n.up), (std::vector<std::int64_t>{3}));
  // The descending tag keeps its own order inside the range.
  n.down->SetRange("alice", "carol", false, false, true);
  EXPECT_EQ(Forward(*n.down), (std::vector<std::int64_t>{1, 3, 4, 2}));
  // Empty texts remove the bounds.
  EXPECT_TRUE(n.up->SetRange("", "", false, false, false));
  EXPECT_FALSE(n.up->HasRange());
  EXPECT_EQ(Forward(*n.up).size(), 5u);
  // A bound above every key leaves nothing in view.
  n.up->SetRange("\xFF", "\xFF", false, false, true);
  EXPECT_EQ(n.up->GoToKey(XDO_dBaseDBF::kFirst), 0);
  EXPECT_TRUE(n.up->Bof() && n.up->Eof());
}

}  // namespace
