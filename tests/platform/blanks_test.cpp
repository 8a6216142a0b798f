/*
 * Checks the byte sets that define a blank and the trimming functions that take such a set. The
 * first test fixes the members of each set over all 256 byte values, and the later ones rely on
 * that when they trim texts with zero bytes, control characters and bytes above 0x7F. The last
 * test compares trimming of a single fill byte with a plain loop.
 */
#include "platform/blanks.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace orvex {
namespace {

using namespace std::string_view_literals;

TEST(Blanks, EachSetHoldsExactlyItsBytes) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    // Where char is signed, bytes from 0x80 up become negative here. The sets must still treat
    // them as large values: 0xFF is not a control character although it is -1 as a char.
    const char c = static_cast<char>(b);
    EXPECT_EQ(IsBlank(c), b == 0x20);
    EXPECT_EQ(IsSpaceOrControl(c), b <= 0x20);
    EXPECT_EQ(IsSpaceOrTab(c), b == 0x20 || b == 0x09);
    // The C locale's white space; bytes above 0x7F (Cyrillic letters) never.
    EXPECT_EQ(IsAsciiSpace(c), std::isspace(b) != 0);
  }
}

TEST(Blanks, TrimsOnlyTheEndsAndOnlyTheirSet) {
  struct Case {
    std::string_view text;
    CharSet set;
    std::string_view left, right, both;
  };
  // The sv suffix keeps zero bytes inside the texts. Literals are split after escapes such as \x1F
  // because a following "a" would otherwise be read as another hex digit.
  const Case cases[] = {
      {""sv, IsBlank, ""sv, ""sv, ""sv},
      {"   "sv, IsBlank, ""sv, ""sv, ""sv},
      {"  a b  "sv, IsBlank, "a b  "sv, "  a b"sv, "a b"sv},
      {"\ta\t"sv, IsBlank, "\ta\t"sv, "\ta\t"sv, "\ta\t"sv},
      {" \0a\0 "sv, IsBlank, "\0a\0 "sv, " \0a\0"sv, "\0a\0"sv},
      {" \0\r\n\x1F"
       "a b\r\n\0\t "sv,
       IsSpaceOrControl, "a b\r\n\0\t "sv,
       " \0\r\n\x1F"
       "a b"sv,
       "a b"sv},
      {"\x7F"
       "a\xFF"sv,
       IsSpaceOrControl,
       "\x7F"
       "a\xFF"sv,
       "\x7F"
       "a\xFF"sv,
       "\x7F"
       "a\xFF"sv},
      {"\t a \t"sv, IsSpaceOrTab, "a \t"sv, "\t a"sv, "a"sv},
      {"\ra\n"sv, IsSpaceOrTab, "\ra\n"sv, "\ra\n"sv, "\ra\n"sv},
      {" \t\v\fa=b \r"sv, IsAsciiSpace, "a=b \r"sv, " \t\v\fa=b"sv, "a=b"sv},
      {"\0a\x1A"sv, IsAsciiSpace, "\0a\x1A"sv, "\0a\x1A"sv, "\0a\x1A"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(TrimLeft(c.text, c.set), c.left);
    EXPECT_EQ(TrimRight(c.text, c.set), c.right);
    EXPECT_EQ(Trim(c.text, c.set), c.both);
    // Without a set argument the functions must trim blanks, so the rows for IsBlank are run
    // through the short forms too.
    if (c.set == IsBlank) {
      EXPECT_EQ(TrimLeft(c.text), c.left);
      EXPECT_EQ(TrimRight(c.text), c.right);
      EXPECT_EQ(Trim(c.text), c.both);
    }
  }
  // The result is a view of the caller's bytes.
  const std::string_view padded = "  x  ";
  EXPECT_EQ(Trim(padded).data(), padded.data() + 2);
}

// Every length of a fill run around the eight-byte steps, behind a text that
// holds the fill byte itself and with nothing in front.
TEST(Blanks, TrimRightOfAFillByteStopsAtTheLastOtherByte) {
  for (const char fill : {' ', '\0', '*'}) {
    for (const std::string& body :
         {std::string(), std::string("a") + fill + "b", std::string(9, 'x') + fill}) {
      // Lengths 0 to 25 pass three full steps of eight and the remainders between them.
      for (std::size_t run = 0; run <= 25; ++run) {
        const std::string text = body + std::string(run, fill);
        SCOPED_TRACE(testing::Message() << "fill " << int(fill) << " body " << body.size() << " run " << run);
        // The expected value comes from removing one byte at a time. It starts from the body
        // alone, since the body may itself end in the fill byte: nine "x" and a fill must shrink
        // to nine "x" even for a run of 0.
        std::string_view want = body;
        while (!want.empty() && want.back() == fill) want.remove_suffix(1);
        EXPECT_EQ(TrimRight(text, fill), want);
        if (fill == ' ') {
          EXPECT_EQ(TrimRight(text), want);
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvex
