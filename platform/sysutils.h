// The platform's format settings and its number and date conversions.
//
// The settings are process-wide globals, read once from the user's locale by
// InitFormatSettings() at start-up; the program's own C locale stays "C", so
// the standard library's own number formatting is never affected. The
// program's windows may change ShortDateFormat and DateSeparator afterwards
// (the register window does, from its settings). Not thread-safe to change while others format.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace orvex {

extern std::string ShortDateFormat;  // default "dd.mm.yyyy"
extern char DateSeparator;           // default '.'
extern char DecimalSeparator;        // '.' by default; from LC_NUMERIC
extern char ThousandSeparator;       // from LC_NUMERIC, ' ' when that is empty or not ASCII;
                                     // used by CurrToStrF and ',' in FormatFloat pictures
extern std::string CurrencyString;   // LC_MONETARY currency_symbol; empty in the C locale

// Reads DecimalSeparator, ThousandSeparator and CurrencyString from the
// user's environment (LC_ALL / LC_NUMERIC / LC_MONETARY / LANG).
void InitFormatSettings();

// Picture formatting:
//   '0'   a digit, always printed
//   '#'   a digit, printed only when there is one to show
//   '.'   the decimal point (printed as DecimalSeparator, and only when a
//         fraction digit follows); a second '.' is ignored
//   ','   anywhere: group the integer digits by three with ThousandSeparator
//   '...' or "..." quoted text, printed as it stands
//   other characters are printed as they stand, except that one standing
//         between integer placeholders before the first digit shown is
//         dropped: "# ### ###.00" gives "1 234.50", "12.00" and ".07".
// The value is rounded half away from zero to the fraction placeholders;
// integer digits beyond the placeholders all print; a negative value that
// does not round to zero gets a leading '-'. An empty pattern prints as
// FloatToStr. Sections separated by ';' are not supported: orvex::Error.
std::string FormatFloat(std::string_view pattern, double value);
// Fixed-point with the given number of decimals (0..18), no grouping,
// rounding the value's decimal form half away from zero: 2.675 gives 2.68,
// 1.005 gives 1.01 (see sysutils.cpp for the digits used).
std::string FloatToStrFixed(double value, int decimals);
// Shortest general form with at most 15 significant digits: plain for
// 1e-5 <= |x| < 1e15 ("0.00001", "12.5"), else "1E20", "1.5E-7"; "INF",
// "-INF" and "NAN" for the values that are no numbers.
std::string FloatToStr(double value);
// Currency form: 2 decimals, ThousandSeparator groups, then " " +
// CurrencyString when that is not empty.
std::string CurrToStrF(double value);
// [blanks] [+|-] digits [DecimalSeparator digits] [e|E [+|-] digits]
// [blanks], at least one digit before the exponent. Other text, and numbers
// too large for a double, throw
// orvex::EConvertError("'<text>' is not a valid floating point value").
double StrToFloat(std::string_view text);
bool TryStrToFloat(std::string_view text, double& out);

struct DateParts {
  int year;
  int month;
  int day;
};

// d dd m mm yy yyyy (letters in any case; y is yy, yyy is yyyy), '/' prints
// DateSeparator, text in '...' or "..." quotes and any other character
// literal. Names of days and months (ddd, mmm and longer) are not supported
// and throw orvex::Error.
std::string FormatDate(std::string_view format, const DateParts& d);
std::string DateToStr(const DateParts& d);  // FormatDate(ShortDateFormat, d)
// Reads a date in the order of ShortDateFormat (rules in sysutils.cpp);
// throws orvex::EConvertError("'<text>' is not a valid date").
DateParts StrToDate(std::string_view text);
bool TryStrToDate(std::string_view text, DateParts& out);
bool IsValidDate(int y, int m, int d);

// One argument of Format: a text or an integer.
class FormatArg {
 public:
  enum class Kind { Text, Integer, Unsigned };

  FormatArg(const std::string& s) : kind_(Kind::Text), text_(s) {}
  FormatArg(const char* s) : kind_(Kind::Text), text_(s ? s : "") {}
  FormatArg(std::string_view s) : kind_(Kind::Text), text_(s) {}
  FormatArg(int v) : kind_(Kind::Integer), int_(v) {}
  FormatArg(long v) : kind_(Kind::Integer), int_(v) {}
  FormatArg(long long v) : kind_(Kind::Integer), int_(v) {}
  FormatArg(unsigned v) : kind_(Kind::Unsigned), uint_(v) {}
  FormatArg(unsigned long v) : kind_(Kind::Unsigned), uint_(v) {}
  FormatArg(unsigned long long v) : kind_(Kind::Unsigned), uint_(v) {}

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  long long integer() const { return int_; }
  unsigned long long unsignedValue() const { return uint_; }

 private:
  Kind kind_;
  std::string text_;
  long long int_ = 0;
  unsigned long long uint_ = 0;
};

// Fills %s (text) and %d (integer) in order; %% prints '%'. A missing
// argument, an argument of the wrong kind or any other directive throws
// orvex::Error naming the format; arguments left over are ignored.
std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args);

}  // namespace orvex
