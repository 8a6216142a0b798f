// Helpers shared by the parts of the client-bank exchange writer: how a text
// becomes a value of the file, and how it becomes bytes of the file's code
// page with a note of what was lost on the way.
#pragma once

#include <string>
#include <string_view>

#include "payments/ClientBankExchange.h"

namespace orvex {

// Amounts from this many roubles up are refused (their kopecks would not be
// exact in a double any more).
inline constexpr double kExchangeAmountLimit = 1e13;

// The text as one value of the file: every run of CR and LF characters
// becomes one blank, and blanks at both ends are removed.
std::string ExchangeValue(std::string_view text);

// An account of the Federal Treasury (its first two digits "03"); their
// control key is not derived from the BIK.
bool IsTreasuryAccount(std::string_view account);

// The amount is finite, below the limit and at least one kopeck.
bool AmountSound(double amount);

// The UTF-8 text in the code page; a character the page lacks (and a byte
// sequence that is not UTF-8) becomes "?" and sets lost.
std::string EncodeExchangeText(std::string_view utf8, ExchangeEncoding encoding, bool& lost);

}  // namespace orvex
