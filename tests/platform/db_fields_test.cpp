// Field classes over the in-memory set: typed reads and writes, conversions
// and their errors, display and edit texts, events, translation of stored
// text, memos through streams; the date-time helpers and Variant.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/db_datasource.h"
#include "tests/platform/db_memory_dataset.h"

namespace orvex::test {
namespace {

std::vector<MemoryColumn> Columns() {
  return {{"S", TFieldType::String, 10}, {"SI", TFieldType::Smallint}, {"I", TFieldType::Integer},
          {"L", TFieldType::LargeInt},   {"F", TFieldType::Float},     {"C", TFieldType::Currency},
          {"B", TFieldType::Boolean},    {"D", TFieldType::Date},      {"DT", TFieldType::DateTime},
          {"M", TFieldType::Memo},       {"BL", TFieldType::Blob}};
}

// The framework builds a new fixture object for each test, so edits made in one test never reach
// the next.
class FieldsTest : public ::testing::Test {
 protected:
  TMemoryDataSet ds{Columns()};
  void SetUp() override {
    // Rows are loaded in column order before the set is opened, so each test starts on this first
    // row. D takes the bare day number, while DT adds 13:05:09 as a fraction of a day.
    ds.LoadRow({"text", 12, 123456, 9000000000LL, 2.5, 1234.5, true,
                Variant::FromDateTime(EncodeDate(2005, 3, 1)),
                Variant::FromDateTime(EncodeDate(2005, 3, 1) + EncodeTime(13, 5, 9, 0)), "memo text", "raw"});
    ds.LoadRow({});  // every field without a value
    ds.Open();
  }
  // An unknown name raises an error inside FieldByName, so the result can be dereferenced without
  // a null check.
  TField& F(const char* name) { return *ds.FieldByName(name); }
  // Passes when the action throws T, or a type derived from it, with exactly this message. An
  // error of an unrelated type is not caught here and fails the test through the framework.
  template <class T>
  void ExpectError(const std::function<void()>& action, const char* message) {
    try {
      action();
      ADD_FAILURE() << "no error, expected: " << message;
    } catch (const T& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
};

// The set has no fields of its own before opening, so these are the ones it creates from its
// column definitions. The casts check the class, the last lines the size, the number and the
// lookup by name.
TEST_F(FieldsTest, DefaultFieldsHaveTheClassOfTheirType) {
  EXPECT_NE(dynamic_cast<TStringField*>(&F("S")), nullptr);
  EXPECT_NE(dynamic_cast<TSmallintField*>(&F("SI")), nullptr);
  EXPECT_NE(dynamic_cast<TIntegerField*>(&F("I")), nullptr);
  EXPECT_NE(dynamic_cast<TLargeintField*>(&F("L")), nullptr);
  EXPECT_NE(dynamic_cast<TFloatField*>(&F("F")), nullptr);
  EXPECT_NE(dynamic_cast<TCurrencyField*>(&F("C")), nullptr);
  EXPECT_NE(dynamic_cast<TBooleanField*>(&F("B")), nullptr);
  EXPECT_NE(dynamic_cast<TDateField*>(&F("D")), nullptr);
  EXPECT_NE(dynamic_cast<TDateTimeField*>(&F("DT")), nullptr);
  EXPECT_NE(dynamic_cast<TMemoField*>(&F("M")), nullptr);
  EXPECT_NE(dynamic_cast<TBlobField*>(&F("BL")), nullptr);
  EXPECT_EQ(F("S").Size(), 10);
  EXPECT_EQ(F("I").FieldNo(), 3);
  EXPECT_EQ(ds.FindField("s"), &F("S"));  // names ignore case
  EXPECT_EQ(ds.FindField("nope"), nullptr);
  ExpectError<EDatabaseError>([&] { ds.FieldByName("nope"); }, "Field 'nope' not found");
}

TEST_F(FieldsTest, ReadsEveryTypeAsTextNumberAndValue) {
  // Text is what AsString gives and display is what DisplayText gives. The two differ for
  // currency, which is formatted, and for memo and blob, which show a marker instead of their
  // content.
  struct Case {
    const char* field;
    std::string text;
    std::string display;
  };
  const std::vector<Case> cases = {
      {"S", "text", "text"},
      {"SI", "12", "12"},
      {"I", "123456", "123456"},
      {"L", "9000000000", "9000000000"},
      {"F", "2.5", "2.5"},
      {"C", "1234.5", CurrToStrF(1234.5)},
      {"B", "True", "True"},
      {"D", "01.03.2005", "01.03.2005"},
      {"DT", "01.03.2005 13:05:09", "01.03.2005 13:05:09"},
      {"M", "memo text", "(MEMO)"},
      {"BL", "raw", "(BLOB)"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(F(c.field).IsNull()) << c.field;
    EXPECT_EQ(F(c.field).AsString(), c.text) << c.field;
    EXPECT_EQ(F(c.field).DisplayText(), c.display) << c.field;
  }
  EXPECT_EQ(F("M").Text(), "memo text");  // a memo edits as its text
  EXPECT_EQ(F("SI").AsInteger(), 12);
  EXPECT_EQ(F("L").AsLargeInt(), 9000000000LL);
  EXPECT_DOUBLE_EQ(F("I").AsFloat(), 123456.0);
  EXPECT_EQ(F("F").AsInteger(), 2);  // halves to even
  EXPECT_TRUE(F("B").AsBoolean());
  EXPECT_DOUBLE_EQ(F("D").AsDateTime(), EncodeDate(2005, 3, 1));
  // Variant equality also compares the kind of text against number, so this shows that an integer
  // field hands out a number and not its text.
  EXPECT_EQ(F("I").Value(), Variant(123456));
  EXPECT_EQ(F("D").Value().kind(), Variant::Kind::DateTime);
}

// The second row was loaded from an empty list, so all its flag bytes are zero and no memos are
// stored for it.
TEST_F(FieldsTest, FieldsWithoutValueAreNullAndEmpty) {
  ds.Next();
  for (const auto& field : ds.Fields()) {
    EXPECT_TRUE(field->IsNull()) << field->FieldName();
    EXPECT_TRUE(field->Value().IsNull()) << field->FieldName();
  }
  EXPECT_EQ(F("I").AsString(), "");
  EXPECT_EQ(F("I").AsInteger(), 0);
  EXPECT_FALSE(F("B").AsBoolean());
  EXPECT_EQ(F("D").DisplayText(), "");
  // The marker is in lower case when the memo is empty and in capitals when it has content, as the
  // previous test expects.
  EXPECT_EQ(F("M").DisplayText(), "(memo)");
}

// Texts go in with loose spacing or short forms and come back in the standard form: \" 42 \" reads
// as 42, \"f\" as False, and 7:30 gains a leading zero and seconds.
TEST_F(FieldsTest, WritesEveryTypeFromText) {
  ds.Edit();
  struct Case {
    const char* field;
    const char* input;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"S", "  new  ", "  new"},  // trailing blanks are the storage's business; kept up to the size
      {"SI", "-32768", "-32768"},
      {"I", " 42 ", "42"},
      {"L", "-9000000000", "-9000000000"},
      {"F", "3.25", "3.25"},
      {"C", "10", "10"},
      {"B", "f", "False"},
      {"D", "31.12.1999", "31.12.1999"},
      {"DT", "02.01.2000 7:30", "02.01.2000 07:30:00"},
      {"M", "new memo", "new memo"},
  };
  for (const Case& c : cases) {
    F(c.field).SetAsString(c.input);
    // A string field keeps blanks on both sides, so it is compared with the whole input and not
    // with the table's text.
    if (std::string(c.field) == "S") {
      EXPECT_EQ(F("S").AsString(), "  new  ");
    } else {
      EXPECT_EQ(F(c.field).AsString(), c.stored) << c.field;
    }
  }
  // Empty text means no value for these types, so it clears the field instead of raising a
  // conversion error.
  for (const char* field : {"SI", "I", "L", "F", "C", "B", "D", "DT"}) {
    F(field).SetAsString("");
    EXPECT_TRUE(F(field).IsNull()) << field;
  }
  // The memo written above is held as pending text until Post moves it into the row, so the stored
  // memo can be checked only after this.
  ds.Post();
  EXPECT_EQ(ds.StoredMemo(0, "M"), "new memo");
}

// Text that cannot be parsed gives EConvertError. A value that parses but does not suit the field
// gives EDatabaseError, which names the field.
TEST_F(FieldsTest, BadTextAndOutOfRangeValuesFailWithTheirMessages) {
  ds.Edit();
  ExpectError<EConvertError>([&] { F("I").SetAsString("12a"); }, "'12a' is not a valid integer value");
  ExpectError<EConvertError>([&] { F("L").SetAsString("1.5"); }, "'1.5' is not a valid integer value");
  ExpectError<EConvertError>([&] { F("F").SetAsString("abc"); }, "'abc' is not a valid floating point value");
  ExpectError<EConvertError>([&] { F("D").SetAsString("32.01.2005"); }, "'32.01.2005' is not a valid date");
  ExpectError<EConvertError>([&] { F("DT").SetAsString("01.01.2005 25:00"); },
                             "'01.01.2005 25:00' is not a valid date and time");
  ExpectError<EDatabaseError>([&] { F("B").SetAsString("maybe"); },
                              "'maybe' is not a valid boolean value for field 'B'");
  ExpectError<EDatabaseError>(
      [&] { F("SI").SetAsInteger(40000); },
      "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767");
  // 3e9 lies above the 32-bit limit of 2147483647, and the message must show it in full digits,
  // not in exponent form.
  ExpectError<EDatabaseError>(
      [&] { F("I").SetAsFloat(3e9); },
      "3000000000 is not a valid value for field 'I'. The allowed range is -2147483648 to "
      "2147483647");
  ExpectError<EDatabaseError>([&] { F("B").AsInteger(); }, "Cannot access field 'B' as type Integer");
  ExpectError<EDatabaseError>([&] { F("D").SetAsBoolean(true); }, "Cannot access field 'D' as type Boolean");
  // The row still holds \"text\" in S, so here it is the read that fails, not a write.
  ExpectError<EConvertError>([&] { static_cast<void>(F("S").AsInteger()); },
                             "'text' is not a valid integer value");
  // A refused value leaves the field as it was.
  EXPECT_EQ(F("I").AsInteger(), 123456);
  EXPECT_EQ(F("SI").AsInteger(), 12);
}

TEST_F(FieldsTest, NumbersConvertBetweenTheNumericClasses) {
  ds.Edit();
  // A tie goes to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4. Rounding halves up would
  // give 3 for the first.
  F("I").SetAsFloat(2.5);
  EXPECT_EQ(F("I").AsInteger(), 2);
  F("I").SetAsFloat(3.5);
  EXPECT_EQ(F("I").AsInteger(), 4);
  F("F").SetAsInteger(7);
  EXPECT_DOUBLE_EQ(F("F").AsFloat(), 7.0);
  // A string field takes numbers and booleans as text, so what is written as 0.5 reads back both
  // as \"0.5\" and as a number.
  F("S").SetAsFloat(0.5);
  EXPECT_EQ(F("S").AsString(), "0.5");
  EXPECT_DOUBLE_EQ(F("S").AsFloat(), 0.5);
  F("S").SetAsString("Yes");
  EXPECT_TRUE(F("S").AsBoolean());
  F("D").SetAsDateTime(EncodeDate(2001, 2, 3) + 0.75);
  EXPECT_DOUBLE_EQ(F("D").AsDateTime(), EncodeDate(2001, 2, 3));  // a date keeps whole days
  // Day 0 is 30.12.1899, so 1.5 is one day later at noon.
  F("DT").SetAsFloat(1.5);
  EXPECT_EQ(F("DT").AsString(), "31.12.1899 12:00:00");
}

TEST_F(FieldsTest, StringsAreCutToTheFieldSize) {
  ds.Edit();
  F("S").SetAsString("0123456789ABC");
  EXPECT_EQ(F("S").AsString(), "0123456789");
  // Each of these letters takes two bytes in UTF-8, so ten bytes hold five of them.
  F("S").SetAsString("абвгдеёжзий");  // stored as UTF-8 here: cut on a character boundary
  EXPECT_EQ(F("S").AsString(), "абвгд");
}

TEST(FieldsTranslation, StringFieldsTranslateBetweenStoredAndDisplayedText) {
  TMemoryDataSet ds({{"NAME", TFieldType::String, 10}});
  // Must be set before LoadRow, which translates the text as it stores it. Set later, the row
  // would already hold UTF-8 bytes.
  ds.StoreCp1251 = true;
  ds.LoadRow({"Иван"});
  ds.Open();
  TField& name = *ds.FieldByName("NAME");
  EXPECT_EQ(name.AsString(), "Иван");
  // The stored form has one byte per letter, four in all, where UTF-8 would need eight.
  EXPECT_EQ(ds.StoredText(0, "NAME"), "\xC8\xE2\xE0\xED");
  ds.Edit();
  // In CP1251 this letter is byte B8, which in UTF-8 would be a continuation byte. A cut that
  // steps back over such bytes would eat the whole value, so single-byte text has to be cut by
  // plain length.
  name.SetAsString("ёёёёёёёёёёё");  // one stored byte each, a continuation-like byte in CP1251
  EXPECT_EQ(name.AsString(), "ёёёёёёёёёё");
  name.SetAsString("Пётр Иванович");  // ten characters fit in ten stored bytes
  ds.Post();
  EXPECT_EQ(ds.StoredText(0, "NAME"), Utf8ToCp1251("Пётр Ивано"));
  EXPECT_EQ(name.AsString(), "Пётр Ивано");
  auto& field = dynamic_cast<TStringField&>(name);
  // With the translation off, the field returns the stored bytes as they are.
  field.Transliterate = false;
  EXPECT_EQ(name.AsString(), Utf8ToCp1251("Пётр Ивано"));
}

// The handler's flag tells display (true) from editing (false). It calls AsString itself, and the
// list of exactly two calls shows that AsString does not run the handler again.
TEST_F(FieldsTest, OnGetTextReplacesTheTextForDisplayAndEditing) {
  std::vector<bool> asked;
  F("S").OnGetText = [&](TField& sender, std::string& text, bool displayText) {
    asked.push_back(displayText);
    text = displayText ? "[" + sender.AsString() + "]" : sender.AsString();
  };
  EXPECT_EQ(F("S").DisplayText(), "[text]");
  EXPECT_EQ(F("S").Text(), "text");
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
}

TEST_F(FieldsTest, DisplayFormatsShapeTheDisplayText) {
  auto& amount = dynamic_cast<TFloatField&>(F("F"));
  amount.DisplayFormat = "0.00";
  EXPECT_EQ(amount.DisplayText(), "2.50");
  // While EditFormat is empty, the edit text follows DisplayFormat. Once it is set to \"0.0\"
  // below, the edit text becomes 2.5.
  EXPECT_EQ(amount.Text(), "2.50");
  amount.EditFormat = "0.0";
  EXPECT_EQ(amount.Text(), "2.5");
  auto& day = dynamic_cast<TDateTimeField&>(F("D"));
  // The slash in a format stands for the date separator, which is a point here, so the result has
  // no slashes.
  day.DisplayFormat = "yyyy/mm/dd";
  EXPECT_EQ(day.DisplayText(), "2005.03.01");
  auto& flag = dynamic_cast<TBooleanField&>(F("B"));
  // The text for true comes before the semicolon, the one for false after it. Input is matched
  // without regard to case, and the first letter is enough.
  flag.SetDisplayValues("Да;Нет");
  EXPECT_EQ(flag.DisplayText(), "Да");
  ds.Edit();
  flag.SetAsString("нет");
  EXPECT_FALSE(flag.AsBoolean());
  flag.SetAsString("д");
  EXPECT_TRUE(flag.AsBoolean());
}

TEST_F(FieldsTest, OnSetTextAndOnChangeAndOnValidate) {
  std::vector<std::string> log;
  // SetText leaves the storing to this handler, so the handler must write the value. It can call
  // SetAsString without calling itself, since that does not raise OnSetText.
  F("S").OnSetText = [&](TField& sender, const std::string& text) { sender.SetAsString(text + "!"); };
  F("S").OnChange = [&](TField& sender) { log.push_back("change " + sender.AsString()); };
  // Inside the handler the sender already reads as the proposed value, though it is not stored
  // yet. Throwing refuses it: the log shows -1 while the field still reads 5 afterwards.
  F("I").OnValidate = [&](TField& sender) {
    log.push_back("validate " + sender.AsString());
    if (sender.AsInteger() < 0) throw EDatabaseError("negative");
  };
  ds.Edit();
  F("S").SetText("hi");
  F("I").SetAsInteger(5);
  EXPECT_THROW(F("I").SetAsInteger(-1), EDatabaseError);
  EXPECT_EQ(F("I").AsInteger(), 5);
  EXPECT_EQ(log, (std::vector<std::string>{"change hi!", "validate 5", "validate -1"}));
}

TEST_F(FieldsTest, ReadOnlyFieldAndClosedSet) {
  F("S").ReadOnly = true;
  F("M").ReadOnly = true;
  EXPECT_FALSE(F("S").CanModify());
  // CanModify is asked while browsing: it is true for an ordinary field even before Edit is
  // called.
  EXPECT_TRUE(F("I").CanModify());
  ds.Edit();
  ExpectError<EDatabaseError>([&] { F("S").SetAsString("x"); }, "Field 'S' cannot be modified");
  ExpectError<EDatabaseError>([&] { F("M").SetAsString("x"); }, "Field 'M' cannot be modified");
  ds.Cancel();
  ds.Close();
  // This set is never opened. A field added by hand can still be read, giving null and empty text,
  // but cannot be changed.
  TMemoryDataSet closed(Columns());
  TIntegerField* id = closed.AddField<TIntegerField>("I");
  EXPECT_TRUE(id->IsNull());
  EXPECT_EQ(id->AsString(), "");
  EXPECT_FALSE(id->CanModify());
}

TEST_F(FieldsTest, ClearRemovesTheValue) {
  ds.Edit();
  F("I").Clear();
  // Clearing a memo leaves an empty pending text, which reads as null at once and replaces the
  // stored memo on Post.
  F("M").Clear();
  EXPECT_TRUE(F("I").IsNull());
  EXPECT_TRUE(F("M").IsNull());
  ds.Post();
  EXPECT_EQ(ds.StoredMemo(0, "M"), "");
  EXPECT_TRUE(F("I").IsNull());
}

TEST_F(FieldsTest, MemoStreamsReadAndWriteInPieces) {
  std::unique_ptr<TStream> reader = ds.CreateBlobStream(&F("M"), TBlobStreamMode::Read);
  // Five zeroed bytes for a read of four, so the last one ends the string.
  char part[5] = {};
  EXPECT_EQ(reader->Read(part, 4), 4);
  EXPECT_EQ(std::string(part), "memo");
  EXPECT_EQ(reader->Size(), 9);
  reader.reset();
  // The state is checked when the stream is created, before anything could be written.
  ExpectError<EDatabaseError>([&] { ds.CreateBlobStream(&F("M"), TBlobStreamMode::Write); },
                              "Dataset not in edit or insert mode");
  ds.Edit();
  {
    // The inner block matters: the stream hands its text to the data set when it is destroyed, so
    // the checks below would still see the old memo if the writer were alive.
    std::unique_ptr<TStream> writer = ds.CreateBlobStream(&F("M"), TBlobStreamMode::Write);
    writer->WriteText("first ");
    writer->WriteText("second");
  }
  EXPECT_TRUE(ds.Modified());
  auto& memo = dynamic_cast<TMemoField&>(F("M"));
  EXPECT_TRUE(memo.Modified);
  EXPECT_EQ(F("M").AsString(), "first second");
  // Cancel drops the pending text, so the memo reads from the stored row again.
  ds.Cancel();
  EXPECT_FALSE(memo.Modified);
  EXPECT_EQ(F("M").AsString(), "memo text");
  EXPECT_EQ(dynamic_cast<TBlobField&>(F("BL")).BlobSize(), 3);
}

TEST_F(FieldsTest, ValueAndSetValueCarryTypedValues) {
  ds.Edit();
  F("I").SetValue(Variant(77));
  // Text given to a float field is converted, so it reads back as the number 1.25. An empty
  // Variant clears the field.
  F("F").SetValue(Variant("1.25"));
  F("B").SetValue(Variant(false));
  F("S").SetValue(Variant());
  EXPECT_EQ(F("I").Value(), Variant(77));
  EXPECT_EQ(F("F").Value(), Variant(1.25));
  EXPECT_EQ(F("B").Value(), Variant(false));
  EXPECT_TRUE(F("S").Value().IsNull());
  EXPECT_EQ(F("I").NewValue(), Variant(77));
  // The old value comes from the copy of the row taken when editing began, so it survives the
  // write of 77.
  EXPECT_EQ(F("I").OldValue(), Variant(123456));
}

TEST(DbStream, MemoryStreamSeeksWritesOverAndTruncates) {
  TMemoryStream stream("hello world");
  EXPECT_EQ(stream.Size(), 11);
  // Five back from the end of eleven is position 6, the start of \"world\". Writing six characters
  // there replaces five and extends the stream by one.
  EXPECT_EQ(stream.Seek(-5, TSeekOrigin::End), 6);
  stream.WriteText("there!");
  EXPECT_EQ(stream.Data(), "hello there!");
  stream.Seek(5, TSeekOrigin::Beginning);
  // Cuts at the current position, which is why the seek to 5 comes first.
  stream.Truncate();
  EXPECT_EQ(stream.ReadAll(), "hello");
  char c = 0;
  EXPECT_EQ(stream.Read(&c, 1), 0);  // at the end
  // Seeking past the end is allowed: from length 5 this gives position 7. The next write fills the
  // gap with two zero bytes, and the explicit length 8 keeps them in the expected string.
  stream.Seek(2, TSeekOrigin::End);
  stream.WriteText("!");
  EXPECT_EQ(stream.Data(), std::string("hello\0\0!", 8));
  // A seek before the start stops at 0 and raises no error.
  EXPECT_EQ(stream.Seek(-100, TSeekOrigin::Current), 0);
}

TEST(DbDateTime, DayNumbersAndTexts) {
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0);
  EXPECT_DOUBLE_EQ(EncodeDate(1980, 1, 1), 29221);  // Julian day 2,444,240 less 2,415,019
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 29), -1);
  const DateParts d = DecodeDate(EncodeDate(2024, 2, 29));
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 2);
  EXPECT_EQ(d.day, 29);
  // The last valid day is valid up to its end, so noon on it must still decode.
  EXPECT_EQ(DecodeDate(EncodeDate(9999, 12, 31) + 0.5).year, 9999);
  EXPECT_EQ(DecodeDate(EncodeDate(1, 1, 1)).year, 1);
  // One day outside either end, magnitudes no integer type holds, and a value that is not a
  // number. The range must be tested before any conversion to an integer, which C++ leaves
  // undefined for such values.
  for (const double outside : {EncodeDate(1, 1, 1) - 1, EncodeDate(9999, 12, 31) + 1, 1e58, -1e300,
                               std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_THROW(DecodeDate(outside), EConvertError) << outside;
  }
  const TimeParts t = DecodeTime(EncodeTime(23, 59, 58, 999));
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 58);
  EXPECT_EQ(t.millisecond, 999);
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  // A time of midnight is left out of the text.
  EXPECT_EQ(DateTimeToStr(EncodeDate(2000, 1, 2)), "02.01.2000");
  EXPECT_DOUBLE_EQ(StrToDateTime(" 02.01.2000 "), EncodeDate(2000, 1, 2));
  EXPECT_DOUBLE_EQ(StrToDateTime("02.01.2000 12:00:00"), EncodeDate(2000, 1, 2) + 0.5);
  // A time needs at least hours and minutes; a lone hour is refused.
  EXPECT_THROW(StrToDateTime("02.01.2000 12"), EConvertError);
  EXPECT_DOUBLE_EQ(Today(), std::trunc(Now()));
}

TEST(DbVariant, ConversionsAndComparison) {
  EXPECT_EQ(Variant().AsString(), "");
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);
  EXPECT_EQ(Variant("12").AsInteger(), 12);
  EXPECT_DOUBLE_EQ(Variant("1.5").AsFloat(), 1.5);
  EXPECT_TRUE(Variant("true").AsBoolean());
  // Numbers compare by value whatever their kind, but a number never equals its text.
  EXPECT_EQ(Variant(3), Variant(3.0));
  EXPECT_FALSE(Variant(3) == Variant("3"));
  EXPECT_EQ(Variant(), Variant());
  EXPECT_EQ(Variant::ArrayOf({1, "a"}).Items().size(), 2u);
  // Caught by hand because ExpectError belongs to the fixture, which this test does not use.
  try {
    Variant().AsFloat();
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (Null) into type (Double)");
  }
  EXPECT_THROW(Variant("x").AsInteger(), EConvertError);
}

}  // namespace
}  // namespace orvex::test
