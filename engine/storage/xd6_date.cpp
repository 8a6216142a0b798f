// Day numbers and their storage and display texts.
//
// The calendar arithmetic counts days from 1970-01-01 in the proleptic
// Gregorian calendar (eras of 400 years, 146,097 days each) and shifts the
// count by the Julian day number of that date, 2,440,588. It is exact for
// every date whose day count fits an int.
#include "engine/storage/xd6_date.h"

#include <ctime>

#include "platform/blanks.h"
#include "platform/sysutils.h"

namespace orvex {
namespace {

constexpr long long kJulianDayOf19700101 = 2440588;

// Days from 1970-01-01 to year/month/day.
long long DaysFromCivil(long long y, long long m, long long d) {
  y -= m <= 2 ? 1 : 0;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yearOfEra = y - era * 400;                           // [0, 399]
  const long long monthFromMarch = (m + 9) % 12;                       // Mar = 0
  const long long dayOfYear = (153 * monthFromMarch + 2) / 5 + d - 1;  // [0, 365]
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Calendar date of a count of days from 1970-01-01.
void CivilFromDays(long long z, int& year, int& month, int& day) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long dayOfEra = z - era * 146097;  // [0, 146096]
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long monthFromMarch = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int Digits(std::string_view text, std::size_t from, std::size_t count) {
  int value = 0;
  for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

void AppendPadded(std::string& out, int value, int width) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  if (value < 0) out += '-';
  for (int i = static_cast<int>(digits.size()); i < width; ++i) out += '0';
  out += digits;
}

}  // namespace

int DayFromYMD(int year, int month, int day) {
  return static_cast<int>(DaysFromCivil(year, month, day) + kJulianDayOf19700101);
}

bool IsValidYMD(int year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int last = kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0);
  return day <= last;
}

}  // namespace orvex

void TxdDBFDate::DecodeDay(int dayNumber, int& year, int& month, int& day) const {
  if (dayNumber <= 0) {
    year = month = day = 0;
    return;
  }
  orvex::CivilFromDays(static_cast<long long>(dayNumber) - orvex::kJulianDayOf19700101, year, month, day);
}

int TxdDBFDate::TodayDay() const {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return orvex::DayFromYMD(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

int TxdDBFDate::WeekDay(int dayNumber) const {
  if (dayNumber <= 0) return 0;
  // Julian day 0 was a Monday, so (day + 1) mod 7 is 0 on Sundays.
  return static_cast<int>((static_cast<long long>(dayNumber) + 1) % 7) + 1;
}

std::string TxdDBFDate::ToStorageText(int dayNumber) const {
  if (dayNumber <= 0) return std::string(8, ' ');
  int year = 0, month = 0, day = 0;
  DecodeDay(dayNumber, year, month, day);
  std::string text;
  text.reserve(8);
  orvex::AppendPadded(text, year, 4);
  orvex::AppendPadded(text, month, 2);
  orvex::AppendPadded(text, day, 2);
  return text;
}

std::string TxdDBFDate::DisplayFormat() const {
  std::string format;
  format.reserve(orvex::ShortDateFormat.size() + 2);
  for (char c : orvex::ShortDateFormat)
    format += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  // With the century on, the first run of Y grows until the format holds
  // "YYYY". A format without any Y has no year to widen.
  const std::size_t firstY = format.find('Y');
  if (CenturyOn() && firstY != std::string::npos) {
    while (format.find("YYYY") == std::string::npos) format.insert(firstY, 1, 'Y');
  }
  return format;
}

std::string TxdDBFDate::ToDisplayText(int dayNumber) const {
  const std::string format = DisplayFormat();
  if (dayNumber <= 0) return std::string(format.size(), ' ');
  orvex::DateParts parts{};
  DecodeDay(dayNumber, parts.year, parts.month, parts.day);
  return orvex::FormatDate(format, parts);
}

int TxdDBFDate::FromText(std::string_view text) const {
  // Control bytes count as trailing blanks too: a NUL-filled field is blank.
  const std::string_view trimmed = orvex::TrimRight(text, orvex::IsSpaceOrControl);
  if (trimmed.empty() || trimmed == "00000000") return 0;

  bool eightDigits = trimmed.size() == 8;
  for (std::size_t i = 0; eightDigits && i < trimmed.size(); ++i) eightDigits = orvex::IsDigit(trimmed[i]);
  if (eightDigits) {
    const int year = orvex::Digits(trimmed, 0, 4);
    const int month = orvex::Digits(trimmed, 4, 2);
    const int day = orvex::Digits(trimmed, 6, 2);
    // An impossible stored date reads as the origin of the day count.
    if (!orvex::IsValidYMD(year, month, day)) return kDayOffset;
    return orvex::DayFromYMD(year, month, day);
  }

  const orvex::DateParts parts = orvex::StrToDate(trimmed);
  return orvex::DayFromYMD(parts.year, parts.month, parts.day);
}

TxdDBFDate& DBFDate() {
  static TxdDBFDate instance;
  return instance;
}
