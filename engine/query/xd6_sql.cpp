// The expression language: tokenizer, tree builder, node evaluation, and the
// registries of functions and field variables.
//
// An expression text goes through two steps, each on one level of the text
// at a time (a group's or a call's inner text is handled when its node is
// made, one nesting level deeper):
//
//   1. Tokenizing: the trimmed text becomes a list of tokens, alternating
//      between an operand and an operator. Tokens:
//
//      | code    | token           | payload                                   |
//      |---------|-----------------|-------------------------------------------|
//      | 129-146 | operator        | the operator code (precedence from table) |
//      | 152     | function call   | the name and its "(...)" argument text    |
//      | 153     | field variable  | the upper-case name, "->" read as "."     |
//      | 154     | group           | the text between the parentheses          |
//      | 155     | text literal    | the text between the quotes               |
//      | 156     | date literal    | the text between the braces               |
//      | 157     | number literal  | the literal as written                    |
//      | 158     | logical literal | ".T." or ".F."                            |
//
//   2. Building: each token becomes a node; then, for each precedence from 2
//      (binds tightest) to 8, every waiting operator of that precedence takes
//      the node on its right and (but for the negation) the node on its left,
//      from left to right, so that equal precedences group from the left.
//      Exactly one node must remain.
//
// A negation is only read as the first token of a level; one met later turns
// the rest of its level into a group, so that it takes everything up to the
// end of that level as its operand.
//
// Evaluation of an operator evaluates the right operand first, then the left,
// each into the operator's own holder, so that views into those holders stay
// valid while the operator computes its value.
#include "engine/query/xd6_sql.h"

#include <string.h>  // memmem

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/query/xd6_trans.h"
#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_tool.h"
#include "platform/ansi_locale.h"
#include "platform/errors.h"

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
  return "Unknown";
}

void RaiseExpression(std::string_view format, std::initializer_list<FormatArg> args) {
  throw ECorvaneExpression(Format(format, args));
}

namespace {

using ByteMap = std::array<unsigned char, 256>;

template <typename Fold>
ByteMap MakeByteMap(Fold fold) {
  ByteMap map{};
  for (int c = 0; c < 256; ++c) map[static_cast<std::size_t>(c)] = fold(static_cast<unsigned char>(c));
  return map;
}

}  // namespace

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
    const std::string upper = OemUpper(std::string(1, static_cast<char>(c)), true);
    return static_cast<unsigned char>(upper[0]);
  });
  return map.data();
}

bool IsNumericType(TxdExpType type) {
  const int code = static_cast<int>(type);
  return code >= 4 && code <= 7;
}

bool ExpTypesAgree(TxdExpType a, TxdExpType b) {
  return a == b || (IsNumericType(a) && IsNumericType(b));
}

namespace {

// Bytes of text made by the evaluation in progress on this thread; null
// outside a handler's evaluation (see EvaluationTextScope).
thread_local std::size_t* madeText = nullptr;

}  // namespace

void CountMadeText(std::size_t bytes) {
  if (madeText == nullptr) return;
  *madeText += bytes;
  if (*madeText > kMaxEvaluationText) {
    RaiseExpression(kTextTotalMessage, {static_cast<long long>(kMaxEvaluationText)});
  }
}

namespace {

// The tally of one handler evaluation; an evaluation nested in another (a
// link function evaluating an expression of its own) has its own tally.
class EvaluationTextScope {
 public:
  EvaluationTextScope() : saved_(madeText) { madeText = &made_; }
  ~EvaluationTextScope() { madeText = saved_; }
  EvaluationTextScope(const EvaluationTextScope&) = delete;
  EvaluationTextScope& operator=(const EvaluationTextScope&) = delete;

 private:
  std::size_t made_ = 0;
  std::size_t* saved_;
};

}  // namespace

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

// The written forms of the operators, symbols and words (upper case).
struct OperatorSpelling {
  const char* text;
  ExpOperator op;
};

constexpr OperatorSpelling kSymbolOperators[] = {
    {"^", ExpOperator::Power},         {"**", ExpOperator::Power},        {"*", ExpOperator::Multiply},
    {"/", ExpOperator::Divide},        {"+", ExpOperator::Add},           {"-", ExpOperator::Subtract},
    {"=", ExpOperator::Equal},         {"#", ExpOperator::NotEqual},      {"<>", ExpOperator::NotEqual},
    {"!=", ExpOperator::NotEqual},     {">", ExpOperator::Greater},       {"<", ExpOperator::Less},
    {">=", ExpOperator::GreaterEqual}, {"=>", ExpOperator::GreaterEqual}, {"<=", ExpOperator::LessEqual},
    {"=<", ExpOperator::LessEqual},    {"$", ExpOperator::InString},      {"==", ExpOperator::ExactlyEqual},
};

constexpr OperatorSpelling kWordOperators[] = {
    {"AND", ExpOperator::And},     {"OR", ExpOperator::Or},           {"EQ", ExpOperator::Equal},
    {"NE", ExpOperator::NotEqual}, {"GE", ExpOperator::GreaterEqual}, {"LE", ExpOperator::LessEqual},
    {"LT", ExpOperator::Less},     {"GT", ExpOperator::Greater},
};

template <std::size_t N>
bool FindSpelling(const OperatorSpelling (&table)[N], std::string_view text, ExpOperator& op) {
  for (const OperatorSpelling& s : table) {
    if (text == s.text) {
      op = s.op;
      return true;
    }
  }
  return false;
}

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

std::string_view TrimTrailingBlanks(std::string_view s) {
  // Eight at a time first: field values end in many blanks.
  static constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  while (s.size() >= 8 && std::memcmp(s.data() + s.size() - 8, kBlanks, 8) == 0) s.remove_suffix(8);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace orvex

// ---------------------------------------------------------------------------
// Functions, field variables and their registries
// ---------------------------------------------------------------------------

void TxdUserDefFunction::Evaluate(TxdExpFunction&, orvex::ExpValue& value, TxdExpType& type) {
  value.SetNull();
  type = TxdExpType::Empty;
}

TxdUserDefFieldVar::TxdUserDefFieldVar(std::string_view names, int length)
    : names_(orvex::UpperName(names)), length_(length) {}

std::string TxdUserDefFieldVar::GetName() const {
  return names_.substr(0, names_.find(';'));
}

void TxdUserDefFieldVar::Evaluate(orvex::ExpValue& value, TxdExpType& type) {
  value.SetNull();
  type = TxdExpType::Empty;
}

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

TxdFieldVarReg::~TxdFieldVarReg() {
  for (auto& [name, variable] : items_) {
    if (--variable->registrations_ == 0) delete variable;
  }
}

bool TxdFieldVarReg::Add(std::unique_ptr<TxdUserDefFieldVar> variable) {
  if (!variable) return false;
  const std::string names = variable->GetNames();
  bool all = true;
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t end = names.find(';', start);
    if (end == std::string::npos) end = names.size();
    const std::string name = orvex::UpperName(std::string_view(names).substr(start, end - start));
    if (!name.empty()) {
      if (items_.count(name) == 0) {
        items_.emplace(name, variable.get());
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
  std::string text = left_ ? left_->GetText() : std::string();
  text += GetName();
  if (right_) text += right_->GetText();
  return text;
}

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
  const int l = left_ ? left_->Depth() : 0;
  const int r = right_ ? right_->Depth() : 0;
  depth_ = 1 + (l > r ? l : r);
}

TxdExpContainer::TxdExpContainer(std::unique_ptr<TxdExpBaseObject> inner)
    : TxdExpBaseObject(orvex::NodeClass::Group, inner ? inner->ResultType() : TxdExpType::Empty),
      inner_(std::move(inner)) {
  if (inner_) {
    length_ = inner_->Length();
    decimals_ = inner_->Decimals();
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
  inner_->Evaluate(value, type);
}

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

std::string TxdExpFunction::GetNames(int kind) const {
  std::string names;
  for (const auto& argument : arguments_) names += argument->GetNames(kind);
  return names;
}

void TxdExpFunction::Evaluate(orvex::ExpValue& value, TxdExpType& type) {
  type = TxdExpType::Unknown;
  function_->Evaluate(*this, value, type);
}

TxdExpBaseObject* TxdExpFunction::Arg(int i) const {
  if (i < 0 || i >= ArgCount()) return nullptr;
  return arguments_[static_cast<std::size_t>(i)].get();
}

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

TxdExpOperator::TxdExpOperator(orvex::ExpOperator op, bool caseInsensitive, bool partialCompare, bool oemText)
    : TxdExpBaseObject(orvex::NodeClass::WaitingOperator,
                       orvex::IsComparison(op) || orvex::IsLogicalOperator(op) ? TxdExpType::Boolean
                                                                               : TxdExpType::Unknown),
      op_(op),
      caseInsensitive_(caseInsensitive),
      partialCompare_(partialCompare),
      foldMap_(oemText ? orvex::OemUpperMap() : orvex::AnsiUpperMap()) {}

void TxdExpOperator::Bind(std::unique_ptr<TxdExpBaseObject> left, std::unique_ptr<TxdExpBaseObject> right) {
  if (resultType_ == TxdExpType::Unknown && right) resultType_ = right->ResultType();
  SetChildren(std::move(left), std::move(right));
  class_ = orvex::NodeClass::Operator;
}

void TxdExpOperator::Evaluate(orvex::ExpValue& value, TxdExpType& type) {
  if (!right_ || (!left_ && op_ != orvex::ExpOperator::Not)) {
    orvex::RaiseExpression("Target value missing for %s operation", {orvex::OperatorDisplayText(op_)});
  }
  TxdExpType rightType = TxdExpType::Unknown;
  right_->Evaluate(rightValue_, rightType);
  if (op_ == orvex::ExpOperator::Not) {
    EvaluateNot(rightType, value, type);
    return;
  }
  TxdExpType leftType = TxdExpType::Unknown;
  left_->Evaluate(leftValue_, leftType);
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
  const double n = std::trunc(e);
  if (n < 0 && l == 0.0) orvex::RaiseZeroDivide();
  return std::pow(l, n);
}

}  // namespace

void TxdExpOperator::EvaluateNumeric(TxdExpType rightType, orvex::ExpValue& value, TxdExpType& type) {
  const double l = leftValue_.Number();
  const double r = rightValue_.Number();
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
      const std::string_view trimmed = orvex::TrimTrailingBlanks(l);
      std::string& out = value.Store();
      out.assign(trimmed.data(), trimmed.size());
      out.append(r.data(), r.size());
      out.resize(l.size() + r.size(), ' ');
      value.UseStore();
      type = rightType;
      return;
    }
    case orvex::ExpOperator::InString: {
      // A text that does not end in a blank cannot be found in the blanks
      // that end the other (field values end in many).
      const std::string_view in = l.empty() || l.back() == ' ' ? r : orvex::TrimTrailingBlanks(r);
      value.SetBoolean(!l.empty() && l.size() <= in.size() &&
                       memmem(in.data(), in.size(), l.data(), l.size()) != nullptr);
      return;
    }
    case orvex::ExpOperator::ExactlyEqual:
      RaiseInvalid("assigned");
    default:
      break;
  }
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
  out.resize(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[i] = static_cast<char>(upper[static_cast<unsigned char>(text[i])]);
  }
  return out;
}

}  // namespace

int TxdExpOperator::CompareText(std::string_view left, std::string_view right) {
  if (left.empty() && right.empty()) return 0;
  if (left.empty()) return -1;
  if (right.empty()) return 1;
  left = orvex::TrimTrailingBlanks(left);
  right = orvex::TrimTrailingBlanks(right);
  if (caseInsensitive_) {
    left = FoldInto(left, foldMap_, foldLeft_);
    right = FoldInto(right, foldMap_, foldRight_);
  }
  if (partialCompare_ && !right.empty() &&
      (right.front() == manyWildcard_ || right.back() == manyWildcard_)) {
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
  if (pattern.empty() || pattern.size() > text.size()) return false;
  const bool leading = pattern.front() == manyWildcard_;
  if (leading) {
    if (pattern.size() == 1) return true;
    pattern.remove_prefix(1);
  }
  if (!pattern.empty() && pattern.back() == manyWildcard_) pattern.remove_suffix(1);
  if (pattern.empty()) return true;
  if (leading || pattern.find(oneWildcard_) == std::string_view::npos) {
    return memmem(text.data(), text.size(), pattern.data(), pattern.size()) != nullptr;
  }
  // The text as seen through the pattern's "?" positions, searched once:
  // memmem is linear in the text, where trying every start against the
  // pattern would cost text times pattern length (a long memo against a
  // long pattern would hang the filter).
  wildcardText_.assign(text.data(), text.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == oneWildcard_) wildcardText_[i] = oneWildcard_;
  }
  return memmem(wildcardText_.data(), wildcardText_.size(), pattern.data(), pattern.size()) != nullptr;
}

TxdExpTextLit::TxdExpTextLit(std::string text)
    : TxdExpBaseObject(orvex::NodeClass::TextLiteral, TxdExpType::Text, static_cast<int>(text.size())),
      text_(std::move(text)) {}

void TxdExpTextLit::Evaluate(orvex::ExpValue& value, TxdExpType& type) {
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
// Tokenizer
// ---------------------------------------------------------------------------

namespace orvex {
namespace {

enum class TokenCode : std::uint8_t {
  Operator = 0,  // the operator's own code is in Token::op
  Function = 152,
  FieldVar = 153,
  Group = 154,
  Text = 155,
  Date = 156,
  Number = 157,
  Logical = 158,
};

struct Token {
  TokenCode code = TokenCode::Operator;
  ExpOperator op = ExpOperator::Equal;
  std::string payload;
  std::string written;  // a field variable's name as written, for messages
  // A field variable already found by the tokenizer (FIELD->NAME).
  TxdUserDefFieldVar* variable = nullptr;
};

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsNameChar(char c) {
  return IsLetter(c) || IsDigit(c) || c == '_';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The closing character of a quote the argument scanner knows; 0 for none.
char QuoteCloser(char c) {
  switch (c) {
    case '"':
      return '"';
    case '\'':
      return '\'';
    case '[':
      return ']';
    case '{':
      return '}';
    default:
      return 0;
  }
}

// The argument scanner: from start, the position of the first ")" (or, when
// atComma, ",") at depth 0 outside quotes; npos when the text ends first.
std::size_t ScanArguments(std::string_view s, std::size_t start, bool atComma) {
  int depth = 0;
  char closer = 0;  // the closing character of the open quote
  for (std::size_t i = start; i < s.size(); ++i) {
    const char c = s[i];
    if (closer != 0) {
      if (c == closer) {
        closer = 0;
        --depth;
      }
      continue;
    }
    if (depth == 0 && (c == ')' || (atComma && c == ','))) return i;
    if (const char q = QuoteCloser(c); q != 0) {
      closer = q;
      ++depth;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    }
  }
  return std::string_view::npos;
}

// Longest name the tokenizer goes on extending with ".NAME" parts.
constexpr std::size_t kMaxVariableName = 1024;

// What the tokenizer and the builder share: the handler's settings and the
// whole expression text (for messages).
struct ParseContext {
  TxdExpUserLink* link = nullptr;
  std::string_view wholeText;
  bool caseInsensitive = false;
  bool partialCompare = true;
  int operandCount = 0;
};

TxdUserDefFieldVar* LookUpVariable(const ParseContext& ctx, const std::string& upperName) {
  if (TxdUserDefFieldVar* v = BuiltinVariables().Find(upperName)) return v;
  return ctx.link ? ctx.link->FindFieldVar(upperName) : nullptr;
}

// Turns one level of expression text into tokens.
class Tokenizer {
 public:
  Tokenizer(const ParseContext& ctx, std::string_view text) : ctx_(ctx), s_(Trim(text)) {}

  std::vector<Token> Run() {
    bool operand = true;
    SkipBlanks();
    while (pos_ < s_.size()) {
      if (operand) {
        ReadOperand();
      } else {
        ReadOperator();
      }
      operand = !operand;
      SkipBlanks();
    }
    if (operand && !tokens_.empty()) SyntaxError();  // a negation with nothing after it
    return std::move(tokens_);
  }

 private:
  [[noreturn]] void SyntaxError() const {
    RaiseExpression("Syntax Error in expression \"%s\"", {ctx_.wholeText});
  }

  void SkipBlanks() {
    while (pos_ < s_.size() && IsBlank(s_[pos_])) ++pos_;
  }

  std::size_t LetterRun(std::size_t from) const {
    std::size_t end = from;
    while (end < s_.size() && IsLetter(s_[end])) ++end;
    return end - from;
  }

  bool StartsWithNoCase(std::size_t at, std::string_view word) const {
    if (s_.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (AnsiUpperChar(static_cast<unsigned char>(s_[at + i])) != static_cast<unsigned char>(word[i]))
        return false;
    }
    return true;
  }

  // Length of the negation written at pos_ ("!", NOT, .NOT.); 0 for none.
  // The word forms need one more character after them, and NOT must be a
  // word of its own (NOTE and NOT_PAID are names).
  std::size_t NegationLength() const {
    if (s_[pos_] == '!') return 1;
    if (LetterRun(pos_) == 3 && StartsWithNoCase(pos_, "NOT")) {
      const std::size_t after = pos_ + 3;
      if (after < s_.size() && !IsNameChar(s_[after])) return 3;
    }
    if (StartsWithNoCase(pos_, ".NOT.") && pos_ + 5 < s_.size()) return 5;
    return 0;
  }

  void Push(TokenCode code, std::string payload) {
    Token t;
    t.code = code;
    t.payload = std::move(payload);
    tokens_.push_back(std::move(t));
  }

  void ReadOperand() {
    while (const std::size_t n = NegationLength()) {
      if (!tokens_.empty()) {
        // The rest of this level becomes the negation's group.
        s_ = s_.substr(0, pos_) + "(" + s_.substr(pos_) + ")";
        break;
      }
      Token t;
      t.op = ExpOperator::Not;
      tokens_.push_back(std::move(t));
      pos_ += n;
      SkipBlanks();
      if (pos_ >= s_.size()) SyntaxError();
    }
    const char c = s_[pos_];
    if (c == '(') return ReadGroup();
    if (c == '.') return ReadLogical();
    if (IsLetter(c) || c == '_') return ReadName();
    if (QuoteCloser(c) != 0) return ReadQuoted();
    if (c == '+' || c == '-' || IsDigit(c)) return ReadNumber();
    SyntaxError();
  }

  void ReadGroup() {
    int depth = 0;
    for (std::size_t i = pos_; i < s_.size(); ++i) {
      if (s_[i] == '(') ++depth;
      if (s_[i] == ')' && --depth == 0) {
        Push(TokenCode::Group, s_.substr(pos_ + 1, i - pos_ - 1));
        pos_ = i + 1;
        return;
      }
    }
    RaiseExpression("Missing closing parentheses");
  }

  void ReadLogical() {
    const std::size_t close = s_.find('.', pos_ + 1);
    if (close == std::string::npos) RaiseExpression("Missing closing period");
    const std::string word = AnsiUpperCase(std::string_view(s_).substr(pos_, close - pos_ + 1));
    if (word != ".T." && word != ".F.") RaiseExpression("Expecting \".T.\" or \".F.\"");
    Push(TokenCode::Logical, word);
    pos_ = close + 1;
  }

  std::size_t NameEnd(std::size_t from) const {
    while (from < s_.size() && IsNameChar(s_[from])) ++from;
    return from;
  }

  void ReadName() {
    std::size_t end = NameEnd(pos_ + 1);
    if (end < s_.size() && s_[end] == '(') {
      const std::size_t close = ScanArguments(s_, end + 1, false);
      if (close == std::string::npos) RaiseExpression("Missing closing parentheses");
      Push(TokenCode::Function, s_.substr(pos_, close - pos_ + 1));
      pos_ = close + 1;
      return;
    }
    std::string written = s_.substr(pos_, end - pos_);
    if (ReadQualifiedField(written, end)) return;
    std::string name = written;
    // PLAT.BIK and PLAT->BIK: an unknown name followed by a point (or an
    // arrow) goes on with the next name.
    while (LookUpVariable(ctx_, AnsiUpperCase(name)) == nullptr) {
      // No registered name is this long (an alias is a file name); the bound
      // keeps a text of many points from costing quadratic time.
      if (name.size() > kMaxVariableName) RaiseExpression("There is no function for %s", {written});
      std::size_t next = end;
      if (s_.compare(end, 2, "->") == 0) {
        next = end + 2;
      } else if (end < s_.size() && s_[end] == '.') {
        next = end + 1;
      } else {
        RaiseExpression("There is no function for %s", {written});
      }
      const std::size_t after = NameEnd(next);
      written += s_.substr(end, after - end);
      name += '.';
      name.append(s_, next, after - next);
      end = after;
    }
    Token t;
    t.code = TokenCode::FieldVar;
    t.payload = AnsiUpperCase(name);
    t.written = std::move(written);
    tokens_.push_back(std::move(t));
    pos_ = end;
  }

  // FIELD->NAME and _FIELD->NAME name a field of the expression's own
  // table, whatever its alias: keys and conditions written by other programs
  // use them. False (nothing read) for any other text.
  bool ReadQualifiedField(const std::string& qualifier, std::size_t end) {
    if (ctx_.link == nullptr || s_.compare(end, 2, "->") != 0) return false;
    const std::string upper = AnsiUpperCase(qualifier);
    if (upper != "FIELD" && upper != "_FIELD") return false;
    const std::size_t next = end + 2;
    const std::size_t after = NameEnd(next);
    if (after == next) return false;
    const std::string field = AnsiUpperCase(s_.substr(next, after - next));
    TxdUserDefFieldVar* variable = ctx_.link->FindFieldVar(field);
    if (variable == nullptr) return false;
    Token t;
    t.code = TokenCode::FieldVar;
    t.payload = field;
    t.written = s_.substr(pos_, after - pos_);
    t.variable = variable;
    tokens_.push_back(std::move(t));
    pos_ = after;
    return true;
  }

  void ReadQuoted() {
    const char open = s_[pos_];
    const std::size_t close = s_.find(QuoteCloser(open), pos_ + 1);
    if (close == std::string::npos) {
      RaiseExpression("Missing closing \"%s\" on literal", {std::string(1, open)});
    }
    Push(open == '{' ? TokenCode::Date : TokenCode::Text, s_.substr(pos_ + 1, close - pos_ - 1));
    pos_ = close + 1;
  }

  void ReadNumber() {
    std::size_t end = pos_ + 1;
    while (end < s_.size() && (IsDigit(s_[end]) || s_[end] == '.')) ++end;
    Push(TokenCode::Number, s_.substr(pos_, end - pos_));
    pos_ = end;
  }

  void ReadOperator() {
    static constexpr std::string_view kSymbolStart = "!#$*+-/<=>^";
    static constexpr std::string_view kSymbolMore = "*<=>";
    std::size_t end = pos_;
    std::string text;
    ExpOperator op = ExpOperator::Equal;
    bool known = false;
    if (kSymbolStart.find(s_[pos_]) != std::string_view::npos) {
      ++end;
      while (end < s_.size() && kSymbolMore.find(s_[end]) != std::string_view::npos) ++end;
      known = FindSpelling(kSymbolOperators, std::string_view(s_).substr(pos_, end - pos_), op);
    } else {
      const bool leadingDot = s_[end] == '.';
      if (leadingDot) ++end;
      const std::size_t letters = LetterRun(end);
      const std::string word = AnsiUpperCase(std::string_view(s_).substr(end, letters));
      end += letters;
      const bool trailingDot = end < s_.size() && s_[end] == '.';
      if (trailingDot) ++end;
      known = letters > 0 && leadingDot == trailingDot && FindSpelling(kWordOperators, word, op);
    }
    if (!known || end >= s_.size()) SyntaxError();  // an operator needs something after it
    Token t;
    t.op = op;
    tokens_.push_back(std::move(t));
    pos_ = end;
  }

  const ParseContext& ctx_;
  std::string s_;
  std::size_t pos_ = 0;
  std::vector<Token> tokens_;
};

// ---------------------------------------------------------------------------
// Builder
// ---------------------------------------------------------------------------

using NodePtr = std::unique_ptr<TxdExpBaseObject>;

// Reads a number literal with "." as the decimal point; text that is no
// number (1.2.3, a lone sign) is 0.
double LiteralNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::size_t point = text.find('.');
  const bool onePoint =
      point == std::string_view::npos || text.find('.', point + 1) == std::string_view::npos;
  if (!onePoint || text.empty() || text == ".") return 0.0;
  std::string digits(text);
  if (digits.front() == '.') digits.insert(digits.begin(), '0');
  if (digits.back() == '.') digits.pop_back();
  double value = 0.0;
  const auto [ptr, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, std::chars_format::fixed);
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return 0.0;
  return negative ? -value : value;
}

class Builder {
 public:
  explicit Builder(ParseContext& ctx) : ctx_(ctx) {}

  // The tree of one level of text; null for an empty text.
  NodePtr Build(std::string_view text, int nesting) {
    if (nesting > kMaxExpressionNesting) RaiseExpression(kDepthMessage);
    std::vector<Token> tokens = Tokenizer(ctx_, text).Run();
    if (tokens.empty()) return nullptr;
    std::vector<NodePtr> nodes;
    nodes.reserve(tokens.size());
    for (const Token& token : tokens) nodes.push_back(MakeNode(token, nesting));
    return Reduce(std::move(nodes));
  }

 private:
  static void CheckDepth(const TxdExpBaseObject& node) {
    if (node.Depth() > kMaxExpressionDepth) RaiseExpression(kDepthMessage);
  }

  NodePtr MakeNode(const Token& token, int nesting) {
    switch (token.code) {
      case TokenCode::Operator:
        return std::make_unique<TxdExpOperator>(token.op, ctx_.caseInsensitive, ctx_.partialCompare,
                                                ctx_.link != nullptr && ctx_.link->OemTranslate);
      case TokenCode::Group: {
        auto group = std::make_unique<TxdExpContainer>(Build(token.payload, nesting + 1));
        CheckDepth(*group);
        return group;
      }
      case TokenCode::Function:
        return MakeFunction(token.payload, nesting);
      case TokenCode::FieldVar:
        return MakeFieldVar(token);
      case TokenCode::Text:
        ++ctx_.operandCount;
        return std::make_unique<TxdExpTextLit>(token.payload);
      case TokenCode::Date:
        ++ctx_.operandCount;
        return std::make_unique<TxdExpDateLit>(DBFDate().FromText(token.payload));
      case TokenCode::Number:
        return MakeNumber(token.payload);
      case TokenCode::Logical:
        ++ctx_.operandCount;
        return std::make_unique<TxdExpBlnLit>(token.payload == ".T.");
    }
    RaiseExpression("Expression cannot be evaluated");
  }

  NodePtr MakeNumber(const std::string& text) {
    ++ctx_.operandCount;
    const std::size_t point = text.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
    return std::make_unique<TxdExpNumLit>(LiteralNumber(text), static_cast<int>(text.size()), decimals);
  }

  // A variable needs the handler's link, even a built-in one.
  NodePtr MakeFieldVar(const Token& token) {
    if (ctx_.link == nullptr) RaiseExpression("Field/variable %s is unknown", {token.written});
    TxdUserDefFieldVar* variable = token.variable ? token.variable : LookUpVariable(ctx_, token.payload);
    if (variable == nullptr) RaiseExpression("There is no function for %s", {token.written});
    ++ctx_.operandCount;
    return std::make_unique<TxdExpFieldvar>(variable);
  }

  TxdUserDefFunction* LookUpFunction(const std::string& name) {
    const std::string upper = AnsiUpperCase(name);
    if (TxdUserDefFunction* f = BuiltinFunctions().Find(upper)) return f;
    if (ctx_.link == nullptr) RaiseExpression("There is no function for %s", {name});
    if (TxdUserDefFunction* f = ctx_.link->FindFunction(upper)) return f;
    TxdUserDefFunction* supplied = ctx_.link->NoFunction(name);
    if (supplied == nullptr) RaiseExpression("There is no function for %s", {name});
    return supplied;
  }

  // call is NAME(arguments), the closing parenthesis included.
  NodePtr MakeFunction(const std::string& call, int nesting) {
    const std::size_t open = call.find('(');
    TxdUserDefFunction* function = LookUpFunction(call.substr(0, open));
    ++ctx_.operandCount;
    const std::string_view args = std::string_view(call).substr(open + 1, call.size() - open - 2);
    std::vector<NodePtr> arguments;
    std::size_t start = 0;
    while (start <= args.size()) {
      std::size_t end = ScanArguments(args, start, true);
      if (end == std::string_view::npos) end = args.size();
      if (NodePtr argument = Build(args.substr(start, end - start), nesting + 1)) {
        arguments.push_back(std::move(argument));
      }
      start = end + 1;
    }
    auto node = std::make_unique<TxdExpFunction>(function, std::move(arguments), ctx_.link);
    CheckDepth(*node);
    return node;
  }

  static TxdExpOperator* WaitingOperatorOf(TxdExpBaseObject* node, int precedence) {
    if (node->Class() != NodeClass::WaitingOperator) return nullptr;
    auto* op = static_cast<TxdExpOperator*>(node);
    return op->Precedence() == precedence ? op : nullptr;
  }

  // Binds the operators precedence by precedence; one pass per precedence
  // binds them from the left, as rescanning from the left after each bind
  // would.
  NodePtr Reduce(std::vector<NodePtr> nodes) {
    for (int precedence = 2; precedence <= 8 && nodes.size() > 1; ++precedence) {
      std::vector<NodePtr> out;
      out.reserve(nodes.size());
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        TxdExpOperator* op = WaitingOperatorOf(nodes[i].get(), precedence);
        if (op == nullptr) {
          out.push_back(std::move(nodes[i]));
          continue;
        }
        NodePtr opNode = std::move(nodes[i]);
        NodePtr right;
        if (i + 1 < nodes.size()) right = std::move(nodes[++i]);
        NodePtr left;
        if (op->Code() != ExpOperator::Not && !out.empty()) {
          left = std::move(out.back());
          out.pop_back();
        }
        op->Bind(std::move(left), std::move(right));
        CheckDepth(*op);
        out.push_back(std::move(opNode));
      }
      nodes = std::move(out);
    }
    if (nodes.size() != 1) RaiseExpression("Expression cannot be evaluated");
    return std::move(nodes.front());
  }

  ParseContext& ctx_;
};

}  // namespace
}  // namespace orvex

// ---------------------------------------------------------------------------
// Handler
// ---------------------------------------------------------------------------

TxdExpHandler::TxdExpHandler(TxdExpUserLink* link, std::string_view text) : link_(link) {
  SetExpression(text);
}

TxdExpHandler::~TxdExpHandler() = default;

void TxdExpHandler::SetExpression(std::string_view text) {
  root_.reset();
  operandCount_ = 0;
  resultType_ = TxdExpType::Unknown;
  orvex::ParseContext ctx;
  ctx.link = link_;
  ctx.wholeText = text;
  ctx.caseInsensitive = CaseInsensitive;
  ctx.partialCompare = PartialCompare;
  std::unique_ptr<TxdExpBaseObject> root = orvex::Builder(ctx).Build(text, 0);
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
  const orvex::EvaluationTextScope tally;
  root_->Evaluate(value, type);
  resultType_ = type;
  return resultType_;
}

namespace {

// The whole day number of a date value; the empty date for values that are
// no day number (CTOD('') gives 1e100).
int WholeDay(double day) {
  if (!(day > 0.0) || day >= 2147483647.0) return 0;
  return static_cast<int>(day);
}

}  // namespace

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

TxdExpType ArgValue(TxdExpFunction& node, int index, orvex::ExpValue& value, TxdExpType expected) {
  TxdExpType type = TxdExpType::Empty;
  if (TxdExpBaseObject* argument = node.Arg(index)) {
    type = TxdExpType::Unknown;
    argument->Evaluate(value, type);
  } else {
    value.SetNull();
  }
  if (expected != TxdExpType::Any && !orvex::ExpTypesAgree(type, expected)) {
    orvex::RaiseExpression("%s needed for Argument %d of %s",
                           {orvex::ExpTypeName(expected), index + 1, node.Function()->GetName()});
  }
  return type;
}
