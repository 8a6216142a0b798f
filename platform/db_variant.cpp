// Conversions of Variant.
#include "platform/db_variant.h"

#include <cmath>

#include "platform/errors.h"
#include "platform/sysutils.h"

namespace orvex {

Variant Variant::FromDateTime(TDateTime v) {
  Variant result;
  result.kind_ = Kind::DateTime;
  result.float_ = v;
  return result;
}

Variant Variant::ArrayOf(std::vector<Variant> items) {
  Variant result;
  result.kind_ = Kind::Array;
  result.items_ = std::move(items);
  return result;
}

std::vector<Variant> Variant::Items() const {
  if (kind_ == Kind::Array) return items_;
  return {*this};
}

const char* Variant::KindName(Kind kind) {
  switch (kind) {
    case Kind::Null:
      return "Null";
    case Kind::Boolean:
      return "Boolean";
    case Kind::Integer:
      return "Integer";
    case Kind::Float:
      return "Double";
    case Kind::DateTime:
      return "Date";
    case Kind::String:
      return "String";
    case Kind::Array:
      return "Array";
  }
  return "Unknown";
}

void Variant::CannotConvert(const char* target) const {
  throw EConvertError(
      Format("Could not convert variant of type (%s) into type (%s)", {KindName(kind_), target}));
}

bool Variant::AsBoolean() const {
  switch (kind_) {
    case Kind::Boolean:
    case Kind::Integer:
      return int_ != 0;
    case Kind::Float:
    case Kind::DateTime:
      return float_ != 0;
    case Kind::String: {
      std::string upper;
      for (char c : text_) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      if (upper == "TRUE") return true;
      if (upper == "FALSE") return false;
      return StrToFloat(text_) != 0;
    }
    default:
      CannotConvert("Boolean");
  }
}

double Variant::AsFloat() const {
  switch (kind_) {
    case Kind::Boolean:
    case Kind::Integer:
      return static_cast<double>(int_);
    case Kind::Float:
    case Kind::DateTime:
      return float_;
    case Kind::String:
      return StrToFloat(text_);
    default:
      CannotConvert("Double");
  }
}

long long Variant::AsInteger() const {
  switch (kind_) {
    case Kind::Boolean:
    case Kind::Integer:
      return int_;
    default: {
      const double v = AsFloat();
      if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) CannotConvert("Integer");
      return static_cast<long long>(std::nearbyint(v));
    }
  }
}

TDateTime Variant::AsDateTime() const {
  if (kind_ == Kind::String) return StrToDateTime(text_);
  if (kind_ == Kind::Null || kind_ == Kind::Array) CannotConvert("Date");
  return AsFloat();
}

std::string Variant::AsString() const {
  switch (kind_) {
    case Kind::Null:
      return "";
    case Kind::Boolean:
      return int_ ? "True" : "False";
    case Kind::Integer:
      return std::to_string(int_);
    case Kind::Float:
      return FloatToStr(float_);
    case Kind::DateTime:
      return DateTimeToStr(float_);
    case Kind::String:
      return text_;
    case Kind::Array:
      CannotConvert("String");
  }
  return "";
}

bool Variant::operator==(const Variant& other) const {
  const auto numeric = [](Kind k) { return k == Kind::Integer || k == Kind::Float || k == Kind::DateTime; };
  if (numeric(kind_) && numeric(other.kind_)) return AsFloat() == other.AsFloat();
  if (kind_ != other.kind_) return false;
  switch (kind_) {
    case Kind::Null:
      return true;
    case Kind::Boolean:
      return int_ == other.int_;
    case Kind::String:
      return text_ == other.text_;
    case Kind::Array:
      return items_ == other.items_;
    default:
      return false;
  }
}

}  // namespace orvex
