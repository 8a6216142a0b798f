// Day numbers, storage and display texts of dates.
#include "engine/storage/xd6_date.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "platform/errors.h"
#include "platform/sysutils.h"

namespace {

// Restores the platform's date settings that a test changes.
class DBFDateTest : public ::testing::Test {
 protected:
  // The date settings are process-wide globals. They are saved before being set to a known format,
  // because the texts expected below, such as "01.02.2005", depend on it.
  void SetUp() override {
    savedFormat_ = orvex::ShortDateFormat;
    savedSeparator_ = orvex::DateSeparator;
    orvex::ShortDateFormat = "dd.mm.yyyy";
    orvex::DateSeparator = '.';
  }
  // Runs even after a fatal assertion, so a failing test does not pass its format on to the next
  // one.
  void TearDown() override {
    orvex::ShortDateFormat = savedFormat_;
    orvex::DateSeparator = savedSeparator_;
  }

 private:
  std::string savedFormat_;
  char savedSeparator_ = '.';
};

struct KnownDay {
  int year, month, day;
  int dayNumber;
  int weekDay;  // 1 Sunday .. 7 Saturday
  const char* storage;
};

// Day numbers from astronomical tables (Julian day number at noon).
constexpr KnownDay kKnownDays[] = {
    {1980, 1, 1, 2444240, 3, "19800101"},    // Tuesday
    {1899, 12, 30, 2415019, 7, "18991230"},  // Saturday, origin of the day count
    {1800, 1, 1, 2378497, 4, "18000101"},    // Wednesday
    {1900, 3, 1, 2415080, 5, "19000301"},    // 1900 is no leap year
    {2000, 1, 1, 2451545, 7, "20000101"},    // Saturday
    {2000, 2, 29, 2451604, 3, "20000229"},   // 2000 is one
    {2024, 6, 2, 2460464, 1, "20240602"},    // Sunday
    {1, 1, 1, 1721426, 2, "00010101"},       // Monday, proleptic calendar
    {9999, 12, 31, 5373484, 6, "99991231"},  // Friday
};

TEST_F(DBFDateTest, KnownDatesConvertBothWays) {
  const TxdDBFDate& dates = DBFDate();
  for (const KnownDay& k : kKnownDays) {
    SCOPED_TRACE(k.storage);
    EXPECT_EQ(orvex::DayFromYMD(k.year, k.month, k.day), k.dayNumber);
    // Starting from -1 makes an output that DecodeDay leaves untouched fail the comparisons.
    int y = -1, m = -1, d = -1;
    dates.DecodeDay(k.dayNumber, y, m, d);
    EXPECT_EQ(y, k.year);
    EXPECT_EQ(m, k.month);
    EXPECT_EQ(d, k.day);
    // The weekday follows from the day number alone: (2444240 + 1) % 7 + 1 = 3, a Tuesday.
    EXPECT_EQ(dates.WeekDay(k.dayNumber), k.weekDay);
    EXPECT_EQ(dates.ToStorageText(k.dayNumber), k.storage);
    EXPECT_EQ(dates.FromText(k.storage), k.dayNumber);
  }
}

TEST_F(DBFDateTest, EveryDayOfFourCenturiesRoundTrips) {
  // One full Gregorian cycle: catches any month-length or leap rule slip.
  const TxdDBFDate& dates = DBFDate();
  const int first = orvex::DayFromYMD(1800, 1, 1);
  // The end is exclusive, so the loop covers exactly 400 years, or 146,097 days.
  const int last = orvex::DayFromYMD(2200, 1, 1);
  // Set to the day before the first one, so that the first pass meets the same successor check as
  // the others.
  int prevY = 1799, prevM = 12, prevD = 31;
  for (int day = first; day < last; ++day) {
    int y = 0, m = 0, d = 0;
    dates.DecodeDay(day, y, m, d);
    ASSERT_TRUE(orvex::IsValidYMD(y, m, d)) << day;
    ASSERT_EQ(orvex::DayFromYMD(y, m, d), day);
    // The three legal steps are the next day of a month, the first of the next month and 1 January
    // of the next year.
    const bool nextDay = (y == prevY && m == prevM && d == prevD + 1) ||
                         (y == prevY && m == prevM + 1 && d == 1) || (y == prevY + 1 && m == 1 && d == 1);
    ASSERT_TRUE(nextDay) << y << "-" << m << "-" << d;
    prevY = y, prevM = m, prevD = d;
  }
}

TEST_F(DBFDateTest, EmptyDates) {
  const TxdDBFDate& dates = DBFDate();
  // Zero and negative numbers all count as empty. The display text is ten blanks because it takes
  // the width of "dd.mm.yyyy".
  for (int empty : {0, -1, -2444240}) {
    EXPECT_EQ(dates.ToStorageText(empty), "        ");
    EXPECT_EQ(dates.ToDisplayText(empty), "          ");
    EXPECT_EQ(dates.WeekDay(empty), 0);
    int y = -1, m = -1, d = -1;
    dates.DecodeDay(empty, y, m, d);
    // The sum would be -3 if the three outputs kept their starting values.
    EXPECT_EQ(y + m + d, 0);
  }
}

TEST_F(DBFDateTest, FromText) {
  const TxdDBFDate& dates = DBFDate();
  const int feb1 = orvex::DayFromYMD(2005, 2, 1);
  struct Case {
    std::string text;
    int expected;
  };
  // There are three outcomes: a day number, 0 for a blank or zero field, and kDayOffset for eight
  // digits that form no real date. The last two rows are read through the short date format chosen
  // in SetUp.
  const Case cases[] = {
      {"20050201", feb1},
      {"20050201   ", feb1},  // trailing blanks of a wider text
      {"", 0},
      {"        ", 0},            // a blank date field
      {std::string(8, '\0'), 0},  // a field of NULs
      {"00000000", 0},
      {"20051301", TxdDBFDate::kDayOffset},  // month 13
      {"20050230", TxdDBFDate::kDayOffset},  // 30 February
      {"20050200", TxdDBFDate::kDayOffset},  // day 0
      {"00000101", TxdDBFDate::kDayOffset},  // year 0
      {"01.02.2005", feb1},                  // short date format
      {"1.2.2005", feb1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("[" + c.text + "]");
    EXPECT_EQ(dates.FromText(c.text), c.expected);
  }
}

TEST_F(DBFDateTest, FromTextThatIsNoDateRaisesTheConversionError) {
  // Unlike eight digits with an impossible date, these raise an error: the first two are no valid
  // date in the short format, and the last has eight characters but not eight digits.
  for (const char* text : {"garbage", "32.01.2005", "2005020x"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(DBFDate().FromText(text), orvex::EConvertError);
  }
}

TEST_F(DBFDateTest, DisplayTextAlwaysHasAFourDigitYear) {
  const int feb1 = orvex::DayFromYMD(2005, 2, 1);
  const int old = orvex::DayFromYMD(1800, 12, 9);
  struct Case {
    const char* format;
    char separator;
    const char* displayFormat;
    const char* feb1;
    const char* old;
  };
  // Both "y" and "yy" widen to four digits, while a single d or m prints without a leading zero.
  // The slash in a format stands for the separator, so "d/m/y" with '-' gives "1-2-2005" although
  // DisplayFormat keeps the slashes.
  const Case cases[] = {
      {"dd.mm.yy", '.', "DD.MM.YYYY", "01.02.2005", "09.12.1800"},
      {"dd.mm.yyyy", '.', "DD.MM.YYYY", "01.02.2005", "09.12.1800"},
      {"d/m/y", '-', "D/M/YYYY", "1-2-2005", "9-12-1800"},
      {"yy/mm/dd", '/', "YYYY/MM/DD", "2005/02/01", "1800/12/09"},
      {"dd.mm", '.', "DD.MM", "01.02", "09.12"},  // no year to widen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    orvex::ShortDateFormat = c.format;
    orvex::DateSeparator = c.separator;
    // This is the same shared object in each pass, so it has to follow the changed settings; a
    // format cached at first use would fail here.
    const TxdDBFDate& dates = DBFDate();
    EXPECT_EQ(dates.DisplayFormat(), c.displayFormat);
    EXPECT_EQ(dates.ToDisplayText(feb1), c.feb1);
    EXPECT_EQ(dates.ToDisplayText(old), c.old);
    // An empty date is as wide as the format: 10 blanks for DD.MM.YYYY, 8 for D/M/YYYY, 5 for
    // DD.MM.
    EXPECT_EQ(dates.ToDisplayText(0), std::string(std::string(c.displayFormat).size(), ' '));
  }
}

TEST_F(DBFDateTest, DisplayTextReadsBack) {
  orvex::ShortDateFormat = "dd.mm.yy";
  const TxdDBFDate& dates = DBFDate();
  const int day = orvex::DayFromYMD(1950, 7, 15);
  // Because the year is displayed in full, 1950 reads back without guessing a century, even under
  // a two-digit format.
  EXPECT_EQ(dates.FromText(dates.ToDisplayText(day)), day);
}

TEST_F(DBFDateTest, TodayIsTheLocalDate) {
  const int before = DBFDate().TodayDay();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // std::tm counts years from 1900 and months from 0, hence the two corrections.
  const int expected = orvex::DayFromYMD(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  const int after = DBFDate().TodayDay();
  // A test running across midnight sees one of the two days.
  EXPECT_TRUE(before == expected || after == expected);
}

TEST_F(DBFDateTest, OneEngineWideObject) {
  EXPECT_EQ(&DBFDate(), &DBFDate());
  EXPECT_TRUE(DBFDate().CenturyOn());
  // The offset is the day number of 1899-12-30, as listed in kKnownDays.
  EXPECT_EQ(DBFDate().Offset(), 2415019);
}

}  // namespace
