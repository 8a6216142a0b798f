// Tests of the texts of the print forms: GetSummaStr (amount in words, kopeck
// rounding, the 100-character cut, refused amounts), GetMonthName, DateInWords
// and JoinFilter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "payments/MUtils.h"
#include "platform/errors.h"

namespace {

// Characters of a UTF-8 text (every byte but the continuation bytes).
std::size_t CountChars(const std::string& text) {
  // The count is in characters and not bytes because the 100-character cut works on Cyrillic text,
  // where one letter takes two bytes in UTF-8.
  std::size_t count = 0;
  for (const char byte : text) {
    // A continuation byte has the bit form 10xxxxxx, so masking with 0xC0 leaves 0x80. The letter
    // "Н" is D0 9D: D0 masks to C0 and is counted, 9D masks to 80 and is skipped, which gives one
    // character for two bytes.
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// One row of the amount tables. The text is a pointer to a string literal, which lives as long as
// the program, so copies of the row that gtest keeps stay valid.
struct SummaCase {
  double amount;
  const char* expected;
};

// The fixture holds no state. It only ties the single test body below to the three tables
// Examples, WordTables and Kopecks, so a new amount needs a new row and no new code.
class SummaTable : public ::testing::TestWithParam<SummaCase> {};

// Runs once for each row of each table instantiated on SummaTable.
TEST_P(SummaTable, SpellsAmount) {
  const SummaCase& c = GetParam();
  // The whole text is compared, blanks included. The amount in the failure message is printed with
  // the stream's default six digits, so 123456789012.34 appears as 1.23457e+11; use the expected
  // text to find the row.
  EXPECT_EQ(GetSummaStr(c.amount), c.expected) << "amount " << c.amount;
}

// The examples of the amount rules, byte for byte: two blanks before the
// kopecks, no rouble part below one rouble, the cut at 100 characters.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Examples, SummaTable, ::testing::Values(
    SummaCase{0, "Ноль рублей  00 копеек"},
    SummaCase{0.07, " 07 копеек"},
    SummaCase{1, "Один рубль  00 копеек"},
    SummaCase{4, "Четыре рубля  00 копеек"},
    SummaCase{10, "Десять рублей  00 копеек"},
    SummaCase{11, "Одиннадцать рублей  00 копеек"},
    SummaCase{15.5, "Пятнадцать рублей  50 копеек"},
    SummaCase{21, "Двадцать один рубль  00 копеек"},
    SummaCase{100.01, "Сто рублей  01 копеек"},
    SummaCase{112, "Сто двенадцать рублей  00 копеек"},
    SummaCase{1000, "Одна тысяча рублей  00 копеек"},
    SummaCase{1001, "Одна тысяча один рубль  00 копеек"},
    SummaCase{1234.56, "Одна тысяча двести тридцать четыре рубля  56 копеек"},
    SummaCase{11000, "Одиннадцать тысяч рублей  00 копеек"},
    SummaCase{21000, "Двадцать одна тысяча рублей  00 копеек"},
    SummaCase{22000, "Двадцать две тысячи рублей  00 копеек"},
    SummaCase{1000000, "Один миллион рублей  00 копеек"},
    SummaCase{5000000, "Пять миллионов рублей  00 копеек"},
    SummaCase{2000000000, "Два миллиарда рублей  00 копеек"},
    SummaCase{987654321.50,
              "Девятьсот восемьдесят семь миллионов шестьсот пятьдесят четыре тысячи триста "
              "двадцать один рубль  50"},
    SummaCase{999999999999.99,
              "Девятьсот девяносто девять миллиардов девятьсот девяносто девять миллионов "
              "девятьсот девяносто девят"}));
// clang-format on

// Every entry of the word tables, and every group word in its three forms
// (form 1 after 1, form 2 after 2-4, form 3 after 0, 5-9 and the teens).
// clang-format off
INSTANTIATE_TEST_SUITE_P(WordTables, SummaTable, ::testing::Values(
    SummaCase{2, "Два рубля  00 копеек"},
    SummaCase{3, "Три рубля  00 копеек"},
    SummaCase{5, "Пять рублей  00 копеек"},
    SummaCase{12, "Двенадцать рублей  00 копеек"},
    SummaCase{14, "Четырнадцать рублей  00 копеек"},
    SummaCase{20, "Двадцать рублей  00 копеек"},
    SummaCase{33, "Тридцать три рубля  00 копеек"},
    SummaCase{44, "Сорок четыре рубля  00 копеек"},
    SummaCase{55, "Пятьдесят пять рублей  00 копеек"},
    SummaCase{66, "Шестьдесят шесть рублей  00 копеек"},
    SummaCase{77, "Семьдесят семь рублей  00 копеек"},
    SummaCase{88, "Восемьдесят восемь рублей  00 копеек"},
    SummaCase{99, "Девяносто девять рублей  00 копеек"},
    SummaCase{111, "Сто одиннадцать рублей  00 копеек"},
    SummaCase{213, "Двести тринадцать рублей  00 копеек"},
    SummaCase{315, "Триста пятнадцать рублей  00 копеек"},
    SummaCase{416, "Четыреста шестнадцать рублей  00 копеек"},
    SummaCase{517, "Пятьсот семнадцать рублей  00 копеек"},
    SummaCase{618, "Шестьсот восемнадцать рублей  00 копеек"},
    SummaCase{719, "Семьсот девятнадцать рублей  00 копеек"},
    SummaCase{810, "Восемьсот десять рублей  00 копеек"},
    SummaCase{902, "Девятьсот два рубля  00 копеек"},
    // Thousands in the feminine, with all three forms of "тысяча".
    SummaCase{2000, "Две тысячи рублей  00 копеек"},
    SummaCase{3000, "Три тысячи рублей  00 копеек"},
    SummaCase{4000, "Четыре тысячи рублей  00 копеек"},
    SummaCase{5000, "Пять тысяч рублей  00 копеек"},
    SummaCase{10000, "Десять тысяч рублей  00 копеек"},
    SummaCase{12000, "Двенадцать тысяч рублей  00 копеек"},
    SummaCase{100000, "Сто тысяч рублей  00 копеек"},
    SummaCase{201001, "Двести одна тысяча один рубль  00 копеек"},
    SummaCase{2000000, "Два миллиона рублей  00 копеек"},
    SummaCase{11000000, "Одиннадцать миллионов рублей  00 копеек"},
    SummaCase{21000000, "Двадцать один миллион рублей  00 копеек"},
    // 102 characters before the cut, which falls inside the word " копеек".
    SummaCase{123456789, "Сто двадцать три миллиона четыреста пятьдесят шесть тысяч семьсот "
                         "восемьдесят девять рублей  00 копе"},
    SummaCase{1000000001, "Один миллиард один рубль  00 копеек"},
    SummaCase{1000001000, "Один миллиард одна тысяча рублей  00 копеек"},
    SummaCase{3000000000, "Три миллиарда рублей  00 копеек"},
    SummaCase{14000000000, "Четырнадцать миллиардов рублей  00 копеек"},
    SummaCase{21000000000, "Двадцать один миллиард рублей  00 копеек"},
    SummaCase{100000000000, "Сто миллиардов рублей  00 копеек"},
    SummaCase{113000000002, "Сто тринадцать миллиардов два рубля  00 копеек"}));
// clang-format on

// Kopecks are those of the amount as the user wrote it, rounded half up; a
// rounding to 100 kopecks carries into the roubles.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Kopecks, SummaTable, ::testing::Values(
    SummaCase{0.01, " 01 копеек"},
    SummaCase{0.1, " 10 копеек"},
    SummaCase{0.1 + 0.2, " 30 копеек"},
    SummaCase{0.125, " 13 копеек"},
    SummaCase{0.285, " 29 копеек"},
    SummaCase{0.994, " 99 копеек"},
    SummaCase{0.005, " 01 копеек"},
    SummaCase{1.005, "Один рубль  01 копеек"},
    SummaCase{2.675, "Два рубля  68 копеек"},
    SummaCase{1.15, "Один рубль  15 копеек"},
    SummaCase{4.35, "Четыре рубля  35 копеек"},
    SummaCase{1.999, "Два рубля  00 копеек"},
    SummaCase{0.995, "Один рубль  00 копеек"},
    SummaCase{999.999, "Одна тысяча рублей  00 копеек"},
    SummaCase{0.004, " 00 копеек"},
    SummaCase{-0.0, "Ноль рублей  00 копеек"},
    SummaCase{123456789012.34,
              "Сто двадцать три миллиарда четыреста пятьдесят шесть миллионов семьсот "
              "восемьдесят девять тысяч двен"}));
// clang-format on

TEST(SummaStr, LongTextIsCutAtExactlyHundredCharacters) {
  // The full text of these amounts is longer than 100 characters, so the cut has to apply. The
  // length is checked apart from the wording: a cut made at 100 bytes would leave only about half
  // as many Cyrillic letters and fail here.
  for (const double amount : {999999999999.99, 987654321.50, 777777777777.77, 123456789012.34}) {
    const std::string text = GetSummaStr(amount);
    EXPECT_EQ(CountChars(text), 100u) << amount;
  }
  // Shorter texts are left whole.
  EXPECT_EQ(CountChars(GetSummaStr(1234.56)), 51u);
}

// A refusal is an EConvertError that names the amount. The limit applies after rounding:
// 999999999999.995 would become 10^12 roubles and is refused, while 999999999999.994 rounds down
// and is spelled. The sign is judged before rounding: -5e-324 is refused although it is far below
// a kopeck, whereas the Kopecks table accepts -0.0 as zero.
TEST(SummaStr, RefusesAmountsItCannotSpell) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double amount;
    // How the amount has to appear inside the error message: in a short form such as "1e+300", and
    // as it was passed in, not as it was rounded.
    const char* shown;
  } cases[] = {
      {1e12, "1000000000000"},
      {1e12 + 0.5, "1000000000000.5"},
      {999999999999.995, "999999999999.995"},  // rounds up to 10^12 roubles
      {1e300, "1e+300"},
      {-0.01, "-0.01"},
      {-0.5, "-0.5"},
      {-1, "-1"},
      {-5e-324, "-5e-324"},
      {nan, "nan"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  for (const auto& c : cases) {
    // A returned text is recorded with ADD_FAILURE, which does not leave the function, so the
    // remaining amounts are still tried.
    try {
      const std::string text = GetSummaStr(c.amount);
      ADD_FAILURE() << "amount " << c.shown << " gave \"" << text << "\"";
    } catch (const orvex::EConvertError& error) {
      // Only the amount is looked for, so the wording around it may change without breaking the
      // test.
      EXPECT_NE(std::string(error.what()).find(c.shown), std::string::npos) << error.what();
    }
  }
  // The largest amount that can be spelled.
  EXPECT_NO_THROW(GetSummaStr(999999999999.994));
}

// One month with its two forms: form 0 of GetMonthName is the nominative, form 1 the genitive used
// in dates.
struct MonthCase {
  int month;
  const char* nominative;
  const char* genitive;
};

TEST(MonthName, NamesEveryMonthInBothForms) {
  const MonthCase months[] = {
      {1, "Январь", "Января"},    {2, "Февраль", "Февраля"}, {3, "Март", "Марта"},
      {4, "Апрель", "Апреля"},    {5, "Май", "Мая"},         {6, "Июнь", "Июня"},
      {7, "Июль", "Июля"},        {8, "Август", "Августа"},  {9, "Сентябрь", "Сентября"},
      {10, "Октябрь", "Октября"}, {11, "Ноябрь", "Ноября"},  {12, "Декабрь", "Декабря"},
  };
  for (const MonthCase& m : months) {
    // The old content proves that the call replaces the string and does not append to it. The
    // second call then starts from the nominative left by the first, which checks the same thing
    // again.
    std::string result = "old";
    GetMonthName(m.month, 0, result);
    EXPECT_EQ(result, m.nominative);
    GetMonthName(m.month, 1, result);
    EXPECT_EQ(result, m.genitive);
    // The overload without an output string returns the same name wrapped in an optional.
    EXPECT_EQ(GetMonthName(m.month, 1), std::optional<std::string>(m.genitive));
  }
}

TEST(MonthName, OtherMonthOrFormLeavesResultAlone) {
  // Pairs of month and form. They step over both ends of both ranges: months 13, 0 and -1, and
  // forms 2 and -1 with a month that is valid in itself.
  const int bad[][2] = {{13, 1}, {1, 2}, {0, 0}, {-1, 1}, {12, -1}};
  for (const auto& b : bad) {
    // The two overloads report a bad argument differently: the one with an output string leaves it
    // untouched, so the caller's text must survive, and the other returns nullopt.
    std::string result = "as before";
    GetMonthName(b[0], b[1], result);
    EXPECT_EQ(result, "as before") << b[0] << "/" << b[1];
    EXPECT_EQ(GetMonthName(b[0], b[1]), std::nullopt);
  }
}

// The day is padded to two digits and the month stands in the genitive with its capital letter, as
// GetMonthName gives it for form 1. The year is not padded: 987 stays "987".
TEST(DateInWords, ComposesDayMonthYear) {
  EXPECT_EQ(orvex::DateInWords(2003, 1, 5), "05 Января 2003");
  EXPECT_EQ(orvex::DateInWords(1999, 12, 31), "31 Декабря 1999");
  EXPECT_EQ(orvex::DateInWords(2024, 10, 10), "10 Октября 2024");
  EXPECT_EQ(orvex::DateInWords(2000, 2, 29), "29 Февраля 2000");
  EXPECT_EQ(orvex::DateInWords(987, 5, 9), "09 Мая 987");
}

TEST(DateInWords, RefusesImpossibleDates) {
  // Triples of year, month and day. 1900 is divisible by 100 but not by 400, so it has no 29
  // February, while 2000 has one and is accepted in the test above.
  const int bad[][3] = {{2001, 2, 29}, {1900, 2, 29}, {2003, 13, 1}, {2003, 0, 1},
                        {2003, 4, 31}, {2003, 1, 0},  {2003, 1, 32}};
  for (const auto& d : bad) {
    EXPECT_THROW(orvex::DateInWords(d[0], d[1], d[2]), orvex::EConvertError)
        << d[0] << "-" << d[1] << "-" << d[2];
  }
}

// The third argument is a prefix, followed by one blank and then the conditions joined with " and
// ". An empty prefix still leaves its blank, hence " A". When both conditions are empty the prefix
// is dropped as well, so ("", "", "x") gives an empty string and no dangling keyword.
TEST(JoinFilter, JoinsNonEmptyConditions) {
  EXPECT_EQ(JoinFilter("", "", ""), "");
  EXPECT_EQ(JoinFilter("", "", "x"), "");
  EXPECT_EQ(JoinFilter("A", "", ""), " A");
  EXPECT_EQ(JoinFilter("", "B", ""), " B");
  EXPECT_EQ(JoinFilter("BIK='041234567'", "INN='7700000000'", ""), " BIK='041234567' and INN='7700000000'");
  EXPECT_EQ(JoinFilter("A", "B", "NOT"), "NOT A and B");
  EXPECT_EQ(JoinFilter("A", "", "NOT"), "NOT A");
  // A joined filter joined again stands behind two blanks.
  EXPECT_EQ(JoinFilter(JoinFilter("A", "B", ""), "C", ""), "  A and B and C");
}

}  // namespace
