// The table handler with index files: opening them, the master tag and
// navigation through it, Find, FindInTag, ranges, Locate through a tag,
// re-indexing, renaming with the index files, and the fixture tables of
// another xBase program walked through the handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/query/xd6_dbsy.h"
#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_create.h"
#include "engine/storage/xd6_error.h"
#include "platform/codepage.h"
#include "tests/engine/handler_walk.h"
#include "tests/support/test_support.h"

namespace {

using orvex::test::CopyInto;
using orvex::test::ReadFile;
using orvex::test::SharedFixture;
using orvex::test::TempDir;
using orvex::test::WriteFile;

using orvex::test::ErrorOf;

// Texts for NAME and BIK; the field N is not given here but follows from the position in the list.
struct Row {
  std::string name;
  std::string bik;
};

struct TagDef {
  std::string name, key, cond;
  // Last and with a default, so that a definition of three strings gives an ascending tag.
  bool descending = false;
};

// The order matters, because tests ask for tags by number. NAME and NAMED share a key and differ
// only in direction; ACT leaves out records by its FOR condition.
const std::vector<TagDef> kTags = {
    {"NAME", "NAME", ""},
    {"BIK", "BIK", ""},
    {"NAMED", "NAME", "", true},
    {"ACT", "NAME", "!DELETED() .AND. BIK <> \"X\""},
};

// Table NAME C10, BIK C9, N N5 (N = record number) with the index file
// <base>.cdx holding tags, and the rows appended through the handler.
std::string MakeIndexedTable(const TempDir& dir, const std::vector<Row>& rows,
                             const std::vector<TagDef>& tags = kTags, const std::string& base = "t",
                             const std::vector<int>& deleted = {}) {
  const std::string path = dir.file(base + ".dbf");
  orvex::CreateTable(path, {{"NAME", 'C', 10}, {"BIK", 'C', 9}, {"N", 'N', 5}});
  XDO_dBHandler h(path, false, true);
  std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&h, base + ".cdx", true);
  for (const TagDef& t : tags) cdx->AddTag(t.name, t.key, false, !t.descending, t.cond);
  // The handler takes ownership, and cdx is empty afterwards. The index is attached before the
  // first row, so the keys come from Append itself and not from a later rebuild.
  h.AddIndexFile(std::move(cdx));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    h.BlankRecord();
    h.SetTextByName("NAME", rows[i].name);
    h.SetTextByName("BIK", rows[i].bik);
    // Row 0 becomes record 1, so N equals the record number and filters on N can pick out single
    // records.
    h.SetNumberByName("N", static_cast<double>(i + 1));
    h.Append();
  }
  // Deleting comes after the appends and only marks the records: their keys stay in a tag such as
  // NAME, and a walk with UseDeleted on still shows them.
  for (int r : deleted) {
    h.GoTo(r);
    h.DeleteRecord();
  }
  return path;
}

std::vector<int> Reversed(std::vector<int> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

// By NAME the records run ab (4), abc (3), b (2), b (5), d (1), by BIK 5, 2, 4, 1, 3. The equal
// names test the order of equal keys, and the X in record 3 keeps it out of ACT. Most expected
// lists below derive from these two orders.
const std::vector<Row> kRows = {{"d", "3"}, {"b", "1"}, {"abc", "X"}, {"ab", "2"}, {"b", "0"}};

// ---------------------------------------------------------------------------
// Opening index files and selecting tags
// ---------------------------------------------------------------------------

TEST(HandlerIndexOpen, OpensFromTheTablesDirectoryAndOrdersByTheTag) {
  TempDir dir;
  XDO_dBHandler h(MakeIndexedTable(dir, kRows), true, true);
  EXPECT_FALSE(h.HasIndexes());
  // The file was created as t.cdx and the tag as NAME, so both names are matched without regard to
  // case.
  EXPECT_EQ(h.OpenIndexes("T.CDX", "name"), 0);
  EXPECT_TRUE(h.HasIndexes());
  EXPECT_EQ(h.MasterTagName(), "NAME");
  EXPECT_FALSE(h.ReadAhead());
  EXPECT_EQ(WalkForward(h), (std::vector<int>{4, 3, 2, 5, 1}));
  // The exact reverse of the forward walk, including the two equal keys.
  EXPECT_EQ(WalkBackward(h), (std::vector<int>{1, 5, 2, 3, 4}));
  EXPECT_EQ(h.TagByNumber(2)->Name(), "BIK");
  // Tags count from 1 and there are four, so 5 and 0 lie just outside on either side.
  EXPECT_EQ(h.TagByNumber(5), nullptr);
  EXPECT_EQ(h.TagByNumber(0), nullptr);

  // Listed twice: the second name stops the list and no tag is selected.
  EXPECT_EQ(h.OpenIndexes("t.cdx; \"T.cdx\",", "NAME"), -1);
  EXPECT_EQ(h.MasterTag(), nullptr);
  // A list of nothing but separators opens no file, yet still closes the ones opened before. Its
  // result differs from both success (0) and a stopped list (-1).
  EXPECT_EQ(h.OpenIndexes("  ,; ", "NAME"), 1);
  EXPECT_FALSE(h.HasIndexes());
}

TEST(HandlerIndexOpen, MissingUnknownAndCorruptedFilesAreRefused) {
  TempDir dir;
  XDO_dBHandler h(MakeIndexedTable(dir, kRows), true, true);
  // A bare name gets the extension .ndx and the directory of the table.
  EXPECT_EQ(h.IndexFileName("klient"), dir.file("klient.ndx"));
  EXPECT_EQ(ErrorOf([&] { h.OpenIndexFile("klient"); }),
            "File " + dir.file("klient.ndx") + " could not be found");
  EXPECT_EQ(ErrorOf([&] { h.OpenIndexFile("t.idx"); }), "File " + dir.file("t.idx") + " could not be found");
  std::string bytes = ReadFile(dir.file("t.cdx"));
  // The damage goes into a second file, so that t.cdx can still be opened below. 1000 is 512 + 488
  // and therefore no page boundary.
  orvex::PutLE32(reinterpret_cast<std::uint8_t*>(bytes.data()), 1000);  // root not a multiple of 512
  WriteFile(dir.file("bad.cdx"), bytes);
  EXPECT_EQ(ErrorOf([&] { h.OpenIndexFile("bad.cdx"); }),
            "Index file " + dir.file("bad.cdx") + " is corrupted");
  EXPECT_FALSE(h.HasIndexes());
  // A full path is accepted too. Opening the same file again under another case returns -1 and
  // does not throw, unlike the failures above.
  EXPECT_EQ(h.OpenIndexFile(dir.file("t.cdx")), 0);
  EXPECT_EQ(h.OpenIndexFile("T.CDX"), -1);
}

TEST(HandlerIndexOpen, SixtyThreeFilesAtMostAndEveryWriteKeepsThemAllInStep) {
  TempDir dir;
  const std::string path = MakeIndexedTable(dir, kRows, {{"NAME", "NAME", ""}});
  std::string list = "t.cdx";
  for (int i = 2; i <= 64; ++i) {
    const std::string name = "i" + std::to_string(i) + ".cdx";
    std::filesystem::copy_file(dir.file("t.cdx"), dir.file(name));
    // The list holds t.cdx and i2 to i63, which makes 63. The copy i64 exists but is left out, so
    // opening it fails because of the limit and not because the file is missing.
    if (i <= 63) list += "," + name;
  }
  XDO_dBHandler h(path, true, true);
  EXPECT_EQ(h.OpenIndexes(list, "NAME"), 0);
  EXPECT_EQ(ErrorOf([&] { h.OpenIndexFile("i64.cdx"); }),
            "Too many index files are open for Table " + h.FileName());
  EXPECT_NE(h.IndexFile(63), nullptr);
  h.GoTo(1);
  h.SetTextByName("NAME", "a");
  h.WriteRecord(1);
  XDO_dBHandler reader(path, true, false);
  // Only the last file of the list is opened here. Record 1 changed from d to a, so finding it in
  // front shows that the write reached file 63 as well.
  reader.OpenIndexes("i63.cdx", "NAME");
  EXPECT_EQ(WalkForward(reader), (std::vector<int>{1, 4, 3, 2, 5}));
}

TEST(HandlerSelectTag, KeepsThePositionOnlyWhenTheNewViewShowsTheRecord) {
  TempDir dir;
  XDO_dBHandler h(MakeIndexedTable(dir, kRows), true, true);
  // An empty tag name opens the files but selects no order, so records run by number and reading
  // ahead stays on.
  h.OpenIndexes("t.cdx", "");
  EXPECT_EQ(h.MasterTag(), nullptr);
  EXPECT_TRUE(h.ReadAhead());
  h.GoTo(2);
  EXPECT_EQ(h.SelectTag("bik", true), 1);
  EXPECT_EQ(h.RecNo(), 2);
  // GoTo(-1) steps to the next record of the current order. After record 2 that is 4 by BIK, while
  // record order would give 3.
  h.GoTo(-1);
  EXPECT_EQ(h.RecNo(), 4);  // BIK order: 5, 2, 4, 1, 3

  h.GoTo(3);  // BIK "X": outside the FOR condition of ACT
  h.SelectTag(" act ", true);
  EXPECT_EQ(h.RecNo(), 4);  // the first record in ACT order
  EXPECT_EQ(WalkForward(h), (std::vector<int>{4, 2, 5, 1}));
  // Going to a record by number works even when the tag does not hold it; the handler stands on it
  // and reports it as outside the view.
  h.GoTo(3);
  EXPECT_TRUE(h.OutsideView());

  EXPECT_EQ(ErrorOf([&] { h.SelectTag("nosuch", true); }), "Cannot find index tag nosuch");
  // The failed selection has left the earlier tag in place.
  EXPECT_EQ(h.MasterTagName(), "ACT");
  // With false the position is not kept, and the handler goes to the first record of the new
  // order.
  h.SelectTag("", false);
  EXPECT_EQ(h.MasterTag(), nullptr);
  EXPECT_EQ(h.RecNo(), 1);
}

// ---------------------------------------------------------------------------
// Navigation through the master tag
// ---------------------------------------------------------------------------

TEST(HandlerTagNavigation, DescendingTagsDeletedRecordsAndTheFilter) {
  TempDir dir;
  XDO_dBHandler h(MakeIndexedTable(dir, kRows, kTags, "t", {2}), true, true);
  h.OpenIndexes("t.cdx", "NAMED");
  // A descending tag also turns equal keys round: 5 comes before 2, which is deleted and hidden
  // here until UseDeleted is set.
  EXPECT_EQ(WalkForward(h), (std::vector<int>{1, 5, 3, 4}));
  // GoTo(-3) goes to the first record and GoTo(-2) to the one before, so this runs off the
  // beginning.
  h.GoTo(-3);
  h.GoTo(-2);
  EXPECT_TRUE(h.Bof());
  h.UseDeleted = true;
  EXPECT_EQ(WalkForward(h), (std::vector<int>{1, 5, 2, 3, 4}));
  h.GoTo(1);
  // From record 1 the steps are 5, 2, 3. The deleted record 2 counts because UseDeleted is on.
  h.Skip(3);  // direct steps through the tag
  EXPECT_EQ(h.RecNo(), 3);
  // Only record 4 is left, so the skip stops there with Eof set.
  h.Skip(5);
  EXPECT_TRUE(h.Eof());
  EXPECT_EQ(h.RecNo(), 4);
  h.UseDeleted = false;

  h.SelectTag("NAME", false);
  h.SetFilterActive(true);
  h.SetFilter("N <> 3", false, true);
  EXPECT_EQ(WalkForward(h), (std::vector<int>{4, 5, 1}));
  EXPECT_EQ(WalkBackward(h), (std::vector<int>{1, 5, 4}));
  h.GoTo(4);
  // Skip counts visible records only: after 4 come 5 and then 1, since 2 is deleted and 3 filtered
  // out.
  h.Skip(2);
  EXPECT_EQ(h.RecNo(), 1);
}

TEST(HandlerTagNavigation, WritesMoveKeysAndKeepTheViewFlags) {
  TempDir dir;
  XDO_dBHandler h(MakeIndexedTable(dir, kRows), true, true);
  h.OpenIndexes("t.cdx", "NAME");
  h.GoTo(4);  // "ab"
  h.SetTextByName("NAME", "zz");
  h.WriteRecord(4);
  EXPECT_FALSE(h.OutsideView());
  // With zz record 4 has become the last key, so one step forward meets the end. A position left
  // at the old key would lead to record 3.
  h.GoTo(-1);
  EXPECT_TRUE(h.Eof());
  EXPECT_EQ(WalkForward(h), (std::vector<int>{3, 2, 5, 1, 4}));

  h.SelectTag("ACT", false);
  h.GoTo(2);
  h.SetTextByName("BIK", "X");  // leaves the FOR condition
  h.WriteRecord(2);
  EXPECT_TRUE(h.OutsideView());
  EXPECT_EQ(WalkForward(h), (std::vector<int>{5, 1, 4}));
  // The walk has left Eof set, which lets the next checks show that Append clears it even for a
  // record the tag does not hold.
  ASSERT_TRUE(h.Eof());
  h.BlankRecord();
  h.SetTextByName("NAME", "out");
  h.SetTextByName("BIK", "X");
  h.Append();  // not in ACT: outside the view, but the current record
  EXPECT_TRUE(h.OutsideView());
  EXPECT_FALSE(h.Eof());
  EXPECT_EQ(h.TextByName("NAME"), "out");

  h.BlankRecord();
  h.SetTextByName("NAME", "a");
  h.SetTextByName("BIK", "9");
  h.Append();
  // The new key a comes first in ACT, giving the order 7, 5, 1, 4. The step forward to 5 and the
  // step back to 7 below follow from it.
  EXPECT_EQ(h.RecNo(), 7);
  EXPECT_FALSE(h.OutsideView());
  EXPECT_FALSE(h.Eof());
  h.GoTo(-1);
  EXPECT_EQ(h.RecNo(), 5);
  h.Flush();  // the path is read again and follows the record
  EXPECT_FALSE(h.OutsideView());
  h.GoTo(-2);
  EXPECT_EQ(h.RecNo(), 7);
}

// ---------------------------------------------------------------------------
// Find, FindInTag, ranges
// ---------------------------------------------------------------------------

TEST(HandlerFind, ExactAndNearFlags) {
  TempDir dir;
  XDO_dBHandler h(MakeIndexedTable(dir, kRows, kTags, "t", {4}), true, true);
  h.OpenIndexes("t.cdx", "NAME");
  struct Case {
    const char* key;
    bool exact, near;
    bool found;
    int rec;
    // A search that fails without near ends on the last visible record in tag order, here record
    // 1, with Eof set. This is why rec is 1 in the misses and also in the near search that finds
    // d; only eof tells the two apart.
    bool eof;
  };
  const Case cases[] = {
      {"ab", false, false, true, 3, false},  // "ab" (4) is deleted: the next key begins with "ab"
      {"ab", true, false, false, 1, true},   // ... but is not equal to it
      {"ab", true, true, false, 3, false},   // near: stays on the next greater key
      {"aa", true, true, false, 3, false},   // near lands on "ab", deleted, and passes on
      {"a", false, false, true, 3, false},   // a beginning of "abc"
      {"a", true, false, false, 1, true},
      {"b", true, false, true, 2, false},   // the first of two equal keys
      {"c", false, true, false, 1, false},  // near: "d"
      {"zz", false, true, false, 1, true},  // greater than every key
      {"zz", false, false, false, 1, true},
  };
  for (const Case& c : cases) {
    h.Exact = c.exact;
    h.Near = c.near;
    EXPECT_EQ(h.Find(c.key), c.found) << c.key << c.exact << c.near;
    EXPECT_EQ(h.Found(), c.found) << c.key;
    EXPECT_EQ(h.RecNo(), c.rec) << c.key << c.exact << c.near;
    EXPECT_EQ(h.Eof(), c.eof) << c.key << c.exact << c.near;
  }
  // Near is still off from the last case, so a hit below cannot come from landing on a greater
  // key.
  h.SetFilterActive(true);
  h.SetFilter("N <> 2", false, true);
  h.Exact = true;
  EXPECT_TRUE(h.Find("b"));  // record 2 is filtered out: the other "b"
  EXPECT_EQ(h.RecNo(), 5);

  h.SelectTag("", false);
  // Without a master tag there is nothing to search, and the result is a miss with Eof set, not an
  // error.
  EXPECT_FALSE(h.Find("b"));
  EXPECT_TRUE(h.Eof());
}

TEST(HandlerFind, ClipLockLocksTheIndexesOnlyForTheSearch) {
  TempDir dir;
  XDO_dBHandler h(MakeIndexedTable(dir, kRows), true, true);
  h.OpenIndexes("t.cdx", "NAME");
  h.SetLockProtocol(TxdLokProtocol::ClipLock);
  // The handler passes its protocol on to index files that are already open.
  EXPECT_EQ(h.IndexFile(1)->LockProtocol(), TxdLokProtocol::ClipLock);
  EXPECT_TRUE(h.Find("d"));
  EXPECT_EQ(h.RecNo(), 1);
  // Zero means that the lock taken for the search was given back when it ended.
  EXPECT_EQ(h.IndexFile(1)->Disk().LockCount(), 0);
  h.LockIndexes();
  h.GoTo(-1);  // navigation gives the index locks up when it ends
  EXPECT_EQ(h.IndexFile(1)->Disk().LockCount(), 0);
}

TEST(HandlerFind, FindInTagLooksUpWithoutMoving) {
  TempDir dir;
  XDO_dBHandler h(MakeIndexedTable(dir, kRows), true, true);
  h.OpenIndexes("t.cdx", "NAME");
  h.GoTo(5);
  EXPECT_EQ(h.FindInTag("bik", "X"), 3);
  // Zero stands for a key that is not there, -1 for a tag that is not there.
  EXPECT_EQ(h.FindInTag("BIK", "9"), 0);
  EXPECT_EQ(h.FindInTag("name", "a"), 0);  // exact: "a" is only a beginning
  EXPECT_EQ(h.FindInTag("NOPE", "X"), -1);
  EXPECT_EQ(h.RecNo(), 5);
  h.GoTo(-1);
  EXPECT_EQ(h.RecNo(), 1);  // the master tag's cursor stayed on record 5
}

TEST(HandlerRange, LimitsTheViewAndAnEmptyRangeBlanksTheBuffer) {
  TempDir dir;
  XDO_dBHandler h(MakeIndexedTable(dir, kRows), true, true);
  h.OpenIndexes("t.cdx", "NAME");
  // Both ends belong to the range: abc is record 3, and b brings in records 2 and 5.
  EXPECT_TRUE(h.SetRange("abc", "b", false, true, true));
  EXPECT_EQ(h.RecNo(), 3);
  EXPECT_EQ(WalkForward(h), (std::vector<int>{3, 2, 5}));
  EXPECT_EQ(WalkBackward(h), (std::vector<int>{5, 2, 3}));
  // Setting the same range again returns false because the view does not change.
  EXPECT_FALSE(h.SetRange("abc", "b", false, true, true));
  h.GoTo(1);
  EXPECT_TRUE(h.OutsideView());
  h.Exact = true;
  h.Near = false;
  // A key d exists in the tag but lies above the range, so the search must not see it.
  EXPECT_FALSE(h.Find("d"));
  orvex::FieldValues d;
  d.Items.push_back(std::string("d"));
  EXPECT_FALSE(h.Locate("NAME", d, 0, false, false));  // record 1 lies outside the range
  d.Items[0] = std::string("b");
  EXPECT_TRUE(h.Locate("NAME", d, 0, false, false));
  EXPECT_EQ(h.RecNo(), 2);

  // The result is true although no key lies between x and y: it tells that the range changed, not
  // that records were found.
  EXPECT_TRUE(h.SetRange("x", "y", false, true, true));
  EXPECT_TRUE(h.Bof());
  EXPECT_EQ(h.RawByName("NAME"), std::string(10, ' '));
  h.ClearRange();
  EXPECT_EQ(WalkForward(h).size(), 5u);

  h.SelectTag("", false);
  EXPECT_FALSE(h.SetRange("a", "b", false, true, true));
}

// ---------------------------------------------------------------------------
// Locate through a tag
// ---------------------------------------------------------------------------

orvex::FieldValues Values(std::vector<std::string> items) {
  orvex::FieldValues v;
  // A single value is not marked as an array, even though it too is stored in Items.
  v.IsArray = items.size() > 1;
  for (std::string& s : items) v.Items.push_back(std::move(s));
  return v;
}

// Keys that upper-case the name make a tag search observable: a case-
// sensitive scan would not find "Ivanov" for "ivanov", the tag does.
TEST(HandlerLocate, ChoosesATagWhoseKeyIsMadeOfTheSearchedFields) {
  TempDir dir;
  // With NAME padded to 10 characters, the UN key of Ivanov sorts before that of Ivanovich,
  // because a space comes before I. A tag search for the beginning ivanov therefore reaches record
  // 3 first, while a scan for Ivanov in record order meets record 2 first. The record number shows
  // which way was taken.
  const std::vector<Row> rows = {{"Petrov", "1"}, {"Ivanovich", "2"}, {"Ivanov", "3"}};
  const std::vector<TagDef> tags = {
      {"UN", "UPPER(NAME)+BIK", ""},  // NAME;BIK
      {"BUN", "BIK+UPPER(NAME)", ""},
  };
  XDO_dBHandler h(MakeIndexedTable(dir, rows, tags), true, true);
  h.OpenIndexes("t.cdx", "");
  EXPECT_TRUE(h.Locate("name", Values({"ivanov"}), 0, true, false));  // UN, cut to NAME;
  EXPECT_EQ(h.RecNo(), 3);
  EXPECT_EQ(h.MasterTag(), nullptr);                                    // the view's order is kept
  EXPECT_FALSE(h.Locate("NAME", Values({"ivanov"}), 0, false, false));  // exact: BIK is part of the key
  EXPECT_FALSE(h.Locate("NAME", Values({"ivanov"}), 1, true, false));   // a start record always scans
  EXPECT_TRUE(h.Locate("NAME", Values({"Ivanov"}), 1, true, false));
  EXPECT_EQ(h.RecNo(), 2);

  // The fields are given in the order of the BUN key, so the exact search can use 3, padded to the
  // width of BIK, followed by IVANOV.
  EXPECT_TRUE(h.Locate("BIK;NAME", Values({"3", "ivanov"}), 0, false, false));  // BUN
  EXPECT_EQ(h.RecNo(), 3);
  // The start record forces a scan, which compares case and finds no ivanov, although UN holds a
  // fitting key.
  EXPECT_FALSE(h.Locate("NAME;BIK", Values({"ivanov", "3"}), 1, false, false));
}

TEST(HandlerLocate, OnlyBikAndNameInThatOrderQualify) {
  TempDir dir;
  XDO_dBHandler h(MakeIndexedTable(dir, {{"Ivanov", "3"}}, {{"UN", "UPPER(NAME)+BIK", ""}}), true, true);
  h.OpenIndexes("t.cdx", "UN");
  // UN begins with the name, so it cannot serve a search that begins with BIK. The scan that takes
  // its place compares case and misses Ivanov.
  EXPECT_FALSE(h.Locate("BIK;NAME", Values({"3", "ivanov"}), 0, false, false));  // scanned
  EXPECT_TRUE(h.Locate("NAME;BIK", Values({"ivanov", "3"}), 0, false, false));   // the master tag
  EXPECT_EQ(h.MasterTagName(), "UN");
}

// ---------------------------------------------------------------------------
// Re-indexing, renaming
// ---------------------------------------------------------------------------

TEST(HandlerReindex, RebuildsEveryTagAndReturnsToTheFirstRecord) {
  TempDir dir;
  XDO_dBHandler h(MakeIndexedTable(dir, kRows), false, true);
  h.OpenIndexes("t.cdx", "NAME");
  // Record 1 is the last by NAME, so standing on record 4 afterwards shows a real move to the
  // first record.
  h.GoTo(1);
  h.ReindexAll();
  EXPECT_EQ(h.TableState(), XDO_dBaseDBF::kStateNormal);
  EXPECT_EQ(h.RecNo(), 4);
  EXPECT_EQ(h.MasterTagName(), "NAME");
  EXPECT_EQ(WalkForward(h), (std::vector<int>{4, 3, 2, 5, 1}));
  h.SelectTag("BIK", false);
  EXPECT_EQ(WalkForward(h), (std::vector<int>{5, 2, 4, 1, 3}));
}

TEST(HandlerRename, IndexFilesOfTheTablesNameFollowItOthersStay) {
  TempDir dir;
  const std::string path = MakeIndexedTable(dir, kRows, kTags, "KLIENT");
  MakeIndexedTable(dir, kRows, {{"B2", "BIK", ""}}, "OTHER");
  // The rows are the same in both tables, so this index file fits the first table while bearing a
  // different name.
  std::filesystem::copy_file(dir.file("OTHER.cdx"), dir.file("SECOND.CDX"));
  XDO_dBHandler h(path, false, true);
  h.OpenIndexes("KLIENT.cdx,SECOND.CDX", "NAME");
  // The new name has its extension in capitals, but the index file keeps its own .cdx.
  h.RenameTo(dir.file("RENAMED.DBF"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("RENAMED.cdx")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("KLIENT.cdx")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("SECOND.CDX")));
  EXPECT_EQ(WalkForward(h), (std::vector<int>{4, 3, 2, 5, 1}));
  h.CloseIndexes();
  EXPECT_EQ(h.OpenIndexes("renamed.cdx", "bik"), 0);
}

// ---------------------------------------------------------------------------
// Two workstations: two handlers on their own handles of one directory
// ---------------------------------------------------------------------------

TEST(HandlerShared, AppendsAndEditsOfTheOtherShowInFindAndInTheOrder) {
  TempDir dir;
  const std::string path = MakeIndexedTable(dir, kRows);
  XDO_dBHandler one(path, true, true);
  XDO_dBHandler two(path, true, true);
  one.OpenIndexes("t.cdx", "NAME");
  two.OpenIndexes("t.cdx", "NAME");
  two.Exact = true;
  // This miss makes the second handler read the tag before the other one appends, so the later hit
  // shows that it does not rely on what it read then.
  EXPECT_FALSE(two.Find("q"));
  one.BlankRecord();
  one.SetTextByName("NAME", "q");
  one.SetTextByName("BIK", "5");
  one.Append();
  EXPECT_TRUE(two.Find("q"));
  EXPECT_EQ(two.RecNo(), 6);

  // two stands on "ab" with its leaf cached; one moves "abc" to the end.
  two.GoTo(-3);
  ASSERT_EQ(two.RecNo(), 4);
  one.GoTo(3);
  one.SetTextByName("NAME", "zz");
  one.WriteRecord(3);
  two.GoTo(-1);
  // After ab the old leaf would lead to abc, record 3. That key has moved to the end, so the next
  // record is 2.
  EXPECT_EQ(two.RecNo(), 2);
  EXPECT_EQ(WalkForward(two), (std::vector<int>{4, 2, 5, 1, 6, 3}));
  EXPECT_EQ(two.TextByName("NAME"), "zz");

  // two stands on record 5 ("b"); one moves that very record behind "d".
  two.GoTo(5);
  one.GoTo(5);
  one.SetTextByName("NAME", "e");
  one.WriteRecord(5);
  // The order is now 4, 2, 1, 5, 6, 3. The step must start from the new place of record 5; from
  // its old place it would give record 1.
  two.GoTo(-1);
  EXPECT_EQ(two.RecNo(), 6);  // "q" follows "e"
}

TEST(HandlerShared, FilteredViewKeepsAForeignAppendHiddenUntilRefresh) {
  TempDir dir;
  const std::string path = MakeIndexedTable(dir, kRows);
  XDO_dBHandler one(path, true, true);
  XDO_dBHandler two(path, true, true);
  one.OpenIndexes("t.cdx", "NAME");
  two.OpenIndexes("t.cdx", "NAME");
  two.SetFilterActive(true);
  two.SetFilter("BIK < \"5\"", false, true);
  // Record 3 is missing because its X is greater than 5 in the text comparison.
  EXPECT_EQ(WalkForward(two), (std::vector<int>{4, 2, 5, 1}));
  one.BlankRecord();
  one.SetTextByName("NAME", "c");
  one.SetTextByName("BIK", "4");
  one.Append();
  // The new record meets the condition with its 4, yet it stays hidden: the view keeps the earlier
  // result of the filter until it is refreshed, and then shows the record between b and d.
  EXPECT_EQ(WalkForward(two), (std::vector<int>{4, 2, 5, 1}));
  two.RefreshFilter();
  EXPECT_EQ(WalkForward(two), (std::vector<int>{4, 2, 5, 6, 1}));
}

TEST(HandlerShared, AWriteThatCannotLockOneIndexFileIsNotDoneAndUnlocksTheOthers) {
  TempDir dir;
  const std::string path = MakeIndexedTable(dir, kRows);
  std::filesystem::copy_file(dir.file("t.cdx"), dir.file("u.cdx"));
  XDO_dBHandler h(path, true, true);
  h.OpenIndexes("t.cdx,u.cdx", "NAME");
  // The region an index update locks under the default protocol. Holder and probe must use exactly
  // this region to collide with the handler.
  const orvex::LockSpan span = orvex::IndexLockSpan(TxdLokProtocol::Default);
  XDO_DiskFile holder(dir.file("u.cdx"), true, true);  // another workstation updating u.cdx
  holder.OpenFile();
  ASSERT_TRUE(holder.LockRegion(span.offset, span.length));

  h.GoTo(1);
  h.SetTextByName("NAME", "changed");
  EXPECT_EQ(ErrorOf([&] { h.WriteRecord(1); }), "Could not lock indexes for Table " + h.FileName());

  XDO_DiskFile probe(dir.file("t.cdx"), true, true);
  probe.OpenFile();
  // The lock can be had only if the failed write has given up whatever it took on t.cdx.
  EXPECT_TRUE(probe.LockRegion(span.offset, span.length));
  probe.Unlock();
  XDO_dBHandler reader(path, true, false);
  reader.GoTo(1);
  // The record in the table is unchanged too: the write failed before it reached the data.
  EXPECT_EQ(reader.TextByName("NAME"), "d");

  holder.Unlock();
  // The edit is still in the handler's buffer, so repeating the write is enough once the lock is
  // free.
  h.WriteRecord(1);
  reader.OpenIndexes("u.cdx", "NAME");
  // The name changed still sorts after b, so record 1 stays last, and the walk ends on it with its
  // new text in the buffer.
  EXPECT_EQ(WalkForward(reader), (std::vector<int>{4, 3, 2, 5, 1}));
  EXPECT_EQ(reader.TextByName("NAME"), "changed");
}

// ---------------------------------------------------------------------------
// Files of another xBase program
// ---------------------------------------------------------------------------

struct DumpOrder {
  std::string tag;
  std::vector<int> records;
};

// Reads a text dump in one pass. A TAG line starts a new entry, KEYCOUNT opens its list of keys
// and END closes it; lines outside a list are skipped. In the list the number before the first tab
// is the record, so a line of 12, a tab and a key adds 12.
std::vector<DumpOrder> ReadDumpOrders(const std::string& path) {
  std::istringstream in(ReadFile(path));
  std::vector<DumpOrder> out;
  std::string line;
  bool inKeys = false;
  while (std::getline(in, line)) {
    if (line.rfind("TAG ", 0) == 0) {
      out.push_back({line.substr(4), {}});
      inKeys = false;
    } else if (line.rfind("KEYCOUNT", 0) == 0) {
      inKeys = true;
    } else if (line.rfind("END ", 0) == 0) {
      inKeys = false;
    } else if (inKeys && !out.empty()) {
      // Without a tab the whole line is taken. Text that does not begin with a number makes stoi
      // throw, which fails the test.
      out.back().records.push_back(std::stoi(line.substr(0, line.find('\t'))));
    }
  }
  return out;
}

TEST(HandlerFixture, EveryTagOfTheClientsTableWalksInTheOrderOfTheReference) {
  TempDir dir;
  for (const char* ext : {".dbf", ".cdx", ".fpt"})
    CopyInto(SharedFixture(std::string("xbase-cdx/clients") + ext), dir);
  XDO_dBHandler h(dir.file("clients.dbf"), false, false);
  // One entry more than there are records, so that record numbers, which begin at 1, serve
  // directly as indexes.
  std::vector<bool> deleted(static_cast<std::size_t>(h.RecordCount()) + 1, false);
  // The flags are collected before an index is opened, when GoTo works by record number alone.
  for (int r = 1; r <= h.RecordCount(); ++r) {
    h.GoTo(r);
    deleted[static_cast<std::size_t>(r)] = h.IsDeleted();
  }
  ASSERT_EQ(h.OpenIndexes("clients.cdx", "INN"), 0);
  const std::vector<DumpOrder> orders = ReadDumpOrders(SharedFixture("xbase-cdx/clients.dump.txt"));
  ASSERT_EQ(orders.size(), 13u);
  for (const DumpOrder& order : orders) {
    h.SelectTag(order.tag, false);
    // The reference lists contain deleted records as well, so they must be visible for this
    // comparison.
    h.UseDeleted = true;
    EXPECT_EQ(WalkForward(h), order.records) << order.tag;
    h.UseDeleted = false;
    // Backwards with deleted records hidden: an ascending, a FOR and the
    // descending tags are enough.
    const std::string backwards[] = {"INN", "NAMEFL", "SUMD", "NSUMD", "INNDT"};
    if (std::find(std::begin(backwards), std::end(backwards), order.tag) == std::end(backwards)) continue;
    std::vector<int> live;
    for (int r : order.records) {
      if (!deleted[static_cast<std::size_t>(r)]) live.push_back(r);
    }
    // The expected list is the reference without deleted records, turned round, so it does not
    // depend on the handler's own forward walk.
    EXPECT_EQ(WalkBackward(h), Reversed(live)) << order.tag;
  }
}

}  // namespace
