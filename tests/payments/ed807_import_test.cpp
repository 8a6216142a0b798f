// The ED807 import as a library call: settlement type matching, stored texts
// cut to whole characters, the speed of a directory of the real size and the
// progress it reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/storage/xd6_dbf.h"
#include "payments/Ed807Import.h"
#include "platform/codepage.h"
#include "tests/support/ed807_files.h"
#include "tests/support/test_support.h"

namespace orvex::test {
namespace {

TEST(Ed807Import, SettlementTypeTextsMatchTheirCodes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"г", "1"},    {"п", "2"},   {"с", "3"}, {"пгт", "4"}, {"ст-ца", "5"}, {"аул", "6"}, {"рп", "7"},
      {" Г. ", "1"}, {"ПГТ", "4"}, {"д", ""},  {"", ""},     {".", ""},      {"гг", ""},   {"г.п", ""},
  };
  for (const auto& [text, code] : cases) EXPECT_EQ(Ed807SettlementCode(text), code) << text;
}

TEST(Ed807Import, StoredTextsAreCp866CutToWholeCharacters) {
  EXPECT_EQ(Ed807StoredText("ООО «Банк» — №1", 45), Utf8ToCp866("ООО \"Банк\" - №1"));
  EXPECT_EQ(Ed807StoredText("Банк", 3), Utf8ToCp866("Бан"));
  EXPECT_EQ(Ed807StoredText("a\tb\nc", 10), "a b c");
  EXPECT_EQ(Ed807StoredText("Bank ☺", 10), "Bank ?");
}

// About as many entries as the Bank of Russia's directory holds.
// The bound only catches work that grows faster than the directory (the
// machine may be loaded, and other tests run beside this one).
TEST(Ed807Import, ThreeThousandEntriesImportInLinearTime) {
  TempDir tmp;
  std::string entries;
  char bic[16], account[32];
  for (int i = 0; i < 3000; ++i) {
    std::snprintf(bic, sizeof bic, "04%07d", i);
    std::snprintf(account, sizeof account, "3010181%013d", i);
    entries += Ed807Bank(bic, "АКЦИОНЕРНЫЙ БАНК &quot;ПРИМЕР " + std::to_string(i) + "&quot;", "г", "Москва",
                         account);
  }
  const std::string xml = tmp.file("full.xml");
  WriteEd807(xml, Ed807Root(entries));
  std::vector<int> progress;
  const auto start = std::chrono::steady_clock::now();
  const Ed807ImportResult r = ImportEd807(xml, tmp.file("BANK"), [&](int p) { progress.push_back(p); });
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.written, 3000);
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(seconds, 60.0);
#else
  EXPECT_LT(seconds, 10.0);
#endif
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_GE(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_GT(progress.size(), 10u);

  XDO_dBaseFld t(tmp.file("BANK/BNKSEEK.DBF"), true, false);
  ASSERT_EQ(t.RecordCount(), 3000);
  t.GoTo(3000);
  EXPECT_EQ(t.TextByName("NEWNUM"), "040002999");
  EXPECT_EQ(Cp866ToUtf8(t.TextByName("NAMEP")), "АКЦИОНЕРНЫЙ БАНК \"ПРИМЕР 2999\"");
}

}  // namespace
}  // namespace orvex::test
