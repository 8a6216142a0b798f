// Unit MUtils: the pure helper functions of the payment screens and print forms.
//
//   GetAccountWithKey  the account number with the control key (9th digit) that
//                      the account and the bank identification code call for;
//   GetSummaStr        an amount in roubles spelled out in Russian words;
//   GetMonthName       a month name, nominative or genitive, capitalised;
//   JoinFilter         two filter conditions joined by " and ";
//   FilterLiteral      a typed text as one text value of a filter expression.
//
// All texts are UTF-8 (the displayed form); every length and position below is
// counted in characters, not bytes. None of the functions touches a table, a
// file or the screen, and none keeps state between calls.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvex {

// Weights of the control-key procedure: the weight of a digit is the digit at
// the same position of the weight string.
inline constexpr std::string_view kBankDigitWeights = "713";
inline constexpr std::string_view kAccountDigitWeights = "71371371371371371371";

// Amounts from this many roubles up cannot be spelled (twelve digits at most).
inline constexpr double kSpelledAmountLimit = 1e12;

// The text of GetSummaStr holds at most this many characters.
inline constexpr std::size_t kSummaStrMaxChars = 100;

// The date as the print forms write it in words: two-digit day, a blank, the
// genitive month name, a blank, the year as it comes ("05 Января 2003").
// Throws EConvertError when month and day do not make a calendar date.
std::string DateInWords(int year, int month, int day);

}  // namespace orvex

// Returns the account with its 9th character replaced by the control key that
// the first twenty characters and the BIK give; non-digits among the first
// twenty characters come back as "0", characters after the 20th unchanged and
// trailing blanks removed. An eight-character BIK gets its lost leading "0"
// back. std::nullopt ("no result") when the account or the BIK is empty.
std::optional<std::string> GetAccountWithKey(std::string_view account, std::string_view bik);

// The amount in Russian words with its kopecks in digits, for example
// "Одна тысяча двести тридцать четыре рубля  56 копеек", cut to its first
// 100 characters. Kopecks are the amount rounded half up to two decimals, a
// rounding that may carry into the roubles (1.999 is 2 roubles 00 kopecks).
// Throws orvex::EConvertError for a negative amount, an amount that reaches
// 10^12 roubles once rounded, NaN and infinities.
std::string GetSummaStr(double amount);

// Month 1-12, form 0 (nominative) or 1 (genitive): stores the name in result.
// Any other month or form leaves result as it was.
void GetMonthName(int month, int form, std::string& result);
// The same, with std::nullopt for any other month or form.
std::optional<std::string> GetMonthName(int month, int form);

// Both conditions non-empty: prefix + " " + first + " and " + second; exactly
// one non-empty: prefix + " " + that one; both empty: the empty text.
std::string JoinFilter(std::string_view first, std::string_view second, std::string_view prefix);

// The text as an expression that is always one text value, whatever it holds.
// The expression language has no escape inside a literal (a literal ends at
// its first closing character), so the delimiter is one the text lacks: "'",
// then "\"", then "[...]" (only "]" closes that one). A text holding all
// three closing characters is cut into the longest pieces that each lack one
// of them, joined with "+": O'Ne"il] gives [O'Ne"il]+']'. The empty text
// gives ''.
std::string FilterLiteral(std::string_view text);
