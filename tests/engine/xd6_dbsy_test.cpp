// The table handler without index files: navigation in natural order and
// the deleted-record rule, Skip, the read-ahead window, the filter set,
// Locate by scanning, copying records with their memo texts, renaming.
#include "engine/query/xd6_dbsy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/xd6_create.h"
#include "engine/storage/xd6_error.h"
#include "platform/codepage.h"
#include "tests/engine/handler_walk.h"
#include "tests/support/test_support.h"

namespace {

using orvex::test::TempDir;

using orvex::test::ErrorOf;

// A table NAME C10, N N5 with the given names; N holds the record number.
// Records whose number is listed in deleted are marked deleted.
std::string MakeTable(const TempDir& dir, const std::vector<std::string>& names,
                      const std::vector<int>& deleted = {}) {
  const std::string path = dir.file("t.dbf");
  orvex::CreateTable(path, {{"NAME", 'C', 10}, {"N", 'N', 5}});
  // This handler is local, so it is gone before the caller opens the returned path with handlers
  // of its own.
  XDO_dBHandler h(path, false, true);
  for (std::size_t i = 0; i < names.size(); ++i) {
    h.BlankRecord();
    h.SetTextByName("NAME", names[i]);
    // Record numbers start at 1 and i at 0, so the third name gets N = 3. The filter tests count
    // on this when they turn a range of N into a list of record numbers.
    h.SetNumberByName("N", static_cast<double>(i + 1));
    h.Append();
  }
  for (int r : deleted) {
    h.GoTo(r);
    h.DeleteRecord();
  }
  return path;
}

// Compares NAME in its stored form, ten spaces for a C10 field. MakeTable never writes N = 0, so a
// zero here cannot come from one of its records.
bool BufferIsBlank(XDO_dBHandler& h) {
  return h.RawByName("NAME") == std::string(10, ' ') && h.NumberByName("N") == 0;
}

// ---------------------------------------------------------------------------
// Navigation in natural order
// ---------------------------------------------------------------------------

TEST(HandlerNavigation, DeletedRecordsAreSkippedAndTheEndsKeepTheLastRecordRead) {
  TempDir dir;
  XDO_dBHandler h(MakeTable(dir, {"a", "b", "c", "d", "e"}, {1, 2, 5}), true, true);
  // Negative arguments are moves: -3 first, -4 last, -1 next, -2 previous, -5 the current record
  // again. Positive ones name a record.
  h.GoTo(-3);
  EXPECT_EQ(h.RecNo(), 3);
  EXPECT_TRUE(h.Positioned());
  h.GoTo(-2);  // records 2 and 1 are deleted: BOF, and record 1 was the last read
  EXPECT_TRUE(h.Bof());
  EXPECT_FALSE(h.Positioned());
  EXPECT_EQ(h.RecNo(), 1);
  EXPECT_EQ(h.TextByName("NAME"), "a");

  EXPECT_EQ(WalkForward(h), (std::vector<int>{3, 4}));
  EXPECT_EQ(WalkBackward(h), (std::vector<int>{4, 3}));
  // Going to the last record lands on 4, since 5 is deleted.
  h.GoTo(-4);
  h.GoTo(-1);  // deleted record 5 is read on the way to EOF and stays in the buffer
  EXPECT_TRUE(h.Eof());
  EXPECT_EQ(h.TextByName("NAME"), "e");
  // With deleted records shown, the first -1 from record 4 lands on 5 as an ordinary record, and
  // only the second one runs off the end.
  h.GoTo(4);
  h.UseDeleted = true;
  h.GoTo(-1);
  h.GoTo(-1);  // past the last without reading: the buffer keeps record 5
  EXPECT_TRUE(h.Eof());
  EXPECT_EQ(h.RecNo(), 5);
  h.UseDeleted = false;

  h.UseDeleted = true;
  EXPECT_EQ(WalkForward(h), (std::vector<int>{1, 2, 3, 4, 5}));
}

// When no record is acceptable, the direction of the search decides the flag: looking from the
// first runs off the end, looking from the last runs off the start. An empty table has no such
// direction and sets both flags for each move.
TEST(HandlerNavigation, EveryRecordDeletedEndsAtEofAndAnEmptyTableAtBoth) {
  TempDir dir;
  {
    XDO_dBHandler h(MakeTable(dir, {"a", "b"}, {1, 2}), true, true);
    h.GoTo(-3);
    EXPECT_TRUE(h.Eof());
    EXPECT_FALSE(h.Positioned());
    h.GoTo(-4);
    EXPECT_TRUE(h.Bof());
  }
  // A second directory is needed because MakeTable always names its table t.dbf.
  TempDir empty;
  XDO_dBHandler e(MakeTable(empty, {}), true, true);
  for (int code : {-5, -4, -3, -2, -1}) {
    e.GoTo(code);
    EXPECT_TRUE(e.Bof() && e.Eof()) << code;
  }
}

TEST(HandlerNavigation, RecordNumbersBypassTheDeletedRuleAndOutOfRangeNumbersBlank) {
  TempDir dir;
  XDO_dBHandler h(MakeTable(dir, {"a", "b", "c", "d", "e"}, {5}), true, true);
  h.GoTo(5);
  EXPECT_EQ(h.RecNo(), 5);
  EXPECT_TRUE(h.IsDeleted());
  EXPECT_TRUE(h.Positioned());
  EXPECT_FALSE(h.OutsideView());

  h.GoTo(0);
  EXPECT_TRUE(BufferIsBlank(h));
  EXPECT_FALSE(h.Positioned());

  // Reading record 2 first fills the buffer again, so the blank buffer seen after GoTo(6) comes
  // from that move and is not left over from GoTo(0).
  h.GoTo(2);
  h.GoTo(6);  // record count + 1
  EXPECT_TRUE(h.Eof());
  EXPECT_TRUE(BufferIsBlank(h));
  // With five records, 6 is the highest number accepted and means EOF; from 7 on the call raises
  // an error instead of moving.
  EXPECT_EQ(ErrorOf([&] { h.GoTo(7); }), "Record number 7 is not in table " + h.FileName());
}

TEST(HandlerNavigation, CurrentRecordAgainMovesOnWhenItIsNoLongerAcceptable) {
  TempDir dir;
  XDO_dBHandler h(MakeTable(dir, {"a", "b", "c"}), true, true);
  // Record 2 is acceptable when it is read and becomes deleted while it is current. Asking for the
  // current record tests it again and then searches forward, which gives 3.
  h.GoTo(2);
  h.DeleteRecord();
  h.GoTo(-5);
  EXPECT_EQ(h.RecNo(), 3);
}

// ---------------------------------------------------------------------------
// Skip
// ---------------------------------------------------------------------------

TEST(HandlerSkip, JumpsDirectlyWithDeletedShownAndWalksOtherwise) {
  TempDir dir;
  XDO_dBHandler h(MakeTable(dir, {"a", "b", "c", "d", "e"}, {3}), true, true);
  struct Case {
    bool useDeleted;
    int from, n, rec;
    bool bof, eof;
  };
  // Columns are useDeleted, from, n, then the expected rec, bof and eof. Record 3 is deleted, so 2
  // forward from 1 gives 3 when deleted records are shown, but 4 when they are hidden, as only 2
  // and 4 count as steps. Running past an end stops on record 5 or 1 with the flag set.
  const Case cases[] = {
      {true, 1, 10, 5, false, true},   {false, 1, 10, 5, false, true}, {true, 5, -10, 1, true, false},
      {false, 5, -10, 1, true, false}, {true, 1, 2, 3, false, false},  {false, 1, 2, 4, false, false},
      {false, 4, -1, 2, false, false}, {true, 2, 0, 2, false, false},
  };
  for (const Case& c : cases) {
    h.UseDeleted = c.useDeleted;
    // All cases share one handler, so this move also has to clear the BOF or EOF flag the previous
    // case left.
    h.GoTo(c.from);
    h.Skip(c.n);
    EXPECT_EQ(h.RecNo(), c.rec) << c.useDeleted << " " << c.from << " " << c.n;
    EXPECT_EQ(h.Bof(), c.bof) << c.useDeleted << " " << c.from << " " << c.n;
    EXPECT_EQ(h.Eof(), c.eof) << c.useDeleted << " " << c.from << " " << c.n;
  }
}

// ---------------------------------------------------------------------------
// Read-ahead window
// ---------------------------------------------------------------------------

TEST(HandlerReadAhead, ScansSeeOwnWritesAppendsByOthersAndRecordsAskedForByNumber) {
  TempDir dir;
  std::vector<std::string> names;
  // Each name carries its record number, so the scan below can tell whether the bytes it was given
  // belong to the record it stands on.
  for (int i = 1; i <= 3000; ++i) names.push_back("r" + std::to_string(i));  // several windows
  const std::string path = MakeTable(dir, names);
  // Two handlers on the same file play two workstations; only h reads ahead.
  XDO_dBHandler h(path, true, true);
  XDO_dBHandler other(path, true, true);
  h.SetReadAhead(true);
  ASSERT_TRUE(h.ReadAhead());

  int count = 0;
  bool inOrder = true;
  for (h.GoTo(-3); !h.Eof(); h.GoTo(-1)) {
    ++count;
    // The result is gathered in one flag, so a shifted window gives one failure and not thousands.
    inOrder = inOrder && h.TextByName("NAME") == "r" + std::to_string(h.RecNo());
  }
  EXPECT_EQ(count, 3000);
  EXPECT_TRUE(inOrder);

  // A write through this handler lands in the window too.
  h.GoTo(2);
  h.SetTextByName("NAME", "mine");
  h.WriteRecord(2);
  // Record 2 is reached by scanning, not by number: a read by number picks up changes from outside
  // the window, as record 3 shows below, and would not prove that the window itself was updated.
  h.GoTo(-3);
  h.GoTo(-1);
  EXPECT_EQ(h.TextByName("NAME"), "mine");

  // Another workstation edits record 3 and appends: the edit is read when
  // record 3 is asked for by number, the append when the scan reaches it.
  other.GoTo(3);
  other.SetTextByName("NAME", "theirs");
  other.WriteRecord(3);
  other.BlankRecord();
  other.SetTextByName("NAME", "new");
  other.Append();
  h.GoTo(3);
  EXPECT_EQ(h.TextByName("NAME"), "theirs");
  // Record 3000 was the last one when the scan above ended, so the next move must notice that the
  // table has grown rather than report EOF.
  h.GoTo(3000);
  h.GoTo(-1);
  EXPECT_EQ(h.RecNo(), 3001);
  EXPECT_EQ(h.TextByName("NAME"), "new");

  h.SetReadAhead(false);
  EXPECT_FALSE(h.ReadAhead());
  // ReadAheadAllowed overrules the request: with it off, SetReadAhead(true) leaves read-ahead off.
  h.ReadAheadAllowed = false;
  h.SetReadAhead(true);
  EXPECT_FALSE(h.ReadAhead());
}

// ---------------------------------------------------------------------------
// Filter
// ---------------------------------------------------------------------------

TEST(HandlerFilter, HidesRecordsAndIsBuiltOnlyWhenTextOrOptionsChange) {
  TempDir dir;
  XDO_dBHandler h(MakeTable(dir, {"a", "b", "c", "d", "e", "f"}, {6}), true, true);
  // The switch and the text are separate. A filter works only when the switch is on and a text is
  // set, so the order of these two calls is free to be switch first.
  h.SetFilterActive(true);
  h.SetFilter("N > 2", false, true);
  EXPECT_TRUE(h.FilterActive());
  EXPECT_EQ(WalkForward(h), (std::vector<int>{3, 4, 5}));  // 6 is deleted
  EXPECT_EQ(WalkBackward(h), (std::vector<int>{5, 4, 3}));
  EXPECT_EQ(h.FilterBuilds(), 1);

  h.SetFilter("N > 2", false, true);
  EXPECT_EQ(h.FilterBuilds(), 1);
  h.SetFilter("N > 2", true, true);  // other options
  EXPECT_EQ(h.FilterBuilds(), 2);
  // An empty text ends filtering but leaves the switch on, which is why the next SetFilter works
  // without another SetFilterActive.
  h.SetFilter("", false, true);
  EXPECT_FALSE(h.FilterActive());
  EXPECT_EQ(WalkForward(h), (std::vector<int>{1, 2, 3, 4, 5}));
  // Same text and options as the second build, yet it counts as a third one: clearing the text
  // dropped the set, so there is nothing to reuse.
  h.SetFilter("N > 2", true, true);
  EXPECT_EQ(h.FilterBuilds(), 3);

  // A record asked for by number is read but lies outside the view.
  h.GoTo(1);
  EXPECT_EQ(h.RecNo(), 1);
  EXPECT_TRUE(h.OutsideView());
  h.GoTo(-5);  // the current record again, without a tag, checks the set too
  EXPECT_TRUE(h.OutsideView());
  h.GoTo(4);
  EXPECT_FALSE(h.OutsideView());

  // Switched off, the filter hides nothing; on again, it hides again.
  h.SetFilterActive(false);
  // Five and not six, because record 6 is deleted and the deleted rule holds with or without a
  // filter.
  EXPECT_EQ(WalkForward(h).size(), 5u);
  h.SetFilterActive(true);
  EXPECT_EQ(WalkForward(h).size(), 3u);
}

TEST(HandlerFilter, FieldAndOwnAliasQualifiersNameTheTablesFields) {
  TempDir dir;
  XDO_dBHandler h(MakeTable(dir, {"a", "b", "c", "d"}), true, true);
  h.SetFilterActive(true);
  // Each part of the condition lets in exactly one record: N > 3 gives 4, NAME = "b" gives 2, and
  // NAME = "a" gives 1 through the alias t, taken from the file t.dbf. A qualifier that failed to
  // resolve would cost its record.
  h.SetFilter("FIELD->N > 3 .OR. _FIELD->NAME = \"b\" .OR. t->NAME = \"a\"", false, true);
  EXPECT_EQ(WalkForward(h), (std::vector<int>{1, 2, 4}));
}

TEST(HandlerFilter, WritesHereKeepTheSetInStep) {
  TempDir dir;
  XDO_dBHandler h(MakeTable(dir, {"a", "b", "c", "d"}), true, true);
  h.SetFilterActive(true);
  // All four records pass when the set is built, so the changes seen below come from the writes
  // alone, with no refresh in between.
  h.SetFilter("NAME <> \"x\"", false, true);
  h.GoTo(2);
  h.SetTextByName("NAME", "x");
  h.WriteRecord(2);
  EXPECT_TRUE(h.OutsideView());
  EXPECT_EQ(WalkForward(h), (std::vector<int>{1, 3, 4}));

  // Record 5 gets "x" and must stay out, record 6 gets "y" and must come in, so an append is
  // tested against the condition and not simply added.
  h.BlankRecord();
  h.SetTextByName("NAME", "x");
  h.Append();
  EXPECT_TRUE(h.OutsideView());
  h.BlankRecord();
  h.SetTextByName("NAME", "y");
  h.Append();
  EXPECT_FALSE(h.OutsideView());
  EXPECT_EQ(WalkForward(h), (std::vector<int>{1, 3, 4, 6}));
}

// The set is built from blocks of records: records on both sides of a block
// end are tested, deleted ones are left out, a record written here just
// before is tested as written, also while the table makes a sequential
// scan and when records are read one by one.
TEST(HandlerFilter, BuildOverManyBlocksSeesEveryRecordAndWritesHere) {
  TempDir dir;
  std::vector<std::string> names;
  for (int r = 1; r <= 5000; ++r) names.push_back("n" + std::to_string(r));
  XDO_dBHandler h(MakeTable(dir, names, {4096, 4097}), false, true);
  h.SetReadAhead(true);
  h.GoTo(10);
  // Record 10 now holds N = 4098, so it passes the ranges below although its number is far outside
  // them. It would be missing if the build used the value from before the write.
  h.SetNumberByName("N", 4098);
  h.WriteRecord(10);
  h.GoTo(20);
  h.SetFilterActive(true);
  // N from 4095 to 4099 passes. Of those, 4096 and 4097 are deleted, which leaves 4095, 4098 and
  // 4099, plus record 10.
  h.SetFilter("N > 4094 .AND. N < 4100", false, true);
  EXPECT_EQ(h.RecNo(), 20) << "the build returns to the current record";
  EXPECT_EQ(WalkForward(h), (std::vector<int>{10, 4095, 4098, 4099}));

  {
    // The scan lasts until the end of this block. The range moves up by one so that the text
    // differs and the set is really built again: 4096 to 4100 without the two deleted records,
    // plus record 10.
    orvex::SequentialScan scan(&h);
    h.SetFilter("N > 4095 .AND. N < 4101", false, true);
    EXPECT_EQ(WalkForward(h), (std::vector<int>{10, 4098, 4099, 4100}));
  }

  h.SetReadAhead(false);
  h.ReadAheadAllowed = false;
  // Again a new range to force a build, now with read-ahead switched off and not allowed: 4094 to
  // 4098 without 4096 and 4097, plus record 10.
  h.SetFilter("N > 4093 .AND. N < 4099", false, true);
  EXPECT_FALSE(h.ReadAhead());
  EXPECT_EQ(WalkForward(h), (std::vector<int>{10, 4094, 4095, 4098}));
}

TEST(HandlerFilter, ForeignAppendStaysHiddenUntilRefresh) {
  TempDir dir;
  const std::string path = MakeTable(dir, {"a", "b"});
  XDO_dBHandler h(path, true, true);
  XDO_dBHandler other(path, true, true);
  h.SetFilterActive(true);
  h.SetFilter("NAME = \"b\" .OR. NAME = \"c\"", false, true);
  // The new record 3 meets the condition, but it is written through the other handler, so the set
  // kept by h does not learn of it. An append through h itself would be added at once.
  other.BlankRecord();
  other.SetTextByName("NAME", "c");
  other.Append();
  EXPECT_EQ(WalkForward(h), (std::vector<int>{2}));
  h.RefreshFilter();
  EXPECT_EQ(WalkForward(h), (std::vector<int>{2, 3}));
}

TEST(HandlerFilter, ErrorsLeaveTheFilterOffAndAreRaisedAgainWhenRepeated) {
  TempDir dir;
  XDO_dBHandler h(MakeTable(dir, {"a", "b"}), true, true);
  h.SetFilterActive(true);
  // The second round repeats text and options, which after a successful build would be skipped. A
  // failed build must not count as done, or the repeat would pass silently.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(ErrorOf([&] { h.SetFilter("N + 1", false, true); }),
              "Filter expression must return boolean result");
    EXPECT_FALSE(h.FilterActive());
    // The failed text is still reported, while the set is left empty (Max is -1) and hides nothing
    // because the filter is off.
    EXPECT_EQ(h.FilterText(), "N + 1");
    EXPECT_EQ(h.FilterSet()->Max(), -1);
  }
  EXPECT_THROW(h.SetFilter("N >", false, true), ECorvaneExpression);
  // A valid text works straight after the failures; the switch set before the loop is still on.
  h.SetFilter("N = 1", false, true);
  EXPECT_TRUE(h.FilterActive());
  EXPECT_EQ(WalkForward(h), (std::vector<int>{1}));
}

// ---------------------------------------------------------------------------
// Locate without a tag
// ---------------------------------------------------------------------------

orvex::FieldValues One(const std::string& utf8) {
  // A value for a single field, given in CP1251 while the test stores its records in CP866, so
  // Locate has to compare across the two code pages. IsArray is set only by the test with several
  // fields.
  orvex::FieldValues v;
  v.Items.push_back(orvex::Utf8ToCp1251(utf8));
  return v;
}

TEST(HandlerLocate, ScansWithPartialAndCaseInsensitiveCompare) {
  TempDir dir;
  const std::string path = MakeTable(dir, {"x", "x", "x", "x"});
  XDO_dBHandler h(path, true, true);
  const char* stored[] = {"ПЕТРОВ", "ИВАНОВ", "Иван", "ИВАН"};
  for (int r = 1; r <= 4; ++r) {
    h.GoTo(r);
    h.SetRawByName("NAME", orvex::Utf8ToCp866(stored[r - 1]));
    h.WriteRecord(r);
  }
  struct Case {
    const char* value;
    int start;
    bool partial, caseInsensitive;
    int found;  // 0: not found
  };
  // Columns are value, start, partial, caseInsensitive, found. An exact "ИВАН" passes over
  // "ИВАНОВ" and finds 4; a partial one takes "ИВАНОВ" at 2. With start 2 the same search begins
  // after record 2 and finds 4, as record 3 differs in case. A partial value must be the beginning
  // of the stored text, so the longer "ИВАНОВИЧ" finds nothing.
  const Case cases[] = {
      {"ИВАН", 0, false, false, 4}, {"ИВАН", 0, true, false, 2}, {"иван", 0, false, true, 3},
      {"иван", 0, false, false, 0}, {"ИВАН", 2, true, false, 4}, {"ИВАНОВИЧ", 0, true, false, 0},
  };
  for (const Case& c : cases) {
    // The field is asked for in lower case although the table calls it NAME.
    const bool found = h.Locate("name", One(c.value), c.start, c.partial, c.caseInsensitive);
    EXPECT_EQ(found, c.found != 0) << c.value << " " << c.start;
    if (c.found) {
      EXPECT_EQ(h.RecNo(), c.found) << c.value << " " << c.start;
    } else {
      EXPECT_TRUE(h.Eof()) << c.value;
    }
  }
}

TEST(HandlerLocate, SeveralFieldsAndAnEmptyTable) {
  TempDir dir;
  XDO_dBHandler h(MakeTable(dir, {"a", "b", "a", "b"}), true, true);
  orvex::FieldValues v;
  v.IsArray = true;
  // Values pair with the field names by position. "b" alone would stop at record 2; N = 4, given
  // as text for a numeric field, moves the match on to record 4.
  v.Items = {std::string("b"), std::string("4")};
  EXPECT_TRUE(h.Locate("NAME;N", v, 0, false, false));
  EXPECT_EQ(h.RecNo(), 4);
  EXPECT_EQ(ErrorOf([&] { h.Locate("NAME;NOPE", v, 0, false, false); }),
            "There is no field name " + h.FileName() + "->NOPE");

  TempDir emptyDir;
  XDO_dBHandler e(MakeTable(emptyDir, {}), true, true);
  EXPECT_FALSE(e.Locate("NAME", One("a"), 0, false, false));
}

// ---------------------------------------------------------------------------
// Copying records, renaming
// ---------------------------------------------------------------------------

TEST(HandlerCopy, CopiesTheRecordAndCarriesMemoTextsIntoTheOtherMemoFile) {
  TempDir dir;
  const std::vector<orvex::FieldSpec> fields = {{"NAME", 'C', 10}, {"NOTE", 'M'}};
  orvex::CreateOptions fox;
  fox.Version = 0xF5;
  orvex::CreateTable(dir.file("src.dbf"), fields, fox);
  orvex::CreateTable(dir.file("dst.dbf"), fields, fox);
  XDO_dBHandler src(dir.file("src.dbf"), true, true);
  XDO_dBHandler dst(dir.file("dst.dbf"), true, true);
  // The destination gets a memo of its own first, so the copied texts cannot land at the same
  // places as in the source file. A copy that only carried the memo reference over would then show
  // the wrong text.
  dst.BlankRecord();
  dst.SetTextByName("NAME", "old");
  dst.SetTextByName("NOTE", "text of the destination's first record");
  dst.Append();
  for (const char* note :
       {"first note", "", "a longer note that takes more than one memo block of 64 bytes"}) {
    src.BlankRecord();
    // The middle note is empty, so one of the copied records has no memo text to carry.
    src.SetTextByName("NAME", note[0] ? "with" : "without");
    src.SetTextByName("NOTE", note);
    src.Append();
  }
  // CopyRecordTo appends to the target, so source record r ends up as destination record r + 1 and
  // the count becomes 4.
  for (int r = 1; r <= 3; ++r) {
    src.GoTo(r);
    src.CopyRecordTo(dst);
  }
  ASSERT_EQ(dst.RecordCount(), 4);
  dst.GoTo(1);
  EXPECT_EQ(dst.TextByName("NOTE"), "text of the destination's first record");
  for (int r = 1; r <= 3; ++r) {
    src.GoTo(r);
    dst.GoTo(r + 1);
    EXPECT_EQ(dst.TextByName("NAME"), src.TextByName("NAME"));
    EXPECT_EQ(dst.TextByName("NOTE"), src.TextByName("NOTE"));
  }

  orvex::CreateTable(dir.file("narrow.dbf"), {{"NAME", 'C', 5}});
  XDO_dBHandler narrow(dir.file("narrow.dbf"), true, true);
  EXPECT_EQ(ErrorOf([&] { src.CopyRecordTo(narrow); }),
            "Record length of table " + narrow.FileName() + " does not match table " + src.FileName());
  // The length check comes before anything is appended, so a refused copy leaves the target as it
  // was.
  EXPECT_EQ(narrow.RecordCount(), 0);

  // A wider table whose first fields are this layout: the copy fills them,
  // the rest start blank, whatever the target's buffer held.
  orvex::CreateTable(dir.file("wide.dbf"),
                     {{"NAME", 'C', 10}, {"NOTE", 'M'}, {"EXTRA", 'C', 8}, {"MORE", 'M'}}, fox);
  XDO_dBHandler wide(dir.file("wide.dbf"), true, true);
  wide.BlankRecord();
  wide.SetTextByName("EXTRA", "kept");
  wide.SetTextByName("MORE", "memo of the wide table's own record");
  wide.Append();
  // Loads the wide table's own record, with EXTRA and MORE filled, so that leftovers from the
  // buffer would show up in the copy.
  wide.GoTo(1);
  src.GoTo(3);
  src.CopyRecordTo(wide);
  ASSERT_EQ(wide.RecordCount(), 2);
  wide.GoTo(2);
  EXPECT_EQ(wide.TextByName("NAME"), "with");
  EXPECT_EQ(wide.TextByName("NOTE"), src.TextByName("NOTE"));
  EXPECT_EQ(wide.TextByName("EXTRA"), "");
  EXPECT_EQ(wide.TextByName("MORE"), "");
  // The copied memo went into the same memo file, so the text already there is read again to see
  // that it was not overwritten.
  wide.GoTo(1);
  EXPECT_EQ(wide.TextByName("MORE"), "memo of the wide table's own record");
}

TEST(HandlerRename, RenamesTheTableAndItsMemo) {
  TempDir dir;
  orvex::CreateOptions fox;
  fox.Version = 0xF5;
  orvex::CreateTable(dir.file("KLIENT.DBF"), {{"NAME", 'C', 10}, {"NOTE", 'M'}}, fox);
  XDO_dBHandler h(dir.file("KLIENT.DBF"), true, true);
  h.BlankRecord();
  h.SetTextByName("NOTE", "memo");
  h.Append();
  h.RenameTo(dir.file("NEWNAME.DBF"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("NEWNAME.DBF")));
  // The memo may carry its extension in either case; on a file system that tells case apart these
  // are two different names.
  EXPECT_TRUE(std::filesystem::exists(dir.file("NEWNAME.fpt")) ||
              std::filesystem::exists(dir.file("NEWNAME.FPT")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("KLIENT.DBF")));
  // Read through the same handler, which must go on working with the table and memo under their
  // new names without being opened again.
  h.GoTo(1);
  EXPECT_EQ(h.TextByName("NOTE"), "memo");
}

TEST(HandlerPassword, PlainTablesStayPlain) {
  TempDir dir;
  XDO_dBHandler h(MakeTable(dir, {"a"}), true, true);
  h.SetPassword("");
  // A password cannot be put on a plain table this way: the call raises an error instead of
  // accepting it.
  EXPECT_THROW(h.SetPassword("secret"), ECorvaneEncryption);
}

}  // namespace
