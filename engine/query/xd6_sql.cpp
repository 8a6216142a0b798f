// The expression language: node evaluation, the handler, and the registries
// of functions and field variables.
//
// An expression text goes through two steps, each on one level of the text
// at a time (a group's or a call's inner text is handled when its node is
// made, one nesting level deeper): tokenizing (xd6_sql_tokenizer.cpp) and
// building the tree of nodes (xd6_sql_builder.cpp).
//
// Evaluation of an operator evaluates the right operand first, then the left,
// each into the operator's own holder, so that views into those holders stay
// valid while the operator computes its value.
#include "engine/query/xd6_sql.h"

#include <string.h>  // memmem

#include <array>
#include <cmath>
#include <cstring>

#include "engine/query/xd6_sql_internal.h"
#include "engine/query/xd6_trans.h"
#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_tool.h"
#include "platform/ansi_locale.h"
#include "platform/blanks.h"
#include "platform/errors.h"
#include "platform/scope_guard.h"

namespace orvex {

const char* ExpTypeName(TxdExpType type) {
  switch (type) {
    case TxdExpType::Unknown:
      return "Unknown";
    case TxdExpType::Empty:
      return "Empty";
    case TxdExpType::Any:
      return "Any";
    case TxdExpType::Text:
      return "Text";
    case TxdExpType::Number:
      return "Number";
    case TxdExpType::Integer:
      return "Integer";
    case TxdExpType::Date:
      return "Date";
    case TxdExpType::DateTime:
      return "DateTime";
    case TxdExpType::Boolean:
      return "Boolean";
    case TxdExpType::Memo:
      return "Memo";
    case TxdExpType::Pointer:
      return "Pointer";
  }
  // Reached just for a code outside the enumerators above. The names are shown to users in
  // messages such as "Text needed for Argument 1 of ...", so changing one changes those messages.
  return "Unknown";
}

// Does not return: callers such as ArgValue and TxdExpOperator::Evaluate go straight on with the
// checked value and need the throw to stop them.
void RaiseExpression(std::string_view format, std::initializer_list<FormatArg> args) {
  throw ECorvaneExpression(Format(format, args));
}

namespace {

using ByteMap = std::array<unsigned char, 256>;

// Calls fold once per byte value, so that folding a text later costs one array lookup per byte.
// The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
// end.
template <typename Fold>
ByteMap MakeByteMap(Fold fold) {
  ByteMap map{};
  for (int c = 0; c < 256; ++c) map[static_cast<std::size_t>(c)] = fold(static_cast<unsigned char>(c));
  return map;
}

}  // namespace

// The table is built at the first call and lives until the program ends, which lets TxdExpOperator
// keep the bare pointer in foldMap_.
const unsigned char* AnsiUpperMap() {
  static const ByteMap map = MakeByteMap(AnsiUpperChar);
  return map.data();
}

const unsigned char* AnsiLowerMap() {
  static const ByteMap map = MakeByteMap(AnsiLowerChar);
  return map.data();
}

const unsigned char* OemUpperMap() {
  // Built on first use, after the translation tables (static initializer of
  // xd6_trans.cpp) are ready.
  static const ByteMap map = MakeByteMap([](unsigned char c) {
    // OemUpper works on texts, so the byte goes in as a text of one byte and the first byte of the
    // result becomes the map entry.
    const std::string upper = OemUpper(std::string(1, static_cast<char>(c)), true);
    return static_cast<unsigned char>(upper[0]);
  });
  return map.data();
}

// Tests the enumerators' numeric codes, so reordering TxdExpType or inserting a type changes which
// types may be mixed and which take the arithmetic path.
bool IsNumericType(TxdExpType type) {
  const int code = static_cast<int>(type);
  return code >= 4 && code <= 7;
}

// Equal types agree, and so do two different numeric ones. Text and Memo do not, so an operator
// with a Text on one side and a Memo on the other is refused.
bool ExpTypesAgree(TxdExpType a, TxdExpType b) {
  return a == b || (IsNumericType(a) && IsNumericType(b));
}

namespace {

// Bytes of text made by the evaluation in progress on this thread; null
// outside a handler's evaluation (see TxdExpHandler::Evaluate).
thread_local std::size_t* madeText = nullptr;

}  // namespace

// Adds first and compares afterwards: a total exactly at the limit passes, one byte more raises.
// With no evaluation running on this thread nothing is counted.
void CountMadeText(std::size_t bytes) {
  if (madeText == nullptr) return;
  *madeText += bytes;
  if (*madeText > kMaxEvaluationText) {
    RaiseExpression(kTextTotalMessage, {static_cast<long long>(kMaxEvaluationText)});
  }
}

// Leaves the work to the assignment, so that the rule for re-pointing the text view is kept in one
// place.
ExpValue::ExpValue(ExpValue&& other) noexcept {
  *this = std::move(other);
}

ExpValue& ExpValue::operator=(ExpValue&& other) noexcept {
  if (this == &other) return *this;
  kind_ = other.kind_;
  boolean_ = other.boolean_;
  number_ = other.number_;
  owned_ = other.owned_;
  store_ = std::move(other.store_);
  // An owned text must be viewed in this object's own store: a short std::string keeps its bytes
  // inside the object, so the other's view would still point into the other. A text that is not
  // owned keeps its view and still depends on whoever holds those bytes.
  text_ = owned_ ? std::string_view(store_) : other.text_;
  other.SetNull();
  return *this;
}

namespace {

struct OperatorInfo {
  ExpOperator op;
  int precedence;
  const char* display;
};

constexpr OperatorInfo kOperators[] = {
    {ExpOperator::Power, 2, "^"},
    {ExpOperator::Multiply, 3, "*"},
    {ExpOperator::Divide, 3, "/"},
    {ExpOperator::Add, 4, "+"},
    {ExpOperator::Subtract, 4, "-"},
    {ExpOperator::Equal, 5, "="},
    {ExpOperator::NotEqual, 5, "#"},
    {ExpOperator::Greater, 5, ">"},
    {ExpOperator::Less, 5, "<"},
    {ExpOperator::GreaterEqual, 5, ">="},
    {ExpOperator::LessEqual, 5, "<="},
    {ExpOperator::InString, 5, "in string"},
    {ExpOperator::ExactlyEqual, 5, "exactly equal"},
    {ExpOperator::Not, 6, ".NOT."},
    {ExpOperator::And, 7, ".AND."},
    {ExpOperator::Or, 8, ".OR."},
};

const OperatorInfo& InfoOf(ExpOperator op) {
  for (const OperatorInfo& info : kOperators) {
    if (info.op == op) return info;
  }
  return kOperators[0];  // unreachable: every code is in the table
}

// Tests operator codes. A new comparison outside 129 to 136 would not get the Boolean result type
// in the TxdExpOperator constructor, and EvaluateText would refuse it.
bool IsComparison(ExpOperator op) {
  const int code = static_cast<int>(op);
  return code >= 129 && code <= 136;
}

bool IsLogicalOperator(ExpOperator op) {
  return op == ExpOperator::And || op == ExpOperator::Or || op == ExpOperator::Not;
}

std::string UpperName(std::string_view name) {
  return AnsiUpperCase(name);
}

// Called with the length the result will have, before a byte is copied, so an oversized result
// raises without being built. A length equal to the limit is accepted.
void CheckTextLength(std::size_t length, const char* what) {
  if (length > kMaxTextResult) {
    RaiseExpression(kTextLengthMessage, {what, static_cast<long long>(kMaxTextResult)});
  }
}

[[noreturn]] void RaiseZeroDivide() {
  throw Error("Floating point division by zero");
}

// An arithmetic result beyond the range of doubles is the platform's
// overflow fault (a value that was already out of range, such as a binary
// field holding infinity, gives the invalid-operation fault): never a number
// that STR, index keys and comparisons would carry on.
double CheckedResult(double x) {
  if (std::isnan(x)) throw Error("Invalid floating point operation");
  if (std::isinf(x)) throw Error("Floating point overflow");
  return x;
}

}  // namespace

int OperatorPrecedence(ExpOperator op) {
  return InfoOf(op).precedence;
}
const char* OperatorDisplayText(ExpOperator op) {
  return InfoOf(op).display;
}

}  // namespace orvex

// ---------------------------------------------------------------------------
// Functions, field variables and their registries
// ---------------------------------------------------------------------------

void TxdUserDefFunction::Evaluate(TxdExpFunction&, orvex::ExpValue& value, TxdExpType& type) {
  // Outcome for a function that does not override this: a null of type Empty, which EvaluateTo
  // does not store.
  value.SetNull();
  type = TxdExpType::Empty;
}

TxdUserDefFieldVar::TxdUserDefFieldVar(std::string_view names, int length)
    : names_(orvex::UpperName(names)), length_(length) {}

// The first name in the list: "NAME;CUST.NAME" gives "NAME". Without a semicolon find returns npos
// and substr yields the whole text.
std::string TxdUserDefFieldVar::GetName() const {
  return names_.substr(0, names_.find(';'));
}

void TxdUserDefFieldVar::Evaluate(orvex::ExpValue& value, TxdExpType& type) {
  value.SetNull();
  type = TxdExpType::Empty;
}

// The first function registered under a name stays. A refused one is destroyed with the unique_ptr
// parameter, so the caller must not keep a pointer to it after a false result.
bool TxdFunctionReg::Add(std::unique_ptr<TxdUserDefFunction> function) {
  if (!function) return false;
  std::string name = orvex::UpperName(function->GetName());
  if (name.empty() || items_.count(name) != 0) return false;
  items_.emplace(std::move(name), std::move(function));
  return true;
}

TxdUserDefFunction* TxdFunctionReg::Find(std::string_view name) const {
  const auto it = items_.find(orvex::UpperName(name));
  return it == items_.end() ? nullptr : it->second.get();
}

// One variable may stand under several names, and the map holds bare pointers. Its counter tells
// when the last entry is reached: with two names it goes from 2 to 1 to 0, and the delete happens
// once.
TxdFieldVarReg::~TxdFieldVarReg() {
  for (auto& [name, variable] : items_) {
    if (--variable->registrations_ == 0) delete variable;
  }
}

// Enters the variable under each of its names that is still free. False does not mean that nothing
// was added: if "NAME" is taken, "NAME;CUST.NAME" is still entered as CUST.NAME, the registry owns
// the variable, and the result is false.
bool TxdFieldVarReg::Add(std::unique_ptr<TxdUserDefFieldVar> variable) {
  if (!variable) return false;
  const std::string names = variable->GetNames();
  bool all = true;
  std::size_t start = 0;
  // The bound includes names.size() so that the last name is handled like the others; an empty
  // piece, as after a closing semicolon, is skipped below.
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    const std::string name = orvex::UpperName(std::string_view(names).substr(start, end - start));
    if (!name.empty()) {
      if (items_.count(name) == 0) {
        items_.emplace(name, variable.get());
        // This count decides ownership: at 0 after the loop the unique_ptr still frees the
        // variable, above 0 the destructor of the registry does.
        ++variable->registrations_;
      } else {
        all = false;
      }
    }
    start = end + 1;
  }
  if (variable->registrations_ == 0) return false;  // the unique_ptr frees it
  variable.release();                               // now owned through its entries
  return all;
}

TxdUserDefFieldVar* TxdFieldVarReg::Find(std::string_view name) const {
  const auto it = items_.find(orvex::UpperName(name));
  return it == items_.end() ? nullptr : it->second;
}

TxdUserDefFunction* TxdExpUserLink::FindFunction(std::string_view name) {
  return functions_.Find(name);
}
TxdUserDefFieldVar* TxdExpUserLink::FindFieldVar(std::string_view name) {
  return fieldVars_.Find(name);
}

TxdUserDefFunction* TxdExpUserLink::NoFunction(std::string_view name) {
  orvex::RaiseExpression("There is no function for %s", {name});
}

// ---------------------------------------------------------------------------
// Tree nodes
// ---------------------------------------------------------------------------

std::string TxdExpBaseObject::GetText() const {
  // Walks the tree in order, left, own name, right, which gives back infix notation. Parentheses
  // come from the group nodes, so none have to be derived from precedence here.
  std::string text = left_ ? left_->GetText() : std::string();
  text += GetName();
  if (right_) text += right_->GetText();
  return text;
}

// Collects the names of the nodes of one kind from left to right, each closed by a semicolon. A
// name used twice in the expression appears twice.
std::string TxdExpBaseObject::GetNames(int kind) const {
  std::string names = left_ ? left_->GetNames(kind) : std::string();
  if (GetKind() == kind) names += GetName() + ";";
  if (right_) names += right_->GetNames(kind);
  return names;
}

void TxdExpBaseObject::Evaluate(orvex::ExpValue& value, TxdExpType& type) {
  value.SetNull();
  type = TxdExpType::Unknown;
}

void TxdExpBaseObject::SetChildren(std::unique_ptr<TxdExpBaseObject> left,
                                   std::unique_ptr<TxdExpBaseObject> right) {
  left_ = std::move(left);
  right_ = std::move(right);
  // Read from the members, since the parameters are empty after the moves. A node counts one more
  // than its deeper child: depths 2 and 4 give 5.
  const int l = left_ ? left_->Depth() : 0;
  const int r = right_ ? right_->Depth() : 0;
  depth_ = 1 + (l > r ? l : r);
}

// The base class is initialized before inner_, so the result type is read from inner while it
// still holds the node. Moving the pointer any earlier would lose the type.
TxdExpContainer::TxdExpContainer(std::unique_ptr<TxdExpBaseObject> inner)
    : TxdExpBaseObject(orvex::NodeClass::Group, inner ? inner->ResultType() : TxdExpType::Empty),
      inner_(std::move(inner)) {
  if (inner_) {
    length_ = inner_->Length();
    decimals_ = inner_->Decimals();
    // The inner node is not one of the left and right children, so SetChildren does not count it
    // and the group's level is added here.
    SetDepth(inner_->Depth() + 1);
  }
}

std::string TxdExpContainer::GetText() const {
  std::string text = "(";
  if (inner_) text += inner_->GetText();
  text += ')';
  return text;
}

std::string TxdExpContainer::GetNames(int kind) const {
  return inner_ ? inner_->GetNames(kind) : std::string();
}

void TxdExpContainer::Evaluate(orvex::ExpValue& value, TxdExpType& type) {
  if (!inner_) {
    value.SetNull();
    type = TxdExpType::Empty;
    return;
  }
  // The inner node writes straight into the caller's holder, so a group costs no copy of a text.
  inner_->Evaluate(value, type);
}

// There is one result holder per argument, so a view into one argument's value stays valid while
// the others are evaluated. The holders are counted from arguments_, because the parameter has
// been moved from by then; arguments_ must therefore stay declared before slots_.
TxdExpFunction::TxdExpFunction(TxdUserDefFunction* function,
                               std::vector<std::unique_ptr<TxdExpBaseObject>> arguments, TxdExpUserLink* link)
    : TxdExpBaseObject(orvex::NodeClass::Function, TxdExpType::Unknown),
      function_(function),
      link_(link),
      arguments_(std::move(arguments)),
      slots_(arguments_.size()) {
  int deepest = 0;
  for (const auto& argument : arguments_) {
    if (argument && argument->Depth() > deepest) deepest = argument->Depth();
  }
  SetDepth(deepest + 1);
}

std::string TxdExpFunction::GetText() const {
  std::string text = GetName() + "(";
  for (std::size_t i = 0; i < arguments_.size(); ++i) {
    if (i > 0) text += ",";
    text += arguments_[i]->GetText();
  }
  return text + ")";
}

// The function's own name is left out; just the names found within its arguments are collected.
std::string TxdExpFunction::GetNames(int kind) const {
  std::string names;
  for (const auto& argument : arguments_) names += argument->GetNames(kind);
  return names;
}

void TxdExpFunction::Evaluate(orvex::ExpValue& value, TxdExpType& type) {
  // Preset so that a function which sets no type reports Unknown and not whatever the caller's
  // variable held.
  type = TxdExpType::Unknown;
  function_->Evaluate(*this, value, type);
}

// A null for an index out of range is how an omitted argument shows: ArgValue turns it into a null
// value of type Empty.
TxdExpBaseObject* TxdExpFunction::Arg(int i) const {
  if (i < 0 || i >= ArgCount()) return nullptr;
  return arguments_[static_cast<std::size_t>(i)].get();
}

// Indexes out of range share one spare holder, so a caller can ask for the slot of an omitted
// argument without testing ArgCount first. Two such arguments must not be expected to keep
// separate values.
orvex::ExpValue& TxdExpFunction::ArgSlot(int i) {
  if (i < 0 || i >= ArgCount()) return spare_;
  return slots_[static_cast<std::size_t>(i)];
}

TxdExpFieldvar::TxdExpFieldvar(TxdUserDefFieldVar* variable)
    : TxdExpBaseObject(orvex::NodeClass::FieldVar, TxdExpType::Unknown, variable->Length()),
      variable_(variable) {}

void TxdExpFieldvar::Evaluate(orvex::ExpValue& value, TxdExpType& type) {
  type = TxdExpType::Unknown;
  variable_->Evaluate(value, type);
}

// The node starts as a waiting operator without operands and becomes a full one in Bind.
// Comparisons and logical operators have a known result type at once; the others take it from the
// right operand later.
TxdExpOperator::TxdExpOperator(orvex::ExpOperator op, bool caseInsensitive, bool partialCompare, bool oemText)
    : TxdExpBaseObject(orvex::NodeClass::WaitingOperator,
                       orvex::IsComparison(op) || orvex::IsLogicalOperator(op) ? TxdExpType::Boolean
                                                                               : TxdExpType::Unknown),
      op_(op),
      caseInsensitive_(caseInsensitive),
      partialCompare_(partialCompare),
      foldMap_(oemText ? orvex::OemUpperMap() : orvex::AnsiUpperMap()) {}

void TxdExpOperator::Bind(std::unique_ptr<TxdExpBaseObject> left, std::unique_ptr<TxdExpBaseObject> right) {
  // Must come before SetChildren, which moves right away. The right operand is also the one whose
  // type EvaluateNumeric and EvaluateText give to a computed result, so the two stay in step.
  if (resultType_ == TxdExpType::Unknown && right) resultType_ = right->ResultType();
  SetChildren(std::move(left), std::move(right));
  class_ = orvex::NodeClass::Operator;
}

void TxdExpOperator::Evaluate(orvex::ExpValue& value, TxdExpType& type) {
  // .NOT. is the one operator that works without a left operand. Testing this first means that an
  // incomplete operation raises before any operand is evaluated.
  if (!right_ || (!left_ && op_ != orvex::ExpOperator::Not)) {
    orvex::RaiseExpression("Target value missing for %s operation", {orvex::OperatorDisplayText(op_)});
  }
  TxdExpType rightType = TxdExpType::Unknown;
  // Both sides are evaluated even when one would decide an .AND. or .OR., so an error in either
  // operand surfaces whatever the other one gives.
  right_->Evaluate(rightValue_, rightType);
  if (op_ == orvex::ExpOperator::Not) {
    EvaluateNot(rightType, value, type);
    return;
  }
  TxdExpType leftType = TxdExpType::Unknown;
  left_->Evaluate(leftValue_, leftType);
  // From here on rightType stands for both sides: they are the same type or both numeric.
  if (!orvex::ExpTypesAgree(leftType, rightType)) {
    orvex::RaiseExpression("The two sides of an operation do not match");
  }
  if (rightType == TxdExpType::Boolean) {
    EvaluateLogical(value);
    type = TxdExpType::Boolean;
  } else if (orvex::IsNumericType(rightType)) {
    EvaluateNumeric(rightType, value, type);
  } else {
    // Text, and the types whose values are text or null (Memo, Empty).
    EvaluateText(rightType, value, type);
  }
}

void TxdExpOperator::EvaluateNot(TxdExpType rightType, orvex::ExpValue& value, TxdExpType& type) {
  if (rightType != TxdExpType::Boolean) RaiseInvalid("assigned");
  value.SetBoolean(!rightValue_.Boolean());
  type = TxdExpType::Boolean;
}

// Logical values know equality, .AND. and .OR. but no order: a "<" between two of them ends in the
// default branch and raises.
void TxdExpOperator::EvaluateLogical(orvex::ExpValue& value) {
  const bool l = leftValue_.Boolean();
  const bool r = rightValue_.Boolean();
  switch (op_) {
    case orvex::ExpOperator::Equal:
      value.SetBoolean(l == r);
      return;
    case orvex::ExpOperator::NotEqual:
      value.SetBoolean(l != r);
      return;
    case orvex::ExpOperator::And:
      value.SetBoolean(l && r);
      return;
    case orvex::ExpOperator::Or:
      value.SetBoolean(l || r);
      return;
    case orvex::ExpOperator::Add:
    case orvex::ExpOperator::Subtract:
    case orvex::ExpOperator::Multiply:
    case orvex::ExpOperator::Divide:
    case orvex::ExpOperator::Power:
      RaiseInvalid("number");
    default:
      RaiseInvalid("assigned");
  }
}

namespace {

// l raised to the whole part of e (toward zero); a negative power divides.
double WholePower(double l, double e) {
  // Dropping the fraction keeps a negative base away from the NaN that pow gives for fractional
  // exponents. 2 to 2.9 is 4, and 2 to -1.5 is 0.5. For 0 to -0.5 the exponent becomes zero, so
  // there is no division error and the result is 1.
  const double n = std::trunc(e);
  if (n < 0 && l == 0.0) orvex::RaiseZeroDivide();
  return std::pow(l, n);
}

}  // namespace

void TxdExpOperator::EvaluateNumeric(TxdExpType rightType, orvex::ExpValue& value, TxdExpType& type) {
  const double l = leftValue_.Number();
  const double r = rightValue_.Number();
  // All six comparisons test the sign of this difference, and subtraction returns it after the
  // range check.
  const double d = l - r;
  type = TxdExpType::Boolean;
  switch (op_) {
    case orvex::ExpOperator::Equal:
      value.SetBoolean(d == 0.0);
      return;
    case orvex::ExpOperator::NotEqual:
      value.SetBoolean(d != 0.0);
      return;
    case orvex::ExpOperator::Greater:
      value.SetBoolean(d > 0.0);
      return;
    case orvex::ExpOperator::Less:
      value.SetBoolean(d < 0.0);
      return;
    case orvex::ExpOperator::GreaterEqual:
      value.SetBoolean(d >= 0.0);
      return;
    case orvex::ExpOperator::LessEqual:
      value.SetBoolean(d <= 0.0);
      return;
    default:
      break;
  }
  // Replaces the Boolean set for the comparisons. Where the two numeric types differ, the right
  // side's type wins.
  type = rightType;
  switch (op_) {
    case orvex::ExpOperator::Add:
      value.SetNumber(orvex::CheckedResult(l + r));
      return;
    case orvex::ExpOperator::Subtract:
      value.SetNumber(orvex::CheckedResult(d));
      return;
    case orvex::ExpOperator::Multiply:
      value.SetNumber(orvex::CheckedResult(l * r));
      return;
    case orvex::ExpOperator::Divide:
      // Tested before dividing, because the division itself would give infinity or NaN and
      // CheckedResult would then report an overflow or an invalid operation instead.
      if (r == 0.0) orvex::RaiseZeroDivide();
      value.SetNumber(orvex::CheckedResult(l / r));
      return;
    case orvex::ExpOperator::Power:
      value.SetNumber(orvex::CheckedResult(WholePower(l, r)));
      return;
    default:
      RaiseInvalid("assigned");
  }
}

void TxdExpOperator::EvaluateText(TxdExpType rightType, orvex::ExpValue& value, TxdExpType& type) {
  // Both views point into the operand holders, and the result is built in the store of value. The
  // caller's holder must therefore be a different object from leftValue_ and rightValue_.
  const std::string_view l = leftValue_.Text();
  const std::string_view r = rightValue_.Text();
  type = TxdExpType::Boolean;
  switch (op_) {
    case orvex::ExpOperator::Add: {
      orvex::CheckTextLength(l.size() + r.size(), orvex::OperatorDisplayText(op_));
      std::string& out = value.Store();
      out.assign(l.data(), l.size());
      out.append(r.data(), r.size());
      value.UseStore();
      type = rightType;
      return;
    }
    case orvex::ExpOperator::Subtract: {
      // The left text's trailing blanks move behind the right text.
      orvex::CheckTextLength(l.size() + r.size(), orvex::OperatorDisplayText(op_));
      const std::string_view trimmed = orvex::TrimRight(l);
      std::string& out = value.Store();
      out.assign(trimmed.data(), trimmed.size());
      out.append(r.data(), r.size());
      // Restores the full combined length, so the result is as long as that of "+". "AB  " minus
      // "C" becomes "AB", then "ABC", then "ABC  ": 4 + 1 = 5 bytes.
      out.resize(l.size() + r.size(), ' ');
      value.UseStore();
      type = rightType;
      return;
    }
    case orvex::ExpOperator::InString: {
      // A text that does not end in a blank cannot be found in the blanks
      // that end the other (field values end in many).
      const std::string_view in = l.empty() || l.back() == ' ' ? r : orvex::TrimRight(r);
      // An empty left text counts as not found; without this test memmem would report a match at
      // the start.
      value.SetBoolean(!l.empty() && l.size() <= in.size() &&
                       memmem(in.data(), in.size(), l.data(), l.size()) != nullptr);
      return;
    }
    case orvex::ExpOperator::ExactlyEqual:
      RaiseInvalid("assigned");
    default:
      break;
  }
  // Add, Subtract, InString and ExactlyEqual have left the method by now; this refuses the rest
  // that make no sense for texts, such as "*" or .AND.
  if (!orvex::IsComparison(op_)) RaiseInvalid("assigned");
  value.SetBoolean(CompareResult(CompareText(l, r)));
}

bool TxdExpOperator::CompareResult(int f) const {
  switch (op_) {
    case orvex::ExpOperator::Equal:
      return f == 0;
    case orvex::ExpOperator::NotEqual:
      return f != 0;
    case orvex::ExpOperator::Greater:
      return f > 0;
    case orvex::ExpOperator::Less:
      return f < 0;
    case orvex::ExpOperator::GreaterEqual:
      return f >= 0;
    case orvex::ExpOperator::LessEqual:
      return f <= 0;
    default:
      return false;
  }
}

void TxdExpOperator::RaiseInvalid(const char* what) const {
  orvex::RaiseExpression("A %s value is required but invalid", {what});
}

namespace {

// Upper case of text through the byte map upper, into out (capacity kept).
std::string_view FoldInto(std::string_view text, const unsigned char* upper, std::string& out) {
  // The returned view points into out and lasts until out changes. CompareText needs both folded
  // texts at once, hence its two buffers.
  out.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The cast to unsigned char matters for bytes above 127: where char is signed they would give
    // a negative index.
    out[i] = static_cast<char>(upper[static_cast<unsigned char>(text[i])]);
  }
  return out;
}

}  // namespace

int TxdExpOperator::CompareText(std::string_view left, std::string_view right) {
  // Decided before the blanks are trimmed, so a text of no bytes sorts below one made of blanks.
  // Texts that differ just in the number of trailing blanks, such as "A" and "A  ", compare as
  // equal further down.
  if (left.empty() && right.empty()) return 0;
  if (left.empty()) return -1;
  if (right.empty()) return 1;
  left = orvex::TrimRight(left);
  right = orvex::TrimRight(right);
  if (caseInsensitive_) {
    left = FoldInto(left, foldMap_, foldLeft_);
    right = FoldInto(right, foldMap_, foldRight_);
  }
  // Just the right side can be a pattern, and just when it starts or ends with the many-wildcard.
  // "A?C" is therefore compared as an ordinary text, while "A?C*" goes to the pattern test.
  if (partialCompare_ && !right.empty() &&
      (right.front() == manyWildcard_ || right.back() == manyWildcard_)) {
    // A pattern gives no order, so a mismatch counts as "less": besides "#", the operators "<" and
    // "<=" are then true as well.
    return WildcardMatch(right, left) ? 0 : -1;
  }
  return orvex::AnsiCompareStr(left, right);
}

// The pattern test:
//   - no match when the pattern is empty or longer than the text (its "*"
//     counted);
//   - a leading "*" is removed (alone, it matches any text), then a trailing
//     "*";
//   - without a leading "*", a "?" at position i of the remaining pattern
//     matches any character at position i of the text, counted from the
//     start: the text is searched as if those positions held "?";
//   - the remaining pattern must occur somewhere in the text. Any other "*",
//     and every "?" after a leading "*", is an ordinary character.
bool TxdExpOperator::WildcardMatch(std::string_view pattern, std::string_view text) const {
  // "AB*" has three bytes and so does not match "AB". The length test also keeps the loop below
  // inside wildcardText_, because the pattern can only get shorter after it.
  if (pattern.empty() || pattern.size() > text.size()) return false;
  const bool leading = pattern.front() == manyWildcard_;
  if (leading) {
    if (pattern.size() == 1) return true;
    pattern.remove_prefix(1);
  }
  if (!pattern.empty() && pattern.back() == manyWildcard_) pattern.remove_suffix(1);
  // Reached with the pattern "**", whose two ends were both removed.
  if (pattern.empty()) return true;
  if (leading || pattern.find(oneWildcard_) == std::string_view::npos) {
    return memmem(text.data(), text.size(), pattern.data(), pattern.size()) != nullptr;
  }
  // The text as seen through the pattern's "?" positions, searched once:
  // memmem is linear in the text, where trying every start against the
  // pattern would cost text times pattern length (a long memo against a
  // long pattern would hang the filter).
  wildcardText_.assign(text.data(), text.size());
  // For the pattern "A?C*" the rest is "A?C", and position 1 of the text is overwritten: "ABCD"
  // becomes "A?CD" and matches, "XABC" becomes "X?BC" and does not.
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == oneWildcard_) wildcardText_[i] = oneWildcard_;
  }
  return memmem(wildcardText_.data(), wildcardText_.size(), pattern.data(), pattern.size()) != nullptr;
}

// The length is taken while the base class is initialized, before text is moved into text_.
TxdExpTextLit::TxdExpTextLit(std::string text)
    : TxdExpBaseObject(orvex::NodeClass::TextLiteral, TxdExpType::Text, static_cast<int>(text.size())),
      text_(std::move(text)) {}

void TxdExpTextLit::Evaluate(orvex::ExpValue& value, TxdExpType& type) {
  // The value is a view of this node's own text, so it must not be used after the tree is gone,
  // for instance after the next SetExpression.
  value.SetTextView(text_);
  type = TxdExpType::Text;
}

TxdExpNumLit::TxdExpNumLit(double value, int length, int decimals)
    : TxdExpBaseObject(orvex::NodeClass::NumberLiteral, TxdExpType::Number, length, decimals),
      value_(value) {}

std::string TxdExpNumLit::GetName() const {
  // The literal's own notation: "." as the decimal point whatever the locale.
  std::string text = orvex::FloatToStrFixed(value_, decimals_);
  for (char& c : text) {
    if (c == orvex::DecimalSeparator) c = '.';
  }
  return text;
}

void TxdExpNumLit::Evaluate(orvex::ExpValue& value, TxdExpType& type) {
  value.SetNumber(value_);
  type = TxdExpType::Number;
}

TxdExpDateLit::TxdExpDateLit(double dayNumber)
    : TxdExpBaseObject(orvex::NodeClass::DateLiteral, TxdExpType::Date), day_(dayNumber) {}

std::string TxdExpDateLit::GetName() const {
  // The range test comes before the cast because converting a double that does not fit an int is
  // undefined. A day number such as 1e100 is shown as day 0.
  const int day = day_ > 0 && day_ < 1e9 ? static_cast<int>(day_) : 0;
  std::string text = "{";
  text += DBFDate().ToDisplayText(day);
  text += '}';
  return text;
}

void TxdExpDateLit::Evaluate(orvex::ExpValue& value, TxdExpType& type) {
  value.SetNumber(day_);
  type = TxdExpType::Date;
}

TxdExpBlnLit::TxdExpBlnLit(bool value)
    : TxdExpBaseObject(orvex::NodeClass::LogicalLiteral, TxdExpType::Boolean), value_(value) {}

void TxdExpBlnLit::Evaluate(orvex::ExpValue& value, TxdExpType& type) {
  value.SetBoolean(value_);
  type = TxdExpType::Boolean;
}

// ---------------------------------------------------------------------------
// Handler
// ---------------------------------------------------------------------------

TxdExpHandler::TxdExpHandler(TxdExpUserLink* link, std::string_view text) : link_(link) {
  SetExpression(text);
}

TxdExpHandler::~TxdExpHandler() = default;

void TxdExpHandler::SetExpression(std::string_view text) {
  // The old tree goes first: if building raises, the handler has no expression, and Evaluate
  // returns a null of type Unknown instead of the previous expression's result.
  root_.reset();
  operandCount_ = 0;
  resultType_ = TxdExpType::Unknown;
  orvex::detail::ParseContext ctx;
  ctx.link = link_;
  ctx.wholeText = text;
  // The two options are copied when the tree is built. A change to CaseInsensitive or
  // PartialCompare takes effect at the next SetExpression, and the build started by the
  // constructor sees their initial values.
  ctx.caseInsensitive = CaseInsensitive;
  ctx.partialCompare = PartialCompare;
  std::unique_ptr<TxdExpBaseObject> root = orvex::detail::BuildExpression(ctx, text);
  root_ = std::move(root);
  operandCount_ = ctx.operandCount;
}

TxdExpType TxdExpHandler::Evaluate(orvex::ExpValue& value) {
  resultType_ = TxdExpType::Unknown;
  if (!root_) {
    value.SetNull();
    return resultType_;
  }
  TxdExpType type = TxdExpType::Unknown;
  // The tally of this evaluation; an evaluation nested in another (a link
  // function evaluating an expression of its own) has its own tally.
  std::size_t made = 0;
  // Puts the former pointer back when this scope is left, also through an exception. Otherwise
  // madeText would go on pointing to a local variable that no longer exists.
  const orvex::RestoreValue tally(orvex::madeText, &made);
  root_->Evaluate(value, type);
  // Set after the evaluation, so that the type stays Unknown when the tree raises.
  resultType_ = type;
  return resultType_;
}

namespace {

// The whole day number of a date value; the empty date for values that are
// no day number (CTOD('') gives 1e100).
int WholeDay(double day) {
  // Written as a negated test so that NaN also gives 0. The upper bound keeps the cast within int;
  // a fraction is dropped, so 45000.75 gives 45000.
  if (!(day > 0.0) || day >= 2147483647.0) return 0;
  return static_cast<int>(day);
}

}  // namespace

// Evaluates into the handler's own holder and copies the outcome into result by type. The returned
// type must be looked at: for types that cannot be stored, result keeps its former content and the
// type is Unknown.
TxdExpType TxdExpHandler::EvaluateTo(TxdVariant& result) {
  if (!root_) {
    result.SetText("");
    resultType_ = TxdExpType::Unknown;
    return resultType_;
  }
  const TxdExpType type = Evaluate(value_);
  const bool stored = type == TxdExpType::Text || type == TxdExpType::Number ||
                      type == TxdExpType::DateTime || type == TxdExpType::Date || type == TxdExpType::Boolean;
  if (!stored) {
    resultType_ = TxdExpType::Unknown;
    return resultType_;
  }
  // A null of a storable type also leaves result as it was, yet its type is returned.
  if (value_.IsNull()) return resultType_;
  switch (type) {
    case TxdExpType::Text:
      result.SetText(value_.Text());
      break;
    case TxdExpType::Date:
      result.SetDate(WholeDay(value_.Number()));
      break;
    case TxdExpType::Boolean:
      result.SetLogical(value_.Boolean());
      break;
    // The list of stored types above leaves Number and DateTime for this branch.
    default:
      result.SetNumber(value_.Number());
      break;
  }
  return resultType_;
}

std::string TxdExpHandler::GetExpressionText() const {
  return root_ ? root_->GetText() : std::string();
}

std::string TxdExpHandler::GetFieldNames(int kind) const {
  return root_ ? root_->GetNames(kind) : std::string();
}

// Evaluates argument index, counted from 0, into the caller's holder and returns its type. An
// omitted argument has type Empty: accepted when Any is expected, so the function can treat it as
// optional, but refused when a Text or Number is required.
TxdExpType ArgValue(TxdExpFunction& node, int index, orvex::ExpValue& value, TxdExpType expected) {
  TxdExpType type = TxdExpType::Empty;
  if (TxdExpBaseObject* argument = node.Arg(index)) {
    type = TxdExpType::Unknown;
    argument->Evaluate(value, type);
  } else {
    value.SetNull();
  }
  if (expected != TxdExpType::Any && !orvex::ExpTypesAgree(type, expected)) {
    // The message counts arguments from 1, so index 0 is reported as Argument 1.
    orvex::RaiseExpression("%s needed for Argument %d of %s",
                           {orvex::ExpTypeName(expected), index + 1, node.Function()->GetName()});
  }
  return type;
}
