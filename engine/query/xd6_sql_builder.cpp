// The expression tree builder: each token of a level becomes a node; then,
// for each precedence from 2 (binds tightest) to 8, every waiting operator of
// that precedence takes the node on its right and (but for the negation) the
// node on its left, from left to right, so that equal precedences group from
// the left. Exactly one node must remain.
#include <charconv>

#include "engine/query/xd6_sql_internal.h"
#include "engine/storage/xd6_date.h"
#include "platform/ansi_locale.h"

namespace orvex::detail {
namespace {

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
    std::vector<Token> tokens = Tokenize(ctx_, text);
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

std::unique_ptr<TxdExpBaseObject> BuildExpression(ParseContext& ctx, std::string_view text) {
  return Builder(ctx).Build(text, 0);
}

}  // namespace orvex::detail
