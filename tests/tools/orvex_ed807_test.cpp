// orvex-ed807 run as a program on small ED807 files: the mapping of every
// field (read back by python3-dbfread, an independent DBF reader), the
// summary line, broken and foreign files that leave the old directory, and
// its usage errors.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/xd6_dbf.h"
#include "tests/support/ed807_files.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace fs = std::filesystem;

namespace orvex::test {
namespace {

ToolResult RunEd807(const std::vector<std::string>& args) {
  return RunTool("orvex-ed807", args);
}

// One line per record of BNKSEEK.DBF as python3-dbfread decodes it from
// CP866: the mapped fields joined by "|", then the names of any other field
// that is not blank. Then "TNP code short" and "PZN code short" lines.
const char* const kReadBack = R"(
import sys, dbfread
mapped = ['NEWNUM', 'NAMEP', 'NNP', 'TNP', 'PZN', 'IND', 'ADR', 'RGN', 'KSNP', 'DATE_IN']
d = sys.argv[1]
t = dbfread.DBF(d + '/BNKSEEK.DBF', encoding='cp866', char_decode_errors='strict')
for r in t:
    v = ['' if r[f] is None else (r[f].isoformat() if f == 'DATE_IN' else r[f]) for f in mapped]
    rest = [k for k, x in r.items() if k not in mapped and x not in ('', None)]
    print('|'.join(v) + ('|+' + ','.join(rest) if rest else ''))
for r in dbfread.DBF(d + '/tnp.dbf', encoding='cp866', char_decode_errors='strict'):
    print('TNP', r['TNP'], r['SHORTNAME'])
for r in dbfread.DBF(d + '/pzn.dbf', encoding='cp866', char_decode_errors='strict'):
    print('PZN', r['PZN'], r['IMY'])
)";

// Script and output have fixed names inside tmp, so a second call in the same test overwrites the
// first. The output file takes stderr as well, which puts a Python traceback into the failure
// message. The status check is not fatal, so after a failed run the caller gets whatever lines
// were printed.
std::vector<std::string> ReadBack(const TempDir& tmp, const std::string& folder) {
  const std::string script = tmp.file("read.py"), out = tmp.file("read.out");
  WriteFile(script, kReadBack);
  // The single quotes keep the shell from splitting the paths, which holds as long as no path
  // contains a single quote itself. Without PYTHONIOENCODING, redirected output could take its
  // encoding from the locale, and the Cyrillic text must arrive as UTF-8 to equal the literals in
  // these tests.
  const std::string command =
      "PYTHONIOENCODING=utf-8 /usr/bin/python3 '" + script + "' '" + folder + "' > '" + out + "' 2>&1";
  // std::system returns a wait status rather than an exit code, so it has to be unpacked before it
  // is compared with 0.
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(out);
  return TextLines(ReadFile(out));
}

// Several accounts per entry, treasury entries with TRSA accounts only,
// entities, attributes in any order, unknown settlement types, entries
// without ParticipantInfo and names longer than the field.
std::string MixedDirectory() {
  // Each &quot; becomes one character once parsed. Counted that way, the text up to and including
  // "длинное" is 44 characters and the 45th is the space after it. A 45-character field therefore
  // ends in a space, which reads back like padding and is stripped.
  const std::string longName =
      "Акционерный коммерческий банк &quot;Очень длинное наименование банка&quot; (публичное акционерное "
      "общество)";
  // Ten entries, eight of them with ParticipantInfo; the expected lines in the test below follow
  // this order. For 044525902 the account ending in 333 must win: 111 comes earlier but is ACDL,
  // 222 is not CRSA, and 444 is a later active one. 046015944 has nothing but an ACDL account,
  // which is still expected in KSNP, so a closed account is used when there is no active one.
  return Ed807Root(
      Ed807Bank("044525901", "АО &quot;БАНК ПРИМЕРНЫЙ&quot;", "г", "Москва", "30101810000000000901") +
      // Accounts: a closed CRSA before the active one, another type between.
      Ed807Entry("044525902",
                 "PtType=\"30\" DateIn=\"2015-12-31\" Adr=\"пр-т Мира, д. 5\" Nnp=\"Зеленоград\" Tnp=\"пгт\" "
                 "Ind=\"124460\" Rgn=\"45\" NameP=\"Филиал &#8470; 2 &lt;Север&gt; &amp; Ко\"",
                 Ed807Account("30101810000000000111", "CRSA", "ACDL") +
                     Ed807Account("30102810000000000222", "UTRA", "ACAC") +
                     Ed807Account("30101810000000000333", "CRSA", "ACAC") +
                     Ed807Account("30101810000000000444", "CRSA", "ACAC")) +
      // Treasury: only TRSA accounts, so no correspondent account.
      Ed807Entry("004525988",
                 "NameP=\"ГУ Банка России по ЦФО//УФК по г. Москве\" Rgn=\"45\" Ind=\"115035\" Tnp=\"г\" "
                 "Nnp=\"Москва\" Adr=\"ул. Балчуг, 2\" DateIn=\"2021-01-01\" PtType=\"52\"",
                 Ed807Account("40102810545370000003", "TRSA", "ACAC")) +
      Ed807Entry("046015944",
                 "NameP=\"ООО «ДОНСКОЙ БАНК»\" Tnp=\"ст-ца\" Nnp=\"Старочеркасская\" PtType=\"20\"",
                 Ed807Account("30101810900000000944", "CRSA", "ACDL")) +
      Ed807Bank("045004933", longName, "Г.", "Новосибирск", "30101810000000000933") +
      Ed807Bank("042007001", "БАНК ДЕРЕВНИ", "д", "Ивановка", "30101810000000000701") +
      Ed807Bank("042007002", "БАНК ХУТОРА", "х", "Хутор", "30101810000000000702") +
      Ed807Bank("042007003", "БАНК ДЕРЕВНИ 2", "д", "Петровка", "30101810000000000703") +
      Ed807Entry("044525000", "") +  // no ParticipantInfo
      Ed807Entry("044525001", ""));
}

TEST(OrvexEd807, WritesEveryBankReadBackByAnIndependentReader) {
  TempDir tmp;
  // BANK does not exist yet: the tool has to create the output folder itself.
  const std::string xml = tmp.file("20240502_ED807_full.xml"), bank = tmp.file("BANK");
  WriteEd807(xml, MixedDirectory());
  const ToolResult r = RunEd807({xml, bank});
  ASSERT_EQ(r.status, 0) << r.err;
  // 10 entries less the 2 empty ones give 8 banks. The 3 unknown types are counted by bank: "д"
  // twice and "х" once. "Г." is not among them, since it has to be matched to "г" despite the
  // capital and the full stop.
  EXPECT_EQ(TextLines(r.out),
            std::vector<std::string>{"8 banks written, 2 entries skipped without ParticipantInfo, 3 banks "
                                     "with an unknown settlement type"});
  // One warning per distinct type with its bank count, not one per bank. The warnings go to stderr
  // and leave the exit status at 0.
  EXPECT_EQ(TextLines(r.err), (std::vector<std::string>{
                                  "orvex-ed807: unknown settlement type \"д\" (2 banks): TNP left blank",
                                  "orvex-ed807: unknown settlement type \"х\" (1 bank): TNP left blank"}));

  const std::vector<std::string> lines = ReadBack(tmp, bank);
  // The bound keeps the iterator inside the vector when the output is shorter than eight lines, so
  // the comparison fails with a readable difference.
  const std::vector<std::string> banks(lines.begin(), lines.begin() + std::min<std::size_t>(8, lines.size()));
  // Columns follow the "mapped" list of the script, and a blank field leaves two bars side by
  // side, as in "45||2021-01-01" for the treasury without a correspondent account. The quotes «
  // and » come back as plain ones because CP866 has no such characters, while № exists there and
  // survives. A trailing "|+NAME" would reveal an unmapped field that was filled.
  EXPECT_EQ(
      banks,
      (std::vector<std::string>{
          "044525901|АО \"БАНК ПРИМЕРНЫЙ\"|Москва|1|20|101000|ул. Тестовая, "
          "1|45|30101810000000000901|2001-02-03",
          "044525902|Филиал № 2 <Север> & Ко|Зеленоград|4|30|124460|пр-т Мира, д. 5|45|30101810000000000333|"
          "2015-12-31",
          "004525988|ГУ Банка России по ЦФО//УФК по г. Москве|Москва|1|52|115035|ул. Балчуг, "
          "2|45||2021-01-01",
          "046015944|ООО \"ДОНСКОЙ БАНК\"|Старочеркасская|5|20||||30101810900000000944|",
          // 45 characters of the name, each a whole letter.
          "045004933|Акционерный коммерческий банк \"Очень длинное|Новосибирск|1|20|101000|ул. Тестовая, "
          "1|45|"
          "30101810000000000933|2001-02-03",
          "042007001|БАНК ДЕРЕВНИ|Ивановка||20|101000|ул. Тестовая, 1|45|30101810000000000701|2001-02-03",
          "042007002|БАНК ХУТОРА|Хутор||20|101000|ул. Тестовая, 1|45|30101810000000000702|2001-02-03",
          "042007003|БАНК ДЕРЕВНИ 2|Петровка||20|101000|ул. Тестовая, 1|45|30101810000000000703|2001-02-03",
      }));
  // The settlement types the codes above refer to, in ascending order.
  const std::vector<std::string> tnp(lines.begin() + 8,
                                     lines.begin() + std::min<std::size_t>(15, lines.size()));
  // The table holds the full set of codes, including types such as "аул" that no bank in this
  // directory uses.
  EXPECT_EQ(tnp, (std::vector<std::string>{"TNP 1 г", "TNP 2 п", "TNP 3 с", "TNP 4 пгт", "TNP 5 ст-ца",
                                           "TNP 6 аул", "TNP 7 рп"}));
  // Looked up by content, not by position, so further payment codes or another order of them do
  // not break the test.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "PZN 52 ТОФК"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "PZN 20 КО"), lines.end());

  // The engine reads them as the bank directory window does, and they pass the checker.
  for (const char* file : {"BNKSEEK.DBF", "tnp.dbf", "pzn.dbf"}) {
    const ToolResult check = RunOrvexDbf({"check", bank + "/" + file});
    EXPECT_EQ(check.status, 0) << file << check.out << check.err;
  }
  // The two flags open the table shared and read-only.
  XDO_dBaseFld t(bank + "/BNKSEEK.DBF", true, false);
  EXPECT_EQ(t.RecordCount(), 8);
  // The exact list also shows that no temporary file stays behind. Directory iteration has no
  // defined order, hence the sort; it compares bytes, so the upper-case name comes first.
  EXPECT_EQ(std::vector<std::string>({"BNKSEEK.DBF", "pzn.dbf", "tnp.dbf"}), [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(bank)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }());
}

// Elements must be recognised by namespace and local name, not by the prefix as written. The entry
// without the prefix is neither written nor counted as skipped, which is why the summary shows 1
// and 0.
TEST(OrvexEd807, PrefixedNamespaceAndEmptyDirectoryAreRead) {
  TempDir tmp;
  const std::string xml = tmp.file("p.xml");
  WriteEd807(
      xml, std::string(kEd807Declaration) +
               "<ed:ED807 xmlns:ed=\"urn:cbr-ru:ed:v2.0\" EDNo=\"1\">\n"
               "<ed:BICDirectoryEntry BIC=\"044525903\"><ed:ParticipantInfo NameP=\"БАНК\" Tnp=\"с\" "
               "Nnp=\"Село\" PtType=\"20\"/></ed:BICDirectoryEntry>\n"
               // Not in the namespace: not an entry of the directory.
               "<BICDirectoryEntry BIC=\"044525904\"><ParticipantInfo NameP=\"ЧУЖОЙ\"/></BICDirectoryEntry>\n"
               "</ed:ED807>\n");
  ToolResult r = RunEd807({xml, tmp.file("b")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      TextLines(r.out)[0],
      "1 bank written, 0 entries skipped without ParticipantInfo, 0 banks with an unknown settlement type");
  // The five bars at the end stand for IND, ADR, RGN, KSNP and DATE_IN, whose attributes are
  // absent: missing attributes give blank fields, not an error.
  EXPECT_EQ(ReadBack(tmp, tmp.file("b"))[0], "044525903|БАНК|Село|3|20|||||");

  // Same output folder as before: a valid directory without entries is a success, and its empty
  // table replaces the one that held a bank.
  WriteEd807(xml, Ed807Root(""));
  r = RunEd807({xml, tmp.file("b")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      TextLines(r.out)[0],
      "0 banks written, 0 entries skipped without ParticipantInfo, 0 banks with an unknown settlement type");
  EXPECT_EQ(XDO_dBaseFld(tmp.file("b/BNKSEEK.DBF"), true, false).RecordCount(), 0);
}

// Each broken or foreign file fails with status 1 and a message naming the
// file and the line, and the directory written before stays byte for byte.
TEST(OrvexEd807, BrokenOrForeignFileLeavesTheOldDirectory) {
  struct Case {
    const char* name;
    std::string text;     // UTF-8, stored in windows-1251
    std::string message;  // the part of the message after "FILE"
  };
  const std::string good = Ed807Bank("044525901", "БАНК", "г", "Москва", "30101810000000000901");
  const std::vector<Case> cases = {
      {"tag mismatch", Ed807Root(good + "  <BICDirectoryEntry BIC=\"1\">\n  </BICDirectory>\n"),
       ":13: Opening and ending tag mismatch."},
      {"cut off", Ed807Root(good).substr(0, 600), ":"},
      {"undeclared entity", Ed807Root(Ed807Bank("044525902", "БАНК &nbsp;", "г", "М", "1")),
       ":4: Entity 'nbsp' not declared."},
      {"other root", std::string(kEd807Declaration) + "<ED101 xmlns=\"urn:cbr-ru:ed:v2.0\"/>\n",
       ":2: not an ED807 directory: the root element is ED101 in the namespace urn:cbr-ru:ed:v2.0, not ED807 "
       "in "
       "urn:cbr-ru:ed:v2.0"},
      {"no namespace", std::string(kEd807Declaration) + "\n<ED807>" + good + "</ED807>\n",
       ":3: not an ED807 directory: the root element is ED807 without a namespace, not ED807 in "
       "urn:cbr-ru:ed:v2.0"},
      {"not XML", "BIC;NAME\n044525901;БАНК\n", ":1: "},
      {"empty", "", ":1: Premature end of document."},
  };
  TempDir tmp;
  const std::string bank = tmp.file("BANK"), xml = tmp.file("in.xml");
  WriteEd807(xml, Ed807Root(good));
  ASSERT_EQ(RunEd807({xml, bank}).status, 0);
  // Taken after a successful run, this is the state that each failing run below must leave alone.
  const std::string before = ReadFile(bank + "/BNKSEEK.DBF");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteEd807(xml, c.text);
    const ToolResult r = RunEd807({xml, bank});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can match at the start alone, so this is a prefix test; the parser may
    // add more text after the expected part.
    EXPECT_EQ(r.err.rfind("orvex-ed807: " + xml + c.message, 0), 0u) << r.err;
    EXPECT_EQ(ReadFile(bank + "/BNKSEEK.DBF"), before);
    // Three entries means that the failed run left no partial or temporary file next to the
    // tables.
    EXPECT_EQ(std::distance(fs::directory_iterator(bank), fs::directory_iterator()), 3);
  }
  const ToolResult missing = RunEd807({tmp.file("none.xml"), bank});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("none.xml: cannot read the file"), std::string::npos) << missing.err;
}

// On a case-sensitive file system a plain write of BNKSEEK.DBF would leave bnkseek.dbf beside it
// as a second table. The existing spelling has to be reused instead, and pzn.dbf, which has no
// predecessor, gets the tool's own spelling.
TEST(OrvexEd807, ReplacesAFileWhateverItsLetterCase) {
  TempDir tmp;
  const std::string bank = tmp.file("BANK"), xml = tmp.file("in.xml");
  fs::create_directories(bank);
  // "old" is no valid table, so the run succeeds only if the former content is replaced without
  // being parsed.
  WriteFile(bank + "/bnkseek.dbf", "old");
  WriteFile(bank + "/TNP.DBF", "old");
  WriteEd807(xml, Ed807Root(Ed807Bank("044525901", "БАНК", "г", "Москва", "30101810000000000901")));
  ASSERT_EQ(RunEd807({xml, bank}).status, 0);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(bank)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"TNP.DBF", "bnkseek.dbf", "pzn.dbf"}));
  EXPECT_EQ(XDO_dBaseFld(bank + "/bnkseek.dbf", true, false).RecordCount(), 1);
  EXPECT_EQ(XDO_dBaseFld(bank + "/TNP.DBF", true, false).RecordCount(), 7);
}

TEST(OrvexEd807, BadUsageExitsWithTwo) {
  TempDir tmp;
  // In order: no arguments, a missing folder, one argument too many, an unknown option, and an
  // empty file name.
  const std::vector<std::vector<std::string>> bad = {
      {}, {"only.xml"}, {"a.xml", "b", "c"}, {"--force", "a.xml", "b"}, {"", "b"}};
  for (const auto& args : bad) {
    const ToolResult r = RunEd807(args);
    // The first case is an empty vector, where args[0] would be undefined behaviour.
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
    EXPECT_NE(r.err.find("usage: orvex-ed807 FILE.xml DIR"), std::string::npos);
  }
  // Help that was asked for goes to stdout with status 0, whereas the usage text after a mistake
  // goes to stderr with status 2.
  const ToolResult help = RunEd807({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage:"), std::string::npos);
}

}  // namespace
}  // namespace orvex::test
