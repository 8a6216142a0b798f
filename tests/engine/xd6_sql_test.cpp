// The expression language against a small OEM table: tokenizing, building,
// the operators and their type and text-comparison rules, and the handler's
// operations, with the table's own field variables. The built-in functions
// are tested in their own file; the link functions here are test-local.
#include "engine/query/xd6_sql.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/xd6_create.h"
#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_tool.h"
#include "platform/codepage.h"
#include "platform/sysutils.h"
#include "tests/support/test_support.h"

namespace {

using orvex::ExpValue;

// TWICE(n): a link function reading one numeric argument.
class Twice : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "TWICE"; }
  void Evaluate(TxdExpFunction& node, ExpValue& value, TxdExpType& type) override {
    // ArgValue has to run before the slot is read: it puts argument 0 there and insists on a
    // number. TWICE('a') and TWICE() both end here with "Number needed for Argument 1 of TWICE".
    ArgValue(node, 0, node.ArgSlot(0), TxdExpType::Number);
    value.SetNumber(2 * node.ArgSlot(0).Number());
    type = TxdExpType::Number;
  }
};

// NARGS(...): the number of arguments the call was built with.
class NArgs : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "NARGS"; }
  void Evaluate(TxdExpFunction& node, ExpValue& value, TxdExpType& type) override {
    // Counts the arguments without evaluating them. An empty place is not counted: NARGS(1,,3)
    // gives 2.
    value.SetNumber(node.ArgCount());
    type = TxdExpType::Number;
  }
};

// One row of the test table. Texts are held as UTF-8 and converted when stored; day is a day
// number, with 0 for a blank date.
struct Rec {
  std::string name, dname, bik;
  double summa, nompl;
  int day;
  bool flag;
  std::string note;
};

// The cases name these rows by record number, counting from 1, so their order and values are part
// of the expected results. Record 3 has only a name, and record 4 is blank throughout, for the
// rules on empty values.
const std::vector<Rec> kRecords = {
    {"XXABYY", "ИВАНОВ ИВАН", "044525225", 1234.5, 12, orvex::DayFromYMD(2005, 2, 1), true,
     "Оплата по счёту"},
    {"ABCD", "Петров", "044", 0.5, 15, 0, false, ""},
    {"XABC", "", "", 0, 0, 0, false, ""},
    {"", "", "", 0, 0, 0, false, ""},
};

// Builds a fresh table for each test, so moving the current record or adding functions in one test
// cannot affect another. Tests go through Eval when a result or message as text is enough, and use
// link_ with their own handler when they need the tree or the typed value.
class ExprTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The base name matters: the cases use it as the alias in PLAT.NOMPL and plat->nompl.
    path_ = dir_.file("plat.dbf");
    orvex::CreateOptions options;
    options.Version = 0x83;
    orvex::CreateTable(path_,
                       {{"NAME", 'C', 12},
                        {"DNAME", 'C', 20},
                        {"BIK", 'C', 9},
                        {"SUMMA", 'N', 12, 2},
                        {"NOMPL", 'N', 6},
                        {"DATEPL", 'D'},
                        {"FLAG", 'L'},
                        {"NOTE", 'M'}},
                       options);
    table_ = std::make_unique<XDO_dBaseFld>(path_, true, true);
    for (const Rec& r : kRecords) {
      // Each row starts from a blank record, is filled field by field and memo included, and only
      // then is appended.
      table_->BlankRecord();
      table_->SetRawByName("NAME", r.name);
      // Raw text is stored as given, so the Cyrillic name must already be in code page 866. NAME
      // and BIK hold plain ASCII and need no conversion.
      table_->SetRawByName("DNAME", orvex::Utf8ToCp866(r.dname));
      table_->SetRawByName("BIK", r.bik);
      table_->SetNumberByName("SUMMA", r.summa);
      table_->SetNumberByName("NOMPL", r.nompl);
      table_->SetDateByName("DATEPL", r.day);
      table_->SetLogicalByName("FLAG", r.flag);
      const std::string note = orvex::Utf8ToCp866(r.note);
      table_->WriteMemo(table_->FieldNumber("NOTE"), note.data(), note.size());
      table_->Append();
    }
    table_->SetOemTranslate(true);
    link_ = table_->ExpLink();
    // Functions are looked up while an expression is being built, so both must be in the link
    // before a test sets an expression that calls them.
    link_->AddFunction(std::make_unique<Twice>());
    link_->AddFunction(std::make_unique<NArgs>());
    table_->GoTo(1);
  }

  // The value of text (UTF-8, taken to the stored code page) on record, as
  // "<type letter> <value>", or the error message.
  std::string Eval(const std::string& text, int record = 1, bool caseInsensitive = false,
                   bool partial = true) {
    table_->GoTo(record);
    try {
      TxdExpHandler h(link_);
      // Both options must be set before SetExpression, because the operators take them over when
      // the tree is built.
      h.CaseInsensitive = caseInsensitive;
      h.PartialCompare = partial;
      h.SetExpression(orvex::Utf8ToCp866(text));
      ExpValue v;
      return Show(h.Evaluate(v), v);
    } catch (const orvex::Error& e) {
      return e.what();
    }
  }

  static std::string Show(TxdExpType type, const ExpValue& v) {
    switch (type) {
      case TxdExpType::Text:
        return "C '" + orvex::Cp866ToUtf8(v.Text()) + "'";
      case TxdExpType::Number:
        return "N " + orvex::FloatToStr(v.Number());
      case TxdExpType::Date:
        // A date travels in the value as a plain day number, so only the returned type tells it
        // from a number. That is why the type letter is part of the shown result.
        return "D " + orvex::FloatToStr(v.Number());
      case TxdExpType::Boolean:
        return v.Boolean() ? "L .T." : "L .F.";
      default:
        // Types with no value to show give just their name, as "()" gives "type Empty".
        return std::string("type ") + orvex::ExpTypeName(type);
    }
  }

  // Declared first and so destroyed last: table_ goes before the directory that holds its file.
  orvex::test::TempDir dir_;
  std::string path_;
  std::unique_ptr<XDO_dBaseFld> table_;
  // Obtained from table_ and not owned here; the tests must not use it after the table is gone.
  TxdExpUserLink* link_ = nullptr;
};

// The tree with every operator's operands in parentheses and groups in
// brackets, to show how the builder grouped the tokens.
std::string Shape(const TxdExpBaseObject* node) {
  // A missing operand prints as nothing, which is how an operator with one operand comes out:
  // "(.NOT.FLAG)" has no left side.
  if (node == nullptr) return "";
  if (node->Class() == orvex::NodeClass::Group) {
    return "[" + Shape(static_cast<const TxdExpContainer*>(node)->Inner()) + "]";
  }
  if (node->Class() == orvex::NodeClass::Operator) {
    return "(" + Shape(node->Left()) + node->GetName() + Shape(node->Right()) + ")";
  }
  // Leaves and calls use their own text, so the arguments of a call are not bracketed by this
  // function: TWICE(1+2) stays as it is.
  return node->GetText();
}

// One expression, the record it is evaluated on and the text Eval must return. The expected text
// is a std::string because some results are put together at run time from a day number.
struct Case {
  const char* text;
  int record;
  std::string expected;
};

// Runs each case through Eval, so a row checks tokenizing, building and evaluation together. A
// sign belongs only to a number literal: -12.50 is a number, while -NOMPL and -(1) are syntax
// errors. Malformed numbers such as 1.2.3 or a lone minus give 0 and no error.
TEST_F(ExprTest, TokensOperatorsAndMessages) {
  // The day number is computed and not written out, so the date cases depend only on DayFromYMD
  // and the stored date agreeing.
  const double day = orvex::DayFromYMD(2005, 2, 1);
  const std::string d = orvex::FloatToStr(day);
  // Powers group from the left, so 2^3^2 is 8^2 = 64, and a fraction in the exponent is dropped:
  // 2.5^2.9 is 2.5^2 = 6.25. In sums with dates the result has the type of the right operand:
  // DATEPL+1 is a number, but 1+DATEPL and DATEPL - {01.01.2005} are dates, the last one with the
  // value 31. For text, minus moves the trailing blanks of the left side to the end: 'ABC ' - 'D'
  // is 'ABCD '.
  const Case cases[] = {
      // Names, aliases, blanks around tokens.
      {"  NOMPL  ", 1, "N 12"},
      {"nompl", 1, "N 12"},
      {"PLAT.NOMPL", 1, "N 12"},
      {"plat->nompl", 1, "N 12"},
      // FIELD-> and _FIELD-> name the table's own fields.
      {"FIELD->NOMPL", 1, "N 12"},
      {"_field->nompl * 2", 1, "N 24"},
      {"FIELD->NOPE", 1, "There is no function for FIELD->NOPE"},
      {"FIELD.NOMPL", 1, "There is no function for FIELD.NOMPL"},
      {"NAME", 1, "C 'XXABYY      '"},
      {"NOTE", 1, "C 'Оплата по счёту'"},
      {"NOTE", 2, "C ''"},
      {"FOO", 1, "There is no function for FOO"},
      {"FOO.BAR", 1, "There is no function for FOO.BAR"},
      {"UPPER (NAME)", 1, "There is no function for UPPER"},
      {"NOT_PAID", 1, "There is no function for NOT_PAID"},
      // Literals.
      {"'a b'", 1, "C 'a b'"},
      {"\"it's\"", 1, "C 'it's'"},
      {"[say \"x\"]", 1, "C 'say \"x\"'"},
      {"{01.02.2005}", 1, ("D " + d).c_str()},
      {"{}", 1, "D 0"},
      {"{31.02.2005}", 1, "'31.02.2005' is not a valid date"},
      {".t.", 1, "L .T."},
      {".F.", 1, "L .F."},
      {"-12.50", 1, "N -12.5"},
      {"+7", 1, "N 7"},
      {"1.2.3", 1, "N 0"},
      {"-", 1, "N 0"},
      {"5.", 1, "N 5"},
      {"()", 1, "type Empty"},
      // Tokenizer and builder messages.
      {"'abc", 1, "Missing closing \"'\" on literal"},
      {"[abc", 1, "Missing closing \"[\" on literal"},
      {"{01.02", 1, "Missing closing \"{\" on literal"},
      {"(NOMPL=12", 1, "Missing closing parentheses"},
      {"TWICE(NOMPL", 1, "Missing closing parentheses"},
      {"TWICE('a)'", 1, "Missing closing parentheses"},
      {".X.", 1, "Expecting \".T.\" or \".F.\""},
      {".T", 1, "Missing closing period"},
      {".5", 1, "Missing closing period"},
      {"NOMPL =", 1, "Syntax Error in expression \"NOMPL =\""},
      {"NOMPL = 12 .and NOMPL = 1", 1, "Syntax Error in expression \"NOMPL = 12 .and NOMPL = 1\""},
      {"NOMPL = 12 AND. NOMPL = 1", 1, "Syntax Error in expression \"NOMPL = 12 AND. NOMPL = 1\""},
      {"NOMPL NOMPL", 1, "Syntax Error in expression \"NOMPL NOMPL\""},
      {"-NOMPL", 1, "Syntax Error in expression \"-NOMPL\""},
      {"NOMPL = -(1)", 1, "Syntax Error in expression \"NOMPL = -(1)\""},
      {"NOMPL ! 1", 1, "Syntax Error in expression \"NOMPL ! 1\""},
      {"!", 1, "Syntax Error in expression \"!\""},
      {"(NAME='a)b')", 1, "Syntax Error in expression \"(NAME='a)b')\""},
      {"TWICE(NOMPL)=24", 1, "L .T."},
      {"UPPER(NAME)='a)b'", 1, "L .F."},
      {"Upper(DNAME)='ИВАН*'", 1, "L .T."},
      {"Upper(DNAME)='ИВАН*'", 2, "L .F."},
      {"DATEPL - CTOD('01.01.2005') > 30", 1, "L .T."},
      {"TRUE .AND. FLAG", 1, "L .T."},
      {"!DELETED()", 1, "L .T."},
      {"STR(SUMMA,15,2)", 1, "C '        1234.50'"},
      {"NARGS(')', '(')", 1, "N 2"},
      {"NARGS([a,b], {01.02.2005}, \"(\")", 1, "N 3"},
      {"NARGS(1,,3)", 1, "N 2"},
      {"NARGS( )", 1, "N 0"},
      {"NARGS(TWICE(1), (2))", 1, "N 2"},
      {"NARGS((2,3))", 1, "Syntax Error in expression \"NARGS((2,3))\""},
      {"twice(nompl)", 1, "N 24"},
      {"TWICE('a')", 1, "Number needed for Argument 1 of TWICE"},
      {"TWICE()", 1, "Number needed for Argument 1 of TWICE"},
      {"NOSUCH(1)", 1, "There is no function for NOSUCH"},
      // Numbers and dates.
      {"10-4-3", 1, "N 3"},
      {"2+3*4^2", 1, "N 50"},
      {"(2+3)*4", 1, "N 20"},
      {"2^3^2", 1, "N 64"},
      {"2**3", 1, "N 8"},
      {"2^0", 1, "N 1"},
      {"2^-1", 1, "N 0.5"},
      {"2.5^2.9", 1, "N 6.25"},
      {"0^-1", 1, "Floating point division by zero"},
      {"10^400", 1, "Floating point overflow"},
      {"NOMPL*10^307*10 > 0", 1, "Floating point overflow"},
      {"10^308+10^308", 1, "Floating point overflow"},
      {"0-10^308-10^308", 1, "Floating point overflow"},
      {"10^308/(1/10^10)", 1, "Floating point overflow"},
      {"7/2", 1, "N 3.5"},
      {"NOMPL/0", 1, "Floating point division by zero"},
      {"DATEPL+1", 1, ("N " + orvex::FloatToStr(day + 1)).c_str()},
      {"1+DATEPL", 1, ("D " + orvex::FloatToStr(day + 1)).c_str()},
      {"DATEPL - {01.01.2005}", 1, "D 31"},
      {"DATEPL - {01.01.2005} > 30", 1, "L .T."},
      {"DATEPL = {01.02.2005}", 1, "L .T."},
      {"SUMMA = 1234.5", 1, "L .T."},
      {"0.1+0.2 = 0.3", 1, "L .F."},
      {"NOMPL=12 or NomPl=15", 1, "L .T."},
      {"NOMPL=12 or NomPl=15", 2, "L .T."},
      {"NOMPL=12 or NomPl=15", 3, "L .F."},
      {"NOMPL # 12", 1, "L .F."},
      {"NOMPL <> 12", 2, "L .T."},
      {"NOMPL != 12", 1, "L .F."},
      {"NOMPL NE 12", 2, "L .T."},
      {"NOMPL EQ 12", 1, "L .T."},
      {"NOMPL > 11", 1, "L .T."},
      {"NOMPL GT 12", 1, "L .F."},
      {"NOMPL < 13", 1, "L .T."},
      {"NOMPL LT 12", 1, "L .F."},
      {"NOMPL >= 12", 1, "L .T."},
      {"NOMPL => 13", 1, "L .F."},
      {"NOMPL GE 12", 1, "L .T."},
      {"NOMPL <= 11", 1, "L .F."},
      {"NOMPL =< 12", 1, "L .T."},
      {"NOMPL le 12", 1, "L .T."},
      {"NOMPL == 12", 1, "A assigned value is required but invalid"},
      {"NOMPL $ 12", 1, "A assigned value is required but invalid"},
      {"NOMPL .AND. NOMPL", 1, "A assigned value is required but invalid"},
      {"!NOMPL", 1, "A assigned value is required but invalid"},
      {"NOMPL = '12'", 1, "The two sides of an operation do not match"},
      {"DATEPL = 2453403", 1, "L .T."},
      {"FLAG = 1", 1, "The two sides of an operation do not match"},
      // Logical values.
      {"FLAG", 1, "L .T."},
      {"!FLAG", 1, "L .F."},
      {"NOT FLAG", 2, "L .T."},
      {".NOT. FLAG", 1, "L .F."},
      {"!!FLAG", 1, "L .T."},
      {"FLAG = .T.", 1, "L .T."},
      {"FLAG # .T.", 2, "L .T."},
      {".T. .AND. .F.", 1, "L .F."},
      {".T. AND .T.", 1, "L .T."},
      {".F. .OR. .T.", 1, "L .T."},
      {".F. or .F.", 1, "L .F."},
      {".NOT. NOMPL = 12", 1, "L .F."},
      {"NOMPL=15 .AND. .NOT. FLAG .OR. NOMPL=15", 1, "L .F."},
      {"FLAG + FLAG", 1, "A number value is required but invalid"},
      {"FLAG ^ FLAG", 1, "A number value is required but invalid"},
      {"FLAG > FLAG", 1, "A assigned value is required but invalid"},
      {"FLAG $ FLAG", 1, "A assigned value is required but invalid"},
      {"FLAG == FLAG", 1, "A assigned value is required but invalid"},
      // Text operators.
      {"'ABC ' - 'D'", 1, "C 'ABCD '"},
      {"NAME - '!'", 2, "C 'ABCD!        '"},
      {"'AB' + 'CD'", 1, "C 'ABCD'"},
      {"BIK + NAME", 2, "C '044      ABCD        '"},
      {"'' + ''", 1, "C ''"},
      {"'B' $ 'ABC'", 1, "L .T."},
      {"'b' $ 'ABC'", 1, "L .F."},
      {"'' $ 'ABC'", 1, "L .F."},
      {"'ABCD' $ 'ABC'", 1, "L .F."},
      {"'ABYY ' $ NAME", 1, "L .T."},
      // Trailing blanks of either side: found where they stand, never lost.
      {"'YY' $ NAME", 1, "L .T."},
      {"'YY   ' $ NAME", 1, "L .T."},
      {"' ' $ NAME", 1, "L .T."},
      {"'YY ' $ 'XXABYY'", 1, "L .F."},
      {"'ABCD' $ 'ABC    '", 1, "L .F."},
      {"LEN(UPPER(NAME))", 1, "N 12"},
      {"UPPER('ab  c  ') + '|'", 1, "C 'AB  C  |'"},
      {"NAME == NAME", 1, "A assigned value is required but invalid"},
      {"NAME * NAME", 1, "A assigned value is required but invalid"},
      {"NAME .OR. NAME", 1, "A assigned value is required but invalid"},
      {"!NAME", 1, "A assigned value is required but invalid"},
      // Text comparison: trailing blanks, no prefix match, emptiness first.
      {"BIK = '044'", 1, "L .F."},
      {"BIK = '044'", 2, "L .T."},
      {"'ABC ' = 'ABC'", 1, "L .T."},
      {"'ABCD' = 'ABC'", 1, "L .F."},
      {"'' = ''", 1, "L .T."},
      {"'' < 'A'", 1, "L .T."},
      {"' ' > ''", 1, "L .T."},
      {"' ' = '  '", 1, "L .T."},
      {"'abc' = 'ABC'", 1, "L .F."},
      {"'ABC' < 'ABD'", 1, "L .T."},
      {"'B' >= 'AZ'", 1, "L .T."},
      {"'a' < 'B'", 1, "L .T."},
      {"NAME = BIK", 4, "L .T."},
      // Wildcards.
      {"NAME = 'AB*'", 1, "L .T."},
      {"NAME # 'AB*'", 1, "L .F."},
      {"NAME # 'AB*'", 3, "L .F."},
      {"NAME # 'AB*'", 4, "L .T."},
      {"NAME = '*'", 1, "L .T."},
      {"NAME = '*'", 3, "L .T."},
      {"NAME = '*'", 4, "L .F."},
      {"NAME = '*YY'", 1, "L .T."},
      {"NAME = '*ZZ'", 1, "L .F."},
      {"NAME = 'A?C*'", 2, "L .T."},
      {"NAME = 'A?C*'", 3, "L .F."},
      {"NAME = '?B*'", 2, "L .T."},
      {"NAME = '*?B'", 2, "L .F."},
      {"NAME = 'A*C*'", 2, "L .F."},
      {"NAME = 'ABCD*'", 2, "L .F."},
      {"NAME = 'ABC*'", 2, "L .T."},
      {"NAME = 'XXABYYZ*'", 1, "L .F."},
      {"NAME > 'AB*'", 1, "L .F."},
      {"NAME < 'AB*'", 3, "L .F."},
      {"NAME <= 'AB*'", 3, "L .T."},
      {"DNAME = 'ИВАН*'", 1, "L .T."},
      {"DNAME = 'ИВАН*'", 2, "L .F."},
      {"DNAME = 'ИВАНОВ ИВАН'", 1, "L .T."},
      {"DNAME $ 'ИВАНОВ ИВАН'", 1, "L .F."},
      {"'ИВАН' $ DNAME", 1, "L .T."},
  };
  // Among the wildcard rows, 'AB*' matches XXABYY although AB is not at its start, and 'ABCD*'
  // does not match ABCD, since the last star needs a character to stand for. A match counts as
  // equal in ordered comparisons too, so on XABC the operator <= holds for 'AB*' and < does not.
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(c.text, c.record), c.expected) << c.text << " on record " << c.record;
  }
}

TEST_F(ExprTest, ComparisonOptionsAreTakenWhenTheTreeIsBuilt) {
  // The option reaches the comparisons but not the $ operator: 'abc' $ 'ABC' stays false in the
  // last row.
  const Case insensitive[] = {
      {"NAME = 'xxab*'", 1, "L .T."},
      {"'abc' = 'ABC'", 1, "L .T."},
      // The table stores OEM text: Cyrillic folds through the OEM upper case.
      {"DNAME = 'иванов иван'", 1, "L .T."},
      {"DNAME = 'ИВАНОВ ИВАН'", 1, "L .T."},
      {"DNAME = 'пЕТРОВ'", 2, "L .T."},
      {"DNAME = 'петрова'", 2, "L .F."},
      {"'abc' $ 'ABC'", 1, "L .F."},
  };
  for (const Case& c : insensitive) EXPECT_EQ(Eval(c.text, c.record, true), c.expected) << c.text;
  // With partial comparison off the star is an ordinary character, so the pattern no longer
  // matches XXABYY but does equal the same text with a star in it.
  EXPECT_EQ(Eval("NAME = 'XXAB*'", 1, false, false), "L .F.");
  EXPECT_EQ(Eval("'AB*' = 'AB*'", 1, false, false), "L .T.");

  // This constructor builds the tree at once, with the options at their defaults.
  TxdExpHandler h(link_, "'abc' = 'ABC'");
  h.CaseInsensitive = true;  // too late for the tree built already
  ExpValue v;
  h.Evaluate(v);
  EXPECT_FALSE(v.Boolean());
  // Setting the same text again builds a new tree, which now takes the changed option.
  h.SetExpression("'abc' = 'ABC'");
  h.Evaluate(v);
  EXPECT_TRUE(v.Boolean());
}

TEST_F(ExprTest, PrecedenceAndGrouping) {
  // Round brackets show how operators group, square ones a group node. NOT binds more loosely than
  // a comparison, so .NOT. covers all of NOMPL=SUMMA. When NOT follows another operator, the
  // builder adds a group that takes in the rest of the text: in FLAG .AND. !FLAG .OR. FLAG the OR
  // falls inside it. Parentheses written around the NOT keep the OR outside.
  const std::pair<const char*, const char*> cases[] = {
      {"SUMMA+NOMPL*SUMMA^2", "(SUMMA+(NOMPL*(SUMMA^2)))"},
      {"NOMPL=1 .OR. SUMMA=2 .AND. BIK='3'", "((NOMPL=1).OR.((SUMMA=2).AND.(BIK=\"3\")))"},
      {"NomPl=1 or NomPl=2", "((NOMPL=1).OR.(NOMPL=2))"},
      {"NOMPL=1 .OR. NOMPL=2", "((NOMPL=1).OR.(NOMPL=2))"},
      {".NOT. NOMPL=SUMMA", "(.NOT.(NOMPL=SUMMA))"},
      {"FLAG .AND. !FLAG .OR. FLAG", "(FLAG.AND.[((.NOT.FLAG).OR.FLAG)])"},
      {"FLAG .AND. (.NOT. FLAG) .OR. FLAG", "((FLAG.AND.[(.NOT.FLAG)]).OR.FLAG)"},
      {"10-4-3", "((10-4)-3)"},
      {"2^3^2", "((2^3)^2)"},
      {"NAME $ BIK + 'x'", "(NAMEin string(BIK+\"x\"))"},
      {"TWICE(1+2)*3", "(TWICE(1+2)*3)"},
  };
  for (const auto& [text, shape] : cases) {
    TxdExpHandler h(link_, text);
    EXPECT_EQ(Shape(h.Root()), shape) << text;
  }
}

TEST_F(ExprTest, DisplayTextFieldNamesAndOperandCount) {
  struct Row {
    const char* text;
    const char* display;
    const char* fields;
    int operands;
  };
  // The display text is rebuilt from the tree: aliases and blanks are dropped, names become upper
  // case and text literals get double quotes. Field names come in the order of the text, repeats
  // kept, each followed by a semicolon. A call counts as one operand besides its arguments, so
  // TWICE(NOMPL, (SUMMA)) ^ 2 has 4: the call, two fields and the 2. Operators and groups add
  // nothing.
  const Row rows[] = {
      {"nompl = 12 .or. name='x'", "NOMPL=12.OR.NAME=\"x\"", "NOMPL;NAME;", 4},
      {"PLAT->BIK + plat.NAME + BIK", "BIK+NAME+BIK", "BIK;NAME;BIK;", 3},
      {"FIELD->BIK + _FIELD->NAME", "BIK+NAME", "BIK;NAME;", 2},
      {"(SUMMA - 12.50) > -3", "(SUMMA-12.50)>-3", "SUMMA;", 3},
      {"DATEPL = {01.02.2005} .AND. {} < DATEPL", "DATEPL={01.02.2005}.AND.{          }<DATEPL",
       "DATEPL;DATEPL;", 4},
      {"!flag .and. .t.", ".NOT.FLAG.AND..T.", "FLAG;", 2},
      {"NOMPL == 1 .OR. [a] $ NAME", "NOMPLexactly equal1.OR.\"a\"in stringNAME", "NOMPL;NAME;", 4},
      {"TWICE(NOMPL, (SUMMA)) ^ 2", "TWICE(NOMPL,(SUMMA))^2", "NOMPL;SUMMA;", 4},
      {"NARGS()", "NARGS()", "", 1},
      {"UPPER(NAME)+DTOS(DATEPL)", "UPPER(NAME)+DTOS(DATEPL)", "NAME;DATEPL;", 4},
      {"()", "()", "", 0},
      {"", "", "", 0},
  };
  for (const Row& r : rows) {
    TxdExpHandler h(link_, r.text);
    EXPECT_EQ(h.GetExpressionText(), r.display) << r.text;
    EXPECT_EQ(h.GetFieldNames(17), r.fields) << r.text;
    EXPECT_EQ(h.GetFieldNames(16), "") << r.text;
    EXPECT_EQ(h.OperandCount(), r.operands) << r.text;
  }
}

TEST_F(ExprTest, EvaluateToStoresByType) {
  TxdVariant out;
  TxdExpHandler h(link_);
  // Without an expression nothing is evaluated, but the call does not throw, and the variant reads
  // as empty text.
  EXPECT_EQ(h.EvaluateTo(out), TxdExpType::Unknown);
  EXPECT_EQ(out.Type(), orvex::VariantType::Text);
  EXPECT_EQ(out.AsText(), "");

  h.SetExpression("NAME + BIK");
  EXPECT_EQ(h.EvaluateTo(out), TxdExpType::Text);
  EXPECT_EQ(out.AsText(), "XXABYY      044525225");
  h.SetExpression("SUMMA * 2");
  EXPECT_EQ(h.EvaluateTo(out), TxdExpType::Number);
  EXPECT_DOUBLE_EQ(out.AsNumber(), 2469);
  // Groups as (DATEPL + 0.75) - 0. The right operand of each step is a number, so the date type is
  // lost.
  h.SetExpression("DATEPL + 0.75 - 0");
  EXPECT_EQ(h.EvaluateTo(out), TxdExpType::Number);
  // With the date on the right the sum stays a date, and AsDate gives the whole day without the
  // 0.75.
  h.SetExpression("0.75 + DATEPL");
  EXPECT_EQ(h.EvaluateTo(out), TxdExpType::Date);
  EXPECT_EQ(out.Type(), orvex::VariantType::Date);
  EXPECT_EQ(out.AsDate(), orvex::DayFromYMD(2005, 2, 1));
  h.SetExpression("FLAG");
  EXPECT_EQ(h.EvaluateTo(out), TxdExpType::Boolean);
  EXPECT_TRUE(out.AsLogical());

  // A type that is not stored leaves the value and makes the type Unknown.
  h.SetExpression("()");
  EXPECT_EQ(h.EvaluateTo(out), TxdExpType::Unknown);
  EXPECT_EQ(h.ResultType(), TxdExpType::Unknown);
  // Still the true value stored by FLAG above.
  EXPECT_TRUE(out.AsLogical());

  // Evaluated once per record on the one tree.
  h.SetExpression("NOMPL * 2");
  const double expected[] = {24, 30, 0, 0};
  for (int r = 1; r <= 4; ++r) {
    // The tree reads the fields when it is evaluated, so moving the table is enough and nothing
    // has to be built again.
    table_->GoTo(r);
    h.EvaluateTo(out);
    EXPECT_DOUBLE_EQ(out.AsNumber(), expected[r - 1]);
  }
}

TEST_F(ExprTest, FailedBuildsLeaveNoTreeAndFailedEvaluationsKeepIt) {
  TxdExpHandler h(link_, "NOMPL = 12");
  // The handler holds a good tree at this point, so the checks below show that a failed build
  // drops the old tree as well and does not leave it to be evaluated by mistake.
  EXPECT_THROW(h.SetExpression("NOMPL = 'x"), ECorvaneExpression);
  EXPECT_EQ(h.Root(), nullptr);
  EXPECT_EQ(h.OperandCount(), 0);
  ExpValue v;
  EXPECT_EQ(h.Evaluate(v), TxdExpType::Unknown);

  // The unknown name sits inside a call, and the constructor itself throws, so no handler exists
  // afterwards.
  EXPECT_THROW(TxdExpHandler(link_, "TWICE(FOO)"), ECorvaneExpression);

  h.SetExpression("NOMPL / (NOMPL - 15)");
  // On record 2 NOMPL is 15 and the divisor is 15 - 15 = 0. Back on record 1 the same tree gives
  // 12 / (12 - 15) = -4.
  table_->GoTo(2);
  EXPECT_THROW(h.Evaluate(v), orvex::Error);
  table_->GoTo(1);
  EXPECT_EQ(h.Evaluate(v), TxdExpType::Number);
  EXPECT_DOUBLE_EQ(v.Number(), -4);
}

TEST_F(ExprTest, DeepTextIsRefusedNotOverflowingTheStack) {
  const std::string deepGroups = std::string(200, '(') + "1" + std::string(200, ')');
  const std::string deepCalls = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "TWICE(";
    return s + "1" + std::string(200, ')');
  }();
  std::string longChain = "1";
  // A chain of sums groups from the left, so each "+1" makes the tree one level deeper even
  // without parentheses.
  for (int i = 0; i < 600; ++i) longChain += "+1";
  std::string negations = "FLAG";
  // Each NOT after .AND. opens a group over the rest of the text, so these nest although no
  // parentheses are written.
  for (int i = 0; i < 200; ++i) negations += " .AND. !FLAG";
  for (const std::string& text : {deepGroups, deepCalls, longChain, negations}) {
    EXPECT_EQ(Eval(text), orvex::kDepthMessage) << text.substr(0, 40);
  }
  // A long dotted name is a single token and not a nested one, so it must end as an unknown name
  // and not with the depth message. The first 27 characters reach just past "X.".
  std::string points = "X";
  for (int i = 0; i < 100000; ++i) points += ".X";
  EXPECT_EQ(Eval(points).substr(0, 27), "There is no function for X.");

  std::string fine = "1";
  // These stay within the depth limit: 300 additions and 100 nested groups must still work.
  for (int i = 0; i < 300; ++i) fine += "+1";
  EXPECT_EQ(Eval(fine), "N 301");
  EXPECT_EQ(Eval(std::string(100, '(') + "1" + std::string(100, ')')), "N 1");
}

// Long texts against long patterns and needles: each search is linear in the
// text (trying every start against the whole pattern would not finish).
TEST_F(ExprTest, LongTextsAreSearchedInLinearTime) {
  // The texts are made by the expression itself, so the source stays short while the searched text
  // has 120000 characters.
  const std::string as = "STRTRAN(SPACE(120000),' ','a')";
  const std::string half = "STRTRAN(SPACE(60000),' ','a')";
  // The needle is half as long as the text and agrees with it almost to the end at each start, so
  // a plain search would make about 60000 * 60000 comparisons. In the AT case the needle of 60000
  // a's and a b fits only at the end, at 120000 - 60000 + 1 = 60001. STRTRAN then leaves 60000 a's
  // and one x, again 60001 characters.
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"'b'+" + as + " = " + half + "+'?*'", "L .F."},
      {"'b'+" + as + " = '?'+" + half + "+'*'", "L .T."},
      {"AT(" + half + "+'b', " + as + "+'b')", "N 60001"},
      {"AT(" + half + "+'b', " + as + ")", "N 0"},
      {"LEN(STRTRAN(" + as + "+'b', " + half + "+'b', 'x'))", "N 60001"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(c.text), c.expected) << c.text.substr(0, 40);
}

// One evaluation makes at most kMaxEvaluationText bytes of text in all, so
// a long expression of many large results cannot take gigabytes.
TEST_F(ExprTest, TextMadeByOneEvaluationIsBounded) {
  // Each SPACE makes 1000000 bytes, less than the 1 << 20 allowed for a single text, so only the
  // total can cause a refusal. LEN keeps the results small numbers, so the texts are not joined.
  std::string sixteen = "0";
  for (int i = 0; i < 16; ++i) sixteen += "+LEN(SPACE(1000000))";
  // Sixteen texts pass and the seventeenth fails, so these two checks hold only while the limit
  // lies between 16 and 17 million bytes.
  EXPECT_EQ(Eval(sixteen), "N 16000000");
  EXPECT_EQ(Eval(sixteen + "+LEN(SPACE(1000000))"),
            orvex::Format(orvex::kTextTotalMessage, {static_cast<long long>(orvex::kMaxEvaluationText)}));
  // The tally is per evaluation: the next record starts afresh.
  TxdExpHandler h(link_, sixteen);
  ExpValue v;
  // If the tally were carried over, the second pass would reach 32000000 bytes and throw.
  for (int record = 1; record <= 3; ++record) {
    table_->GoTo(record);
    EXPECT_EQ(h.Evaluate(v), TxdExpType::Number);
  }
}

TEST_F(ExprTest, OperatorWithoutOperandsAndTextLimits) {
  // The operators are built by hand because the builder refuses a text with a missing operand as a
  // syntax error, so Evaluate would not get to see one.
  TxdExpOperator op(orvex::ExpOperator::Equal, false, true);
  op.Bind(nullptr, std::make_unique<TxdExpNumLit>(1, 1, 0));
  ExpValue v;
  TxdExpType type;
  try {
    op.Evaluate(v, type);
    // Reached only if nothing was thrown. The try block is used in place of EXPECT_THROW because
    // the message is checked too.
    ADD_FAILURE();
  } catch (const ECorvaneExpression& e) {
    EXPECT_STREQ(e.what(), "Target value missing for = operation");
  }
  TxdExpOperator no(orvex::ExpOperator::Not, false, true);
  no.Bind(nullptr, nullptr);
  EXPECT_THROW(no.Evaluate(v, type), ECorvaneExpression);

  // Each half is within the limit alone, and only the joined text is too long: with 1 << 20 it
  // would be 2 * 524289 = 1048578 bytes, two too many.
  const std::string big(orvex::kMaxTextResult / 2 + 1, 'x');
  TxdExpOperator add(orvex::ExpOperator::Add, false, true);
  add.Bind(std::make_unique<TxdExpTextLit>(big), std::make_unique<TxdExpTextLit>(big));
  try {
    add.Evaluate(v, type);
    ADD_FAILURE();
  } catch (const ECorvaneExpression& e) {
    EXPECT_EQ(std::string(e.what()), orvex::Format(orvex::kTextLengthMessage, {"+", 1 << 20}));
  }
}

TEST_F(ExprTest, WithoutALinkThereAreNoVariables) {
  // A handler accepts a null link, but then no field or link function can be found.
  TxdExpHandler h(nullptr);
  try {
    h.SetExpression("NOMPL = 1");
    ADD_FAILURE();
  } catch (const ECorvaneExpression& e) {
    EXPECT_STREQ(e.what(), "There is no function for NOMPL");
  }
  try {
    // The word true takes another path than an ordinary unknown name: it gives a message of its
    // own, which keeps the spelling of the text. With a table's link the same word works as a
    // value.
    h.SetExpression("true .AND. .T.");
    ADD_FAILURE();
  } catch (const ECorvaneExpression& e) {
    EXPECT_STREQ(e.what(), "Field/variable true is unknown");
  }
  try {
    h.SetExpression("TWICE(1)");
    ADD_FAILURE();
  } catch (const ECorvaneExpression& e) {
    EXPECT_STREQ(e.what(), "There is no function for TWICE");
  }
  // The handler remains usable after three failed builds, and literals with operators need no link
  // at all.
  h.SetExpression("2 * 3 = 6");
  ExpValue v;
  EXPECT_EQ(h.Evaluate(v), TxdExpType::Boolean);
  EXPECT_TRUE(v.Boolean());
}

// A link that supplies a function for names it does not hold.
class SupplyingLink : public TxdExpUserLink {
 public:
  // Returns a pointer to a member, so the function stays owned by the link, and the link must
  // outlive any tree that calls it.
  TxdUserDefFunction* NoFunction(std::string_view name) override {
    // Copied, because the view may refer to text that does not last until the test reads it.
    asked = std::string(name);
    return &twice;
  }
  std::string asked;
  Twice twice;
};

// A link function under a built-in function's name.
class LinkUpper : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "UPPER"; }
  void Evaluate(TxdExpFunction&, ExpValue& value, TxdExpType& type) override {
    // A result that the built-in function would not give, so the test can tell which of the two
    // was called.
    value.SetText("link");
    type = TxdExpType::Text;
  }
};

TEST(ExprLink, BuiltInFunctionsComeBeforeTheLinks) {
  TxdExpUserLink link;
  // The link accepts a name that a built-in function already has; the built-in one is simply found
  // first when the expression is built.
  ASSERT_TRUE(link.AddFunction(std::make_unique<LinkUpper>()));
  TxdExpHandler h(&link, "upper('abc')");
  ExpValue v;
  EXPECT_EQ(h.Evaluate(v), TxdExpType::Text);
  EXPECT_EQ(v.Text(), "ABC");
}

TEST(ExprLink, NoFunctionMaySupplyAFunction) {
  // Declared before the handler and so destroyed after it, as the tree points to the function
  // inside the link.
  SupplyingLink link;
  TxdExpHandler h(&link, "Anything(21)");
  // The name arrives as written in the expression, not in upper case.
  EXPECT_EQ(link.asked, "Anything");
  ExpValue v;
  EXPECT_EQ(h.Evaluate(v), TxdExpType::Number);
  EXPECT_DOUBLE_EQ(v.Number(), 42);
}

// Counts its live objects through a counter owned by the test, which shows when the registry frees
// a variable and whether it does so just once.
class CountedVar : public TxdUserDefFieldVar {
 public:
  CountedVar(std::string_view names, int* alive) : TxdUserDefFieldVar(names), alive_(alive) { ++*alive_; }
  ~CountedVar() override { --*alive_; }

 private:
  int* alive_;
};

TEST(ExprRegistry, NamesAreUpperCaseUniqueAndCounted) {
  int alive = 0;
  {
    TxdFieldVarReg reg;
    // One object registered under two names, so its registration count is 2.
    EXPECT_TRUE(reg.Add(std::make_unique<CountedVar>("abc;Plat.Abc", &alive)));
    EXPECT_FALSE(reg.Add(std::make_unique<CountedVar>("ABC", &alive)));           // freed at once
    // False means that some name was refused, not that the object was freed: PLAT.ABC is taken,
    // but XYZ is new and keeps the object alive.
    EXPECT_FALSE(reg.Add(std::make_unique<CountedVar>("xyz;PLAT.ABC", &alive)));  // kept under XYZ
    EXPECT_EQ(alive, 2);
    ASSERT_NE(reg.Find("plat.abc"), nullptr);
    EXPECT_EQ(reg.Find("plat.abc"), reg.Find("ABC"));
    EXPECT_EQ(reg.Find("ABC")->GetName(), "ABC");
    EXPECT_EQ(reg.Find("ABC")->GetNames(), "ABC;PLAT.ABC");
    EXPECT_EQ(reg.Find("ABC")->RegistrationCount(), 2);
    EXPECT_EQ(reg.Find("XYZ")->RegistrationCount(), 1);
    // Counts names, not objects: ABC, PLAT.ABC and XYZ belong to two variables.
    EXPECT_EQ(reg.Count(), 3u);
  }
  // The registry has gone with the block. Zero also shows that the variable with two names was not
  // freed twice, which would have made the count negative.
  EXPECT_EQ(alive, 0);

  TxdFunctionReg functions;
  EXPECT_TRUE(functions.Add(std::make_unique<Twice>()));
  EXPECT_FALSE(functions.Add(std::make_unique<Twice>()));
  EXPECT_FALSE(functions.Add(std::make_unique<TxdUserDefFunction>()));  // no name
  EXPECT_NE(functions.Find("twice"), nullptr);
  // The refused duplicate and the function without a name left no entry behind.
  EXPECT_EQ(functions.Count(), 1u);
}

TEST(ExprValue, MovesKeepOwnedTextAndViews) {
  ExpValue a;
  // Long enough that the string keeps its characters on the heap, the first of the two storage
  // cases a move must handle.
  a.SetText("owned text that is longer than a small buffer");
  ExpValue b(std::move(a));
  EXPECT_EQ(b.Text(), "owned text that is longer than a small buffer");
  const std::string kept = "kept elsewhere";
  ExpValue c;
  c.SetTextView(kept);
  ExpValue d;
  d = std::move(c);
  // Compares addresses: a view is passed on as a view and not turned into a copy, so the text it
  // refers to must outlive each value that holds it.
  EXPECT_EQ(d.Text().data(), kept.data());
  std::vector<ExpValue> slots(1);
  // A short string usually lies inside the string object itself, so its characters change address
  // when the value moves.
  slots[0].SetText("short");
  // Growing to 40 elements moves the first value to new storage; a view still pointing to the old
  // place would no longer give its text.
  slots.resize(40);
  EXPECT_EQ(slots[0].Text(), "short");
}

}  // namespace
