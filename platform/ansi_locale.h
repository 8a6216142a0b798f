// Case rules and text comparison of the ANSI code page (CP1251), as the
// locale of a Russian workstation applies them. All functions work on CP1251
// bytes, one byte in and one byte out; see ansi_locale.cpp for the ordering.
#pragma once

#include <string>
#include <string_view>

namespace orvex {

// Letter case of one CP1251 byte: a-z <-> A-Z, а-я <-> А-Я, ё <-> Ё and the
// other Cyrillic pairs of the page (Ђ/ђ, Ѓ/ѓ, Є/є, Ѕ/ѕ, І/і, Ї/ї, Ј/ј, Љ/љ,
// Њ/њ, Ћ/ћ, Ќ/ќ, Ў/ў, Џ/џ, Ґ/ґ). Any other byte is returned unchanged.
unsigned char AnsiUpperChar(unsigned char c);
unsigned char AnsiLowerChar(unsigned char c);
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

// Case-sensitive comparison by the language rules: <0, 0 or >0. Two texts
// compare equal only when their bytes are equal.
int AnsiCompareStr(std::string_view a, std::string_view b);
// Case-insensitive comparison by the language rules: <0, 0 or >0.
int AnsiCompareText(std::string_view a, std::string_view b);

}  // namespace orvex
