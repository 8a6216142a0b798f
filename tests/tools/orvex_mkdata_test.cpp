// orvex-mkdata run as a program: the data directory it lays out, read back
// through the engine and through orvex-dbf check.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_cdxcheck.h"
#include "engine/storage/xd6_dbf.h"
#include "payments/MUtils.h"
#include "platform/codepage.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace fs = std::filesystem;

namespace orvex::test {
namespace {

ToolResult RunMkdata(const std::vector<std::string>& args) {
  return RunTool("orvex-mkdata", args);
}

// Every table the tool makes, its index file and tags.
struct Made {
  const char* file;
  // The index file's name alone, passed to XDobjCDXFile::Open together with the open table. Its
  // letter case is listed apart from the table's, as in sprdeb.DBF with SPRDEB.CDX.
  const char* index;  // "" for none
  std::set<std::string> tags;
  bool bankDirectory;  // holds banks only in the sample
};

// The paths are relative to the workspace and serve twice: to open the files and to look for their
// names in the tool's output. A table added to the tool needs a row here to be covered by
// ExpectSoundWorkspace.
const std::vector<Made> kTables = {
    {"SET.DBF", "", {}, false},
    {"DATA/plat.dbf", "plat.CDX", {"ID", "DATEPL", "NOMPL", "KBBIK"}, false},
    {"DATA/KLIENT.DBF", "KLIENT.CDX", {"INN", "COUNT"}, false},
    {"DATA/PLORDER.DBF", "PLORDER.CDX", {"ID"}, false},
    {"DATA/sprdeb.DBF", "SPRDEB.CDX", {"BIK"}, false},
    {"DATA/kbk1.dbf", "", {}, false},
    {"DATA/Osn_Plat.dbf", "osn_plat.CDX", {"VALUE"}, false},
    {"DATA/platel.dbf", "platel.CDX", {"VALUE"}, false},
    {"DATA/Tip_pl.dbf", "tip_pl.CDX", {"VALUE"}, false},
    {"BANK/BNKSEEK.DBF", "", {}, true},
    {"BANK/tnp.dbf", "", {}, true},
    {"BANK/pzn.dbf", "", {}, true},
};

// Opens every table and index file of the workspace: each table opens, each
// CDX passes the engine's check with the tags named, orvex-dbf check passes.
void ExpectSoundWorkspace(const std::string& ws, bool sample) {
  for (const Made& m : kTables) {
    SCOPED_TRACE(m.file);
    const std::string path = ws + "/" + m.file;
    // A failed ASSERT leaves this helper only: the tables after it go unchecked, while the calling
    // test carries on.
    ASSERT_TRUE(fs::exists(path));
    XDO_dBaseFld table(path, true, false);
    // The row count is tested for BNKSEEK.DBF alone; tnp.dbf and pzn.dbf carry the same flag but
    // only have to open and pass the check.
    if (m.bankDirectory && m.file == std::string("BANK/BNKSEEK.DBF")) {
      EXPECT_EQ(table.RecordCount() > 0, sample) << "banks only in the sample";
    }
    if (*m.index) {
      EXPECT_TRUE(table.StructuralIndex());
      std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&table, m.index);
      ASSERT_TRUE(cdx);
      // Gathered in a set because the order of tags in the file does not matter here, only their
      // names.
      std::set<std::string> tags;
      for (std::size_t i = 0; i < cdx->TagCount(); ++i) tags.insert(cdx->TagAt(i)->Name());
      EXPECT_EQ(tags, m.tags);
      EXPECT_EQ(orvex::CheckCdxFile(*cdx, table), "");
    }
    // The table object is still alive here, so the separate orvex-dbf process reads the file while
    // this one has it open.
    const ToolResult check = RunOrvexDbf({"check", path});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
}

std::size_t Utf8Length(const std::string& s) {
  std::size_t n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted. "НДС" takes 6 bytes and
  // counts as 3.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string Text(XDO_dBaseFld& t, const char* field) {
  return t.TextByName(field);
}
// For fields stored in CP866. The code lists are stored in CP1251, so their tests convert the
// result of Text with Cp1251ToUtf8 instead.
std::string Oem(XDO_dBaseFld& t, const char* field) {
  return Cp866ToUtf8(t.TextByName(field));
}

// The rows of a code list CSV of the shared data folder: VALUE and NAME.
std::vector<std::pair<std::string, std::string>> CsvRows(const std::string& name) {
  // A file that cannot be opened gives no rows and no error, which is why the caller asserts that
  // the result is not empty.
  std::ifstream in(std::string(ORVEX_MKDATA_DATA_DIR) + "/" + name);
  std::vector<std::pair<std::string, std::string>> rows;
  std::string line;
  // The heading line is read and dropped.
  std::getline(in, line);
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    // Only the first comma separates the columns, so later commas stay part of the name.
    const std::size_t comma = line.find(',');
    std::string rest = line.substr(comma + 1);
    // Takes off the outer pair of quotes: "a, b" with its quotes is 8 - 2 = 6 characters long, and
    // substr(1, 4) leaves a, b.
    if (!rest.empty() && rest.front() == '"') rest = rest.substr(1, rest.size() - 2);
    rows.emplace_back(line.substr(0, comma), rest);
  }
  return rows;
}

TEST(OrvexMkdata, FreshDirectoryHoldsEveryTableWithItsTags) {
  TempDir dir;
  const std::string ws = dir.file("office");
  const ToolResult r = RunMkdata({ws});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectSoundWorkspace(ws, false);
  // Every file made is listed.
  for (const Made& m : kTables) EXPECT_NE(r.out.find(m.file), std::string::npos) << m.file;
  EXPECT_TRUE(fs::exists(ws + "/DATA/plat.fpt"));

  XDO_dBaseFld set(ws + "/SET.DBF", true, false);
  ASSERT_EQ(set.RecordCount(), 1);
  set.GoTo(1);
  EXPECT_EQ(Text(set, "DATEFORM"), "dd.mm.yyyy");
  EXPECT_EQ(set.NumberByName("NUM_CPP"), 1);
  const std::string rkc = Text(set, "RKCPATH");
  // Must stop the test here, since back() on an empty string is undefined.
  ASSERT_FALSE(rkc.empty());
  EXPECT_EQ(rkc.back(), '/');
  EXPECT_TRUE(fs::is_directory(ws + "/" + rkc));

  for (const char* empty : {"DATA/plat.dbf", "DATA/PLORDER.DBF", "DATA/sprdeb.DBF"}) {
    XDO_dBaseFld t(ws + "/" + empty, true, false);
    EXPECT_EQ(t.RecordCount(), 0) << empty;
  }
  // The client directory starts with the recipient of the single tax payment.
  XDO_dBaseFld kli(ws + "/DATA/KLIENT.DBF", true, false);
  ASSERT_EQ(kli.RecordCount(), 1);
  kli.GoTo(1);
  EXPECT_EQ(Oem(kli, "NAME"), "Казначейство России (ФНС России)");
  EXPECT_EQ(Text(kli, "INN"), "7727406020");
  EXPECT_EQ(Text(kli, "KPP"), "770801001");
  EXPECT_EQ(Text(kli, "COUNT"), "03100643000000018500");
  EXPECT_EQ(Text(kli, "BIK"), "017003983");
}

TEST(OrvexMkdata, CodeListsHoldTheCsvRowsInCp1251) {
  TempDir dir;
  const std::string ws = dir.file("office");
  ASSERT_EQ(RunMkdata({ws}).status, 0);
  struct Case {
    const char* table;
    const char* csv;
    bool switchOffFirst;
  };
  const Case cases[] = {{"kbk1.dbf", "kbk.csv", false},
                        {"Osn_Plat.dbf", "osn106.csv", false},
                        {"platel.dbf", "status101.csv", true},
                        {"Tip_pl.dbf", "tip110.csv", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const auto rows = CsvRows(c.csv);
    ASSERT_FALSE(rows.empty());
    XDO_dBaseFld t(ws + "/DATA/" + c.table, true, false);
    // Number of the record that holds the first CSV row. With the extra "0" record it is 2, so 30
    // rows make 30 + 2 - 1 = 31 records; without it, 30.
    const int first = c.switchOffFirst ? 2 : 1;
    ASSERT_EQ(t.RecordCount(), static_cast<int>(rows.size()) + first - 1);
    if (c.switchOffFirst) {
      t.GoTo(1);
      EXPECT_EQ(Text(t, "VALUE"), "0");
      EXPECT_EQ(Text(t, "NAME"), "0");
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
      t.GoTo(first + static_cast<int>(i));
      EXPECT_EQ(Cp1251ToUtf8(Text(t, "VALUE")), rows[i].first);
      const std::string name = Cp1251ToUtf8(Text(t, "NAME"));
      // The NAME field repeats the code before the text, with two blanks between: "02  Налоговый
      // агент".
      const std::string whole = rows[i].first + "  " + rows[i].second;
      // Cut to 254 stored characters; a cut may leave trailing blanks off.
      EXPECT_EQ(name.rfind(rows[i].first + "  ", 0), 0u) << name;
      // rfind(name, 0) matches at position 0 only, so this asks whether the stored name is a
      // beginning of the full text. That accepts both an uncut name and one cut at the field's
      // length.
      EXPECT_EQ(whole.rfind(name, 0), 0u) << name;
      EXPECT_LE(Text(t, "NAME").size(), 254u);
    }
  }
  XDO_dBaseFld platel(ws + "/DATA/platel.dbf", true, false);
  // Record 1 is the "0" entry and record 2 the first CSV row, so code 02 stands in record 3.
  platel.GoTo(3);
  EXPECT_EQ(Text(platel, "NAME"), Utf8ToCp1251("02  Налоговый агент"));
  XDO_dBaseFld osn(ws + "/DATA/Osn_Plat.dbf", true, false);
  osn.GoTo(1);
  EXPECT_EQ(Text(osn, "NAME"), Utf8ToCp1251("ТП  Платежи текущего года"));
}

// Lists of another data folder: quoted names with commas and doubled quotes,
// CRLF line ends, and a name too long for the field.
TEST(OrvexMkdata, CodeListsFromAnotherFolderAreParsedAndCut) {
  TempDir dir;
  const std::string data = dir.file("lists");
  fs::create_directory(data);
  const std::string longName(300, 'x');
  // The quoted name covers two parsing rules at once: its comma must not split the row, and each
  // doubled quote must come out as one.
  WriteFile(data + "/status101.csv",
            "VALUE,NAME\r\n01," + longName + "\r\n02,\"Агент, \"\"налоговый\"\"\"\r\n");
  WriteFile(data + "/osn106.csv", "VALUE,NAME\nТП,Платежи\n");
  // A list with nothing but its heading is valid and gives an empty table.
  WriteFile(data + "/tip110.csv", "VALUE,NAME\n");
  WriteFile(data + "/kbk.csv", "VALUE,NAME\n18201061201010000510,ЕНП\n");
  const std::string ws = dir.file("office");
  const ToolResult r = RunMkdata({"--data-dir", data, ws});
  ASSERT_EQ(r.status, 0) << r.err;

  XDO_dBaseFld platel(ws + "/DATA/platel.dbf", true, false);
  // The "0" record and the two rows of status101.csv.
  ASSERT_EQ(platel.RecordCount(), 3);
  platel.GoTo(2);
  // The code and two blanks take 4 characters, so 250 of the 300 x's fit into the 254.
  EXPECT_EQ(Text(platel, "NAME"), ("01  " + longName).substr(0, 254));
  platel.GoTo(3);
  EXPECT_EQ(Text(platel, "NAME"), Utf8ToCp1251("02  Агент, \"налоговый\""));
  XDO_dBaseFld tip(ws + "/DATA/Tip_pl.dbf", true, false);
  EXPECT_EQ(tip.RecordCount(), 0);
  ExpectSoundWorkspace(ws, false);

  // A file that is not a VALUE,NAME list is refused.
  WriteFile(data + "/tip110.csv", "CODE;TEXT\nНС;Налог\n");
  const ToolResult bad = RunMkdata({"--data-dir", data, dir.file("other")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("tip110.csv"), std::string::npos) << bad.err;
  // The refusal has to come before the workspace directory is created.
  EXPECT_FALSE(fs::exists(dir.file("other")));
}

// The last digit of a 10-digit INN is a check digit: the weighted sum of the first nine, modulo
// 11, with a remainder of 10 counted as 0. For 7727406020 the sum is 14+28+20+21+20+0+24+0+16 =
// 143; 143 % 11 is 0, which equals the last digit.
bool ValidInn10(const std::string& inn) {
  if (inn.size() != 10) return false;
  const int w[] = {2, 4, 10, 3, 5, 9, 4, 6, 8};
  int sum = 0;
  for (int i = 0; i < 9; ++i) sum += (inn[static_cast<std::size_t>(i)] - '0') * w[i];
  return sum % 11 % 10 == inn[9] - '0';
}

// Accounts of the Treasury ("03...") and its single account ("40102...")
// carry no key; every other account passes the control key.
void ExpectKeyed(const std::string& account, const std::string& bik) {
  ASSERT_EQ(account.size(), 20u) << account;
  ASSERT_EQ(bik.size(), 9u) << bik;
  if (account.rfind("03", 0) == 0 || account.rfind("40102", 0) == 0) return;
  // The account passes when the one GetAccountWithKey returns is the same. A call that returns no
  // value becomes "" and fails the comparison.
  EXPECT_EQ(GetAccountWithKey(account, bik).value_or(""), account) << account << " / " << bik;
}

TEST(OrvexMkdata, SampleWorkspaceIsSoundAndItsAccountsPassTheControlKey) {
  TempDir dir;
  const std::string ws = dir.file("sample");
  const ToolResult r = RunMkdata({"--sample", ws});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectSoundWorkspace(ws, true);

  XDO_dBaseFld set(ws + "/SET.DBF", true, false);
  set.GoTo(1);
  EXPECT_TRUE(ValidInn10(Text(set, "INNKLI")));
  EXPECT_FALSE(Oem(set, "NAMEKLI").empty());
  ExpectKeyed(Text(set, "ACCOUNT"), Text(set, "BIK"));

  // The bank directory: every bank with a keyed correspondent account, a
  // settlement type of tnp.dbf and a participant type of pzn.dbf.
  std::set<std::string> tnps, pzns, biks;
  XDO_dBaseFld tnp(ws + "/BANK/tnp.dbf", true, false);
  // Starting from "" makes the first code non-empty, and the strict comparison below also rules
  // out duplicate codes.
  std::string previous;
  for (int i = 1; i <= tnp.RecordCount(); ++i) {
    tnp.GoTo(i);
    EXPECT_GT(Text(tnp, "TNP"), previous);  // the directory scans it in order
    previous = Text(tnp, "TNP");
    tnps.insert(previous);
    EXPECT_FALSE(Oem(tnp, "SHORTNAME").empty());
  }
  XDO_dBaseFld pzn(ws + "/BANK/pzn.dbf", true, false);
  for (int i = 1; i <= pzn.RecordCount(); ++i) {
    pzn.GoTo(i);
    pzns.insert(Text(pzn, "PZN"));
    EXPECT_FALSE(Oem(pzn, "IMY").empty());
  }
  // Read after tnp.dbf and pzn.dbf, because each bank's TNP and PZN are looked up in the sets
  // filled from them. The biks gathered here serve the client checks in turn.
  XDO_dBaseFld bnk(ws + "/BANK/BNKSEEK.DBF", true, false);
  ASSERT_GE(bnk.RecordCount(), 3);
  for (int i = 1; i <= bnk.RecordCount(); ++i) {
    bnk.GoTo(i);
    SCOPED_TRACE(Text(bnk, "NEWNUM"));
    ExpectKeyed(Text(bnk, "KSNP"), Text(bnk, "NEWNUM"));
    if (Text(bnk, "NEWNUM") == "017003983") {
      // The bank of the single tax account: the Treasury's single account.
      EXPECT_EQ(Text(bnk, "KSNP"), "40102810445370000059");
    } else {
      EXPECT_EQ(Text(bnk, "KSNP").substr(0, 5), "30101");
    }
    EXPECT_EQ(tnps.count(Text(bnk, "TNP")), 1u);
    EXPECT_EQ(pzns.count(Text(bnk, "PZN")), 1u);
    EXPECT_FALSE(Oem(bnk, "NAMEP").empty());
    EXPECT_FALSE(Oem(bnk, "NNP").empty());
    biks.insert(Text(bnk, "NEWNUM"));
  }
  // The workspace owner's own bank must be in the bank directory too.
  EXPECT_EQ(biks.count(Text(set, "BIK")), 1u);

  XDO_dBaseFld kli(ws + "/DATA/KLIENT.DBF", true, false);
  EXPECT_GE(kli.RecordCount(), 10);
  for (int i = 1; i <= kli.RecordCount(); ++i) {
    kli.GoTo(i);
    EXPECT_TRUE(ValidInn10(Text(kli, "INN"))) << Text(kli, "INN");
    EXPECT_EQ(biks.count(Text(kli, "BIK")), 1u);
    ExpectKeyed(Text(kli, "COUNT"), Text(kli, "BIK"));
  }

  XDO_dBaseFld plat(ws + "/DATA/plat.dbf", true, false);
  EXPECT_GE(plat.RecordCount(), 20);
  std::set<int> ids;
  int taxed = 0;
  for (int i = 1; i <= plat.RecordCount(); ++i) {
    plat.GoTo(i);
    SCOPED_TRACE(Text(plat, "NOMPL"));
    // Each account is checked with the BIK of its own side: DCOUNT and DBKS with DBBIK, KCOUNT and
    // KBKS with KBBIK. The key depends on both, so a mixed pair would fail.
    ExpectKeyed(Text(plat, "DCOUNT"), Text(plat, "DBBIK"));
    ExpectKeyed(Text(plat, "KCOUNT"), Text(plat, "KBBIK"));
    ExpectKeyed(Text(plat, "DBKS"), Text(plat, "DBBIK"));
    ExpectKeyed(Text(plat, "KBKS"), Text(plat, "KBBIK"));
    EXPECT_GT(plat.NumberByName("SUMMA"), 0);
    EXPECT_GT(plat.DateByName("DATEPL"), 0);
    const std::string dest = Oem(plat, "DEST");
    EXPECT_NE(dest.find("\r\n"), std::string::npos) << dest;
    // Measured in characters of the converted text; in UTF-8 a Cyrillic letter takes two bytes, so
    // size() would overstate it.
    EXPECT_LE(Utf8Length(dest), 210u);
    // A filled N8STATUS_S marks a tax order, which then needs a 20-character N1KBK. The counter
    // proves after the loop that at least one such order was there to check.
    if (!Text(plat, "N8STATUS_S").empty()) {
      ++taxed;
      EXPECT_EQ(Text(plat, "N1KBK").size(), 20u);
    }
    if (Text(plat, "N1KBK") == "18201061201010000510") {
      // ЕНП: the Treasury's requisites and "0" in fields 105-109.
      EXPECT_EQ(Text(plat, "KINN"), "7727406020");
      EXPECT_EQ(Text(plat, "KCOUNT"), "03100643000000018500");
      EXPECT_EQ(Text(plat, "KBBIK"), "017003983");
      EXPECT_EQ(Text(plat, "KBKS"), "40102810445370000059");
      EXPECT_EQ(Text(plat, "N8STATUS_S"), "01");
      for (const char* f : {"N2OKATO", "N3OSN_PL", "N4NAL_PER", "N5NOM_ND", "N6DATA_ND"}) {
        EXPECT_EQ(Text(plat, f), "0") << f;
      }
    }
    // The VAT text is in the editor's form.
    if (dest.find("НДС") != std::string::npos && dest.find("Без НДС") == std::string::npos) {
      EXPECT_NE(dest.find("\r\nВ т.ч. НДС - 22% - "), std::string::npos) << dest;
    }
    ids.insert(static_cast<int>(plat.NumberByName("ID")));
  }
  EXPECT_GT(taxed, 0);

  XDO_dBaseFld plo(ws + "/DATA/PLORDER.DBF", true, false);
  EXPECT_GT(plo.RecordCount(), 0);
  for (int i = 1; i <= plo.RecordCount(); ++i) {
    plo.GoTo(i);
    // Every PLORDER record must refer to the ID of an order in plat.dbf, collected in the loop
    // above.
    EXPECT_EQ(ids.count(static_cast<int>(plo.NumberByName("ID"))), 1u);
  }
}

TEST(OrvexMkdata, AnExistingDirectoryIsRefusedWithoutForce) {
  TempDir dir;
  const std::string ws = dir.file("office");
  fs::create_directory(ws);
  WriteFile(ws + "/notes.txt", "mine");
  const ToolResult refused = RunMkdata({ws});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("already exists"), std::string::npos) << refused.err;
  std::vector<std::string> left;
  // Walks subfolders too, so a DATA or BANK folder left by the refused run would show up in the
  // list.
  for (const auto& e : fs::recursive_directory_iterator(ws)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});

  // --force writes the workspace beside what is there.
  ASSERT_EQ(RunMkdata({"--force", "--sample", ws}).status, 0);
  EXPECT_EQ(ReadFile(ws + "/notes.txt"), "mine");
  // The whole file is kept as bytes, so that the refused run below can be shown to have changed
  // nothing in it.
  const std::string before = ReadFile(ws + "/DATA/plat.dbf");
  EXPECT_EQ(RunMkdata({"--sample", ws}).status, 1);
  EXPECT_EQ(ReadFile(ws + "/DATA/plat.dbf"), before);

  // Forced again without --sample: the program's tables are made anew,
  // empty; the bank directory, which comes from outside, stays.
  const std::string banks = ReadFile(ws + "/BANK/BNKSEEK.DBF");
  // Here the option follows the directory, while the call above puts it first: both orders are
  // accepted.
  ASSERT_EQ(RunMkdata({ws, "--force"}).status, 0);
  {
    XDO_dBaseFld plat(ws + "/DATA/plat.dbf", true, false);
    EXPECT_EQ(plat.RecordCount(), 0);
  }
  EXPECT_EQ(ReadFile(ws + "/BANK/BNKSEEK.DBF"), banks);
  // Checked as a sample although this run had no --sample, because the banks of the earlier run
  // are still there.
  ExpectSoundWorkspace(ws, true);
}

TEST(OrvexMkdata, MissingCodeListsFailBeforeAnythingIsWritten) {
  TempDir dir;
  const std::string ws = dir.file("office");
  // The folder exists but is empty, so the failure comes from the missing lists and not from a
  // missing folder.
  fs::create_directory(dir.file("empty"));
  const ToolResult r = RunMkdata({"--data-dir", dir.file("empty"), ws});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("status101.csv"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(ws));
}

TEST(OrvexMkdata, BadUsageIsStatusTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"--bogus", "x"}, {"a", "b"}, {"--data-dir"}, {"--sample"}};
  for (const auto& args : cases) {
    const ToolResult r = RunMkdata(args);
    EXPECT_EQ(r.status, 2) << args.size();
    EXPECT_NE(r.err.find("usage: orvex-mkdata"), std::string::npos);
  }
  // Help that was asked for goes to standard output with status 0; the same usage text after a
  // mistake goes to standard error.
  const ToolResult help = RunMkdata({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: orvex-mkdata"), std::string::npos);
}

}  // namespace
}  // namespace orvex::test
