// What a blank is, and trimming. Every trim of the program uses these.
//
// A blank is the space character, 0x20: stored field values, keys and names
// are padded with it, and TrimLeft/TrimRight/Trim without a set remove it
// alone. A caller whose text is padded otherwise names its set or fill:
//
//   set / fill          bytes                  for
//   IsBlank             20                     fields, keys, names, typed input
//   IsSpaceOrControl    00-20                  the expression language (TRIM,
//                                              LTRIM, ALLTRIM, the tokenizer's
//                                              white space) and stored dates,
//                                              where a NUL-filled field is blank
//   IsSpaceOrTab        09 20                  index file and tag names and the
//                                              expressions of a tag header
//   IsAsciiSpace        09-0D 20               lines of a text file (a CR of a
//                                              CR LF line end, tabs)
//   fill byte           that byte              keys padded with a tag's fill
//                                              byte, NUL-padded number keys
//
// The results are views of the caller's bytes; nothing is copied.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace orvex {

constexpr bool IsBlank(char c) noexcept {
  return c == ' ';
}
constexpr bool IsSpaceOrControl(char c) noexcept {
  return static_cast<unsigned char>(c) <= 0x20;
}
constexpr bool IsSpaceOrTab(char c) noexcept {
  return c == ' ' || c == '\t';
}
constexpr bool IsAsciiSpace(char c) noexcept {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// One of the sets above.
using CharSet = bool (*)(char) noexcept;

// text without the trailing copies of fill. Eight bytes at a time first:
// field values and keys of long fields end in many blanks.
inline std::string_view TrimRight(std::string_view text, char fill) noexcept {
  const std::uint64_t eight = 0x0101010101010101ULL * static_cast<unsigned char>(fill);
  while (text.size() >= 8) {
    std::uint64_t tail = 0;
    std::memcpy(&tail, text.data() + text.size() - 8, 8);
    if (tail != eight) break;
    text.remove_suffix(8);
  }
  while (!text.empty() && text.back() == fill) text.remove_suffix(1);
  return text;
}

// text without its trailing blanks.
inline std::string_view TrimRight(std::string_view text) noexcept {
  return TrimRight(text, ' ');
}

inline std::string_view TrimRight(std::string_view text, CharSet strip) noexcept {
  while (!text.empty() && strip(text.back())) text.remove_suffix(1);
  return text;
}

inline std::string_view TrimLeft(std::string_view text, CharSet strip = IsBlank) noexcept {
  while (!text.empty() && strip(text.front())) text.remove_prefix(1);
  return text;
}

inline std::string_view Trim(std::string_view text) noexcept {
  return TrimLeft(TrimRight(text));
}

inline std::string_view Trim(std::string_view text, CharSet strip) noexcept {
  return TrimLeft(TrimRight(text, strip), strip);
}

}  // namespace orvex
