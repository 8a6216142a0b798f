/*
 * Checks how numbers, dates and message texts are written and read back, and how the locale sets
 * the characters they use. The functions under test read global settings such as DecimalSeparator
 * and ShortDateFormat, so the fixture puts those globals back around each test and a test may
 * change them midway without undoing it. Most tests walk a table of inputs and expected results,
 * with a trace naming the failing row. The last two go the other way: ScopedEnv sets the
 * environment, InitFormatSettings turns it into the globals, and the test reads those.
 */
#include "platform/sysutils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

#include "platform/errors.h"
#include "tests/support/test_support.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The check is nested because a preprocessor without __has_feature could not parse the call in a
// combined condition. Clang answers here and GCC through __SANITIZE_ADDRESS__ below; a compiler
// that does both is fine, as repeating an identical definition is legal.
#define ORVEX_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORVEX_TEST_UNDER_ASAN 1
#endif
#ifdef ORVEX_TEST_UNDER_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace orvex {
namespace {

// Every test starts from the C-locale settings and leaves them so.
class SysUtils : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  // Names each setting that the tests here assign by hand. A setting changed by a new test has to
  // be added, or its value would leak into the tests that run after it.
  static void Reset() {
    ShortDateFormat = "dd.mm.yyyy";
    DateSeparator = '.';
    DecimalSeparator = '.';
    ThousandSeparator = ' ';
    CurrencyString.clear();
  }
};

// The year in local time, which the date tests use as the expected year where the text has none.
// tm_year counts from 1900, so 2003 is held as 103.
int ThisYear() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

TEST_F(SysUtils, FormatFloat) {
  struct Case {
    const char* pattern;
    double value;
    const char* expected;
  };
  // Blanks in a pattern are literal and appear only between digits that are written: 12 gives
  // "12.00" with none. Digits beyond the pattern go in front ungrouped, as in "1234 567 890.00",
  // while a comma groups the whole integer part with ThousandSeparator. A # writes nothing for a
  // missing digit, so 0.07 gives ".07" and a lone # of 0 gives an empty text. Rounding follows the
  // decimal digits, not the binary value: 1.005 gives 1.01. A negative value that rounds to zero
  // loses its sign.
  const Case cases[] = {
      {"# ### ###.00", 1234.5, "1 234.50"},
      {"# ### ###.00", 1234567.891, "1 234 567.89"},
      {"# ### ###.00", 12, "12.00"},
      {"# ### ###.00", 0.07, ".07"},
      {"# ### ###.00", 0.005, ".01"},
      {"# ### ###.00", 0, ".00"},
      {"# ### ###.00", -1234.5, "-1 234.50"},
      {"# ### ###.00", 1234567890, "1234 567 890.00"},
      {"# ### ###.00", 999999.995, "1 000 000.00"},
      {"0.00", 0.07, "0.07"},
      {"0.00", 2.675, "2.68"},
      {"0.00", 1.005, "1.01"},
      {"0.00", -0.001, "0.00"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0", 0.4, "0"},
      {"0", 1234567, "1234567"},
      {"#", 0, ""},
      {"00000", 42, "00042"},
      {"#0.0", 0.25, "0.3"},
      {"0.##", 1, "1"},
      {"0.##", 1.5, "1.5"},
      {"0.0#", 1.5, "1.5"},
      {"0.0#", 1.257, "1.26"},
      {"#,##0.00", 1234567.5, "1 234 567.50"},
      {"#,##0", 999, "999"},
      {"'Итого: '0.00", 5, "Итого: 5.00"},
      {"0.00' руб.'", 5, "5.00 руб."},
      {"0.0.0", 1.25, "1.25"},  // a second point is ignored
      {"$# ##0", 7, "$7"},
      {".00", 12.5, "12.50"},
  };
  for (const Case& c : cases) {
    // Many rows share a pattern, so the value is needed to tell which one failed.
    SCOPED_TRACE(std::string(c.pattern) + " of " + std::to_string(c.value));
    EXPECT_EQ(FormatFloat(c.pattern, c.value), c.expected);
  }
}

TEST_F(SysUtils, FormatFloatUsesTheSeparatorsAndRejectsSections) {
  DecimalSeparator = ',';
  ThousandSeparator = '.';
  // The blanks come from the pattern and stay blanks; only the comma in the next pattern brings in
  // ThousandSeparator. The point of either pattern is written as DecimalSeparator.
  EXPECT_EQ(FormatFloat("# ### ###.00", 1234.5), "1 234,50");
  EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1.234,50");
  EXPECT_EQ(FormatFloat("0.##", 3), "3");
  // An unquoted semicolon would start a second section, which is refused with an exception; inside
  // quotes it is plain text.
  EXPECT_THROW(FormatFloat("0.00;-0.00", 1), Error);
  EXPECT_EQ(FormatFloat("'a;b' 0", 1), "a;b 1");
}

TEST_F(SysUtils, FloatToStrFixedRoundsTheWrittenDigits) {
  struct Case {
    double value;
    int decimals;
    const char* expected;
  };
  // Halves go away from zero, judged by the number as written in decimal: 2.675 is stored slightly
  // below that value and still gives 2.68, and -2.5 gives -3. A carry may add a digit, as 9.995 to
  // 10.00. The decimals asked for are dropped when the value is large enough for exponent form:
  // 123456789012345680 is still written in full, 1e20 is not.
  const Case cases[] = {
      {2.675, 2, "2.68"},
      {0.125, 2, "0.13"},
      {1.005, 2, "1.01"},
      {9.995, 2, "10.00"},
      {0.285 * 100, 0, "29"},  // 28.499999999999996 in binary
      {100.0 * 10 / 110, 2, "9.09"},
      {-2.5, 0, "-3"},
      {-0.001, 2, "0.00"},
      {0, 2, "0.00"},
      {0.5, 0, "1"},
      {1234567.891, 2, "1234567.89"},
      {12345678901.23, 2, "12345678901.23"},
      {1000000000000000.5, 2, "1000000000000000.50"},
      {123456789012345680.0, 0, "123456789012345680"},
      {1e20, 2, "1E20"},
      {7, 0, "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(FloatToStrFixed(c.value, c.decimals), c.expected);
  }
  DecimalSeparator = ',';
  EXPECT_EQ(FloatToStrFixed(2.675, 2), "2,68");
}

TEST_F(SysUtils, FloatToStrGeneralForm) {
  struct Case {
    double value;
    const char* expected;
  };
  // At most 15 significant digits are kept, which hides binary noise: 0.1 + 0.2 is
  // 0.30000000000000004 and gives "0.3". Fifteen integer digits are still written plainly, while
  // 1e15 needs sixteen and turns to exponent form. On the small side 0.00001 is plain and 2.5e-6
  // is not. The exponent has no plus sign and no leading zeros.
  const Case cases[] = {
      {0, "0"},
      {1, "1"},
      {-1.5, "-1.5"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {123456789012345, "123456789012345"},
      {1e15, "1E15"},
      {1e20, "1E20"},
      {1.5e-7, "1.5E-7"},
      {-2e-10, "-2E-10"},
      {1e-5, "0.00001"},
      {2.5e-6, "2.5E-6"},
      {100, "100"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::nan(""), "NAN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(FloatToStr(c.value), c.expected);
  }
  DecimalSeparator = ',';
  EXPECT_EQ(FloatToStr(12.5), "12,5");
  EXPECT_EQ(FloatToStr(1.5e-7), "1,5E-7");
}

TEST_F(SysUtils, CurrToStrF) {
  EXPECT_EQ(CurrToStrF(1234567.891), "1 234 567.89");
  EXPECT_EQ(CurrToStrF(0), "0.00");
  // The rounding carry runs through the integer part before grouping, so a new group appears.
  EXPECT_EQ(CurrToStrF(999.999), "1 000.00");
  EXPECT_EQ(CurrToStrF(-1234.5), "-1 234.50");
  // Doubles of this size are 1/64 apart, so the cents survive: the nearest stored fraction is
  // .671875, which rounds to .67.
  EXPECT_EQ(CurrToStrF(123456789012345.67), "123 456 789 012 345.67");
  DecimalSeparator = ',';
  ThousandSeparator = '.';
  CurrencyString = "₽";
  // The currency string follows after a blank. With the empty string of the earlier checks that
  // blank is left out too.
  EXPECT_EQ(CurrToStrF(1234.5), "1.234,50 ₽");
}

TEST_F(SysUtils, StrToFloat) {
  struct Good {
    const char* text;
    double value;
  };
  // Blanks around the number are accepted, and digits on one side of the point are enough. A value
  // too small for a double becomes 0 without an error, unlike 1e400 below, which is refused.
  const Good good[] = {
      {"1.5", 1.5}, {" -2.25 ", -2.25}, {"+3", 3}, {"1e3", 1000}, {"1.5E-2", 0.015},
      {".5", 0.5},  {"5.", 5},          {"0", 0},  {"007", 7},    {"1e-400", 0},
  };
  for (const Good& g : good) {
    SCOPED_TRACE(g.text);
    EXPECT_DOUBLE_EQ(StrToFloat(g.text), g.value);
  }
  // Some of these, such as "0x10", "inf" and "nan", are numbers to the C library's strtod but must
  // be refused here. "1,5" fails only because the separator is a point at this moment.
  for (const char* bad : {"", " ", "abc", "1.2.3", "-", ".", "1e", "1e+", "1 2", "0x10", "inf", "nan",
                          "1e400", "1,5", "--1", "1.5x"}) {
    SCOPED_TRACE(bad);
    // A marker value: a failed try has to leave the caller's variable as it was.
    double out = 42;
    EXPECT_FALSE(TryStrToFloat(bad, out));
    EXPECT_EQ(out, 42);
    EXPECT_THROW(StrToFloat(bad), EConvertError);
  }
  try {
    StrToFloat(" 12a");
    FAIL();
  } catch (const EConvertError& e) {
    // The message quotes the text as it was passed, leading blank included, not a trimmed copy.
    EXPECT_STREQ(e.what(), "' 12a' is not a valid floating point value");
  }
  DecimalSeparator = ',';
  EXPECT_DOUBLE_EQ(StrToFloat("12,5"), 12.5);
  // The separator is replaced, not added to: with a comma set, the point is no longer accepted.
  EXPECT_THROW(StrToFloat("12.5"), EConvertError);
}

TEST_F(SysUtils, FormatDate) {
  const DateParts d{2003, 1, 5};
  struct Case {
    const char* format;
    const char* expected;
  };
  // Letters count in either case. A slash stands for DateSeparator, so "d/m/yy" gives points here,
  // while a hyphen is copied as it is. One or two y give a two-digit year and three or four give
  // four digits; quoted text passes through, its own d and y untouched.
  const Case cases[] = {
      {"dd.mm.yyyy", "05.01.2003"},
      {"DD.MM.YYYY", "05.01.2003"},
      {"d/m/yy", "5.1.03"},
      {"yyyy-mm-dd", "2003-01-05"},
      {"yyyymmdd", "20030105"},
      {"'day' d, Mm", "day 5, 01"},
      {"y", "03"},
      {"yyy", "2003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatDate(c.format, d), c.expected);
  }
  EXPECT_EQ(FormatDate("dd.mm.yyyy", {5, 12, 31}), "31.12.0005");
  // Three or more letters for a month or day would call for names, which are refused rather than
  // written as numbers.
  EXPECT_THROW(FormatDate("dd mmm yyyy", d), Error);
  EXPECT_THROW(FormatDate("dddd", d), Error);

  DateSeparator = '-';
  ShortDateFormat = "dd/mm/yyyy";
  EXPECT_EQ(DateToStr(d), "05-01-2003");
}

TEST_F(SysUtils, StrToDateInTheShortDateFormat) {
  struct Case {
    const char* format;
    char separator;
    const char* text;
    DateParts expected;
  };
  // The order of the parts comes from ShortDateFormat, so "01-05" under "yyyy-mm-dd" is month then
  // day, with the current year filled in. Blanks around the parts and one closing separator are
  // tolerated. A year typed with four digits is taken literally: 0099 is the year 99 and is not
  // moved into a century.
  const Case cases[] = {
      {"dd.mm.yyyy", '.', "05.01.2003", {2003, 1, 5}},  {"dd.mm.yyyy", '.', " 5 . 1 . 2003 ", {2003, 1, 5}},
      {"dd.mm.yyyy", '.', "05.01.2003.", {2003, 1, 5}}, {"dd.mm.yyyy", '.', "29.02.2004", {2004, 2, 29}},
      {"dd.mm.yyyy", '.', "31.12.0099", {99, 12, 31}},  {"mm/dd/yyyy", '/', "01/05/2003", {2003, 1, 5}},
      {"yyyy-mm-dd", '-', "2003-01-05", {2003, 1, 5}},  {"yyyy-mm-dd", '-', "01-05", {ThisYear(), 1, 5}},
      {"dd.mm.yyyy", '.', "05.01", {ThisYear(), 1, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ShortDateFormat = c.format;
    DateSeparator = c.separator;
    const DateParts d = StrToDate(c.text);
    EXPECT_EQ(d.year, c.expected.year);
    EXPECT_EQ(d.month, c.expected.month);
    EXPECT_EQ(d.day, c.expected.day);
  }
}

TEST_F(SysUtils, StrToDateTwoDigitYearsFallInTheCenturyWindow) {
  const int year = ThisYear();
  // The window runs from 50 years back to 49 years ahead, exactly 100 years, so a two-digit year
  // has one meaning. If this year were 2025, 74 would be 2074 and 75 would be 1975. The rows are
  // its two edges and the current year.
  const struct {
    int typed;
    int expected;
  } cases[] = {
      {(year + 49) % 100, year + 49},
      {(year - 50) % 100, year - 50},
      {year % 100, year},
  };
  for (const auto& c : cases) {
    // The number is not padded, so in some years the text has a one-digit year such as "01.06.5",
    // which must fall in the window as well.
    const std::string text = "01.06." + std::to_string(c.typed);
    SCOPED_TRACE(text);
    EXPECT_EQ(StrToDate(text).year, c.expected);
  }
}

TEST_F(SysUtils, StrToDateRejectsWhatIsNoDate) {
  // Besides impossible days and months, the list holds near misses of accepted texts: two closing
  // separators instead of one, a lone day with its separator, a slash while the separator is a
  // point, and a five-digit year.
  for (const char* bad : {"", " ", "29.02.2003", "32.01.2003", "05.13.2003", "00.01.2003", "05/01/2003", "5",
                          "05.", "a.b.c", "05.01.2003 x", "05.01.2003..", "1.1.12345", "05.01.-3"}) {
    SCOPED_TRACE(bad);
    // Not a plausible result, so a changed year would show that the failed try wrote to it.
    DateParts d{1, 2, 3};
    EXPECT_FALSE(TryStrToDate(bad, d));
    EXPECT_EQ(d.year, 1);
    EXPECT_THROW(StrToDate(bad), EConvertError);
  }
  try {
    StrToDate("31.02.2003");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'31.02.2003' is not a valid date");
  }
}

TEST_F(SysUtils, IsValidDate) {
  const struct {
    int y, m, d;
    bool valid;
  } cases[] = {
      {2000, 2, 29, true},  {1900, 2, 29, false}, {2004, 2, 29, true}, {2003, 2, 29, false},
      {2003, 4, 31, false}, {2003, 12, 31, true}, {1, 1, 1, true},     {9999, 12, 31, true},
      {0, 1, 1, false},     {10000, 1, 1, false}, {2003, 0, 1, false}, {2003, 13, 1, false},
      {2003, 1, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidDate(c.y, c.m, c.d), c.valid) << c.y << "-" << c.m << "-" << c.d;
  }
}

TEST_F(SysUtils, FormatFillsTextsAndNumbers) {
  const std::string path = "/data/plat.dbf";
  EXPECT_EQ(Format("File %s -> %s", {path, "SUMMA"}), "File /data/plat.dbf -> SUMMA");
  EXPECT_EQ(Format("Record %d of %d", {3, 10u}), "Record 3 of 10");
  // Arguments keep their signedness: the largest unsigned value must not come out as -1.
  EXPECT_EQ(Format("%d|%d|%d", {-5LL, 7UL, std::numeric_limits<unsigned long long>::max()}),
            "-5|7|18446744073709551615");
  EXPECT_EQ(Format("100%% %s", {std::string_view("done")}), "100% done");
  EXPECT_EQ(Format("no directives", {}), "no directives");
  // Spare arguments are ignored, but a directive without an argument raises an error, as checked
  // next.
  EXPECT_EQ(Format("%s", {"a", "ignored"}), "a");

  try {
    Format("%s and %s", {"one"});
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "No argument for format '%s and %s'");
  }
  // The directive must match the kind of its argument in both directions; nothing is converted.
  // Widths, other letters and a lone percent sign at the end are refused too.
  EXPECT_THROW(Format("%d", {"text"}), Error);
  EXPECT_THROW(Format("%s", {5}), Error);
  EXPECT_THROW(Format("%x", {1}), Error);
  EXPECT_THROW(Format("%5d", {1}), Error);
  EXPECT_THROW(Format("trailing %", {}), Error);
}

// Runs InitFormatSettings under the given environment and restores it.
class ScopedEnv {
 public:
  // Keeps the name as a pointer, so the caller's string must outlive the object; the uses here
  // pass literals. had_ tells a variable that was unset from one that was empty, so that the
  // destructor can remove the first and give the second back.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST_F(SysUtils, InitFormatSettingsInTheCLocale) {
  // Wrong values on purpose: the checks below pass for these two only if InitFormatSettings really
  // overwrites them.
  DecimalSeparator = ',';
  CurrencyString = "x";
  // LC_ALL outranks LANG and the single LC_ variables, so the machine's own settings do not
  // matter.
  ScopedEnv all("LC_ALL", "C");
  InitFormatSettings();
  EXPECT_EQ(DecimalSeparator, '.');
  EXPECT_EQ(ThousandSeparator, ' ');
  EXPECT_EQ(CurrencyString, "");
  EXPECT_EQ(ShortDateFormat, "dd.mm.yyyy");
}

TEST_F(SysUtils, InitFormatSettingsReadsARussianLocale) {
  // The machine may have no Russian locale installed: compile one privately.
  test::TempDir dir;
  const std::string command = "localedef -i ru_RU -f UTF-8 '" + dir.file("ru_RU.UTF-8") + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) GTEST_SKIP() << "localedef cannot build ru_RU.UTF-8 here";
  // LOCPATH makes the C library look for compiled locales in this folder. Both guards are declared
  // after dir and so are undone before it is destroyed, which keeps the variable from outliving
  // the folder's object.
  ScopedEnv path("LOCPATH", dir.path().string());
  ScopedEnv all("LC_ALL", "ru_RU.UTF-8");
  {
#ifdef ORVEX_TEST_UNDER_ASAN
    // With LOCPATH set, the C library's newlocale keeps a copy of the path
    // it never frees; that is not this program's leak.
    __lsan::ScopedDisabler library_leak;
#endif
    // The inner scope ends right after this call, so leaks in the rest of the test are still
    // reported.
    InitFormatSettings();
  }
  EXPECT_EQ(DecimalSeparator, ',');
  EXPECT_EQ(ThousandSeparator, ' ');  // the locale's is a non-ASCII blank
  EXPECT_FALSE(CurrencyString.empty());
  // Shows that the separator read from the locale reaches the formatting functions, not just the
  // variable.
  EXPECT_EQ(FloatToStrFixed(12.5, 1), "12,5");
}

}  // namespace
}  // namespace orvex
