// A strict JSON reader for checking the tools' output: it accepts only what
// RFC 8259 allows (UTF-8 text, no raw control characters in strings, no
// trailing commas) and keeps object members in their order, so a test can
// check both the values and that the output is valid JSON.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex::test {

struct JsonMember;

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;  // String: UTF-8; Number: its digits as written
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;

  // The member of an object; throws when absent.
  const JsonValue& operator[](std::string_view name) const;
  bool Has(std::string_view name) const;
};

struct JsonMember {
  std::string first;  // the name
  JsonValue second;   // the value
};

class JsonError : public std::runtime_error {
 public:
  explicit JsonError(const std::string& message) : std::runtime_error(message) {}
};

// The one JSON value that text holds, surrounded by whitespace at most.
JsonValue ParseJson(std::string_view text);

}  // namespace orvex::test
