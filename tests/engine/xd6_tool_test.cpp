// TxdVariant conversions, compare and buffer reuse; TxdHugeSet pages;
// TxdCollection ownership.
#include "engine/storage/xd6_tool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_error.h"
#include "platform/errors.h"
#include "platform/sysutils.h"

namespace {

using orvex::VariantType;

TxdVariant Text(std::string_view s) {
  TxdVariant v;
  v.SetText(s);
  return v;
}
// A plain literal converts to a view that ends at its first NUL, so tests that need zero bytes
// pass a string_view with an explicit length.
TxdVariant Raw(std::string_view s) {
  TxdVariant v;
  v.SetRaw(s);
  return v;
}
TxdVariant Number(double x) {
  TxdVariant v;
  v.SetNumber(x);
  return v;
}
// The argument is a day number. Day 0 stands for the empty date, which AsText prints as blanks.
TxdVariant Date(int day) {
  TxdVariant v;
  v.SetDate(day);
  return v;
}
TxdVariant Logical(bool b) {
  TxdVariant v;
  v.SetLogical(b);
  return v;
}

// Restores the platform settings a test changes.
class VariantTest : public ::testing::Test {
 protected:
  // These settings are globals that the conversions read, so they are saved before being
  // overwritten. Tests may then change them freely, as AsText and AsNumber do with the decimal
  // separator, because TearDown runs even after a failed assertion.
  void SetUp() override {
    savedFormat_ = orvex::ShortDateFormat;
    savedDecimal_ = orvex::DecimalSeparator;
    savedDateSeparator_ = orvex::DateSeparator;
    orvex::ShortDateFormat = "dd.mm.yyyy";
    orvex::DecimalSeparator = '.';
    orvex::DateSeparator = '.';
  }
  void TearDown() override {
    orvex::ShortDateFormat = savedFormat_;
    orvex::DecimalSeparator = savedDecimal_;
    orvex::DateSeparator = savedDateSeparator_;
  }

 private:
  std::string savedFormat_;
  char savedDecimal_ = '.';
  char savedDateSeparator_ = '.';
};

// ---- compare ---------------------------------------------------------------

TEST_F(VariantTest, CompareTextAndRaw) {
  struct Case {
    TxdVariant left, right;
    // Result to report when the left text ends first and matches the right one so far. It has no
    // effect when the left is longer or both have equal length: "AB" against "AB" with -1 still
    // gives 0.
    int partial;
    int expected;
    // 1-based position of the first differing byte, or one past the shorter value when all shared
    // bytes match: "AB" against "AC" gives 2, "AB" against "ABC" gives 3. It is 0 when either side
    // is empty.
    int position;
  };
  const Case cases[] = {
      {Text("AB"), Text("ABC"), 0, 0, 3},    // prefix counts as equal
      {Text("AB"), Text("ABC"), -1, -1, 3},  // prefix counts as smaller
      {Text("AB"), Text("ABC"), 5, 1, 3},    // reduced to its sign
      {Text("ABC"), Text("AB"), 0, 1, 3},
      {Text("AB"), Text("AC"), 0, -1, 2},
      {Text("AB"), Text("AB"), -1, 0, 3},
      {Text("\xE0"), Text("a"), 0, 1, 1},  // unsigned bytes: 0xE0 above 'a'
      {Raw("AB"), Raw("ABC"), 0, -1, 3},   // raw: no partial rule
      {Raw("AC"), Raw("AB"), 0, 1, 2},
      {Raw("AB"), Text("ABC"), 0, 0, 3},  // raw takes text: partial rule applies
      {Text("B"), Raw("A"), 0, 1, 1},
      {Text(""), Text("A"), 0, -1, 0},  // emptiness decides first
      {Text("A"), Text(""), 0, 1, 0},
      {Text(""), Text(""), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left.AsText() + " vs " + c.right.AsText() + " partial " + std::to_string(c.partial));
    // No case expects -7, so a Compare that leaves the position unwritten fails the check below.
    int position = -7;
    EXPECT_EQ(c.left.Compare(&c.right, &position, nullptr, c.partial), c.expected);
    EXPECT_EQ(position, c.position);
  }
}

TEST_F(VariantTest, CompareThroughCollationTable) {
  std::uint8_t fold[256];
  // Maps 'a' to 'z' onto 'A' to 'Z' and every other byte to itself, so comparing through the table
  // ignores ASCII case.
  for (int i = 0; i < 256; ++i) fold[i] = static_cast<std::uint8_t>(i >= 'a' && i <= 'z' ? i - 32 : i);
  const TxdVariant lower = Text("abc");
  const TxdVariant upper = Text("ABD");
  int position = 0;
  // Through the table the values become "ABC" and "ABD", which first differ at the third byte,
  // where 'C' is below 'D'.
  EXPECT_EQ(lower.Compare(upper, &position, fold), -1);
  EXPECT_EQ(position, 3);
  // Without the table the first byte already decides: 'a' (0x61) is above 'A' (0x41), so the sign
  // flips.
  EXPECT_EQ(lower.Compare(upper), 1);
  // Raw compares ignore the table.
  EXPECT_EQ(Raw("abc").Compare(Raw("ABD"), nullptr, fold), 1);
}

TEST_F(VariantTest, CompareScalarsAndMissingValues) {
  struct Case {
    const char* name;
    TxdVariant left, right;
    int expected;
  };
  // A raw operand is read as the other side's type. The eight raw bytes are the little-endian
  // double 1.0, which is below 2.0; a byte compare would give 1 instead, since 0xF0 meets 0x00 at
  // the seventh byte. A left side of type None equals an empty value and is below one that holds
  // something.
  const Case cases[] = {
      {"number less", Number(-1), Number(0.5), -1},
      {"number equal", Number(2), Number(2), 0},
      {"number greater", Number(1e10), Number(-1e10), 1},
      {"date", Date(2444240), Date(2444241), -1},
      {"date equal", Date(5), Date(5), 0},
      {"logical equal", Logical(true), Logical(true), 0},
      {"logical true left", Logical(true), Logical(false), 1},
      {"logical false left", Logical(false), Logical(true), -1},
      {"raw left takes number", Raw(std::string_view("\0\0\0\0\0\0\xF0\x3F", 8)), Number(2), -1},
      {"raw right takes date", Date(10), Raw(std::string_view("\x0A\0\0\0", 4)), 0},
      {"none left, other holds", TxdVariant(), Text("A"), -1},
      {"none left, other empty", TxdVariant(), Text(""), 0},
      {"none both", TxdVariant(), TxdVariant(), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.left.Compare(c.right), c.expected);
  }
  // A null pointer acts as a missing value: anything held is greater, and None is equal to it.
  EXPECT_EQ(Text("A").Compare(nullptr), 1);
  EXPECT_EQ(TxdVariant().Compare(nullptr), 0);
}

TEST_F(VariantTest, CompareOfDifferentTypesFails) {
  // The last pair shows that None is accepted on one side only: None against Text("A") gives -1 in
  // the test above, while Text("A") against None is a mismatch.
  const std::pair<TxdVariant, TxdVariant> pairs[] = {
      {Text("1"), Number(1)}, {Number(1), Date(1)}, {Logical(true), Text("T")}, {Text("A"), TxdVariant()}};
  for (const auto& [left, right] : pairs) {
    try {
      left.Compare(right);
      // Reached only if Compare returned. The failure is recorded without leaving the loop, so the
      // remaining pairs are still tried.
      ADD_FAILURE() << "no error for types " << int(left.Type()) << "/" << int(right.Type());
    } catch (const ECorvaneError& e) {
      EXPECT_STREQ(e.what(), "Variant types mismatch for compare");
    }
  }
}

TEST_F(VariantTest, CompareLooseTakesNumbersAsBytes) {
  const double values[] = {-1.0, 1.0, 2.0, 0.5, -1e300, 3.25};
  for (double a : values) {
    for (double b : values) {
      SCOPED_TRACE(std::to_string(a) + " vs " + std::to_string(b));
      const int bytes = std::memcmp(&a, &b, sizeof a);
      // memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 before being
      // compared. On a little-endian machine -1.0 ends in byte 0xBF and 1.0 in 0x3F, so in byte
      // order -1 comes out greater.
      const int expected = (bytes > 0) - (bytes < 0);
      EXPECT_EQ(Number(a).CompareLoose(Number(b)), expected);
      EXPECT_EQ(Number(a).Compare(Number(b)), (a > b) - (a < b));
    }
  }
  // The byte order really differs from the numeric one (a sign bit decides).
  EXPECT_NE(Number(-1).CompareLoose(Number(1)), Number(-1).Compare(Number(1)));
  // A number against text becomes a byte compare too instead of a mismatch.
  EXPECT_NO_THROW(Number(1).CompareLoose(Text("A")));
  // The byte compare that a number gets against text does not extend to a date against text, which
  // stays a mismatch.
  EXPECT_THROW(Date(1).CompareLoose(Text("A")), ECorvaneError);
}

// ---- conversions -----------------------------------------------------------

TEST_F(VariantTest, AsText) {
  // A comma instead of the fixture's point shows that the number text follows the global setting:
  // 1.5 becomes "1,5".
  orvex::DecimalSeparator = ',';
  const int feb1 = orvex::DayFromYMD(2005, 2, 1);
  struct Case {
    const char* name;
    TxdVariant value;
    std::string expected;
  };
  const Case cases[] = {
      {"text", Text("ab \xE0"), "ab \xE0"}, {"raw", Raw(std::string_view("a\0b", 3)), std::string("a\0b", 3)},
      {"number", Number(1.5), "1,5"},       {"integer number", Number(-12), "-12"},
      {"date", Date(feb1), "01.02.2005"},   {"empty date", Date(0), "          "},
      {"logical true", Logical(true), "T"}, {"logical false", Logical(false), "F"},
      {"none", TxdVariant(), ""},           {"empty text", Text(""), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.AsText(), c.expected);
  }
}

TEST_F(VariantTest, ToBufferWritesANulTerminatedText) {
  char out[6];
  // The filler leaves no NUL in the array, so the terminator that EXPECT_STREQ finds must have
  // been written by ToBuffer.
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(Text("abc").ToBuffer(out, sizeof out), 3u);
  EXPECT_STREQ(out, "abc");
  // The size includes the terminator: six bytes hold five characters and the NUL. The return value
  // counts the characters copied, not the length of the full text.
  EXPECT_EQ(Text("abcdefgh").ToBuffer(out, sizeof out), 5u);  // cut to fit
  EXPECT_STREQ(out, "abcde");
  EXPECT_EQ(Logical(true).ToBuffer(out, sizeof out), 1u);
  EXPECT_STREQ(out, "T");
  // With size 0 there is no room even for the terminator, and the result is 0.
  EXPECT_EQ(Text("abc").ToBuffer(out, 0), 0u);
}

TEST_F(VariantTest, AsNumber) {
  orvex::DecimalSeparator = ',';
  EXPECT_DOUBLE_EQ(Text("12,5").AsNumber(), 12.5);
  EXPECT_DOUBLE_EQ(Number(-3.75).AsNumber(), -3.75);
  double x = 6.5;
  // Raw bytes are taken as the memory image of a double, not parsed as digits.
  EXPECT_DOUBLE_EQ(Raw(std::string_view(reinterpret_cast<const char*>(&x), 8)).AsNumber(), 6.5);
  EXPECT_DOUBLE_EQ(Date(2444240).AsNumber(), 2444240);
  EXPECT_DOUBLE_EQ(Logical(true).AsNumber(), 1);
  EXPECT_DOUBLE_EQ(Logical(false).AsNumber(), 0);
  EXPECT_DOUBLE_EQ(Text("").AsNumber(), 0);
  EXPECT_DOUBLE_EQ(TxdVariant().AsNumber(), 0);
  // The byte 0x01 followed by seven zero bytes is, in little-endian order, the smallest positive
  // double, which the literal 5e-324 rounds to.
  EXPECT_DOUBLE_EQ(Raw("\x01").AsNumber(), 5e-324);  // short raw: missing bytes are 0
  // Text must be a number to its end, so trailing characters raise an error, whereas empty text
  // above simply gives 0.
  EXPECT_THROW(Text("12x").AsNumber(), orvex::EConvertError);
}

TEST_F(VariantTest, AsDate) {
  const int feb1 = orvex::DayFromYMD(2005, 2, 1);
  // Text is accepted both as eight digits in year, month, day order and in the layout of
  // ShortDateFormat.
  EXPECT_EQ(Text("20050201").AsDate(), feb1);
  EXPECT_EQ(Text("01.02.2005").AsDate(), feb1);
  // Eight digits that name no real day, here month 13, do not throw but yield kDayOffset. Eight
  // blanks give 0, and text that fits neither form throws.
  EXPECT_EQ(Text("20051301").AsDate(), TxdDBFDate::kDayOffset);
  EXPECT_EQ(Text("        ").AsDate(), 0);
  // The fraction of a number is dropped, and a negative number gives the empty date 0.
  EXPECT_EQ(Number(feb1 + 0.75).AsDate(), feb1);
  EXPECT_EQ(Number(0.5).AsDate(), 0);
  EXPECT_EQ(Number(-20).AsDate(), 0);
  EXPECT_EQ(Date(feb1).AsDate(), feb1);
  EXPECT_EQ(Raw(std::string_view("\x0A\0\0\0", 4)).AsDate(), 10);
  EXPECT_EQ(Logical(true).AsDate(), 0);
  EXPECT_EQ(TxdVariant().AsDate(), 0);
  EXPECT_THROW(Text("no date").AsDate(), orvex::EConvertError);
}

TEST_F(VariantTest, AsLogical) {
  struct Case {
    const char* name;
    TxdVariant value;
    bool expected;
  };
  // Text is judged by its first byte alone: T, Y or J in either case is true, and a leading blank
  // is not skipped. A number is true when its integer part is not zero, so -2.5 is true and 0.9 is
  // false. A date is false even when it is set.
  const Case cases[] = {
      {"T", Text("T"), true},
      {"t", Text("true"), true},
      {"y", Text("yes"), true},
      {"Y", Text("Y"), true},
      {"J", Text("Ja"), true},
      {"j", Text("j"), true},
      {"N", Text("No"), false},
      {"F", Text("F"), false},
      {"blank", Text(" T"), false},
      {"empty text", Text(""), false},
      {"NUL", Text(std::string_view("\0", 1)), false},
      {"number 1", Number(1), true},
      {"number -2.5", Number(-2.5), true},
      {"number 0.9", Number(0.9), false},
      {"logical", Logical(true), true},
      {"logical false", Logical(false), false},
      {"raw", Raw("\x02"), true},
      {"raw zero", Raw(std::string_view("\0", 1)), false},
      {"date", Date(5), false},
      {"none", TxdVariant(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.AsLogical(), c.expected);
  }
}

// ---- text edits ------------------------------------------------------------

TEST_F(VariantTest, ToUpperPadAndTrim) {
  // The two Cyrillic letters need different shifts, 0xE0 to 0xC0 but 0xB8 to 0xA8, so subtracting
  // 32 from each letter would not do.
  TxdVariant v = Text("ab\xE0\xB8z1");  // a b а ё z 1 in code page 1251
  v.ToUpper();
  EXPECT_EQ(v.Type(), VariantType::Text);
  EXPECT_EQ(v.AsText(), "AB\xC0\xA8Z1");

  // A value that is not text is replaced by its text form, so its type changes as well.
  TxdVariant flag = Logical(true);
  flag.ToUpper();
  EXPECT_EQ(flag.Type(), VariantType::Text);
  EXPECT_EQ(flag.AsText(), "T");

  TxdVariant padded = Text("AB");
  padded.PadTo(5);
  EXPECT_EQ(padded.Bytes(), "AB   ");
  // Padding only lengthens: the value already has five bytes, so a width of 3 cuts nothing.
  padded.PadTo(3);
  EXPECT_EQ(padded.Bytes(), "AB   ");
  padded.TrimTrailing();
  EXPECT_EQ(padded.Bytes(), "AB");

  TxdVariant raw = Raw("AB  ");
  raw.PadTo(8);
  raw.TrimTrailing();
  EXPECT_EQ(raw.Bytes(), "AB  ");  // text only

  TxdVariant blanks = Text("   ");
  blanks.TrimTrailing();
  EXPECT_TRUE(blanks.IsEmpty());
}

// ---- buffer ----------------------------------------------------------------

TEST_F(VariantTest, StoringAgainKeepsTheBuffer) {
  TxdVariant v(16);
  EXPECT_EQ(v.Capacity(), 16u);
  const char* buffer = v.Buffer();
  v.SetText("0123456789");
  v.SetNumber(1.5);
  v.SetDate(3);
  v.SetLogical(false);
  v.SetRaw("abc");
  // Sixteen bytes fill the capacity exactly, with no spare byte taken for a terminator, so the
  // buffer pointer must still be the same.
  v.Assign(Text("0123456789abcdef"));
  EXPECT_EQ(v.Buffer(), buffer);
  EXPECT_EQ(v.Capacity(), 16u);
  EXPECT_EQ(v.Bytes(), "0123456789abcdef");
  EXPECT_EQ(v.Type(), VariantType::Text);

  v.SetText("0123456789abcdefg");  // one byte more: a new buffer
  EXPECT_EQ(v.Capacity(), 17u);
  EXPECT_EQ(v.Bytes(), "0123456789abcdefg");

  // Clear gives up the buffer and the type, unlike storing a shorter value, which keeps the
  // capacity.
  v.Clear();
  EXPECT_EQ(v.Buffer(), nullptr);
  EXPECT_EQ(v.Capacity(), 0u);
  EXPECT_EQ(v.Type(), VariantType::None);
  EXPECT_TRUE(v.IsEmpty());
}

TEST_F(VariantTest, SetSizeAssignAndAppend) {
  TxdVariant v = Text("abc");
  v.SetSize(6);  // grows, keeping the old bytes, new bytes zero
  EXPECT_EQ(v.Bytes(), std::string_view("abc\0\0\0", 6));
  EXPECT_EQ(v.Type(), VariantType::Text);
  // Shrinking changes only the size; the capacity of 6 stays for later values.
  v.SetSize(2);
  EXPECT_EQ(v.Bytes(), "ab");
  EXPECT_EQ(v.Capacity(), 6u);

  // Assigning a null pointer leaves the old value in place and does not clear it.
  v.Assign(nullptr);
  EXPECT_EQ(v.Bytes(), "ab");
  const TxdVariant number = Number(7);
  v.Assign(number);
  EXPECT_EQ(v.Type(), VariantType::Number);
  EXPECT_EQ(v.Size(), 8u);
  EXPECT_DOUBLE_EQ(v.AsNumber(), 7);

  TxdVariant key = Text("K");
  // Appending turns the text into raw. The size is 1 byte for "K" plus 100 times 2, hence 201.
  for (int i = 0; i < 100; ++i) key.AppendRaw("xy");
  EXPECT_EQ(key.Type(), VariantType::Raw);
  EXPECT_EQ(key.Size(), 201u);
  EXPECT_EQ(key.Bytes().substr(0, 5), "Kxyxy");

  // Sources inside the value's own buffer survive a reallocation.
  TxdVariant self = Text("abcd");
  self.AppendRaw(self.Bytes());
  EXPECT_EQ(self.Bytes(), "abcdabcd");
  // Bytes 2 to 4 of "abcdabcd" are "cda". They move to the front of the same buffer, so source and
  // target overlap and the copy must allow for that.
  self.SetText(self.Bytes().substr(2, 3));
  EXPECT_EQ(self.Bytes(), "cda");

  // The copy has its own bytes, so changing the source afterwards does not reach it.
  TxdVariant copy = self;
  self.SetText("changed");
  EXPECT_EQ(copy.Bytes(), "cda");
}

// ---- TxdHugeSet ------------------------------------------------------------

TEST(HugeSetTest, PagesAndMax) {
  TxdHugeSet set;
  EXPECT_EQ(set.Max(), -1);
  EXPECT_FALSE(set.Contains(0));

  // A page covers 131072 numbers, so 200000 falls on page index 1 and two pages exist, the lower
  // one included.
  set.Include(200000, TxdHugeSet::Operation::Add);
  EXPECT_EQ(set.PageCount(), 2u);
  EXPECT_EQ(set.Max(), 200000);
  EXPECT_TRUE(set.Contains(200000));
  EXPECT_FALSE(set.Contains(199999));
  EXPECT_FALSE(set.Contains(200001));
  EXPECT_FALSE(set.Contains(1 << 30));
  EXPECT_FALSE(set.Contains(-1));

  // Numbers on page and byte boundaries stay apart.
  for (std::int64_t n : {0, 7, 8, 131071, 131072, 131080}) set.Include(n);
  // 131071 is the last number of the first page and 131072 the first of the second; 7 and 8 lie on
  // either side of a byte boundary.
  for (std::int64_t n : {0, 7, 8, 131071, 131072, 131080, 200000}) EXPECT_TRUE(set.Contains(n)) << n;
  for (std::int64_t n : {1, 6, 9, 131070, 131073, 131079}) EXPECT_FALSE(set.Contains(n)) << n;

  set.Include(131072, TxdHugeSet::Operation::Toggle);
  EXPECT_FALSE(set.Contains(131072));
  set.Include(131072, TxdHugeSet::Operation::Toggle);
  EXPECT_TRUE(set.Contains(131072));
  set.Include(7, TxdHugeSet::Operation::Remove);
  EXPECT_FALSE(set.Contains(7));
  EXPECT_TRUE(set.Contains(8));

  // Removing a higher number still raises Max and makes its page.
  set.Include(300000, TxdHugeSet::Operation::Remove);
  EXPECT_EQ(set.Max(), 300000);
  EXPECT_EQ(set.PageCount(), 3u);
  EXPECT_FALSE(set.Contains(300000));

  // A negative number is ignored and leaves Max as it was.
  set.Include(-5);
  EXPECT_EQ(set.Max(), 300000);

  // Clearing resets Max to -1 but keeps the three pages allocated for reuse.
  set.ClearAll();
  EXPECT_EQ(set.Max(), -1);
  EXPECT_EQ(set.PageCount(), 3u);
  EXPECT_FALSE(set.Contains(0));
  set.Include(5);
  EXPECT_TRUE(set.Contains(5));
  EXPECT_FALSE(set.Contains(8));  // cleared bits stay clear below the new Max
}

// ---- TxdCollection ---------------------------------------------------------

struct Counted {
  explicit Counted(int* deaths) : deaths_(deaths) {}
  // Counts destructions through a pointer, so the counter must outlive every item; the tests
  // therefore declare it first.
  ~Counted() { ++*deaths_; }
  int* deaths_;
};

// A list of items owned elsewhere.
class Borrowed : public TxdCollection<Counted> {
 public:
  // The list must be emptied here, while the override of FreeItem is still in force. By the time
  // the base destructor runs, virtual calls no longer reach this class, and items still listed
  // would be freed by the base version.
  ~Borrowed() override { ClearAll(); }

 protected:
  // Remove and ClearAll release items through this hook, so an empty body makes them drop the
  // pointer and leave the object alone.
  void FreeItem(Counted*) override {}
};

TEST(CollectionTest, OwningListFreesItsItems) {
  int deaths = 0;
  {
    TxdCollection<Counted> list;
    Counted* a = new Counted(&deaths);
    Counted* b = new Counted(&deaths);
    Counted* c = new Counted(&deaths);
    list.Add(a);
    list.Add(c);
    // Inserting at index 1 moves c up to index 2, giving the order a, b, c.
    list.Insert(1, b);
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.Item(0), a);
    EXPECT_EQ(list[1], b);
    EXPECT_EQ(list.Last(), c);
    EXPECT_EQ(list.Item(3), nullptr);
    EXPECT_EQ(list.IndexOf(c), 2);

    list.Remove(b);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(list.Count(), 2u);
    // After Remove the object behind b is gone; the pointer serves here only as a value to search
    // for.
    EXPECT_EQ(list.IndexOf(b), -1);

    // Extract takes the item out without freeing it, so ownership passes to the caller, who must
    // delete it.
    Counted* taken = list.Extract(a);
    EXPECT_EQ(taken, a);
    EXPECT_EQ(deaths, 1);
    delete taken;
    EXPECT_EQ(deaths, 2);

    list.Add(new Counted(&deaths));
    list.RemoveAt(7);  // bad index: nothing
    EXPECT_EQ(list.Count(), 2u);
  }
  // Two deaths came from Remove and the explicit delete, two more from c and the item added last.
  EXPECT_EQ(deaths, 4);  // destruction freed the rest

  TxdCollection<Counted> list;
  list.Add(new Counted(&deaths));
  list.ClearAll();
  EXPECT_EQ(deaths, 5);
  EXPECT_TRUE(list.Empty());
}

TEST(CollectionTest, ListThatDoesNotOwnFreesNothing) {
  int deaths = 0;
  // These items live on the stack, so a list that deleted them would destroy them a second time at
  // the end of the test.
  Counted a(&deaths), b(&deaths);
  {
    Borrowed list;
    list.Add(&a);
    list.Add(&b);
    list.Remove(&a);
    EXPECT_EQ(list.Count(), 1u);
  }
  // Checked after the list is gone but while a and b are still alive, so a count above 0 could
  // only come from the list.
  EXPECT_EQ(deaths, 0);
}

}  // namespace
