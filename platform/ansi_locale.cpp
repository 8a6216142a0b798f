// Case mapping and collation of CP1251 text by the rules of a Russian
// workstation's locale.
//
// Case: A-Z <-> a-z, А-Я (C0-DF) <-> а-я (E0-FF), and the pairs of the upper
// half listed in kExtraCasePairs (Ё/ё, the Ukrainian, Belarusian, Serbian
// and Macedonian letters). µ (B5) and every non-letter have no other case.
//
// Collation weighs each byte on two levels:
//   primary    the character ignoring case; kPrimaryOrder lists one byte per
//              primary weight, ascending, and each upper-case letter takes
//              the primary weight of its lower-case partner
//   secondary  0 for lower case and caseless bytes, 1 for upper case
// Primary order, by groups:
//   1. control codes 00-1F, 7F and the unassigned 98, by byte
//   2. the blank 20, then the no-break space A0
//   3. punctuation and symbols: ASCII ones by byte, then the page's own by
//      Unicode code point (§ « ° » – — quotes … € № ™ and so on)
//   4. digits 0-9
//   5. Latin letters a-z
//   6. µ
//   7. Cyrillic letters, alphabetically: the Russian alphabet with ё right
//      after е, and the other letters of the page where the Unicode
//      collation places them (ѓ ґ after г, ђ after д, є after ё, ѕ after з,
//      і ї after и, ј after й, ќ after к, љ after л, њ after н, ћ after т,
//      ў after у, џ after ч)
//
// AnsiCompareText compares the primary weights position by position; when
// one text is a prefix of the other, the shorter comes first.
// AnsiCompareStr does the same and, when the primary levels tie and the
// lengths are equal, decides by the first secondary difference: "a" < "A" <
// "b" < "B". Only the bytes of one case pair share a primary weight, and
// those differ in the secondary weight (checked at compile time), so the
// (primary, secondary) pair identifies the byte: AnsiCompareStr returns 0
// only for equal texts, with no further byte-order tie-break needed.
#include "platform/ansi_locale.h"

#include <array>
#include <cstdint>

namespace orvex {
namespace {

struct CasePair {
  unsigned char upper;
  unsigned char lower;
};

// Case pairs of the upper half outside the contiguous А-Я / а-я block.
constexpr CasePair kExtraCasePairs[] = {
    {0x80, 0x90},  // Ђ ђ
    {0x81, 0x83},  // Ѓ ѓ
    {0x8A, 0x9A},  // Љ љ
    {0x8C, 0x9C},  // Њ њ
    {0x8D, 0x9D},  // Ќ ќ
    {0x8E, 0x9E},  // Ћ ћ
    {0x8F, 0x9F},  // Џ џ
    {0xA1, 0xA2},  // Ў ў
    {0xA3, 0xBC},  // Ј ј
    {0xA5, 0xB4},  // Ґ ґ
    {0xA8, 0xB8},  // Ё ё
    {0xAA, 0xBA},  // Є є
    {0xAF, 0xBF},  // Ї ї
    {0xB2, 0xB3},  // І і
    {0xBD, 0xBE},  // Ѕ ѕ
};

// One byte per primary weight, ascending. Upper-case letters are absent:
// they share the weight of their lower-case partner.
constexpr unsigned char kPrimaryOrder[] = {
    // 1. control codes
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
    0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x7F, 0x98,
    // 2. blanks
    0x20, 0xA0,
    // 3. punctuation and symbols: ASCII
    0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F, 0x3A, 0x3B,
    0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x60, 0x7B, 0x7C, 0x7D, 0x7E,
    //    ... and of the page: ¤ ¦ § © « ¬ soft-hyphen ® ° ± ¶ · »
    0xA4, 0xA6, 0xA7, 0xA9, 0xAB, 0xAC, 0xAD, 0xAE, 0xB0, 0xB1, 0xB6, 0xB7, 0xBB,
    //    – — ‘ ’ ‚ “ ” „ † ‡ • … ‰ ‹ › € № ™
    0x96, 0x97, 0x91, 0x92, 0x82, 0x93, 0x94, 0x84, 0x86, 0x87, 0x95, 0x85, 0x89, 0x8B, 0x9B, 0x88, 0xB9,
    0x99,
    // 4. digits
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
    // 5. Latin a-z
    0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71,
    0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A,
    // 6. µ
    0xB5,
    // 7. Cyrillic
    0xE0,                                            // а
    0xE1,                                            // б
    0xE2,                                            // в
    0xE3, 0x83, 0xB4,                                // г ѓ ґ
    0xE4, 0x90,                                      // д ђ
    0xE5, 0xB8, 0xBA,                                // е ё є
    0xE6,                                            // ж
    0xE7, 0xBE,                                      // з ѕ
    0xE8, 0xB3, 0xBF,                                // и і ї
    0xE9, 0xBC,                                      // й ј
    0xEA, 0x9D,                                      // к ќ
    0xEB, 0x9A,                                      // л љ
    0xEC,                                            // м
    0xED, 0x9C,                                      // н њ
    0xEE, 0xEF, 0xF0, 0xF1,                          // о п р с
    0xF2, 0x9E,                                      // т ћ
    0xF3, 0xA2,                                      // у ў
    0xF4, 0xF5, 0xF6,                                // ф х ц
    0xF7, 0x9F,                                      // ч џ
    0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,  // ш щ ъ ы ь э ю я
};

using ByteTable = std::array<unsigned char, 256>;

constexpr ByteTable MakeUpperTable() {
  ByteTable t{};
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c);
  for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c - 0x20);
  for (int c = 0xE0; c <= 0xFF; ++c) t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c - 0x20);
  for (const CasePair& p : kExtraCasePairs) t[p.lower] = p.upper;
  return t;
}

constexpr ByteTable MakeLowerTable() {
  ByteTable t{};
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c + 0x20);
  for (int c = 0xC0; c <= 0xDF; ++c) t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c + 0x20);
  for (const CasePair& p : kExtraCasePairs) t[p.upper] = p.lower;
  return t;
}

constexpr ByteTable kUpper = MakeUpperTable();
constexpr ByteTable kLower = MakeLowerTable();

struct Weights {
  ByteTable primary{};
  ByteTable secondary{};
  bool complete = false;  // every byte weighed, each (primary, secondary) unique
};

constexpr Weights MakeWeights() {
  Weights w;
  std::array<bool, 256> seen{};
  unsigned next = 0;
  for (unsigned char c : kPrimaryOrder) {
    if (seen[c] || kLower[c] != c) return w;  // listed twice, or an upper-case letter
    seen[c] = true;
    w.primary[c] = static_cast<unsigned char>(next++);
  }
  for (int c = 0; c < 256; ++c) {
    const auto b = static_cast<std::size_t>(c);
    if (seen[b]) continue;
    const unsigned char lower = kLower[b];
    if (lower == c || !seen[lower]) return w;  // a byte with no weight
    if (kUpper[lower] != c) return w;          // two upper cases of one letter
    w.primary[b] = w.primary[lower];
    w.secondary[b] = 1;
  }
  w.complete = true;
  return w;
}

constexpr Weights kWeights = MakeWeights();
static_assert(kWeights.complete, "collation must weigh each byte exactly once");

// Shared loop of both comparisons; see the file comment for the rules.
int Collate(std::string_view a, std::string_view b, bool case_sensitive) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  int case_difference = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (ca == cb) continue;
    const int pa = kWeights.primary[ca];
    const int pb = kWeights.primary[cb];
    if (pa != pb) return pa < pb ? -1 : 1;
    if (case_difference == 0) case_difference = kWeights.secondary[ca] - kWeights.secondary[cb];
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return case_sensitive ? case_difference : 0;
}

std::string MapBytes(std::string_view s, const ByteTable& table) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
  return out;
}

}  // namespace

unsigned char AnsiUpperChar(unsigned char c) {
  return kUpper[c];
}
unsigned char AnsiLowerChar(unsigned char c) {
  return kLower[c];
}
std::string AnsiUpperCase(std::string_view s) {
  return MapBytes(s, kUpper);
}
std::string AnsiLowerCase(std::string_view s) {
  return MapBytes(s, kLower);
}

int AnsiCompareStr(std::string_view a, std::string_view b) {
  return Collate(a, b, true);
}
int AnsiCompareText(std::string_view a, std::string_view b) {
  return Collate(a, b, false);
}

}  // namespace orvex
