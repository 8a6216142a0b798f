// Typed field access on the current record of a DBF table (XDO_dBaseFld):
// reading and writing fields by number or name as text, numbers, dates and
// logicals, and the memo fields through the table's memo file. The file
// layout is described in xd6_dbf.h.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/query/xd6_fctn.h"
#include "engine/query/xd6_trans.h"
#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_guard.h"
#include "engine/storage/xd6_memo.h"
#include "platform/ansi_locale.h"
#include "platform/blanks.h"
#include "platform/sysutils.h"

using orvex::FileMessage;
using orvex::Format;

// ---------------------------------------------------------------------------
// XDO_dBaseFld
// ---------------------------------------------------------------------------

XDO_dBaseFld::XDO_dBaseFld(const std::string& name, bool shared, bool readWrite, const std::string& password)
    : XDO_dBaseDBF(name, shared, readWrite, password) {
  // The link exists since the table's open; its field variables and the
  // table-bound functions need the typed table, so they are entered here.
  orvex::RegisterTableInLink(*this, *ExpLink());
}

XDO_dBaseFld::~XDO_dBaseFld() = default;

void XDO_dBaseFld::GoTo(int n) {
  XDO_dBaseDBF::GoTo(n);
  ClearFieldChanges();
}

bool XDO_dBaseFld::IsBinary(const TxdDBFFields& f) const {
  return Version() == orvex::kVersionVisualFox && std::strchr("BGIMTY", f.Type) != nullptr && f.Type != 0;
}

std::string XDO_dBaseFld::StoredTrimmed(const TxdDBFFields& f) const {
  return std::string(orvex::TrimRight(FieldBytes(f)));
}

std::string XDO_dBaseFld::FieldLabel(const TxdDBFFields& f) const {
  return Alias() + "->" + f.Name;
}

TxdDBFFields* XDO_dBaseFld::FindField(std::string_view name) {
  const std::string wanted(orvex::TrimRight(name));
  if (wanted.size() > 10) return nullptr;
  for (int n = 1; n <= FieldCount(); ++n) {
    TxdDBFFields* f = Field(n);
    if (orvex::AnsiCompareText(wanted, f->Name) == 0) return f;
  }
  return nullptr;
}

TxdDBFFields* XDO_dBaseFld::FieldByName(std::string_view name) {
  TxdDBFFields* f = FindField(name);
  if (!f) throw ECorvaneError(Format("There is no field name %s", {FileName() + "->" + std::string(name)}));
  return f;
}

TxdDBFFields* XDO_dBaseFld::FieldByNameTyped(std::string_view name, char type) {
  TxdDBFFields* f = FieldByName(name);
  const char t = f->Type;
  const bool ok = t == type || (type == 'G' && (t == 'B' || t == 'M')) ||
                  (type == 'N' && (t == 'B' || t == 'F' || t == 'G' || t == 'I' || t == 'M'));
  if (!ok) throw ECorvaneError(Format("Field %s is the incorrect type", {std::string(name)}));
  return f;
}

int XDO_dBaseFld::FieldNumber(std::string_view name) {
  const TxdDBFFields* f = FindField(name);
  return f ? f->Number : 0;
}

int XDO_dBaseFld::FieldDecimals(int n) {
  const TxdDBFFields* f = Field(n);
  return f ? f->Decimals : 0;
}

int XDO_dBaseFld::FieldLength(int n) {
  const TxdDBFFields* f = Field(n);
  return f ? f->Length : 0;
}

int XDO_dBaseFld::FieldOffset(int n) {
  const TxdDBFFields* f = Field(n);
  return f ? f->Offset : 0;
}

std::string XDO_dBaseFld::FieldName(int n) {
  const TxdDBFFields* f = Field(n);
  return f ? f->Name : std::string();
}

char XDO_dBaseFld::FieldType(int n) {
  const TxdDBFFields* f = Field(n);
  return f ? f->Type : '\0';
}

// --- storing ---

// Blank-fills the field and stores text cut to the field's length: C, D and
// L left-aligned, every other type ending at the field's last byte.
void XDO_dBaseFld::StoreText(const TxdDBFFields& f, std::string_view text) {
  // The text, cut to the field, and blanks on the other side: each byte of
  // the field is written once. memmove: the text may be a view of the
  // record buffer itself.
  char* start = FieldStart(f);
  const std::size_t length = static_cast<std::size_t>(f.Length);
  const std::size_t n = std::min(text.size(), length);
  const bool left = f.Type == 'C' || f.Type == 'D' || f.Type == 'L';
  char* blanks = left ? start + n : start;
  if (n > 0) std::memmove(left ? start : start + (length - n), text.data(), n);
  if (n < length) std::memset(blanks, ' ', length - n);
  MarkFieldChanged(f.Number);
}

bool XDO_dBaseFld::SetRawByNumber(int n, std::string_view text) {
  const TxdDBFFields* f = Field(n);
  if (!f) return false;
  StoreText(*f, text);
  return true;
}

bool XDO_dBaseFld::SetRawByName(std::string_view name, std::string_view text) {
  return SetRawByNumber(FieldByName(name)->Number, text);
}

std::string XDO_dBaseFld::RawByNumber(int n) {
  const TxdDBFFields* f = Field(n);
  return f ? std::string(FieldBytes(*f)) : std::string();
}

std::string XDO_dBaseFld::RawByName(std::string_view name) {
  return RawByNumber(FieldByName(name)->Number);
}

// --- numbers ---

// Binary fields of version 0x30 tables. The field's bytes (at most 8) are
// copied into a zeroed buffer first, so a field shorter than its type's width
// never reads beyond itself.
//
//   type   bytes  value
//   B      8      IEEE double
//   G I M  4      signed integer (four blanks read as 0)
//   T      8      u32 Julian day, u32 milliseconds since midnight; all 0 = empty
//   Y      8      signed integer = amount x 10,000
double XDO_dBaseFld::BinaryNumber(const TxdDBFFields& f) const {
  std::uint8_t b[8] = {};
  const std::string_view bytes = FieldBytes(f);
  std::memcpy(b, bytes.data(), std::min<std::size_t>(bytes.size(), sizeof b));
  switch (f.Type) {
    case 'B':
      return orvex::GetLEDouble(b);
    case 'T': {
      if (orvex::GetLE64(b) == 0) return 0;
      const auto day = static_cast<std::int32_t>(orvex::GetLE32(b));
      const auto ms = static_cast<std::int32_t>(orvex::GetLE32(b + 4));
      return (static_cast<double>(day) - 1721425.0) * 86400000.0 + ms;
    }
    case 'Y':
      return static_cast<double>(static_cast<std::int64_t>(orvex::GetLE64(b))) / 10000.0;
    default:
      if (std::memcmp(b, "    ", 4) == 0) return 0;
      return static_cast<std::int32_t>(orvex::GetLE32(b));
  }
}

void XDO_dBaseFld::StoreBinaryNumber(TxdDBFFields& f, double value) {
  const auto tooBig = [&] {
    return ECorvaneError(
        Format("numeric value too big in field %s", {f.Name + " - " + orvex::FloatToStr(value)}));
  };
  std::uint8_t b[8] = {};
  std::size_t width = 8;
  switch (f.Type) {
    case 'B':
      orvex::PutLEDouble(b, value);
      break;
    case 'T':
      if (value != 0) {
        const double days = std::trunc(value / 86400000.0);
        const double day = days + 1721425.0;
        const double ms = std::trunc(value - days * 86400000.0);
        if (day < INT32_MIN || day > INT32_MAX || ms < INT32_MIN || ms > INT32_MAX) throw tooBig();
        orvex::PutLE32(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(day)));
        orvex::PutLE32(b + 4, static_cast<std::uint32_t>(static_cast<std::int32_t>(ms)));
      }
      break;
    case 'Y': {
      const double scaled = std::nearbyint(value * 10000.0);
      if (!(scaled >= -9.2e18 && scaled <= 9.2e18)) throw tooBig();
      orvex::PutLE64(b, static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled)));
      break;
    }
    default: {
      const double t = std::trunc(value);
      if (t < INT32_MIN || t > INT32_MAX) throw tooBig();
      orvex::PutLE32(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(t)));
      width = 4;
    }
  }
  char* start = FieldStart(f);
  std::memset(start, 0, static_cast<std::size_t>(f.Length));
  std::memcpy(start, b, std::min(width, static_cast<std::size_t>(f.Length)));
  MarkFieldChanged(f.Number);
}

double XDO_dBaseFld::NumberByNumber(int n) {
  const TxdDBFFields* f = Field(n);
  if (!f) return 0;
  if (IsBinary(*f)) return BinaryNumber(*f);
  const std::string text = StoredTrimmed(*f);
  if (text.empty()) return 0;
  double value = 0;
  if (!orvex::ParseFieldNumber(text, value)) {
    throw ECorvaneError(Format("Invalid numeric value in field %s", {FieldLabel(*f) + " (" + text + ")"}));
  }
  return value;
}

double XDO_dBaseFld::NumberByName(std::string_view name) {
  return NumberByNumber(FieldByNameTyped(name, 'N')->Number);
}

bool XDO_dBaseFld::SetNumberByNumber(int n, double value) {
  TxdDBFFields* f = Field(n);
  if (!f) return false;
  const bool allowed = std::strchr("BFGMN", f->Type) != nullptr ||
                       (Version() == orvex::kVersionVisualFox && std::strchr("ITY", f->Type) != nullptr);
  if (!allowed || f->Type == 0) throw ECorvaneError(Format("Field %s is the incorrect type", {f->Name}));
  if (!std::isfinite(value))
    throw ECorvaneError(Format("Invalid %s value for field %s", {"Number", f->Name}));
  if (IsBinary(*f)) {
    StoreBinaryNumber(*f, value);
    return true;
  }
  const std::string text = orvex::FormatFieldNumber(value, f->Length, f->Decimals);
  if (static_cast<int>(text.size()) > f->Length) {
    throw ECorvaneError(Format("numeric value too big in field %s", {f->Name + " - " + text}));
  }
  StoreText(*f, text);
  return true;
}

bool XDO_dBaseFld::SetNumberByName(std::string_view name, double value) {
  return SetNumberByNumber(FieldByNameTyped(name, 'N')->Number, value);
}

// --- dates ---

int XDO_dBaseFld::DateByNumber(int n) {
  const TxdDBFFields* f = Field(n);
  if (!f) return 0;
  const std::string_view stored = FieldBytes(*f);
  try {
    return DBFDate().FromText(stored);
  } catch (const orvex::EConvertError&) {
    throw ECorvaneError(
        Format("Invalid date in field %s", {FieldLabel(*f) + " (" + std::string(stored) + ")"}));
  }
}

int XDO_dBaseFld::DateByName(std::string_view name) {
  return DateByNumber(FieldByNameTyped(name, 'D')->Number);
}

bool XDO_dBaseFld::SetDateByNumber(int n, int dayNumber) {
  const TxdDBFFields* f = Field(n);
  if (!f || f->Type != 'D') return false;
  // A day outside the years 1 to 9999 has no eight-digit text: stored cut
  // short, it would read back as another date or none.
  if (dayNumber == -1 || (dayNumber > 0 && !orvex::IsCalendarDay(dayNumber))) {
    throw ECorvaneError(Format("Invalid %s value for field %s", {"Date", f->Name}));
  }
  StoreText(*f, DBFDate().ToStorageText(dayNumber));
  return true;
}

bool XDO_dBaseFld::SetDateByName(std::string_view name, int dayNumber) {
  return SetDateByNumber(FieldByNameTyped(name, 'D')->Number, dayNumber);
}

// --- logicals ---

namespace {
constexpr std::string_view kTrueLetters = "TtYyJj";
constexpr std::string_view kFalseLetters = "FfNn";
}  // namespace

bool XDO_dBaseFld::LogicalByNumber(int n) {
  const TxdDBFFields* f = Field(n);
  if (!f) return false;
  const std::string text = StoredTrimmed(*f);
  return !text.empty() && kTrueLetters.find(text) != std::string_view::npos;
}

bool XDO_dBaseFld::LogicalByName(std::string_view name) {
  return LogicalByNumber(FieldByNameTyped(name, 'L')->Number);
}

bool XDO_dBaseFld::SetLogicalByNumber(int n, bool value) {
  const TxdDBFFields* f = Field(n);
  if (!f) return false;
  if (f->Type != 'L') throw ECorvaneError(Format("Invalid %s value for field %s", {"Logical", f->Name}));
  StoreText(*f, value ? "T" : "F");
  return true;
}

bool XDO_dBaseFld::SetLogicalByName(std::string_view name, bool value) {
  return SetLogicalByNumber(FieldByNameTyped(name, 'L')->Number, value);
}

// --- display text ---

std::string XDO_dBaseFld::MemoText(int n) {
  const std::size_t size = MemoSize(n);
  std::string text(size, '\0');
  if (size > 0) text.resize(ReadMemo(n, text.data(), size));
  return text;
}

std::string XDO_dBaseFld::TextByNumber(int n) {
  const TxdDBFFields* f = Field(n);
  if (!f) return std::string();
  const std::string text = StoredTrimmed(*f);
  switch (f->Type) {
    case 'B':
    case 'G': {
      const std::string lead(orvex::Trim(text));
      const bool holdsBlock = lead.compare("0") > 0;  // byte order, as unsigned chars
      if (f->Type == 'B') return holdsBlock ? "--BINARY--" : "--binary--";
      return holdsBlock ? "-GENERAL--" : "-general--";
    }
    case 'D':
      return std::string(orvex::TrimRight(DBFDate().ToDisplayText(DBFDate().FromText(text))));
    case 'F':
    case 'N': {
      const std::string trimmed(orvex::Trim(text));
      if (!trimmed.empty()) return trimmed;
      return std::string(orvex::Trim(orvex::FormatFieldNumber(0, f->Length, f->Decimals)));
    }
    case 'L':
      return (!text.empty() && kTrueLetters.find(text) != std::string_view::npos) ? "T" : "F";
    case 'M':
      return MemoText(n);
    default:
      return text;
  }
}

std::string XDO_dBaseFld::TextByName(std::string_view name) {
  return TextByNumber(FieldByName(name)->Number);
}

bool XDO_dBaseFld::SetTextByNumber(int n, std::string_view text) {
  const TxdDBFFields* f = Field(n);
  if (!f) return false;
  switch (f->Type) {
    case 'D':
      return SetDateByNumber(n, DBFDate().FromText(text));
    case 'F':
    case 'N': {
      const std::string t(orvex::TrimRight(text));
      double value = 0;
      if (!t.empty() && !orvex::TryStrToFloat(t, value)) {
        throw ECorvaneError(Format("Invalid %s value for field %s", {"Number", f->Name}));
      }
      return SetNumberByNumber(n, value);
    }
    case 'L': {
      const std::string t = text.empty() ? std::string("F") : std::string(text);
      if (kTrueLetters.find(t[0]) != std::string_view::npos) return SetLogicalByNumber(n, true);
      if (kFalseLetters.find(t[0]) != std::string_view::npos) return SetLogicalByNumber(n, false);
      double value = 0;
      if (!orvex::TryStrToFloat(t, value)) {
        throw ECorvaneError(Format("Invalid %s value for field %s", {"Logical", f->Name}));
      }
      return SetLogicalByNumber(n, std::trunc(value) != 0);
    }
    case 'M':
      WriteMemo(n, text.data(), text.size());
      return true;
    default:
      StoreText(*f, text);
      return true;
  }
}

bool XDO_dBaseFld::SetTextByName(std::string_view name, std::string_view text) {
  return SetTextByNumber(FieldByName(name)->Number, text);
}

// --- record-wide operations ---

void XDO_dBaseFld::BlankRecord() {
  const auto length = static_cast<std::size_t>(RecordLength());
  if (blankImage_.size() != length) {
    // The blank record is the same every time: made once, then copied.
    std::memset(RecordBuffer(), ' ', length);
    for (int n = 1; n <= FieldCount(); ++n) {
      TxdDBFFields& f = *Field(n);
      if (IsBinary(f)) {
        StoreBinaryNumber(f, 0);
      } else if (f.Type == 'N' || f.Type == 'F') {
        // A zero that does not fit (length below decimals + 2) stays blank.
        const std::string zero = orvex::FormatFieldNumber(0, f.Length, f.Decimals);
        if (static_cast<int>(zero.size()) <= f.Length) StoreText(f, zero);
      }
    }
    blankImage_.assign(RecordBuffer(), length);
  } else {
    std::memcpy(RecordBuffer(), blankImage_.data(), length);
  }
  for (int n = 0; n <= FieldCount(); ++n) MarkFieldChanged(n);
  StatusNotify(kStatusBlanked, 0);
}

void XDO_dBaseFld::StoreFlag(char flag) {
  if (RecordBuffer()[0] == flag) return;
  if (RecNo() < 1) throw ECorvaneError(Format("Record number %d is not in table %s", {RecNo(), FileName()}));
  RecordBuffer()[0] = flag;
  MarkFieldChanged(0);
  WriteRecord(RecNo());
}

void XDO_dBaseFld::DeleteRecord() {
  StoreFlag('*');
}

void XDO_dBaseFld::RecallRecord() {
  StoreFlag(' ');
}

void XDO_dBaseFld::FillFromValues(std::string& image, std::string_view fieldList,
                                  const orvex::FieldValues& value) {
  image.assign(static_cast<std::size_t>(RecordLength()) + 1, ' ');
  image.back() = static_cast<char>(orvex::kEofMark);
  const orvex::RecordImageScope use(*this, image.data());
  BlankRecord();
  std::size_t index = 0;
  std::size_t pos = 0;
  while (pos <= fieldList.size()) {
    const std::size_t end = std::min(fieldList.find(';', pos), fieldList.size());
    const std::string name(orvex::Trim(fieldList.substr(pos, end - pos)));
    pos = end + 1;
    if (name.empty()) continue;
    const std::size_t pick = value.IsArray ? index : 0;
    ++index;
    std::string text;
    if (pick < value.Items.size() && value.Items[pick]) text = *value.Items[pick];
    if (OemTranslate()) text = AnsiToOemStr(text);
    SetTextByName(name, text);
  }
}

// --- memo fields ---

XDobjMemo* XDO_dBaseFld::MemoFileOf(int n) {
  const TxdDBFFields* f = Field(n);
  if (!f || (f->Type != 'B' && f->Type != 'G' && f->Type != 'M')) return nullptr;
  return MemoFile();
}

// The memo block number a field holds; 0 (no text) for anything that is not
// a block number a memo file can have.
std::int64_t XDO_dBaseFld::MemoBlock(int n) {
  const double block = NumberByNumber(n);
  return (block >= 1 && block <= 4294967295.0) ? static_cast<std::int64_t>(block) : 0;
}

std::size_t XDO_dBaseFld::MemoSize(int n) {
  XDobjMemo* memo = MemoFileOf(n);
  if (!memo) return 0;
  return static_cast<std::size_t>(memo->TextLengthAt(MemoBlock(n)));
}

std::size_t XDO_dBaseFld::ReadMemo(int n, char* buffer, std::size_t length) {
  XDobjMemo* memo = MemoFileOf(n);
  if (!memo || length == 0) return 0;
  return memo->ReadMemoAt(buffer, MemoBlock(n), length);
}

// The text reaches the memo file first; the field takes the new block number
// only afterwards, so a failed write leaves the old number in place.
void XDO_dBaseFld::WriteMemo(int n, const char* buffer, std::size_t length) {
  const TxdDBFFields* f = Field(n);
  if (!f) return;
  if (f->Type != 'B' && f->Type != 'G' && f->Type != 'M') {
    throw ECorvaneError(Format("Field %s is the incorrect type", {f->Name}));
  }
  XDobjMemo* memo = MemoFileOf(n);
  if (!memo) throw ECorvaneError(FileMessage("Table %s has no memo file", FileName()));
  const std::int64_t first = memo->WriteMemoAt(buffer, MemoBlock(n), length);
  SetNumberByNumber(n, length == 0 ? 0 : static_cast<double>(first));
}
