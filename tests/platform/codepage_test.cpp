/*
 * Checks the conversions between UTF-8 and the code pages 1251 and 866, and the direct conversion
 * between the two pages. Round trips over all 256 bytes show that nothing is lost, but they would
 * also pass with two letters swapped in both directions, so a table of known characters pins down
 * the actual mapping. The remaining tests cover characters a page lacks and malformed UTF-8, which
 * both turn into question marks.
 */
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace orvex {
namespace {

// The byte at index i has the value i, the zero byte included.
std::string AllBytes() {
  std::string s(256, '\0');
  for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(i);
  return s;
}

std::string Byte(int b) {
  return std::string(1, static_cast<char>(b));
}

TEST(CodePage, EveryByteOfBothPagesRoundTripsThroughUtf8) {
  const std::string all = AllBytes();
  EXPECT_EQ(Utf8ToCp1251(Cp1251ToUtf8(all)), all);
  EXPECT_EQ(Utf8ToCp866(Cp866ToUtf8(all)), all);
  // 256 distinct characters each: no two bytes share a code point.
  for (int a = 0; a < 256; ++a) {
    // Starting at a + 1 visits each unordered pair once, 32640 pairs in all.
    for (int b = a + 1; b < 256; ++b) {
      ASSERT_NE(Cp1251CodePoint(static_cast<unsigned char>(a)),
                Cp1251CodePoint(static_cast<unsigned char>(b)));
      ASSERT_NE(Cp866CodePoint(static_cast<unsigned char>(a)), Cp866CodePoint(static_cast<unsigned char>(b)));
    }
  }
}

TEST(CodePage, KnownCharacters) {
  // One byte of a page and its character; both directions are checked from the same row.
  struct Case {
    int byte;
    const char* utf8;
  };
  const Case cp1251[] = {
      {0x41, "A"}, {0xC0, "А"}, {0xDF, "Я"}, {0xE0, "а"}, {0xFF, "я"}, {0xA8, "Ё"},      {0xB8, "ё"},
      {0xB9, "№"}, {0x88, "€"}, {0x96, "–"}, {0xAB, "«"}, {0xBB, "»"}, {0xA0, "\u00A0"}, {0xB0, "°"},
      {0x80, "Ђ"}, {0xA5, "Ґ"}, {0xB4, "ґ"}, {0xB2, "І"}, {0x99, "™"}, {0x98, "\u0098"},
  };
  for (const Case& c : cp1251) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(Cp1251ToUtf8(Byte(c.byte)), c.utf8);
    EXPECT_EQ(Utf8ToCp1251(c.utf8), Byte(c.byte));
  }
  const Case cp866[] = {
      {0x41, "A"}, {0x80, "А"}, {0x9F, "Я"}, {0xA0, "а"}, {0xAF, "п"},    {0xE0, "р"},
      {0xEF, "я"}, {0xF0, "Ё"}, {0xF1, "ё"}, {0xFC, "№"}, {0xF8, "°"},    {0xFF, "\u00A0"},
      {0xB0, "░"}, {0xC4, "─"}, {0xDB, "█"}, {0xF2, "Є"}, {0x01, "\x01"},
  };
  for (const Case& c : cp866) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(Cp866ToUtf8(Byte(c.byte)), c.utf8);
    EXPECT_EQ(Utf8ToCp866(c.utf8), Byte(c.byte));
  }
  EXPECT_EQ(Cp1251ToUtf8(""), "");
  EXPECT_EQ(Utf8ToCp866(""), "");
}

// The number of question marks shows how many bytes one error uses up. A sequence that merely
// stops early gives a single mark, so E2 82 becomes "?", and a valid byte after it is kept: D0
// followed by "(" gives "?(". Where the second byte can never follow the lead, as in E0 80 AF,
// each byte gets its own mark.
TEST(CodePage, MissingCharactersAndInvalidUtf8BecomeQuestionMarks) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string cp1251;
  };
  const Case cases[] = {
      {"not in the page", "a日本b", "a??b"},
      {"box drawing", "─", "?"},
      {"four-byte character", "\xF0\x9F\x98\x80", "?"},
      {"bad lead byte",
       "\xFF"
       "a",
       "?a"},
      {"stray continuation", "\x80", "?"},
      {"truncated at end", "a\xD0", "a?"},
      {"truncated before ASCII", "\xD0(", "?("},
      {"overlong slash", "\xC0\xAF", "??"},
      {"overlong three bytes", "\xE0\x80\xAF", "???"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"truncated three-byte", "\xE2\x82", "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251);
  }
  EXPECT_EQ(Utf8ToCp866("€"), "?");
  EXPECT_EQ(Utf8ToCp866("Ђ"), "?");
}

// Both pages use one byte for a character, so the length does not change and the same buffer can
// serve as source and target.
TEST(CodePage, FixedAnsiOemConversionWorksInPlace) {
  std::string text = Utf8ToCp1251("Привет, Ёж № 5");
  CharToOemBuff(text.data(), text.data(), text.size());
  EXPECT_EQ(text, Utf8ToCp866("Привет, Ёж № 5"));
  OemToCharBuff(text.data(), text.data(), text.size());
  EXPECT_EQ(text, Utf8ToCp1251("Привет, Ёж № 5"));

  // Characters the other page lacks.
  char out[3];
  // The length is passed explicitly and no terminating zero is counted on, which is why the result
  // is read back as exactly three bytes.
  CharToOemBuff("\x98\x80\x96", out, 3);  // U+0098, Ђ, en dash
  EXPECT_EQ(std::string(out, 3), "???");
  OemToCharBuff("\xC4\xB0\xDB", out, 3);  // ─ ░ █
  EXPECT_EQ(std::string(out, 3), "???");
}

}  // namespace
}  // namespace orvex
