// Unit MUtils: account control key, amounts and dates in words, filter joining.
//
// Invariants kept here:
// - Texts are UTF-8. Positions and lengths count characters; a byte that does
//   not begin a well-formed UTF-8 sequence counts as one character, so no input
//   can make a function fail or split a character.
// - The word tables below are the whole vocabulary of GetSummaStr; every entry
//   ends with one blank, which is why the rouble word and the kopeck digits are
//   separated by two blanks.
// - Kopecks come from the amount's decimal text rounded to 15 significant
//   digits (every decimal text of up to 15 digits survives the trip through a
//   double unchanged), then rounded half up at the second decimal. So 2.675 and
//   0.125 round up although their binary values lie just below the half.
#include "payments/MUtils.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/blanks.h"
#include "platform/errors.h"

namespace orvex {
namespace {

// --- UTF-8 characters -------------------------------------------------------

// Byte length of the character that starts at text[pos].
std::size_t CharLength(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t length = 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
  }
  if (pos + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

std::vector<std::string_view> SplitChars(std::string_view text) {
  std::vector<std::string_view> chars;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = CharLength(text, pos);
    chars.push_back(text.substr(pos, length));
    pos += length;
  }
  return chars;
}

// Cuts text after its first max_chars characters.
void CutToChars(std::string& text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t count = 0; pos < text.size() && count < max_chars; ++count) {
    pos += CharLength(text, pos);
  }
  text.resize(pos);
}

bool IsDigitChar(std::string_view ch) {
  return ch.size() == 1 && ch[0] >= '0' && ch[0] <= '9';
}

// Upper-cases a leading Cyrillic а-я (U+0430-U+044F) to А-Я (U+0410-U+042F).
void CapitaliseFirst(std::string& text) {
  if (text.size() < 2) return;
  const auto b0 = static_cast<unsigned char>(text[0]);
  const auto b1 = static_cast<unsigned char>(text[1]);
  if (b0 == 0xD0 && b1 >= 0xB0 && b1 <= 0xBF) {  // а..п
    text[1] = static_cast<char>(b1 - 0x20);
  } else if (b0 == 0xD1 && b1 >= 0x80 && b1 <= 0x8F) {  // р..я, ч among them
    text[0] = static_cast<char>(0xD0);
    text[1] = static_cast<char>(b1 + 0x20);
  }
}

// --- Control key ------------------------------------------------------------

constexpr std::size_t kBikDigits = 9;
constexpr std::size_t kAccountDigits = 20;
constexpr std::size_t kKeyPosition = 8;  // the 9th character, counted from 0

int Weight(std::string_view weights, std::size_t i) {
  return weights[i] - '0';
}

// The BIK's nine positions; a position that holds no digit, or lies beyond the
// end of a shorter BIK, reads as 0.
std::array<int, kBikDigits> ReadBikDigits(const std::vector<std::string_view>& bik) {
  std::array<int, kBikDigits> digits{};
  for (std::size_t i = 0; i < kBikDigits && i < bik.size(); ++i) {
    if (IsDigitChar(bik[i])) digits[i] = bik[i][0] - '0';
  }
  return digits;
}

// The balance account of a credit institution's correspondent account with
// the Bank of Russia. Such an account is kept by the settlement centre, so its
// key is computed with the centre's digits even though the BIK named beside it
// is the bank's own.
constexpr std::string_view kCorrespondentAccountPrefix = "30101";

bool IsCorrespondentAccount(const std::string& account_digits) {
  return account_digits.compare(0, kCorrespondentAccountPrefix.size(), kCorrespondentAccountPrefix) == 0;
}

// The three digits that stand for the bank: "0" and the region digits 5-6 for
// a settlement centre (digits 7-8 are "00", or a correspondent account), else
// digits 7-9.
std::array<int, 3> BankDigits(const std::array<int, kBikDigits>& bik, const std::string& account_digits) {
  if ((bik[6] == 0 && bik[7] == 0) || IsCorrespondentAccount(account_digits)) return {0, bik[4], bik[5]};
  return {bik[6], bik[7], bik[8]};
}

// The first twenty account positions as digits: a position that holds no digit,
// or lies beyond the end of a shorter account, becomes "0"; so does the key.
std::string AccountDigits(const std::vector<std::string_view>& account) {
  std::string digits(kAccountDigits, '0');
  for (std::size_t i = 0; i < kAccountDigits && i < account.size(); ++i) {
    if (IsDigitChar(account[i])) digits[i] = account[i][0];
  }
  digits[kKeyPosition] = '0';
  return digits;
}

char ControlKey(const std::array<int, 3>& bank, const std::string& account_digits) {
  int sum = 0;
  for (std::size_t i = 0; i < bank.size(); ++i) {
    sum += bank[i] * Weight(kBankDigitWeights, i) % 10;
  }
  for (std::size_t i = 0; i < kAccountDigits; ++i) {
    sum += (account_digits[i] - '0') * Weight(kAccountDigitWeights, i) % 10;
  }
  return static_cast<char>('0' + sum % 10 * 3 % 10);
}

// --- Amount in words --------------------------------------------------------

// Index 0 is never used: a zero digit writes no word.
// clang-format off
constexpr std::array<std::string_view, 10> kHundreds = {
    "", "сто ", "двести ", "триста ", "четыреста ",
    "пятьсот ", "шестьсот ", "семьсот ", "восемьсот ", "девятьсот "};
constexpr std::array<std::string_view, 10> kTens = {
    "", "десять ", "двадцать ", "тридцать ", "сорок ",
    "пятьдесят ", "шестьдесят ", "семьдесят ", "восемьдесят ", "девяносто "};
constexpr std::array<std::string_view, 10> kTeens = {  // 10 + index
    "", "одиннадцать ", "двенадцать ", "тринадцать ", "четырнадцать ",
    "пятнадцать ", "шестнадцать ", "семнадцать ", "восемнадцать ", "девятнадцать "};
constexpr std::array<std::string_view, 10> kUnitsMasculine = {
    "", "один ", "два ", "три ", "четыре ", "пять ", "шесть ", "семь ", "восемь ", "девять "};
constexpr std::array<std::string_view, 10> kUnitsFeminine = {
    "", "одна ", "две ", "три ", "четыре ", "пять ", "шесть ", "семь ", "восемь ", "девять "};

// Group words by group (milliards, millions, thousands, roubles) and form:
// form 1 after a units digit 1, form 2 after 2-4, form 3 otherwise (and always
// after a tens digit 1).
constexpr std::array<std::array<std::string_view, 3>, 4> kGroupWords = {{
    {"миллиард ", "миллиарда ", "миллиардов "},
    {"миллион ", "миллиона ", "миллионов "},
    {"тысяча ", "тысячи ", "тысяч "},
    {"рубль ", "рубля ", "рублей "},
}};
// clang-format on

constexpr std::string_view kZeroRoubles = "Ноль рублей ";
constexpr std::string_view kKopecksWord = " копеек";
constexpr int kWholeDigits = 12;
constexpr std::int64_t kKopecksPerRouble = 100;
constexpr int kSignificantDigits = 15;

// The amount for a message: plain digits where that stays short.
std::string AmountText(double amount) {
  std::array<char, 64> buffer{};
  const double size = std::fabs(amount);
  const bool plain = size == 0 || (size >= 1e-3 && size < 1e15);
  const auto result =
      plain ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), amount, std::chars_format::fixed)
            : std::to_chars(buffer.data(), buffer.data() + buffer.size(), amount);
  return std::string(buffer.data(), result.ptr);
}

[[noreturn]] void ThrowUnspellable(double amount) {
  throw EConvertError("Cannot write the amount " + AmountText(amount) +
                      " in words: the amount must be from 0 to 999999999999.99");
}

// The amount in whole kopecks: its decimal text to 15 significant digits,
// rounded half up at the second decimal. amount is finite and in [0, 10^12).
std::int64_t RoundToKopecks(double amount) {
  std::array<char, 64> buffer{};
  // fabs: a negative zero would otherwise be written with its sign.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(amount),
                                    std::chars_format::scientific, kSignificantDigits - 1);
  // "d.dddddddddddddde+XX": digit i of the mantissa stands for 10^(exponent - i).
  const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
  std::string digits(1, text[0]);
  digits.append(text.substr(2, kSignificantDigits - 1));
  std::string_view exponent_text = text.substr(text.find('e') + 1);
  const bool negative_exponent = exponent_text.front() == '-';
  exponent_text.remove_prefix(1);  // to_chars always writes the exponent's sign
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  if (negative_exponent) exponent = -exponent;

  // The digits down to 10^-2 make the kopecks; the next one decides the rounding.
  const int kept = exponent + 3;
  std::int64_t kopecks = 0;
  for (int i = 0; i < kept; ++i) {
    kopecks = kopecks * 10 + (i < kSignificantDigits ? digits[static_cast<std::size_t>(i)] - '0' : 0);
  }
  if (kept >= 0 && kept < kSignificantDigits && digits[static_cast<std::size_t>(kept)] >= '5') {
    ++kopecks;
  }
  return kopecks;
}

// One group word after the units digit u with the tens digit t before it.
std::string_view GroupWord(int group, int t, int u) {
  std::size_t form = 1;
  if (t != 1 && u == 1) {
    form = 0;
  } else if (t == 1 || u < 2 || u > 4) {
    form = 2;
  }
  return kGroupWords[static_cast<std::size_t>(group - 1)][form];
}

// The words of a whole number of roubles from 1 to 10^12 - 1, ending with the
// rouble word and its blank. Positions p run from 1 (hundreds of milliards) to
// 12 (units of roubles) over the number padded with zeros to twelve digits.
std::string SpellRoubles(std::int64_t roubles) {
  std::string padded = std::to_string(roubles);
  padded.insert(0, static_cast<std::size_t>(kWholeDigits) - padded.size(), '0');
  const auto digit = [&padded](int p) { return padded[static_cast<std::size_t>(p - 1)] - '0'; };

  std::string words;
  for (int p = 1; p <= kWholeDigits; ++p) {
    const int start = p;
    const int d = digit(p);
    if (d != 0 && start % 3 == 1) words += kHundreds[static_cast<std::size_t>(d)];
    if (d != 0 && start % 3 == 2) {
      const int next = digit(p + 1);
      words +=
          (d == 1 && next != 0) ? kTeens[static_cast<std::size_t>(next)] : kTens[static_cast<std::size_t>(d)];
      if (d == 1) ++p;  // the units digit of this group is spoken for
    }
    if (d != 0 && start % 3 == 0) {
      words += (p == 9) ? kUnitsFeminine[static_cast<std::size_t>(d)]
                        : kUnitsMasculine[static_cast<std::size_t>(d)];
    }
    const bool group_has_digits = p % 3 == 0 && (digit(p - 2) | digit(p - 1) | digit(p)) != 0;
    if (p == kWholeDigits || group_has_digits) words += GroupWord(p / 3, digit(p - 1), digit(p));
  }
  return words;
}

std::string KopecksText(std::int64_t kopecks) {
  return (kopecks < 10 ? " 0" : " ") + std::to_string(kopecks) + std::string(kKopecksWord);
}

// --- Months -----------------------------------------------------------------

// clang-format off
constexpr std::array<std::array<std::string_view, 12>, 2> kMonthNames = {{
    {"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь", "Июль", "Август", "Сентябрь",
     "Октябрь", "Ноябрь", "Декабрь"},
    {"Января", "Февраля", "Марта", "Апреля", "Мая", "Июня", "Июля", "Августа", "Сентября",
     "Октября", "Ноября", "Декабря"},
}};
// clang-format on

constexpr int kGenitive = 1;

bool IsMonthAndForm(int month, int form) {
  return month >= 1 && month <= 12 && (form == 0 || form == 1);
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[static_cast<std::size_t>(month - 1)];
}

}  // namespace

std::string DateInWords(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) {
    throw EConvertError("Invalid date: year " + std::to_string(year) + ", month " + std::to_string(month) +
                        ", day " + std::to_string(day));
  }
  std::string text = day < 10 ? "0" : "";
  text += std::to_string(day);
  text += ' ';
  text += *::GetMonthName(month, kGenitive);
  text += ' ';
  text += std::to_string(year);
  return text;
}

}  // namespace orvex

std::optional<std::string> GetAccountWithKey(std::string_view account, std::string_view bik) {
  std::vector<std::string_view> bik_chars = orvex::SplitChars(bik);
  if (bik_chars.size() == orvex::kBikDigits - 1) bik_chars.insert(bik_chars.begin(), "0");
  if (account.empty() || bik_chars.empty()) return std::nullopt;

  const std::vector<std::string_view> account_chars = orvex::SplitChars(account);
  std::string result = orvex::AccountDigits(account_chars);
  result[orvex::kKeyPosition] =
      orvex::ControlKey(orvex::BankDigits(orvex::ReadBikDigits(bik_chars), result), result);
  for (std::size_t i = orvex::kAccountDigits; i < account_chars.size(); ++i) {
    result += account_chars[i];
  }
  // The first character is always a digit, so only trailing blanks can go.
  result.resize(orvex::TrimRight(result).size());
  return result;
}

std::string GetSummaStr(double amount) {
  if (!std::isfinite(amount) || amount < 0 || amount >= orvex::kSpelledAmountLimit) {
    orvex::ThrowUnspellable(amount);
  }
  const std::int64_t kopecks_total = orvex::RoundToKopecks(amount);
  const std::int64_t roubles = kopecks_total / orvex::kKopecksPerRouble;
  const std::int64_t kopecks = kopecks_total % orvex::kKopecksPerRouble;
  if (roubles >= static_cast<std::int64_t>(orvex::kSpelledAmountLimit)) {
    orvex::ThrowUnspellable(amount);  // 999999999999.995 and up round to 10^12
  }

  std::string words;
  if (amount == 0) {
    words = orvex::kZeroRoubles;
  } else if (roubles > 0) {
    words = orvex::SpellRoubles(roubles);
  }
  words += orvex::KopecksText(kopecks);
  // Cutting once at the end equals cutting after every append: appending
  // never changes the characters already there.
  orvex::CutToChars(words, orvex::kSummaStrMaxChars);
  orvex::CapitaliseFirst(words);
  return words;
}

void GetMonthName(int month, int form, std::string& result) {
  if (!orvex::IsMonthAndForm(month, form)) return;
  result = orvex::kMonthNames[static_cast<std::size_t>(form)][static_cast<std::size_t>(month - 1)];
}

std::optional<std::string> GetMonthName(int month, int form) {
  if (!orvex::IsMonthAndForm(month, form)) return std::nullopt;
  std::string result;
  GetMonthName(month, form, result);
  return result;
}

std::string JoinFilter(std::string_view first, std::string_view second, std::string_view prefix) {
  if (first.empty() && second.empty()) return std::string();
  std::string joined(prefix);
  joined += ' ';
  joined += first;
  if (!first.empty() && !second.empty()) joined += " and ";
  joined += second;
  return joined;
}

std::string FilterLiteral(std::string_view text) {
  struct Delimiter {
    char open;
    char close;
  };
  static constexpr Delimiter kDelimiters[] = {{'\'', '\''}, {'"', '"'}, {'[', ']'}};
  if (text.empty()) return "''";
  std::string literal;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The delimiter whose closing character comes last gives the longest
    // piece; no character closes all three, so every piece holds at least one.
    const Delimiter* best = &kDelimiters[0];
    std::size_t bestEnd = pos;
    for (const Delimiter& d : kDelimiters) {
      std::size_t end = text.find(d.close, pos);
      if (end == std::string_view::npos) end = text.size();
      if (end > bestEnd) {
        bestEnd = end;
        best = &d;
      }
    }
    if (!literal.empty()) literal += '+';
    literal += best->open;
    literal.append(text.substr(pos, bestEnd - pos));
    literal += best->close;
    pos = bestEnd;
  }
  return literal;
}
