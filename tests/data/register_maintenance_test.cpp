// Re-indexing of plat.dbf and the import of the old register on a workspace
// made by orvex-mkdata: the rebuild alone and refused while another process
// holds the table, the layout check, and imports of old tables written by
// another xBase program (tests/fixtures/plateg, see make_plateg.py there).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/RegisterMaintenance.h"
#include "data/Udm.h"
#include "engine/storage/xd6_dbf.h"
#include "platform/db_datetime.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace {

using namespace orvex::test;
namespace fs = std::filesystem;

// A workspace from orvex-mkdata with the started data module and the
// register's tables open, as the register window leaves them.
class RegisterMaintenance : public ::testing::Test {
 protected:
  // The current directory is saved before the first assertion, so TearDown can restore it even
  // when making the workspace fails. The data module is created only after the process has moved
  // into the workspace, and the register is left on its last order.
  void SetUp() override {
    saved_ = fs::current_path();
    orvex::DatabaseAliases().Clear();
    workspace_ = dir_.path() / "ws";
    const ToolResult made = RunTool("orvex-mkdata", {"--sample", workspace_.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    fs::current_path(workspace_);
    module_ = std::make_unique<Tdm>();
    module_->dmCreate();
    module_->hdsPlO.Open();
    module_->hdsPlat.Open();
    module_->hdsPlat.Last();
  }
  // The module goes first, while its directory and aliases still exist. The process then leaves
  // the workspace before dir_ is destroyed with the fixture.
  void TearDown() override {
    module_.reset();
    fs::current_path(saved_);
    orvex::DatabaseAliases().Clear();
  }

  std::string Plat() const { return (workspace_ / "DATA" / "plat.dbf").string(); }
  // The extension is in upper case here, unlike those of the table and the memo, and must be
  // spelled so on a file system that tells case apart.
  std::string PlatCdx() const { return (workspace_ / "DATA" / "plat.CDX").string(); }
  std::string PlatMemo() const { return (workspace_ / "DATA" / "plat.fpt").string(); }

  // Copies an old-register fixture (table and memo file) into the test's
  // directory; the copy's table path.
  std::string OldTable(const std::string& base, const std::string& memoExtension = ".dbt") const {
    // The memo file has to lie beside the table under the same base name, so both are copied to
    // the same directory.
    const std::string fixture = TestFixture("plateg/" + base);
    CopyInto(fixture + memoExtension, dir_);
    return CopyInto(fixture + ".dbf", dir_);
  }

  // Counts through a separate handle of the engine, so neither a filter nor the position of
  // module_->hdsPlat affects the result.
  int StoredCount() const { return XDO_dBaseDBF(Plat(), true, false).RecordCount(); }

  TempDir dir_;
  fs::path saved_;
  fs::path workspace_;
  std::unique_ptr<Tdm> module_;
};

// The orders of the fixtures, in record order, without the deleted one.
struct OldOrder {
  int id;
  std::string number;
  std::string date;  // the day of DATEPL as yyyymmdd, empty for none
  double amount;
  std::string recipient;
  std::string dest;
  int via;
};

// The values probe the limits of the layout. The IDs are out of order, 123456789012.34 fills all
// 15 characters of SUMMA, one date is missing, and rent repeats 25 characters 30 times, giving a
// memo of 750 characters.
std::vector<OldOrder> FixtureOrders() {
  std::string rent;
  for (int i = 0; i < 30; ++i) rent += "Аренда за февраль 2005 г.";
  return {
      {17, "101", "20041103", 1500.25, "ООО \"Ромашка\"",
       "Оплата по счету № 12 от 01.11.2004\r\nНДС не облагается", 1},
      {3, "102", "20041230", 0.01, "ЗАО 'Вектор'", "", 0},
      {4, "104", "20050228", 123456789012.34, "ИП Ёлкин", rent, 4},
      {90, "105", "", 7.5, "Без даты", "Последняя", 3},
  };
}

// Drops any time of day and keeps a missing date apart from a real one: null gives an empty text,
// 3 November 2004 gives "20041103".
std::string DayText(TField* field) {
  if (field->IsNull()) return "";
  const orvex::DateParts p = orvex::DecodeDate(field->AsDateTime());
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", p.year, p.month, p.day);
  return text;
}

TEST(OldRegisterLayout, IsTheFirst27FieldsOfTheWorkspaceRegister) {
  TempDir dir;
  ASSERT_EQ(RunTool("orvex-mkdata", {(dir.path() / "ws").string()}).status, 0);
  std::vector<orvex::FieldSpec> plat = orvex::StoredLayoutOf((dir.path() / "ws/DATA/plat.dbf").string());
  ASSERT_EQ(plat.size(), 38u);
  // The current register has 38 fields. Cut to the first 27 it must pass as the old layout, which
  // ties the list in the code to the tables orvex-mkdata makes.
  plat.resize(27);
  EXPECT_EQ(orvex::OldLayoutMismatch(plat, "plat.dbf"), "");
  // Starts at 1 for the deletion mark that precedes the fields in each dBASE record, so the fields
  // themselves take 1223 bytes.
  int length = 1;
  for (const orvex::FieldSpec& f : orvex::OldRegisterLayout()) length += f.Length;
  EXPECT_EQ(length, 1224);  // as the header's comment says
}

TEST(OldRegisterLayout, NamesTheFirstDifferingField) {
  const std::vector<orvex::FieldSpec> old = orvex::OldRegisterLayout();
  // Returns a copy of the old layout with one field replaced. The index counts from 0 but the
  // messages count from 1, so index 4 is reported as field 5.
  auto changed = [&](std::size_t i, orvex::FieldSpec f) {
    std::vector<orvex::FieldSpec> fields = old;
    fields[i] = f;
    return fields;
  };
  // Field names in lower case must still be accepted, since the comparison of names ignores case.
  std::vector<orvex::FieldSpec> lower = old;
  for (orvex::FieldSpec& f : lower) {
    // The cast matters because tolower is undefined for negative values, which a plain char can
    // hold.
    for (char& c : f.Name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  std::vector<orvex::FieldSpec> shorter(old.begin(), old.end() - 1);
  std::vector<orvex::FieldSpec> longer = old;
  longer.push_back({"IFINQP", 'L', 1, 0});
  const std::string lead = "Файл p.dbf не в формате старой базы платежек: ";
  const std::string tail = ". Импорт не выполнен.";
  // An empty message means the layout fits. Otherwise the message names the first field that
  // differs in name, type, length or decimals, is missing or is surplus. Decimals are written only
  // when there are some, hence "N(15)" beside "N(15,2)".
  const struct {
    std::vector<orvex::FieldSpec> fields;
    std::string message;
  } cases[] = {
      {old, ""},
      {lower, ""},
      {changed(4, {"SUMMA", 'N', 12, 2}),
       lead + "поле 5 должно быть SUMMA N(15,2), а в файле оно SUMMA N(12,2)" + tail},
      {changed(4, {"SUMMA", 'N', 15, 0}),
       lead + "поле 5 должно быть SUMMA N(15,2), а в файле оно SUMMA N(15)" + tail},
      {changed(0, {"ID", 'F', 10, 0}), lead + "поле 1 должно быть ID N(10), а в файле оно ID F(10)" + tail},
      {changed(20, {"DEST", 'M', 4, 0}),
       lead + "поле 21 должно быть DEST M(10), а в файле оно DEST M(4)" + tail},
      {changed(2, {"NOMER", 'C', 6, 0}),
       lead + "поле 3 должно быть NOMPL C(6), а в файле оно NOMER C(6)" + tail},
      {shorter, lead + "нет поля 27 INN2DEB C(11)" + tail},
      {{}, lead + "нет поля 1 ID N(10)" + tail},
      {longer, lead + "лишнее поле 28 IFINQP L(1)" + tail},
  };
  for (const auto& c : cases) EXPECT_EQ(orvex::OldLayoutMismatch(c.fields, "p.dbf"), c.message);
}

// Both kinds of slash separate the directory from the name. A file in the root keeps "/" as its
// directory, because an empty directory is the answer for a name given without one.
TEST(OldRegisterLayout, SplitsTheChosenFileName) {
  using Split = std::pair<std::string, std::string>;
  EXPECT_EQ(orvex::SplitTableFileName("/home/a/OLD/plateg.dbf"), (Split{"/home/a/OLD", "plateg.dbf"}));
  EXPECT_EQ(orvex::SplitTableFileName("/plateg.dbf"), (Split{"/", "plateg.dbf"}));
  EXPECT_EQ(orvex::SplitTableFileName("C:\\OLD\\plateg.dbf"), (Split{"C:\\OLD", "plateg.dbf"}));
  EXPECT_EQ(orvex::SplitTableFileName("plateg.dbf"), (Split{"", "plateg.dbf"}));
}

// The same orders are imported twice, from a table with a dBASE memo and from one with a FoxPro
// memo. The second pass adds IDs the register already holds, so an import neither renumbers orders
// nor skips repeated ones.
TEST_F(RegisterMaintenance, ImportsAnOldTableOfAnotherProgramWithItsMemos) {
  for (const char* memo : {".dbt", ".fpt"}) {
    SCOPED_TRACE(memo);
    const std::string base = std::string(memo) == ".dbt" ? "plateg" : "plategfp";
    const std::string old = OldTable(base, memo);
    // Taken anew in each pass, because the second starts with the four orders of the first already
    // in the register.
    const int before = StoredCount();
    std::vector<std::pair<int, int>> reports;
    const orvex::ImportResult result =
        orvex::ImportOldRegister(module_->hdsImport, module_->hdsPlat, old, [&](int copied, int total) {
          reports.emplace_back(copied, total);
          return true;
        });
    EXPECT_EQ(result.copied, 4);
    EXPECT_FALSE(result.cancelled);
    EXPECT_FALSE(module_->hdsImport.Active());
    // Progress is reported once before the first order and once after each. The total is 4 because
    // the deleted order of the fixture is left out of it.
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    ASSERT_EQ(StoredCount(), before + 4);
    // The register stands on the last order copied.
    EXPECT_EQ(module_->hdsPlat.RecNo(), before + 4);
    EXPECT_EQ(module_->hdsPlatID->AsInteger(), 90);

    TCorvaneDataSet& plat = module_->hdsPlat;
    // Copies are appended at the end, so the first of this pass stands right after the records
    // counted before it.
    plat.SetRecNo(before + 1);
    for (const OldOrder& o : FixtureOrders()) {
      SCOPED_TRACE(o.number);
      EXPECT_EQ(plat.FieldByName("ID")->AsInteger(), o.id);
      EXPECT_EQ(plat.FieldByName("NOMPL")->AsString(), o.number);
      EXPECT_EQ(DayText(plat.FieldByName("DATEPL")), o.date);
      EXPECT_DOUBLE_EQ(plat.FieldByName("SUMMA")->AsFloat(), o.amount);
      EXPECT_EQ(plat.FieldByName("KNAME")->AsString(), o.recipient);
      EXPECT_EQ(plat.FieldByName("DEST")->AsString(), o.dest);
      EXPECT_EQ(plat.FieldByName("VIA")->AsInteger(), o.via);
      EXPECT_EQ(plat.FieldByName("KBNAME")->AsString(), "АКБ \"Кирмаль\"");
      EXPECT_EQ(plat.FieldByName("INN2DEB")->AsString(), "77099012345");
      EXPECT_EQ(plat.FieldByName("NOMBL")->AsInteger(), 3);
      // Beyond the old layout the orders are blank.
      EXPECT_FALSE(plat.FieldByName("IFINQP")->AsBoolean());
      EXPECT_EQ(plat.FieldByName("N1KBK")->AsString(), "");
      EXPECT_EQ(plat.FieldByName("KKPP")->AsString(), "");
      plat.Next();
    }
  }
  // Every tag of plat.CDX took the copies.
  const ToolResult check = RunOrvexDbf({"check", Plat()});
  // The register's index was kept up during the import, so the checking tool must find table and
  // index in agreement without a rebuild.
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// Four refusals follow one another: a wrong width, a surplus field, a different first field and a
// missing file. The three files of the register are compared byte for byte with copies taken
// before, so even a partial write would show.
TEST_F(RegisterMaintenance, RefusesAnotherLayoutAndLeavesTheRegisterAlone) {
  const std::string plat = ReadFile(Plat());
  const std::string cdx = ReadFile(PlatCdx());
  const std::string memo = ReadFile(PlatMemo());
  const std::string wide = OldTable("wide");
  EXPECT_EQ(ErrorOf([&] { orvex::ImportOldRegister(module_->hdsImport, module_->hdsPlat, wide); }),
            "Файл wide.dbf не в формате старой базы платежек: поле 5 должно быть SUMMA N(15,2), а в файле "
            "оно SUMMA N(12,2). Импорт не выполнен.");
  // The current register itself is no old register either.
  EXPECT_EQ(
      ErrorOf([&] { orvex::ImportOldRegister(module_->hdsImport, module_->hdsPlat, Plat()); }),
      "Файл plat.dbf не в формате старой базы платежек: лишнее поле 28 IFINQP L(1). Импорт не выполнен.");
  EXPECT_EQ(ErrorOf([&] {
              // Only the table is copied here, without its memo file, and the answer is still the
              // layout message.
              orvex::ImportOldRegister(module_->hdsImport, module_->hdsPlat,
                                       CopyInto(SharedFixture("dbf-memo/db3_memo.dbf"), dir_));
            }),
            "Файл db3_memo.dbf не в формате старой базы платежек: поле 1 должно быть ID N(10), а в файле оно "
            "ID N(5). Импорт не выполнен.");
  EXPECT_EQ(
      ErrorOf([&] { orvex::ImportOldRegister(module_->hdsImport, module_->hdsPlat, dir_.file("none.dbf")); }),
      "Cannot find file " + dir_.file("none.dbf"));
  // The import set must be closed after an error too, or the next import would find it open.
  EXPECT_FALSE(module_->hdsImport.Active());
  EXPECT_EQ(ReadFile(Plat()), plat);
  EXPECT_EQ(ReadFile(PlatCdx()), cdx);
  EXPECT_EQ(ReadFile(PlatMemo()), memo);
}

// A table without orders is a normal result of 0 copied. It is neither an error nor a cancelled
// import.
TEST_F(RegisterMaintenance, ImportsNothingFromAnEmptyTable) {
  const int before = StoredCount();
  const orvex::ImportResult result =
      orvex::ImportOldRegister(module_->hdsImport, module_->hdsPlat, OldTable("empty"));
  EXPECT_EQ(result.copied, 0);
  EXPECT_FALSE(result.cancelled);
  EXPECT_EQ(StoredCount(), before);
  EXPECT_FALSE(module_->hdsImport.Active());
}

TEST_F(RegisterMaintenance, ACancelledImportKeepsWhatWasCopied) {
  const int before = StoredCount();
  // The callback is asked with 0, 1 and 2 copied and answers false at 2, so the import stops after
  // the second order. What was copied stays in the register, which then stands on that order, ID
  // 3.
  const orvex::ImportResult result = orvex::ImportOldRegister(
      module_->hdsImport, module_->hdsPlat, OldTable("plateg"), [](int copied, int) { return copied < 2; });
  EXPECT_EQ(result.copied, 2);
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(module_->hdsImport.Active());
  EXPECT_EQ(StoredCount(), before + 2);
  EXPECT_EQ(module_->hdsPlatID->AsInteger(), 3);
}

TEST_F(RegisterMaintenance, ReindexRebuildsStaleTagsAndReopensShared) {
  // Orders appended past the index leave every tag short of keys.
  {
    // This handle appends to the table without opening its index, so orders 500 and 501 have no
    // keys in any tag. The block closes it before the rebuild, which needs the table for itself.
    XDO_dBaseFld raw(Plat(), true, true);
    for (int id : {500, 501}) {
      raw.BlankRecord();
      raw.SetNumberByName("ID", id);
      raw.SetTextByName("NOMPL", std::to_string(id));
      raw.Append();
    }
  }
  // Makes sure the damage is real. If the check passed already here, its success after the rebuild
  // would prove nothing.
  ASSERT_NE(RunOrvexDbf({"check", Plat()}).status, 0);
  std::vector<int> percents;
  EXPECT_TRUE(orvex::ReindexRegister(module_->hdsPlat, [&](int p) { percents.push_back(p); }));
  const ToolResult check = RunOrvexDbf({"check", Plat()});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  ASSERT_FALSE(percents.empty());
  // Percentages may repeat but must not go back, and the last one is 100.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);
  EXPECT_GT(percents.size(), 4u);
  // Open shared on the last order: another workstation opens it at once.
  EXPECT_TRUE(module_->hdsPlat.Active());
  EXPECT_FALSE(module_->hdsPlat.Exclusive());
  EXPECT_EQ(module_->hdsPlatID->AsInteger(), 501);
  // ErrorOf gives "(no error)" when nothing is thrown, so this second open shows that the rebuild
  // gave up its exclusive hold.
  EXPECT_EQ(ErrorOf([&] { XDO_dBaseDBF other(Plat(), true, true); }), "(no error)");
}

// Two empty files keep the processes in step: "ready" tells the test that the table is held, and
// "done" lets the other process end.
TEST_F(RegisterMaintenance, ReindexIsRefusedWhileAnotherProcessHoldsTheTable) {
  // Moves away from the last order, so that standing on it afterwards shows the refused call put
  // the register there.
  module_->hdsPlat.First();
  const std::string ready = dir_.file("ready");
  const std::string done = dir_.file("done");
  const pid_t other = Spawn([&] {
    // The handle lives until the function returns, so the table stays held for as long as "done"
    // does not exist.
    XDO_dBaseDBF held(Plat(), true, false);
    WriteFile(ready, "");
    while (!fs::exists(done)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
  });
  while (!fs::exists(ready)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string plat = ReadFile(Plat());
  const std::string cdx = ReadFile(PlatCdx());
  int reports = 0;
  // A table in use is an expected case, answered with false and not with an exception. No progress
  // may be reported, since nothing was begun.
  EXPECT_FALSE(orvex::ReindexRegister(module_->hdsPlat, [&](int) { ++reports; }));
  // Must come before the wait for the exit code, because the other process ends only after it sees
  // this file.
  WriteFile(done, "");
  EXPECT_EQ(ExitCodeOf(other), 0);
  EXPECT_EQ(reports, 0);
  EXPECT_EQ(ReadFile(Plat()), plat);
  EXPECT_EQ(ReadFile(PlatCdx()), cdx);
  // Usable at once: shared, on the last order, and writable.
  ASSERT_TRUE(module_->hdsPlat.Active());
  EXPECT_FALSE(module_->hdsPlat.Exclusive());
  // The number of stored records is also the number of the last one, so equality means the
  // register stands at the end.
  EXPECT_EQ(module_->hdsPlat.RecNo(), StoredCount());
  // An edit that is posted and then passes the index check shows that the reopened register can
  // write and still keeps its tags up to date.
  module_->hdsPlat.Edit();
  module_->hdsPlat.FieldByName("NOMPL")->SetAsString("777");
  module_->hdsPlat.Post();
  EXPECT_EQ(RunOrvexDbf({"check", Plat()}).status, 0);
}

// A filter on the register limits what the set shows and must not limit what the import adds.
// StoredCount reads the file directly and therefore sees all four orders.
TEST_F(RegisterMaintenance, ImportsIntoAFilteredRegister) {
  const int before = StoredCount();
  module_->hdsPlat.SetFilter("KBBIK='000000000'");
  module_->hdsPlat.SetFiltered(true);
  const orvex::ImportResult result =
      orvex::ImportOldRegister(module_->hdsImport, module_->hdsPlat, OldTable("plateg"));
  EXPECT_EQ(result.copied, 4);
  EXPECT_EQ(StoredCount(), before + 4);
  // The filter goes off before Last, so that the last record of the whole table is meant, the
  // order with ID 90.
  module_->hdsPlat.SetFiltered(false);
  module_->hdsPlat.Last();
  EXPECT_EQ(module_->hdsPlatID->AsInteger(), 90);
}

}  // namespace
