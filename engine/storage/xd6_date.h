// Dates of the engine: Julian day numbers and their texts.
//
// A date is a Julian day number (proleptic Gregorian calendar): 1980-01-01 is
// 2,444,240, and day number = whole days since 1899-12-30 + 2,415,019. A day
// number of 0 or less is the empty date. Three texts exist for a date:
//
//   | form    | shape                                   | empty date        |
//   |---------|-----------------------------------------|-------------------|
//   | storage | "yyyymmdd" (DBF date fields, DTOS keys) | 8 blanks          |
//   | display | system short date format, 4-digit year  | format-wide blanks|
//   | input   | storage form, or the short date format  | blanks/"00000000" |
//
// TxdDBFDate does every conversion between day numbers and text. There is one
// engine-wide object, reached through DBFDate() and made on first use; it has
// no mutable state of its own (the century flag is always on) and reads the
// short date format from the platform's globals at each call.
#pragma once

#include <string>
#include <string_view>

namespace orvex {

// Julian day number of year/month/day, proleptic Gregorian, valid for every
// year the calendar arithmetic can express (years 1..9999 in practice; no
// range check is made, see IsValidYMD).
int DayFromYMD(int year, int month, int day);

// True when year/month/day is a calendar date with year 1..9999.
bool IsValidYMD(int year, int month, int day);

// Day numbers of 0001-01-01 and 9999-12-31: the dates whose storage text is
// eight digits. Date arithmetic can reach day numbers outside them, which no
// date field and no DTOS key can hold.
constexpr int kFirstCalendarDay = 1721426;
constexpr int kLastCalendarDay = 5373484;
// A day number from kFirstCalendarDay to kLastCalendarDay.
inline bool IsCalendarDay(int dayNumber) {
  return dayNumber >= kFirstCalendarDay && dayNumber <= kLastCalendarDay;
}

}  // namespace orvex

class TxdDBFDate {
 public:
  // Day number of 1899-12-30, the origin of the day count.
  static constexpr int kDayOffset = 2415019;

  // Display years always have four digits.
  bool CenturyOn() const { return true; }
  int Offset() const { return kDayOffset; }

  // Calendar date of a day number; 0/0/0 for the empty date (0 or less).
  void DecodeDay(int dayNumber, int& year, int& month, int& day) const;

  // Day number of today's local date.
  int TodayDay() const;

  // 1 for Sunday up to 7 for Saturday; 0 for the empty date.
  int WeekDay(int dayNumber) const;

  // "yyyymmdd", or 8 blanks for the empty date.
  std::string ToStorageText(int dayNumber) const;

  // The date in the system short date format widened to a four-digit year;
  // as many blanks as that format has characters for the empty date.
  std::string ToDisplayText(int dayNumber) const;

  // The short date format in upper case with its year widened to "YYYY";
  // the format ToDisplayText uses.
  std::string DisplayFormat() const;

  // Day number of a text:
  //   trailing blanks removed; "" or "00000000" -> 0;
  //   exactly 8 digits -> yyyymmdd, or 2,415,019 when that is no calendar date;
  //   otherwise the text is read in the short date format, and text that is
  //   no date there raises orvex::EConvertError.
  int FromText(std::string_view text) const;
};

// The engine-wide date helper.
TxdDBFDate& DBFDate();
