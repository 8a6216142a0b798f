// TDataSet over the in-memory set: opening, navigation and its ends, the edit
// state machine with its events, insert/append/delete, bookmarks, search,
// filtering, counts and DisableControls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/db_datasource.h"
#include "tests/platform/db_memory_dataset.h"

namespace orvex::test {
namespace {

// The order of the columns matters: LoadRow and AppendRecord take their values by position.
std::vector<MemoryColumn> Columns() {
  return {{"ID", TFieldType::Integer},     {"NAME", TFieldType::String, 20}, {"AMOUNT", TFieldType::Float},
          {"ACTIVE", TFieldType::Boolean}, {"DAY", TFieldType::Date},        {"NOTE", TFieldType::Memo}};
}

std::string NameOf(int i) {
  char buf[16];
  // Three digits give names of equal length from Name001 to Name300. The prefix searches below
  // depend on it: "Name12" first matches Name120, because row 12 is called Name012.
  std::snprintf(buf, sizeof buf, "Name%03d", i);
  return buf;
}

// Row i has ID i, amount 1.5 * i, ACTIVE set for even i and a day i days after 1 January 2020, so
// row 30 falls on 31 January. Stored rows are counted from 0, which puts ID i at index i - 1. Many
// expected values below follow from these formulas.
void Load(TMemoryDataSet& ds, int count) {
  for (int i = 1; i <= count; ++i) {
    ds.LoadRow({i, NameOf(i), i * 1.5, i % 2 == 0, Variant::FromDateTime(EncodeDate(2020, 1, 1) + i),
                "note " + std::to_string(i)});
  }
}

int Id(TDataSet& ds) {
  return ds.FieldByName("ID")->AsInteger();
}

// Records every event of the set by name, in order.
struct EventLog {
  std::vector<std::string> names;
  // Set by Attach. While it is null the destructor has no handlers to remove.
  TDataSet* attached = nullptr;
  EventLog() = default;
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;
  // The set may outlive the log: its handlers must not.
  ~EventLog() {
    // The handlers hold the address of this log, so they are cleared before it goes. The set must
    // still exist at this point, which holds as long as the log is declared after the set.
    if (attached == nullptr) return;
    for (auto* e :
         {&attached->BeforeOpen, &attached->AfterOpen, &attached->BeforeClose, &attached->AfterClose,
          &attached->BeforeInsert, &attached->AfterInsert, &attached->BeforeEdit, &attached->AfterEdit,
          &attached->BeforePost, &attached->AfterPost, &attached->BeforeCancel, &attached->AfterCancel,
          &attached->BeforeDelete, &attached->AfterDelete, &attached->BeforeScroll, &attached->AfterScroll,
          &attached->OnNewRecord}) {
      *e = nullptr;
    }
  }
  // Replaces handlers already assigned to these events. Filter, calculation and error handlers are
  // not touched, and a test that needs its own handler for one of these events has to assign it
  // after this call.
  void Attach(TDataSet& ds) {
    attached = &ds;
    // Builds one handler per event. The log is captured by address, which is why it can't be
    // copied, and the name is a pointer to a literal that outlives the handler.
    const auto on = [this](const char* name) { return [this, name](TDataSet&) { names.push_back(name); }; };
    ds.BeforeOpen = on("BeforeOpen");
    ds.AfterOpen = on("AfterOpen");
    ds.BeforeClose = on("BeforeClose");
    ds.AfterClose = on("AfterClose");
    ds.BeforeInsert = on("BeforeInsert");
    ds.AfterInsert = on("AfterInsert");
    ds.BeforeEdit = on("BeforeEdit");
    ds.AfterEdit = on("AfterEdit");
    ds.BeforePost = on("BeforePost");
    ds.AfterPost = on("AfterPost");
    ds.BeforeCancel = on("BeforeCancel");
    ds.AfterCancel = on("AfterCancel");
    ds.BeforeDelete = on("BeforeDelete");
    ds.AfterDelete = on("AfterDelete");
    ds.BeforeScroll = on("BeforeScroll");
    ds.AfterScroll = on("AfterScroll");
    ds.OnNewRecord = on("OnNewRecord");
  }
  // Hands over the events so far and leaves the list empty, so each check sees only what happened
  // since the previous one.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(names);
    return out;
  }
};

using Events = std::vector<std::string>;
using TDataSetErrorEvent = TDataSet::TDataSetErrorEvent;

class DataSetTest : public ::testing::Test {
 protected:
  TMemoryDataSet ds{Columns()};
  // The tests start in browse state on the first of 300 records, so MoveBy(n) right after the
  // start leads to ID n + 1.
  void SetUp() override {
    Load(ds, 300);
    ds.Open();
  }
};

TEST(DataSetOpen, OpensOnTheFirstRecordWithDefaultFieldsAndClosesThemAgain) {
  TMemoryDataSet ds(Columns());
  Load(ds, 3);
  EventLog log;
  log.Attach(ds);
  ds.Open();
  // Opening lands on a record and reports AfterScroll, but without a BeforeScroll, since there was
  // no record to leave.
  EXPECT_EQ(log.Take(), (Events{"BeforeOpen", "AfterOpen", "AfterScroll"}));
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  EXPECT_TRUE(ds.DefaultFields());
  EXPECT_EQ(ds.FieldCount(), 6);
  EXPECT_EQ(Id(ds), 1);
  EXPECT_TRUE(ds.Bof());
  EXPECT_FALSE(ds.Eof());
  ds.Close();
  EXPECT_EQ(log.Take(), (Events{"BeforeClose", "AfterClose"}));
  EXPECT_EQ(ds.State(), TDataSetState::Inactive);
  // Default fields are made from the columns by Open and dropped by Close, so pointers to them
  // don't outlive the open set.
  EXPECT_EQ(ds.FieldCount(), 0);
}

TEST(DataSetOpen, PersistentFieldsStayAndAnUnknownOneKeepsTheSetClosed) {
  TMemoryDataSet ds(Columns());
  Load(ds, 2);
  // A single field added by hand switches default fields off: the other columns then have no field
  // at all, which is why ID is not found below.
  TStringField* name = ds.AddField<TStringField>("NAME", 20);
  ds.Open();
  EXPECT_FALSE(ds.DefaultFields());
  EXPECT_EQ(ds.FieldCount(), 1);
  EXPECT_EQ(name->AsString(), "Name001");
  EXPECT_EQ(ds.FindField("ID"), nullptr);
  ds.Close();
  EXPECT_EQ(ds.FieldCount(), 1);

  // The field has no column to bind to. The error shows up at Open and not when the field is
  // added, and the set must fall back to inactive.
  ds.AddField<TIntegerField>("MISSING");
  try {
    ds.Open();
    FAIL() << "open succeeded";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'MISSING' not found");
  }
  EXPECT_FALSE(ds.Active());
}

// Field classes are checked against the column types at Open; adding the wrong class raises
// nothing yet.
TEST(DataSetOpen, AFieldOfTheWrongClassIsATypeMismatch) {
  TMemoryDataSet ds(Columns());
  ds.AddField<TStringField>("ID", 10);
  try {
    ds.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Type mismatch for field 'ID', expecting: String actual: Integer");
  }
  EXPECT_FALSE(ds.Active());
}

TEST(DataSetOpen, ClosedSetRefusesWorkAndOpenSetRefusesNewFields) {
  TMemoryDataSet ds(Columns());
  EXPECT_THROW(ds.First(), EDatabaseError);
  try {
    ds.Edit();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot perform this operation on a closed dataset");
  }
  ds.Open();
  try {
    ds.AddField<TIntegerField>("ID");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot perform this operation on an open dataset");
  }
}

// With no record there is nothing to move to, so both end flags are set and moves do nothing
// instead of failing. Fields can still be read and give null. Only an operation that needs a
// record, such as Delete, is refused.
TEST(DataSetOpen, EmptySetIsAtBothEnds) {
  TMemoryDataSet ds(Columns());
  ds.Open();
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Bof());
  EXPECT_TRUE(ds.Eof());
  ds.Next();
  ds.Last();
  EXPECT_TRUE(ds.Bof() && ds.Eof());
  EXPECT_TRUE(ds.FieldByName("NAME")->IsNull());
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "");
  EXPECT_TRUE(ds.GetBookmark().empty());
  try {
    ds.Delete();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot perform this operation on an empty dataset");
  }
}

TEST_F(DataSetTest, WalksForwardAndBackThroughEveryRecord) {
  int count = 0;
  // Eof becomes true only when Next finds no further record, so the loop body also runs for record
  // 300.
  for (ds.First(); !ds.Eof(); ds.Next()) EXPECT_EQ(Id(ds), ++count);
  EXPECT_EQ(count, 300);
  EXPECT_EQ(Id(ds), 300);  // Eof leaves the last record current
  // Walks down with the count left by the first loop: it is compared while still 300 and lowered
  // afterwards, and ends at 0 once record 1 has been seen.
  for (ds.Last(); !ds.Bof(); ds.Prior()) EXPECT_EQ(Id(ds), count--);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Id(ds), 1);
}

TEST_F(DataSetTest, BofAndEofFollowTheLastMove) {
  struct Case {
    const char* what;
    // Each move first goes to a known place, because the cases share one set and start where the
    // previous one stopped.
    std::function<void()> move;
    int id;
    bool bof;
    bool eof;
  };
  // The flags tell how the position was reached, not only where it is. First sets Bof, and so does
  // a Prior that finds nothing, but coming back to record 1 with Next and Prior leaves it false.
  // Eof works in the same way at the other end.
  const std::vector<Case> cases = {
      {"First", [&] { ds.First(); }, 1, true, false},
      {"Prior at first",
       [&] {
         ds.First();
         ds.Prior();
       },
       1, true, false},
      {"Next after first",
       [&] {
         ds.First();
         ds.Next();
       },
       2, false, false},
      {"Next then Prior",
       [&] {
         ds.First();
         ds.Next();
         ds.Prior();
       },
       1, false, false},
      {"Last", [&] { ds.Last(); }, 300, false, true},
      {"Next at last",
       [&] {
         ds.Last();
         ds.Next();
       },
       300, false, true},
      {"Prior after last",
       [&] {
         ds.Last();
         ds.Prior();
       },
       299, false, false},
      {"MoveBy beyond end",
       [&] {
         ds.First();
         ds.MoveBy(1000);
       },
       300, false, true},
      {"MoveBy before start",
       [&] {
         ds.Last();
         ds.MoveBy(-1000);
       },
       1, true, false},
      {"MoveBy 0",
       [&] {
         ds.First();
         ds.MoveBy(5);
         ds.MoveBy(0);
       },
       6, false, false},
  };
  for (const Case& c : cases) {
    c.move();
    EXPECT_EQ(Id(ds), c.id) << c.what;
    EXPECT_EQ(ds.Bof(), c.bof) << c.what;
    EXPECT_EQ(ds.Eof(), c.eof) << c.what;
  }
}

TEST_F(DataSetTest, MoveByReturnsTheDistanceMoved) {
  ds.First();
  EXPECT_EQ(ds.MoveBy(10), 10);
  EXPECT_EQ(Id(ds), 11);
  EXPECT_EQ(ds.MoveBy(-4), -4);
  EXPECT_EQ(Id(ds), 7);
  // From record 7 only 300 - 7 = 293 steps are left, and the result reports those and not the 400
  // asked for.
  EXPECT_EQ(ds.MoveBy(400), 293);
  EXPECT_EQ(ds.MoveBy(1), 0);
}

// BeforeScroll and AfterScroll don't always come in pairs: the second follows only when the
// position has really changed.
TEST_F(DataSetTest, ScrollEventsSurroundEachMove) {
  EventLog log;
  log.Attach(ds);
  ds.Next();
  ds.Last();
  EXPECT_EQ(log.Take(), (Events{"BeforeScroll", "AfterScroll", "BeforeScroll", "AfterScroll"}));
  ds.Next();  // at the end: asked, but nothing moves
  EXPECT_EQ(log.Take(), (Events{"BeforeScroll"}));
}

TEST_F(DataSetTest, EditPostWritesTheRecordWithEventsInOrder) {
  ds.MoveBy(9);
  EventLog log;
  log.Attach(ds);
  ds.Edit();
  EXPECT_EQ(ds.State(), TDataSetState::Edit);
  // Entering edit state is not a change in itself; the first assignment to a field makes the
  // record modified.
  EXPECT_FALSE(ds.Modified());
  ds.FieldByName("NAME")->SetAsString("Changed");
  EXPECT_TRUE(ds.Modified());
  EXPECT_EQ(ds.FieldByName("NAME")->OldValue().AsString(), "Name010");
  ds.Post();
  EXPECT_EQ(log.Take(), (Events{"BeforeEdit", "AfterEdit", "BeforePost", "AfterPost"}));
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  // StoredText reads the stored row, counted from 0, and not the edit buffer, so this shows that
  // Post wrote the value through.
  EXPECT_EQ(ds.StoredText(9, "NAME"), "Changed");
  EXPECT_EQ(Id(ds), 10);
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Changed");
}

TEST_F(DataSetTest, CancelRestoresTheStoredRecord) {
  ds.MoveBy(4);
  ds.Edit();
  ds.FieldByName("AMOUNT")->SetAsFloat(99);
  EventLog log;
  log.Attach(ds);
  ds.Cancel();
  EXPECT_EQ(log.Take(), (Events{"BeforeCancel", "AfterCancel"}));
  // Record 5 was loaded with 5 * 1.5 = 7.5, which replaces the 99 that was never posted.
  EXPECT_DOUBLE_EQ(ds.FieldByName("AMOUNT")->AsFloat(), 7.5);
  ds.Cancel();  // nothing to cancel in browse state
  EXPECT_TRUE(log.Take().empty());
}

// In browse state both the assignment to a field and Post are refused with the same message.
TEST_F(DataSetTest, WritingOutsideEditIsRefused) {
  try {
    ds.FieldByName("NAME")->SetAsString("x");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Dataset not in edit or insert mode");
  }
  try {
    ds.Post();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Dataset not in edit or insert mode");
  }
}

TEST_F(DataSetTest, MovingAwayPostsAModifiedRecordAndCancelsAnUntouchedOne) {
  ds.Edit();
  ds.FieldByName("NAME")->SetAsString("Moved");
  ds.Next();
  EXPECT_EQ(ds.StoredText(0, "NAME"), "Moved");
  EXPECT_EQ(Id(ds), 2);

  EventLog log;
  log.Attach(ds);
  ds.Edit();
  ds.Next();
  // The untouched edit is cancelled completely before the move begins, so a BeforeScroll handler
  // already finds the set in browse state.
  EXPECT_EQ(log.Take(), (Events{"BeforeEdit", "AfterEdit", "BeforeCancel", "AfterCancel", "BeforeScroll",
                                "AfterScroll"}));
}

TEST_F(DataSetTest, AppendAddsAtTheEndAndFillsFromOnNewRecord) {
  ds.OnNewRecord = [](TDataSet& d) { d.FieldByName("ID")->SetAsInteger(1000); };
  // Starts as true so that the check for false also proves that the handler ran.
  bool modifiedAfterInsert = true;
  ds.AfterInsert = [&](TDataSet& d) { modifiedAfterInsert = d.Modified(); };
  ds.MoveBy(50);
  ds.Append();
  EXPECT_EQ(ds.State(), TDataSetState::Insert);
  EXPECT_FALSE(modifiedAfterInsert);  // OnNewRecord's values do not count as changes
  EXPECT_EQ(Id(ds), 1000);
  EXPECT_TRUE(ds.FieldByName("NAME")->IsNull());
  ds.FieldByName("NAME")->SetAsString("Appended");
  ds.Post();
  EXPECT_EQ(ds.StoredCount(), 301);
  // The old rows take indexes 0 to 299, so the appended one stands at 300 even though the set was
  // on record 51 when Append was called.
  EXPECT_EQ(ds.StoredText(300, "NAME"), "Appended");
  EXPECT_EQ(Id(ds), 1000);
  // After the post the new record is both current and last. Next therefore only sets Eof, and
  // Prior leads to the former last record.
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  ds.Prior();
  EXPECT_EQ(Id(ds), 300);
}

TEST_F(DataSetTest, InsertPutsTheRecordBeforeTheCurrentOne) {
  // Record 3 is current, so the new one goes between 2 and 3. The moves below check both
  // neighbours.
  ds.MoveBy(2);
  ds.Insert();
  ds.FieldByName("ID")->SetAsInteger(500);
  ds.Post();
  EXPECT_EQ(Id(ds), 500);
  ds.Prior();
  EXPECT_EQ(Id(ds), 2);
  ds.Next();
  ds.Next();
  EXPECT_EQ(Id(ds), 3);
}

// An append counts as a move away from the current record, with BeforeScroll ahead of OnNewRecord
// and AfterScroll at the end. Cancelling is a move as well. It goes to the last record and not
// back to record 1, where the append began.
TEST_F(DataSetTest, CancelledAppendLeavesNothingAndReturnsToTheLastRecord) {
  ds.First();
  EventLog log;
  log.Attach(ds);
  ds.Append();
  EXPECT_EQ(log.Take(),
            (Events{"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}));
  ds.FieldByName("ID")->SetAsInteger(7);
  ds.Cancel();
  EXPECT_EQ(log.Take(), (Events{"BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll"}));
  EXPECT_EQ(ds.StoredCount(), 300);
  EXPECT_EQ(Id(ds), 300);
}

TEST_F(DataSetTest, AnAppendedRecordThatWasChangedIsPostedByFirst) {
  // An after-insert handler that fills a key makes the new record a change.
  ds.AfterInsert = [](TDataSet& d) { d.FieldByName("ID")->SetAsInteger(15); };
  // AfterInsert runs once the initial values are in place, so what it assigns counts as a change,
  // unlike values from OnNewRecord. First then posts the record instead of cancelling it, which
  // brings the count to 301.
  ds.Append();
  ds.First();
  EXPECT_EQ(ds.StoredCount(), 301);
  EXPECT_EQ(Id(ds), 1);
}

TEST_F(DataSetTest, EditOnAnEmptySetInserts) {
  TMemoryDataSet empty(Columns());
  empty.Open();
  // There is no record to edit, so Edit starts a new one and Post adds it.
  empty.Edit();
  EXPECT_EQ(empty.State(), TDataSetState::Insert);
  empty.FieldByName("ID")->SetAsInteger(1);
  empty.Post();
  EXPECT_EQ(empty.StoredCount(), 1);
  EXPECT_FALSE(empty.IsEmpty());
}

// After a delete the following record becomes current: 11 after record 10. At the end there is
// none, so deleting 300 leads back to 299, and deleting that one, edit and all, leads to 298.
TEST_F(DataSetTest, DeleteMovesToTheNextRecordOrTheNewLast) {
  EventLog log;
  ds.MoveBy(9);
  log.Attach(ds);
  ds.Delete();
  EXPECT_EQ(log.Take(), (Events{"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
  EXPECT_EQ(ds.StoredCount(), 299);
  EXPECT_EQ(Id(ds), 11);
  ds.Last();
  ds.Delete();
  EXPECT_EQ(Id(ds), 299);
  ds.Edit();  // deleting while editing drops the edit with the record
  ds.FieldByName("NAME")->SetAsString("gone");
  ds.Delete();
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  EXPECT_EQ(Id(ds), 298);
}

TEST_F(DataSetTest, DeleteInInsertStateCancelsTheNewRecord) {
  ds.Append();
  // The new record was never stored, so only the insert is undone and the count stays at 300.
  ds.Delete();
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  EXPECT_EQ(ds.StoredCount(), 300);
}

TEST_F(DataSetTest, ReadOnlySetRefusesChanges) {
  // The refusal must come before the state changes: the set is still in browse state after each
  // attempt.
  ds.ReadOnlySet = true;
  for (const auto& op :
       std::vector<std::function<void()>>{[&] { ds.Edit(); }, [&] { ds.Append(); }, [&] { ds.Insert(); }}) {
    try {
      op();
      FAIL();
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), "Cannot modify a read-only dataset");
    }
    EXPECT_EQ(ds.State(), TDataSetState::Browse);
  }
}

TEST_F(DataSetTest, PostErrorHandlerDecidesFailAbortOrRetry) {
  ds.Edit();
  ds.FieldByName("NAME")->SetAsString("x");
  // The counter makes the next post fail once. With no handler the error reaches the caller and
  // the set stays in edit state, so the pending change can be posted again, as the rest of the
  // test does.
  ds.FailPosts = 1;
  EXPECT_THROW(ds.Post(), EDatabaseError);
  EXPECT_EQ(ds.State(), TDataSetState::Edit);

  ds.FailPosts = 1;
  // The action set by the handler decides what the caller sees: Abort replaces the database error
  // with EAbort.
  ds.OnPostError = [](TDataSet&, EDatabaseError&, TDataAction& a) { a = TDataAction::Abort; };
  EXPECT_THROW(ds.Post(), EAbort);

  int calls = 0;
  // Two refusals, each answered with Retry, mean two handler calls, and the third attempt inside
  // the same Post succeeds.
  ds.FailPosts = 2;
  ds.OnPostError = [&](TDataSet&, EDatabaseError& e, TDataAction& a) {
    EXPECT_STREQ(e.what(), "Post refused");
    ++calls;
    a = TDataAction::Retry;
  };
  ds.Post();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(ds.StoredText(0, "NAME"), "x");
}

TEST_F(DataSetTest, EditAndDeleteErrorHandlersSeeTheFailure) {
  struct Case {
    const char* what;
    // Pointers to members let one loop body drive both operations: this one selects the counter of
    // failures to provoke, the next one the handler to install.
    int TMemoryDataSet::*failures;
    TDataSetErrorEvent TDataSet::*handler;
    std::function<void()> run;
    const char* message;
  };
  // The order matters. The count of 300 is checked in each round before the successful run, so the
  // case that really removes a record has to come last.
  const std::vector<Case> cases = {
      {"edit", &TMemoryDataSet::FailEdits, &TDataSet::OnEditError, [&] { ds.Edit(); }, "Edit refused"},
      {"delete", &TMemoryDataSet::FailDeletes, &TDataSet::OnDeleteError, [&] { ds.Delete(); },
       "Delete refused"},
  };
  for (const Case& c : cases) {
    std::string seen;
    ds.*c.handler = [&](TDataSet&, EDatabaseError& e, TDataAction& a) {
      seen = e.what();
      a = TDataAction::Fail;
    };
    ds.*c.failures = 1;
    try {
      c.run();
      ADD_FAILURE() << c.what;
    } catch (const EDatabaseError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(seen, c.message) << c.what;
    // A failed Edit must not leave the set half way into edit state, and a failed Delete must not
    // lose the record.
    EXPECT_EQ(ds.State(), TDataSetState::Browse) << c.what;
    EXPECT_EQ(ds.StoredCount(), 300) << c.what;
    ds.*c.failures = 2;
    ds.*c.handler = [](TDataSet&, EDatabaseError&, TDataAction& a) { a = TDataAction::Retry; };
    c.run();  // the third attempt succeeds
    ds.*c.handler = nullptr;
    // Ends the edit that the first case opened, so that the delete case starts in browse state.
    // After the delete it does nothing.
    ds.Cancel();
  }
  EXPECT_EQ(ds.StoredCount(), 299);
}

// The edit is given up before the delete is tried. When the delete then fails, the record is still
// there, but with its stored name and without the pending one.
TEST_F(DataSetTest, AFailedDeleteWhileEditingLeavesTheSetBrowsing) {
  ds.Edit();
  ds.FieldByName("NAME")->SetAsString("dropped");
  ds.FailDeletes = 1;
  EXPECT_THROW(ds.Delete(), EDatabaseError);
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Name001");
  EXPECT_EQ(ds.StoredCount(), 300);
}

// Lookup has to read record 200 while record 1 has unsaved changes. Unlike a move it must neither
// post nor cancel them, and the later Post must write to record 1 and not to the one looked up.
TEST_F(DataSetTest, LookupDuringAnEditKeepsTheEdit) {
  ds.Edit();
  ds.FieldByName("NAME")->SetAsString("pending");
  EXPECT_EQ(ds.Lookup("ID", 200, "NAME").AsString(), "Name200");
  EXPECT_EQ(ds.State(), TDataSetState::Edit);
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "pending");
  ds.Post();
  EXPECT_EQ(ds.StoredText(0, "NAME"), "pending");
  EXPECT_EQ(ds.StoredText(199, "NAME"), "Name200");
}

TEST_F(DataSetTest, RefreshRereadsTheCurrentRecord) {
  ds.MoveBy(3);
  // Changes the stored row behind the set's back, at index 3 for record 4, so that the buffer and
  // the store differ.
  ds.OverwriteRow(3, {4, "Rewritten"});
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Name004");  // the buffer still holds what was read
  ds.Refresh();
  EXPECT_EQ(Id(ds), 4);
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Rewritten");
}

TEST_F(DataSetTest, EditStartsFromTheStoredRecord) {
  // The buffer still holds Name001 from opening. Edit reads the record again, so the user doesn't
  // work on outdated values.
  ds.OverwriteRow(0, {1, "Stored"});
  ds.Edit();
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Stored");
  ds.Cancel();
}

TEST_F(DataSetTest, CloseWhileEditingDropsTheEdit) {
  ds.Edit();
  ds.FieldByName("NAME")->SetAsString("lost");
  // Closing is not like moving away: even a modified record is dropped and not posted. StoredText
  // can still be read on the closed set.
  ds.Close();
  EXPECT_EQ(ds.StoredText(0, "NAME"), "Name001");
}

TEST_F(DataSetTest, BookmarksReturnToTheirRecordAndCompareInOrder) {
  ds.MoveBy(41);
  // A bookmark marks the record, so it still leads to record 42 after moves elsewhere, and
  // bookmarks compare in the order of the records.
  const TBookmark at42 = ds.GetBookmark();
  ds.Next();
  const TBookmark at43 = ds.GetBookmark();
  ds.Last();
  ds.GotoBookmark(at42);
  EXPECT_EQ(Id(ds), 42);
  EXPECT_LT(ds.CompareBookmarks(at42, at43), 0);
  EXPECT_GT(ds.CompareBookmarks(at43, at42), 0);
  EXPECT_EQ(ds.CompareBookmarks(at42, at42), 0);
  // An empty bookmark sorts before a real one and equals another empty one.
  EXPECT_LT(ds.CompareBookmarks(TBookmark(), at42), 0);
  EXPECT_EQ(ds.CompareBookmarks(TBookmark(), TBookmark()), 0);
  EXPECT_TRUE(ds.BookmarkValid(at42));
  // Record 42 is current after GotoBookmark, so this removes the bookmarked record itself. The
  // bookmark must then be reported as invalid and not lead to the record that moved up.
  ds.Delete();
  EXPECT_FALSE(ds.BookmarkValid(at42));
  try {
    ds.GotoBookmark(at42);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Record not found");
  }
  ds.GotoBookmark(TBookmark());  // an empty bookmark goes nowhere
}

TEST_F(DataSetTest, NoBookmarkForARecordBeingInserted) {
  ds.Append();
  // A record that is not yet posted has no stored place a bookmark could lead back to.
  EXPECT_TRUE(ds.GetBookmark().empty());
}

TEST_F(DataSetTest, RecNoAndRecordCount) {
  EXPECT_EQ(ds.RecordCount(), 300);
  ds.MoveBy(99);
  // Record numbers count from 1: 99 steps from the first record lead to number 100. SetRecNo is
  // tried both forwards and backwards.
  EXPECT_EQ(ds.RecNo(), 100);
  ds.SetRecNo(250);
  EXPECT_EQ(Id(ds), 250);
  ds.SetRecNo(3);
  EXPECT_EQ(Id(ds), 3);
  ds.Close();
  EXPECT_THROW(ds.RecordCount(), EDatabaseError);
}

TEST_F(DataSetTest, LocateFindsByOneOrSeveralFieldsWithOptions) {
  struct Case {
    std::string fields;
    Variant values;
    // The first flag ignores case and the second accepts a value that is only the beginning of the
    // field.
    TLocateOptions options;
    int id;  // 0: not found
  };
  // The search covers the whole set and not just what follows the current record: "Name12" finds
  // 120 although the set stands behind it. Field names ignore case, since "name" is accepted and
  // only the value fails to match. The text "77" matches the integer 77, and several fields are
  // separated by semicolons with an array of values in the same order.
  const std::vector<Case> cases = {
      {"NAME", "Name123", {}, 123},
      {"name", "name123", {}, 0},
      {"NAME", "name123", {true, false}, 123},
      {"NAME", "Name12", {}, 0},
      {"NAME", "Name12", {false, true}, 120},
      {"NAME", "nAME2", {true, true}, 200},
      {"ID", 250, {}, 250},
      {"ID", "77", {}, 77},
      {"ID;ACTIVE", Variant::ArrayOf({10, true}), {}, 10},
      {"ID;ACTIVE", Variant::ArrayOf({11, true}), {}, 0},
      {"DAY", Variant::FromDateTime(EncodeDate(2020, 1, 31)), {}, 30},
      {"AMOUNT", 4.5, {}, 3},
  };
  for (const Case& c : cases) {
    ds.MoveBy(5);
    // A failed search must leave the set on the record where it began, so the ID is noted first.
    const int before = Id(ds);
    const bool found = ds.Locate(c.fields, c.values, c.options);
    EXPECT_EQ(found, c.id != 0) << c.fields << " " << c.values.AsString();
    EXPECT_EQ(Id(ds), c.id != 0 ? c.id : before) << c.fields << " " << c.values.AsString();
  }
}

TEST_F(DataSetTest, LocateRunsScrollEventsOnlyWhenFound) {
  EventLog log;
  log.Attach(ds);
  // A search without a hit must not be visible from outside, so even BeforeScroll stays silent,
  // unlike Next at the end of the set.
  EXPECT_FALSE(ds.Locate("NAME", "nobody", {}));
  EXPECT_TRUE(log.Take().empty());
  EXPECT_TRUE(ds.Locate("ID", 5, {}));
  EXPECT_EQ(log.Take(), (Events{"BeforeScroll", "AfterScroll"}));
  ds.Next();
  EXPECT_EQ(Id(ds), 6);
}

TEST_F(DataSetTest, LocateWithAnUnknownFieldFails) {
  try {
    ds.Locate("NOPE", 1, {});
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'NOPE' not found");
  }
}

TEST_F(DataSetTest, LookupReturnsValuesWithoutMoving) {
  ds.MoveBy(7);
  EXPECT_EQ(ds.Lookup("ID", 42, "NAME").AsString(), "Name042");
  EXPECT_EQ(Id(ds), 8);
  // With one result field Lookup returns the plain value; with several it returns an array in the
  // order in which the names are given. No match gives null.
  const Variant both = ds.Lookup("NAME", "Name010", "ID;AMOUNT");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both.Items()[0].AsInteger(), 10);
  EXPECT_DOUBLE_EQ(both.Items()[1].AsFloat(), 15.0);
  EXPECT_TRUE(ds.Lookup("NAME", "name010", "ID").IsNull());  // exact, case-sensitive
  ds.Next();
  EXPECT_EQ(Id(ds), 9);
}

TEST_F(DataSetTest, OnFilterRecordHidesRecordsWhileFiltered) {
  ds.OnFilterRecord = [](TDataSet& d, bool& accept) { accept = d.FieldByName("ID")->AsInteger() % 10 == 0; };
  EXPECT_EQ(ds.RecordCount(), 300);  // not filtered yet
  // Switching the filter on moves to the first accepted record, here 10. From then on counting,
  // moving and searching see only the 30 multiples of ten, so record 151 can't be located.
  // Switching it off returns to record 1.
  ds.SetFiltered(true);
  EXPECT_EQ(ds.RecordCount(), 30);
  EXPECT_EQ(Id(ds), 10);
  ds.Next();
  EXPECT_EQ(Id(ds), 20);
  ds.Last();
  EXPECT_EQ(Id(ds), 300);
  EXPECT_TRUE(ds.Locate("ID", 150, {}));
  EXPECT_FALSE(ds.Locate("ID", 151, {}));
  ds.SetFiltered(false);
  EXPECT_EQ(Id(ds), 1);
  EXPECT_EQ(ds.RecordCount(), 300);
}

TEST_F(DataSetTest, AFilterThatRejectsEverythingLeavesAnEmptyView) {
  ds.OnFilterRecord = [](TDataSet&, bool& accept) { accept = false; };
  // The handler hides the records without removing them, yet the set behaves like an empty one,
  // with both end flags set.
  ds.SetFiltered(true);
  EXPECT_TRUE(ds.IsEmpty());
  EXPECT_TRUE(ds.Bof() && ds.Eof());
}

TEST_F(DataSetTest, FilterTextAndOptionsAreKept) {
  ds.SetFilter("ID>5");
  ds.SetFilterOptions({true, true});
  EXPECT_EQ(ds.Filter(), "ID>5");
  EXPECT_TRUE(ds.FilterOptions().CaseInsensitive);
  EXPECT_TRUE(ds.FilterOptions().NoPartialCompare);
  // Setting the text and the options does not switch filtering on; that takes SetFiltered.
  EXPECT_FALSE(ds.Filtered());
}

TEST_F(DataSetTest, CalculatedFieldsAreComputedForEveryRecordRead) {
  // Fields can be added only to a closed set. ID and NAME are added by hand as well, because one
  // persistent field is enough to suppress the default ones.
  ds.Close();
  ds.AddField<TIntegerField>("ID");
  ds.AddField<TStringField>("NAME", 20);
  TFloatField* doubled = ds.AddField<TFloatField>("DOUBLED");
  doubled->SetFieldKind(TFieldKind::Calculated);
  int calcs = 0;
  ds.OnCalcFields = [&](TDataSet& d) {
    ++calcs;
    // During the handler the set is in its own state, which allows writing to the calculated field
    // although no edit is open.
    EXPECT_EQ(d.State(), TDataSetState::CalcFields);
    d.FieldByName("DOUBLED")->SetAsFloat(d.FieldByName("ID")->AsInteger() * 2.0);
  };
  ds.Open();
  EXPECT_GT(calcs, 0);
  ds.MoveBy(4);
  EXPECT_DOUBLE_EQ(doubled->AsFloat(), 10.0);
  ds.Edit();
  ds.FieldByName("ID")->SetAsInteger(21);
  EXPECT_DOUBLE_EQ(doubled->AsFloat(), 42.0);  // recomputed on the field change
  ds.Cancel();
  // Calculated fields can be searched like stored ones: 60 is twice 30, so record 30 is found.
  EXPECT_TRUE(ds.Locate("DOUBLED", 60.0, {}));
  EXPECT_EQ(Id(ds), 30);
}

TEST_F(DataSetTest, LookupFieldsTakeTheirValueFromTheOtherSet) {
  TMemoryDataSet codes({{"CODE", TFieldType::Integer}, {"TEXT", TFieldType::String, 10}});
  codes.LoadRow({0, "even"});
  codes.LoadRow({1, "odd"});
  codes.Open();
  TMemoryDataSet orders({{"ID", TFieldType::Integer}, {"KIND", TFieldType::Integer}});
  for (int i = 1; i <= 4; ++i) orders.LoadRow({i, i % 2});
  orders.AddField<TIntegerField>("ID");
  orders.AddField<TIntegerField>("KIND");
  TStringField* kindText = orders.AddField<TStringField>("KINDTEXT", 10);
  kindText->SetFieldKind(TFieldKind::Lookup);
  // The value of KIND is searched in the CODE column of the other set, and TEXT of the row found
  // becomes the field's value. Record 1 has KIND 1 % 2 = 1 and shows "odd", record 2 has 0 and
  // shows "even". The other set has to be open for this.
  kindText->LookupDataSet = &codes;
  kindText->KeyFields = "KIND";
  kindText->LookupKeyFields = "CODE";
  kindText->LookupResultField = "TEXT";
  orders.Open();
  EXPECT_EQ(kindText->AsString(), "odd");
  orders.Next();
  EXPECT_EQ(kindText->AsString(), "even");
}

TEST_F(DataSetTest, AppendRecordFillsFieldsInOrder) {
  // Values are assigned by position and posted at once, so the set is back in browse state. An
  // empty Variant leaves its field null, and values may be missing at the end: DAY and NOTE get
  // none here.
  ds.AppendRecord({301, "Three01", Variant(), true});
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  EXPECT_EQ(Id(ds), 301);
  EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "Three01");
  EXPECT_TRUE(ds.FieldByName("AMOUNT")->IsNull());
  EXPECT_TRUE(ds.FieldByName("ACTIVE")->AsBoolean());
}

TEST_F(DataSetTest, DisableControlsSilencesLinksUntilTheLastEnable) {
  // Counts the notifications a linked control would receive, by kind.
  struct Counter : TDataLink {
    int changes = 0;
    int scrolls = 0;
    int states = 0;
    void DataSetChanged() override { ++changes; }
    void DataSetScrolled(int) override { ++scrolls; }
    void EditingChanged() override { ++states; }
  };
  TDataSource source(&ds);
  Counter link;
  link.SetDataSource(&source);
  ds.DisableControls();
  // Calls nest, so this second one needs a second EnableControls. The first one below leaves the
  // controls disabled, and the moves and the edit made in between reach nobody.
  ds.DisableControls();
  ds.Next();
  ds.Last();
  ds.Edit();
  ds.Cancel();
  ds.First();
  ds.EnableControls();
  EXPECT_EQ(link.changes + link.scrolls + link.states, 0);
  EXPECT_TRUE(ds.ControlsDisabled());
  ds.Edit();
  // The last enable makes up for the silence with a single general change and one state change,
  // because the set is now in edit state. Skipped scrolls are not reported one by one.
  ds.EnableControls();
  EXPECT_FALSE(ds.ControlsDisabled());
  EXPECT_EQ(link.states, 1);  // the state changed while disabled
  EXPECT_EQ(link.changes, 1);
  EXPECT_EQ(link.scrolls, 0);
  EXPECT_TRUE(link.Editing());
}

}  // namespace
}  // namespace orvex::test
