// Format settings and the number, date and message formatting built on them.
//
// Numbers to text. Every conversion starts from the value's decimal digits
// at a limited number of significant digits (DecimalDigits below), then
// rounds those digits, half away from zero, to the decimals wanted. The
// platform this program was written for rounded the 18-digit decimal form of
// an 80-bit extended value; its last digits absorbed the binary error of
// values such as 2.675 or 1.005, which therefore rounded as written (2.68,
// 1.01). A double carries less than 16 exact digits, so the same slack is had
// at 15 significant digits. Only when the integer digits plus the decimals
// wanted exceed 15 are more digits taken, up to the 17 that identify a
// double, so that large amounts keep their last places (123456789012345.67
// to two decimals is exact). Values of 1e18 and more (and infinities and
// NaN) leave the fixed formats and print as FloatToStr does.
//
// Text to dates. StrToDate reads day, month and year in the order in which
// the letters d, m and y first appear in ShortDateFormat (day-month-year,
// month-day-year or year-month-day), each a run of up to four digits, blanks
// allowed around them, separated by DateSeparator; a separator may also
// trail. With two numbers only, they are day and month (month and day
// unless the order is day first) of the current year. A year written with
// one or two digits falls in the hundred years from 50 years before the
// current year to 49 after it (in 2025: 75 is 1975, 74 is 2074); a year of
// three or four digits is taken as written.
#include "platform/sysutils.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/blanks.h"
#include "platform/errors.h"

namespace orvex {

std::string ShortDateFormat = "dd.mm.yyyy";
char DateSeparator = '.';
char DecimalSeparator = '.';
char ThousandSeparator = ' ';
std::string CurrencyString;

namespace {

// ---------------------------------------------------------------------------
// Locale

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The locale's text in UTF-8; empty when it cannot be converted.
std::string ToUtf8(const std::string& text, const char* codeset) {
  if (IsAscii(text)) return text;
  const std::string_view cs = codeset ? codeset : "";
  if (cs == "UTF-8" || cs == "utf8") return text;
  iconv_t cd = iconv_open("UTF-8", codeset ? codeset : "");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string in = text;
  std::string out(text.size() * 4 + 4, '\0');
  char* in_ptr = in.data();
  char* out_ptr = out.data();
  std::size_t in_left = in.size();
  std::size_t out_left = out.size();
  const std::size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1) || in_left != 0) return "";
  out.resize(out.size() - out_left);
  return out;
}

// A locale with the given category (and, when available, the character type)
// of the user's environment; (locale_t)0 when the environment names none
// that is installed.
locale_t UserLocale(int category_mask) {
  locale_t loc = newlocale(category_mask | LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) loc = newlocale(category_mask, "", static_cast<locale_t>(0));
  return loc;
}

// A one-byte separator of the locale, or fallback when it is empty or not
// a single ASCII character.
char SeparatorOf(const char* text, char fallback) {
  if (text == nullptr || text[0] == '\0' || text[1] != '\0') return fallback;
  const auto c = static_cast<unsigned char>(text[0]);
  return c < 0x80 ? static_cast<char>(c) : fallback;
}

// ---------------------------------------------------------------------------
// Decimal digits of a value

// |value| = 0.d1 d2 d3 ... x 10^exponent; digits holds d1 d2 ... without
// leading or trailing zeros, and is empty for zero.
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

void StripTrailingZeros(DecimalDigits& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

// The digits of a finite value at `significant` significant digits.
DecimalDigits DigitsAt(double value, int significant) {
  DecimalDigits d;
  d.negative = std::signbit(value);
  if (value == 0) return d;
  // Exactly as printf's %.*e would, without its locale and format parsing.
  char buf[64];
  const std::to_chars_result written = std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value),
                                                     std::chars_format::scientific, significant - 1);
  *written.ptr = '\0';
  // buf is "d.ddd...e[+-]xx"
  std::string_view text(buf, static_cast<std::size_t>(written.ptr - buf));
  const std::size_t e = text.find('e');
  for (std::size_t i = 0; i < e; ++i) {
    if (text[i] != '.') d.digits.push_back(text[i]);
  }
  d.exponent = std::atoi(buf + e + 1) + 1;
  StripTrailingZeros(d);
  return d;
}

// The digits of a finite value below 1e18 as the fixed formats use them
// when they show `decimals` digits after the point (see the file comment).
DecimalDigits FixedDigits(double value, int decimals) {
  DecimalDigits d = DigitsAt(value, 15);
  const int wanted = d.exponent + decimals;
  if (wanted > 15) d = DigitsAt(value, wanted > 17 ? 17 : wanted);
  return d;
}

// Rounds to `decimals` digits after the point, half away from zero.
void RoundTo(DecimalDigits& d, int decimals) {
  const long keep = static_cast<long>(d.exponent) + decimals;
  if (d.digits.empty() || keep >= static_cast<long>(d.digits.size())) return;
  if (keep < 0) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  const bool up = d.digits[static_cast<std::size_t>(keep)] >= '5';
  d.digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    std::size_t i = d.digits.size();
    while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
    if (i == 0) {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    } else {
      ++d.digits[i - 1];
    }
  }
  StripTrailingZeros(d);
}

bool IsZero(const DecimalDigits& d) {
  return d.digits.empty();
}

// The digits before the point, without leading zeros ("" for none).
std::string IntegerDigits(const DecimalDigits& d) {
  if (d.exponent <= 0) return "";
  std::string s = d.digits.substr(0, static_cast<std::size_t>(d.exponent));
  s.resize(static_cast<std::size_t>(d.exponent), '0');
  return s;
}

// Exactly `count` digits after the point.
std::string FractionDigits(const DecimalDigits& d, int count) {
  std::string s;
  for (int j = 0; j < count; ++j) {
    const long i = static_cast<long>(d.exponent) + j;
    s.push_back(i >= 0 && i < static_cast<long>(d.digits.size()) ? d.digits[static_cast<std::size_t>(i)]
                                                                 : '0');
  }
  return s;
}

std::string Grouped(const std::string& digits, char separator) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(separator);
    out.push_back(digits[i]);
  }
  return out;
}

std::string NonFinite(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

// Whether the fixed formats leave the value to FloatToStr.
bool OutsideFixedRange(double value) {
  return !std::isfinite(value) || std::fabs(value) >= 1e18;
}

// ---------------------------------------------------------------------------
// Pictures of FormatFloat

struct PictureElement {
  enum class Kind { Zero, Hash, Point, Literal };
  Kind kind;
  std::string text;  // Literal only
};

struct Picture {
  std::vector<PictureElement> elements;
  bool grouping = false;
  int integer_placeholders = 0;
  int fraction_placeholders = 0;
  int min_integer_digits = 0;   // from the first '0' before the point
  int min_fraction_digits = 0;  // up to the last '0' after the point
};

Picture ParsePicture(std::string_view pattern) {
  Picture p;
  bool seen_point = false;
  int first_zero = -1;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == ';') {
      throw Error("Number format \"" + std::string(pattern) + "\" has sections, which are not supported");
    }
    if (c == '\'' || c == '"') {
      const std::size_t end = pattern.find(c, i + 1);
      const std::size_t stop = end == std::string_view::npos ? pattern.size() : end;
      p.elements.push_back({PictureElement::Kind::Literal, std::string(pattern.substr(i + 1, stop - i - 1))});
      i = stop;
    } else if (c == '0' || c == '#') {
      const auto kind = c == '0' ? PictureElement::Kind::Zero : PictureElement::Kind::Hash;
      p.elements.push_back({kind, ""});
      if (seen_point) {
        ++p.fraction_placeholders;
        if (c == '0') p.min_fraction_digits = p.fraction_placeholders;
      } else {
        if (c == '0' && first_zero < 0) first_zero = p.integer_placeholders;
        ++p.integer_placeholders;
      }
    } else if (c == '.') {
      if (!seen_point) p.elements.push_back({PictureElement::Kind::Point, ""});
      seen_point = true;  // a second point is ignored
    } else if (c == ',') {
      p.grouping = true;
    } else {
      p.elements.push_back({PictureElement::Kind::Literal, std::string(1, c)});
    }
  }
  if (first_zero >= 0) p.min_integer_digits = p.integer_placeholders - first_zero;
  return p;
}

// Writes the integer digits into the integer placeholders, right-aligned;
// the first placeholder takes any digits beyond the placeholders' count.
class IntegerWriter {
 public:
  IntegerWriter(std::string digits, int placeholders, bool grouping)
      : digits_(std::move(digits)), placeholders_(placeholders), grouping_(grouping) {}

  // Output for integer placeholder k (0-based from the left).
  void Placeholder(std::string& out) {
    const long offset = static_cast<long>(placeholders_) - static_cast<long>(digits_.size());
    const long last = seen_ - offset;  // digit index this placeholder ends with
    const long first = seen_ == 0 ? 0 : last;
    for (long i = first; i <= last; ++i) {
      if (i >= 0) Digit(out, static_cast<std::size_t>(i));
    }
    ++seen_;
  }

  // Literals between the first and the last placeholder are kept only once
  // a digit has been shown.
  bool KeepsLiteral() const { return seen_ == 0 || seen_ >= placeholders_ || started_; }

  // With no integer placeholders, the digits print at the decimal point.
  void AtPoint(std::string& out) {
    if (placeholders_ > 0) return;
    for (std::size_t i = 0; i < digits_.size(); ++i) Digit(out, i);
  }

 private:
  void Digit(std::string& out, std::size_t i) {
    if (grouping_ && i > 0 && (digits_.size() - i) % 3 == 0) out.push_back(ThousandSeparator);
    out.push_back(digits_[i]);
    started_ = true;
  }

  std::string digits_;
  int placeholders_;
  bool grouping_;
  int seen_ = 0;
  bool started_ = false;
};

// ---------------------------------------------------------------------------
// Dates

enum class DateOrder { DMY, MDY, YMD };

DateOrder OrderOf(std::string_view format) {
  for (char c : format) {
    switch (c) {
      case 'd':
      case 'D':
        return DateOrder::DMY;
      case 'm':
      case 'M':
        return DateOrder::MDY;
      case 'y':
      case 'Y':
        return DateOrder::YMD;
      default:
        break;
    }
  }
  return DateOrder::MDY;
}

int CurrentYear() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

class DateScanner {
 public:
  explicit DateScanner(std::string_view text) : text_(text) {}

  // A run of one to four digits after optional blanks.
  bool Number(int& value, int& length) {
    SkipBlanks();
    value = 0;
    length = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      if (++length > 4) return false;
      value = value * 10 + (text_[pos_++] - '0');
    }
    return length > 0;
  }

  bool Separator() {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == DateSeparator) {
      ++pos_;
      return true;
    }
    return false;
  }

  bool AtEnd() {
    SkipBlanks();
    return pos_ == text_.size();
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

int WindowedYear(int two_digit_year) {
  const int base = CurrentYear() - 50;
  int year = base / 100 * 100 + two_digit_year;
  if (year < base) year += 100;
  return year;
}

void AppendPadded(std::string& out, int value, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, value);
  out += buf;
}

// ---------------------------------------------------------------------------
// Format

[[noreturn]] void InvalidFormat(std::string_view fmt) {
  throw Error("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

}  // namespace

void InitFormatSettings() {
  DecimalSeparator = '.';
  ThousandSeparator = ' ';
  CurrencyString.clear();
  if (locale_t numeric = UserLocale(LC_NUMERIC_MASK); numeric != static_cast<locale_t>(0)) {
    DecimalSeparator = SeparatorOf(nl_langinfo_l(RADIXCHAR, numeric), '.');
    ThousandSeparator = SeparatorOf(nl_langinfo_l(THOUSEP, numeric), ' ');
    freelocale(numeric);
  }
  if (locale_t monetary = UserLocale(LC_MONETARY_MASK); monetary != static_cast<locale_t>(0)) {
    // CRNCYSTR is the symbol preceded by where it goes: '-' before the
    // amount, '+' after it, '.' in place of the decimal point.
    const char* symbol = nl_langinfo_l(CRNCYSTR, monetary);
    const std::string text = symbol != nullptr && symbol[0] != '\0' ? std::string(symbol + 1) : "";
    CurrencyString = ToUtf8(text, nl_langinfo_l(CODESET, monetary));
    freelocale(monetary);
  }
}

std::string FloatToStrFixed(double value, int decimals) {
  if (OutsideFixedRange(value)) return FloatToStr(value);
  decimals = decimals < 0 ? 0 : (decimals > 18 ? 18 : decimals);
  DecimalDigits d = FixedDigits(value, decimals);
  RoundTo(d, decimals);
  std::string out = d.negative && !IsZero(d) ? "-" : "";
  const std::string integer = IntegerDigits(d);
  out += integer.empty() ? "0" : integer;
  if (decimals > 0) {
    out.push_back(DecimalSeparator);
    out += FractionDigits(d, decimals);
  }
  return out;
}

std::string CurrToStrF(double value) {
  if (OutsideFixedRange(value)) return FloatToStr(value);
  DecimalDigits d = FixedDigits(value, 2);
  RoundTo(d, 2);
  std::string out = d.negative && !IsZero(d) ? "-" : "";
  const std::string integer = IntegerDigits(d);
  out += integer.empty() ? "0" : Grouped(integer, ThousandSeparator);
  out.push_back(DecimalSeparator);
  out += FractionDigits(d, 2);
  if (!CurrencyString.empty()) out += " " + CurrencyString;
  return out;
}

std::string FloatToStr(double value) {
  if (!std::isfinite(value)) return NonFinite(value);
  const DecimalDigits d = DigitsAt(value, 15);
  if (IsZero(d)) return "0";
  std::string out = d.negative ? "-" : "";
  const int exponent = d.exponent - 1;  // of the form d.ddd x 10^exponent
  const auto length = static_cast<int>(d.digits.size());
  if (exponent >= -5 && exponent < 15) {
    if (d.exponent <= 0) {
      out += "0";
      out.push_back(DecimalSeparator);
      out.append(static_cast<std::size_t>(-d.exponent), '0');
      out += d.digits;
    } else if (d.exponent >= length) {
      out += d.digits;
      out.append(static_cast<std::size_t>(d.exponent - length), '0');
    } else {
      out += d.digits.substr(0, static_cast<std::size_t>(d.exponent));
      out.push_back(DecimalSeparator);
      out += d.digits.substr(static_cast<std::size_t>(d.exponent));
    }
    return out;
  }
  out.push_back(d.digits[0]);
  if (length > 1) {
    out.push_back(DecimalSeparator);
    out += d.digits.substr(1);
  }
  out += "E" + std::to_string(exponent);
  return out;
}

std::string FormatFloat(std::string_view pattern, double value) {
  const Picture picture = ParsePicture(pattern);
  if (pattern.empty()) return FloatToStr(value);
  if (OutsideFixedRange(value)) return FloatToStr(value);

  DecimalDigits d = FixedDigits(value, picture.fraction_placeholders);
  RoundTo(d, picture.fraction_placeholders);
  std::string integer = IntegerDigits(d);
  if (static_cast<int>(integer.size()) < picture.min_integer_digits) {
    integer.insert(0, static_cast<std::size_t>(picture.min_integer_digits) - integer.size(), '0');
  }
  std::string fraction = FractionDigits(d, picture.fraction_placeholders);
  while (static_cast<int>(fraction.size()) > picture.min_fraction_digits && fraction.back() == '0') {
    fraction.pop_back();
  }

  std::string out = d.negative && !IsZero(d) ? "-" : "";
  IntegerWriter writer(std::move(integer), picture.integer_placeholders, picture.grouping);
  bool after_point = false;
  std::size_t fraction_index = 0;
  for (const PictureElement& e : picture.elements) {
    switch (e.kind) {
      case PictureElement::Kind::Zero:
      case PictureElement::Kind::Hash:
        if (!after_point) {
          writer.Placeholder(out);
        } else if (fraction_index < fraction.size()) {
          out.push_back(fraction[fraction_index++]);
        }
        break;
      case PictureElement::Kind::Point:
        after_point = true;
        writer.AtPoint(out);
        if (!fraction.empty()) out.push_back(DecimalSeparator);
        break;
      case PictureElement::Kind::Literal:
        if (after_point || writer.KeepsLiteral()) out += e.text;
        break;
    }
  }
  return out;
}

bool TryStrToFloat(std::string_view text, double& out) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;

  // [sign] digits [separator digits] [e [sign] digits], one digit at least
  // before the exponent; copied with '.' as the point for the C conversion.
  std::string c_text;
  std::size_t i = begin;
  auto digits = [&]() {
    std::size_t n = 0;
    while (i < end && text[i] >= '0' && text[i] <= '9') {
      c_text.push_back(text[i++]);
      ++n;
    }
    return n;
  };
  if (i < end && (text[i] == '+' || text[i] == '-')) c_text.push_back(text[i++]);
  std::size_t mantissa = digits();
  if (i < end && text[i] == DecimalSeparator) {
    c_text.push_back('.');
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < end && (text[i] == 'e' || text[i] == 'E')) {
    c_text.push_back('e');
    ++i;
    if (i < end && (text[i] == '+' || text[i] == '-')) c_text.push_back(text[i++]);
    if (digits() == 0) return false;
  }
  if (i != end) return false;

  static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  errno = 0;
  const double value = strtod_l(c_text.c_str(), nullptr, c_locale);
  if (errno == ERANGE && std::isinf(value)) return false;
  out = value;
  return true;
}

double StrToFloat(std::string_view text) {
  double value = 0;
  if (!TryStrToFloat(text, value)) {
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  }
  return value;
}

bool IsValidDate(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  const int days = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
  return d <= days;
}

std::string FormatDate(std::string_view format, const DateParts& d) {
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    const char c = format[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
    if (c == '\'' || c == '"') {
      const std::size_t end = format.find(c, i + 1);
      const std::size_t stop = end == std::string_view::npos ? format.size() : end;
      out += format.substr(i + 1, stop - i - 1);
      i = stop + 1;
      continue;
    }
    if (c == '/') {
      out.push_back(DateSeparator);
      ++i;
      continue;
    }
    if (lower != 'd' && lower != 'm' && lower != 'y') {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t run = 1;
    while (i + run < format.size() && (format[i + run] | 0x20) == lower) ++run;
    if (lower == 'y') {
      if (run <= 2)
        AppendPadded(out, d.year % 100, 2);
      else
        AppendPadded(out, d.year, 4);
    } else if (run <= 2) {
      AppendPadded(out, lower == 'd' ? d.day : d.month, static_cast<int>(run));
    } else {
      throw Error("Date format \"" + std::string(format) + "\": \"" + std::string(format.substr(i, run)) +
                  "\" (names of days and months) is not supported");
    }
    i += run;
  }
  return out;
}

std::string DateToStr(const DateParts& d) {
  return FormatDate(ShortDateFormat, d);
}

bool TryStrToDate(std::string_view text, DateParts& out) {
  DateScanner scan(text);
  int n1 = 0, n2 = 0, n3 = 0;
  int l1 = 0, l2 = 0, l3 = 0;
  if (!scan.Number(n1, l1) || !scan.Separator() || !scan.Number(n2, l2)) return false;
  const DateOrder order = OrderOf(ShortDateFormat);
  DateParts d{};
  int year_length = 4;
  if (scan.Separator() && !scan.AtEnd()) {
    if (!scan.Number(n3, l3)) return false;
    switch (order) {
      case DateOrder::DMY:
        d = {n3, n2, n1};
        year_length = l3;
        break;
      case DateOrder::MDY:
        d = {n3, n1, n2};
        year_length = l3;
        break;
      case DateOrder::YMD:
        d = {n1, n2, n3};
        year_length = l1;
        break;
    }
    if (year_length <= 2) d.year = WindowedYear(d.year);
    scan.Separator();
  } else {
    d.year = CurrentYear();
    if (order == DateOrder::DMY) {
      d.day = n1;
      d.month = n2;
    } else {
      d.month = n1;
      d.day = n2;
    }
  }
  if (!scan.AtEnd() || !IsValidDate(d.year, d.month, d.day)) return false;
  out = d;
  return true;
}

DateParts StrToDate(std::string_view text) {
  DateParts d{};
  if (!TryStrToDate(text, d)) throw EConvertError("'" + std::string(text) + "' is not a valid date");
  return d;
}

std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args) {
  std::string out;
  auto next = args.begin();
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      out.push_back(fmt[i]);
      continue;
    }
    if (++i >= fmt.size()) InvalidFormat(fmt);
    const char directive = fmt[i];
    if (directive == '%') {
      out.push_back('%');
      continue;
    }
    if (directive != 's' && directive != 'd') InvalidFormat(fmt);
    if (next == args.end()) throw Error("No argument for format '" + std::string(fmt) + "'");
    const FormatArg& arg = *next++;
    if (directive == 's') {
      if (arg.kind() != FormatArg::Kind::Text) InvalidFormat(fmt);
      out += arg.text();
    } else if (arg.kind() == FormatArg::Kind::Integer) {
      out += std::to_string(arg.integer());
    } else if (arg.kind() == FormatArg::Kind::Unsigned) {
      out += std::to_string(arg.unsignedValue());
    } else {
      InvalidFormat(fmt);
    }
  }
  return out;
}

}  // namespace orvex
