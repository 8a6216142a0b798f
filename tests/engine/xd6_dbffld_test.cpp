// Typed field access: numbers, dates, logicals and text by name and number,
// storing rules, blank records, deleting, binary fields of version 0x30
// tables, memo fields and building a key image from values.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/query/xd6_trans.h"
#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_memo.h"
#include "platform/codepage.h"
#include "platform/sysutils.h"
#include "tests/engine/dbf_bytes.h"
#include "tests/support/test_support.h"

namespace {

using orvex::test::DbfImage;
using orvex::test::ReadFile;
using orvex::test::TempDir;
using orvex::test::WriteFile;

using orvex::test::ErrorOf;

// Restores the decimal separator a test changes.
class DecimalSeparatorGuard {
 public:
  // The separator is a global shared by the whole process. The old value is saved in the
  // initializer, before the body replaces it, and the destructor puts it back even when a test
  // leaves early.
  explicit DecimalSeparatorGuard(char c) : saved_(orvex::DecimalSeparator) { orvex::DecimalSeparator = c; }
  ~DecimalSeparatorGuard() { orvex::DecimalSeparator = saved_; }

 private:
  char saved_;
};

// Each test gets its own fresh table in its own directory, standing on record 1, so edits in one
// test cannot reach another.
class FieldTest : public ::testing::Test {
 protected:
  // Fields: 1 NAME C10, 2 SUMMA N8.2, 3 SMALL N5.2, 4 DATECR D8, 5 FLAG L1,
  // 6 RATE F10.2, 7 KOL N6.1, 8 NOTE M10.
  void SetUp() override {
    // With the deletion flag at 0, the fields start at 1, 11, 19, 24, 32, 33, 43 and 49, and the
    // record is 59 bytes long. Checks that cut pieces out of an image use these positions.
    DbfImage image(0x03, {{"NAME", 'C', 10},
                          {"SUMMA", 'N', 8, 2},
                          {"SMALL", 'N', 5, 2},
                          {"DATECR", 'D', 8},
                          {"FLAG", 'L', 1},
                          {"RATE", 'F', 10, 2},
                          {"KOL", 'N', 6, 1},
                          {"NOTE", 'M', 10}});
    image.Add({"Ivanov", "  123.45", "", "20050315", "Y", "", "", ""});
    image.Add({"", "", "", "", "J", "", "", ""});
    // Record 3 holds values that cannot be converted: text in a number, a letter inside a date and
    // an unknown logical. The error tests move here first.
    image.Add({"", "garbage ", "", "2005x315", "?", "", "", ""});
    WriteFile(path, image.Bytes());
    table = std::make_unique<XDO_dBaseFld>(path, true, true);
    table->GoTo(1);
  }

  // Returns the stored bytes with their padding, so tests see alignment and blanks that the
  // converting getters hide.
  std::string Raw(int n) { return table->RawByNumber(n); }

  // The order of these members matters: the path is made from the directory, and the table is
  // destroyed first, before the directory it lies in.
  TempDir dir;
  std::string path = dir.file("plat.dbf");
  std::unique_ptr<XDO_dBaseFld> table;
};

TEST_F(FieldTest, NumbersAreFormattedWithTheFieldsDecimals) {
  XDO_dBaseFld& t = *table;
  EXPECT_DOUBLE_EQ(t.NumberByName("SUMMA"), 123.45);
  EXPECT_EQ(t.NumberByNumber(3), 0) << "a blank N field reads as 0";
  EXPECT_EQ(t.TextByNumber(3), "0.00");
  EXPECT_EQ(t.TextByName("summa"), "123.45");

  EXPECT_TRUE(t.SetNumberByNumber(2, 1234.567));
  EXPECT_EQ(Raw(2), " 1234.57");
  // -0.125 is exact in binary and so a true tie. Rounding to even would give -0.12.
  EXPECT_TRUE(t.SetNumberByNumber(2, -0.125));
  EXPECT_EQ(Raw(2), "   -0.13") << "rounded half away from zero";
  EXPECT_TRUE(t.FieldChanged(2));
  EXPECT_TRUE(t.RecordModified());

  // The text is formatted first and measured after: 1234.57 needs seven characters and SMALL has
  // five. The check comes before the store, so the field stays blank.
  EXPECT_EQ(ErrorOf([&] { t.SetNumberByNumber(3, 1234.567); }),
            "numeric value too big in field SMALL - 1234.57");
  EXPECT_EQ(Raw(3), "     ") << "a failing setter stores nothing";
  EXPECT_EQ(ErrorOf([&] { t.SetNumberByNumber(1, 1); }), "Field NAME is the incorrect type");
  EXPECT_EQ(ErrorOf([&] { t.SetNumberByNumber(4, 1); }), "Field DATECR is the incorrect type");

  t.GoTo(3);
  // The message names the table by its alias and shows the content without its trailing blank.
  // Blank numeric fields are different, as they read as 0 without an error.
  EXPECT_EQ(ErrorOf([&] { t.NumberByNumber(2); }), "Invalid numeric value in field PLAT->SUMMA (garbage)");
  EXPECT_DOUBLE_EQ(t.NumberByNumber(6), 0);
}

TEST_F(FieldTest, NumberTextUsesTheSystemDecimalSeparator) {
  XDO_dBaseFld& t = *table;
  // The separator applies to text given by the user, not to the file. A value must pass through
  // both forms: "12,5" comes in, 12.5 is stored, and reading the number ignores the setting.
  DecimalSeparatorGuard comma(',');
  EXPECT_TRUE(t.SetTextByNumber(7, "12,5"));
  EXPECT_EQ(Raw(7), "  12.5") << "stored with '.' whatever the system separator";
  EXPECT_DOUBLE_EQ(t.NumberByNumber(7), 12.5);
  // Blank text is taken as zero and stored with the field's decimals, not as a blank field.
  EXPECT_TRUE(t.SetTextByNumber(7, "  "));
  EXPECT_EQ(Raw(7), "   0.0");
  // With a comma in force, a point makes the text invalid. The previous content must survive both
  // errors.
  EXPECT_EQ(ErrorOf([&] { t.SetTextByNumber(7, "12.5"); }), "Invalid Number value for field KOL");
  EXPECT_EQ(ErrorOf([&] { t.SetTextByNumber(7, "abc"); }), "Invalid Number value for field KOL");
  EXPECT_EQ(Raw(7), "   0.0");
}

TEST_F(FieldTest, LogicalsReadManyLettersAndWriteTOrF) {
  XDO_dBaseFld& t = *table;
  EXPECT_TRUE(t.LogicalByName("FLAG")) << "Y";
  EXPECT_EQ(t.TextByNumber(5), "T");
  t.GoTo(2);
  EXPECT_TRUE(t.LogicalByNumber(5)) << "J";
  t.GoTo(3);
  EXPECT_FALSE(t.LogicalByNumber(5)) << "?";
  EXPECT_EQ(t.TextByNumber(5), "F");

  struct Case {
    const char* text;
    const char* stored;
  };
  // Words count by their meaning as yes or no, and digits count too. Note that "0.7" gives F
  // although it is not zero, and that empty text is stored as F rather than as a blank.
  for (const Case c : {Case{"yes", "T"}, Case{"j", "T"}, Case{"", "F"}, Case{"n", "F"}, Case{"f", "F"},
                       Case{"2", "T"}, Case{"0", "F"}, Case{"0.7", "F"}}) {
    EXPECT_TRUE(t.SetTextByNumber(5, c.text));
    EXPECT_EQ(Raw(5), c.stored) << c.text;
  }
  // Text that is neither yes nor no is an error, not false. Setting a logical in a character field
  // reports an invalid value, while reading one reports a wrong type.
  EXPECT_EQ(ErrorOf([&] { t.SetTextByNumber(5, "maybe"); }), "Invalid Logical value for field FLAG");
  EXPECT_EQ(ErrorOf([&] { t.SetLogicalByNumber(1, true); }), "Invalid Logical value for field NAME");
  EXPECT_EQ(ErrorOf([&] { t.LogicalByName("NAME"); }), "Field NAME is the incorrect type");
}

TEST_F(FieldTest, DatesConvertThroughDayNumbers) {
  XDO_dBaseFld& t = *table;
  const int day = orvex::DayFromYMD(2005, 3, 15);
  EXPECT_EQ(t.DateByName("DATECR"), day);
  EXPECT_EQ(t.TextByNumber(4), DBFDate().ToDisplayText(day));

  EXPECT_TRUE(t.SetDateByNumber(4, orvex::DayFromYMD(1980, 1, 1)));
  EXPECT_EQ(Raw(4), "19800101");
  // Day 0 stands for no date: it is stored as eight blanks and read back as 0, with an empty
  // display text.
  EXPECT_TRUE(t.SetDateByNumber(4, 0));
  EXPECT_EQ(Raw(4), "        ");
  EXPECT_EQ(t.DateByNumber(4), 0);
  EXPECT_EQ(t.TextByNumber(4), "");
  // A wrong field type gives false here and no exception, unlike SetNumberByNumber. Callers have
  // to look at the result.
  EXPECT_FALSE(t.SetDateByNumber(1, day)) << "not a date field";
  EXPECT_EQ(Raw(1), "Ivanov    ");
  EXPECT_EQ(ErrorOf([&] { t.SetDateByNumber(4, -1); }), "Invalid Date value for field DATECR");
  // Days outside the years 1 to 9999 have no eight-digit text; cut short
  // they would read back as other dates.
  for (const int outside : {1, orvex::DayFromYMD(1, 1, 1) - 1, orvex::DayFromYMD(10000, 1, 1)}) {
    EXPECT_EQ(ErrorOf([&] { t.SetDateByNumber(4, outside); }), "Invalid Date value for field DATECR")
        << outside;
  }
  EXPECT_TRUE(t.SetDateByNumber(4, orvex::DayFromYMD(9999, 12, 31)));
  EXPECT_EQ(Raw(4), "99991231");
  EXPECT_TRUE(t.SetDateByNumber(4, orvex::DayFromYMD(1, 1, 1)));
  EXPECT_EQ(Raw(4), "00010101");

  // The raw setter does no checking, so month 13 gets into the record. Eight digits that form no
  // date read as one fixed day number, while a letter among them raises an error.
  EXPECT_TRUE(t.SetRawByNumber(4, "20051315"));
  EXPECT_EQ(t.DateByNumber(4), 2415019) << "no calendar date";
  EXPECT_TRUE(t.SetTextByNumber(4, "20000229"));
  EXPECT_EQ(t.DateByNumber(4), orvex::DayFromYMD(2000, 2, 29));

  t.GoTo(3);
  EXPECT_EQ(ErrorOf([&] { t.DateByNumber(4); }), "Invalid date in field PLAT->DATECR (2005x315)");
  // The display text converts without the field's wrapping: the system's error.
  EXPECT_EQ(ErrorOf([&] { t.TextByNumber(4); }), "'2005x315' is not a valid date");
}

TEST_F(FieldTest, LookupByNameAndOutOfRangeNumbers) {
  XDO_dBaseFld& t = *table;
  // Names are compared without regard to case and trailing blanks. An unknown name gives number 0
  // here, but throws in the getters that take a name.
  EXPECT_EQ(t.FieldByName("summa   ")->Number, 2);
  EXPECT_EQ(t.FieldNumber("DateCr"), 4);
  EXPECT_EQ(t.FieldNumber("NOPE"), 0);
  EXPECT_EQ(t.FieldNumber("SUMMAXXXXXX"), 0) << "longer than 10 characters";
  EXPECT_EQ(ErrorOf([&] { t.TextByName("NOPE"); }), "There is no field name " + path + "->NOPE");

  struct Case {
    const char* name;
    char letter;
    bool accepted;
  };
  // The letter is the kind of access wanted, not the exact field type: N also accepts an F field
  // and a memo field, and G accepts a memo field.
  for (const Case c :
       {Case{"SUMMA", 'N', true}, Case{"RATE", 'N', true}, Case{"NOTE", 'N', true}, Case{"NOTE", 'G', true},
        Case{"NAME", 'N', false}, Case{"DATECR", 'L', false}, Case{"FLAG", 'L', true}}) {
    if (c.accepted) {
      EXPECT_NO_THROW(t.FieldByNameTyped(c.name, c.letter)) << c.name << c.letter;
    } else {
      EXPECT_EQ(ErrorOf([&] { t.FieldByNameTyped(c.name, c.letter); }),
                std::string("Field ") + c.name + " is the incorrect type");
    }
  }

  // The table has eight fields, so 9 is just past the end. Getters answer with a neutral value and
  // setters with false, so a caller gets no exception for a bad number.
  for (const int n : {0, 9, -1}) {
    EXPECT_EQ(t.TextByNumber(n), "");
    EXPECT_EQ(t.NumberByNumber(n), 0);
    EXPECT_FALSE(t.SetRawByNumber(n, "x"));
    EXPECT_FALSE(t.SetNumberByNumber(n, 1));
    EXPECT_EQ(t.FieldType(n), '\0');
  }
  EXPECT_EQ(t.FieldLength(1), 10);
  EXPECT_EQ(t.FieldOffset(2), 11);
  EXPECT_EQ(t.FieldDecimals(2), 2);
  EXPECT_EQ(t.FieldName(8), "NOTE");
}

TEST_F(FieldTest, RawTextIsCutAndAligned) {
  XDO_dBaseFld& t = *table;
  // Text beyond the width is dropped without an error, leaving the first ten letters. A number
  // that is too wide throws instead.
  EXPECT_TRUE(t.SetRawByName("NAME", "Konstantinopolsky"));
  EXPECT_EQ(Raw(1), "Konstantin");
  EXPECT_TRUE(t.SetRawByNumber(2, "42"));
  EXPECT_EQ(Raw(2), "      42") << "numeric fields end at their last byte";
  EXPECT_TRUE(t.SetTextByName("NAME", "Ab  "));
  EXPECT_EQ(Raw(1), "Ab        ");
  EXPECT_EQ(t.TextByNumber(1), "Ab");
  EXPECT_EQ(t.RawByName("NAME"), "Ab        ");
  // An empty view made this way has a null data pointer, so the store must cope with length 0
  // without touching the source.
  EXPECT_TRUE(t.SetTextByName("NAME", std::string_view()));  // no bytes at all
  EXPECT_EQ(Raw(1), std::string(10, ' '));
  // A shorter value leaves nothing of the longer one before it, on either side.
  EXPECT_TRUE(t.SetRawByNumber(2, "12345678"));
  // The value is aligned right, so the seven positions before it must be blanked. Otherwise the
  // old digits would remain and read as 12345677.
  EXPECT_TRUE(t.SetRawByNumber(2, "7"));
  EXPECT_EQ(Raw(2), "       7");
  // A view of the field's own stored bytes stores as itself.
  EXPECT_TRUE(t.SetRawByName("NAME", "Konstantin"));
  // The source lies inside the field that is being overwritten. Blanking the field first would
  // destroy the value before it is copied, so the store has to allow for the overlap.
  EXPECT_TRUE(t.SetRawByNumber(1, std::string_view(t.RecordBuffer() + t.FieldOffset(1), 5)));
  EXPECT_EQ(Raw(1), "Konst     ");
  EXPECT_EQ(Raw(2), "       7");
}

TEST_F(FieldTest, BlankRecordHoldsZerosInNumericFields) {
  XDO_dBaseFld& t = *table;
  t.ClearChanges();
  // Numeric fields get a formatted zero, while dates, logicals and memo numbers get blanks. Each
  // field is marked as changed, whatever it held before.
  t.BlankRecord();
  EXPECT_EQ(std::string(t.RecordBuffer(), 1), " ");
  EXPECT_EQ(Raw(1), std::string(10, ' '));
  EXPECT_EQ(Raw(2), "    0.00");
  EXPECT_EQ(Raw(3), " 0.00");
  EXPECT_EQ(Raw(4), std::string(8, ' '));
  EXPECT_EQ(Raw(5), " ");
  EXPECT_EQ(Raw(6), "      0.00");
  EXPECT_EQ(Raw(8), std::string(10, ' '));
  // The loop starts at 0, which is no field number but has a change flag of its own.
  for (int n = 0; n <= t.FieldCount(); ++n) EXPECT_TRUE(t.FieldChanged(n)) << n;
  EXPECT_TRUE(t.RecordModified());
  // Moving to record 1 reads it again. The blank image was never written, so the unsaved values
  // and their flags are dropped together.
  t.GoTo(1);
  EXPECT_FALSE(t.FieldChanged(2)) << "reading clears the change flags";
  EXPECT_FALSE(t.RecordModified());
}

TEST_F(FieldTest, ChangeFlagsAreClearedAfterEveryChangedRecord) {
  XDO_dBaseFld& t = *table;
  t.GoTo(1);
  EXPECT_TRUE(t.SetNumberByNumber(2, 1));
  EXPECT_TRUE(t.FieldChanged(2));
  // The change to record 1 was not saved. Leaving the record clears its flag, so a flag can't be
  // mistaken for a change to the next record.
  t.GoTo(2);
  EXPECT_FALSE(t.FieldChanged(2));
  t.GoTo(1);
  EXPECT_FALSE(t.FieldChanged(2)) << "a read over clear flags leaves them clear";
  EXPECT_TRUE(t.SetTextByNumber(1, "x"));
  EXPECT_TRUE(t.FieldChanged(1));
  EXPECT_FALSE(t.FieldChanged(2));
  t.GoTo(2);
  for (int n = 0; n <= t.FieldCount(); ++n) EXPECT_FALSE(t.FieldChanged(n)) << n;
}

TEST_F(FieldTest, DeleteAndRecallWriteAtOnce) {
  XDO_dBaseFld& t = *table;
  // The first record begins right after the header and its first byte is the deletion flag, so the
  // header length is also the position of that flag.
  const std::size_t flag = static_cast<std::size_t>(t.HeaderLength());
  t.DeleteRecord();
  EXPECT_TRUE(t.IsDeleted());
  EXPECT_EQ(ReadFile(path)[flag], '*');
  const std::string once = ReadFile(path);
  t.DeleteRecord();  // already deleted: nothing written
  EXPECT_EQ(ReadFile(path), once);
  t.RecallRecord();
  EXPECT_FALSE(t.IsDeleted());
  EXPECT_EQ(ReadFile(path)[flag], ' ');
  // Deleting only marks the record. It stays in the file and in the count, which is why it can be
  // recalled.
  EXPECT_EQ(t.RecordCount(), 3);
}

TEST_F(FieldTest, FillFromValuesBuildsAnImageAndKeepsTheRecord) {
  XDO_dBaseFld& t = *table;
  std::string image;
  orvex::FieldValues values;
  values.IsArray = true;
  // With IsArray set, values belong to the named fields by position: the name, the sum and a null
  // for FLAG. Blanks around the names in the list are ignored.
  values.Items = {orvex::Utf8ToCp1251("Иванов"), std::string("12.5"), std::nullopt};
  t.FillFromValues(image, "NAME; SUMMA ;FLAG", values);
  // The image has the layout of the record buffer, 59 bytes and one more, so field offsets apply
  // to it unchanged.
  ASSERT_EQ(image.size(), static_cast<std::size_t>(t.RecordLength()) + 1);
  // The value comes in the ANSI code page and is stored in the OEM one, because translation is
  // still on here. The six letters are followed by four blanks.
  EXPECT_EQ(image.substr(1, 10), AnsiToOemStr(orvex::Utf8ToCp1251("Иванов")) + "    ");
  EXPECT_EQ(image.substr(11, 8), "   12.50");
  EXPECT_EQ(image.substr(32, 1), "F") << "a null value stores the empty text";
  EXPECT_EQ(image.substr(19, 5), " 0.00") << "the image was blanked first";
  EXPECT_EQ(Raw(1), "Ivanov    ") << "the record buffer is untouched";

  orvex::FieldValues single;
  single.Items = {std::string("7")};
  t.SetOemTranslate(false);
  // Without IsArray, the one value goes into each named field, formatted to its own width and
  // decimals: 7.00 in SUMMA and 7.0 in KOL.
  t.FillFromValues(image, "SUMMA;KOL", single);
  EXPECT_EQ(image.substr(11, 8), "    7.00");
  EXPECT_EQ(image.substr(43, 6), "   7.0");
  EXPECT_EQ(ErrorOf([&] { t.FillFromValues(image, "NOPE", single); }),
            "There is no field name " + path + "->NOPE");
  // Even after the error the table must have its own record back, not a half-filled image.
  EXPECT_EQ(Raw(1), "Ivanov    ");
}

TEST(FieldBinary, VisualFoxBinaryTypesRoundTrip) {
  TempDir dir;
  const std::string path = dir.file("vfp.dbf");
  DbfImage image(0x30, {{"ID", 'I', 4}, {"AMOUNT", 'Y', 8}, {"STAMP", 'T', 8}, {"RATIO", 'B', 8, 2}});
  // The fields take 4 + 8 + 8 + 8 = 28 bytes after the flag. An all-zero T field reads as 0, so it
  // is not put through the day calculation used below.
  image.AddRaw(std::string(1, ' ') + std::string(28, '\0'));
  WriteFile(path, image.Bytes());
  XDO_dBaseFld t(path, true, true);
  t.GoTo(1);
  EXPECT_EQ(t.NumberByNumber(1), 0);
  EXPECT_EQ(t.NumberByNumber(3), 0);

  EXPECT_TRUE(t.SetNumberByNumber(1, -7.9));
  // -7 is 0xFFFFFFF9 as a signed 32-bit number, stored low byte first. Rounding instead of cutting
  // would have given -8.
  EXPECT_EQ(t.RawByNumber(1), std::string("\xF9\xFF\xFF\xFF", 4)) << "truncated toward zero, LE";
  EXPECT_EQ(t.NumberByNumber(1), -7);

  EXPECT_TRUE(t.SetNumberByNumber(2, 1.03125));
  // A Y field holds the amount times 10000 as an integer. 1.03125 gives exactly 10312.5, and the
  // tie goes to the even 10312, unlike in text fields, where ties go away from zero.
  EXPECT_EQ(orvex::GetLE64(t.RawByNumber(2).data()), 10312u) << "ties to even";
  EXPECT_TRUE(t.SetNumberByNumber(2, 12345.6789));
  EXPECT_DOUBLE_EQ(t.NumberByNumber(2), 12345.6789);

  // The number is the milliseconds since a base day: 2453445 - 1721425 = 732020 days and 3723004
  // ms, which is 1:02:03.004. The field itself keeps the day and the milliseconds as two 32-bit
  // halves.
  const double stamp = (2453445.0 - 1721425.0) * 86400000.0 + 3723004;
  EXPECT_TRUE(t.SetNumberByNumber(3, stamp));
  EXPECT_EQ(orvex::GetLE32(t.RawByNumber(3).data()), 2453445u);
  EXPECT_EQ(orvex::GetLE32(t.RawByNumber(3).data() + 4), 3723004u);
  EXPECT_DOUBLE_EQ(t.NumberByNumber(3), stamp);

  EXPECT_TRUE(t.SetNumberByNumber(4, 0.1));
  // The comparison is exact, because a B field of this version stores the double itself. Its two
  // decimals do not round the value.
  EXPECT_EQ(t.NumberByNumber(4), 0.1);
  EXPECT_EQ(ErrorOf([&] { t.SetNumberByNumber(1, 3e9); }), "numeric value too big in field ID - 3000000000");

  t.BlankRecord();
  // Blank for a binary field means zero bytes. Blanks or the text "0.00" would read as large
  // meaningless numbers.
  EXPECT_EQ(t.RawByNumber(1), std::string(4, '\0'));
  EXPECT_EQ(t.RawByNumber(3), std::string(8, '\0'));
}

TEST(FieldMemo, MemoTextsGoToTheMemoFileAndTheirBlockToTheRecord) {
  TempDir dir;
  const std::string path = dir.file("notes.dbf");
  DbfImage image(0x83, {{"NAME", 'C', 4}, {"NOTE", 'M', 10}, {"PIC", 'B', 10}});
  image.Add({"a", "", ""});
  WriteFile(path, image.Bytes());
  std::string dbt(512, '\0');
  // The first four bytes of the memo file give the next free block. Block 0 is this 512-byte
  // header, so the first text goes into block 1.
  orvex::PutLE32(dbt.data(), 1);
  WriteFile(dir.file("NOTES.DBT"), dbt);

  XDO_dBaseFld t(path, true, true);
  t.GoTo(1);
  EXPECT_EQ(t.TextByNumber(2), "") << "block 0 is an empty text";
  // In this version B is a memo kind that holds a block number, not a double. Its text is a
  // placeholder, lower case without a block and upper case with one.
  EXPECT_EQ(t.TextByNumber(3), "--binary--");
  EXPECT_EQ(t.MemoFileOf(1), nullptr);
  EXPECT_EQ(ErrorOf([&] { t.WriteMemo(1, "text", 4); }), "Field NAME is the incorrect type");
  EXPECT_EQ(t.RawByNumber(1), "a   ");
  ASSERT_NE(t.MemoFileOf(2), nullptr);
  EXPECT_EQ(t.MemoFileOf(2)->FileName(), dir.file("NOTES.DBT")) << "memo file found ignoring case";

  // 600 bytes don't fit one block of 512, so the text must be written and read back across a block
  // end.
  const std::string text(600, 'x');
  EXPECT_TRUE(t.SetTextByName("NOTE", text));
  EXPECT_EQ(t.RawByNumber(2), "         1");
  EXPECT_EQ(t.MemoSize(2), 600u);
  EXPECT_EQ(t.TextByNumber(2), text);
  // Setting the text wrote the memo file but put the block number only into the record buffer. The
  // record write makes the table point to it.
  t.WriteRecord(1);

  EXPECT_TRUE(t.SetRawByNumber(2, "99"));
  EXPECT_EQ(ErrorOf([&] { t.TextByNumber(2); }), "Memo record is bad in " + dir.file("NOTES.DBT"))
      << "a block past the end of the memo file";
  EXPECT_TRUE(t.SetRawByNumber(2, "1"));

  // Block 5 lies past the end of the memo file, yet there is no error. The placeholder depends on
  // the number alone and the block isn't read.
  EXPECT_TRUE(t.SetRawByNumber(3, "5"));
  EXPECT_EQ(t.TextByNumber(3), "--BINARY--");
  EXPECT_TRUE(t.SetTextByNumber(2, ""));
  EXPECT_EQ(t.RawByNumber(2), "         0") << "an empty text stores block 0";

  // The new name has no extension and gets .DBF. Both files have to move together, or the block
  // numbers in the table would lead nowhere.
  ASSERT_TRUE(t.RenameTo(dir.file("moved")));
  EXPECT_EQ(t.FileName(), dir.file("moved.DBF"));
  EXPECT_EQ(t.MemoFileOf(2)->FileName(), dir.file("moved.DBT")) << "the memo file follows the table";
  EXPECT_TRUE(std::filesystem::exists(dir.file("moved.DBT")));

  // A version 0x03 table may describe an M field without owning a memo file. Storing text in it
  // must fail, as there is nowhere to put it.
  WriteFile(dir.file("plain.dbf"), DbfImage(0x03, {{"NOTE", 'M', 10}}).Add({""}).Bytes());
  XDO_dBaseFld plain(dir.file("plain.dbf"), true, true);
  plain.GoTo(1);
  EXPECT_EQ(ErrorOf([&] { plain.SetTextByNumber(1, "text"); }),
            "Table " + dir.file("plain.dbf") + " has no memo file");
}

}  // namespace
