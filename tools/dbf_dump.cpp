// orvex-dbf dump FILE [--oem|--ansi] [--tag NAME] [--filter EXPR]
// [--range LOW HIGH]: the records, deleted ones included, one JSON object
// per line (a stable interface for scripts):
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
//
// Without --tag and --filter every record is read by its number, 1 to the
// record count. With either, the records are those the table handler shows
// with deleted records not skipped, in the order it shows them:
//
//   option           effect
//   --tag NAME       the order of that tag of the production index (a
//                    descending tag from its highest key; a tag with a FOR
//                    condition holds only its records); the name is matched
//                    case-insensitively, as the tags command prints it
//   --range LOW HIGH (needs --tag) the records whose key lies from LOW to
//                    HIGH, both included, compared as stored bytes: no case
//                    folding and no prefix matching, trailing blanks aside;
//                    an empty bound leaves that side open. A numeric tag
//                    takes decimals such as -12 or 18106.2, a date tag
//                    YYYYMMDD; anything else is bad usage
//   --filter EXPR    the records for which the expression is true, compared
//                    case-sensitively with a "*" at either end of a text on
//                    the right as a wildcard (the filter options' defaults)
//
// The filter text and both bounds are UTF-8 and translated to the stored
// code page (a character it cannot hold becomes "?"); the tag name is read
// as CP866 like the tag names the index commands print. The production
// index is opened only for --tag. An unknown tag, a table without a
// production index, a damaged index and a bad expression fail with the
// engine's message (status 1); no record satisfying the view is status 0
// with no output.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "engine/query/xd6_dbsy.h"
#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_memo.h"
#include "platform/blanks.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/sysutils.h"
#include "tools/dbf_common.h"
#include "tools/dbf_index.h"
#include "tools/json_text.h"

namespace orvex::tools {

namespace {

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
      return std::string(Trim(raw));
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
  std::optional<std::string> tag;
  std::optional<std::string> filter;
  bool ranged = false;
  std::string low, high;

  bool ThroughHandler() const { return tag || filter; }
};

std::string OptionValue(const std::vector<std::string>& args, std::size_t& i) {
  if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
  return args[++i];
}

DumpArgs ParseDumpArgs(const std::vector<std::string>& args) {
  DumpArgs parsed;
  bool pageGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--oem" || a == "--ansi") {
      const CodePage page = a == "--oem" ? CodePage::Oem : CodePage::Ansi;
      if (pageGiven && page != parsed.page) throw UsageError("--oem and --ansi exclude each other");
      parsed.page = page;
      pageGiven = true;
    } else if (a == "--tag") {
      if (parsed.tag) throw UsageError("--tag given twice");
      parsed.tag = OptionValue(args, i);
      if (Trim(*parsed.tag).empty()) throw UsageError("--tag needs a tag name");
    } else if (a == "--filter") {
      if (parsed.filter) throw UsageError("--filter given twice");
      parsed.filter = OptionValue(args, i);
    } else if (a == "--range") {
      if (parsed.ranged) throw UsageError("--range given twice");
      if (i + 2 >= args.size()) throw UsageError("--range needs LOW and HIGH");
      parsed.low = args[++i];
      parsed.high = args[++i];
      parsed.ranged = true;
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else if (parsed.file.empty() && !a.empty()) {
      parsed.file = a;
    } else {
      throw UsageError("dump takes exactly one FILE");
    }
  }
  if (parsed.file.empty()) throw UsageError("dump takes exactly one FILE");
  if (parsed.ranged && !parsed.tag) throw UsageError("--range needs --tag");
  return parsed;
}

std::string Utf8ToStored(std::string_view text, CodePage page) {
  return page == CodePage::Oem ? orvex::Utf8ToCp866(text) : orvex::Utf8ToCp1251(text);
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// [+|-] digits [. digits], or [+|-] . digits, or [+|-] digits .
bool PlainDecimal(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  const std::size_t point = s.find('.');
  if (point == std::string_view::npos) return AllDigits(s);
  const std::string_view whole = s.substr(0, point);
  const std::string_view fraction = s.substr(point + 1);
  if (whole.empty() && fraction.empty()) return false;
  return (whole.empty() || AllDigits(whole)) && (fraction.empty() || AllDigits(fraction));
}

bool StoredDate(std::string_view s) {
  if (s.size() != 8 || !AllDigits(s)) return false;
  const auto number = [&s](std::size_t at, std::size_t n) { return std::stoi(std::string(s.substr(at, n))); };
  return orvex::IsValidDate(number(0, 4), number(4, 2), number(6, 2));
}

// A range bound in the form the tag's key type takes; an empty bound (blanks
// only) leaves that side open. The engine converts the text of a numeric
// bound with the program's decimal separator: the point is handed over as
// that separator.
std::string CheckedBound(const std::string& typed, const std::string& stored, XDobjCDXTag& tag) {
  const std::string_view bound = Trim(stored);
  if (bound.empty() || tag.KeyType() == 'C') return stored;
  if (tag.KeyType() == 'N') {
    if (!PlainDecimal(bound)) {
      throw UsageError("--range bound \"" + typed + "\" is not a decimal number, as the numeric tag " +
                       StoredToUtf8(tag.Name(), CodePage::Oem) + " needs");
    }
    std::string text(bound);
    for (char& c : text) {
      if (c == '.') c = orvex::DecimalSeparator;
    }
    return text;
  }
  if (!StoredDate(bound)) {
    throw UsageError("--range bound \"" + typed + "\" is not a date YYYYMMDD, as the date tag " +
                     StoredToUtf8(tag.Name(), CodePage::Oem) + " needs");
  }
  return std::string(bound);
}

// Opens the table's production index in the handler, when the table has
// one. A file too short for a tag directory has lost its tag definitions:
// the engine would take it for a new file, the tool reports it.
void OpenProductionIndex(XDO_dBHandler& handler) {
  if (!ProductionIndexExists(handler)) return;
  const std::string path = ProductionIndexName(handler);
  if (!HoldsDirectory(path)) throw ECorvaneError(orvex::FileMessage("Index file %s is corrupted", path));
  handler.OpenIndexFile(path);
}

// The tag of that name in the open production index, its tree walked once
// from the root: a tree that leads back into itself or beyond the file ends
// here with "Index file %s is corrupted" before the handler navigates it.
XDobjCDXTag& CheckedTag(XDO_dBHandler& handler, const std::string& typed, const std::string& name) {
  auto* file = dynamic_cast<XDobjCDXFile*>(handler.IndexFile(1));
  XDobjIndexTag* found = file ? file->FindTag(std::string(Trim(name))) : nullptr;
  if (!found) throw ECorvaneError(orvex::Format("Cannot find index tag %s", {typed}));
  auto& tag = static_cast<XDobjCDXTag&>(*found);
  CountKeys(tag);
  return tag;
}

// The view the options ask for, set up on the handler.
void SetUpView(XDO_dBHandler& handler, const DumpArgs& parsed) {
  handler.UseDeleted = true;
  if (parsed.tag) {
    OpenProductionIndex(handler);
    const std::string name = orvex::Utf8ToCp866(*parsed.tag);
    XDobjCDXTag& tag = CheckedTag(handler, *parsed.tag, name);
    handler.SelectTag(name, false);
    if (parsed.ranged) {
      tag.EnsureKeyType();
      const std::string low = CheckedBound(parsed.low, Utf8ToStored(parsed.low, parsed.page), tag);
      const std::string high = CheckedBound(parsed.high, Utf8ToStored(parsed.high, parsed.page), tag);
      handler.SetRange(low, high, false, true, true);
    }
  } else {
    handler.SetReadAhead(true);
  }
  if (parsed.filter) {
    handler.SetFilterActive(true);
    handler.SetFilter(Utf8ToStored(*parsed.filter, parsed.page), false, true);
  }
}

void DumpByRecordNumber(const DumpArgs& parsed, Output& out) {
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
}

// From the view's first record to its last, as the handler moves through it.
void DumpThroughHandler(const DumpArgs& parsed, Output& out) {
  XDO_dBHandler handler(parsed.file, true, false);
  SetUpView(handler, parsed);
  std::string line;
  for (handler.GoTo(XDO_dBaseDBF::kFirst); handler.Positioned(); handler.GoTo(XDO_dBaseDBF::kNext)) {
    AppendRecord(handler, handler.RecNo(), parsed.page, line);
    out.Line(line);
  }
}

}  // namespace

int RunDump(const std::vector<std::string>& args, Output& out) {
  const DumpArgs parsed = ParseDumpArgs(args);
  if (parsed.ThroughHandler()) {
    DumpThroughHandler(parsed, out);
  } else {
    DumpByRecordNumber(parsed, out);
  }
  out.Flush();
  return 0;
}

}  // namespace orvex::tools
