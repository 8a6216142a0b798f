// Conversions between the two single-byte Cyrillic code pages the files use
// and the program's own UTF-8 text.
//
//   code page   where it appears
//   CP1251      the "ANSI" code page: tables written without OEM translation,
//               the engine's ANSI side of AnsiToOemTable/OemToAnsiTable
//   CP866       the "OEM" code page: tables written with OEM translation
//
// Every one of the 256 codes of both pages has an entry in a fixed table of
// Unicode code points. CP1251 leaves 0x98 undefined; it maps to U+0098 (as
// the Windows conversion does), so no stored byte is lost on the way to UTF-8
// and back. Conversions never fail: a character the target cannot hold, and a byte
// sequence that is not valid UTF-8, each become one '?'.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvex {

std::string Cp1251ToUtf8(std::string_view bytes);
// A character CP1251 cannot hold becomes '?'; invalid UTF-8 sequences become '?'.
std::string Utf8ToCp1251(std::string_view utf8);
std::string Cp866ToUtf8(std::string_view bytes);
// Same rules as Utf8ToCp1251.
std::string Utf8ToCp866(std::string_view utf8);

// Fixed CP1251 -> CP866 conversion of n bytes (src and dst may be the same
// buffer); a character CP866 lacks becomes '?'. Stands for the Windows
// ANSI-to-OEM call the translation tables are built from.
void CharToOemBuff(const char* src, char* dst, std::size_t n);
// Fixed CP866 -> CP1251 conversion of n bytes (src and dst may be the same
// buffer); a character CP1251 lacks (box drawing and the like) becomes '?'.
void OemToCharBuff(const char* src, char* dst, std::size_t n);

// The Unicode code point of a byte of the page.
char32_t Cp1251CodePoint(unsigned char c);
char32_t Cp866CodePoint(unsigned char c);

}  // namespace orvex
