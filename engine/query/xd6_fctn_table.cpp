// The functions bound to one table and the field variables of its fields.
// Both read the table's current record at each evaluation; they hold a
// pointer to the table, whose expression link owns them.
#include <string>

#include "engine/query/xd6_fctn.h"
#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_dbf.h"
#include "platform/ansi_locale.h"
#include "platform/blanks.h"

namespace {

// "FIELD;ALIAS.FIELD" in upper case.
std::string FieldVarNames(XDO_dBaseFld& table, int fieldNumber) {
  const std::string field = orvex::AnsiUpperCase(table.Field(fieldNumber)->Name);
  return field + ";" + orvex::AnsiUpperCase(table.Alias()) + "." + field;
}

}  // namespace

void TxdlDBFRecNo::Evaluate(TxdExpFunction&, orvex::ExpValue& value, TxdExpType& type) {
  value.SetNumber(Table().RecNo());
  type = TxdExpType::Number;
}

void TxdlDBFDeleted::Evaluate(TxdExpFunction&, orvex::ExpValue& value, TxdExpType& type) {
  value.SetBoolean(Table().IsDeleted());
  type = TxdExpType::Boolean;
}

void TxdlDBFBOF::Evaluate(TxdExpFunction&, orvex::ExpValue& value, TxdExpType& type) {
  value.SetBoolean(Table().Bof());
  type = TxdExpType::Boolean;
}

void TxdlDBFEOF::Evaluate(TxdExpFunction&, orvex::ExpValue& value, TxdExpType& type) {
  value.SetBoolean(Table().Eof());
  type = TxdExpType::Boolean;
}

// An unknown name fails with the table's own unknown-field error.
void TxdlDBFType::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const std::string name = orvex::AnsiUpperCase(orvex::TextArg(node, 0));
  const char letter = Table().FieldByName(name)->Type;
  value.Store().assign(1, letter);
  value.UseStore();
  type = TxdExpType::Text;
}

void TxdlDBFFieldNo::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const std::string name = orvex::AnsiUpperCase(orvex::TextArg(node, 0));
  value.SetNumber(Table().FieldNumber(name));
  type = TxdExpType::Number;
}

// --- field variables ---

TxdlDBFFieldVars::TxdlDBFFieldVars(XDO_dBaseFld& table, int fieldNumber)
    : TxdUserDefFieldVar(FieldVarNames(table, fieldNumber), table.Field(fieldNumber)->Length),
      table_(&table),
      field_(fieldNumber) {}

void TxdlDBFFieldVars::Evaluate(orvex::ExpValue& value, TxdExpType& type) {
  const TxdDBFFields& f = *table_->Field(field_);
  switch (f.Type) {
    case 'C':
      value.SetTextView({table_->RecordBuffer() + f.Offset, static_cast<std::size_t>(f.Length)});
      type = TxdExpType::Text;
      return;
    case 'D':
      value.SetNumber(ReadDate(f));
      type = TxdExpType::Date;
      return;
    case 'F':
    case 'N':
      value.SetNumber(ReadNumber(f));
      type = TxdExpType::Number;
      return;
    case 'L':
      value.SetBoolean(table_->LogicalByNumber(field_));
      type = TxdExpType::Boolean;
      return;
    case 'M':
      ReadMemo(value);
      type = TxdExpType::Text;
      return;
    default:
      value.SetText(table_->TextByNumber(field_));
      type = TxdExpType::Memo;
      return;
  }
}

// A stored yyyymmdd that is a calendar date is read in place; blanks, other
// texts and impossible dates take the table's conversion, which knows them.
int TxdlDBFFieldVars::ReadDate(const TxdDBFFields& f) {
  const char* p = table_->RecordBuffer() + f.Offset;
  if (f.Length == 8) {
    int digits[8];
    bool allDigits = true;
    for (int i = 0; i < 8 && allDigits; ++i) {
      digits[i] = p[i] - '0';
      allDigits = digits[i] >= 0 && digits[i] <= 9;
    }
    if (allDigits) {
      const int y = ((digits[0] * 10 + digits[1]) * 10 + digits[2]) * 10 + digits[3];
      const int m = digits[4] * 10 + digits[5];
      const int d = digits[6] * 10 + digits[7];
      if (orvex::IsValidYMD(y, m, d)) return orvex::DayFromYMD(y, m, d);
    }
  }
  return table_->DateByNumber(field_);
}

// Reads the digits in place, so that wide numeric fields in filters cost no
// copy of their text; a text that is no number goes to the table, which
// raises its own message for it.
double TxdlDBFFieldVars::ReadNumber(const TxdDBFFields& f) {
  std::string_view text(table_->RecordBuffer() + f.Offset, static_cast<std::size_t>(f.Length));
  text = orvex::Trim(text);
  if (text.empty()) return 0;
  double number = 0;
  if (orvex::ParseFieldNumber(text, number)) return number;
  return table_->NumberByNumber(field_);
}

// The memo text up to its first zero byte, read into the holder's store.
void TxdlDBFFieldVars::ReadMemo(orvex::ExpValue& value) {
  std::string& out = value.Store();
  out.resize(table_->MemoSize(field_));
  if (!out.empty()) out.resize(table_->ReadMemo(field_, out.data(), out.size()));
  const std::size_t zero = out.find('\0');
  if (zero != std::string::npos) out.resize(zero);
  value.UseStore();
}
