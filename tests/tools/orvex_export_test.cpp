// orvex-export run as a program on the sample workspace: the file it writes,
// read back by the tests' own reader and compared field by field with
// plat.dbf read through the engine; --ids and --dos; orders that fail the
// checks; the exit statuses; and shared use beside another workstation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/Udm.h"
#include "engine/storage/xd6_dbf.h"
#include "platform/codepage.h"
#include "tests/support/exchange_reader.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace fs = std::filesystem;

namespace orvex::test {
namespace {

ToolResult RunExport(const std::vector<std::string>& args) {
  return RunTool("orvex-export", args);
}

// Each test gets a fresh sample workspace in its own temporary folder, so orders can be changed
// without affecting other tests. The usual course is ChangeOrder if needed, then ExportAll, then
// ReadOut, which parses whatever out_ holds at that moment.
class OrvexExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // No corvane.cfg of the machine's user: DATA is the workspace's own.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the pointer from getenv. It also comes ahead of
    // the ASSERT below, because TearDown runs even when SetUp fails and needs the saved value.
    savedConfig_ = config ? std::optional<std::string>(config) : std::nullopt;
    setenv("XDG_CONFIG_HOME", dir_.file("config").c_str(), 1);
    ws_ = dir_.file("ws");
    // A fatal failure here makes googletest skip the test body, so no test runs on a half-built
    // workspace.
    ASSERT_EQ(RunTool("orvex-mkdata", {"--sample", ws_}).status, 0);
    out_ = dir_.file("to-bank.txt");
  }

  // The whole sample period, plus extra arguments.
  void TearDown() override {
    // The environment belongs to the whole process. Left as it is, later tests would inherit a
    // path into a temporary folder of this one. An unset variable is unset again, not turned into
    // an empty string.
    if (savedConfig_) {
      setenv("XDG_CONFIG_HOME", savedConfig_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }

  // The extra arguments come last, after the complete set of required ones, so a test can add a
  // flag or an option with its value, such as {"--ids", "5,3"}.
  ToolResult ExportAll(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {ws_, "--from", "01.11.2026", "--to", "31.12.2026", "--out", out_};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunExport(args);
  }

  // A format problem is recorded but does not stop the test; the caller still receives what was
  // parsed.
  ExchangeFileRead ReadOut() {
    ExchangeFileRead f = ReadExchangeFile(ReadFile(out_));
    EXPECT_EQ(f.problem, "");
    return f;
  }

  // Changes one text field of the order with this ID through the data
  // module, as the editor would.
  void ChangeOrder(int id, const char* field, const std::string& value) {
    // The aliases are shared by the whole process, so they are emptied first and point to this
    // test's workspace just for the edit.
    DatabaseAliases().Clear();
    DatabaseAliases().Add("DATA", ws_ + "/DATA");
    {
      // The inner scope destroys the module before the alias is removed and before the caller
      // starts the tool on the same table.
      Tdm module;
      module.hdsPlat.Open();
      ASSERT_TRUE(module.hdsPlat.Locate("ID", Variant(id), {}));
      module.hdsPlat.Edit();
      module.hdsPlat.FieldByName(field)->SetAsString(value);
      module.hdsPlat.Post();
    }
    DatabaseAliases().Clear();
  }

  std::vector<std::string> Numbers(const ExchangeFileRead& f) {
    std::vector<std::string> numbers;
    // A document without a number becomes "?", which keeps the count and the positions intact.
    for (const ExchangeBlock& d : f.documents) numbers.push_back(d.Get("Номер").value_or("?"));
    return numbers;
  }

  TempDir dir_;
  std::string ws_;
  std::string out_;
  std::optional<std::string> savedConfig_;
};

// "yyyymmdd" as stored to DD.MM.YYYY.
std::string StoredDate(XDO_dBaseFld& t, const char* field) {
  // For example "20261102" gives "02.11.2026". The value must have its eight characters: substr
  // throws when the start lies beyond the end of the string.
  const std::string raw = t.RawByName(field);
  return raw.substr(6, 2) + "." + raw.substr(4, 2) + "." + raw.substr(0, 4);
}

std::string Oem(XDO_dBaseFld& t, const char* field) {
  return Cp866ToUtf8(t.TextByName(field));
}

std::string Amount(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

std::string WithoutLineBreaks(std::string s) {
  // Each CR LF pair becomes one space, so two breaks in a row give two spaces; a lone CR or LF
  // stays. The loop ends because the replacement contains neither character.
  for (std::size_t p; (p = s.find("\r\n")) != std::string::npos;) s.replace(p, 2, " ");
  return s;
}

// The side is the key prefix in the exchange file and f the column prefix in plat.dbf:
// "Плательщик" with "D" compares ПлательщикСчет with DCOUNT. Get returns an optional, so a missing
// key differs even from an empty column: the key must be present with an empty value.
void ExpectSide(const ExchangeBlock& d, XDO_dBaseFld& t, const std::string& side, const std::string& f) {
  SCOPED_TRACE(side);
  const std::string account = Oem(t, (f + "COUNT").c_str());
  const std::string inn = Oem(t, (f + "INN").c_str());
  const std::string name = Oem(t, (f + "NAME").c_str());
  EXPECT_EQ(d.Get(side + "Счет"), account);
  EXPECT_EQ(d.Get(side + "РасчСчет"), account);
  EXPECT_EQ(d.Get(side + "ИНН"), inn);
  EXPECT_EQ(d.Get(side + "КПП"), Oem(t, (f + "KPP").c_str()));
  EXPECT_EQ(d.Get(side + "1"), name);
  // The bare key combines two columns, for example "ИНН 123 Name", while the key ending in 1 holds
  // the name alone.
  EXPECT_EQ(d.Get(side), "ИНН " + inn + " " + name);
  EXPECT_EQ(d.Get(side + "Банк1"), Oem(t, (f + "BNAME").c_str()));
  EXPECT_EQ(d.Get(side + "БИК"), Oem(t, (f + "BBIK").c_str()));
  EXPECT_EQ(d.Get(side + "Корсчет"), Oem(t, (f + "BKS").c_str()));
}

TEST_F(OrvexExport, TheSampleOrdersComeBackFieldByField) {
  const ToolResult r = ExportAll();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Выгружено платежных поручений: 24.\n");
  EXPECT_EQ(r.err, "");
  const ExchangeFileRead f = ReadOut();
  EXPECT_EQ(f.codePage, "Windows");
  EXPECT_EQ(f.header.Get("ВерсияФормата"), "1.03");

  XDO_dBaseFld plat(ws_ + "/DATA/plat.dbf", true, false);
  // Fatal, because the loop uses the record number as an index into the documents. It relies on
  // the export keeping the table's record order.
  ASSERT_EQ(static_cast<int>(f.documents.size()), plat.RecordCount());
  // Stored dates are yyyymmdd, so comparing them as text is comparing them in time. The start
  // values lie beyond real dates, and the first record replaces both.
  std::string first = "99999999", last = "00000000";
  int taxed = 0, quoted = 0;
  for (int i = 1; i <= plat.RecordCount(); ++i) {
    plat.GoTo(i);
    // Records are numbered from 1, documents from 0.
    const ExchangeBlock& d = f.documents[static_cast<std::size_t>(i - 1)];
    SCOPED_TRACE(Oem(plat, "NOMPL"));
    first = std::min(first, plat.RawByName("DATEPL"));
    last = std::max(last, plat.RawByName("DATEPL"));
    EXPECT_EQ(d.kind, "Платежное поручение");
    EXPECT_EQ(d.Get("Номер"), Oem(plat, "NOMPL"));
    EXPECT_EQ(d.Get("Дата"), StoredDate(plat, "DATEPL"));
    EXPECT_EQ(d.Get("Сумма"), Amount(plat.NumberByName("SUMMA")));
    ExpectSide(d, plat, "Плательщик", "D");
    ExpectSide(d, plat, "Получатель", "K");
    // This checks the sample, not the export: the fixed "электронно" on the next line is right
    // just for this stored value.
    EXPECT_EQ(Oem(plat, "VIDPL"), "Электронный");
    EXPECT_EQ(d.Get("ВидПлатежа"), "электронно");
    EXPECT_EQ(d.Get("ВидОплаты"), Oem(plat, "VID"));
    EXPECT_EQ(d.Get("Код"), "0");
    EXPECT_EQ(d.Get("Очередность"), Oem(plat, "SHIFT"));
    EXPECT_EQ(d.Get("СрокПлатежа"), StoredDate(plat, "DATE"));
    EXPECT_EQ(d.Get("НазначениеПлатежа"), WithoutLineBreaks(Oem(plat, "DEST")));
    if (Oem(plat, "KNAME").find('"') != std::string::npos) ++quoted;
    // A filled status marks a tax payment, which must carry the whole group of tax keys. Otherwise
    // the keys tested below must be absent, not merely empty.
    if (!Oem(plat, "N8STATUS_S").empty()) {
      ++taxed;
      EXPECT_EQ(d.Get("СтатусСоставителя"), Oem(plat, "N8STATUS_S"));
      EXPECT_EQ(d.Get("ПоказательКБК"), Oem(plat, "N1KBK"));
      EXPECT_EQ(d.Get("ОКАТО"), Oem(plat, "N2OKATO"));
      EXPECT_EQ(d.Get("ПоказательОснования"), Oem(plat, "N3OSN_PL"));
      EXPECT_EQ(d.Get("ПоказательПериода"), Oem(plat, "N4NAL_PER"));
      EXPECT_EQ(d.Get("ПоказательНомера"), Oem(plat, "N5NOM_ND"));
      EXPECT_EQ(d.Get("ПоказательДаты"), Oem(plat, "N6DATA_ND"));
      EXPECT_EQ(d.Get("ПоказательТипа"), Oem(plat, "N7TIP_PL"));
    } else {
      EXPECT_FALSE(d.Has("СтатусСоставителя"));
      EXPECT_FALSE(d.Has("ПоказательКБК"));
    }
  }
  // Without these counts the loop would also pass on a sample that lacks tax payments, ordinary
  // payments or names with quotes, leaving those paths untested.
  EXPECT_GT(taxed, 0);
  EXPECT_LT(taxed, plat.RecordCount());
  EXPECT_GT(quoted, 0);
  plat.GoTo(1);
  // A list of exactly one element: the sample orders share one payer account, so it may not be
  // repeated for each order.
  EXPECT_EQ(f.header.All("РасчСчет"), std::vector<std::string>{Oem(plat, "DCOUNT")});
  const auto dotted = [](const std::string& raw) {
    return raw.substr(6, 2) + "." + raw.substr(4, 2) + "." + raw.substr(0, 4);
  };
  // The period is compared with the earliest and latest order found in the table, not with the
  // --from and --to that ExportAll passes.
  EXPECT_EQ(f.header.Get("ДатаНачала"), dotted(first));
  EXPECT_EQ(f.header.Get("ДатаКонца"), dotted(last));
  ASSERT_EQ(f.accounts.size(), 1u);
  EXPECT_EQ(f.accounts[0].Get("ДатаНачала"), dotted(first));
  EXPECT_EQ(f.accounts[0].Get("РасчСчет"), Oem(plat, "DCOUNT"));
}

TEST_F(OrvexExport, DosAndIdsChooseTheCodePageAndTheOrders) {
  ASSERT_EQ(ExportAll().status, 0);
  const ExchangeFileRead windows = ReadOut();
  // The second run overwrites out_, so the Windows result had to be parsed beforehand. Equal
  // values afterwards mean that the code page changes the encoding and not the content.
  const ToolResult r = ExportAll({"--dos"});
  ASSERT_EQ(r.status, 0) << r.err;
  const ExchangeFileRead dos = ReadOut();
  EXPECT_EQ(dos.codePage, "DOS");
  ASSERT_EQ(dos.documents.size(), windows.documents.size());
  for (std::size_t i = 0; i < dos.documents.size(); ++i) {
    EXPECT_EQ(dos.documents[i].values, windows.documents[i].values);
  }

  ASSERT_EQ(ExportAll({"--ids", "5,3"}).status, 0);
  // The list asks for 5 before 3, yet the orders come out as 103 and 105: the IDs select orders
  // and do not set their sequence.
  EXPECT_EQ(Numbers(ReadOut()), (std::vector<std::string>{"103", "105"}));

  // A relative FILE is the caller's, though the tool works in DIR.
  const fs::path cwd = fs::current_path();
  // The working directory is shared by the whole process, so it is put back right after the run,
  // before the results are checked.
  fs::current_path(dir_.path());
  const ToolResult near =
      RunExport({"ws", "--from", "02.11.2026", "--to", "02.11.2026", "--out", "near.txt"});
  fs::current_path(cwd);
  EXPECT_EQ(near.status, 0) << near.err;
  EXPECT_TRUE(fs::exists(dir_.file("near.txt")));
  EXPECT_FALSE(fs::exists(ws_ + "/near.txt"));

  // A narrower period; an ID outside it counts as not found.
  const ToolResult narrow =
      RunExport({ws_, "--from", "01.12.2026", "--to", "02.12.2026", "--ids", "12,13,3", "--out", out_});
  // Status 1 does not mean that nothing was written: orders 12 and 13 are exported although ID 3
  // is reported.
  EXPECT_EQ(narrow.status, 1);
  EXPECT_NE(narrow.err.find("ID 3 "), std::string::npos) << narrow.err;
  EXPECT_EQ(Numbers(ReadOut()), (std::vector<std::string>{"112", "113"}));
}

TEST_F(OrvexExport, OrdersThatFailTheChecksAreListedAndLeftOut) {
  // Three different checks are hit, one per order, so 24 - 3 = 21 orders remain and the file is
  // still written despite status 1.
  ChangeOrder(2, "NOMPL", "0");
  ChangeOrder(4, "KBBIK", "");
  ChangeOrder(6, "KCOUNT", "40702810000000000505");  // wrong control key
  const ToolResult r = ExportAll();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Выгружено платежных поручений: 21.\n");
  EXPECT_NE(r.err.find("(ID 2): номер не может быть равен 0"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(ID 4): БИК банка получателя должен состоять из 9 цифр"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(ID 6): ошибка контрольного разряда счета получателя"), std::string::npos) << r.err;
  const std::vector<std::string> numbers = Numbers(ReadOut());
  EXPECT_EQ(numbers.size(), 21u);
  // Order 2 now bears the number "0", so that is the value to look for instead of 102.
  for (const char* gone : {"0", "104", "106"}) {
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), gone), 0) << gone;
  }
}

TEST_F(OrvexExport, NothingToWriteAndFileErrorsLeaveNoFile) {
  // The marker text shows whether a failed run touched an existing file; it must survive both the
  // empty period and the folder without data.
  WriteFile(out_, "old");
  const ToolResult empty = RunExport({ws_, "--from", "01.01.2020", "--to", "31.01.2020", "--out", out_});
  EXPECT_EQ(empty.status, 1);
  EXPECT_FALSE(empty.err.empty());
  EXPECT_EQ(ReadFile(out_), "old");

  const ToolResult missing = RunExport(
      {ws_, "--from", "01.11.2026", "--to", "31.12.2026", "--out", dir_.file("no/such/folder/x.txt")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no/such/folder/x.txt"), std::string::npos) << missing.err;

  fs::create_directory(dir_.file("blank"));
  const ToolResult notData =
      RunExport({dir_.file("blank"), "--from", "01.11.2026", "--to", "31.12.2026", "--out", out_});
  EXPECT_EQ(notData.status, 1);
  EXPECT_NE(notData.err.find("plat.dbf"), std::string::npos) << notData.err;
  EXPECT_EQ(ReadFile(out_), "old");
}

TEST_F(OrvexExport, BadUsageIsStatusTwo) {
  const std::string from = "01.11.2026", to = "31.12.2026";
  // "31.02.2026" has the right form but is no real day, and " 1.11.2026" has the right length but
  // a space for a digit. Further cases reverse the period, leave a gap in the ID list, give --ids
  // no value, or name two workspaces.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {ws_},
      {ws_, "--from", from, "--to", to},
      {ws_, "--from", from, "--out", out_},
      {ws_, "--from", "31.02.2026", "--to", to, "--out", out_},
      {ws_, "--from", "2026-11-01", "--to", to, "--out", out_},
      {ws_, "--from", "1.11.2026", "--to", to, "--out", out_},
      {ws_, "--from", " 1.11.2026", "--to", to, "--out", out_},
      {ws_, "--from", from, "--to", "31.12.20x6", "--out", out_},
      {ws_, "--from", to, "--to", from, "--out", out_},
      {ws_, "--from", from, "--to", to, "--out", out_, "--ids", "1,,2"},
      {ws_, "--from", from, "--to", to, "--out", out_, "--ids", "a"},
      {ws_, "--from", from, "--to", to, "--out", out_, "--ids"},
      {ws_, "--from", from, "--to", to, "--out", out_, "--bogus"},
      {ws_, ws_, "--from", from, "--to", to, "--out", out_},
  };
  for (const auto& args : cases) {
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    const ToolResult r = RunExport(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: orvex-export"), std::string::npos) << r.err;
  }
  // SetUp merely chooses this path, so a file here could come only from one of the rejected calls.
  EXPECT_FALSE(fs::exists(out_));
}

TEST_F(OrvexExport, ItReadsBesideAnotherWorkstationButNotPastAnExclusiveOne) {
  {
    // Stays open during the export; the end of the block closes it, since the exclusive open below
    // needs the table to itself.
    XDO_dBaseFld other(ws_ + "/DATA/plat.dbf", true, true);  // shared, read-write
    const ToolResult r = ExportAll();
    EXPECT_EQ(r.status, 0) << r.err;
  }
  {
    XDO_dBaseFld reindexer(ws_ + "/DATA/plat.dbf", false, true);  // exclusive
    // The first export left a file here. Without removing it, the last check could not tell an old
    // file from one written by the refused run.
    fs::remove(out_);
    const ToolResult r = ExportAll();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Access denied"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out_));
  }
}

}  // namespace
}  // namespace orvex::test
