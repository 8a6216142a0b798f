// The expression language of index keys, index conditions and filters.
//
// TxdExpHandler turns one expression text into a tree of nodes once and then
// evaluates the tree against the current record of its table as often as
// needed. Names resolve through the process-wide built-in registries
// (xd6_fctn.h) and then through the table's TxdExpUserLink, which holds the
// table's field variables and table-bound functions.
//
// Values in flight are orvex::ExpValue holders: a kind (null, text, number,
// boolean) and, for text, a view of bytes kept elsewhere: in the record
// buffer, in a literal node, or in the holder's own store. Every node that
// evaluates children keeps one holder per child as a member, so the bytes a
// child's view points to stay unchanged until that child is evaluated again,
// and the stores keep their capacity from record to record: after the first
// record, evaluating field variables, literals, UPPER and the comparisons
// allocates nothing.
//
// Invariants of a built tree: a node owns its children; a field-variable node
// points at a variable owned by a registry that outlives the tree (the
// built-in registry, or the link of the table that owns the expression); a
// function node points at a function owned likewise. No tree is higher than
// orvex::kMaxExpressionDepth, so evaluating, printing and destroying it
// recurse boundedly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sysutils.h"

class TxdVariant;
class TxdExpFunction;

// Value types of the language; the names (ExpTypeName) appear in messages.
enum class TxdExpType : std::uint8_t {
  Unknown = 0,
  Empty = 1,  // no value: an absent argument or an empty group
  Any = 2,    // argument checks only: accepts every type
  Text = 3,   // bytes in the table's stored code page
  Number = 4,
  Integer = 5,   // never produced; accepted where a number is
  Date = 6,      // day number held as a double; 1e100 is CTOD('')
  DateTime = 7,  // a number
  Boolean = 8,
  Memo = 9,      // text of a field of an unusual type letter
  Pointer = 10,  // never produced
};

namespace orvex {

// Trees higher than this (groups, calls and operators counted alike), and
// groups or calls nested deeper than kMaxExpressionNesting, are refused while
// building with kDepthMessage.
constexpr int kMaxExpressionDepth = 512;
constexpr int kMaxExpressionNesting = 128;
inline constexpr const char* kDepthMessage = "Expression is nested too deeply";
// Texts made by operators and functions are refused beyond this length with
// kTextLengthMessage (the operator's display text or the function's name).
constexpr std::size_t kMaxTextResult = std::size_t{1} << 20;
inline constexpr const char* kTextLengthMessage = "Text result of %s is longer than %d characters";
// All the texts one evaluation through a TxdExpHandler makes (in the value
// holders' stores) are refused beyond this many bytes in all with
// kTextTotalMessage, so that a long expression of many large results (a
// filter of a thousand SPACE(1000000) calls) cannot take gigabytes.
constexpr std::size_t kMaxEvaluationText = std::size_t{16} << 20;
inline constexpr const char* kTextTotalMessage = "Expression makes more than %d characters of text";
// Adds bytes to the text made by the evaluation in progress on this thread,
// raising kTextTotalMessage past kMaxEvaluationText; nothing outside one.
void CountMadeText(std::size_t bytes);

// The empty date CTOD('') yields.
constexpr double kEmptyDate = 1e100;

const char* ExpTypeName(TxdExpType type);
// Raises ECorvaneExpression with the format filled.
[[noreturn]] void RaiseExpression(std::string_view format, std::initializer_list<FormatArg> args = {});

// Byte maps of 256 entries: the ANSI upper and lower case, and the upper case
// of OEM-stored text (OemUpper with the flag set, byte by byte).
const unsigned char* AnsiUpperMap();
const unsigned char* AnsiLowerMap();
const unsigned char* OemUpperMap();

// Codes 4 to 7.
bool IsNumericType(TxdExpType type);
// Equal codes, or both numeric.
bool ExpTypesAgree(TxdExpType a, TxdExpType b);

// One value in flight (see the file comment). Not copyable: Borrow shares the
// bytes of another holder without copying them.
class ExpValue {
 public:
  enum class Kind : std::uint8_t { Null, Text, Number, Boolean };

  ExpValue() = default;
  ExpValue(const ExpValue&) = delete;
  ExpValue& operator=(const ExpValue&) = delete;
  ExpValue(ExpValue&& other) noexcept;
  ExpValue& operator=(ExpValue&& other) noexcept;

  void SetNull() {
    kind_ = Kind::Null;
    text_ = {};
    owned_ = false;
  }
  void SetNumber(double value) {
    kind_ = Kind::Number;
    number_ = value;
  }
  void SetBoolean(bool value) {
    kind_ = Kind::Boolean;
    boolean_ = value;
  }
  // Text whose bytes live elsewhere and stay unchanged until their producer
  // is evaluated again (record buffer, literal node, a child's holder).
  void SetTextView(std::string_view text) {
    kind_ = Kind::Text;
    text_ = text;
    owned_ = false;
  }
  // The holder's own storage: fill it, then UseStore(). Never fill it from
  // this holder's own Text().
  std::string& Store() { return store_; }
  void UseStore() {
    CountMadeText(store_.size());
    kind_ = Kind::Text;
    text_ = store_;
    owned_ = true;
  }
  // Copies text into the store.
  void SetText(std::string_view text) {
    store_.assign(text.data(), text.size());
    UseStore();
  }
  // Takes other's kind and scalars, and a view of its text.
  void Borrow(const ExpValue& other) {
    kind_ = other.kind_;
    number_ = other.number_;
    boolean_ = other.boolean_;
    text_ = other.text_;
    owned_ = false;
  }

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  double Number() const { return kind_ == Kind::Number ? number_ : 0.0; }
  bool Boolean() const { return kind_ == Kind::Boolean && boolean_; }
  // The text; empty for null and for non-text values.
  std::string_view Text() const { return kind_ == Kind::Text ? text_ : std::string_view(); }

 private:
  Kind kind_ = Kind::Null;
  bool boolean_ = false;
  bool owned_ = false;  // text_ is the whole of store_
  double number_ = 0.0;
  std::string_view text_;
  std::string store_;
};

// The node class byte.
enum class NodeClass : std::uint8_t {
  Base,
  WaitingOperator,  // an operator still waiting for its operands
  Operator,         // a bound operator
  Function,
  FieldVar,
  TextLiteral,
  NumberLiteral,
  DateLiteral,
  LogicalLiteral,
  Group,
};

// Operator codes; the token codes of the operands follow them.
enum class ExpOperator : std::uint8_t {
  Equal = 129,
  NotEqual = 130,
  Greater = 131,
  Less = 132,
  GreaterEqual = 133,
  LessEqual = 134,
  InString = 135,
  ExactlyEqual = 136,
  Add = 137,
  Subtract = 138,
  Multiply = 139,
  Divide = 140,
  Power = 141,
  And = 144,
  Or = 145,
  Not = 146,
};

// Precedence (a lower number binds tighter) and display text of an operator.
int OperatorPrecedence(ExpOperator op);
const char* OperatorDisplayText(ExpOperator op);

}  // namespace orvex

// ---------------------------------------------------------------------------
// Functions and field variables
// ---------------------------------------------------------------------------

// Base of every function. A function keeps no state between calls: whatever
// it needs per call lives in the call node (TxdExpFunction).
class TxdUserDefFunction {
 public:
  TxdUserDefFunction() = default;
  TxdUserDefFunction(const TxdUserDefFunction&) = delete;
  TxdUserDefFunction& operator=(const TxdUserDefFunction&) = delete;
  virtual ~TxdUserDefFunction() = default;

  // The name it is registered and displayed under (upper case).
  virtual std::string GetName() const { return {}; }
  // Computes the call's value from its arguments (read with ArgValue).
  virtual void Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type);
};

// Base of every field variable and named constant. Names are kept in upper
// case, several separated by ";". The registries count the names a variable
// is registered under and free it when the last one goes.
class TxdUserDefFieldVar {
 public:
  static constexpr int kKindBase = 16;
  // The kind of a table field's variable (TxdlDBFFieldVars).
  static constexpr int kKindTableField = 17;

  explicit TxdUserDefFieldVar(std::string_view names, int length = 0);
  TxdUserDefFieldVar(const TxdUserDefFieldVar&) = delete;
  TxdUserDefFieldVar& operator=(const TxdUserDefFieldVar&) = delete;
  virtual ~TxdUserDefFieldVar() = default;

  virtual std::string GetNames() const { return names_; }
  // The part of the names before the first ";".
  virtual std::string GetName() const;
  virtual int GetKind() const { return kKindBase; }
  // Null of type Empty here.
  virtual void Evaluate(orvex::ExpValue& value, TxdExpType& type);

  int Length() const { return length_; }
  int RegistrationCount() const { return registrations_; }

 private:
  friend class TxdFieldVarReg;

  std::string names_;
  int length_ = 0;
  int registrations_ = 0;
};

// Functions by upper-case name; owns them.
class TxdFunctionReg {
 public:
  TxdFunctionReg() = default;
  TxdFunctionReg(const TxdFunctionReg&) = delete;
  TxdFunctionReg& operator=(const TxdFunctionReg&) = delete;
  ~TxdFunctionReg() = default;

  // Registers under the upper-cased GetName(); false (and the function freed)
  // when that name is taken or empty.
  bool Add(std::unique_ptr<TxdUserDefFunction> function);
  // Null when absent; the name is upper-cased first.
  TxdUserDefFunction* Find(std::string_view name) const;
  std::size_t Count() const { return items_.size(); }

 private:
  std::map<std::string, std::unique_ptr<TxdUserDefFunction>, std::less<>> items_;
};

// Field variables by upper-case name. A variable is entered once per name of
// its ";"-separated list; each entry holds one registration, and the variable
// is freed when its last entry goes (at destruction).
class TxdFieldVarReg {
 public:
  TxdFieldVarReg() = default;
  TxdFieldVarReg(const TxdFieldVarReg&) = delete;
  TxdFieldVarReg& operator=(const TxdFieldVarReg&) = delete;
  ~TxdFieldVarReg();

  // Enters every name of the variable not yet present; true when all were
  // entered. A variable entered under no name is freed at once.
  bool Add(std::unique_ptr<TxdUserDefFieldVar> variable);
  TxdUserDefFieldVar* Find(std::string_view name) const;
  std::size_t Count() const { return items_.size(); }

 private:
  std::map<std::string, TxdUserDefFieldVar*, std::less<>> items_;
};

// The expression link of one open table (owned by the table): its field
// variables and table-bound functions, and the per-table settings the
// functions read.
class TxdExpUserLink {
 public:
  TxdExpUserLink() = default;
  TxdExpUserLink(const TxdExpUserLink&) = delete;
  TxdExpUserLink& operator=(const TxdExpUserLink&) = delete;
  virtual ~TxdExpUserLink() = default;

  virtual TxdUserDefFunction* FindFunction(std::string_view name);
  virtual TxdUserDefFieldVar* FindFieldVar(std::string_view name);
  // Called for a function name found nowhere: raises "There is no function
  // for %s". A derived link may supply a function instead.
  virtual TxdUserDefFunction* NoFunction(std::string_view name);

  bool AddFunction(std::unique_ptr<TxdUserDefFunction> function) {
    return functions_.Add(std::move(function));
  }
  bool AddFieldVar(std::unique_ptr<TxdUserDefFieldVar> variable) {
    return fieldVars_.Add(std::move(variable));
  }

  const TxdFunctionReg& Functions() const { return functions_; }
  const TxdFieldVarReg& FieldVars() const { return fieldVars_; }

  // Width STR uses when none is given (negative: the first argument's length).
  int StrWidth = 10;
  // The table stores its text in the OEM code page (UPPER folds through it).
  bool OemTranslate = false;

 private:
  TxdFunctionReg functions_;
  TxdFieldVarReg fieldVars_;
};

// ---------------------------------------------------------------------------
// Tree nodes
// ---------------------------------------------------------------------------

class TxdExpBaseObject {
 public:
  TxdExpBaseObject() = default;
  TxdExpBaseObject(const TxdExpBaseObject&) = delete;
  TxdExpBaseObject& operator=(const TxdExpBaseObject&) = delete;
  virtual ~TxdExpBaseObject() = default;

  // The node's own text (empty here).
  virtual std::string GetName() const { return {}; }
  // The variable kind; -1 for every node but a field variable.
  virtual int GetKind() const { return -1; }
  // Left subtree's text, GetName, right subtree's text.
  virtual std::string GetText() const;
  // Names of the field variables of that kind, each followed by ";", left to
  // right.
  virtual std::string GetNames(int kind) const;
  // Computes the node's value; the base reports Unknown.
  virtual void Evaluate(orvex::ExpValue& value, TxdExpType& type);

  orvex::NodeClass Class() const { return class_; }
  TxdExpType ResultType() const { return resultType_; }
  int Length() const { return length_; }
  int Decimals() const { return decimals_; }
  // Height of the subtree (a leaf is 1).
  int Depth() const { return depth_; }
  TxdExpBaseObject* Left() const { return left_.get(); }
  TxdExpBaseObject* Right() const { return right_.get(); }

 protected:
  TxdExpBaseObject(orvex::NodeClass nodeClass, TxdExpType type, int length = 0, int decimals = 0)
      : class_(nodeClass), resultType_(type), length_(length), decimals_(decimals) {}
  void SetChildren(std::unique_ptr<TxdExpBaseObject> left, std::unique_ptr<TxdExpBaseObject> right);
  void SetDepth(int depth) { depth_ = depth; }

  orvex::NodeClass class_ = orvex::NodeClass::Base;
  TxdExpType resultType_ = TxdExpType::Unknown;
  int length_ = 0;
  int decimals_ = 0;
  int depth_ = 1;
  std::unique_ptr<TxdExpBaseObject> left_;
  std::unique_ptr<TxdExpBaseObject> right_;
};

// A parenthesised group; an empty group evaluates to Empty.
class TxdExpContainer : public TxdExpBaseObject {
 public:
  explicit TxdExpContainer(std::unique_ptr<TxdExpBaseObject> inner);
  std::string GetText() const override;
  std::string GetNames(int kind) const override;
  void Evaluate(orvex::ExpValue& value, TxdExpType& type) override;
  TxdExpBaseObject* Inner() const { return inner_.get(); }

 private:
  std::unique_ptr<TxdExpBaseObject> inner_;
};

// A function call: the function, its argument trees, one value holder per
// argument (ArgSlot) and scratch text for the function's own use.
class TxdExpFunction : public TxdExpBaseObject {
 public:
  TxdExpFunction(TxdUserDefFunction* function, std::vector<std::unique_ptr<TxdExpBaseObject>> arguments,
                 TxdExpUserLink* link);
  std::string GetName() const override { return function_->GetName(); }
  std::string GetText() const override;
  std::string GetNames(int kind) const override;
  void Evaluate(orvex::ExpValue& value, TxdExpType& type) override;

  TxdUserDefFunction* Function() const { return function_; }
  // The link of the expression's table; null without one.
  TxdExpUserLink* Link() const { return link_; }
  int ArgCount() const { return static_cast<int>(arguments_.size()); }
  // Argument tree i; null when absent.
  TxdExpBaseObject* Arg(int i) const;
  // The holder for argument i (a spare one for an absent argument).
  orvex::ExpValue& ArgSlot(int i);
  // Scratch text kept by the node (capacity kept between calls); i is 0 or 1.
  std::string& Scratch(int i) { return scratch_[i & 1]; }

 private:
  TxdUserDefFunction* function_;
  TxdExpUserLink* link_;
  std::vector<std::unique_ptr<TxdExpBaseObject>> arguments_;
  std::vector<orvex::ExpValue> slots_;
  orvex::ExpValue spare_;
  std::string scratch_[2];
};

class TxdExpFieldvar : public TxdExpBaseObject {
 public:
  explicit TxdExpFieldvar(TxdUserDefFieldVar* variable);
  std::string GetName() const override { return variable_->GetName(); }
  int GetKind() const override { return variable_->GetKind(); }
  void Evaluate(orvex::ExpValue& value, TxdExpType& type) override;
  TxdUserDefFieldVar* Variable() const { return variable_; }

 private:
  TxdUserDefFieldVar* variable_;
};

class TxdExpOperator : public TxdExpBaseObject {
 public:
  // oemText: the expression's table stores OEM text, so the case-insensitive
  // comparison folds through the OEM upper case.
  TxdExpOperator(orvex::ExpOperator op, bool caseInsensitive, bool partialCompare, bool oemText = false);
  std::string GetName() const override { return orvex::OperatorDisplayText(op_); }
  void Evaluate(orvex::ExpValue& value, TxdExpType& type) override;

  // Takes its operands (either may be null) and stops waiting.
  void Bind(std::unique_ptr<TxdExpBaseObject> left, std::unique_ptr<TxdExpBaseObject> right);
  bool Waiting() const { return class_ == orvex::NodeClass::WaitingOperator; }
  orvex::ExpOperator Code() const { return op_; }
  int Precedence() const { return orvex::OperatorPrecedence(op_); }
  bool CaseInsensitive() const { return caseInsensitive_; }
  bool PartialCompare() const { return partialCompare_; }

  // The text comparison of the comparison operators: <0, 0 or >0.
  int CompareText(std::string_view left, std::string_view right);
  // Pattern test of a right side that begins or ends with the many-character
  // wildcard ("contains"); see the .cpp for the rules.
  bool WildcardMatch(std::string_view pattern, std::string_view text) const;

 private:
  void EvaluateNot(TxdExpType rightType, orvex::ExpValue& value, TxdExpType& type);
  void EvaluateLogical(orvex::ExpValue& value);
  void EvaluateNumeric(TxdExpType rightType, orvex::ExpValue& value, TxdExpType& type);
  void EvaluateText(TxdExpType rightType, orvex::ExpValue& value, TxdExpType& type);
  bool CompareResult(int f) const;
  [[noreturn]] void RaiseInvalid(const char* what) const;

  orvex::ExpOperator op_;
  bool caseInsensitive_;
  bool partialCompare_;
  const unsigned char* foldMap_;  // upper case used when caseInsensitive_
  char manyWildcard_ = '*';
  char oneWildcard_ = '?';
  orvex::ExpValue leftValue_;
  orvex::ExpValue rightValue_;
  std::string foldLeft_;
  std::string foldRight_;
  mutable std::string wildcardText_;  // WildcardMatch's copy of the text
};

class TxdExpTextLit : public TxdExpBaseObject {
 public:
  explicit TxdExpTextLit(std::string text);
  std::string GetName() const override { return "\"" + text_ + "\""; }
  void Evaluate(orvex::ExpValue& value, TxdExpType& type) override;
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

class TxdExpNumLit : public TxdExpBaseObject {
 public:
  TxdExpNumLit(double value, int length, int decimals);
  std::string GetName() const override;
  void Evaluate(orvex::ExpValue& value, TxdExpType& type) override;
  double Value() const { return value_; }

 private:
  double value_;
};

class TxdExpDateLit : public TxdExpBaseObject {
 public:
  explicit TxdExpDateLit(double dayNumber);
  std::string GetName() const override;
  void Evaluate(orvex::ExpValue& value, TxdExpType& type) override;
  double DayNumber() const { return day_; }

 private:
  double day_;
};

class TxdExpBlnLit : public TxdExpBaseObject {
 public:
  explicit TxdExpBlnLit(bool value);
  std::string GetName() const override { return value_ ? ".T." : ".F."; }
  void Evaluate(orvex::ExpValue& value, TxdExpType& type) override;
  bool Value() const { return value_; }

 private:
  bool value_;
};

// ---------------------------------------------------------------------------
// The handler
// ---------------------------------------------------------------------------

// One parsed expression, evaluated against the current record of its table.
class TxdExpHandler {
 public:
  // Builds the tree of text at once (none for an empty text); errors
  // propagate. link may be null.
  explicit TxdExpHandler(TxdExpUserLink* link, std::string_view text = {});
  TxdExpHandler(const TxdExpHandler&) = delete;
  TxdExpHandler& operator=(const TxdExpHandler&) = delete;
  virtual ~TxdExpHandler();

  // Frees the tree, resets OperandCount and ResultType, builds text's tree.
  // On failure no tree remains and the error propagates.
  void SetExpression(std::string_view text);

  // Evaluates into value and returns the type (Unknown without a tree).
  TxdExpType Evaluate(orvex::ExpValue& value);
  // Evaluates and stores the value by type: Text as text, Number and DateTime
  // as a double, Date as the whole day number, Boolean as logical. Other
  // types leave result as it was and make ResultType Unknown; a null value is
  // not stored. Without a tree: the empty text, ResultType Unknown.
  TxdExpType EvaluateTo(TxdVariant& result);

  TxdExpType ResultType() const { return resultType_; }
  int OperandCount() const { return operandCount_; }
  std::string GetExpressionText() const;
  // GetNames(kind) of the tree; TxdUserDefFieldVar::kKindTableField lists
  // the table fields used.
  std::string GetFieldNames(int kind) const;

  TxdExpUserLink* Link() const { return link_; }
  TxdExpBaseObject* Root() const { return root_.get(); }

  // Comparison options, copied into every operator node when the tree is
  // built: set them before SetExpression.
  bool CaseInsensitive = false;
  bool PartialCompare = true;

 private:
  TxdExpUserLink* link_;
  std::unique_ptr<TxdExpBaseObject> root_;
  TxdExpType resultType_ = TxdExpType::Unknown;
  int operandCount_ = 0;
  orvex::ExpValue value_;
};

namespace orvex {

// The process-wide registries of the built-in functions and of the built-in
// variables (TRUE, FALSE, PI); made and filled on first use (xd6_fctn.cpp).
// Names resolve in them before the table's link.
TxdFunctionReg& BuiltinFunctions();
TxdFieldVarReg& BuiltinVariables();

}  // namespace orvex

// Evaluates argument index (from 0) of the call into value and returns its
// type (Empty when the call has no such argument). Unless expected is Any the
// type must agree with it (equal, or both numeric), else "%s needed for
// Argument %d of %s".
TxdExpType ArgValue(TxdExpFunction& node, int index, orvex::ExpValue& value, TxdExpType expected);
