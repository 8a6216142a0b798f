// orvex-dbf dump with --tag, --range and --filter run as a program: the
// order of every tag of the fixture tables against the tag's own keys, key
// ranges on character, numeric and date tags, filters with Cyrillic text in
// both code pages, their combinations, and the statuses for views that hold
// nothing, bad expressions, unknown tags and bad usage. Every line of a view
// must be the plain dump's line of that record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/query/xd6_dbsy.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_create.h"
#include "engine/storage/xd6_dbf.h"
#include "platform/codepage.h"
#include "tests/support/test_support.h"
#include "tests/tools/json_reader.h"
#include "tests/tools/tool_runner.h"

namespace {

using orvex::test::CopyInto;
using orvex::test::ParseJson;
using orvex::test::ReadFile;
using orvex::test::RunOrvexDbf;
using orvex::test::SharedFixture;
using orvex::test::TempDir;
using orvex::test::TextLines;
using orvex::test::ToolResult;
using orvex::test::WriteFile;

using Args = std::vector<std::string>;
using Recnos = std::vector<int>;

std::string Shown(const Args& args) {
  std::string shown;
  for (const std::string& a : args) shown += " [" + a + "]";
  return shown;
}

// The record number at the head of a dump line, {"recno": N, ...}; the
// line itself is checked against the plain dump's, which is parsed whole.
int RecnoOf(const std::string& line) {
  const std::string head = "{\"recno\": ";
  EXPECT_EQ(line.compare(0, head.size(), head), 0) << line;
  return line.size() > head.size() ? std::atoi(line.c_str() + head.size()) : 0;
}

// The plain dump of a table: its line of every record, by record number,
// and the line read as JSON.
struct PlainDump {
  std::map<int, std::string> lines;
  std::map<int, orvex::test::JsonValue> records;

  explicit PlainDump(const Args& tableAndPage) {
    Args args = {"dump"};
    args.insert(args.end(), tableAndPage.begin(), tableAndPage.end());
    const ToolResult r = RunOrvexDbf(args);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& line : TextLines(r.out)) {
      orvex::test::JsonValue record = ParseJson(line);
      const int recno = static_cast<int>(record["recno"].number);
      lines[recno] = line;
      records[recno] = std::move(record);
    }
  }
  const std::string& Field(int recno, const std::string& name) const {
    return records.at(recno)["fields"][name].text;
  }
  bool Deleted(int recno) const { return records.at(recno)["deleted"].boolean; }
};

// Runs a view that must succeed and returns its record numbers, checking
// that every line is the plain dump's line of its record.
Recnos View(const Args& args, const PlainDump& plain) {
  SCOPED_TRACE(Shown(args));
  const ToolResult r = RunOrvexDbf(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Recnos recnos;
  for (const std::string& line : TextLines(r.out)) {
    const int recno = RecnoOf(line);
    recnos.push_back(recno);
    EXPECT_EQ(line, plain.lines.count(recno) ? plain.lines.at(recno) : "(no such record)");
  }
  return recnos;
}

// The keys of a tag as the keys command lists them, in the tag's order.
struct KeyEntry {
  int recno;
  std::string bytes;  // the stored key as printed: no trailing blanks
};

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::vector<KeyEntry> Keys(const std::string& dbf, const std::string& tag) {
  const ToolResult r = RunOrvexDbf({"keys", dbf, tag});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<KeyEntry> keys;
  for (const std::string& line : TextLines(r.out)) {
    const std::size_t tab = line.find('\t');
    keys.push_back({std::stoi(line.substr(0, tab)), FromHex(line.substr(tab + 1))});
  }
  return keys;
}

Recnos RecnosOf(const std::vector<KeyEntry>& keys) {
  Recnos recnos;
  for (const KeyEntry& k : keys) recnos.push_back(k.recno);
  return recnos;
}

// A fixture table with its index and memo copied into a fresh directory.
struct FixtureCopy {
  TempDir dir;
  std::string dbf;
  explicit FixtureCopy(const std::string& table) {
    for (const char* ext : {".dbf", ".cdx", ".fpt"}) CopyInto(SharedFixture("xbase-cdx/" + table + ext), dir);
    dbf = dir.file(table + ".dbf");
  }
};

// --- tag order on the fixture tables -----------------------------------------

struct FixtureTags {
  const char* table;
  std::vector<std::string> tags;
};

class FixtureView : public ::testing::TestWithParam<FixtureTags> {};

// Ascending and descending tags, tags with FOR conditions, a unique tag,
// character, numeric and date keys; the name in any letter case.
TEST_P(FixtureView, TagOrderIsTheOrderOfTheTagsKeys) {
  const FixtureCopy copy(GetParam().table);
  const std::string& dbf = copy.dbf;
  const PlainDump plain({dbf});
  for (const std::string& tag : GetParam().tags) {
    SCOPED_TRACE(tag);
    const std::vector<KeyEntry> keys = Keys(dbf, tag);
    std::string lower = tag;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    EXPECT_EQ(View({"dump", dbf, "--tag", lower}, plain), RecnosOf(keys));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FixtureView,
    ::testing::Values(FixtureTags{"empty", {"INN", "NSUMD"}},
                      FixtureTags{"small",
                                  {"INN", "NAME", "BIKACC", "DT", "SUM", "INNACT", "NAMEFL", "SUMD", "NSUM",
                                   "NSUMD", "DDATE", "BIKU", "INNDT"}},
                      FixtureTags{"clients", {"NAME", "INNACT", "SUMD", "NSUMD", "INNDT"}}),
    [](const ::testing::TestParamInfo<FixtureTags>& info) { return std::string(info.param.table); });

// Deleted records are listed and marked in a tag's order; a tag whose FOR
// condition leaves them out does not list them.
TEST(DumpView, DeletedRecordsAreListedUnlessTheTagLeavesThemOut) {
  const FixtureCopy copy("clients");
  const std::string& dbf = copy.dbf;
  const PlainDump plain({dbf});
  int deleted = 0;
  for (const auto& [recno, line] : plain.lines) deleted += plain.Deleted(recno) ? 1 : 0;
  ASSERT_GT(deleted, 0);

  const Recnos all = View({"dump", dbf, "--tag", "INN"}, plain);
  EXPECT_EQ(all.size(), plain.lines.size());
  int listedDeleted = 0;
  for (const int r : all) listedDeleted += plain.Deleted(r) ? 1 : 0;
  EXPECT_EQ(listedDeleted, deleted);

  const Recnos active = View({"dump", dbf, "--tag", "INNACT"}, plain);  // FOR !DELETED()
  EXPECT_EQ(active.size(), plain.lines.size() - static_cast<std::size_t>(deleted));
  for (const int r : active) EXPECT_FALSE(plain.Deleted(r)) << r;

  Recnos wantDeleted;
  for (const auto& [recno, line] : plain.lines) {
    if (plain.Deleted(recno)) wantDeleted.push_back(recno);
  }
  EXPECT_EQ(View({"dump", dbf, "--filter", "DELETED()"}, plain), wantDeleted);
}

// --- ranges on the fixture tables ----------------------------------------------

// The keys from low to high inclusive, compared as unsigned bytes (a key that
// merely begins with high lies above it); an empty bound is open.
Recnos KeysInRange(const std::vector<KeyEntry>& keys, const std::string& low, const std::string& high) {
  Recnos recnos;
  for (const KeyEntry& k : keys) {
    if ((low.empty() || k.bytes >= low) && (high.empty() || k.bytes <= high)) recnos.push_back(k.recno);
  }
  return recnos;
}

TEST(DumpView, RangeOnCharacterTagsTakesTheBoundsAsTyped) {
  const FixtureCopy copy("clients");
  const std::string& dbf = copy.dbf;
  const PlainDump plain({dbf});
  const std::vector<KeyEntry> inn = Keys(dbf, "INN");
  const std::vector<KeyEntry> sumd = Keys(dbf, "SUMD");
  auto keyText = [](const std::vector<KeyEntry>& keys, std::size_t at) {
    return orvex::Cp866ToUtf8(keys.at(at).bytes);
  };
  struct Case {
    std::string tag, low, high;  // bounds in UTF-8
    bool nonEmpty;               // the range is chosen to hold keys
  };
  const std::vector<Case> cases = {
      // bounds that are stored keys: both ends are listed
      {"INN", keyText(inn, inn.size() / 4), keyText(inn, inn.size() * 3 / 4), true},
      // a high bound that begins longer keys does not take them in
      {"INN", "5", "77", true},
      {"INN", "", "1", true},
      {"INN", "99", "", true},
      {"NAME", "ООО", "ООО \"Я", true},
      {"NAME", "ИП", "ИП П", true},
      // no case folding: the upper-cased keys lie outside a lower-case range
      {"NAME", "ооо", "ооо я", false},
      // a descending tag, listed from its highest key
      {"SUMD", keyText(sumd, sumd.size() * 2 / 3), keyText(sumd, sumd.size() / 3), true},
      {"SUMD", "~", "", false},
      // low above high
      {"INN", "7", "5", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag + " [" + c.low + "] [" + c.high + "]");
    const Recnos want = KeysInRange(c.tag == "INN"    ? inn
                                    : c.tag == "SUMD" ? sumd
                                                      : Keys(dbf, c.tag),
                                    orvex::Utf8ToCp866(c.low), orvex::Utf8ToCp866(c.high));
    EXPECT_EQ(!want.empty(), c.nonEmpty);
    EXPECT_EQ(View({"dump", dbf, "--tag", c.tag, "--range", c.low, c.high}, plain), want);
  }
}

// The number a plain dump shows for a record's SUMMA.
double Summa(const PlainDump& plain, int recno) {
  return std::stod(plain.Field(recno, "SUMMA"));
}

// Stored digits as a bound would be typed: no trailing zero decimals.
std::string Typed(std::string digits) {
  if (digits.find('.') == std::string::npos) return digits;
  while (digits.back() == '0') digits.pop_back();
  if (digits.back() == '.') digits.pop_back();
  return digits;
}

TEST(DumpView, RangeOnNumericTagsTakesDecimals) {
  const FixtureCopy copy("clients");
  const std::string& dbf = copy.dbf;
  const PlainDump plain({dbf});
  const Recnos ascending = RecnosOf(Keys(dbf, "NSUM"));
  const Recnos descending = RecnosOf(Keys(dbf, "NSUMD"));
  const std::string third = Typed(plain.Field(ascending.at(ascending.size() / 3), "SUMMA"));
  const std::string twoThirds = Typed(plain.Field(ascending.at(ascending.size() * 2 / 3), "SUMMA"));
  struct Case {
    std::string tag, low, high;
  };
  const std::vector<Case> cases = {
      {"NSUM", third, twoThirds},  // bounds that are values of records
      {"NSUMD", third, twoThirds}, {"NSUM", "-1000.5", "18106.2"}, {"NSUMD", "", "0"},
      {"NSUM", "0", "0"},          {"NSUM", twoThirds, ""},        {"NSUM", "5", "-5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag + " [" + c.low + "] [" + c.high + "]");
    Recnos want;
    for (const int r : c.tag == "NSUM" ? ascending : descending) {
      const double v = Summa(plain, r);
      if ((c.low.empty() || v >= std::stod(c.low)) && (c.high.empty() || v <= std::stod(c.high)))
        want.push_back(r);
    }
    EXPECT_EQ(View({"dump", dbf, "--tag", c.tag, "--range", c.low, c.high}, plain), want);
  }
}

// --- filters on the fixture tables -------------------------------------------------

// Whether NAME='ООО*' holds for an upper-cased name: the pattern, its "*"
// counted, is no longer than the name, and ООО occurs in it. Upper-casing
// makes the letter о О and changes no other letter into О.
bool UpperNameHoldsOoo(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  std::string upper;
  std::size_t letters = 0;
  for (std::size_t i = 0; i < name.size();) {
    const auto lead = static_cast<unsigned char>(name[i]);
    const std::size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const std::string letter = name.substr(i, width);
    upper += letter == "о" ? "О" : letter;
    i += width;
    ++letters;
  }
  return letters >= 4 && upper.find("ООО") != std::string::npos;
}

TEST(DumpView, CyrillicFilterAloneAndWithTagAndRange) {
  const FixtureCopy copy("clients");
  const std::string& dbf = copy.dbf;
  const PlainDump plain({dbf});
  const std::string filter = "UPPER(NAME)='ООО*'";

  Recnos want;
  for (const auto& [recno, line] : plain.lines) {
    if (UpperNameHoldsOoo(plain.Field(recno, "NAME"))) want.push_back(recno);
  }
  ASSERT_GT(want.size(), 100u);
  ASSERT_LT(want.size(), plain.lines.size() / 2);
  EXPECT_EQ(View({"dump", dbf, "--filter", filter}, plain), want);

  // the same records in a descending tag's order, then within a range of it
  Recnos wantDescending, wantRange;
  for (const int r : RecnosOf(Keys(dbf, "NSUMD"))) {
    if (!UpperNameHoldsOoo(plain.Field(r, "NAME"))) continue;
    wantDescending.push_back(r);
    if (Summa(plain, r) >= 0 && Summa(plain, r) <= 50000) wantRange.push_back(r);
  }
  ASSERT_FALSE(wantRange.empty());
  EXPECT_EQ(View({"dump", dbf, "--filter", filter, "--tag", "NSUMD"}, plain), wantDescending);
  EXPECT_EQ(View({"dump", dbf, "--tag", "NSUMD", "--range", "0", "50000", "--filter", filter}, plain),
            wantRange);
}

// --- a table of this program's own -------------------------------------------------

struct Row {
  std::string name;  // UTF-8
  double number;
  std::string date;  // YYYYMMDD or blank
  bool deleted;
};

// Record numbers from 1.
const std::vector<Row> kRows = {
    {"beta", 10.5, "20240105", false},    {"Alpha", -3, "20231231", true},
    {"ГАММА", 0, "20240229", false},      {"alpha", 10.5, "        ", false},
    {"Бета", 1000.25, "20240101", false}, {"beta2", 10.5, "20240105", false},
    {"?", -3, "20240301", true},
};

// t.dbf (NAME C10, N N8.2, D D) in the code page of page ("oem" or "ansi"),
// with the tags NAME, NAMED (descending), NUM, NUMD (descending) and DAT.
std::string MakeTable(const TempDir& dir, const std::string& page) {
  const std::string path = dir.file("t.dbf");
  orvex::CreateOptions options;
  options.StructuralIndex = true;
  options.LanguageDriver = page == "oem" ? 0x65 : 0xC9;
  orvex::CreateTable(path, {{"NAME", 'C', 10}, {"N", 'N', 8, 2}, {"D", 'D'}}, options);
  XDO_dBaseFld table(path, false, true);
  for (const Row& row : kRows) {
    table.BlankRecord();
    table.SetTextByName("NAME", page == "oem" ? orvex::Utf8ToCp866(row.name) : orvex::Utf8ToCp1251(row.name));
    table.SetNumberByName("N", row.number);
    table.SetRawByName("D", row.date);
    table.Append();
  }
  for (std::size_t i = 0; i < kRows.size(); ++i) {
    if (!kRows[i].deleted) continue;
    table.GoTo(static_cast<int>(i) + 1);
    table.DeleteRecord();
  }
  std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&table, "t.cdx", true);
  cdx->AddTag("NAME", "NAME", false, true, "");
  cdx->AddTag("NAMED", "NAME", false, false, "");
  cdx->AddTag("NUM", "N", false, true, "");
  cdx->AddTag("NUMD", "N", false, false, "");
  cdx->AddTag("DAT", "D", false, true, "");
  return path;
}

struct ViewCase {
  Args options;
  Recnos want;
};

TEST(DumpView, OrdersRangesAndFiltersOnAKnownTable) {
  TempDir dir;
  const std::string dbf = MakeTable(dir, "oem");
  const PlainDump plain({dbf});
  ASSERT_EQ(plain.lines.size(), kRows.size());
  ASSERT_TRUE(plain.Deleted(2) && plain.Deleted(7));
  // CP866 byte order: "?" < upper-case Latin < lower-case Latin < Cyrillic;
  // equal keys in record order, reversed in a descending tag. A blank date
  // is the smallest date key.
  const std::vector<ViewCase> cases = {
      {{"--tag", "NAME"}, {7, 2, 4, 1, 6, 5, 3}},
      {{"--tag", "NAMED"}, {3, 5, 6, 1, 4, 2, 7}},
      {{"--tag", "NUM"}, {2, 7, 3, 1, 4, 6, 5}},
      {{"--tag", "NUMD"}, {5, 6, 4, 1, 3, 7, 2}},
      {{"--tag", "DAT"}, {4, 2, 5, 1, 6, 3, 7}},
      {{"--tag", "NUM", "--range", "0", "10.5"}, {3, 1, 4, 6}},
      {{"--tag", "NUM", "--range", "10.50", "10.5"}, {1, 4, 6}},
      {{"--tag", "NUMD", "--range", "-3", "0"}, {3, 7, 2}},
      {{"--tag", "NUM", "--range", "", "-0.01"}, {2, 7}},
      {{"--tag", "NUM", "--range", "+.5", "11."}, {1, 4, 6}},
      {{"--tag", "NUM", "--range", "1000.26", ""}, {}},
      {{"--tag", "NAME", "--range", "alpha", "beta"}, {4, 1}},
      {{"--tag", "NAMED", "--range", "alpha", "beta"}, {1, 4}},
      {{"--tag", "NAME", "--range", "Б", "Г"}, {5}},
      {{"--tag", "NAME", "--range", "Б", "ГАММА"}, {5, 3}},
      {{"--tag", "NAME", "--range", "Ω", "Ω"}, {7}},  // a character CP866 lacks is "?"
      {{"--tag", "DAT", "--range", "20240101", "20240131"}, {5, 1, 6}},
      {{"--tag", "DAT", "--range", "", "20231231"}, {4, 2}},
      {{"--filter", "N > 5"}, {1, 4, 5, 6}},
      {{"--filter", "DELETED()"}, {2, 7}},
      {{"--filter", "UPPER(NAME)='БЕТ*'"}, {5}},
      {{"--filter", "NAME='Бет*'", "--ansi"}, {}},  // the same text in the other code page
      {{"--tag", "NUM", "--filter", "NAME='bet*'"}, {1, 6}},
      {{"--tag", "NUMD", "--range", "0", "100", "--filter", "NAME # 'alpha'"}, {6, 1, 3}},
      {{"--tag", "NAME", "--filter", "N > 5000"}, {}},
      {{"--filter", ""}, {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const ViewCase& c : cases) {
    Args args = {"dump", dbf};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const bool ansi = std::find(c.options.begin(), c.options.end(), "--ansi") != c.options.end();
    if (ansi) {
      const PlainDump plainAnsi({dbf, "--ansi"});
      EXPECT_EQ(View(args, plainAnsi), c.want) << Shown(args);
    } else {
      EXPECT_EQ(View(args, plain), c.want) << Shown(args);
    }
  }
}

TEST(DumpView, AnsiTablesTakeBoundsAndFiltersInCp1251) {
  TempDir dir;
  const std::string dbf = MakeTable(dir, "ansi");
  const PlainDump plain({dbf, "--ansi"});
  EXPECT_EQ(plain.Field(5, "NAME"), "Бета");
  const std::vector<ViewCase> cases = {
      {{"--tag", "NAME"}, {7, 2, 4, 1, 6, 5, 3}},  // CP1251 orders Б before Г as CP866 does
      {{"--tag", "NAME", "--range", "Б", "Г"}, {5}},
      {{"--tag", "NAMED", "--range", "Б", "ГАММА"}, {3, 5}},
      {{"--filter", "NAME='Бет*'"}, {5}},
      {{"--tag", "NAME", "--range", "Ω", "Ω"}, {7}},
  };
  for (const ViewCase& c : cases) {
    Args args = {"dump", "--ansi", dbf};
    args.insert(args.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(View(args, plain), c.want) << Shown(args);
  }
  const PlainDump plainOem({dbf});
  EXPECT_EQ(View({"dump", dbf, "--filter", "NAME='Бет*'"}, plainOem), Recnos{});
}

// --- statuses ---------------------------------------------------------------------------

// The engine's message for a filter, from a handler of its own.
std::string FilterMessage(const std::string& dbf, const std::string& filter) {
  return orvex::test::ErrorOf([&] {
    XDO_dBHandler h(dbf, true, false);
    h.UseDeleted = true;
    h.SetFilterActive(true);
    h.SetFilter(orvex::Utf8ToCp866(filter), false, true);
  });
}

TEST(DumpView, StatusesForEmptyViewsBadFilesAndBadUsage) {
  TempDir dir;
  const std::string dbf = MakeTable(dir, "oem");
  TempDir bare;
  const std::string plainTable = CopyInto(SharedFixture("xbase-cdx/dbase3.dbf"), bare);
  CopyInto(SharedFixture("xbase-cdx/dbase3.dbt"), bare);
  TempDir cut;
  const std::string cutIndex = CopyInto(dbf, cut);
  WriteFile(cut.file("t.cdx"), ReadFile(dir.file("t.cdx")).substr(0, 100));
  const FixtureCopy emptyCopy("empty");
  const std::string& empty = emptyCopy.dbf;

  struct Case {
    Args args;
    int status;
    std::string err;  // the whole of stderr for status 1; a part of it for 2
  };
  auto message = [](const std::string& text) { return "orvex-dbf: " + text + "\n"; };
  const std::vector<Case> cases = {
      {{"dump", empty, "--filter", "SUMMA > 0"}, 0, ""},
      {{"dump", empty, "--tag", "NSUM", "--range", "1", "2"}, 0, ""},
      {{"dump", dbf, "--tag", "NAME", "--range", "x", "y"}, 0, ""},
      {{"dump", dbf, "--filter", "N >"}, 1, message(FilterMessage(dbf, "N >"))},
      {{"dump", dbf, "--filter", "N + 1"}, 1, message("Filter expression must return boolean result")},
      {{"dump", dbf, "--tag", "NUM", "--filter", "NOSUCH = 1"}, 1, message(FilterMessage(dbf, "NOSUCH = 1"))},
      {{"dump", dbf, "--tag", "NOSUCH"}, 1, message("Cannot find index tag NOSUCH")},
      {{"dump", plainTable, "--tag", "NAME"}, 1, message("Cannot find index tag NAME")},
      {{"dump", cutIndex, "--tag", "NAME"}, 1, message("Index file " + cut.file("t.cdx") + " is corrupted")},
      {{"dump", dir.file("missing.dbf"), "--filter", "N > 1"},
       1,
       message("File " + dir.file("missing.dbf") + " could not be found")},
      {{"dump", dbf, "--range", "a", "b"}, 2, "--range needs --tag"},
      {{"dump", dbf, "--tag"}, 2, "--tag needs a value"},
      {{"dump", dbf, "--tag", " "}, 2, "--tag needs a tag name"},
      {{"dump", dbf, "--filter"}, 2, "--filter needs a value"},
      {{"dump", dbf, "--tag", "NAME", "--range", "a"}, 2, "--range needs LOW and HIGH"},
      {{"dump", dbf, "--tag", "NAME", "--tag", "NUM"}, 2, "--tag given twice"},
      {{"dump", dbf, "--filter", "N > 1", "--filter", "N < 5"}, 2, "--filter given twice"},
      {{"dump", dbf, "--tag", "NAME", "--range", "a", "b", "--range", "c", "d"}, 2, "--range given twice"},
      {{"dump", dbf, "--tag", "NUM", "--range", "abc", "5"}, 2, "\"abc\" is not a decimal number"},
      {{"dump", dbf, "--tag", "NUM", "--range", "", "1e5"}, 2, "\"1e5\" is not a decimal number"},
      {{"dump", dbf, "--tag", "NUM", "--range", "1,5", ""}, 2, "\"1,5\" is not a decimal number"},
      {{"dump", dbf, "--tag", "DAT", "--range", "20240230", ""}, 2, "\"20240230\" is not a date YYYYMMDD"},
      {{"dump", dbf, "--tag", "DAT", "--range", "", "2024-01-01"},
       2,
       "\"2024-01-01\" is not a date YYYYMMDD"},
      {{"dump", dbf, "--filter", "N > 1", "--frobnicate"}, 2, "unknown option --frobnicate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.args));
    const ToolResult r = RunOrvexDbf(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, "");
    if (c.status == 2) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("usage: orvex-dbf"), std::string::npos);
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
}

// A table whose header lost its structural-index flag: the tool, which has
// the table read-only, still orders by the index and writes nothing.
TEST(DumpView, ReadOnlyViewWritesNothing) {
  TempDir dir;
  const std::string dbf = MakeTable(dir, "oem");
  std::string header = ReadFile(dbf);
  header[28] = static_cast<char>(header[28] & ~0x01);
  WriteFile(dbf, header);
  const PlainDump plain({dbf});
  const std::string tableBefore = ReadFile(dbf);
  const std::string indexBefore = ReadFile(dir.file("t.cdx"));
  EXPECT_EQ(View({"dump", dbf, "--tag", "NUMD", "--range", "0", "100", "--filter", "N > 1"}, plain),
            (Recnos{6, 4, 1}));
  EXPECT_EQ(ReadFile(dbf), tableBefore);
  EXPECT_EQ(ReadFile(dir.file("t.cdx")), indexBefore);
}

}  // namespace
