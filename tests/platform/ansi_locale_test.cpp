/*
 * Checks the upper and lower case mapping of CP1251 bytes and the two comparisons, one that tells
 * case apart and one that ignores it. Characters are written as UTF-8 literals and mostly pass
 * through W first, so these tests also rely on Utf8ToCp1251. Hand-written tables fix the expected
 * language order, and loops over the byte values then check properties that a table could miss.
 */
#include "platform/ansi_locale.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace orvex {
namespace {

// CP1251 bytes of UTF-8 source text.
std::string W(const char* utf8) {
  return Utf8ToCp1251(utf8);
}

// Reduces a comparison result to -1, 0 or 1, so that the tests depend on its sign and not on its
// size.
int Sign(int v) {
  return (v > 0) - (v < 0);
}

TEST(AnsiLocale, CasePairs) {
  const char* pairs[][2] = {
      {"A", "a"}, {"Z", "z"}, {"А", "а"}, {"Я", "я"}, {"П", "п"}, {"Р", "р"}, {"Ё", "ё"},
      {"Ђ", "ђ"}, {"Ѓ", "ѓ"}, {"Љ", "љ"}, {"Њ", "њ"}, {"Ќ", "ќ"}, {"Ћ", "ћ"}, {"Џ", "џ"},
      {"Ў", "ў"}, {"Ј", "ј"}, {"Ґ", "ґ"}, {"Є", "є"}, {"Ї", "ї"}, {"І", "і"}, {"Ѕ", "ѕ"},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p[0]);
    // One CP1251 character is one byte, so the first byte of the converted text is the whole
    // letter.
    const auto upper = static_cast<unsigned char>(W(p[0])[0]);
    const auto lower = static_cast<unsigned char>(W(p[1])[0]);
    EXPECT_EQ(AnsiUpperChar(lower), upper);
    EXPECT_EQ(AnsiLowerChar(upper), lower);
    EXPECT_EQ(AnsiUpperChar(upper), upper);
    EXPECT_EQ(AnsiLowerChar(lower), lower);
  }
  // Caseless bytes stay; the pairs above are all the page has (26 + 32 + 15).
  for (const char* same : {"1", "@", "[", "`", "{", "µ", "№", "«", " ", "\u00A0", "\u0098"}) {
    const auto c = static_cast<unsigned char>(W(same)[0]);
    EXPECT_EQ(AnsiUpperChar(c), c) << same;
    EXPECT_EQ(AnsiLowerChar(c), c) << same;
  }
  int lower_letters = 0;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
  // never end. Mapping up and down again must return the same byte, which also proves that no two
  // lower-case letters share a capital.
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<unsigned char>(c);
    if (AnsiUpperChar(b) != b) {
      ++lower_letters;
      EXPECT_EQ(AnsiLowerChar(AnsiUpperChar(b)), b) << c;
    }
  }
  EXPECT_EQ(lower_letters, 73);
}

TEST(AnsiLocale, CaseOfTexts) {
  EXPECT_EQ(AnsiUpperCase(W("ёлка, Ель и Ѓ-ґ: abc 123")), W("ЁЛКА, ЕЛЬ И Ѓ-Ґ: ABC 123"));
  EXPECT_EQ(AnsiLowerCase(W("ЁЛКА, Ель и Ѓ-Ґ: ABC 123")), W("ёлка, ель и ѓ-ґ: abc 123"));
  EXPECT_EQ(AnsiUpperCase(""), "");
  // The explicit length keeps the zero byte inside the string; the conversion must go on past it
  // to reach the "b".
  EXPECT_EQ(AnsiUpperCase(std::string("a\0b", 3)), std::string("A\0B", 3));
}

// Letters decide first and case only breaks a tie, with the small letter in front. So "a" sorts
// before "B" although its byte value is higher, "aB" sorts before "Ab" by the first letter that
// differs in case, and "ёж" follows "ЕЖ" because ё and е are different letters even when case is
// ignored.
TEST(AnsiLocale, ComparisonFollowsTheLanguageRules) {
  struct Case {
    const char* a;
    const char* b;
    int str;   // sign of AnsiCompareStr
    int text;  // sign of AnsiCompareText
  };
  const Case cases[] = {
      {"a", "B", -1, -1},
      {"A", "b", -1, -1},
      {"a", "A", -1, 0},
      {"A", "a", 1, 0},
      {"abc", "ABC", -1, 0},
      {"aB", "Ab", -1, 0},
      {"ABc", "abC", 1, 0},
      {"ab", "abc", -1, -1},
      {"ABC", "abcd", -1, -1},
      {"", "a", -1, -1},
      {"", "", 0, 0},
      {"abc", "abc", 0, 0},
      {"а", "б", -1, -1},
      {"я", "а", 1, 1},
      {"е", "ё", -1, -1},
      {"ё", "ж", -1, -1},
      {"Ё", "ж", -1, -1},
      {"ё", "а", 1, 1},
      {"ёж", "ЕЖ", 1, 1},
      {"Ёлка", "ёлка", 1, 0},
      {"ель", "Ёлка", -1, -1},
      {"и", "і", -1, -1},
      {"і", "ї", -1, -1},
      {"ї", "й", -1, -1},
      {"г", "ґ", -1, -1},
      {"ґ", "д", -1, -1},
      {"у", "ў", -1, -1},
      {"ў", "ф", -1, -1},
      {"z", "а", -1, -1},
      {"Z", "а", -1, -1},
      {"9", "a", -1, -1},
      {"0", "9", -1, -1},
      {"!", "0", -1, -1},
      {" ", "!", -1, -1},
      {"№", "1", -1, -1},
      {"«", "a", -1, -1},
      {"\x01", " ", -1, -1},
      {"Иванов", "Иванова", -1, -1},
      {"Петров", "петров", 1, 0},
      {"Сидоров", "Иванов", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const std::string a = W(c.a);
    const std::string b = W(c.b);
    EXPECT_EQ(Sign(AnsiCompareStr(a, b)), c.str);
    // Swapping the arguments must turn the sign round, so each row tests both directions.
    EXPECT_EQ(Sign(AnsiCompareStr(b, a)), -c.str);
    EXPECT_EQ(Sign(AnsiCompareText(a, b)), c.text);
    EXPECT_EQ(Sign(AnsiCompareText(b, a)), -c.text);
  }
}

TEST(AnsiLocale, ComparisonIsATotalOrderOnBytes) {
  // Case-sensitive: equal only for equal bytes, and antisymmetric.
  // Case-insensitive: equal exactly for bytes of the same upper case.
  for (int x = 0; x < 256; ++x) {
    // Covers all 65536 pairs of one-byte strings. ASSERT ends the test at the first bad pair,
    // which avoids a flood of messages.
    for (int y = 0; y < 256; ++y) {
      const std::string a(1, static_cast<char>(x));
      const std::string b(1, static_cast<char>(y));
      const int s = Sign(AnsiCompareStr(a, b));
      ASSERT_EQ(s == 0, x == y) << x << " " << y;
      ASSERT_EQ(s, -Sign(AnsiCompareStr(b, a))) << x << " " << y;
      const bool same_letter =
          AnsiUpperChar(static_cast<unsigned char>(x)) == AnsiUpperChar(static_cast<unsigned char>(y));
      ASSERT_EQ(AnsiCompareText(a, b) == 0, same_letter) << x << " " << y;
    }
  }
}

}  // namespace
}  // namespace orvex
