// The functions of the expression language: the 55 built-in functions, the
// named constants TRUE, FALSE and PI, the functions bound to one table
// (RECNO, DELETED, BOF, EOF, TYPE, FIELDNO) and the field variables through
// which an expression reads the fields of a table's current record.
//
// Ownership and lifetime:
//   - built-in functions and constants: one object each for the process, in
//     the registries orvex::BuiltinFunctions() / orvex::BuiltinVariables(),
//     filled on first use (before any table can resolve a name) and freed at
//     exit;
//   - table-bound functions and field variables: one set per open table, in
//     that table's TxdExpUserLink (RegisterTableInLink), holding a pointer to
//     the table, which owns the link and so outlives them.
//
// Invariants: a function object keeps no state between calls. Whatever a call
// needs lives in its call node: the argument holders (ArgSlot) and the
// node's scratch texts. Text results are either a view of an argument's bytes
// (which stay unchanged until that argument is evaluated again) or are built
// in the result holder's own store, whose capacity survives from record to
// record; so the hot functions (UPPER, TRIM, SUBSTR, the field variables)
// allocate nothing after the first record.
//
// Argument rules shared by every function:
//   - a required argument of the wrong type, or a missing one, fails with
//     "%s needed for Argument %d of %s" (ArgValue);
//   - an optional argument counts as given only when it has the type the
//     function looks for; otherwise its default applies;
//   - a "whole" number is truncated toward zero, a "rounded" one goes to the
//     nearest whole number, halves to the even neighbour;
//   - a text result longer than orvex::kMaxTextResult is refused with
//     orvex::kTextLengthMessage naming the function.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "engine/query/xd6_sql.h"

class TxdDBFFields;
class XDO_dBaseFld;

namespace orvex {

// Registers in link the table-bound functions of table and one
// TxdlDBFFieldVars per field, under "FIELD;ALIAS.FIELD". A name already taken
// (a field name given twice) is skipped.
void RegisterTableInLink(XDO_dBaseFld& table, TxdExpUserLink& link);

// Fill a registry with the built-in functions or the built-in constants;
// BuiltinFunctions() / BuiltinVariables() call them once, on first use.
void RegisterBuiltinFunctions(TxdFunctionReg& registry);
void RegisterBuiltinVariables(TxdFieldVarReg& registry);

// --- argument helpers used by the function classes ---

// Required arguments, evaluated into the argument's holder.
double NumberArg(TxdExpFunction& node, int index);
// A date argument: any type of the numeric family, named Date in messages.
double DateArg(TxdExpFunction& node, int index);
std::string_view TextArg(TxdExpFunction& node, int index);
bool BooleanArg(TxdExpFunction& node, int index);
// Optional arguments: true (and the value) when the argument is present and
// of the type looked for (a number of the numeric family, a text).
bool OptionalNumber(TxdExpFunction& node, int index, double& value);
bool OptionalText(TxdExpFunction& node, int index, std::string_view& value);

// A whole or rounded number as a count, clamped to +-2^53 (0 for NaN), so
// that converting it to an integer type is always defined.
long long WholeOf(double x);
long long RoundedOf(double x);
// The day number a date value stands for: 0 (the empty date) for 1e100, for
// values below 1 and for values beyond the int range; otherwise truncated.
int DayOf(double date);
// Raises kTextLengthMessage when length exceeds kMaxTextResult.
void CheckResultLength(std::size_t length, const TxdExpFunction& node);

// "Argument for %s must be %s".
[[noreturn]] void RaiseArgumentRange(std::string_view function, std::string_view range);
// The platform's arithmetic faults.
[[noreturn]] void RaiseIntegerDivide();    // integer division
[[noreturn]] void RaiseFloatDivide();      // floating-point division
[[noreturn]] void RaiseInvalidArgument();  // invalid argument of an operation
[[noreturn]] void RaiseOverflow();         // a result beyond the range of doubles
inline constexpr const char* kIntegerDivideMessage = "Division by zero";
inline constexpr const char* kFloatDivideMessage = "Floating point division by zero";
inline constexpr const char* kInvalidArgumentMessage = "Invalid floating point operation";
inline constexpr const char* kOverflowMessage = "Floating point overflow";

// Base of the functions of one required number giving a number. A result
// that is no finite number raises the overflow fault (infinite) or the
// invalid-operation fault (not a number).
class NumberFunction : public TxdUserDefFunction {
 public:
  void Evaluate(TxdExpFunction& node, ExpValue& value, TxdExpType& type) override;

 protected:
  virtual double Compute(double n) const = 0;
};

// Base of the functions that map each byte of one text through a table.
class ByteMapFunction : public TxdUserDefFunction {
 public:
  void Evaluate(TxdExpFunction& node, ExpValue& value, TxdExpType& type) override;
  // The table a call node maps through.
  const unsigned char* MapOf(const TxdExpFunction& node) const { return Map(node); }

 protected:
  virtual const unsigned char* Map(const TxdExpFunction& node) const = 0;
};

// A key expression that is one byte-map call (UPPER, LOWER) of one table
// field, as index builds meet it for every record: the field's bytes are
// mapped straight into the caller's buffer, cut to the key length and without
// the trailing blanks a key drops, rather than the whole value being made,
// copied and cut. The key is the very bytes the evaluation, cut and trimmed,
// gives: blanks map to themselves under every table these calls use, and
// where they do not the whole cut value is mapped before trimming.
class FieldByteMapKey {
 public:
  // The key of the handler's tree; empty when the tree is no such call.
  static std::optional<FieldByteMapKey> Of(const TxdExpHandler& handler);
  // The current record's key into out. False when the argument gives no
  // text, a null one or one longer than a table field can be (the caller
  // then evaluates the expression as usual, with its errors).
  bool Evaluate(std::size_t keyLength, std::string& out) const;

 private:
  FieldByteMapKey(TxdExpFunction* node, const ByteMapFunction* function) : node_(node), function_(function) {}

  TxdExpFunction* node_;
  const ByteMapFunction* function_;
};

// Common evaluation of MAX and MIN.
class ExtremeFunction : public TxdUserDefFunction {
 public:
  void Evaluate(TxdExpFunction& node, ExpValue& value, TxdExpType& type) override;

 protected:
  // The name in messages ("Max()").
  virtual const char* MessageName() const = 0;
  // Whether a comparison result (candidate against the best so far) makes
  // the candidate the new best.
  virtual bool Replaces(int comparison) const = 0;
};

// Base of the table-bound functions: the table they read.
class TableFunction : public TxdUserDefFunction {
 public:
  explicit TableFunction(XDO_dBaseFld& table) : table_(&table) {}

 protected:
  XDO_dBaseFld& Table() const { return *table_; }

 private:
  XDO_dBaseFld* table_;
};

}  // namespace orvex

// ---------------------------------------------------------------------------
// Named constants (field variables of kind 16)
// ---------------------------------------------------------------------------

class TxdSDVTrue : public TxdUserDefFieldVar {
 public:
  TxdSDVTrue() : TxdUserDefFieldVar("TRUE") {}
  void Evaluate(orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdSDVFalse : public TxdUserDefFieldVar {
 public:
  TxdSDVFalse() : TxdUserDefFieldVar("FALSE") {}
  void Evaluate(orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdSDVPi : public TxdUserDefFieldVar {
 public:
  TxdSDVPi() : TxdUserDefFieldVar("PI") {}
  void Evaluate(orvex::ExpValue& value, TxdExpType& type) override;
};

// ---------------------------------------------------------------------------
// Numbers (xd6_fctn_num.cpp)
// ---------------------------------------------------------------------------

class TxdUDFAbsolute : public orvex::NumberFunction {
 public:
  std::string GetName() const override { return "ABS"; }

 protected:
  double Compute(double n) const override;
};

class TxdUDFArcCos : public orvex::NumberFunction {
 public:
  std::string GetName() const override { return "ACOS"; }

 protected:
  double Compute(double n) const override;
};

class TxdUDFArcSin : public orvex::NumberFunction {
 public:
  std::string GetName() const override { return "ASIN"; }

 protected:
  double Compute(double n) const override;
};

class TxdUDFArcTan : public orvex::NumberFunction {
 public:
  std::string GetName() const override { return "ATAN"; }

 protected:
  double Compute(double n) const override;
};

class TxdUDFArcTan2 : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "ATN2"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFCeiling : public orvex::NumberFunction {
 public:
  std::string GetName() const override { return "CEILING"; }

 protected:
  double Compute(double n) const override;
};

class TxdUDFCosine : public orvex::NumberFunction {
 public:
  std::string GetName() const override { return "COS"; }

 protected:
  double Compute(double n) const override;
};

class TxdUDFDegToRad : public orvex::NumberFunction {
 public:
  std::string GetName() const override { return "DTOR"; }

 protected:
  double Compute(double n) const override;
};

class TxdUDFFloor : public orvex::NumberFunction {
 public:
  std::string GetName() const override { return "FLOOR"; }

 protected:
  double Compute(double n) const override;
};

class TxdUDFInt : public orvex::NumberFunction {
 public:
  std::string GetName() const override { return "INT"; }

 protected:
  double Compute(double n) const override;
};

class TxdUDFLog : public orvex::NumberFunction {
 public:
  std::string GetName() const override { return "LOG"; }

 protected:
  double Compute(double n) const override;
};

class TxdUDFLog10 : public orvex::NumberFunction {
 public:
  std::string GetName() const override { return "LOG10"; }

 protected:
  double Compute(double n) const override;
};

class TxdUDFRadToDeg : public orvex::NumberFunction {
 public:
  std::string GetName() const override { return "RTOD"; }

 protected:
  double Compute(double n) const override;
};

class TxdUDFSin : public orvex::NumberFunction {
 public:
  std::string GetName() const override { return "SIN"; }

 protected:
  double Compute(double n) const override;
};

class TxdUDFTan : public orvex::NumberFunction {
 public:
  std::string GetName() const override { return "TAN"; }

 protected:
  double Compute(double n) const override;
};

class TxdUDFMod : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "MOD"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFPi : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "PI"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFFutureValue : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "FV"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFPresentValue : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "PV"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

// ---------------------------------------------------------------------------
// Texts (xd6_fctn_text.cpp)
// ---------------------------------------------------------------------------

class TxdUDFAllTrim : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "ALLTRIM"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFLTrim : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "LTRIM"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFTrim : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "TRIM"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFRTrim : public TxdUDFTrim {
 public:
  std::string GetName() const override { return "RTRIM"; }
};

class TxdUDFAsc : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "ASC"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFAt : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "AT"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFAtC : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "ATC"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFChr : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "CHR"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFLeft : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "LEFT"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFLen : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "LEN"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

// Locale upper case; for OEM-stored text through the OEM table.
class TxdUDFUpper : public orvex::ByteMapFunction {
 public:
  std::string GetName() const override { return "UPPER"; }

 protected:
  const unsigned char* Map(const TxdExpFunction& node) const override;
};

// Locale lower case of the bytes as they are.
class TxdUDFLower : public orvex::ByteMapFunction {
 public:
  std::string GetName() const override { return "LOWER"; }

 protected:
  const unsigned char* Map(const TxdExpFunction& node) const override;
};

// Common argument handling of PADC, PADL and PADR; not registered.
class TxdUDFPadMain : public TxdUserDefFunction {
 public:
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;

 protected:
  // Fill characters before the text, of the missing ones.
  virtual std::size_t FillBefore(std::size_t missing) const = 0;
};

class TxdUDFPadC : public TxdUDFPadMain {
 public:
  std::string GetName() const override { return "PADC"; }

 protected:
  std::size_t FillBefore(std::size_t missing) const override { return missing / 2; }
};

class TxdUDFPadL : public TxdUDFPadMain {
 public:
  std::string GetName() const override { return "PADL"; }

 protected:
  std::size_t FillBefore(std::size_t missing) const override { return missing; }
};

class TxdUDFPadR : public TxdUDFPadMain {
 public:
  std::string GetName() const override { return "PADR"; }

 protected:
  std::size_t FillBefore(std::size_t) const override { return 0; }
};

class TxdUDFProper : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "PROPER"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFRight : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "RIGHT"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFSoundex : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "SOUNDEX"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFSpace : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "SPACE"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFStr : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "STR"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFStrZero : public TxdUDFStr {
 public:
  std::string GetName() const override { return "STRZERO"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFStrTran : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "STRTRAN"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFSubStr : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "SUBSTR"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFVal : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "VAL"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

// ---------------------------------------------------------------------------
// Dates, logic and comparisons (xd6_fctn_misc.cpp)
// ---------------------------------------------------------------------------

class TxdUDFCTOD : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "CTOD"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFDate : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "DATE"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFDOW : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "DOW"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFDTOC : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "DTOC"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFDTOS : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "DTOS"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFDescend : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "DESCEND"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFEmpty : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "EMPTY"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFIIF : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "IIF"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFInlist : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "INLIST"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFBetween : public TxdUserDefFunction {
 public:
  std::string GetName() const override { return "BETWEEN"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdUDFMax : public orvex::ExtremeFunction {
 public:
  std::string GetName() const override { return "MAX"; }

 protected:
  const char* MessageName() const override { return "Max()"; }
  bool Replaces(int comparison) const override { return comparison > 0; }
};

class TxdUDFMin : public orvex::ExtremeFunction {
 public:
  std::string GetName() const override { return "MIN"; }

 protected:
  const char* MessageName() const override { return "Min()"; }
  bool Replaces(int comparison) const override { return comparison < 0; }
};

// ---------------------------------------------------------------------------
// Bound to one table (xd6_fctn_table.cpp)
// ---------------------------------------------------------------------------

class TxdlDBFRecNo : public orvex::TableFunction {
 public:
  using TableFunction::TableFunction;
  std::string GetName() const override { return "RECNO"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdlDBFDeleted : public orvex::TableFunction {
 public:
  using TableFunction::TableFunction;
  std::string GetName() const override { return "DELETED"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdlDBFBOF : public orvex::TableFunction {
 public:
  using TableFunction::TableFunction;
  std::string GetName() const override { return "BOF"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdlDBFEOF : public orvex::TableFunction {
 public:
  using TableFunction::TableFunction;
  std::string GetName() const override { return "EOF"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdlDBFType : public orvex::TableFunction {
 public:
  using TableFunction::TableFunction;
  std::string GetName() const override { return "TYPE"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

class TxdlDBFFieldNo : public orvex::TableFunction {
 public:
  using TableFunction::TableFunction;
  std::string GetName() const override { return "FIELDNO"; }
  void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) override;
};

// One field of a table as an expression variable (kind 17). Its value is
// read from the table's current record at each evaluation:
//
//   type letter  type     value
//   C            Text     the stored bytes, trailing blanks included (a view
//                         into the record buffer: nothing is copied)
//   D            Date     the day number, 0 when blank
//   F N          Number   the field's number
//   L            Boolean  the field's logical value
//   M            Text     the memo text up to its first zero byte
//   other        Memo     the field's text
class TxdlDBFFieldVars : public TxdUserDefFieldVar {
 public:
  static constexpr int kKindField = TxdUserDefFieldVar::kKindTableField;

  TxdlDBFFieldVars(XDO_dBaseFld& table, int fieldNumber);
  int GetKind() const override { return kKindField; }
  void Evaluate(orvex::ExpValue& value, TxdExpType& type) override;

  int FieldNumber() const { return field_; }

 private:
  int ReadDate(const TxdDBFFields& f);
  double ReadNumber(const TxdDBFFields& f);
  void ReadMemo(orvex::ExpValue& value);

  XDO_dBaseFld* table_;
  int field_;
};
