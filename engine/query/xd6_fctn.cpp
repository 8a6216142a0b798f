// The registries of the built-in functions and constants, the registration
// of a table's own functions and fields, the named constants, and the
// argument helpers every function uses.
//
// The two process-wide registries are function-local statics filled when
// first reached: the first name lookup of the first expression comes before
// any table expression can need them, and static initialisation makes the
// filling thread-safe. They are destroyed at exit with everything in them.
#include "engine/query/xd6_fctn.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/storage/xd6_dbf.h"
#include "platform/blanks.h"
#include "platform/errors.h"

namespace orvex {

namespace {

constexpr double kPi = 3.1415926535897932385;
// Counts beyond this are no longer exact in a double; nothing needs more.
constexpr double kCountLimit = 9007199254740992.0;  // 2^53

// Builds one Function with its default constructor and gives ownership to the registry, so a class
// that needs constructor arguments, such as a table-bound one, cannot go through here.
template <class Function>
void Add(TxdFunctionReg& registry) {
  registry.Add(std::make_unique<Function>());
}

}  // namespace

void RegisterBuiltinVariables(TxdFieldVarReg& registry) {
  registry.Add(std::make_unique<TxdSDVTrue>());
  registry.Add(std::make_unique<TxdSDVFalse>());
  registry.Add(std::make_unique<TxdSDVPi>());
}

void RegisterBuiltinFunctions(TxdFunctionReg& r) {
  Add<TxdUDFAbsolute>(r);
  Add<TxdUDFArcCos>(r);
  Add<TxdUDFAllTrim>(r);
  Add<TxdUDFAsc>(r);
  Add<TxdUDFArcSin>(r);
  Add<TxdUDFAt>(r);
  Add<TxdUDFArcTan>(r);
  Add<TxdUDFAtC>(r);
  Add<TxdUDFArcTan2>(r);
  Add<TxdUDFBetween>(r);
  Add<TxdUDFCeiling>(r);
  Add<TxdUDFChr>(r);
  Add<TxdUDFCosine>(r);
  Add<TxdUDFCTOD>(r);
  Add<TxdUDFDate>(r);
  Add<TxdUDFDescend>(r);
  Add<TxdUDFDOW>(r);
  Add<TxdUDFDTOC>(r);
  Add<TxdUDFDegToRad>(r);
  Add<TxdUDFDTOS>(r);
  Add<TxdUDFEmpty>(r);
  Add<TxdUDFFloor>(r);
  Add<TxdUDFFutureValue>(r);
  Add<TxdUDFIIF>(r);
  Add<TxdUDFInlist>(r);
  Add<TxdUDFInt>(r);
  Add<TxdUDFLeft>(r);
  Add<TxdUDFLen>(r);
  Add<TxdUDFLog>(r);
  Add<TxdUDFLog10>(r);
  Add<TxdUDFLower>(r);
  Add<TxdUDFLTrim>(r);
  Add<TxdUDFMax>(r);
  Add<TxdUDFMin>(r);
  Add<TxdUDFMod>(r);
  Add<TxdUDFPadC>(r);
  Add<TxdUDFPadL>(r);
  Add<TxdUDFPadR>(r);
  Add<TxdUDFPi>(r);
  Add<TxdUDFProper>(r);
  Add<TxdUDFPresentValue>(r);
  Add<TxdUDFRight>(r);
  Add<TxdUDFRadToDeg>(r);
  Add<TxdUDFRTrim>(r);
  Add<TxdUDFSin>(r);
  Add<TxdUDFSoundex>(r);
  Add<TxdUDFSpace>(r);
  Add<TxdUDFStr>(r);
  Add<TxdUDFStrTran>(r);
  Add<TxdUDFStrZero>(r);
  Add<TxdUDFSubStr>(r);
  Add<TxdUDFTan>(r);
  Add<TxdUDFTrim>(r);
  Add<TxdUDFUpper>(r);
  Add<TxdUDFVal>(r);
}

TxdFunctionReg& BuiltinFunctions() {
  static TxdFunctionReg registry;
  // The comma expression runs the registration, which returns nothing, and yields true as the
  // initial value, so filling happens under the one-time guard of this static. The registry must
  // be declared first so that it exists before it is filled. If registration throws, the guard
  // stays unset and the next call fills the same registry again.
  static const bool filled = (RegisterBuiltinFunctions(registry), true);
  (void)filled;
  return registry;
}

TxdFieldVarReg& BuiltinVariables() {
  static TxdFieldVarReg registry;
  static const bool filled = (RegisterBuiltinVariables(registry), true);
  (void)filled;
  return registry;
}

void RegisterTableInLink(XDO_dBaseFld& table, TxdExpUserLink& link) {
  link.AddFunction(std::make_unique<TxdlDBFRecNo>(table));
  link.AddFunction(std::make_unique<TxdlDBFDeleted>(table));
  link.AddFunction(std::make_unique<TxdlDBFBOF>(table));
  link.AddFunction(std::make_unique<TxdlDBFEOF>(table));
  link.AddFunction(std::make_unique<TxdlDBFType>(table));
  link.AddFunction(std::make_unique<TxdlDBFFieldNo>(table));
  // Field numbers start at 1 and FieldCount() itself is included; a table without fields gets just
  // the functions.
  for (int n = 1; n <= table.FieldCount(); ++n)
    link.AddFieldVar(std::make_unique<TxdlDBFFieldVars>(table, n));
}

// --- arguments ---

double NumberArg(TxdExpFunction& node, int index) {
  // The slot is a reference to the node's own holder, not a copy: ArgValue fills it and the lines
  // after read the result from there. The other required-argument helpers work the same way.
  ExpValue& slot = node.ArgSlot(index);
  ArgValue(node, index, slot, TxdExpType::Number);
  return slot.Number();
}

double DateArg(TxdExpFunction& node, int index) {
  ExpValue& slot = node.ArgSlot(index);
  ArgValue(node, index, slot, TxdExpType::Date);
  // A date is held as a number, so it is read through Number(); the Date type matters for the
  // check in ArgValue.
  return slot.Number();
}

std::string_view TextArg(TxdExpFunction& node, int index) {
  ExpValue& slot = node.ArgSlot(index);
  ArgValue(node, index, slot, TxdExpType::Text);
  // The view borrows bytes from the argument's holder, so finish with it before evaluating the
  // same argument again.
  return slot.Text();
}

bool BooleanArg(TxdExpFunction& node, int index) {
  ExpValue& slot = node.ArgSlot(index);
  ArgValue(node, index, slot, TxdExpType::Boolean);
  return slot.Boolean();
}

// On false, value is left as it was, so a caller can put the default in it before the call.
bool OptionalNumber(TxdExpFunction& node, int index, double& value) {
  if (index >= node.ArgCount()) return false;
  ExpValue& slot = node.ArgSlot(index);
  // Asking for Any lets an argument of another type count as not given instead of raising the type
  // error.
  if (!IsNumericType(ArgValue(node, index, slot, TxdExpType::Any))) return false;
  value = slot.Number();
  return true;
}

bool OptionalText(TxdExpFunction& node, int index, std::string_view& value) {
  if (index >= node.ArgCount()) return false;
  ExpValue& slot = node.ArgSlot(index);
  if (ArgValue(node, index, slot, TxdExpType::Any) != TxdExpType::Text) return false;
  value = slot.Text();
  return true;
}

namespace {

long long ClampCount(double x) {
  // NaN must be caught first: it fails both range comparisons below and would reach the cast,
  // whose result is then undefined. An input of 1e300 gives 9007199254740992.
  if (std::isnan(x)) return 0;
  if (x > kCountLimit) return static_cast<long long>(kCountLimit);
  if (x < -kCountLimit) return -static_cast<long long>(kCountLimit);
  return static_cast<long long>(x);
}

}  // namespace

long long WholeOf(double x) {
  // Truncation goes toward zero: 2.7 gives 2 and -2.7 gives -2.
  return ClampCount(std::trunc(x));
}

// nearbyint rounds in the current rounding mode, which the program never
// changes from round-to-nearest-even.
long long RoundedOf(double x) {
  // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2.
  return ClampCount(std::nearbyint(x));
}

int DayOf(double date) {
  // The test is written as a negated range so that NaN, which fails every comparison, also gives
  // 0. The upper bound is 2^31, so 2147483647.5 still passes and truncates to the largest int.
  if (!(date >= 1.0 && date < 2147483648.0)) return 0;
  return static_cast<int>(date);
}

void CheckResultLength(std::size_t length, const TxdExpFunction& node) {
  // A length equal to the limit is accepted.
  if (length <= kMaxTextResult) return;
  RaiseExpression(kTextLengthMessage, {node.Function()->GetName(), static_cast<long long>(kMaxTextResult)});
}

void RaiseArgumentRange(std::string_view function, std::string_view range) {
  RaiseExpression("Argument for %s must be %s", {function, range});
}

void RaiseIntegerDivide() {
  throw Error(kIntegerDivideMessage);
}
void RaiseFloatDivide() {
  throw Error(kFloatDivideMessage);
}
void RaiseInvalidArgument() {
  throw Error(kInvalidArgumentMessage);
}
void RaiseOverflow() {
  throw Error(kOverflowMessage);
}

// --- shared bases ---

void NumberFunction::Evaluate(TxdExpFunction& node, ExpValue& value, TxdExpType& type) {
  const double result = Compute(NumberArg(node, 0));
  // Results are checked after Compute and before value is written, so a derived class may simply
  // return NaN or infinity and leave the fault to this method.
  if (std::isnan(result)) RaiseInvalidArgument();
  if (std::isinf(result)) RaiseOverflow();
  value.SetNumber(result);
  type = TxdExpType::Number;
}

void ByteMapFunction::Evaluate(TxdExpFunction& node, ExpValue& value, TxdExpType& type) {
  const std::string_view text = TextArg(node, 0);
  const unsigned char* map = Map(node);
  // The result is built while text is still being read, so text must not point into this store:
  // the resize could move or overwrite its bytes.
  std::string& out = value.Store();
  out.resize(text.size());
  // Local pointers: stores through out[i] could alias the string's own
  // fields and would make the compiler reload them for every byte.
  const auto* src = reinterpret_cast<const unsigned char*>(text.data());
  char* dst = out.data();
  std::size_t n = text.size();
  if (map[' '] == ' ') {
    // Field values end in many blanks, which map to themselves.
    const std::size_t kept = orvex::TrimRight(text).size();
    // For "ab" followed by three blanks, kept is 2, three blanks are written here, and the loop
    // below maps just the first two bytes.
    std::memset(dst + kept, ' ', n - kept);
    n = kept;
  }
  // The source is read as unsigned char, so bytes above 127 index the upper half of the table
  // rather than a negative position.
  for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<char>(map[src[i]]);
  value.UseStore();
  type = TxdExpType::Text;
}

// Each check guards the next step: the node class makes the static_cast valid, and the
// dynamic_cast accepts any function derived from ByteMapFunction without comparing names. The key
// keeps plain pointers into the handler's tree, so it must not be used after that tree is gone.
std::optional<FieldByteMapKey> FieldByteMapKey::Of(const TxdExpHandler& handler) {
  TxdExpBaseObject* root = handler.Root();
  if (root == nullptr || root->Class() != NodeClass::Function) return std::nullopt;
  auto* node = static_cast<TxdExpFunction*>(root);
  const auto* function = dynamic_cast<const ByteMapFunction*>(node->Function());
  if (function == nullptr || node->ArgCount() != 1) return std::nullopt;
  const TxdExpBaseObject* argument = node->Arg(0);
  if (argument == nullptr || argument->Class() != NodeClass::FieldVar) return std::nullopt;
  return FieldByteMapKey(node, function);
}

bool FieldByteMapKey::Evaluate(std::size_t keyLength, std::string& out) const {
  // A field of a table holds at most this many bytes.
  constexpr std::size_t kLongestField = 65535;
  ExpValue& slot = node_->ArgSlot(0);
  // Any is requested so that a wrong type returns false here instead of raising. Every false
  // return comes before out is touched.
  if (ArgValue(*node_, 0, slot, TxdExpType::Any) != TxdExpType::Text || slot.IsNull()) return false;
  const std::string_view text = slot.Text();
  if (text.size() > kLongestField) return false;
  const unsigned char* map = function_->MapOf(*node_);
  // Trailing blanks that map to blanks are dropped by the trim anyway.
  const std::size_t kept = map[' '] == ' ' ? orvex::TrimRight(text).size() : text.size();
  // Cutting before mapping is valid because one byte maps to exactly one byte. With key length 2,
  // the text "a b c" is cut to "a" and a blank, and an upper-case table then gives "A" after the
  // final trim.
  const std::size_t n = std::min(kept, keyLength);
  out.resize(n);
  const auto* src = reinterpret_cast<const unsigned char*>(text.data());
  char* dst = out.data();
  for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<char>(map[src[i]]);
  // This second trim is needed because the cut can end on an inner blank, and a table may map
  // another byte to a blank.
  out.resize(orvex::TrimRight(out).size());
  return true;
}

}  // namespace orvex

// --- named constants ---

void TxdSDVTrue::Evaluate(orvex::ExpValue& value, TxdExpType& type) {
  value.SetBoolean(true);
  type = TxdExpType::Boolean;
}

void TxdSDVFalse::Evaluate(orvex::ExpValue& value, TxdExpType& type) {
  value.SetBoolean(false);
  type = TxdExpType::Boolean;
}

void TxdSDVPi::Evaluate(orvex::ExpValue& value, TxdExpType& type) {
  value.SetNumber(orvex::kPi);
  type = TxdExpType::Number;
}

// The node is ignored, so no argument is evaluated; the result is the same constant that the PI
// variable gives.
void TxdUDFPi::Evaluate(TxdExpFunction&, orvex::ExpValue& value, TxdExpType& type) {
  value.SetNumber(orvex::kPi);
  type = TxdExpType::Number;
}
