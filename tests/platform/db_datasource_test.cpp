// Data sources and links: which notifications a link hears, the record window
// of a link with several buffers, the master link, circular links and the
// detaching of sources, links and sets in any order.
#include "platform/db_datasource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/platform/db_memory_dataset.h"

namespace orvex::test {
namespace {

// Drives in-memory data sets through data sources and compares what the attached links report or
// show with exact values. A call on a set travels through its source to the links, and
// RecordingLink turns what it hears into log lines, which Take hands over and clears. In
// DataSourceTest the link is attached before the set opens, so the opening is heard too.
// MasterDetailTest instead lets the master's notifications change the value that a filter on the
// detail set compares with.
std::vector<MemoryColumn> Columns() {
  return {{"ID", TFieldType::Integer}, {"NAME", TFieldType::String, 20}};
}

// IDs run from 1 to count in load order, so the row at zero-based position p holds ID p + 1 and
// name "N" plus that ID.
void Load(TMemoryDataSet& ds, int count) {
  for (int i = 1; i <= count; ++i) ds.LoadRow({i, "N" + std::to_string(i)});
}

// Writes every notification as a short line.
class RecordingLink : public TDataLink {
 public:
  std::vector<std::string> log;
  std::string pendingName;  // written into NAME by UpdateData

  // The swap leaves log empty, so the next call returns only what was heard since this one.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(log);
    return out;
  }

 protected:
  void ActiveChanged() override { log.push_back(Active() ? "active" : "inactive"); }
  void DataSetChanged() override { log.push_back("changed"); }
  void DataSetScrolled(int distance) override { log.push_back("scrolled " + std::to_string(distance)); }
  // A null field stands for the record as a whole and is logged as "-".
  void RecordChanged(TField* field) override {
    log.push_back("record " + (field ? field->FieldName() : "-"));
  }
  void EditingChanged() override { log.push_back(Editing() ? "editing" : "not editing"); }
  // The line is logged before the write, and an empty pendingName leaves the set untouched.
  void UpdateData() override {
    log.push_back("update");
    if (!pendingName.empty()) DataSet()->FieldByName("NAME")->SetAsString(pendingName);
  }
};

using Lines = std::vector<std::string>;

class DataSourceTest : public ::testing::Test {
 protected:
  // The order of these three members matters: source takes the address of ds, and destruction runs
  // backwards, so link goes first and ds last.
  TMemoryDataSet ds{Columns()};
  TDataSource source{&ds};
  RecordingLink link;
  void SetUp() override {
    Load(ds, 100);
    link.SetDataSource(&source);
  }
};

TEST_F(DataSourceTest, LinkHearsOpeningMovesEditsAndClosing) {
  ds.Open();
  EXPECT_EQ(link.Take(), (Lines{"active"}));
  ds.Next();  // a one-row window scrolls by one
  EXPECT_EQ(link.Take(), (Lines{"scrolled 1"}));
  // The jump from ID 2 to ID 100 is expected as a full change, not as a scroll by 98.
  ds.Last();
  EXPECT_EQ(link.Take(), (Lines{"changed"}));
  ds.Edit();
  EXPECT_EQ(link.Take(), (Lines{"editing", "record -"}));
  ds.FieldByName("NAME")->SetAsString("x");
  EXPECT_EQ(link.Take(), (Lines{"record NAME"}));
  // The link is asked for its pending input while the set is still editing; only then does the
  // edit state end and the data refresh.
  ds.Post();
  EXPECT_EQ(link.Take(), (Lines{"update", "not editing", "changed"}));
  ds.Edit();
  link.Take();
  // Closing during an edit drops it: no "update" line appears, so links are not asked for input.
  ds.Close();
  EXPECT_EQ(link.Take(), (Lines{"inactive", "not editing"}));
}

TEST_F(DataSourceTest, UpdateDataWritesPendingInputBeforePost) {
  ds.Open();
  ds.Edit();
  link.pendingName = "typed";
  ds.Post();
  EXPECT_EQ(ds.StoredText(0, "NAME"), "typed");
  // The link's own write does not come back to it as a record change.
  const Lines lines = link.Take();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "record NAME"), 0);
}

TEST_F(DataSourceTest, SourceStateAndEventsFollowTheSet) {
  std::vector<TDataSetState> states;
  int dataChanges = 0;
  TField* changedField = nullptr;
  source.OnStateChange = [&](TDataSource& s) { states.push_back(s.State()); };
  source.OnDataChange = [&](TDataSource&, TField* f) {
    ++dataChanges;
    changedField = f;
  };
  ds.Open();
  ds.Edit();
  ds.FieldByName("ID")->SetAsInteger(5);
  // Checked before Cancel, because a later data change overwrites changedField.
  EXPECT_EQ(changedField, ds.FieldByName("ID"));
  ds.Cancel();
  EXPECT_EQ(states,
            (std::vector<TDataSetState>{TDataSetState::Browse, TDataSetState::Edit, TDataSetState::Browse}));
  EXPECT_GE(dataChanges, 3);
}

TEST_F(DataSourceTest, DisabledSourcePassesNothingAndReportsInactive) {
  ds.Open();
  link.Take();
  // The set itself stays open; only the source's view of it turns inactive.
  source.SetEnabled(false);
  EXPECT_EQ(source.State(), TDataSetState::Inactive);
  EXPECT_EQ(link.Take(), (Lines{"inactive"}));
  ds.Next();
  ds.Edit();
  EXPECT_TRUE(link.Take().empty());
  // Enabling brings the link up to the present state. The set began editing while the source was
  // disabled, so "editing" follows "active", while the missed move gets no line of its own.
  source.SetEnabled(true);
  EXPECT_EQ(link.Take(), (Lines{"active", "editing"}));
}

TEST_F(DataSourceTest, AnErrorInALinkReachesTheCallerAndLeavesTheSetUsable) {
  struct Throwing : TDataLink {
    bool armed = false;
    // Throws only once armed, so that opening and the first move pass undisturbed.
    void DataSetChanged() override {
      if (armed) throw EDatabaseError("link failed");
    }
  } throwing;
  throwing.SetDataSource(&source);
  ds.Open();
  ds.MoveBy(3);
  throwing.armed = true;
  try {
    ds.First();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "link failed");
  }
  throwing.armed = false;
  // The move had already taken effect when the link threw: the set is on ID 1, in browse state,
  // and can move on.
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 1);
  ds.Next();
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
}

TEST_F(DataSourceTest, LinkEditFollowsAutoEditAndReadOnly) {
  ds.Open();
  source.AutoEdit = false;
  // A refused edit is reported by the return value, not by an exception, and leaves the set
  // browsing.
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  source.AutoEdit = true;
  link.ReadOnly = true;
  EXPECT_FALSE(link.Edit());
  link.ReadOnly = false;
  EXPECT_TRUE(link.Edit());
  EXPECT_EQ(ds.State(), TDataSetState::Edit);
}

TEST_F(DataSourceTest, ARecordWindowShowsConsecutiveRowsAroundTheActiveOne) {
  link.SetBufferCount(5);
  ds.Open();
  EXPECT_EQ(ds.BufferCount(), 5);
  // Field reads follow the link's active record, so the helper steps it through the window to
  // collect the IDs. It must put the old position back, or later reads through ds would come from
  // the last row visited.
  const auto rows = [&] {
    std::vector<int> ids;
    const int active = link.ActiveRecord();
    for (int r = 0; r < link.RecordCount(); ++r) {
      link.SetActiveRecord(r);
      ids.push_back(ds.FieldByName("ID")->AsInteger());
    }
    link.SetActiveRecord(active);
    return ids;
  };
  EXPECT_EQ(rows(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(link.ActiveRecord(), 0);
  // Four steps from slot 0 end on slot 4, the last of the window, so nothing has scrolled yet and
  // the next step must.
  ds.MoveBy(4);
  EXPECT_EQ(link.ActiveRecord(), 4);
  link.Take();
  ds.Next();  // the window scrolls one row
  EXPECT_EQ(link.Take(), (Lines{"scrolled 1"}));
  EXPECT_EQ(rows(), (std::vector<int>{2, 3, 4, 5, 6}));
  EXPECT_EQ(link.ActiveRecord(), 4);
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 6);
  ds.MoveBy(-2);
  EXPECT_EQ(link.ActiveRecord(), 2);
  ds.Last();
  EXPECT_EQ(rows(), (std::vector<int>{96, 97, 98, 99, 100}));
  EXPECT_EQ(link.ActiveRecord(), 4);
  // From ID 100 in slot 4, four steps back reach the top of the window at 96; the other three
  // scroll it to start at 93.
  ds.MoveBy(-7);
  EXPECT_EQ(rows(), (std::vector<int>{93, 94, 95, 96, 97}));
  EXPECT_EQ(link.ActiveRecord(), 0);
  // The bookmark is that of the current record, ID 93, so only the window moves: 93 goes to the
  // middle slot 2, with 91 and 92 above it.
  ds.GotoBookmark(ds.GetBookmark());  // centred
  EXPECT_EQ(rows(), (std::vector<int>{91, 92, 93, 94, 95}));
  EXPECT_EQ(link.ActiveRecord(), 2);
  // Five records give slots 0 to 4, so 5 is the first invalid one.
  EXPECT_THROW(link.SetActiveRecord(5), EDatabaseError);
}

TEST_F(DataSourceTest, InsertDeleteAndPostInsideARecordWindow) {
  link.SetBufferCount(5);
  ds.Open();
  const auto rows = [&] {
    std::vector<int> ids;
    const int active = link.ActiveRecord();
    for (int r = 0; r < link.RecordCount(); ++r) {
      link.SetActiveRecord(r);
      // A newly inserted row has a null ID; it is shown as 0, which no loaded row uses.
      ids.push_back(ds.FieldByName("ID")->IsNull() ? 0 : ds.FieldByName("ID")->AsInteger());
    }
    link.SetActiveRecord(active);
    return ids;
  };
  ds.MoveBy(2);
  // The new row takes slot 2, ahead of ID 3, and pushes ID 5 out of the window.
  ds.Insert();
  EXPECT_EQ(rows(), (std::vector<int>{1, 2, 0, 3, 4}));
  EXPECT_EQ(link.ActiveRecord(), 2);
  ds.Cancel();
  EXPECT_EQ(rows(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
  ds.Insert();
  ds.FieldByName("ID")->SetAsInteger(250);
  ds.Post();
  // The posted row stays where it was inserted; its ID of 250 does not move it to the end.
  EXPECT_EQ(rows(), (std::vector<int>{1, 2, 250, 3, 4}));
  ds.Delete();
  EXPECT_EQ(rows(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
  ds.Last();
  // No record follows ID 100, so the one before it becomes current and the window fills up from
  // above with 95.
  ds.Delete();
  EXPECT_EQ(rows(), (std::vector<int>{95, 96, 97, 98, 99}));
  EXPECT_EQ(link.ActiveRecord(), 4);
}

TEST_F(DataSourceTest, WindowLargerThanTheSetHoldsEveryRecord) {
  TMemoryDataSet small(Columns());
  Load(small, 3);
  TDataSource s(&small);
  RecordingLink grid;
  grid.SetBufferCount(10);
  grid.SetDataSource(&s);
  small.Open();
  EXPECT_EQ(grid.RecordCount(), 3);
  small.Last();
  EXPECT_EQ(grid.ActiveRecord(), 2);
  // The unposted row counts as a record of the window until Cancel takes it away.
  small.Append();
  EXPECT_EQ(grid.RecordCount(), 4);
  EXPECT_EQ(grid.ActiveRecord(), 3);
  small.Cancel();
  EXPECT_EQ(grid.RecordCount(), 3);
}

TEST(DataSourceWindow, ASmallWindowRefillsWhenTheSetShrinks) {
  TMemoryDataSet six(Columns());
  Load(six, 6);
  TDataSource source(&six);
  RecordingLink wide;
  RecordingLink narrow;
  wide.SetBufferCount(6);
  narrow.SetBufferCount(3);
  wide.SetDataSource(&source);
  narrow.SetDataSource(&source);
  six.Open();
  six.Last();  // six buffered records, the narrow window on the last three
  EXPECT_EQ(narrow.FirstRecord(), 3);
  // FirstRecord must drop from 3 to 2, since starting at 3 would leave the narrow window only two
  // of the five records. Its active slot 2 is then buffer 2 + 2 = 4, which holds ID 5.
  six.Delete();  // five records left: the narrow window shows the last three of them
  EXPECT_EQ(six.BufferRecordCount(), 5);
  EXPECT_EQ(narrow.FirstRecord(), 2);
  EXPECT_EQ(narrow.RecordCount(), 3);
  EXPECT_EQ(narrow.ActiveRecord(), 2);
  EXPECT_EQ(six.FieldByName("ID")->AsInteger(), 5);
}

TEST_F(DataSourceTest, BufferCountChangesWhileOpen) {
  ds.Open();
  ds.MoveBy(10);
  // Resizing an open window, up or down, must keep the current record, here ID 11.
  link.SetBufferCount(8);
  EXPECT_EQ(ds.BufferCount(), 8);
  EXPECT_EQ(link.RecordCount(), 8);
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 11);
  link.SetBufferCount(2);
  EXPECT_EQ(ds.BufferCount(), 2);
  EXPECT_EQ(link.RecordCount(), 2);
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 11);
  ds.Next();
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 12);
  ds.Prior();
  // After Next the two buffers hold 11 and 12, so this second step back has to scroll the window
  // to reach 10.
  ds.Prior();
  EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 10);
}

TEST_F(DataSourceTest, CircularLinksAreRefused) {
  TMemoryDataSet detail(Columns());
  TDataSource detailSource(&detail);
  detail.SetMasterSource(&source);  // detail follows ds
  try {
    ds.SetMasterSource(&detailSource);  // ds would follow detail
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Circular datalinks are not allowed");
  }
  TDataSource loop;
  detail.SetMasterSource(&loop);
  // The shortest circle: detail already follows loop, which would now take its data from detail.
  // The refusal leaves loop without a set.
  EXPECT_THROW(loop.SetDataSet(&detail), EDatabaseError);
  EXPECT_EQ(loop.DataSet(), nullptr);
  detail.SetMasterSource(nullptr);
}

// A text box bound to one field, as a data-aware edit would be.
struct BoundEdit {
  TFieldDataLink link;
  std::string text;
  int shows = 0;
  explicit BoundEdit(TDataSource& source, const std::string& field) {
    // Both handlers capture this, so a BoundEdit must stay at its address. They are set before the
    // source is attached so that the first notification already reaches them.
    link.OnDataChange = [this] {
      ++shows;
      // Field is null while the link is inactive, and the text is then cleared.
      text = link.Field() ? link.Field()->Text() : "";
    };
    link.OnUpdateData = [this] { link.Field()->SetText(text); };
    link.SetFieldName(field);
    link.SetDataSource(&source);
  }
  // Editing is requested first, so a refusal leaves the shown text alone. Modified then marks the
  // text as input still to be written to the field.
  void Type(const std::string& typed) {
    if (!link.Edit()) return;
    text = typed;
    link.Modified();
  }
};

TEST_F(DataSourceTest, AFieldLinkShowsItsFieldAndWritesTypedTextOnPost) {
  BoundEdit name(source, "NAME");
  BoundEdit id(source, "ID");
  EXPECT_EQ(name.link.Field(), nullptr);
  ds.Open();
  EXPECT_EQ(name.link.Field(), ds.FieldByName("NAME"));
  EXPECT_EQ(name.text, "N1");
  ds.Next();
  EXPECT_EQ(name.text, "N2");
  name.Type("typed");
  EXPECT_EQ(ds.State(), TDataSetState::Edit);
  ds.FieldByName("ID")->SetAsInteger(20);  // another field's change leaves the typed text alone
  EXPECT_EQ(name.text, "typed");
  EXPECT_EQ(id.text, "20");
  ds.Post();
  EXPECT_EQ(ds.StoredText(1, "NAME"), "typed");
  EXPECT_EQ(name.text, "typed");
  EXPECT_FALSE(name.link.IsModified());

  name.Type("dropped");
  // The typed text is never written; the box returns to the stored value, "typed" from the earlier
  // Post.
  ds.Cancel();
  EXPECT_EQ(name.text, "typed");
  ds.Close();
  EXPECT_EQ(name.link.Field(), nullptr);
  EXPECT_EQ(name.text, "");
}

TEST_F(DataSourceTest, AFieldLinkCannotEditAReadOnlyField) {
  BoundEdit name(source, "NAME");
  ds.Open();
  // Here the field alone is read-only, not the link, and that is enough for Edit to refuse.
  ds.FieldByName("NAME")->ReadOnly = true;
  name.Type("x");
  EXPECT_EQ(ds.State(), TDataSetState::Browse);
  EXPECT_EQ(name.text, "N1");
}

TEST_F(DataSourceTest, AFieldLinkToAnUnknownFieldFailsWhenItBecomesActive) {
  ds.Open();
  TFieldDataLink bad;
  bad.SetDataSource(&source);
  try {
    // The link is already active, so the name is looked up at once; with a closed set the lookup
    // would wait, as BoundEdit relies on.
    bad.SetFieldName("NOPE");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'NOPE' not found");
  }
}

TEST(DataSourceLifetime, AnyOfSetSourceAndLinkMayGoFirst) {
  auto ds = std::make_unique<TMemoryDataSet>(Columns());
  Load(*ds, 2);
  ds->Open();
  auto source = std::make_unique<TDataSource>(ds.get());
  auto link = std::make_unique<RecordingLink>();
  link->SetDataSource(source.get());
  EXPECT_TRUE(link->Active());
  // The set goes first here: the source forgets it and the link turns inactive, though both live
  // on.
  ds.reset();
  EXPECT_EQ(source->DataSet(), nullptr);
  EXPECT_FALSE(link->Active());
  source.reset();
  EXPECT_EQ(link->DataSource(), nullptr);
  link.reset();

  TMemoryDataSet other(Columns());
  {
    // The opposite order: the link is destroyed first, then the source, and the set outlives both.
    TDataSource s(&other);
    RecordingLink l;
    l.SetDataSource(&s);
  }
  other.Open();  // nothing left to notify
  EXPECT_TRUE(other.Active());
}

// A detail set showing the lines of the master's current order.
class MasterDetailTest : public ::testing::Test {
 protected:
  TMemoryDataSet orders{Columns()};
  TDataSource ordersSource{&orders};
  TMemoryDataSet lines{{{"ORDERID", TFieldType::Integer}, {"TEXT", TFieldType::String, 10}}};
  TMasterDataLink masterLink{lines};
  int masterChanges = 0;
  int masterDisables = 0;
  int currentOrder = 0;

  void SetUp() override {
    Load(orders, 3);
    for (int order = 1; order <= 3; ++order) {
      // Order n gets n lines, for example "L20" and "L21" for order 2, so the record count alone
      // tells which order is shown.
      for (int n = 0; n < order; ++n) lines.LoadRow({order, "L" + std::to_string(order) + std::to_string(n)});
    }
    // The filter reads currentOrder when rows are fetched, so each handler that changes it calls
    // First afterwards to fetch again.
    lines.OnFilterRecord = [this](TDataSet& d, bool& accept) {
      accept = d.FieldByName("ORDERID")->AsInteger() == currentOrder;
    };
    masterLink.SetFieldNames("ID");
    masterLink.OnMasterChange = [this](TMasterDataLink& link) {
      ++masterChanges;
      // Finishes a pending detail edit while the filter still accepts the old order; only then may
      // currentOrder change.
      lines.CheckBrowseMode();
      currentOrder = link.Fields()[0]->AsInteger();
      lines.First();
    };
    masterLink.OnMasterDisable = [this](TMasterDataLink&) {
      ++masterDisables;
      // No line has order -1, so the detail shows nothing while the master is closed.
      currentOrder = -1;
      lines.First();
    };
    lines.SetMasterSource(&ordersSource);
    masterLink.SetDataSource(&ordersSource);
    lines.SetFiltered(true);
    // The detail opens empty because currentOrder is still 0. Opening orders afterwards raises the
    // first master change and selects order 1.
    lines.Open();
    orders.Open();
  }
};

TEST_F(MasterDetailTest, DetailFollowsTheMasterRecord) {
  EXPECT_EQ(masterChanges, 1);
  EXPECT_EQ(lines.RecordCount(), 1);
  orders.Next();
  EXPECT_EQ(lines.RecordCount(), 2);
  EXPECT_EQ(lines.FieldByName("TEXT")->AsString(), "L20");
  orders.Last();
  EXPECT_EQ(lines.RecordCount(), 3);
  ASSERT_EQ(masterLink.Fields().size(), 1u);
  EXPECT_EQ(masterLink.Fields()[0], orders.FieldByName("ID"));
}

TEST_F(MasterDetailTest, MasterKeyFieldChangeReachesTheDetailOtherFieldsDoNot) {
  orders.Edit();
  // Taken after Edit, so that a change raised by entering edit state is not counted.
  const int before = masterChanges;
  orders.FieldByName("NAME")->SetAsString("renamed");
  EXPECT_EQ(masterChanges, before);
  // The unposted key value already drives the detail: order 3 has three lines.
  orders.FieldByName("ID")->SetAsInteger(3);
  EXPECT_EQ(masterChanges, before + 1);
  EXPECT_EQ(lines.RecordCount(), 3);
  orders.Cancel();
}

TEST_F(MasterDetailTest, DetailEditIsFinishedBeforeTheMasterMoves) {
  lines.Edit();
  lines.FieldByName("TEXT")->SetAsString("edited");
  orders.Next();
  EXPECT_EQ(lines.State(), TDataSetState::Browse);
  EXPECT_EQ(lines.StoredText(0, "TEXT"), "edited");
}

TEST_F(MasterDetailTest, ClosingTheMasterDisablesTheLink) {
  orders.Close();
  EXPECT_EQ(masterDisables, 1);
  EXPECT_TRUE(lines.IsEmpty());
  EXPECT_TRUE(masterLink.Fields().empty());
}

TEST_F(MasterDetailTest, UnknownMasterFieldIsReported) {
  try {
    masterLink.SetFieldNames("NOPE");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'NOPE' not found");
  }
  // The failed lookup also drops the earlier binding to ID.
  EXPECT_TRUE(masterLink.Fields().empty());
}

}  // namespace
}  // namespace orvex::test
