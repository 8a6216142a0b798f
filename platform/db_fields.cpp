// Field classes: conversions between native data and the typed accessors,
// and the field list.
#include "platform/db_fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/ansi_locale.h"
#include "platform/blanks.h"
#include "platform/codepage.h"
#include "platform/db_dataset.h"
#include "platform/db_fielddefs.h"
#include "platform/scope_guard.h"
#include "platform/sysutils.h"

using orvex::TDateTime;
using orvex::Variant;
namespace msg = orvex::dbmsg;

namespace {

// Whole decimal number with optional blanks and sign; false otherwise or on overflow.
bool ParseInteger(const std::string& text, long long& out) {
  const std::string t(orvex::Trim(text));
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) return false;
  unsigned long long value = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(t[i] - '0');
    if (value > 9223372036854775808ULL) return false;
  }
  if (!negative && value > 9223372036854775807ULL) return false;
  out = negative ? static_cast<long long>(0 - value) : static_cast<long long>(value);
  return true;
}

long long IntegerOf(const std::string& text) {
  long long v = 0;
  if (!ParseInteger(text, v)) throw orvex::EConvertError(orvex::Format(msg::kInvalidInteger, {text}));
  return v;
}

// Drops the last UTF-8 character of text (a stray continuation byte counts as one).
void DropLastCharacter(std::string& text) {
  std::size_t n = text.size();
  while (n > 0 && (static_cast<unsigned char>(text[n - 1]) & 0xC0) == 0x80) --n;
  text.resize(n > 0 ? n - 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// TField

TField::TField(TFieldType type, int size) : dataType_(type), size_(size) {}

void TField::SetFieldName(const std::string& name) {
  if (dataSet_ != nullptr) dataSet_->CheckInactive();
  fieldName_ = name;
}

void TField::SetSize(int size) {
  if (dataSet_ != nullptr) dataSet_->CheckInactive();
  if (size < 0) msg::DatabaseError(msg::kInvalidFieldSize);
  size_ = size;
}

void TField::SetFieldKind(TFieldKind kind) {
  if (dataSet_ != nullptr) dataSet_->CheckInactive();
  kind_ = kind;
}

int TField::Index() const {
  return dataSet_ ? dataSet_->Fields().IndexOf(this) : -1;
}

bool TField::CanModify() const {
  if (ReadOnly || dataSet_ == nullptr || !dataSet_->CanModify()) return false;
  return Calculated() || fieldNo_ > 0 || kind_ == TFieldKind::InternalCalc;
}

TDataSet& TField::CheckDataSet() const {
  if (dataSet_ == nullptr) msg::DatabaseError(msg::kNoDataSet, {DisplayName()});
  return *dataSet_;
}

bool TField::GetData(void* buffer) const {
  if (validatingActive_) {
    if (validating_ == nullptr) return false;
    if (buffer != nullptr && DataSize() > 0)
      std::memcpy(buffer, validating_, static_cast<std::size_t>(DataSize()));
    return true;
  }
  return CheckDataSet().GetFieldData(const_cast<TField*>(this), buffer);
}

void TField::SetData(const void* buffer) {
  CheckDataSet().SetFieldData(this, buffer);
}

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  const orvex::ScopeExit restore([this] {
    validatingActive_ = false;
    validating_ = nullptr;
  });
  validating_ = buffer;
  validatingActive_ = true;
  OnValidate(*this);
}

void TField::Change() {
  if (OnChange) OnChange(*this);
}

bool TField::IsNull() const {
  return !GetData(nullptr);
}

void TField::Clear() {
  SetData(nullptr);
}

void TField::AccessError(const char* typeName) const {
  msg::DatabaseError(msg::kFieldAccessError, {DisplayName(), typeName});
}

void TField::RangeError(const std::string& value, const std::string& min, const std::string& max) const {
  msg::DatabaseError(msg::kFieldRangeError, {value, DisplayName(), min, max});
}

int TField::AsInteger() const {
  AccessError("Integer");
}
void TField::SetAsInteger(int) {
  AccessError("Integer");
}
long long TField::AsLargeInt() const {
  AccessError("LargeInt");
}
void TField::SetAsLargeInt(long long) {
  AccessError("LargeInt");
}
double TField::AsFloat() const {
  AccessError("Float");
}
void TField::SetAsFloat(double) {
  AccessError("Float");
}
bool TField::AsBoolean() const {
  AccessError("Boolean");
}
void TField::SetAsBoolean(bool) {
  AccessError("Boolean");
}
TDateTime TField::AsDateTime() const {
  AccessError("DateTime");
}
void TField::SetAsDateTime(TDateTime) {
  AccessError("DateTime");
}

void TField::SetValue(const Variant& value) {
  if (value.IsNull()) {
    Clear();
    return;
  }
  SetAsString(value.AsString());
}

Variant TField::OldValue() const {
  TDataSet& ds = CheckDataSet();
  const TDataSetState saved = ds.SetTempState(TDataSetState::OldValue);
  const orvex::ScopeExit restore([&ds, saved] { ds.RestoreState(saved); });
  return Value();
}

Variant TField::NewValue() const {
  TDataSet& ds = CheckDataSet();
  const TDataSetState saved = ds.SetTempState(TDataSetState::NewValue);
  const orvex::ScopeExit restore([&ds, saved] { ds.RestoreState(saved); });
  return Value();
}

std::string TField::FormatText(bool) const {
  return AsString();
}

std::string TField::GetText(bool displayText) const {
  if (OnGetText) {
    std::string text;
    OnGetText(const_cast<TField&>(*this), text, displayText);
    return text;
  }
  return FormatText(displayText);
}

void TField::SetText(const std::string& text) {
  if (OnSetText) {
    OnSetText(*this, text);
    return;
  }
  SetAsString(text);
}

// ---------------------------------------------------------------------------
// TStringField

TStringField::TStringField(int size) : TField(TFieldType::String, size) {
  if (size < 1) msg::DatabaseError(msg::kInvalidFieldSize);
}

std::string TStringField::StoredText() const {
  std::vector<char> buffer(static_cast<std::size_t>(DataSize()), '\0');
  if (!GetData(buffer.data())) return "";
  // The data set writes at most Size bytes; the length is bounded all the same.
  const auto end = std::find(buffer.begin(), buffer.end(), '\0');
  return std::string(buffer.begin(), end);
}

std::string TStringField::AsString() const {
  std::string stored = StoredText();
  if (Transliterate && !stored.empty() && DataSet() != nullptr) return DataSet()->Translate(stored, false);
  return stored;
}

std::string TStringField::StoredForm(const std::string& text) const {
  const auto size = static_cast<std::size_t>(Size());
  if (!Transliterate) return text.substr(0, std::min(text.size(), size));
  // Whole characters are dropped from the end until the stored form fits,
  // whatever the number of stored bytes per character.
  TDataSet& ds = CheckDataSet();
  std::string shown = text;
  std::string stored = ds.Translate(shown, true);
  while (stored.size() > size) {
    DropLastCharacter(shown);
    stored = ds.Translate(shown, true);
  }
  return stored;
}

void TStringField::SetAsString(const std::string& text) {
  const std::string stored = StoredForm(text);
  std::vector<char> buffer(static_cast<std::size_t>(DataSize()), '\0');
  std::memcpy(buffer.data(), stored.data(), stored.size());
  SetData(buffer.data());
}

int TStringField::AsInteger() const {
  const long long v = IntegerOf(AsString());
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
    throw orvex::EConvertError(orvex::Format(msg::kInvalidInteger, {AsString()}));
  }
  return static_cast<int>(v);
}

long long TStringField::AsLargeInt() const {
  return IntegerOf(AsString());
}

double TStringField::AsFloat() const {
  return orvex::StrToFloat(AsString());
}

void TStringField::SetAsFloat(double value) {
  SetAsString(orvex::FloatToStr(value));
}

bool TStringField::AsBoolean() const {
  const std::string s = AsString();
  return !s.empty() && (s[0] == 'T' || s[0] == 't' || s[0] == 'Y' || s[0] == 'y');
}

TDateTime TStringField::AsDateTime() const {
  return orvex::StrToDateTime(AsString());
}

Variant TStringField::Value() const {
  if (IsNull()) return Variant();
  return Variant(AsString());
}

// ---------------------------------------------------------------------------
// TNumericField

std::string TNumericField::FormatNumber(double value, bool displayText, const std::string& plain) const {
  const std::string& pattern = displayText || EditFormat.empty() ? DisplayFormat : EditFormat;
  if (pattern.empty()) return plain;
  return orvex::FormatFloat(pattern, value);
}

// ---------------------------------------------------------------------------
// TIntegerField and TSmallintField

TIntegerField::TIntegerField()
    : TIntegerField(TFieldType::Integer, std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max()) {}

TIntegerField::TIntegerField(TFieldType type, long long minValue, long long maxValue)
    : TNumericField(type, 0), MinValue(minValue), MaxValue(maxValue) {}

bool TIntegerField::ReadNative(long long& value) const {
  if (DataSize() == 2) {
    std::int16_t v = 0;
    if (!GetData(&v)) return false;
    value = v;
    return true;
  }
  std::int32_t v = 0;
  if (!GetData(&v)) return false;
  value = v;
  return true;
}

void TIntegerField::WriteNative(long long value) {
  if (value < MinValue || value > MaxValue) {
    RangeError(std::to_string(value), std::to_string(MinValue), std::to_string(MaxValue));
  }
  if (DataSize() == 2) {
    const auto v = static_cast<std::int16_t>(value);
    SetData(&v);
  } else {
    const auto v = static_cast<std::int32_t>(value);
    SetData(&v);
  }
}

std::string TIntegerField::AsString() const {
  long long v = 0;
  return ReadNative(v) ? std::to_string(v) : std::string();
}

void TIntegerField::SetAsString(const std::string& text) {
  if (orvex::Trim(text).empty()) {
    Clear();
    return;
  }
  SetAsLargeInt(IntegerOf(text));
}

int TIntegerField::AsInteger() const {
  return static_cast<int>(AsLargeInt());
}

long long TIntegerField::AsLargeInt() const {
  long long v = 0;
  ReadNative(v);
  return v;
}

void TIntegerField::SetAsLargeInt(long long value) {
  WriteNative(value);
}

void TIntegerField::SetAsFloat(double value) {
  const double rounded = std::nearbyint(value);
  if (!(rounded >= static_cast<double>(MinValue) && rounded <= static_cast<double>(MaxValue))) {
    RangeError(orvex::FloatToStr(value), std::to_string(MinValue), std::to_string(MaxValue));
  }
  WriteNative(static_cast<long long>(rounded));
}

Variant TIntegerField::Value() const {
  long long v = 0;
  if (!ReadNative(v)) return Variant();
  return Variant(v);
}

std::string TIntegerField::FormatText(bool displayText) const {
  long long v = 0;
  if (!ReadNative(v)) return "";
  return FormatNumber(static_cast<double>(v), displayText, std::to_string(v));
}

TSmallintField::TSmallintField() : TIntegerField(TFieldType::Smallint, -32768, 32767) {}

// ---------------------------------------------------------------------------
// TLargeintField

TLargeintField::TLargeintField() : TNumericField(TFieldType::LargeInt, 0) {}

std::string TLargeintField::AsString() const {
  std::int64_t v = 0;
  return GetData(&v) ? std::to_string(v) : std::string();
}

void TLargeintField::SetAsString(const std::string& text) {
  if (orvex::Trim(text).empty()) {
    Clear();
    return;
  }
  SetAsLargeInt(IntegerOf(text));
}

int TLargeintField::AsInteger() const {
  const long long v = AsLargeInt();
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
    RangeError(std::to_string(v), std::to_string(std::numeric_limits<int>::min()),
               std::to_string(std::numeric_limits<int>::max()));
  }
  return static_cast<int>(v);
}

long long TLargeintField::AsLargeInt() const {
  std::int64_t v = 0;
  GetData(&v);
  return v;
}

void TLargeintField::SetAsLargeInt(long long value) {
  const std::int64_t v = value;
  SetData(&v);
}

void TLargeintField::SetAsFloat(double value) {
  const double rounded = std::nearbyint(value);
  if (!(std::fabs(rounded) < 9.2e18))
    RangeError(orvex::FloatToStr(value), "-9223372036854775808", "9223372036854775807");
  SetAsLargeInt(static_cast<long long>(rounded));
}

Variant TLargeintField::Value() const {
  std::int64_t v = 0;
  if (!GetData(&v)) return Variant();
  return Variant(static_cast<long long>(v));
}

std::string TLargeintField::FormatText(bool displayText) const {
  std::int64_t v = 0;
  if (!GetData(&v)) return "";
  return FormatNumber(static_cast<double>(v), displayText, std::to_string(v));
}

// ---------------------------------------------------------------------------
// TFloatField and TCurrencyField

TFloatField::TFloatField() : TFloatField(TFieldType::Float) {}

TFloatField::TFloatField(TFieldType type) : TNumericField(type, 0) {}

std::string TFloatField::AsString() const {
  double v = 0;
  return GetData(&v) ? orvex::FloatToStr(v) : std::string();
}

void TFloatField::SetAsString(const std::string& text) {
  if (orvex::Trim(text).empty()) {
    Clear();
    return;
  }
  SetAsFloat(orvex::StrToFloat(text));
}

int TFloatField::AsInteger() const {
  const double v = std::nearbyint(AsFloat());
  if (!(v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())) {
    RangeError(orvex::FloatToStr(v), std::to_string(std::numeric_limits<int>::min()),
               std::to_string(std::numeric_limits<int>::max()));
  }
  return static_cast<int>(v);
}

long long TFloatField::AsLargeInt() const {
  const double v = std::nearbyint(AsFloat());
  if (!(std::fabs(v) < 9.2e18)) AccessError("LargeInt");
  return static_cast<long long>(v);
}

double TFloatField::AsFloat() const {
  double v = 0;
  GetData(&v);
  return v;
}

void TFloatField::SetAsFloat(double value) {
  if (MinValue != MaxValue && (value < MinValue || value > MaxValue)) {
    RangeError(orvex::FloatToStr(value), orvex::FloatToStr(MinValue), orvex::FloatToStr(MaxValue));
  }
  SetData(&value);
}

Variant TFloatField::Value() const {
  double v = 0;
  if (!GetData(&v)) return Variant();
  return Variant(v);
}

std::string TFloatField::FormatText(bool displayText) const {
  double v = 0;
  if (!GetData(&v)) return "";
  const std::string& pattern = displayText || EditFormat.empty() ? DisplayFormat : EditFormat;
  if (!pattern.empty()) return orvex::FormatFloat(pattern, v);
  if (Currency && displayText) return orvex::CurrToStrF(v);
  return orvex::FloatToStr(v);
}

TCurrencyField::TCurrencyField() : TFloatField(TFieldType::Currency) {
  Currency = true;
}

// ---------------------------------------------------------------------------
// TBooleanField

TBooleanField::TBooleanField() : TField(TFieldType::Boolean, 0) {}

void TBooleanField::SetDisplayValues(const std::string& values) {
  const std::size_t semi = values.find(';');
  const std::string t = values.substr(0, semi);
  const std::string f = semi == std::string::npos ? std::string() : values.substr(semi + 1);
  if (t.empty() && f.empty()) msg::DatabaseError("Invalid boolean display values '%s'", {values});
  displayValues_ = values;
  trueText_ = t;
  falseText_ = f;
}

std::string TBooleanField::AsString() const {
  std::int16_t v = 0;
  if (!GetData(&v)) return "";
  return v != 0 ? trueText_ : falseText_;
}

void TBooleanField::SetAsString(const std::string& text) {
  const std::string t(orvex::Trim(text));
  if (t.empty()) {
    Clear();
    return;
  }
  // Compared in the ANSI code page's case rules, so Cyrillic texts fold too.
  const std::string key = orvex::AnsiUpperCase(orvex::Utf8ToCp1251(t));
  const auto begins = [&](const std::string& candidate) {
    const std::string c = orvex::AnsiUpperCase(orvex::Utf8ToCp1251(candidate));
    return !c.empty() && c.compare(0, key.size(), key) == 0 && key.size() <= c.size();
  };
  if (begins(trueText_)) {
    SetAsBoolean(true);
  } else if (begins(falseText_)) {
    SetAsBoolean(false);
  } else {
    msg::DatabaseError(msg::kInvalidBoolValue, {text, DisplayName()});
  }
}

bool TBooleanField::AsBoolean() const {
  std::int16_t v = 0;
  GetData(&v);
  return v != 0;
}

void TBooleanField::SetAsBoolean(bool value) {
  const std::int16_t v = value ? 1 : 0;
  SetData(&v);
}

Variant TBooleanField::Value() const {
  std::int16_t v = 0;
  if (!GetData(&v)) return Variant();
  return Variant(v != 0);
}

// ---------------------------------------------------------------------------
// TDateTimeField and TDateField

TDateTimeField::TDateTimeField() : TDateTimeField(TFieldType::DateTime) {}

TDateTimeField::TDateTimeField(TFieldType type) : TField(type, 0) {}

bool TDateTimeField::ReadNative(TDateTime& value) const {
  double v = 0;
  if (!GetData(&v)) return false;
  value = v;
  return true;
}

void TDateTimeField::WriteNative(TDateTime value) {
  const double v = value;
  SetData(&v);
}

std::string TDateTimeField::AsString() const {
  TDateTime v = 0;
  return ReadNative(v) ? orvex::DateTimeToStr(v) : std::string();
}

void TDateTimeField::SetAsString(const std::string& text) {
  if (orvex::Trim(text).empty()) {
    Clear();
    return;
  }
  WriteNative(orvex::StrToDateTime(text));
}

TDateTime TDateTimeField::AsDateTime() const {
  TDateTime v = 0;
  ReadNative(v);
  return v;
}

void TDateTimeField::SetAsDateTime(TDateTime value) {
  WriteNative(value);
}

Variant TDateTimeField::Value() const {
  TDateTime v = 0;
  if (!ReadNative(v)) return Variant();
  return Variant::FromDateTime(v);
}

std::string TDateTimeField::FormatText(bool displayText) const {
  TDateTime v = 0;
  if (!ReadNative(v)) return "";
  if (displayText && !DisplayFormat.empty()) return orvex::FormatDate(DisplayFormat, orvex::DecodeDate(v));
  return AsString();
}

TDateField::TDateField() : TDateTimeField(TFieldType::Date) {}

bool TDateField::ReadNative(TDateTime& value) const {
  std::int32_t v = 0;
  if (!GetData(&v)) return false;
  value = v;
  return true;
}

void TDateField::WriteNative(TDateTime value) {
  const double whole = std::trunc(value);
  if (!(std::fabs(whole) < 2147483647.0)) {
    RangeError(orvex::FloatToStr(value), "-2147483647", "2147483647");
  }
  const auto v = static_cast<std::int32_t>(whole);
  SetData(&v);
}

std::string TDateField::AsString() const {
  TDateTime v = 0;
  return ReadNative(v) ? orvex::DateToStr(v) : std::string();
}

void TDateField::SetAsString(const std::string& text) {
  if (orvex::Trim(text).empty()) {
    Clear();
    return;
  }
  WriteNative(orvex::TextToDate(text));
}

// ---------------------------------------------------------------------------
// TBlobField and TMemoField

TBlobField::TBlobField() : TBlobField(TFieldType::Blob) {}

TBlobField::TBlobField(TFieldType type) : TField(type, 0) {}

std::string TBlobField::AsString() const {
  TDataSet& ds = CheckDataSet();
  std::unique_ptr<TStream> stream = ds.CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::Read);
  return stream ? stream->ReadAll() : std::string();
}

void TBlobField::SetAsString(const std::string& text) {
  std::unique_ptr<TStream> stream = CheckDataSet().CreateBlobStream(this, TBlobStreamMode::Write);
  if (stream) stream->WriteText(text);
}

void TBlobField::Clear() {
  CheckDataSet().CreateBlobStream(this, TBlobStreamMode::Write);
}

long long TBlobField::BlobSize() const {
  std::unique_ptr<TStream> stream =
      CheckDataSet().CreateBlobStream(const_cast<TBlobField*>(this), TBlobStreamMode::Read);
  return stream ? stream->Size() : 0;
}

Variant TBlobField::Value() const {
  if (IsNull()) return Variant();
  return Variant(AsString());
}

std::string TBlobField::FormatText(bool displayText) const {
  if (!displayText && DataType() == TFieldType::Memo) return AsString();
  const std::string marker = Marker();
  if (!IsNull()) return "(" + marker + ")";
  std::string lower;
  for (char c : marker) lower += static_cast<char>(c + 32);
  return "(" + lower + ")";
}

TMemoField::TMemoField() : TBlobField(TFieldType::Memo) {}

// ---------------------------------------------------------------------------
// TFields

TField* TFields::Add(std::unique_ptr<TField> field) {
  owner_.CheckInactive();
  if (field->FieldName().empty()) msg::DatabaseError(msg::kFieldNameMissing);
  if (FindField(field->FieldName()) != nullptr)
    msg::DatabaseError(msg::kDuplicateFieldName, {field->FieldName()});
  field->dataSet_ = &owner_;
  fields_.push_back(std::move(field));
  return fields_.back().get();
}

void TFields::Remove(TField* field) {
  owner_.CheckInactive();
  const int i = IndexOf(field);
  if (i >= 0) fields_.erase(fields_.begin() + i);
}

int TFields::IndexOf(const TField* field) const {
  for (int i = 0; i < Count(); ++i) {
    if (fields_[static_cast<std::size_t>(i)].get() == field) return i;
  }
  return -1;
}

TField* TFields::FindField(const std::string& name) const {
  for (const auto& f : fields_) {
    if (orvex::SameName(f->FieldName(), name)) return f.get();
  }
  return nullptr;
}

TField* TFields::FieldByName(const std::string& name) const {
  TField* f = FindField(name);
  if (f == nullptr) msg::DatabaseError(msg::kFieldNotFound, {name});
  return f;
}

std::unique_ptr<TField> CreateFieldOfType(TFieldType type, int size) {
  switch (type) {
    case TFieldType::String:
      return std::make_unique<TStringField>(size > 0 ? size : 20);
    case TFieldType::Smallint:
      return std::make_unique<TSmallintField>();
    case TFieldType::Integer:
      return std::make_unique<TIntegerField>();
    case TFieldType::LargeInt:
      return std::make_unique<TLargeintField>();
    case TFieldType::Boolean:
      return std::make_unique<TBooleanField>();
    case TFieldType::Float:
      return std::make_unique<TFloatField>();
    case TFieldType::Currency:
      return std::make_unique<TCurrencyField>();
    case TFieldType::Date:
      return std::make_unique<TDateField>();
    case TFieldType::DateTime:
      return std::make_unique<TDateTimeField>();
    case TFieldType::Memo:
      return std::make_unique<TMemoField>();
    case TFieldType::Blob:
      return std::make_unique<TBlobField>();
    case TFieldType::Unknown:
      break;
  }
  return nullptr;
}

const char* FieldTypeName(TFieldType type) {
  switch (type) {
    case TFieldType::Unknown:
      return "Unknown";
    case TFieldType::String:
      return "String";
    case TFieldType::Smallint:
      return "Smallint";
    case TFieldType::Integer:
      return "Integer";
    case TFieldType::LargeInt:
      return "LargeInt";
    case TFieldType::Boolean:
      return "Boolean";
    case TFieldType::Float:
      return "Float";
    case TFieldType::Currency:
      return "Currency";
    case TFieldType::Date:
      return "Date";
    case TFieldType::DateTime:
      return "DateTime";
    case TFieldType::Memo:
      return "Memo";
    case TFieldType::Blob:
      return "Blob";
  }
  return "Unknown";
}

namespace orvex::dbmsg {

void DatabaseError(std::string_view fmt, std::initializer_list<FormatArg> args) {
  throw EDatabaseError(Format(fmt, args));
}

}  // namespace orvex::dbmsg
