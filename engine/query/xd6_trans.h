// The engine's ANSI <-> OEM translation tables (CP1251 <-> CP866 here) and
// the helpers that apply them to stored bytes. See xd6_trans.cpp for how the
// tables are built. The tables are built by a static initializer of
// xd6_trans.cpp, so they are ready before any table is opened;
// BuildTranslationTables() may be called again at any time and yields the
// same tables.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

extern unsigned char AnsiToOemTable[256];
extern unsigned char OemToAnsiTable[256];

void BuildTranslationTables();

// Translate count bytes through the table; src and dst may be the same buffer.
void AnsiToOemBuf(const char* src, char* dst, std::size_t count);
void OemToAnsiBuf(const char* src, char* dst, std::size_t count);
std::string AnsiToOemStr(std::string_view s);
std::string OemToAnsiStr(std::string_view s);

// Upper case of stored text: when oemTranslate the text is OEM bytes and is
// taken to ANSI, upper-cased by the ANSI locale rules and taken back;
// otherwise it is upper-cased as ANSI text.
std::string OemUpper(std::string_view s, bool oemTranslate);
