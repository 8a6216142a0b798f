// The ANSI <-> OEM translation tables of the engine (CP1251 <-> CP866).
//
// Invariants, established by BuildTranslationTables:
//   - entries 0..32 of both tables are the identity;
//   - AnsiToOemTable is one-to-one on 33..255 and maps that range onto
//     itself, so OemToAnsiTable is its exact inverse there and every ANSI
//     byte survives ANSI -> OEM -> ANSI unchanged, including characters the
//     OEM page lacks (those are parked on OEM codes no real character uses).
//
// The tables are built by a static initializer of this file, before main()
// and so before any table is opened. Code that runs in another file's static
// initializer and needs them must call BuildTranslationTables() first (it
// rebuilds the same tables, so calling it again is harmless). After start-up
// the tables are only read.
#include "engine/query/xd6_trans.h"

#include <array>

#include "platform/ansi_locale.h"
#include "platform/codepage.h"

unsigned char AnsiToOemTable[256];
unsigned char OemToAnsiTable[256];

namespace {

constexpr int kFirst = 33;  // 0..32 (controls and the blank) never change
constexpr int kCount = 256 - kFirst;

using Codes = std::array<unsigned char, 256>;

// Step 2: the ANSI codes 33..255 to OEM in one call, and back in another.
void ConvertRun(Codes& oem, Codes& back) {
  std::array<char, kCount> ansi{};
  for (int c = kFirst; c < 256; ++c) ansi[static_cast<std::size_t>(c - kFirst)] = static_cast<char>(c);
  std::array<char, kCount> o{};
  std::array<char, kCount> r{};
  orvex::CharToOemBuff(ansi.data(), o.data(), kCount);
  orvex::OemToCharBuff(o.data(), r.data(), kCount);
  for (int c = kFirst; c < 256; ++c) {
    oem[static_cast<std::size_t>(c)] = static_cast<unsigned char>(o[static_cast<std::size_t>(c - kFirst)]);
    back[static_cast<std::size_t>(c)] = static_cast<unsigned char>(r[static_cast<std::size_t>(c - kFirst)]);
  }
}

// How many O[x], x in 33..255, hold each code: the steps ask again and again
// whether a code is "at present the value of any O[x]".
class CodeUse {
 public:
  explicit CodeUse(const Codes& oem) {
    for (int x = kFirst; x < 256; ++x) ++count_[oem[static_cast<std::size_t>(x)]];
  }
  bool InUse(unsigned char code) const { return count_[code] > 0; }
  void Assign(Codes& oem, int x, unsigned char code) {
    --count_[oem[static_cast<std::size_t>(x)]];
    oem[static_cast<std::size_t>(x)] = code;
    ++count_[code];
  }

 private:
  std::array<int, 256> count_{};
};

}  // namespace

void BuildTranslationTables() {
  // Step 1 is implicit: the run converted in step 2 is the codes themselves.
  Codes oem{};
  Codes back{};
  ConvertRun(oem, back);

  // Step 3: a code that does not survive the round trip is unassigned (0).
  CodeUse use(oem);
  for (int c = kFirst; c < 256; ++c) {
    if (back[static_cast<std::size_t>(c)] != c) use.Assign(oem, c, 0);
  }
  // Step 4: an unassigned code keeps its own value when that is still free.
  for (int c = kFirst; c < 256; ++c) {
    const auto code = static_cast<unsigned char>(c);
    if (oem[code] == 0 && !use.InUse(code)) use.Assign(oem, c, code);
  }
  // Step 5: the rest take the smallest code still free (0 when none is).
  for (int c = kFirst; c < 256; ++c) {
    if (oem[static_cast<std::size_t>(c)] != 0) continue;
    for (int candidate = kFirst; candidate < 256; ++candidate) {
      if (!use.InUse(static_cast<unsigned char>(candidate))) {
        use.Assign(oem, c, static_cast<unsigned char>(candidate));
        break;
      }
    }
  }
  // Step 6.
  for (int c = 0; c < 256; ++c) {
    AnsiToOemTable[c] = c < kFirst ? static_cast<unsigned char>(c) : oem[static_cast<std::size_t>(c)];
  }
  // Step 7: the inverse, taking the smallest ANSI code where several map to
  // one OEM code, and the OEM code itself where none does.
  for (int o = 0; o < 256; ++o) OemToAnsiTable[o] = static_cast<unsigned char>(o);
  for (int a = 255; a >= 0; --a) {
    const unsigned char o = AnsiToOemTable[a];
    if (o >= kFirst) OemToAnsiTable[o] = static_cast<unsigned char>(a);
  }
}

namespace {

[[maybe_unused]] const bool kTablesBuilt = (BuildTranslationTables(), true);

void Translate(const unsigned char* table, const char* src, char* dst, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    dst[i] = static_cast<char>(table[static_cast<unsigned char>(src[i])]);
  }
}

}  // namespace

void AnsiToOemBuf(const char* src, char* dst, std::size_t count) {
  Translate(AnsiToOemTable, src, dst, count);
}
void OemToAnsiBuf(const char* src, char* dst, std::size_t count) {
  Translate(OemToAnsiTable, src, dst, count);
}

std::string AnsiToOemStr(std::string_view s) {
  std::string out(s);
  AnsiToOemBuf(out.data(), out.data(), out.size());
  return out;
}

std::string OemToAnsiStr(std::string_view s) {
  std::string out(s);
  OemToAnsiBuf(out.data(), out.data(), out.size());
  return out;
}

std::string OemUpper(std::string_view s, bool oemTranslate) {
  if (oemTranslate && !s.empty()) return AnsiToOemStr(orvex::AnsiUpperCase(OemToAnsiStr(s)));
  return orvex::AnsiUpperCase(s);
}
