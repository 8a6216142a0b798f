// Date-time values of the data-set framework: a TDateTime is a double whose
// whole part counts days since 1899-12-30 (day 0) and whose fraction is the
// time of day (0.5 is noon). Date fields hold whole days; date-time fields
// hold both. For a negative value the whole part is taken towards zero and the
// time is the absolute fraction, so -1.25 is 1899-12-29 06:00.
#pragma once

#include <string>
#include <string_view>

#include "platform/sysutils.h"

namespace orvex {

using TDateTime = double;

// The day of a calendar date; EConvertError "Invalid argument to date encode"
// for a date that IsValidDate rejects.
TDateTime EncodeDate(int year, int month, int day);
// The calendar parts of a day; EConvertError "Invalid argument to date
// decode" outside the years 1 to 9999 (and for NaN).
DateParts DecodeDate(TDateTime value);
// The fraction of a time of day; EConvertError "Invalid argument to time
// encode" outside 0:00:00.000 .. 23:59:59.999.
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
struct TimeParts {
  int hour;
  int minute;
  int second;
  int millisecond;
};
// Rounded to the nearest millisecond.
TimeParts DecodeTime(TDateTime value);

TDateTime Today();  // local date
TDateTime Now();    // local date and time

// DateToStr of the date, then " hh:nn:ss" unless the time is midnight.
std::string DateTimeToStr(TDateTime value);
// DateToStr of the date part.
std::string DateToStr(TDateTime value);
// A date in the short date format, optionally followed by blanks and a time
// h:nn or h:nn:ss. EConvertError "'<text>' is not a valid date and time".
TDateTime StrToDateTime(std::string_view text);
// A date alone (StrToDate); EConvertError "'<text>' is not a valid date".
TDateTime TextToDate(std::string_view text);

}  // namespace orvex
