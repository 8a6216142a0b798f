// Fields: the typed view of one column of a data set's active record.
//
// A field holds no value of its own. Reading asks its data set for the
// field's native data (GetFieldData, which picks the record buffer of the
// current state); writing hands native data back (SetFieldData). The native
// data of each class, which derived data sets read and write in their record
// buffers, is:
//
//   class             DataSize   native data
//   TStringField      Size + 1   the stored text, zero-terminated
//   TSmallintField    2          std::int16_t
//   TIntegerField     4          std::int32_t
//   TLargeintField    8          std::int64_t
//   TFloatField       8          double (TCurrencyField too)
//   TBooleanField     2          std::int16_t, 0 or 1
//   TDateField        4          std::int32_t, whole TDateTime days
//   TDateTimeField    8          double, TDateTime
//   TMemoField, TBlobField  0    none: the content goes through CreateBlobStream
//
// Text on the program side is UTF-8. A string field whose Transliterate flag
// is set (the default) passes the stored text through its data set's
// Translate on every read and write; memo and blob content is the stream's
// business.
//
// While OnValidate runs, the field reads the value about to be stored, so a
// handler sees the new value and may refuse it by throwing.
//
// Fields belong to their data set (TFields owns them); a field made by the
// program before opening is persistent, one made from the field definitions
// at opening is a default field and goes away when the set closes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db_common.h"
#include "platform/db_datetime.h"
#include "platform/db_variant.h"

class TDataSet;

class TField {
 public:
  TField(TFieldType type, int size);
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  // --- identity and layout ---
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name);
  const std::string& DisplayLabel() const { return displayLabel_; }
  void SetDisplayLabel(const std::string& label) { displayLabel_ = label; }
  // The label when there is one, else the name; the name errors show.
  const std::string& DisplayName() const { return displayLabel_.empty() ? fieldName_ : displayLabel_; }
  TFieldType DataType() const { return dataType_; }
  int Size() const { return size_; }
  // Only while the data set is closed.
  void SetSize(int size);
  // Position in the stored record (from 1) while bound; 0 or less for
  // calculated and lookup fields and while unbound.
  int FieldNo() const { return fieldNo_; }
  TFieldKind FieldKind() const { return kind_; }
  void SetFieldKind(TFieldKind kind);
  bool Calculated() const { return kind_ == TFieldKind::Calculated || kind_ == TFieldKind::Lookup; }
  bool Lookup() const { return kind_ == TFieldKind::Lookup; }
  // Offset of the field's has-a-value byte in the calculated area.
  int Offset() const { return offset_; }
  // Bytes of native data (table above).
  virtual int DataSize() const = 0;
  virtual bool IsBlob() const { return false; }
  TDataSet* DataSet() const { return dataSet_; }
  // Position in the data set's field list.
  int Index() const;

  bool ReadOnly = false;
  bool Required = false;
  bool Visible = true;
  int DisplayWidth = 0;

  // Lookup fields: the value of LookupResultField in the record of
  // LookupDataSet whose LookupKeyFields equal this set's KeyFields.
  TDataSet* LookupDataSet = nullptr;
  std::string KeyFields;
  std::string LookupKeyFields;
  std::string LookupResultField;

  // Not read-only, the data set can modify, and a data field is bound.
  bool CanModify() const;

  // --- values ---
  bool IsNull() const;
  virtual void Clear();
  virtual std::string AsString() const = 0;
  virtual void SetAsString(const std::string& text) = 0;
  virtual int AsInteger() const;
  virtual void SetAsInteger(int value);
  virtual long long AsLargeInt() const;
  virtual void SetAsLargeInt(long long value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  double AsCurrency() const { return AsFloat(); }
  void SetAsCurrency(double value) { SetAsFloat(value); }
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual orvex::TDateTime AsDateTime() const;
  virtual void SetAsDateTime(orvex::TDateTime value);
  // Null when the field has no value.
  virtual orvex::Variant Value() const = 0;
  // Null clears the field.
  virtual void SetValue(const orvex::Variant& value);
  // The value before the current edit, and the value being written.
  orvex::Variant OldValue() const;
  orvex::Variant NewValue() const;

  // Text for display or for editing: OnGetText when set (it starts from an
  // empty text), else the class's own formatting.
  std::string GetText(bool displayText) const;
  std::string DisplayText() const { return GetText(true); }
  std::string Text() const { return GetText(false); }
  // OnSetText when set, else SetAsString.
  void SetText(const std::string& text);

  // --- events ---
  std::function<void(TField& sender, std::string& text, bool displayText)> OnGetText;
  std::function<void(TField& sender, const std::string& text)> OnSetText;
  std::function<void(TField& sender)> OnChange;
  std::function<void(TField& sender)> OnValidate;

  // --- native data, for data sets ---
  // False when the field has no value; buffer may be null to ask only that.
  bool GetData(void* buffer) const;
  // Null buffer: no value.
  void SetData(const void* buffer);
  // Runs OnValidate with buffer as the field's value (null: no value).
  void Validate(const void* buffer);
  // Runs OnChange (the data set calls it when the field changed).
  void Change();

 protected:
  // The class's own text when no OnGetText is set.
  virtual std::string FormatText(bool displayText) const;
  [[noreturn]] void AccessError(const char* typeName) const;
  [[noreturn]] void RangeError(const std::string& value, const std::string& min,
                               const std::string& max) const;
  TDataSet& CheckDataSet() const;

 private:
  friend class TDataSet;
  friend class TFields;

  TFieldType dataType_;
  int size_;
  std::string fieldName_;
  std::string displayLabel_;
  TFieldKind kind_ = TFieldKind::Data;
  TDataSet* dataSet_ = nullptr;
  int fieldNo_ = 0;
  int offset_ = 0;
  bool defaultField_ = false;
  // Set while OnValidate runs: the pending value and whether it exists.
  const void* validating_ = nullptr;
  bool validatingActive_ = false;
};

class TStringField : public TField {
 public:
  explicit TStringField(int size = 20);
  int DataSize() const override { return Size() + 1; }
  std::string AsString() const override;
  void SetAsString(const std::string& text) override;
  int AsInteger() const override;
  void SetAsInteger(int value) override { SetAsString(std::to_string(value)); }
  long long AsLargeInt() const override;
  void SetAsLargeInt(long long value) override { SetAsString(std::to_string(value)); }
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  // True when the text starts with T, t, Y or y.
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override { SetAsString(value ? "T" : "F"); }
  orvex::TDateTime AsDateTime() const override;
  void SetAsDateTime(orvex::TDateTime value) override { SetAsString(orvex::DateTimeToStr(value)); }
  orvex::Variant Value() const override;

  bool Transliterate = true;

 private:
  // The stored text (before translation); empty without a value.
  std::string StoredText() const;
  // What text is stored as: translated when Transliterate is set (cut by
  // whole characters to fit Size bytes), else taken as bytes and cut to Size.
  std::string StoredForm(const std::string& text) const;
};

// Common display and edit formats of the numeric fields (FormatFloat
// pictures; empty: the class's plain form).
class TNumericField : public TField {
 public:
  using TField::TField;
  std::string DisplayFormat;
  std::string EditFormat;

 protected:
  std::string FormatNumber(double value, bool displayText, const std::string& plain) const;
};

// 32-bit integers; TSmallintField narrows the native data and range to 16 bits.
class TIntegerField : public TNumericField {
 public:
  TIntegerField();
  int DataSize() const override { return 4; }
  std::string AsString() const override;
  void SetAsString(const std::string& text) override;
  int AsInteger() const override;
  void SetAsInteger(int value) override { SetAsLargeInt(value); }
  long long AsLargeInt() const override;
  void SetAsLargeInt(long long value) override;
  double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
  // Rounded half to even.
  void SetAsFloat(double value) override;
  orvex::Variant Value() const override;

  long long MinValue;
  long long MaxValue;

 protected:
  TIntegerField(TFieldType type, long long minValue, long long maxValue);
  std::string FormatText(bool displayText) const override;
  // Native read and write of the integer of DataSize bytes.
  bool ReadNative(long long& value) const;
  void WriteNative(long long value);
};

class TSmallintField : public TIntegerField {
 public:
  TSmallintField();
  int DataSize() const override { return 2; }
};

class TLargeintField : public TNumericField {
 public:
  TLargeintField();
  int DataSize() const override { return 8; }
  std::string AsString() const override;
  void SetAsString(const std::string& text) override;
  int AsInteger() const override;
  void SetAsInteger(int value) override { SetAsLargeInt(value); }
  long long AsLargeInt() const override;
  void SetAsLargeInt(long long value) override;
  double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
  void SetAsFloat(double value) override;
  orvex::Variant Value() const override;

 protected:
  std::string FormatText(bool displayText) const override;
};

class TFloatField : public TNumericField {
 public:
  TFloatField();
  int DataSize() const override { return 8; }
  std::string AsString() const override;
  void SetAsString(const std::string& text) override;
  // Rounded half to even; out of the 32-bit range is a range error.
  int AsInteger() const override;
  void SetAsInteger(int value) override { SetAsFloat(value); }
  long long AsLargeInt() const override;
  void SetAsLargeInt(long long value) override { SetAsFloat(static_cast<double>(value)); }
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  orvex::Variant Value() const override;

  // Shown as money (CurrToStrF) when no DisplayFormat is set.
  bool Currency = false;
  // A range is checked only when the two differ.
  double MinValue = 0;
  double MaxValue = 0;
  int Precision = 15;

 protected:
  explicit TFloatField(TFieldType type);
  std::string FormatText(bool displayText) const override;
};

class TCurrencyField : public TFloatField {
 public:
  TCurrencyField();
};

class TBooleanField : public TField {
 public:
  TBooleanField();
  int DataSize() const override { return 2; }
  // DisplayValues: the true text, then the false text.
  std::string AsString() const override;
  // Empty clears; otherwise a case-insensitive beginning of one of the two
  // texts, else "'%s' is not a valid boolean value for field '%s'".
  void SetAsString(const std::string& text) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  orvex::Variant Value() const override;

  // "True;False" by default; "Да;Нет" makes "Да" the true text.
  void SetDisplayValues(const std::string& values);
  const std::string& DisplayValues() const { return displayValues_; }

 private:
  std::string displayValues_ = "True;False";
  std::string trueText_ = "True";
  std::string falseText_ = "False";
};

class TDateTimeField : public TField {
 public:
  TDateTimeField();
  int DataSize() const override { return 8; }
  std::string AsString() const override;
  void SetAsString(const std::string& text) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  orvex::TDateTime AsDateTime() const override;
  void SetAsDateTime(orvex::TDateTime value) override;
  orvex::Variant Value() const override;

  // A FormatDate pattern for the display text; empty: the short date form.
  std::string DisplayFormat;

 protected:
  explicit TDateTimeField(TFieldType type);
  std::string FormatText(bool displayText) const override;
  virtual bool ReadNative(orvex::TDateTime& value) const;
  virtual void WriteNative(orvex::TDateTime value);
};

// Whole days: the time part of a value written is dropped.
class TDateField : public TDateTimeField {
 public:
  TDateField();
  int DataSize() const override { return 4; }
  std::string AsString() const override;
  void SetAsString(const std::string& text) override;

 protected:
  bool ReadNative(orvex::TDateTime& value) const override;
  void WriteNative(orvex::TDateTime value) override;
};

// Raw bytes through the data set's blob stream. Writing needs edit or insert
// state (the stream says so). Display text is "(BLOB)", or "(blob)" when empty.
class TBlobField : public TField {
 public:
  TBlobField();
  int DataSize() const override { return 0; }
  bool IsBlob() const override { return true; }
  std::string AsString() const override;
  void SetAsString(const std::string& text) override;
  // Writes an empty content.
  void Clear() override;
  orvex::Variant Value() const override;
  long long BlobSize() const;

  bool Transliterate = true;
  // Set by a data set's blob stream that wrote new content into the field;
  // the data set clears it when the record is posted or cancelled.
  bool Modified = false;

 protected:
  explicit TBlobField(TFieldType type);
  std::string FormatText(bool displayText) const override;
  virtual const char* Marker() const { return "BLOB"; }
};

// Text through the blob stream; display text "(MEMO)" / "(memo)", edit text
// the content itself.
class TMemoField : public TBlobField {
 public:
  TMemoField();

 protected:
  const char* Marker() const override { return "MEMO"; }
};

// The field list of a data set: owns its fields, keeps their order, finds
// them by name (case-insensitive).
class TFields {
 public:
  explicit TFields(TDataSet& owner) : owner_(owner) {}
  // Appends the field and makes owner its data set. Only while the set is
  // closed; "Field name missing", "Duplicate field name '%s'".
  TField* Add(std::unique_ptr<TField> field);
  // Destroys the field.
  void Remove(TField* field);
  void Clear() { fields_.clear(); }
  int Count() const { return static_cast<int>(fields_.size()); }
  TField* operator[](int i) const { return fields_.at(static_cast<std::size_t>(i)).get(); }
  int IndexOf(const TField* field) const;
  TField* FindField(const std::string& name) const;
  // "Field '%s' not found".
  TField* FieldByName(const std::string& name) const;

  auto begin() const { return fields_.begin(); }
  auto end() const { return fields_.end(); }

 private:
  friend class TDataSet;
  TDataSet& owner_;
  std::vector<std::unique_ptr<TField>> fields_;
};

// The field class of a field definition's type (TFieldType::Unknown: none).
std::unique_ptr<TField> CreateFieldOfType(TFieldType type, int size);
