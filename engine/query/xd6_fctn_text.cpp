// Built-in functions on texts. Texts are bytes of the table's stored code
// page; positions and lengths count bytes, positions from 1.
//
// Results that are a piece of an argument (TRIM, SUBSTR, LEFT without
// padding, RIGHT) are views of the argument's bytes; every other text result
// is built in the result holder's store or in the call node's scratch texts,
// whose capacity is kept between records.
#include <string.h>  // memmem

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "engine/query/xd6_fctn.h"
#include "engine/storage/xd6_dbf.h"
#include "platform/blanks.h"
#include "platform/sysutils.h"

namespace {

void ReturnView(orvex::ExpValue& value, TxdExpType& type, std::string_view text) {
  value.SetTextView(text);
  type = TxdExpType::Text;
}

void ReturnStore(orvex::ExpValue& value, TxdExpType& type) {
  value.UseStore();
  type = TxdExpType::Text;
}

// A count from a whole number argument, never below 0 nor above the
// limit of text results (a larger one is refused by CheckResultLength).
std::size_t CountOf(long long n) {
  if (n <= 0) return 0;
  const auto limit = static_cast<long long>(orvex::kMaxTextResult) + 1;
  return static_cast<std::size_t>(std::min(n, limit));
}

// Position of needle in haystack at or after from; npos when absent. memmem
// is linear in the haystack, where string_view::find may compare the whole
// needle at every position (a long needle in a long text would hang).
std::size_t FindBytes(std::string_view haystack, std::string_view needle, std::size_t from) {
  if (from > haystack.size() || needle.size() > haystack.size() - from) return std::string_view::npos;
  if (needle.empty()) return from;
  const void* at = memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
  if (at == nullptr) return std::string_view::npos;
  return static_cast<std::size_t>(static_cast<const char*>(at) - haystack.data());
}

// Position (from 1) of the n-th occurrence of needle in haystack, each
// search starting one byte after the previous occurrence's start; the last
// occurrence found when there are fewer; 0 when there is none or n <= 0.
long long NthOccurrence(std::string_view needle, std::string_view haystack, long long n) {
  if (n <= 0 || needle.empty()) return 0;
  long long last = 0;
  std::size_t from = 0;
  for (long long k = 0; k < n; ++k) {
    const std::size_t at = FindBytes(haystack, needle, from);
    if (at == std::string_view::npos) break;
    last = static_cast<long long>(at) + 1;
    from = at + 1;
  }
  return last;
}

// Upper case of the letters a to z only (ATC, SOUNDEX).
char LatinUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

void LatinUpperInto(std::string& out, std::string_view text) {
  out.resize(text.size());
  std::transform(text.begin(), text.end(), out.begin(), LatinUpper);
}

// PROPER's separators: 0, 32-38, 40-47, 58-64, 91-95 and 123-127.
bool IsProperSeparator(unsigned char c) {
  return c == 0 || (c >= 32 && c <= 38) || (c >= 40 && c <= 47) || (c >= 58 && c <= 64) ||
         (c >= 91 && c <= 95) || (c >= 123 && c <= 127);
}

// SOUNDEX digit of an upper-case Latin letter; 0 for a character that is
// not coded.
char SoundexDigit(char c) {
  switch (c) {
    case 'B':
    case 'F':
    case 'P':
    case 'V':
      return '1';
    case 'C':
    case 'G':
    case 'J':
    case 'K':
    case 'Q':
    case 'S':
    case 'X':
    case 'Z':
      return '2';
    case 'D':
    case 'T':
      return '3';
    case 'L':
      return '4';
    case 'M':
    case 'N':
      return '5';
    case 'R':
      return '6';
    default:
      return 0;
  }
}

// The first argument of PADC/PADL/PADR as text: texts as they are, numbers
// in their shortest form, logical values as T or F. scratch holds what has
// to be made.
std::string_view PadSubject(TxdExpFunction& node, std::string& scratch) {
  orvex::ExpValue& slot = node.ArgSlot(0);
  const TxdExpType type = ArgValue(node, 0, slot, TxdExpType::Any);
  if (type == TxdExpType::Empty)
    orvex::RaiseExpression("%s needed for Argument %d of %s", {"Value", 1, "Pad"});
  if (orvex::IsNumericType(type)) {
    scratch = orvex::FloatToStr(slot.Number());
    return scratch;
  }
  if (type == TxdExpType::Boolean) return slot.Boolean() ? "T" : "F";
  return slot.Text();
}

// n in fixed-point form with "." and the given decimals, rounded half away
// from zero. Beyond 18 decimals the digits are zeros; from 1e18 up a double
// has no fraction, so its exact digits are printed (the general form would
// not be fixed-point).
std::string FixedText(double n, int decimals) {
  if (!std::isfinite(n) || std::fabs(n) < 1e18) {
    std::string text = orvex::FormatFieldNumber(n, 0, std::min(decimals, 18));
    if (decimals > 18 && std::isfinite(n)) text.append(static_cast<std::size_t>(decimals - 18), '0');
    return text;
  }
  std::string text(static_cast<std::size_t>(decimals) + 320, '\0');
  const int length = std::snprintf(text.data(), text.size(), "%.*f", decimals, n);
  text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return text;
}

}  // namespace

void TxdUDFAllTrim::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  // TRIM, LTRIM and ALLTRIM remove control characters too: texts built in
  // expressions or read from memos may end in a CR LF or NUL padding.
  ReturnView(value, type, orvex::Trim(orvex::TextArg(node, 0), orvex::IsSpaceOrControl));
}

void TxdUDFLTrim::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  ReturnView(value, type, orvex::TrimLeft(orvex::TextArg(node, 0), orvex::IsSpaceOrControl));
}

void TxdUDFTrim::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  ReturnView(value, type, orvex::TrimRight(orvex::TextArg(node, 0), orvex::IsSpaceOrControl));
}

void TxdUDFAsc::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const std::string_view text = orvex::TextArg(node, 0);
  value.SetNumber(text.empty() ? 0 : static_cast<unsigned char>(text[0]));
  type = TxdExpType::Number;
}

void TxdUDFAt::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const std::string_view needle = orvex::TextArg(node, 0);
  const std::string_view haystack = orvex::TextArg(node, 1);
  double n = 1;
  orvex::OptionalNumber(node, 2, n);
  value.SetNumber(static_cast<double>(NthOccurrence(needle, haystack, orvex::WholeOf(n))));
  type = TxdExpType::Number;
}

void TxdUDFAtC::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  LatinUpperInto(node.Scratch(0), orvex::TextArg(node, 0));
  LatinUpperInto(node.Scratch(1), orvex::TextArg(node, 1));
  double n = 1;
  orvex::OptionalNumber(node, 2, n);
  value.SetNumber(static_cast<double>(NthOccurrence(node.Scratch(0), node.Scratch(1), orvex::WholeOf(n))));
  type = TxdExpType::Number;
}

void TxdUDFChr::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const double n = std::nearbyint(orvex::NumberArg(node, 0));
  if (!(n >= 0 && n <= 255)) orvex::RaiseExpression("A %s value is required but invalid", {"Byte"});
  value.Store().assign(1, static_cast<char>(static_cast<unsigned char>(n)));
  ReturnStore(value, type);
}

// The first n bytes, the text padded with blanks to n first.
void TxdUDFLeft::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const std::string_view text = orvex::TextArg(node, 0);
  const double n = orvex::NumberArg(node, 1);
  const std::size_t count = n <= 0.01 ? 0 : CountOf(orvex::WholeOf(n));
  if (count <= text.size()) return ReturnView(value, type, text.substr(0, count));
  orvex::CheckResultLength(count, node);
  std::string& out = value.Store();
  out.assign(text.data(), text.size());
  out.resize(count, ' ');
  ReturnStore(value, type);
}

// Texts of the unusual field types (Memo) count as texts here.
void TxdUDFLen::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  orvex::ExpValue& slot = node.ArgSlot(0);
  const TxdExpType got = ArgValue(node, 0, slot, TxdExpType::Any);
  if (got != TxdExpType::Text && got != TxdExpType::Memo) {
    orvex::RaiseExpression("%s needed for Argument %d of %s",
                           {orvex::ExpTypeName(TxdExpType::Text), 1, GetName()});
  }
  value.SetNumber(static_cast<double>(slot.Text().size()));
  type = TxdExpType::Number;
}

const unsigned char* TxdUDFUpper::Map(const TxdExpFunction& node) const {
  const TxdExpUserLink* link = node.Link();
  return (link && link->OemTranslate) ? orvex::OemUpperMap() : orvex::AnsiUpperMap();
}

const unsigned char* TxdUDFLower::Map(const TxdExpFunction&) const {
  return orvex::AnsiLowerMap();
}

void TxdUDFPadMain::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const std::string_view text = PadSubject(node, node.Scratch(0));
  const long long width = orvex::RoundedOf(orvex::NumberArg(node, 1));
  char fill = ' ';
  if (node.ArgCount() > 2) {
    orvex::ExpValue& slot = node.ArgSlot(2);
    const TxdExpType got = ArgValue(node, 2, slot, TxdExpType::Any);
    if (got != TxdExpType::Text || slot.Text().size() != 1) {
      orvex::RaiseExpression("A %s value is required but invalid", {"Char"});
    }
    fill = slot.Text()[0];
  }
  const std::size_t count = CountOf(width);
  if (count <= text.size()) return ReturnView(value, type, text);
  orvex::CheckResultLength(count, node);
  const std::size_t missing = count - text.size();
  const std::size_t before = FillBefore(missing);
  std::string& out = value.Store();
  out.assign(before, fill);
  out.append(text.data(), text.size());
  out.append(missing - before, fill);
  ReturnStore(value, type);
}

void TxdUDFProper::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const std::string_view text = orvex::TextArg(node, 0);
  const unsigned char* upper = orvex::AnsiUpperMap();
  const unsigned char* lower = orvex::AnsiLowerMap();
  std::string& out = value.Store();
  out.resize(text.size());
  bool afterSeparator = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const unsigned char folded = afterSeparator ? upper[c] : lower[c];
    out[i] = static_cast<char>(folded);
    afterSeparator = IsProperSeparator(folded);
  }
  ReturnStore(value, type);
}

// The last n bytes; the whole text for n <= 0 or n not below its length.
void TxdUDFRight::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const std::string_view text = orvex::TextArg(node, 0);
  const long long n = orvex::WholeOf(orvex::NumberArg(node, 1));
  if (n <= 0 || n >= static_cast<long long>(text.size())) return ReturnView(value, type, text);
  ReturnView(value, type, text.substr(text.size() - static_cast<std::size_t>(n)));
}

// The first character as it is (after upper-casing a-z), then the digits of
// the coded letters with repeats collapsed, padded with 0 to four characters.
void TxdUDFSoundex::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const std::string_view text = orvex::TextArg(node, 0);
  std::string& out = value.Store();
  out.assign("0000");
  if (!text.empty()) {
    std::size_t length = 1;
    out[0] = LatinUpper(text[0]);
    char previous = out[0];
    for (std::size_t i = 1; i < text.size() && length < 4; ++i) {
      const char digit = SoundexDigit(LatinUpper(text[i]));
      if (digit == 0) continue;
      if (digit != previous) out[length++] = digit;
      previous = digit;
    }
  }
  ReturnStore(value, type);
}

void TxdUDFSpace::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const std::size_t count = CountOf(orvex::WholeOf(orvex::NumberArg(node, 0)));
  orvex::CheckResultLength(count, node);
  value.Store().assign(count, ' ');
  ReturnStore(value, type);
}

// Fixed-point form with "." as the decimal point whatever the locale (the
// texts go into index keys that other programs read), right-aligned in the
// width; width asterisks when it does not fit, empty for a negative width.
void TxdUDFStr::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const double n = orvex::NumberArg(node, 0);
  long long width = 10;
  long long decimals = 0;
  double given = 0;
  if (orvex::OptionalNumber(node, 1, given)) {
    width = orvex::RoundedOf(given);
    if (orvex::OptionalNumber(node, 2, given)) decimals = std::max(0LL, orvex::RoundedOf(given));
  } else if (const TxdExpUserLink* link = node.Link()) {
    width = link->StrWidth >= 0 ? link->StrWidth : node.Arg(0)->Length();
  }
  std::string& out = value.Store();
  out.clear();
  if (width < 0) return ReturnStore(value, type);
  orvex::CheckResultLength(static_cast<std::size_t>(std::min<long long>(width, orvex::kMaxTextResult + 1)),
                           node);
  const auto w = static_cast<std::size_t>(width);
  // More decimals than the width holds cannot fit.
  const std::string text = FixedText(n, static_cast<int>(std::min<long long>(decimals, width + 1)));
  if (text.size() > w) {
    out.assign(w, '*');
  } else {
    out.assign(w - text.size(), ' ');
    out += text;
  }
  ReturnStore(value, type);
}

void TxdUDFStrZero::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  TxdUDFStr::Evaluate(node, value, type);
  std::string& out = value.Store();
  for (char& c : out) {
    if (c != ' ') break;
    c = '0';
  }
  ReturnStore(value, type);
}

// Occurrences are found left to right without overlap; those before the
// first-th are kept, then up to count are replaced.
void TxdUDFStrTran::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const std::string_view text = orvex::TextArg(node, 0);
  const std::string_view search = orvex::TextArg(node, 1);
  std::string_view replacement;
  orvex::OptionalText(node, 2, replacement);
  double number = 1;
  const long long first = orvex::OptionalNumber(node, 3, number) ? orvex::WholeOf(number) : 1;
  const bool limited = orvex::OptionalNumber(node, 4, number);
  const long long count = limited ? orvex::WholeOf(number) : 0;
  if (text.empty() || search.empty()) return ReturnView(value, type, text);

  std::string& out = value.Store();
  out.clear();
  std::size_t from = 0;
  long long occurrence = 0;
  long long replaced = 0;
  for (;;) {
    if (limited && replaced >= count) break;
    const std::size_t at = FindBytes(text, search, from);
    if (at == std::string_view::npos) break;
    ++occurrence;
    const bool replace = occurrence >= first;
    const std::string_view kept = text.substr(from, (replace ? at : at + search.size()) - from);
    orvex::CheckResultLength(out.size() + kept.size() + (replace ? replacement.size() : 0), node);
    out.append(kept);
    if (replace) {
      out.append(replacement);
      ++replaced;
    }
    from = at + search.size();
  }
  orvex::CheckResultLength(out.size() + (text.size() - from), node);
  out.append(text.substr(from));
  ReturnStore(value, type);
}

// count bytes from start (both whole): start 0 or past the end gives the
// empty text, a negative start counts as 1; count defaults to the rest.
void TxdUDFSubStr::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const std::string_view text = orvex::TextArg(node, 0);
  long long start = orvex::WholeOf(orvex::NumberArg(node, 1));
  double given = 0;
  const bool hasCount = orvex::OptionalNumber(node, 2, given);
  const long long length = static_cast<long long>(text.size());
  if (start == 0 || start > length) return ReturnView(value, type, {});
  if (start < 0) start = 1;
  const long long available = length - (start - 1);
  const long long count = hasCount ? std::min(orvex::WholeOf(given), available) : available;
  if (count <= 0) return ReturnView(value, type, {});
  ReturnView(value, type, text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count)));
}

// The text read with the system decimal separator; 0 when it is no number.
void TxdUDFVal::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  double number = 0;
  if (!orvex::TryStrToFloat(orvex::TextArg(node, 0), number)) number = 0;
  value.SetNumber(number);
  type = TxdExpType::Number;
}
