// What the expression tokenizer and the tree builder share: the tokens of
// one level of text, the settings of the handler that parses, and the entry
// points of the two steps. Private to the expression language's sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/query/xd6_sql.h"

namespace orvex::detail {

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

// What the tokenizer and the builder share: the handler's settings and the
// whole expression text (for messages).
struct ParseContext {
  TxdExpUserLink* link = nullptr;
  std::string_view wholeText;
  bool caseInsensitive = false;
  bool partialCompare = true;
  int operandCount = 0;
};

// The argument scanner: from start, the position of the first ")" (or, when
// atComma, ",") at depth 0 outside quotes; npos when the text ends first.
std::size_t ScanArguments(std::string_view s, std::size_t start, bool atComma);

// A variable of the built-in registry, else of the handler's link; null
// for none.
TxdUserDefFieldVar* LookUpVariable(const ParseContext& ctx, const std::string& upperName);

// The tokens of one level of expression text, alternating between an
// operand and an operator.
std::vector<Token> Tokenize(const ParseContext& ctx, std::string_view text);

// The tree of a whole expression text; null for an empty text.
std::unique_ptr<TxdExpBaseObject> BuildExpression(ParseContext& ctx, std::string_view text);

}  // namespace orvex::detail
