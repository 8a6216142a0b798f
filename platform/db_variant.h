// A value of any field type: what Locate takes as key values, what Lookup and
// TField::Value return. Null is its own kind (a field without a value); an
// array holds one value per field of a multi-field key or result.
//
// Conversions follow the field conversions: texts are parsed as numbers by
// StrToFloat, booleans print as "True"/"False", date-times as DateTimeToStr.
// A conversion that has no meaning (null or an array to a number, a text that
// is no number) raises orvex::EConvertError.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/db_datetime.h"

namespace orvex {

class Variant {
 public:
  enum class Kind { Null, Boolean, Integer, Float, DateTime, String, Array };

  Variant() = default;
  Variant(bool v) : kind_(Kind::Boolean), int_(v ? 1 : 0) {}
  Variant(int v) : kind_(Kind::Integer), int_(v) {}
  Variant(long v) : kind_(Kind::Integer), int_(v) {}
  Variant(long long v) : kind_(Kind::Integer), int_(v) {}
  Variant(double v) : kind_(Kind::Float), float_(v) {}
  Variant(const char* v) : kind_(Kind::String), text_(v ? v : "") {}
  Variant(std::string v) : kind_(Kind::String), text_(std::move(v)) {}
  Variant(std::string_view v) : kind_(Kind::String), text_(v) {}

  static Variant FromDateTime(TDateTime v);
  static Variant ArrayOf(std::vector<Variant> items);

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsArray() const { return kind_ == Kind::Array; }
  // The elements of an array; a single value for anything else.
  std::vector<Variant> Items() const;

  bool AsBoolean() const;
  long long AsInteger() const;  // floats rounded half to even
  double AsFloat() const;       // date-times as their day number
  TDateTime AsDateTime() const;
  std::string AsString() const;  // "" for null

  // Same kind and value; integers, floats and date-times compare by number.
  bool operator==(const Variant& other) const;

 private:
  [[noreturn]] void CannotConvert(const char* target) const;
  static const char* KindName(Kind kind);

  Kind kind_ = Kind::Null;
  long long int_ = 0;
  double float_ = 0;
  std::string text_;
  std::vector<Variant> items_;
};

}  // namespace orvex
