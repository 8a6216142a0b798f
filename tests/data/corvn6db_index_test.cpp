// Order, search, filters and ranges of the record set: index files and the
// selected tag, Find, SetRange, the filter expression and OnFilterRecord,
// Locate and Lookup, master-detail, Reindex and CopyRecordTo.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/data/recordset_fixture.h"

namespace {

using namespace orvex::test;

std::vector<std::string> Names(TCorvaneDataSet& ds) {
  std::vector<std::string> out;
  for (ds.First(); !ds.Eof(); ds.Next()) out.push_back(ds.FieldByName("NAME")->AsString());
  return out;
}

TEST(RecordSetIndex, IndexFilesResolveAgainstTheDatabase) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  TCorvaneDataSet ds;
  ds.SetDatabaseName(dir.path().string());
  ds.SetTableName("klient");
  ds.SetIndexFiles({"KLIENT.CDX"});  // klient.cdx on disk
  ds.SetIndexName("INN");
  ds.Open();
  EXPECT_EQ(ds.FieldByName("INN")->AsString(), "123456789012");
  ds.Close();
  ds.SetIndexFiles({"klient"});
  EXPECT_EQ(ErrorOf([&] { ds.Open(); }), "Cannot find file " + dir.path().string() + "/klient.ndx");
  EXPECT_FALSE(ds.Active());
  ds.SetIndexFiles({dir.file("klient.cdx")});
  ds.Open();
  EXPECT_EQ(ds.IndexTagCount(), 2);
  EXPECT_EQ(ErrorOf([&] { ds.SetIndexName("nosuch "); }), "Cannot find index tag nosuch ");
  EXPECT_EQ(ds.IndexName(), "nosuch ");
}

TEST(RecordSetIndex, MissingTagFails) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir);
  EXPECT_EQ(ErrorOf([&] { ds->SetIndexName("NOSUCH"); }), "Cannot find index tag NOSUCH");
}

TEST(RecordSetIndex, ChangingTheListReopensIndexFiles) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir, "klient", "");
  EXPECT_EQ(ds->IndexTagCount(), 0);
  ds->IndexFiles().Add("klient.cdx");
  EXPECT_EQ(ds->IndexTagCount(), 2);
  EXPECT_EQ(ds->IndexDefs().Count(), 2);
  ds->SetIndexName("NAME");
  ds->IndexFiles().Clear();
  EXPECT_EQ(ds->IndexName(), "");
  EXPECT_EQ(ds->IndexTagCount(), 0);
  EXPECT_TRUE(ds->Active());
  ds->IndexFiles().Add("klient.cdx");
  EXPECT_EQ(ErrorOf([&] { ds->IndexFiles().Add("KLIENT.CDX"); }),
            "Index file " + dir.path().string() + "/KLIENT.CDX already open");
  ds->Close();
  // A closed set is opened for the change and closed again.
  ds->IndexFiles().Delete(1);
  EXPECT_FALSE(ds->Active());
  ds->Open();
  EXPECT_EQ(ds->IndexTagCount(), 2);
}

TEST(RecordSetIndex, SelectingATagKeepsTheCurrentRecord) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir);
  ds->SetRecNo(3);
  ds->SetIndexName("NAME");
  EXPECT_EQ(ds->RecNo(), 3);
  // Machine order of the stored code page: Ё (CP866 0xF0) after Я.
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Alpha", "Иванов", "Петров", "Сидоров", "ёжик"}));
  EXPECT_FALSE(ds->IsSequenced());
  EXPECT_TRUE(ds->IsIndexField(ds->FieldByName("NAME")));
  EXPECT_FALSE(ds->IsIndexField(ds->FieldByName("INN")));
  ds->SetRecNo(2);
  ds->SetIndexName("");
  EXPECT_EQ(ds->RecNo(), 2);
  EXPECT_TRUE(ds->IsSequenced());
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Иванов", "Петров", "Сидоров", "Alpha", "ёжик"}));
}

TEST(RecordSetFind, ExactNearAndPartialKeys) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir);
  EXPECT_EQ(ErrorOf([&] { ds->Find("7701", false, false); }), "No index is assigned for Find operation");
  ds->SetIndexName("INN");
  struct Case {
    const char* key;
    bool exact, nearKey, found;
    const char* name;  // where the set stands afterwards
  };
  const Case cases[] = {
      {"7701", false, false, true, "Иванов"},  // a key beginning with it
      {"7701", true, false, false, "ёжик"},    // not equal: the last record
      {"770155555555", true, false, true, "Сидоров"},
      {"6", false, true, false, "Иванов"},  // stops on the next greater key
      {"999", false, false, false, "ёжик"},
      {"999", false, true, false, "ёжик"},  // nothing greater: the last record
  };
  for (const Case& c : cases) {
    ds->First();
    EXPECT_EQ(ds->Find(c.key, c.exact, c.nearKey), c.found) << c.key;
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), c.name) << c.key;
  }
}

TEST(RecordSetFind, CyrillicKeyOnUpperNameTag) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir);
  ds->SetIndexName("NAME");
  EXPECT_TRUE(ds->Find("ПЕТ", false, false));
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Петров");
  EXPECT_TRUE(ds->Find("ЁЖИК", true, false));
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "ёжик");
}

TEST(RecordSetRange, LimitsTheSelectedTag) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir);
  ds->SetIndexName("NAME");
  ds->SetRange("ИВ", "ПФ");
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Иванов", "Петров"}));
  ds->SetRange("", "");
  EXPECT_EQ(Names(*ds).size(), 5u);
  ds->SetIndexName("INN");
  ds->ApplyRange("7701", "7701", true, true, true);
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Иванов", "Сидоров"}));
}

TEST(RecordSetFilter, CyrillicExpressionMatchesStoredText) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir);
  ds->SetFilter("NAME = \"Сид*\"");
  ds->SetFiltered(true);
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Сидоров"}));
  ds->SetFilter("NAME = \"*ов\"");
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Иванов", "Петров", "Сидоров"}));
  ds->SetFilterOptions({true, false});
  ds->SetFilter("NAME = \"ALPH*\"");  // the star counts towards the pattern's length
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Alpha"}));
  ds->SetFilterOptions({false, true});
  ds->SetFilter("NAME = \"Иван*\"");
  EXPECT_TRUE(Names(*ds).empty());  // the star is an ordinary character now
  ds->SetFiltered(false);
  EXPECT_EQ(Names(*ds).size(), 5u);
  ds->SetFilter("");
  ds->SetFiltered(true);
  EXPECT_EQ(Names(*ds).size(), 5u);
  ds->SetFiltered(false);
  ds->SetFilter("NAME +");
  EXPECT_NE(ErrorOf([&] { ds->SetFiltered(true); }), "(no error)");
  EXPECT_TRUE(ds->Filtered());
}

TEST(RecordSetFilter, AppliedAtOpenAndWithTheOrder) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  TCorvaneDataSet ds;
  ds.SetDatabaseName(dir.path().string());
  ds.SetTableName("klient");
  ds.SetIndexFiles({"klient.cdx"});
  ds.SetIndexName("NAME");
  ds.SetFilter("FLAG .AND. NAME <> \"Иванов\"");
  ds.SetFiltered(true);
  ds.Open();
  EXPECT_EQ(Names(ds), (std::vector<std::string>{"Сидоров", "ёжик"}));
  ds.ExactCount = true;
  EXPECT_EQ(ds.RecordCount(), 2);
}

TEST(RecordSetFilter, OnFilterRecordReadsTheRecordExamined) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir);
  ds->OnFilterRecord = [](TDataSet& set, bool& accept) { accept = set.FieldByName("SUMMA")->AsFloat() > 5; };
  EXPECT_EQ(Names(*ds).size(), 5u);  // not filtered yet
  ds->SetFiltered(true);
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Иванов", "Сидоров", "Alpha"}));
  ds->SetFilter("FLAG");
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Иванов", "Сидоров"}));
}

TEST(RecordSetLocate, LocateAndLookupWithCyrillicValues) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir, "klient", "");  // a scan: no tag of plain NAME
  EXPECT_TRUE(ds->Locate("NAME", orvex::Variant("Сидоров"), {}));
  EXPECT_EQ(ds->RecNo(), 3);
  EXPECT_FALSE(ds->Locate("NAME", orvex::Variant("сидоров"), {}));
  EXPECT_EQ(ds->RecNo(), 3);
  EXPECT_TRUE(ds->Locate("NAME", orvex::Variant("сидоров"), {true, false}));
  EXPECT_TRUE(ds->Locate("NAME", orvex::Variant("Пет"), {false, true}));
  EXPECT_EQ(ds->RecNo(), 2);
  EXPECT_TRUE(ds->Locate("NAME;INN", orvex::Variant::ArrayOf({"Alpha", "123456789012"}), {}));
  EXPECT_EQ(ds->RecNo(), 4);

  ds->SetRecNo(1);
  EXPECT_EQ(ds->Lookup("INN", orvex::Variant("990000000000"), "NAME").AsString(), "ёжик");
  EXPECT_TRUE(ds->Lookup("INN", orvex::Variant("000"), "NAME").IsNull());
  const orvex::Variant both = ds->Lookup("NAME", orvex::Variant("Петров"), "INN;CNT");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(both.Items()[0].AsString(), "500200000002");
  EXPECT_EQ(both.Items()[1].AsInteger(), 2);
  EXPECT_EQ(ds->RecNo(), 1);
  EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "Иванов");
  ds->Next();
  EXPECT_EQ(ds->RecNo(), 2);
}

TEST(RecordSetCopy, CopiesTheRecordWithItsMemoIntoAnotherTable) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  MakeClientTable(dir, {}, "archive");
  auto source = OpenClients(dir);
  auto target = OpenClients(dir, "archive", "archive.cdx");
  EXPECT_EQ(ErrorOf([&] {
              TCorvaneDataSet closed;
              source->CopyRecordTo(closed);
            }),
            "Cannot perform this operation on a closed dataset");
  source->CopyRecordTo(*target);
  EXPECT_EQ(target->RecordCount(), 1);
  EXPECT_EQ(target->RecNo(), 1);
  EXPECT_EQ(target->FieldByName("NAME")->AsString(), "Иванов");
  EXPECT_EQ(target->FieldByName("NOTE")->AsString(), "Первый клиент");
  target->SetIndexName("INN");
  EXPECT_TRUE(target->Find("770100000001", true, false));
  // The same table as target duplicates the record.
  source->CopyRecordTo(*source);
  EXPECT_EQ(source->RecordCount(), 6);
  source->Last();
  EXPECT_EQ(source->FieldByName("NOTE")->AsString(), "Первый клиент");
}

TEST(RecordSetIndex, ReindexRebuildsTheTags) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  auto ds = OpenClients(dir);
  ds->SetIndexName("NAME");
  int reports = 0;
  int lastTotal = 0;
  ds->OnStatus = [&](int stage, int, int total) {
    ++reports;
    if (stage == -1) lastTotal = total;
  };
  ds->Reindex();
  EXPECT_GT(reports, 0);
  EXPECT_EQ(lastTotal, 5);
  EXPECT_EQ(Names(*ds), (std::vector<std::string>{"Alpha", "Иванов", "Петров", "Сидоров", "ёжик"}));
}

TEST(RecordSetMaster, DetailFollowsTheMasterKey) {
  TempDir dir;
  MakeClientTable(dir, SampleClients());
  // Orders: NAME holds the client's INN (C12 keys into a C20 field).
  MakeClientTable(dir,
                  {{"770100000001", "a", 1, "", false, ""},
                   {"500200000002", "b", 2, "", false, ""},
                   {"770100000001", "c", 3, "", false, ""}},
                  "orders");
  auto master = OpenClients(dir, "klient", "");
  TDataSource source(master.get());
  TCorvaneDataSet detail;
  detail.SetDatabaseName(dir.path().string());
  detail.SetTableName("orders");
  detail.SetIndexFiles({"orders.cdx"});
  detail.SetMasterSource(&source);
  detail.SetMasterFields("INN");
  EXPECT_EQ(ErrorOf([&] { detail.Open(); }), "Master/Detail relation failed, no index open for orders.DBF");
  detail.SetIndexName("NAME");
  detail.Open();
  auto inns = [&] {
    std::vector<std::string> out;
    for (detail.First(); !detail.Eof(); detail.Next()) out.push_back(detail.FieldByName("INN")->AsString());
    return out;
  };
  EXPECT_EQ(inns(), (std::vector<std::string>{"a", "c"}));
  master->Next();
  EXPECT_EQ(inns(), (std::vector<std::string>{"b"}));
  master->Next();
  EXPECT_TRUE(inns().empty());
  master->Close();  // the link is disabled: the detail shows everything
  EXPECT_EQ(inns().size(), 3u);
  TDataSource back(&detail);
  EXPECT_EQ(ErrorOf([&] { master->SetMasterSource(&back); }), "Circular datalinks are not allowed");
}

}  // namespace

namespace {

using namespace orvex::test;

TEST(RecordSetClosed, OperationsNeedAnOpenSet) {
  TCorvaneDataSet ds;
  const std::vector<std::function<void()>> actions = {
      [&] { ds.Find("1", false, false); },
      [&] { ds.SetRange("a", "b"); },
      [&] { ds.ApplyRange("a", "b", true, true, true); },
      [&] { ds.Reindex(); },
      [&] { ds.IndexTagCount(); },
      [&] { ds.GetIndexTagName(1); },
      [&] { ds.ReleaseLock(); },
      [&] { ds.Recall(); },
      [&] { ds.Lookup("A", orvex::Variant("x"), "A"); },
      [&] { ds.Locate("A", orvex::Variant("x"), {}); },
  };
  for (std::size_t i = 0; i < actions.size(); ++i) {
    EXPECT_EQ(ErrorOf(actions[i]), "Cannot perform this operation on a closed dataset") << i;
  }
  ds.SetIndexName("X");  // only stored while closed
  EXPECT_EQ(ds.IndexName(), "X");
  ds.SetFiltered(true);
  EXPECT_TRUE(ds.Filtered());
}

}  // namespace

namespace {

using namespace orvex::test;

// Another workstation writes a record first and its keys after, both under
// its index lock. A record reached by its number in that moment is ahead of
// the tag; the record set must still stay on it rather than take the tag's
// neighbour as the current record (an edit would then change that one).
TEST(RecordSetIndexTwoWorkstations, RecordReachedWhileItsKeysAreWrittenStaysCurrent) {
  TempDir dir;
  const std::string path = MakeClientTable(dir, SampleClients());
  const std::string ready = dir.file("ready");
  const pid_t writer = Spawn([&] {
    XDO_dBHandler h(path, true, true);
    h.AddIndexFile(XDobjCDXFile::Open(&h, dir.file("klient.cdx"), true));
    h.GoTo(1);
    h.LockIndexes();
    h.SetTextByName("INN", "000000000009");
    {
      // The record reaches the file before its key does.
      XDO_dBaseFld raw(path, true, true);
      raw.GoTo(1);
      raw.SetTextByName("INN", "000000000009");
      raw.WriteRecord(1);
    }
    WriteFile(ready, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    h.WriteRecord(1);
    h.ReleaseIndexes();
    return 0;
  });
  while (!std::filesystem::exists(ready)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto ds = OpenClients(dir);
  ds->SetIndexName("INN");
  ds->SetRecNo(1);
  EXPECT_EQ(ds->RecNo(), 1);
  EXPECT_EQ(ds->FieldByName("INN")->AsString(), "000000000009");
  EXPECT_EQ(ExitCodeOf(writer), 0);
  ds->First();
  EXPECT_EQ(ds->RecNo(), 1);
}

}  // namespace

namespace {

using namespace orvex::test;

// When another workstation has changed the index, the next move follows the
// current record's key again. That key comes from the record as stored, not
// from whichever buffer the record set is about to fill: a fresh one holds
// zero bytes, no number at all, and the seek failed with "Record request
// beyond range of table".
TEST(RecordSetIndexTwoWorkstations, SeekAfterAForeignIndexChangeFollowsTheStoredRecord) {
  TempDir dir;
  const std::string path = MakeClientTable(dir, SampleClients());
  {
    XDO_dBHandler h(path, false, true);
    std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&h, dir.file("klient.cdx"), true);
    cdx->AddTag("CNT", "CNT", false, true, "");
  }
  TCorvaneDataSet ds;
  ds.SetDatabaseName(dir.path().string());
  ds.SetTableName("klient");
  ds.SetIndexFiles({"klient.cdx"});
  ds.SetIndexName("CNT");
  ds.Open();  // on record 1, its spare buffer not used yet
  {
    XDO_dBHandler other(path, true, true);
    other.AddIndexFile(XDobjCDXFile::Open(&other, dir.file("klient.cdx"), true));
    other.GoTo(2);
    other.SetNumberByName("CNT", 9);
    other.WriteRecord(2);
  }
  bool found = false;
  EXPECT_EQ(ErrorOf([&] { found = ds.Find("1", true, false); }), "(no error)");
  EXPECT_TRUE(found);
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_EQ(ds.FieldByName("CNT")->AsInteger(), 1);
  ds.Next();
  EXPECT_EQ(ds.RecNo(), 3);
  ds.Last();
  EXPECT_EQ(ds.RecNo(), 2);  // CNT 9, last in the order now
}

}  // namespace
