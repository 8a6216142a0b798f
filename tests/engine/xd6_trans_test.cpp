#include "engine/query/xd6_trans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "platform/ansi_locale.h"
#include "platform/codepage.h"

namespace {

std::string Ansi(const char* utf8) {
  return orvex::Utf8ToCp1251(utf8);
}
std::string Oem(const char* utf8) {
  return orvex::Utf8ToCp866(utf8);
}

std::string AllBytes() {
  std::string s(256, '\0');
  for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(i);
  return s;
}

// The tables as the static initializer left them, before any rebuild.
TEST(Translation, TablesAreReadyAtStartUpAndRebuildIdentically) {
  unsigned char ansi_to_oem[256];
  unsigned char oem_to_ansi[256];
  std::copy(AnsiToOemTable, AnsiToOemTable + 256, ansi_to_oem);
  std::copy(OemToAnsiTable, OemToAnsiTable + 256, oem_to_ansi);
  EXPECT_EQ(AnsiToOemTable[0xC0], 0x80);
  BuildTranslationTables();
  EXPECT_TRUE(std::equal(ansi_to_oem, ansi_to_oem + 256, AnsiToOemTable));
  EXPECT_TRUE(std::equal(oem_to_ansi, oem_to_ansi + 256, OemToAnsiTable));
}

TEST(Translation, TablesAreInverseBijections) {
  for (int c = 0; c <= 32; ++c) {
    EXPECT_EQ(AnsiToOemTable[c], c);
    EXPECT_EQ(OemToAnsiTable[c], c);
  }
  std::set<int> stored;
  for (int a = 33; a < 256; ++a) {
    const int o = AnsiToOemTable[a];
    EXPECT_GE(o, 33) << a;
    stored.insert(o);
    EXPECT_EQ(OemToAnsiTable[o], a) << a;
  }
  EXPECT_EQ(stored.size(), 223u);  // one-to-one on 33..255
  const std::string all = AllBytes();
  EXPECT_EQ(OemToAnsiStr(AnsiToOemStr(all)), all);
  EXPECT_EQ(AnsiToOemStr(OemToAnsiStr(all)), all);
}

TEST(Translation, CharactersOfBothPagesTranslateByTheCodePages) {
  const struct {
    int ansi;
    int oem;
  } cases[] = {
      {0xC0, 0x80},  // А
      {0xE0, 0xA0},  // а
      {0xF0, 0xE0},  // р
      {0xEF, 0xAF},  // п
      {0xFF, 0xEF},  // я
      {0xA8, 0xF0},  // Ё
      {0xB8, 0xF1},  // ё
      {0xB9, 0xFC},  // №
      {0xB0, 0xF8},  // °
      {0xA0, 0xFF},  // no-break space
      {'A', 'A'},   {'~', '~'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ansi);
    EXPECT_EQ(AnsiToOemTable[c.ansi], c.oem);
    EXPECT_EQ(OemToAnsiTable[c.oem], c.ansi);
  }
  // Every character both pages have translates exactly as the pages say.
  for (int a = 33; a < 256; ++a) {
    const std::string utf8 = orvex::Cp1251ToUtf8(std::string(1, static_cast<char>(a)));
    const std::string oem = orvex::Utf8ToCp866(utf8);
    if (oem != "?") {
      EXPECT_EQ(AnsiToOemTable[a], static_cast<unsigned char>(oem[0])) << a;
    }
  }
}

TEST(Translation, CharactersTheOemPageLacksParkOnUnusedCodes) {
  // Own code when no real character is stored there, else the lowest free
  // one, taken in ascending order of the display codes.
  const struct {
    int ansi;
    int oem;
  } cases[] = {
      {0x80, 0xB0},  // Ђ: the first one without a counterpart takes the first free code
      {0x81, 0xB7},  // Ѓ: B1..B6 are kept free for ± І і ґ µ ¶, which take their own codes
      {0xB1, 0xB1},  // ±
      {0xB5, 0xB5},  // µ
      {0x96, 0xD0},  // en dash
      {0x98, 0xD2},  // the unassigned code
      {0xAB, 0xDF},  // «
      {0xAC, 0xF9},  // ¬
      {0xAE, 0xFE},  // ®
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ansi);
    EXPECT_EQ(AnsiToOemTable[c.ansi], c.oem);
    EXPECT_EQ(OemToAnsiTable[c.oem], c.ansi);
  }
  // Whatever a missing character is parked on is a stored code whose OEM
  // character the display page lacks, so it collides with no real text.
  for (int a = 33; a < 256; ++a) {
    const std::string display(1, static_cast<char>(a));
    if (orvex::Utf8ToCp866(orvex::Cp1251ToUtf8(display)) != "?") continue;
    const std::string stored(1, static_cast<char>(AnsiToOemTable[a]));
    EXPECT_EQ(orvex::Utf8ToCp1251(orvex::Cp866ToUtf8(stored)), "?") << a;
  }
  const std::string text = Ansi("«Ђ» — § ‰ ™ Ї");
  EXPECT_EQ(OemToAnsiStr(AnsiToOemStr(text)), text);
}

TEST(Translation, BuffersAndStrings) {
  std::string text = Ansi("Платеж № 12, Ёлкин");
  AnsiToOemBuf(text.data(), text.data(), text.size());  // in place
  EXPECT_EQ(text, Oem("Платеж № 12, Ёлкин"));
  OemToAnsiBuf(text.data(), text.data(), text.size());
  EXPECT_EQ(text, Ansi("Платеж № 12, Ёлкин"));

  char out[4] = {'x', 'x', 'x', 'x'};
  AnsiToOemBuf("\xC0\xE0\xF0\xFF", out, 2);  // only count bytes
  EXPECT_EQ(std::string(out, 4), std::string("\x80\xA0xx", 4));

  EXPECT_EQ(AnsiToOemStr(""), "");
  EXPECT_EQ(OemToAnsiStr(""), "");
  EXPECT_EQ(AnsiToOemStr(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Translation, OemUpper) {
  // Stored OEM text folds correctly only with the flag set.
  EXPECT_EQ(OemUpper(Oem("ёлка и пальма, abc"), true), Oem("ЁЛКА И ПАЛЬМА, ABC"));
  // With the flag clear the bytes are folded as ANSI text: CP866 'р' (0xE0)
  // is ANSI 'а' and becomes ANSI 'А' (0xC0), which is no OEM 'Р'.
  EXPECT_EQ(OemUpper(Oem("р"), false), Ansi("А"));
  EXPECT_EQ(OemUpper(Ansi("ёлка"), false), Ansi("ЁЛКА"));
  EXPECT_EQ(OemUpper(Ansi("ёлка"), false), orvex::AnsiUpperCase(Ansi("ёлка")));
  EXPECT_EQ(OemUpper("", true), "");
  EXPECT_EQ(OemUpper("abc", true), "ABC");
}

}  // namespace
