// The strict JSON reader of the tools' tests; see json_reader.h.
#include "tests/tools/json_reader.h"

#include <cstdlib>

namespace orvex::test {

namespace {

// Parses JSON text by recursive descent into a tree of JsonValue, and gives lookups by member name
// on the result. One cursor, i_, moves forward over the viewed text and is shared by the methods.
// Value picks the parser from the first character, and Object and Array call back into Value for
// their contents. A violation ends in Fail, whose JsonError unwinds the whole recursion, so a
// caller gets a complete tree or an exception.
class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  JsonValue Document() {
    JsonValue v = Value();
    Space();
    if (i_ != s_.size()) Fail("text after the value");
    return v;
  }

 private:
  // The offset is the cursor's, which may already be past the offending character: Hex4 and the
  // escape switch advance before they test.
  [[noreturn]] void Fail(const std::string& what) const {
    throw JsonError(what + " at offset " + std::to_string(i_));
  }

  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }

  // Whitespace is skipped even when c is not found, so a false result can still move the cursor.
  bool Take(char c) {
    Space();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }

  void Expect(char c) {
    if (!Take(c)) Fail(std::string("expected '") + c + "'");
  }

  // Skips no whitespace. Near the end substr returns a shorter piece, which compares unequal, so
  // no length test is needed.
  bool Word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  JsonValue Value() {
    Space();
    if (i_ >= s_.size()) Fail("unexpected end");
    JsonValue v;
    const char c = s_[i_];
    if (c == '{') return Object();
    if (c == '[') return Array();
    if (c == '"') {
      v.kind = JsonValue::Kind::String;
      v.text = String();
    } else if (Word("true")) {
      v.kind = JsonValue::Kind::Bool;
      v.boolean = true;
    } else if (Word("false")) {
      v.kind = JsonValue::Kind::Bool;
    } else if (Word("null")) {
      v.kind = JsonValue::Kind::Null;
    } else {
      // Whatever matched nothing above lands here, so a stray character is reported by NumberText
      // as "expected a value". NumberText checks the syntax first, which keeps forms strtod would
      // also take, such as hex or "inf", from reaching it.
      v.kind = JsonValue::Kind::Number;
      v.text = NumberText();
      v.number = std::strtod(v.text.c_str(), nullptr);
    }
    return v;
  }

  JsonValue Object() {
    JsonValue v;
    v.kind = JsonValue::Kind::Object;
    Expect('{');
    // The empty object is settled before the loop; after a comma the loop insists on another name,
    // so {"a":1,} fails.
    if (Take('}')) return v;
    do {
      Space();
      if (i_ >= s_.size() || s_[i_] != '"') Fail("expected a member name");
      std::string name = String();
      Expect(':');
      // Duplicate names are all kept, in order; lookups find the first.
      v.members.push_back({std::move(name), Value()});
    } while (Take(','));
    Expect('}');
    return v;
  }

  JsonValue Array() {
    JsonValue v;
    v.kind = JsonValue::Kind::Array;
    Expect('[');
    if (Take(']')) return v;
    do {
      v.items.push_back(Value());
    } while (Take(','));
    Expect(']');
    return v;
  }

  std::string NumberText() {
    const std::size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    const auto digits = [this] {
      const std::size_t from = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      return i_ - from;
    };
    const std::size_t intStart = i_;
    if (digits() == 0) Fail("expected a value");
    // Counted from after the sign: "0", "-0" and "0.5" pass, "01" and "-01" fail.
    if (s_[intStart] == '0' && i_ - intStart > 1) Fail("leading zero");
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (digits() == 0) Fail("expected digits");
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (digits() == 0) Fail("expected digits");
    }
    return std::string(s_.substr(start, i_ - start));
  }

  unsigned Hex4() {
    if (i_ + 4 > s_.size()) Fail("short \\u escape");
    unsigned value = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_++];
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= unsigned(c - 'A' + 10);
      else
        Fail("bad \\u escape");
    }
    return value;
  }

  // For example, 0x20AC takes the three-byte branch and gives E2 82 AC.
  static void PutUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }

  // One UTF-8 sequence copied unchanged after checking it.
  void CopyUtf8(std::string& out) {
    const auto b = static_cast<unsigned char>(s_[i_]);
    // The lead byte's high bits give the sequence length; 0 marks a byte that cannot start one,
    // such as a continuation byte.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    // C0 and C1 could only encode values below 0x80, which take one byte.
    if (n == 0 || (n == 2 && b < 0xC2) || i_ + n > s_.size()) Fail("invalid UTF-8");
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s_[i_ + k]) & 0xC0) != 0x80) Fail("invalid UTF-8");
    }
    out.append(s_.substr(i_, n));
    i_ += n;
  }

  // The cursor must be on the opening quote, which both callers have checked.
  std::string String() {
    ++i_;  // the opening quote
    std::string out;
    while (true) {
      if (i_ >= s_.size()) Fail("unterminated string");
      // Unsigned, so that bytes from 0x80 up are not taken for control characters below.
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c < 0x20) Fail("raw control character in a string");
      if (c != '\\') {
        CopyUtf8(out);
        continue;
      }
      if (++i_ >= s_.size()) Fail("unterminated escape");
      const char e = s_[i_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp = Hex4();
          if (cp >= 0xD800 && cp < 0xDC00) {
            // The low half must follow at once, as Word skips no whitespace.
            if (!Word("\\u")) Fail("lone surrogate");
            const unsigned low = Hex4();
            if (low < 0xDC00 || low >= 0xE000) Fail("bad surrogate pair");
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            Fail("lone surrogate");
          }
          PutUtf8(out, cp);
          break;
        }
        default:
          Fail("bad escape");
      }
    }
  }

  std::string_view s_;
  // Never exceeds s_.size(), which the substr calls rely on.
  std::size_t i_ = 0;
};

}  // namespace

// The reference points into this value, so the value must outlive it. Kinds other than Object have
// no members and throw as well.
const JsonValue& JsonValue::operator[](std::string_view name) const {
  for (const auto& m : members) {
    if (m.first == name) return m.second;
  }
  throw JsonError("no member " + std::string(name));
}

bool JsonValue::Has(std::string_view name) const {
  for (const auto& m : members) {
    if (m.first == name) return true;
  }
  return false;
}

// The result owns its strings, so text need only live until the return.
JsonValue ParseJson(std::string_view text) {
  return Reader(text).Document();
}

}  // namespace orvex::test
