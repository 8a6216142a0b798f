// The expression tokenizer: one level of the trimmed text becomes a list of
// tokens, alternating between an operand and an operator (a group's or a
// call's inner text is tokenized when its node is made, one nesting level
// deeper). Tokens:
//
//   | code    | token           | payload                                   |
//   |---------|-----------------|-------------------------------------------|
//   | 129-146 | operator        | the operator code (precedence from table) |
//   | 152     | function call   | the name and its "(...)" argument text    |
//   | 153     | field variable  | the upper-case name, "->" read as "."     |
//   | 154     | group           | the text between the parentheses          |
//   | 155     | text literal    | the text between the quotes               |
//   | 156     | date literal    | the text between the braces               |
//   | 157     | number literal  | the literal as written                    |
//   | 158     | logical literal | ".T." or ".F."                            |
//
// A negation is only read as the first token of a level; one met later turns
// the rest of its level into a group, so that it takes everything up to the
// end of that level as its operand.
#include "engine/query/xd6_sql_internal.h"
#include "platform/ansi_locale.h"
#include "platform/blanks.h"

namespace orvex::detail {
namespace {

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

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsNameChar(char c) {
  return IsLetter(c) || IsDigit(c) || c == '_';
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

}  // namespace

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

namespace {

// Longest name the tokenizer goes on extending with ".NAME" parts.
constexpr std::size_t kMaxVariableName = 1024;

}  // namespace

TxdUserDefFieldVar* LookUpVariable(const ParseContext& ctx, const std::string& upperName) {
  if (TxdUserDefFieldVar* v = BuiltinVariables().Find(upperName)) return v;
  return ctx.link ? ctx.link->FindFieldVar(upperName) : nullptr;
}

namespace {

// Turns one level of expression text into tokens.
class Tokenizer {
 public:
  // White space between tokens is the blank and every control character: an
  // expression may be written with tabs and over several lines.
  Tokenizer(const ParseContext& ctx, std::string_view text) : ctx_(ctx), s_(Trim(text, IsSpaceOrControl)) {}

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
    while (pos_ < s_.size() && IsSpaceOrControl(s_[pos_])) ++pos_;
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

}  // namespace

std::vector<Token> Tokenize(const ParseContext& ctx, std::string_view text) {
  return Tokenizer(ctx, text).Run();
}

}  // namespace orvex::detail
