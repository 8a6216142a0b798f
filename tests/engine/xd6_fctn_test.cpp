// The built-in functions, the named constants, the table-bound functions and
// the field variables, evaluated through expression texts against a small
// OEM-stored table with C, N, D, L and M fields.
#include "engine/query/xd6_fctn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/query/xd6_trans.h"
#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_dbf.h"
#include "platform/ansi_locale.h"
#include "platform/blanks.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/sysutils.h"
#include "tests/engine/dbf_bytes.h"
#include "tests/support/test_support.h"

namespace {

using orvex::test::DbfImage;
using orvex::test::TempDir;
using orvex::test::WriteFile;

// Display (UTF-8) text to the table's stored form, CP866.
std::string Oem(const std::string& utf8) {
  // AnsiToOemStr expects CP1251 bytes, so the UTF-8 of the source has to be converted first. The
  // result has one byte per character: "Иванов Пётр" takes 11 bytes of the 20 in NAME, which
  // leaves the nine blanks the tests append.
  return AnsiToOemStr(orvex::Utf8ToCp1251(utf8));
}

// The table PAY.DBF (version 0x83 with a .dbt memo file):
//
//   field   type  len  record 1                 record 2 (deleted)
//   NAME    C     20   "Иванов Пётр" (OEM)      "abc"
//   SUMMA   N     10.2 1234.50                  blank
//   DATEPL  D     8    20050201                 blank
//   OK      L     1    T                        F
//   NOTE    M     10   "Первая\0хвост" (OEM)    no memo
class FunctionsTest : public ::testing::Test {
 protected:
  // The table is first written as raw bytes and then opened. The memo text goes in through the
  // table itself, because its block number has to end up in the NOTE field of record 1.
  void SetUp() override {
    DbfImage image(
        0x83,
        {{"NAME", 'C', 20}, {"SUMMA", 'N', 10, 2}, {"DATEPL", 'D', 8}, {"OK", 'L', 1}, {"NOTE", 'M', 10}});
    image.Add({Oem("Иванов Пётр"), "   1234.50", "20050201", "T", ""});
    // The last argument marks the record as deleted; the empty strings become blank fields.
    image.Add({"abc", "", "", "F", ""}, true);
    WriteFile(dir.file("pay.dbf"), image.Bytes());
    std::string dbt(512, '\0');
    dbt[0] = 1;  // next free block
    WriteFile(dir.file("pay.dbt"), dbt);

    table = std::make_unique<XDO_dBaseFld>(dir.file("pay.dbf"), false, true);
    link = table->ExpLink();
    table->GoTo(1);
    // The zero byte is added as a separate one-character string, since a literal would end at it.
    // A memo's value stops there, so "tail" must never show up in a result.
    const std::string memo = Oem("Первая") + std::string(1, '\0') + "tail";
    // WriteMemo comes before WriteRecord so that the record saved below carries the reference to
    // the memo; the second GoTo(1) then reads the record back.
    table->WriteMemo(5, memo.data(), memo.size());
    table->WriteRecord(1);
    table->GoTo(1);
  }

  // The value of text on record `record`, rendered as in the case tables.
  std::string Eval(const std::string& text, int record = 1) {
    // The handler is built inside the try block, so errors in the expression text are rendered
    // just like errors of evaluation. The "!" in front lets a case table hold an expected message
    // as an ordinary string.
    table->GoTo(record);
    try {
      TxdExpHandler handler(link, text);
      orvex::ExpValue value;
      // Render takes value by reference and so sees what Evaluate stored. It copies the text into
      // a string of its own while the handler still exists, because the text may be only a view
      // into storage of the handler or the record buffer.
      return Render(handler.Evaluate(value), value);
    } catch (const orvex::Error& e) {
      return std::string("!") + e.what();
    }
  }

  // "." whatever the system decimal separator is.
  static std::string Decimal(double x) {
    char buffer[32];
    // Fifteen significant digits print a day number such as 2453403 in full, which the exact
    // comparison of "D:" results relies on. The separator comes from the C library's locale and
    // not from orvex::DecimalSeparator.
    std::snprintf(buffer, sizeof buffer, "%.15g", x);
    return buffer;
  }

  // The type letter is part of the text, so a right value of the wrong type still fails. An Empty
  // result that is not null gives "E?", and a type without a case gives "?" with its number;
  // neither can match by accident.
  static std::string Render(TxdExpType type, const orvex::ExpValue& value) {
    switch (type) {
      case TxdExpType::Text:
        return "T:'" + std::string(value.Text()) + "'";
      case TxdExpType::Memo:
        return "M:'" + std::string(value.Text()) + "'";
      case TxdExpType::Number:
        return "N:" + Decimal(value.Number());
      case TxdExpType::Date:
        return "D:" + Decimal(value.Number());
      case TxdExpType::Boolean:
        return value.Boolean() ? "L:.T." : "L:.F.";
      case TxdExpType::Empty:
        return value.IsNull() ? "E" : "E?";
      default:
        return "?" + std::to_string(static_cast<int>(type));
    }
  }

  // expected is a std::string because some expected values are put together at run time or contain
  // a zero byte, which a plain C string would cut off.
  struct Case {
    const char* text;
    std::string expected;
    int record = 1;
  };

  // Numbers compare to 1e-12 relative; everything else exactly.
  void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const std::string got = Eval(c.text, c.record);
      // rfind with position 0 tests for a prefix. Unless both texts start with "N:", the whole
      // strings are compared, so an error message in place of a number is reported as it stands.
      if (c.expected.rfind("N:", 0) == 0 && got.rfind("N:", 0) == 0) {
        const double want = std::stod(c.expected.substr(2));
        const double have = std::stod(got.substr(2));
        // Up to 1 the tolerance is absolute, above that it grows with the value. It has to absorb
        // the 15-digit output: pi arrives as 3.14159265358979 and is about 3e-15 away from the
        // expected 3.141592653589793.
        EXPECT_NEAR(have, want, 1e-12 * std::max(1.0, std::fabs(want))) << c.text;
      } else {
        EXPECT_EQ(got, c.expected) << c.text;
      }
    }
  }

  // Members are destroyed in reverse order, so with dir declared first the table is gone before
  // its directory. link belongs to the table and must not be used after it.
  TempDir dir;
  std::unique_ptr<XDO_dBaseFld> table;
  TxdExpUserLink* link = nullptr;
};

// CEILING(3000000000) fails because the result does not fit 32 bits. MOD cuts both operands to
// whole numbers first: MOD(7.9,3.9) is 7 mod 3 = 1, and 0.5 becomes a zero divisor. Its sign
// follows the first operand. RTOD(9*10^307) overflows when multiplied by about 57.3. PI works as a
// function and as a constant.
TEST_F(FunctionsTest, Numbers) {
  Check({
      {"ABS(-2.5)", "N:2.5"},
      {"ABS('a')", "!Number needed for Argument 1 of ABS"},
      {"ABS()", "!Number needed for Argument 1 of ABS"},
      {"ACOS(1)", "N:0"},
      {"ACOS(1.5)", "!Argument for ACOS must be -1 to +1"},
      {"ASIN(-2)", "!Argument for ASIN must be -1 to +1"},
      {"ASIN(1)", "N:1.5707963267948966"},
      {"ATAN(1)", "N:0.7853981633974483"},
      {"ATN2(1,0)", "N:1.5707963267948966"},
      {"ATN2(0,-1)", "N:3.141592653589793"},
      {"CEILING(1.2)", "N:2"},
      {"CEILING(-1.2)", "N:-1"},
      {"CEILING(3000000000)", "!Invalid floating point operation"},
      {"FLOOR(-1.2)", "N:-2"},
      {"FLOOR(7)", "N:7"},
      {"INT(-2.7)", "N:-2"},
      {"COS(0)", "N:1"},
      {"SIN(0)", "N:0"},
      {"TAN(0)", "N:0"},
      {"DTOR(180)", "N:3.141592653589793"},
      {"RTOD(PI())", "N:180"},
      {"RTOD(9*10^307)", "!Floating point overflow"},
      {"LOG(0)", "!Argument for LOG must be > 0"},
      {"LOG(1)", "N:0"},
      {"LOG10(100)", "N:2"},
      {"LOG10(-1)", "!Argument for LOG10 must be > 0"},
      {"MOD(7,3)", "N:1"},
      {"MOD(-7,3)", "N:-1"},
      {"MOD(7,-3)", "N:1"},
      {"MOD(7.9,3.9)", "N:1"},
      {"MOD(1,0.5)", "!Division by zero"},
      {"PI()", "N:3.141592653589793"},
      {"PI", "N:3.141592653589793"},
      {"TRUE", "L:.T."},
      {"FALSE", "L:.F."},
  });
}

// At 10 % two payments of 100 grow to 100*(1.21-1)/0.1 = 210. Payment time 1 adds one more period,
// 210*1.1 = 231, and a starting sum of 1000 adds 1000*1.21 = 1210, giving 1420. Rate 0 needs its
// own path, because the formula divides by the rate. 11^100, about 1.4e104, would fit a double and
// is still refused, while in PV the vanishing 2^-5000 simply counts as 0.
TEST_F(FunctionsTest, AnnuitiesFollowTheirFormulas) {
  Check({
      {"FV(100,0,10)", "N:1000"},
      {"FV(100,0.1,2)", "N:210"},
      {"FV(100,0.1,2,0,1)", "N:231"},
      {"FV(100,0.1,2,1000)", "N:1420"},
      {"FV(100,0.00001,2)", "N:200.001"},
      {"FV(100,0.1,2,0,2)", "!Argument for FV PaymentTime must be 0 or 1"},
      {"FV(100,-1,2)", "!Invalid floating point operation"},
      {"FV(1,10,100)", "!Invalid floating point operation"},
      {"PV(100,0,10)", "N:1000"},
      {"PV(100,0.1,2)", "N:173.55371900826447"},
      {"PV(100,0.1,2,0,1)", "N:190.9090909090909"},
      {"PV(100,0.1,2,0,-3)", "!Argument for PV PaymentTime must be 0 or 1"},
      {"PV(100,-2,2)", "!Invalid floating point operation"},
      {"PV(100,1,5000)", "N:100"},
  });
}

// AT counts overlapping matches, so the second 'ana' in 'banana' is at 4; asked for a fifth 'a' it
// gives the last, at 6. CHR rounds halves to even: 64.5 gives 64, 65.5 gives 66. LEFT pads to the
// length, RIGHT does not, and RIGHT with 0 returns the whole text. SOUNDEX differs from the common
// rule: a vowel does not separate equal codes (T520, not T522), and the first letter does not
// swallow a following equal code (P123, not P236).
TEST_F(FunctionsTest, TextsAndPositions) {
  Check({
      {"ALLTRIM('  ab  ')", "T:'ab'"},
      {"LTRIM('  a ')", "T:'a '"},
      {"TRIM(' a '+CHR(9)+' ')", "T:' a'"},
      {"RTRIM('a  ')", "T:'a'"},
      {"ASC('A')", "N:65"},
      {"ASC('')", "N:0"},
      {"ASC(CHR(200))", "N:200"},
      {"AT('a','banana')", "N:2"},
      {"AT('a','banana',2)", "N:4"},
      {"AT('a','banana',5)", "N:6"},
      {"AT('ana','banana',2)", "N:4"},
      {"AT('x','banana')", "N:0"},
      {"AT('a','banana',0)", "N:0"},
      {"AT('','banana')", "N:0"},
      {"AT('a','banana','2')", "N:2"},
      {"AT(1,'banana')", "!Text needed for Argument 1 of AT"},
      {"ATC('AN','banana')", "N:2"},
      {"ATC('an','BANANA',2)", "N:4"},
      {"CHR(65)", "T:'A'"},
      {"CHR(65.5)", "T:'B'"},
      {"CHR(64.5)", "T:'@'"},
      {"CHR(256)", "!A Byte value is required but invalid"},
      {"CHR(-1)", "!A Byte value is required but invalid"},
      {"LEFT('ab',5)", "T:'ab   '"},
      {"LEFT('abc',2)", "T:'ab'"},
      {"LEFT('abc',0.005)", "T:''"},
      {"LEFT('abc',-3)", "T:''"},
      {"LEFT('a',2000000)", "!Text result of LEFT is longer than 1048576 characters"},
      {"RIGHT('abc',0)", "T:'abc'"},
      {"RIGHT('abc',2)", "T:'bc'"},
      {"RIGHT('abc',5)", "T:'abc'"},
      {"SUBSTR('abcdef',3,2)", "T:'cd'"},
      {"SUBSTR('abcdef',0)", "T:''"},
      {"SUBSTR('abcdef',5)", "T:'ef'"},
      {"SUBSTR('abcdef',5,10)", "T:'ef'"},
      {"SUBSTR('abcdef',7)", "T:''"},
      {"SUBSTR('abcdef',-2,2)", "T:'ab'"},
      {"SUBSTR('abcdef',2,0)", "T:''"},
      {"LEN('abc')", "N:3"},
      {"LEN('')", "N:0"},
      {"LEN(NAME)", "N:20"},
      {"LEN(NOTE)", "N:6"},
      {"LEN(5)", "!Text needed for Argument 1 of LEN"},
      {"SPACE(3)", "T:'   '"},
      {"SPACE(-1)", "T:''"},
      {"SPACE(2000000)", "!Text result of SPACE is longer than 1048576 characters"},
      {"VAL('12.5')", "N:12.5"},
      {"VAL(' 7 ')", "N:7"},
      {"VAL('')", "N:0"},
      {"VAL('12abc')", "N:0"},
      {"UPPER('abc')", "T:'ABC'"},
      {"LOWER('ABC')", "T:'abc'"},
      {"PROPER([hello wORLD o'neil x1y a-b])", "T:'Hello World O'neil X1y A-B'"},
      {"SOUNDEX('Robert')", "T:'R163'"},
      {"SOUNDEX('Tymczak')", "T:'T520'"},
      {"SOUNDEX('Pfister')", "T:'P123'"},
      {"SOUNDEX('lee')", "T:'L000'"},
      {"SOUNDEX('')", "T:'0000'"},
  });
}

// An odd blank goes to the right in PADC: three blanks split into one and two. Text longer than
// the width is not cut, and a width of 3.5 becomes 4. STRTRAN goes on after each match, so 'aaa'
// holds 'aa' once, and a replacement that is no text counts as empty. The nested calls check that
// the inner result survives the work of the outer function.
TEST_F(FunctionsTest, PaddingAndReplacing) {
  Check({
      {"PADC('ab',5)", "T:' ab  '"},
      {"PADL('ab',5)", "T:'   ab'"},
      {"PADR('ab',4,'*')", "T:'ab**'"},
      {"PADL(5,3,'0')", "T:'005'"},
      {"PADR(.T.,2)", "T:'T '"},
      {"PADL('abcd',2)", "T:'abcd'"},
      {"PADL('ab',3.5)", "T:'  ab'"},
      {"PADL(5,3,'00')", "!A Char value is required but invalid"},
      {"PADL(5,3,1)", "!A Char value is required but invalid"},
      {"PADC()", "!Value needed for Argument 1 of Pad"},
      {"PADC('a')", "!Number needed for Argument 2 of PADC"},
      {"STRTRAN('abcabc','b','X')", "T:'aXcaXc'"},
      {"STRTRAN('abcabc','b')", "T:'acac'"},
      {"STRTRAN('abcabc','b','X',2)", "T:'abcaXc'"},
      {"STRTRAN('abcabc','b','X',1,1)", "T:'aXcabc'"},
      {"STRTRAN('aaa','aa','b')", "T:'ba'"},
      {"STRTRAN('','a','b')", "T:''"},
      {"STRTRAN('abc','','x')", "T:'abc'"},
      {"STRTRAN('abc','b',5)", "T:'ac'"},
      {"STRTRAN(STRTRAN('abc','a','x'),'b','y')", "T:'xyc'"},
      {"PADL(PADR('a',2,'-'),4,'+')", "T:'++a-'"},
  });
}

// Without a width STR uses 10 characters, and a number that does not fit becomes asterisks. A half
// is rounded up here, 2.5 to 3, unlike in CHR. STRZERO only turns the leading blanks of the STR
// text into zeros, so the minus sign stays next to the digit: '  -5' becomes '00-5'.
TEST_F(FunctionsTest, NumbersAsText) {
  Check({
      {"STR(3.14159,6,2)", "T:'  3.14'"},
      {"STR(123456,3)", "T:'***'"},
      {"STR(5)", "T:'         5'"},
      {"STR(2.5,3)", "T:'  3'"},
      {"STR(-1.5,5,1)", "T:' -1.5'"},
      {"STR(1,-1)", "T:''"},
      {"STR(1,4,2.5)", "T:'1.00'"},
      {"STR(SUMMA,10,2)", "T:'   1234.50'"},
      {"STR(10^20,23,1)", "T:'100000000000000000000.0'"},
      {"STR(1.5,22,20)", "T:'1.50000000000000000000'"},
      {"STR('a')", "!Number needed for Argument 1 of STR"},
      {"STRZERO(7,3)", "T:'007'"},
      {"STRZERO(-5,4)", "T:'00-5'"},
      {"STRZERO(12345,3)", "T:'***'"},
  });
}

// The default width comes from the link each time the function is evaluated without a width
// argument; a handler without a link falls back to 10. The link belongs to this test's table, so
// the changed width does not reach other tests.
TEST_F(FunctionsTest, StrWithoutWidthUsesTheLink) {
  link->StrWidth = 4;
  EXPECT_EQ(Eval("STR(5)"), "T:'   5'");
  link->StrWidth = -1;  // the first argument's length: SUMMA is 10 wide
  // The value 1234.50 is rounded to 1235, as no decimals are asked for, and then filled up to the
  // ten characters of SUMMA.
  EXPECT_EQ(Eval("STR(SUMMA)"), "T:'      1235'");
  TxdExpHandler unlinked(nullptr, "STR(5)");
  orvex::ExpValue value;
  unlinked.Evaluate(value);
  EXPECT_EQ(value.Text(), "         5");
}

// VAL and the text of a number in PADL follow the system decimal separator;
// STR writes "." whatever it is, as index keys need.
TEST_F(FunctionsTest, DecimalSeparator) {
  // The separator is a global of the process and has to be put back for the tests that follow.
  // Check reports through EXPECT macros, which do not leave the function, so the last line also
  // runs after a mismatch.
  const char saved = orvex::DecimalSeparator;
  orvex::DecimalSeparator = ',';
  Check({
      {"VAL('12,5')", "N:12.5"},
      {"VAL('12.5')", "N:0"},
      {"STR(1.5,4,1)", "T:' 1.5'"},
      {"PADL(1.5,4)", "T:' 1,5'"},
  });
  orvex::DecimalSeparator = saved;
}

TEST_F(FunctionsTest, Dates) {
  const std::string day = "D:2453403";  // 2005-02-01
  // There are two forms of "no date": CTOD('') gives 1e+100, while a blank field or a text such as
  // '   ' gives 0. Both have weekday 0 and turn into blanks. DOW counts from Sunday as 1, so
  // Tuesday 2005-02-01 is 3. DTOC switches to year-month-day order only for the number 1; the text
  // '1' is ignored. Month 13 in the eight-digit form gives 0, but 'x' is an error.
  Check({
      {"CTOD('')", "D:1e+100"},
      {"CTOD('01.02.2005')", day},
      {"CTOD('20050201')", day},
      {"CTOD('20051332')", "D:0"},
      {"CTOD('   ')", "D:0"},
      {"CTOD('00000000')", "D:0"},
      {"CTOD('x')", "!'x' is not a valid date"},
      {"CTOD(1)", "!Text needed for Argument 1 of CTOD"},
      {"DATEPL", day},
      {"DATEPL", "D:0", 2},
      {"DOW(DATEPL)", "N:3"},
      {"DOW(CTOD(''))", "N:0"},
      {"DOW(DATEPL)", "N:0", 2},
      {"DTOC(DATEPL)", "T:'01.02.2005'"},
      {"DTOC(DATEPL,1)", "T:'20050201'"},
      {"DTOC(DATEPL,'1')", "T:'01.02.2005'"},
      {"DTOC(CTOD(''))", "T:'          '"},
      {"DTOC(DATEPL,1)", "T:'        '", 2},
      {"DTOS(DATEPL)", "T:'20050201'"},
      {"DTOS(DATEPL)", "T:'        '", 2},
      {"DTOS(CTOD(''))", "T:'        '"},
      {"DTOS(10^300)", "T:'        '"},
      // Date arithmetic can leave the years 1 to 9999, which have no text.
      {"DTOS(CTOD('01.01.0001'))", "T:'00010101'"},
      {"DTOS(CTOD('31.12.9999'))", "T:'99991231'"},
      {"DTOS(CTOD('31.12.9999')+1)", "!Argument for DTOS must be a date of the years 1 to 9999"},
      {"DTOS(DATEPL+3000000)", "!Argument for DTOS must be a date of the years 1 to 9999"},
      {"DTOC(CTOD('01.01.0001')-1)", "!Argument for DTOC must be a date of the years 1 to 9999"},
      {"DTOC(1,1)", "!Argument for DTOC must be a date of the years 1 to 9999"},
      {"DTOS('x')", "!Date needed for Argument 1 of DTOS"},
  });
  // Today's date has no fixed expected text, so it is checked outside the case table against the
  // date class.
  EXPECT_EQ(Eval("DATE()"), "D:" + std::to_string(DBFDate().TodayDay()));
}

// IIF and INLIST evaluate only what they need: LOG(0) would fail, but it stands in the branch not
// taken or after the match. INLIST ignores trailing blanks on one side only. BETWEEN accepts
// numbers as bounds for a date, here 12345000, while MAX and MIN insist on one type. DESCEND
// replaces each byte by 256 minus its value, so 'A' (65) becomes 191 and byte 0 stays 0; numbers
// are negated, but a date stays positive.
TEST_F(FunctionsTest, LogicAndComparisons) {
  Check({
      {"IIF(.T.,'a','b')", "T:'a'"},
      {"IIF(OK,1,2)", "N:2", 2},
      {"IIF(.F.,'a')", "E"},
      {"IIF(.T.,1,LOG(0))", "N:1"},
      {"IIF(1,'a','b')", "!Boolean needed for Argument 1 of IIF"},
      {"INLIST('a  ','b','a')", "L:.T."},
      {"INLIST('a','a  ')", "L:.F."},
      {"INLIST(2,1,2)", "L:.T."},
      {"INLIST(2,'2')", "L:.F."},
      {"INLIST(.T.,.F.)", "L:.F."},
      {"INLIST()", "L:.F."},
      {"INLIST(1,1,LOG(0))", "L:.T."},
      {"BETWEEN(5,1,10)", "L:.T."},
      {"BETWEEN(10,1,10)", "L:.T."},
      {"BETWEEN(11,1,10)", "L:.F."},
      {"BETWEEN('b','a','c')", "L:.T."},
      {"BETWEEN('ab','a','ab')", "L:.T."},
      {"BETWEEN(DATEPL,CTOD('01.01.2005'),SUMMA*10000)", "L:.T."},
      {"BETWEEN(5,'a','c')", "!Number needed for Argument 2 of BETWEEN"},
      {"BETWEEN()", "!Any needed for Argument 1 of BETWEEN"},
      {"MAX(1,2)", "N:2"},
      {"MAX(3,1,2)", "N:3"},
      {"MAX(MAX(1,5),MAX(3,2))", "N:5"},
      {"MIN('b','a','c')", "T:'a'"},
      {"MAX(.F.,.T.)", "L:.T."},
      {"MIN(DATEPL,CTOD('01.01.2006'))", "D:2453403"},
      {"MAX(CHR(200),'a')", "T:'\xC8'"},
      {"MAX(1,DATE())", "!All arguments for Max() must be of the same type"},
      {"MIN('a',1)", "!All arguments for Min() must be of the same type"},
      {"MAX()", "!A value is required for Max()"},
      {"MIN()", "!A value is required for Min()"},
      {"EMPTY(CTOD(''))", "L:.T."},
      {"EMPTY(DATEPL)", "L:.T.", 2},
      {"EMPTY(DATEPL)", "L:.F."},
      {"EMPTY(0)", "L:.T."},
      {"EMPTY(SUMMA)", "L:.T.", 2},
      {"EMPTY('  ')", "L:.T."},
      {"EMPTY('')", "L:.T."},
      {"EMPTY(' a')", "L:.F."},
      {"EMPTY(.F.)", "L:.T."},
      {"EMPTY(OK)", "L:.F."},
      {"EMPTY()", "L:.F."},
      {"DESCEND('A')", "T:'\xBF'"},
      {"DESCEND(CHR(0)+CHR(1))", std::string("T:'") + '\0' + "\xFF'"},
      {"DESCEND(0)", "N:0"},
      {"DESCEND(5)", "N:-5"},
      {"DESCEND(DATEPL)", "D:2778405"},
      {"DESCEND(CTOD(''))", "D:1e+100"},
      {"DESCEND(.T.)", "L:.F."},
      {"DESCEND()", "L:.F."},
  });
}

// Field names are found in either case. For an unknown name FIELDNO answers 0, whereas TYPE raises
// an error.
TEST_F(FunctionsTest, TableBoundFunctions) {
  Check({
      {"RECNO()", "N:1"},
      {"RECNO()", "N:2", 2},
      {"DELETED()", "L:.F."},
      {"DELETED()", "L:.T.", 2},
      {"BOF()", "L:.F."},
      {"EOF()", "L:.F."},
      {"TYPE('summa')", "T:'N'"},
      {"TYPE('NOTE')", "T:'M'"},
      {"TYPE(1)", "!Text needed for Argument 1 of TYPE"},
      {"FIELDNO('datepl')", "N:3"},
      {"FIELDNO('nope')", "N:0"},
  });
  // Only the start of the message and the upper-cased name are checked, so the wording in between
  // may change.
  const std::string missing = Eval("TYPE('nope')");
  EXPECT_EQ(missing.rfind("!There is no field name ", 0), 0u) << missing;
  EXPECT_NE(missing.find("NOPE"), std::string::npos) << missing;

  // Stepping on from the last record reaches the end of the file. The handler is used directly
  // because Eval would first move to a record and lose that position.
  table->GoTo(XDO_dBaseDBF::kLast);
  table->GoTo(XDO_dBaseDBF::kNext);
  TxdExpHandler eof(link, "EOF()");
  orvex::ExpValue value;
  eof.Evaluate(value);
  EXPECT_TRUE(value.Boolean());
}

// A character field keeps its trailing blanks, a blank number reads as 0, and a memo field yields
// Text, not Memo, ending at the zero byte. The table name may stand in front with a dot or an
// arrow.
TEST_F(FunctionsTest, FieldVariables) {
  Check({
      {"NAME", "T:'" + Oem("Иванов Пётр") + std::string(9, ' ') + "'"},
      {"NAME", "T:'abc" + std::string(17, ' ') + "'", 2},
      {"SUMMA", "N:1234.5"},
      {"SUMMA", "N:0", 2},
      {"OK", "L:.T."},
      {"OK", "L:.F.", 2},
      {"NOTE", "T:'" + Oem("Первая") + "'"},
      {"NOTE", "T:''", 2},
      {"PAY.SUMMA", "N:1234.5"},
      {"pay->summa", "N:1234.5"},
      {"Summa", "N:1234.5"},
  });

  // The plain and the qualified name must lead to the same object, so two handlers that write the
  // field differently share one variable.
  const auto* name = dynamic_cast<TxdlDBFFieldVars*>(link->FindFieldVar("NAME"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->GetNames(), "NAME;PAY.NAME");
  EXPECT_EQ(name->GetKind(), 17);
  EXPECT_EQ(name->Length(), 20);
  EXPECT_EQ(link->FindFieldVar("PAY.NAME"), name);

  // A character field is a view into the record buffer: nothing is copied.
  TxdExpHandler handler(link, "NAME");
  orvex::ExpValue value;
  handler.Evaluate(value);
  // Comparing addresses shows there is no copy; equal content alone would not. It follows that the
  // value changes when the table moves to another record.
  EXPECT_EQ(value.Text().data(), table->RecordBuffer() + table->Field(1)->Offset);

  // A numeric field holding no number fails with the table's message.
  table->SetRawByName("SUMMA", "12x");
  TxdExpHandler summa(link, "SUMMA");
  try {
    summa.Evaluate(value);
    // Without this line a call that does not throw would let the test pass unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const orvex::Error& e) {
    EXPECT_STREQ(e.what(), "Invalid numeric value in field PAY->SUMMA (       12x)");
  }
}

// Fields of a type letter the language has no type for read as Memo text.
TEST(FieldVariableTypes, UnusualLetterIsMemo) {
  TempDir dir;
  DbfImage image(0x03, {{"CODE", 'X', 4}});
  image.Add({"ab"});
  WriteFile(dir.file("odd.dbf"), image.Bytes());
  XDO_dBaseFld table(dir.file("odd.dbf"), false, false);
  table.GoTo(1);
  TxdExpHandler handler(table.ExpLink(), "CODE");
  orvex::ExpValue value;
  EXPECT_EQ(handler.Evaluate(value), TxdExpType::Memo);
  // The field is four bytes wide, yet the value is only "ab": trailing blanks are dropped here,
  // unlike in a C field.
  EXPECT_EQ(value.Text(), "ab");
}

// A C field longer than 255 keeps the high byte of its length in the
// descriptor's decimal count; the variable's length is the whole length.
TEST(FieldVariableLength, LongCharacterField) {
  TempDir dir;
  // 300 is 1*256 + 44, so the length byte holds 44 and the decimal count holds 1.
  DbfImage image(0x03, {{"TEXT", 'C', 300}});
  // The last byte differs from the rest, so RIGHT(TEXT,2) gives "xy" only if all 300 bytes are
  // used; a length of 44 would give "xx".
  image.Add({std::string(299, 'x') + "y"});
  WriteFile(dir.file("long.dbf"), image.Bytes());
  XDO_dBaseFld table(dir.file("long.dbf"), false, false);
  table.GoTo(1);
  TxdUserDefFieldVar* text = table.ExpLink()->FindFieldVar("LONG.TEXT");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Length(), 300);
  TxdExpHandler handler(table.ExpLink(), "RIGHT(TEXT,2)");
  orvex::ExpValue value;
  handler.Evaluate(value);
  EXPECT_EQ(value.Text(), "xy");
}

// Stored OEM text: UPPER folds it through the OEM table, LOWER and PROPER
// apply the ANSI rules to the bytes as they are.
TEST_F(FunctionsTest, CaseOfOemText) {
  // The expected texts are built from the stored bytes, padding included, since both case
  // functions keep the full 20 characters.
  const std::string stored = Oem("Иванов Пётр") + std::string(9, ' ');
  EXPECT_EQ(Eval("UPPER(NAME)"), "T:'" + Oem("ИВАНОВ ПЁТР") + std::string(9, ' ') + "'");
  EXPECT_EQ(Eval("LOWER(NAME)"), "T:'" + orvex::AnsiLowerCase(stored) + "'");
  // The asterisk at the end of the right side makes this a comparison of the beginning. "ИВАН*"
  // fits, while "ПЕТР*" does not, since the field does not start with it.
  EXPECT_EQ(Eval("UPPER(NAME)='" + Oem("ИВАН") + "*'"), "L:.T.");
  EXPECT_EQ(Eval("UPPER(NAME)='" + Oem("ПЕТР") + "*'"), "L:.F.");

  // With translation off, the same stored bytes are folded by ANSI rules, and so is the CP1251
  // literal. The choice is made at evaluation and depends on the table's setting.
  table->SetOemTranslate(false);
  EXPECT_EQ(Eval("UPPER(NAME)"), "T:'" + orvex::AnsiUpperCase(stored) + "'");
  EXPECT_EQ(Eval("UPPER('" + orvex::Utf8ToCp1251("ёж") + "')"), "T:'" + orvex::Utf8ToCp1251("ЁЖ") + "'");
}

// UPPER and the field variable reuse their storage from record to record.
TEST_F(FunctionsTest, UpperKeepsItsStorageBetweenRecords) {
  TxdExpHandler handler(link, "UPPER(NAME)");
  orvex::ExpValue value;
  handler.Evaluate(value);
  // Only the address is kept. The text behind it is overwritten by the next Evaluate, so a caller
  // that needs a value beyond that must copy it.
  const char* first = value.Text().data();
  table->GoTo(2);
  handler.Evaluate(value);
  EXPECT_EQ(value.Text(), "ABC" + std::string(17, ' '));
  EXPECT_EQ(value.Text().data(), first);
}

// A byte-map call of one field gives, straight from the field, the value
// the evaluation gives cut to the key length and without trailing blanks;
// other trees have no such key, and a field that is no text leaves the
// evaluation to the caller.
TEST_F(FunctionsTest, FieldByteMapKeyIsTheCutTrimmedValue) {
  struct Case {
    const char* text;
    bool direct;
  };
  // Only a tree that is UPPER or LOWER directly over a field qualifies. Case and blanks in the
  // expression text do not matter, but parentheses around the call, a further function, or a
  // literal in place of the field rule it out.
  const Case cases[] = {
      {"UPPER(NAME)", true},      {"LOWER(NAME)", true},   {"upper( NAME )", true},
      {"UPPER(NAME)+'x'", false}, {"NAME", false},         {"UPPER(TRIM(NAME))", false},
      {"UPPER('abc')", false},    {"PROPER(NAME)", false}, {"(UPPER(NAME))", false},
  };
  for (const Case& c : cases) {
    TxdExpHandler handler(link, c.text);
    // The key is made once per expression and then used across both records and both translation
    // settings, so it has to read the current state of the table at every call and may not keep
    // any of it.
    const std::optional<orvex::FieldByteMapKey> key = orvex::FieldByteMapKey::Of(handler);
    ASSERT_EQ(key.has_value(), c.direct) << c.text;
    if (!key) continue;
    for (const bool oem : {true, false}) {
      table->SetOemTranslate(oem);
      for (const int record : {1, 2}) {
        table->GoTo(record);
        orvex::ExpValue value;
        handler.Evaluate(value);
        // Length 20 is the whole field; length 4 checks that cutting comes before trimming.
        // "ИВАНОВ ПЁТР" becomes "ИВАН", and "ABC" with its blanks is cut to "ABC " and then
        // trimmed to "ABC".
        for (const std::size_t length : {std::size_t{20}, std::size_t{4}}) {
          // The old content makes sure Evaluate replaces the output and does not append to it.
          std::string out = "stale";
          ASSERT_TRUE(key->Evaluate(length, out)) << c.text;
          EXPECT_EQ(out, orvex::TrimRight(value.Text().substr(0, length)))
              << c.text << " record " << record << " oem " << oem << " length " << length;
        }
      }
    }
  }
  // Of looks only at the shape of the expression and so returns a key for a numeric field as well.
  // The field's type is noticed in Evaluate, whose false tells the caller to evaluate the
  // expression in the normal way.
  TxdExpHandler number(link, "UPPER(SUMMA)");
  const std::optional<orvex::FieldByteMapKey> key = orvex::FieldByteMapKey::Of(number);
  ASSERT_TRUE(key.has_value());
  std::string out;
  EXPECT_FALSE(key->Evaluate(10, out));
}

TEST(BuiltinRegistries, HoldEveryFunctionAndConstant) {
  // The exact counts catch a function that is left out or registered by mistake, so they have to
  // change together with the registries.
  EXPECT_EQ(orvex::BuiltinFunctions().Count(), 55u);
  EXPECT_EQ(orvex::BuiltinVariables().Count(), 3u);
  for (const char* name : {"ABS", "ATN2", "LOG10", "PADC", "RTRIM", "STRZERO", "VAL", "upper"}) {
    EXPECT_NE(orvex::BuiltinFunctions().Find(name), nullptr) << name;
  }
  EXPECT_EQ(orvex::BuiltinFunctions().Find("PADMAIN"), nullptr);
  // RECNO works in expressions on a table, but it comes from the table's link and therefore must
  // not be found among the built-ins.
  EXPECT_EQ(orvex::BuiltinFunctions().Find("RECNO"), nullptr);
  // Named constants report kind 16, the variables of table fields 17, as checked in the
  // FieldVariables test.
  EXPECT_EQ(orvex::BuiltinVariables().Find("PI")->GetKind(), 16);
}

}  // namespace
