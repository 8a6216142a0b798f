// Calendar arithmetic of TDateTime (proleptic Gregorian) and its texts.
#include "platform/db_datetime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/blanks.h"
#include "platform/errors.h"

namespace orvex {
namespace {

// Days from 1970-01-01 of a civil date (H. Hinnant's algorithm).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last; January and February belong to the
  // year before. For 1970-01-01 this gives y 1969, era 4, yoe 369, doy 306 and doe 135080, and the
  // result is 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: -1 gives
  // era -1, keeping yoe within 0 to 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of DaysFromCivil. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, which is
// January 1; the final step moves it from the March-based year 1969 to 1970.
DateParts CivilFromDays(long long z) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long y = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp + (mp < 10 ? 3 : -9);
  return DateParts{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// Day 0 of TDateTime is 1899-12-30, which makes this -25569 and 1970-01-01 day 25569.
const long long kEpoch = DaysFromCivil(1899, 12, 30);

std::tm LocalNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// Reads "h:nn" or "h:nn:ss" (blanks around allowed); false on anything else.
bool ParseTime(std::string_view text, TDateTime& out) {
  int parts[3] = {0, 0, 0};
  int count = 0;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  while (count < 3) {
    int value = 0;
    int digits = 0;
    // Three digits at most keep value small. A fourth ends the loop without a colon following, and
    // the test for the end of the text then refuses it.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3) {
      value = value * 10 + (text[i++] - '0');
      ++digits;
    }
    if (digits == 0) return false;
    parts[count++] = value;
    if (i < text.size() && text[i] == ':') {
      ++i;
      continue;
    }
    break;
  }
  while (i < text.size() && text[i] == ' ') ++i;
  if (i != text.size() || count < 2) return false;
  // Checked here so that a bad time returns false instead of making EncodeTime throw. out is
  // untouched on failure.
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return false;
  out = EncodeTime(parts[0], parts[1], parts[2], 0);
  return true;
}

}  // namespace

TDateTime EncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) throw EConvertError("Invalid argument to date encode");
  return static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
                             kEpoch);
}

DateParts DecodeDate(TDateTime value) {
  // Only the days of the years 1 to 9999 have parts; anything else (a
  // damaged stored value, an overflow) would make the cast below undefined.
  static const double first = EncodeDate(1, 1, 1);
  // The limit is exclusive and one day later, so any time of day on 9999-12-31 is still accepted.
  static const double pastLast = EncodeDate(9999, 12, 31) + 1;
  // Written as a negated range because comparisons with NaN are false, so NaN is refused too.
  if (!(value >= first && value < pastLast)) throw EConvertError("Invalid argument to date decode");
  return CivilFromDays(static_cast<long long>(std::trunc(value)) + kEpoch);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || millisecond < 0 ||
      millisecond > 999) {
    throw EConvertError("Invalid argument to time encode");
  }
  // The result is a fraction of a day in [0, 1): 6:00 is 21600000 ms, or 0.25.
  const long long ms = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  return static_cast<double>(ms) / 86400000.0;
}

TimeParts DecodeTime(TDateTime value) {
  // The time is the distance from the whole day even for negative values: -1.25 is 6:00 on day -1,
  // matching the truncation in DecodeDate.
  const double fraction = std::fabs(value - std::trunc(value));
  // Most times have no exact binary fraction, so truncating could lose a millisecond. 12:30 comes
  // back as 45000000, which splits into 12 and 750 % 60 = 30.
  long long ms = std::llround(fraction * 86400000.0);
  // A fraction just under 1 can round up to a full day, which would read as hour 24; it is held at
  // 23:59:59.999 because the date is decoded separately.
  if (ms >= 86400000) ms = 86399999;
  return TimeParts{static_cast<int>(ms / 3600000), static_cast<int>(ms / 60000 % 60),
                   static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000)};
}

TDateTime Today() {
  const std::tm t = LocalNow();
  // tm counts years from 1900 and months from 0.
  return EncodeDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

TDateTime Now() {
  // One clock reading supplies both date and time, so midnight cannot fall between them.
  // Milliseconds are left at 0.
  const std::tm t = LocalNow();
  return EncodeDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday) + EncodeTime(t.tm_hour, t.tm_min, t.tm_sec, 0);
}

std::string DateToStr(TDateTime value) {
  return DateToStr(DecodeDate(value));
}

std::string DateTimeToStr(TDateTime value) {
  // Comes first because it throws for values outside the years 1 to 9999, before DecodeTime
  // converts anything.
  std::string text = DateToStr(value);
  const TimeParts t = DecodeTime(value);
  // Midnight gives the date alone. Milliseconds count in this test but are not printed, so half a
  // second past midnight shows 00:00:00.
  if (t.hour == 0 && t.minute == 0 && t.second == 0 && t.millisecond == 0) return text;
  char buf[16];
  std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", t.hour, t.minute, t.second);
  return text + buf;
}

TDateTime TextToDate(std::string_view text) {
  const DateParts d = StrToDate(text);
  return EncodeDate(d.year, d.month, d.day);
}

TDateTime StrToDateTime(std::string_view text) {
  // Throws on every call; the return type merely lets callers write return fail(). The message
  // quotes the text as it was passed in.
  const auto fail = [&]() -> TDateTime {
    throw EConvertError(Format("'%s' is not a valid date and time", {std::string(text)}));
  };
  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  std::size_t end = text.size();
  while (end > start && IsBlank(text[end - 1])) --end;
  // Searching between the trimmed ends keeps outer blanks from being taken for the separator
  // between date and time. The position still counts from the start of text.
  const std::size_t blank = text.substr(0, end).find(' ', start);
  DateParts d{};
  if (blank == std::string_view::npos) {
    if (!TryStrToDate(text, d)) return fail();
    return EncodeDate(d.year, d.month, d.day);
  }
  if (!TryStrToDate(text.substr(0, blank), d)) return fail();
  TDateTime time = 0;
  // The slice begins with the separating blank, which ParseTime skips along with any further ones.
  if (!ParseTime(text.substr(blank, end - blank), time)) return fail();
  return EncodeDate(d.year, d.month, d.day) + time;
}

}  // namespace orvex
