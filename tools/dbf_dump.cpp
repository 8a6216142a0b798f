// orvex-dbf dump FILE [--oem|--ansi]: every record in record order, deleted
// ones included, one JSON object per line (a stable interface for scripts):
//
//   {"recno": 7, "deleted": false, "fields": {"NAME": "...", ...}}
//
// Every field is keyed by its name; every value is a JSON string:
//
//   type                 value
//   C                    the stored text without trailing blanks
//   N, F                 the stored digits without surrounding blanks
//   D                    the 8 stored digits YYYYMMDD, "" when blank
//   L                    "T" or "F", as the engine reads the stored letter
//   M, G (and B of the   the memo text exactly, from the memo file ("" in a
//   dBase-style tables)  table the engine gives no memo file); a block number
//                        past its end or a field holding no number fails the
//                        dump
//   version 0x30 only:
//   I                    the 4-byte integer in decimal
//   B                    the 8-byte double, shortest text that reads back
//   Y                    the 8-byte amount with 4 decimals ("12.3400")
//   T                    "YYYYMMDDhhmmss", "" when all 8 bytes are 0
//   any other type       the stored bytes without trailing blanks
//
// Text goes straight from the stored code page to UTF-8 by that code page's
// table: CP866 with --oem (the default), CP1251 with --ansi.
#include <charconv>
#include <cstdio>
#include <string>

#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_memo.h"
#include "tools/dbf_common.h"
#include "tools/json_text.h"

namespace orvex::tools {

namespace {

constexpr std::uint8_t kVersionVisualFox = 0x30;

std::string_view TrimRight(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  return s.substr(0, end);
}

std::string_view TrimBoth(std::string_view s) {
  s = TrimRight(s);
  std::size_t begin = 0;
  while (begin < s.size() && s[begin] == ' ') ++begin;
  return s.substr(begin);
}

std::string IntegerText(std::int64_t value) {
  return std::to_string(value);
}

std::string DoubleText(double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// An amount x 10,000 as exact decimal text with 4 decimals.
std::string CurrencyText(std::int64_t scaled) {
  const bool negative = scaled < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(scaled) : static_cast<std::uint64_t>(scaled);
  char text[40];
  std::snprintf(text, sizeof text, "%s%llu.%04llu", negative ? "-" : "",
                static_cast<unsigned long long>(magnitude / 10000),
                static_cast<unsigned long long>(magnitude % 10000));
  return text;
}

// u32 Julian day and u32 milliseconds since midnight.
std::string DateTimeText(const std::string& raw) {
  if (orvex::GetLE64(raw.data()) == 0) return "";
  const auto day = static_cast<std::int32_t>(orvex::GetLE32(raw.data()));
  const auto ms = static_cast<std::int64_t>(static_cast<std::int32_t>(orvex::GetLE32(raw.data() + 4)));
  int y = 0, m = 0, d = 0;
  DBFDate().DecodeDay(day, y, m, d);
  const std::int64_t seconds = ms / 1000;
  char text[48];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02lld%02lld%02lld", y, m, d,
                static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                static_cast<long long>(seconds % 60));
  return text;
}

// The binary fields of version 0x30 (other than the memo pointers); false
// when the field is not one, or too short for its type.
bool BinaryValue(char type, const std::string& raw, std::string& value) {
  switch (type) {
    case 'I':
      if (raw.size() < 4) return false;
      if (raw.compare(0, 4, "    ") == 0) {
        value = "0";
      } else {
        value = IntegerText(static_cast<std::int32_t>(orvex::GetLE32(raw.data())));
      }
      return true;
    case 'B':
      if (raw.size() < 8) return false;
      value = DoubleText(orvex::GetLEDouble(raw.data()));
      return true;
    case 'Y':
      if (raw.size() < 8) return false;
      value = CurrencyText(static_cast<std::int64_t>(orvex::GetLE64(raw.data())));
      return true;
    case 'T':
      if (raw.size() < 8) return false;
      value = DateTimeText(raw);
      return true;
    default:
      return false;
  }
}

bool IsMemoField(const XDO_dBaseFld& table, char type) {
  if (type == 'M' || type == 'G') return true;
  return type == 'B' && table.Version() != kVersionVisualFox;
}

// The whole memo text of field n, read through the engine.
std::string MemoValue(XDO_dBaseFld& table, int n) {
  if (!table.MemoFileOf(n)) return "";
  const std::size_t size = table.MemoSize(n);
  std::string text(size, '\0');
  if (size > 0 && table.ReadMemo(n, text.data(), size) != size) {
    throw ECorvaneError("Error on Read of file " + table.MemoFileOf(n)->FileName());
  }
  return text;
}

// Field n of the current record in the stored code page (or ASCII).
std::string StoredValue(XDO_dBaseFld& table, int n) {
  const TxdDBFFields* f = table.Field(n);
  const std::string raw = table.RawByNumber(n);
  switch (f->Type) {
    case 'C':
      return std::string(TrimRight(raw));
    case 'N':
    case 'F':
    case 'D':
      return std::string(TrimBoth(raw));
    case 'L':
      return table.LogicalByNumber(n) ? "T" : "F";
    default:
      break;
  }
  if (IsMemoField(table, f->Type)) return MemoValue(table, n);
  std::string value;
  if (table.Version() == kVersionVisualFox && BinaryValue(f->Type, raw, value)) return value;
  return std::string(TrimRight(raw));
}

void AppendRecord(XDO_dBaseFld& table, int recno, CodePage page, std::string& line) {
  line = "{\"recno\": " + std::to_string(recno) + ", \"deleted\": " + (table.IsDeleted() ? "true" : "false") +
         ", \"fields\": {";
  for (int n = 1; n <= table.FieldCount(); ++n) {
    if (n > 1) line += ", ";
    AppendJsonString(line, StoredToUtf8(table.Field(n)->Name, page));
    line += ": ";
    AppendJsonString(line, StoredToUtf8(StoredValue(table, n), page));
  }
  line += "}}";
}

struct DumpArgs {
  std::string file;
  CodePage page = CodePage::Oem;
};

DumpArgs ParseDumpArgs(const std::vector<std::string>& args) {
  DumpArgs parsed;
  bool pageGiven = false;
  for (const std::string& a : args) {
    if (a == "--oem" || a == "--ansi") {
      const CodePage page = a == "--oem" ? CodePage::Oem : CodePage::Ansi;
      if (pageGiven && page != parsed.page) throw UsageError("--oem and --ansi exclude each other");
      parsed.page = page;
      pageGiven = true;
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else if (parsed.file.empty() && !a.empty()) {
      parsed.file = a;
    } else {
      throw UsageError("dump takes exactly one FILE");
    }
  }
  if (parsed.file.empty()) throw UsageError("dump takes exactly one FILE");
  return parsed;
}

}  // namespace

int RunDump(const std::vector<std::string>& args, Output& out) {
  const DumpArgs parsed = ParseDumpArgs(args);
  std::unique_ptr<XDO_dBaseFld> table = OpenTableForReading(parsed.file);
  std::string line;
  // The count is taken once: records appended meanwhile by another
  // workstation belong to a later dump.
  const int count = table->RecordCount();
  for (int recno = 1; recno <= count; ++recno) {
    table->GoTo(recno);
    AppendRecord(*table, recno, parsed.page, line);
    out.Line(line);
  }
  out.Flush();
  return 0;
}

}  // namespace orvex::tools
