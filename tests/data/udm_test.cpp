// The data module against a data directory: the start-up tables and the stop
// at the first missing one, the handlers of new and deleted records, the
// grouped account text with the editor's warning marks, and the IDs of new
// payment orders when two workstations append at once.
#include "data/Udm.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/query/xd6_dbsy.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_create.h"
#include "payments/MUtils.h"
#include "platform/db_datetime.h"
#include "tests/support/test_support.h"

namespace {

using namespace orvex::test;
namespace fs = std::filesystem;

const std::vector<orvex::FieldSpec> kPlatFields = {
    {"ID", 'N', 10},       {"DATECR", 'D'},        {"NOMPL", 'C', 6},     {"DATEPL", 'D'},
    {"SUMMA", 'N', 15, 2}, {"DINN", 'C', 12},      {"DCOUNT", 'C', 20},   {"DNAME", 'C', 240},
    {"DBBIK", 'C', 9},     {"DBKS", 'C', 20},      {"DBNAME", 'C', 250},  {"KINN", 'C', 12},
    {"KCOUNT", 'C', 20},   {"KNAME", 'C', 240},    {"KBBIK", 'C', 9},     {"KBKS", 'C', 20},
    {"KBNAME", 'C', 250},  {"VID", 'C', 2},        {"SHIFT", 'C', 2},     {"DATE", 'D'},
    {"DEST", 'M'},         {"VIDPL", 'C', 20},     {"VIA", 'N', 5},       {"KODKLI", 'N', 4},
    {"DATEBL", 'D'},       {"NOMBL", 'N', 4},      {"INN2DEB", 'C', 11},  {"IFINQP", 'L'},
    {"DKPP", 'C', 9},      {"KKPP", 'C', 9},       {"N1KBK", 'C', 20},    {"N2OKATO", 'C', 11},
    {"N3OSN_PL", 'C', 2},  {"N4NAL_PER", 'C', 10}, {"N5NOM_ND", 'C', 15}, {"N6DATA_ND", 'C', 10},
    {"N7TIP_PL", 'C', 2},  {"N8STATUS_S", 'C', 2},
};

const std::vector<orvex::FieldSpec> kSetFields = {
    {"DATAPATH", 'C', 100}, {"RKCPATH", 'C', 100}, {"SENDPATH", 'C', 100}, {"MONEYDELI", 'C', 2},
    {"FIRST", 'C', 40},     {"FIO1", 'C', 40},     {"SECOND", 'C', 40},    {"FIO2", 'C', 40},
    {"INN", 'C', 12},       {"PRINTER", 'N', 4},   {"BIK", 'C', 9},        {"COUNTBL", 'N', 10},
    {"KODKLI", 'N', 4},     {"PASSW", 'C', 20},    {"NAMEKLI", 'C', 254},  {"INNKLI", 'C', 12},
    {"WRAP", 'L'},          {"DATEFORM", 'C', 10}, {"DATEHEAD", 'L'},      {"DATE2", 'L'},
    {"NAMEREQ", 'C', 20},   {"NUMPP", 'N', 10},    {"NUM_ABS", 'N', 10},   {"NUM_PROB", 'N', 10},
    {"NUM_EVTR", 'N', 10},  {"NUM_SBER", 'N', 10}, {"NUM_CPP", 'N', 4},    {"ACCOUNT", 'C', 20},
};

// Tags of plat.CDX for a data directory (the system names none of its own).
enum class PlatTags { IdTag, OtherTag };

void MakeTable(const std::string& path, const std::vector<orvex::FieldSpec>& fields,
               const std::vector<std::pair<std::string, std::string>>& tags, std::uint8_t version = 0x03) {
  orvex::CreateOptions options;
  options.Version = version;
  orvex::CreateTable(path, fields, options);
  if (tags.empty()) return;
  XDO_dBHandler h(path, false, true);
  const std::string cdx = fs::path(path).replace_extension(".cdx").string();
  std::unique_ptr<XDobjCDXFile> file = XDobjCDXFile::Open(&h, cdx, true);
  for (const auto& [name, key] : tags) file->AddTag(name, key, false, true, "");
}

// A working directory as the program expects it: set.DBF in it, the other
// tables in its subdirectory DATA. The settings record holds KODKLI 37.
void MakeDataDirectory(const TempDir& dir, PlatTags platTags = PlatTags::IdTag) {
  const fs::path data = dir.path() / "DATA";
  fs::create_directories(data);
  auto in = [&](const char* name) { return (data / name).string(); };
  std::vector<std::pair<std::string, std::string>> platIndex;
  if (platTags == PlatTags::IdTag) platIndex = {{"NOMPL", "NOMPL"}, {"ID", "ID"}};
  if (platTags == PlatTags::OtherTag) platIndex = {{"NOMPL", "NOMPL"}};
  MakeTable(in("plat.dbf"), kPlatFields, platIndex, 0xF5);
  MakeTable(in("KLIENT.DBF"),
            {{"INN", 'C', 12}, {"NAME", 'C', 200}, {"BIK", 'C', 9}, {"COUNT", 'C', 20}, {"KPP", 'C', 9}},
            {{"INN", "INN"}, {"COUNT", "COUNT"}});
  MakeTable(in("PLORDER.DBF"),
            {{"ID", 'N', 10},
             {"NOMPPL", 'C', 5},
             {"KODPLD", 'C', 10},
             {"NOMPLD", 'C', 10},
             {"DATEPLD", 'D'},
             {"SUMMAOST", 'N', 15, 2},
             {"SODOP", 'C', 160}},
            {{"ID", "ID"}});
  MakeTable(in("sprdeb.DBF"), {{"BIK", 'C', 9}, {"NAME", 'C', 80}}, {{"BIK", "BIK"}});
  MakeTable(in("kbk1.dbf"), {{"VALUE", 'C', 20}, {"NAME", 'C', 254}}, {});
  for (const char* list : {"Osn_Plat.dbf", "platel.dbf", "Tip_pl.dbf"}) {
    MakeTable(in(list), {{"VALUE", 'C', 2}, {"NAME", 'C', 254}}, {{"VALUE", "VALUE"}});
  }
  const std::string settings = dir.file("set.DBF");
  MakeTable(settings, kSetFields, {});
  XDO_dBHandler h(settings, false, true);
  h.BlankRecord();
  h.SetNumberByName("KODKLI", 37);
  h.Append();
}

// Each test runs in its own working directory with an empty alias list, so
// DATA means the subdirectory DATA there.
class DataModule : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    fs::current_path(dir_.path());
    orvex::DatabaseAliases().Clear();
  }
  void TearDown() override {
    fs::current_path(saved_);
    orvex::DatabaseAliases().Clear();
  }

  // A started data module with the register's tables open.
  std::unique_ptr<Tdm> StartedModule() {
    auto module = std::make_unique<Tdm>();
    module->dmCreate();
    module->hdsPlat.Open();
    module->hdsPlO.Open();
    return module;
  }

  // Appends an order the way the register does and posts it; returns its ID.
  static int NewOrder(Tdm& module, const std::string& number) {
    module.hdsPlat.Append();
    module.hdsPlat.FieldByName("NOMPL")->SetAsString(number);
    module.hdsPlat.Post();
    return module.hdsPlatID->AsInteger();
  }

  static std::vector<int> StoredIDs() {
    XDO_dBHandler h("DATA/plat.dbf", true, false);
    h.UseDeleted = true;
    std::vector<int> ids;
    for (h.GoTo(XDO_dBaseDBF::kFirst); !h.Eof(); h.GoTo(XDO_dBaseDBF::kNext)) {
      ids.push_back(static_cast<int>(h.NumberByName("ID")));
    }
    return ids;
  }

  TempDir dir_;
  fs::path saved_;
};

TEST_F(DataModule, StartUpOpensTheFiveTablesOnly) {
  MakeDataDirectory(dir_);
  Tdm module;
  EXPECT_FALSE(module.TablesOpened);
  module.dmCreate();
  EXPECT_TRUE(module.TablesOpened);
  for (TCorvaneDataSet* ds :
       {&module.hdsSet, &module.hKBK, &module.hOsn_Pl, &module.HPlatelschik, &module.hTip_platega}) {
    EXPECT_TRUE(ds->Active()) << ds->TableName();
  }
  for (TCorvaneDataSet* ds : {static_cast<TCorvaneDataSet*>(&module.hdsPlat), &module.hdsKli, &module.hdsPlO,
                              &module.hdsSDeb, &module.hdsImport}) {
    EXPECT_FALSE(ds->Active()) << ds->TableName();
  }
  EXPECT_EQ(module.hdsSetKODKLI->AsInteger(), 37);
  // The code lists are stored as displayed, counted exactly, filtered with
  // an empty filter, and three of them are in VALUE order.
  EXPECT_FALSE(module.hKBK.TranslateASCII());
  EXPECT_TRUE(module.hKBK.ExactCount);
  EXPECT_TRUE(module.hKBK.Filtered());
  EXPECT_TRUE(module.hKBK.AutoFlush());
  EXPECT_EQ(module.hOsn_Pl.IndexName(), "VALUE");
  EXPECT_TRUE(module.hdsSet.TranslateASCII());
  EXPECT_EQ(module.hdsSet.GetDatabasePath(), "");

  // The windows' tables open on the layouts of a data directory.
  module.hdsPlat.Open();
  module.hdsKli.Open();
  module.hdsPlO.Open();
  module.hdsSDeb.Open();
  EXPECT_EQ(module.hdsPlat.FieldCount(), 38);
  EXPECT_EQ(module.hdsImport.FieldCount(), 27);
  EXPECT_EQ(module.hdsKli.IndexName(), "INN");
  EXPECT_EQ(module.hdsPlO.IndexName(), "ID");
  EXPECT_EQ(module.hdsSDeb.IndexName(), "BIK");
  EXPECT_EQ(module.hdsPlat.IndexName(), "");
  EXPECT_EQ(module.hdsPlat.IndexTagCount(), 2);
}

TEST_F(DataModule, StartUpStopsAtTheFirstMissingTable) {
  struct Case {
    const char* missing;
    int opened;  // start-up tables open before the failure
  };
  const Case cases[] = {{"set.DBF", 0}, {"DATA/kbk1.dbf", 1}, {"DATA/platel.dbf", 3}, {"DATA/Tip_pl.dbf", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    fs::remove_all(dir_.path() / "DATA");
    fs::remove(dir_.path() / "set.DBF");
    MakeDataDirectory(dir_);
    fs::remove(dir_.path() / c.missing);
    Tdm module;
    EXPECT_EQ(ErrorOf([&] { module.dmCreate(); }), std::string("Cannot find file ") + c.missing);
    EXPECT_FALSE(module.TablesOpened);
    const TCorvaneDataSet* order[] = {&module.hdsSet, &module.hKBK, &module.hOsn_Pl, &module.HPlatelschik,
                                      &module.hTip_platega};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(order[i]->Active(), i < c.opened) << order[i]->TableName();
    // Without the start-up tables the account is never grouped.
    module.hdsPlat.Open();
    module.hdsPlat.Append();
    module.hdsPlatDCOUNT->SetAsString("40702810900000001234");
    EXPECT_EQ(module.hdsPlatDCOUNT->DisplayText(), "40702810900000001234");
    module.hdsPlat.Cancel();
  }
}

TEST_F(DataModule, NewOrderAndNewOrdinanceTakeTheirDefaults) {
  MakeDataDirectory(dir_);
  auto module = StartedModule();
  module->hdsPlat.Append();
  EXPECT_EQ(module->hdsPlatDATECR->AsDateTime(), orvex::Today());
  EXPECT_EQ(module->hdsPlatKODKLI->AsInteger(), 37);
  EXPECT_EQ(module->hdsPlatID->AsInteger(), 1);
  EXPECT_EQ(module->hdsPlat.FieldByName("DATEPL")->AsString(), "");
  module->hdsPlat.FieldByName("NOMPL")->SetAsString("17");
  module->hdsPlat.Post();
  NewOrder(*module, "18");

  module->hdsPlat.First();
  module->hdsPlO.Append();
  EXPECT_EQ(module->hdsPlOID->AsInteger(), 1);
  module->hdsPlO.Post();
  module->hdsPlat.Last();
  module->hdsPlO.Append();
  EXPECT_EQ(module->hdsPlOID->AsInteger(), 2);
  module->hdsPlO.Post();
  EXPECT_EQ(module->hdsPlO.RecordCount(), 2);
}

TEST_F(DataModule, AfterDeleteReleasesOneLockLevel) {
  MakeDataDirectory(dir_);
  auto module = StartedModule();
  module->hdsKli.Open();
  module->hdsSDeb.Open();
  NewOrder(*module, "1");
  module->hdsPlO.AppendRecord({orvex::Variant(1)});
  module->hdsKli.AppendRecord({orvex::Variant("7701000001")});
  module->hdsSDeb.AppendRecord({orvex::Variant("044525225")});
  module->hdsSet.Last();
  TCorvaneDataSet* sets[] = {&module->hdsPlat, &module->hdsPlO, &module->hdsKli, &module->hdsSDeb,
                             &module->hdsSet};
  for (TCorvaneDataSet* ds : sets) {
    SCOPED_TRACE(ds->TableName());
    // A table lock held around the delete ends with the delete's handler.
    ASSERT_TRUE(ds->Table()->LockTable());
    ds->Delete();
    EXPECT_FALSE(ds->Table()->TableLockHeld());
    EXPECT_EQ(ds->Table()->LockCount(), 0);
  }
}

TEST(FormatAccountTest, GroupsFiveThreeOneFourSeven) {
  struct Case {
    const char* account;
    const char* grouped;
  };
  const Case cases[] = {
      {"40702810900000001234", "40702.810.9.0000.0001234"},
      {"", "...."},
      {"407", "407...."},
      {"407028109", "40702.810.9.."},
      {"4070281090000", "40702.810.9.0000."},
      {"4070281090000000123456", "40702.810.9.0000.0001234"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatAccount(c.account), c.grouped) << c.account;
}

// What the editor's controls show, as the data module sets them.
struct Marks {
  bool visible = false;
  std::string hint;
  bool showHint = false;
  int calls = 0;
  orvex::TAccountMarks Seam() {
    return {[this](bool v) {
              visible = v;
              ++calls;
            },
            [this](const std::string& h) { hint = h; }, [this](bool s) { showHint = s; }};
  }
};

TEST_F(DataModule, AccountTextGroupsAndMarksTheControlKey) {
  MakeDataDirectory(dir_);
  auto module = StartedModule();
  const std::string bik = "044525225";
  const std::string good = GetAccountWithKey("40702810000000001234", bik).value();
  std::string bad = good;
  bad[8] = good[8] == '9' ? '0' : static_cast<char>(good[8] + 1);

  module->hdsPlat.Append();
  module->hdsPlatDCOUNT->SetAsString(bad);
  module->hdsPlatDBBIK->SetAsString(bik);
  module->hdsPlatKCOUNT->SetAsString(good);
  module->hdsPlatKBBIK->SetAsString(bik);

  // No editor: grouped for display, raw for editing.
  EXPECT_EQ(module->hdsPlatDCOUNT->DisplayText(), FormatAccount(bad));
  EXPECT_EQ(module->hdsPlatDCOUNT->Text(), bad);

  Marks payer, recipient;
  module->RegisterEditor(payer.Seam(), recipient.Seam());
  EXPECT_EQ(module->hdsPlatKCOUNT->DisplayText(), FormatAccount(good));
  EXPECT_FALSE(recipient.visible);
  EXPECT_FALSE(recipient.showHint);
  EXPECT_EQ(payer.calls, 0);
  EXPECT_EQ(module->hdsPlatDCOUNT->DisplayText(), FormatAccount(bad));
  EXPECT_TRUE(payer.visible);
  EXPECT_TRUE(payer.showHint);
  EXPECT_EQ(payer.hint, "Ошибка контрольного разряда \r\n" + FormatAccount(good));

  // Editing text leaves the marks alone.
  module->hdsPlatDCOUNT->SetAsString(good);
  EXPECT_EQ(module->hdsPlatDCOUNT->Text(), good);
  EXPECT_TRUE(payer.visible);
  // Correcting the digit hides the mark and the hint on the next display.
  EXPECT_EQ(module->hdsPlatDCOUNT->DisplayText(), FormatAccount(good));
  EXPECT_FALSE(payer.visible);
  EXPECT_FALSE(payer.showHint);

  // No bank code: no computed account, so the mark shows with four dots.
  module->hdsPlatKBBIK->SetAsString("");
  module->hdsPlatKCOUNT->DisplayText();
  EXPECT_TRUE(recipient.visible);
  EXPECT_EQ(recipient.hint, "Ошибка контрольного разряда \r\n....");
  // No account and no bank code: nothing to mark.
  module->hdsPlatKCOUNT->SetAsString("");
  EXPECT_EQ(module->hdsPlatKCOUNT->DisplayText(), "....");
  EXPECT_FALSE(recipient.visible);

  // A Treasury account ("03...") is never marked, whatever the bank code.
  module->hdsPlatKCOUNT->SetAsString("03100643000000018500");
  module->hdsPlatKBBIK->SetAsString("017003983");
  ASSERT_NE(GetAccountWithKey("03100643000000018500", "017003983").value(), "03100643000000018500");
  EXPECT_EQ(module->hdsPlatKCOUNT->DisplayText(), "03100.643.0.0000.0018500");
  EXPECT_FALSE(recipient.visible);
  EXPECT_FALSE(recipient.showHint);

  module->UnregisterEditor();
  const int calls = payer.calls;
  module->hdsPlatDCOUNT->DisplayText();
  EXPECT_EQ(payer.calls, calls);
  module->hdsPlat.Cancel();
}

TEST_F(DataModule, TwoWorkstationsAppendingGetUniqueIDs) {
  for (PlatTags tags : {PlatTags::IdTag, PlatTags::OtherTag}) {
    SCOPED_TRACE(static_cast<int>(tags));
    fs::remove_all(dir_.path() / "DATA");
    fs::remove(dir_.path() / "set.DBF");
    MakeDataDirectory(dir_, tags);
    auto first = StartedModule();
    auto second = StartedModule();

    // Both start a new order before either posts: the same provisional ID.
    first->hdsPlat.Append();
    second->hdsPlat.Append();
    EXPECT_EQ(*first->hdsPlat.ProvisionalID(), 1);
    EXPECT_EQ(*second->hdsPlat.ProvisionalID(), 1);
    second->hdsPlat.FieldByName("NOMPL")->SetAsString("B1");
    second->hdsPlat.Post();
    first->hdsPlat.FieldByName("NOMPL")->SetAsString("A1");
    first->hdsPlat.Post();
    EXPECT_EQ(second->hdsPlatID->AsInteger(), 1);
    EXPECT_EQ(first->hdsPlatID->AsInteger(), 2);
    EXPECT_FALSE(first->hdsPlat.ProvisionalID().has_value());

    // A cancelled order takes nothing; the next one follows the highest.
    first->hdsPlat.Append();
    first->hdsPlat.Cancel();
    EXPECT_EQ(NewOrder(*second, "B2"), 3);
    EXPECT_EQ(NewOrder(*first, "A2"), 4);

    // A deleted order's ID is not given again while its record is in the file.
    first->hdsPlat.Last();
    first->hdsPlat.Delete();
    EXPECT_EQ(NewOrder(*second, "B3"), 5);

    // An ID set by the program is kept as it is.
    first->hdsPlat.Append();
    first->hdsPlatID->SetAsInteger(3);
    first->hdsPlat.Post();
    EXPECT_EQ(first->hdsPlatID->AsInteger(), 3);
    EXPECT_EQ(StoredIDs(), (std::vector<int>{1, 2, 3, 4, 5, 3}));
    EXPECT_EQ(first->hdsPlat.Table()->LockCount(), 0);
    EXPECT_EQ(second->hdsPlat.Table()->LockCount(), 0);
  }
}

TEST_F(DataModule, TwoProcessesAppendingAtOnceGetUniqueIDs) {
  MakeDataDirectory(dir_);
  constexpr int kOrders = 25;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 0;
    try {
      auto module = StartedModule();
      for (int i = 0; i < kOrders; ++i) NewOrder(*module, "C" + std::to_string(i));
    } catch (...) {
      status = 1;
    }
    _exit(status);
  }
  {
    auto module = StartedModule();
    for (int i = 0; i < kOrders; ++i) NewOrder(*module, "P" + std::to_string(i));
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::vector<int> ids = StoredIDs();
  std::vector<int> expected(2 * kOrders);
  for (int i = 0; i < 2 * kOrders; ++i) expected[static_cast<std::size_t>(i)] = i + 1;
  // Every order has its own ID, and IDs rise with the record order.
  EXPECT_EQ(ids, expected);
}

TEST_F(DataModule, ACopiedOrderCanTakeANewID) {
  MakeDataDirectory(dir_);
  auto module = StartedModule();
  auto other = StartedModule();
  NewOrder(*module, "1");
  NewOrder(*module, "2");
  module->hdsPlat.First();
  module->hdsPlat.CopyRecordTo(module->hdsPlat);
  EXPECT_EQ(module->hdsPlatID->AsInteger(), 1);
  module->hdsPlat.TakeNewID();
  EXPECT_EQ(module->hdsPlatID->AsInteger(), 3);
  EXPECT_EQ(module->hdsPlat.State(), TDataSetState::Browse);
  EXPECT_EQ(module->hdsPlat.Table()->LockCount(), 0);
  EXPECT_FALSE(module->hdsPlat.Table()->TableLockHeld());
  // The other workstation can append at once.
  EXPECT_EQ(NewOrder(*other, "3"), 4);
  EXPECT_EQ(StoredIDs(), (std::vector<int>{1, 2, 3, 4}));
}

// Every append takes the index locks before the header lock (a record copy
// is such an append). A new order posted on another workstation at the same
// moment must take them in the same order: holding the header lock while it
// waited for the index locks, both waited for each other and both failed
// after the lock wait.
TEST_F(DataModule, ANewOrderAndAnAppendElsewhereDoNotWaitForEachOther) {
  MakeDataDirectory(dir_);
  const std::string go = dir_.file("go");
  const std::string ready = dir_.file("ready");
  auto waitFor = [](const std::string& file) {
    while (!fs::exists(file)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  const pid_t other = Spawn([&] {
    waitFor(go);
    XDO_dBHandler h("DATA/plat.dbf", true, true);
    h.AddIndexFile(XDobjCDXFile::Open(&h, "DATA/plat.cdx", true));
    h.LockIndexes();
    WriteFile(ready, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    h.BlankRecord();
    h.SetNumberByName("ID", 99);
    h.Append();
    h.ReleaseIndexes();
    return 0;
  });
  auto module = StartedModule();
  NewOrder(*module, "1");
  module->hdsPlat.Append();
  module->hdsPlat.FieldByName("NOMPL")->SetAsString("2");
  WriteFile(go, "");
  waitFor(ready);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] { module->hdsPlat.Post(); }), "(no error)");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(ExitCodeOf(other), 0);
  EXPECT_EQ(module->hdsPlat.Table()->LockCount(), 0);
  EXPECT_EQ(StoredIDs(), (std::vector<int>{1, 99, 100}));
}

TEST_F(DataModule, ImportedOrdersKeepTheirIDs) {
  MakeDataDirectory(dir_);
  // The record copy wants equal record lengths, so the old table here has
  // the whole layout; the import reads its first 27 fields.
  MakeTable(dir_.file("PLATEG.DBF"), kPlatFields, {}, 0xF5);
  {
    XDO_dBHandler h(dir_.file("PLATEG.DBF"), false, true);
    for (int id : {40, 7}) {
      h.BlankRecord();
      h.SetNumberByName("ID", id);
      h.Append();
    }
  }
  auto module = StartedModule();
  NewOrder(*module, "1");
  module->hdsImport.SetDatabaseName(dir_.path().string());
  module->hdsImport.Open();
  for (module->hdsImport.First(); !module->hdsImport.Eof(); module->hdsImport.Next()) {
    module->hdsImport.CopyRecordTo(module->hdsPlat);
  }
  module->hdsImport.Close();
  EXPECT_EQ(NewOrder(*module, "2"), 41);
  EXPECT_EQ(StoredIDs(), (std::vector<int>{1, 40, 7, 41}));
}

}  // namespace
