// orvex-dbf info FILE: the table header and the field descriptors, one
// "name: value" item per line, in this order (a stable interface for scripts):
//
//   file: <full path>
//   version: 0xF5                       Version
//   last update: 2025-01-15             UpdateYear, UpdateMonth, UpdateDay, see below
//   record count (file size): N         (file size - header length) / record length
//   record count (header): N            RecordCount
//   header length: N                    HeaderLength
//   record length: N                    RecordLength
//   flags: 0x00                         Flags
//   language driver: 0x65               LanguageDriver
//   memo file: <full path> | none
//   memo block size: N                  only when there is a memo file
//   fields: N
//   field 1: NAME C 20 0 offset 1       name type length decimals offset
//
// The names on the right are the fields of orvex::DbfHeader (xd6_dbfhead.h).
//
// Last update year: writers store either the year mod 100 or the year - 1900
// in UpdateYear. A byte of 100 or more is taken as year - 1900; below 100, values
// under 80 are 20yy and the others 19yy.
#include <cstdio>
#include <string>

#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_dbfhead.h"
#include "engine/storage/xd6_memo.h"
#include "tools/dbf_common.h"

namespace orvex::tools {

namespace {

std::string Hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value);
  return text;
}

int CenturyYear(int stored) {
  if (stored >= 100) return 1900 + stored;
  return stored < 80 ? 2000 + stored : 1900 + stored;
}

std::string LastUpdate(const orvex::DbfHeader& header) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", CenturyYear(header.UpdateYear), header.UpdateMonth,
                header.UpdateDay);
  return text;
}

std::string Item(const std::string& name, const std::string& value) {
  return name + ": " + value;
}

void PrintHeader(XDO_dBaseFld& table, Output& out) {
  const orvex::DbfHeader h = orvex::DbfHeader::DecodeFrom(table.HeaderImage());
  const std::uint32_t storedCount = h.RecordCount;
  out.Line(Item("file", table.FileName()));
  out.Line(Item("version", Hex2(h.Version)));
  out.Line(Item("last update", LastUpdate(h)));
  out.Line(Item("record count (file size)", std::to_string(table.RecordCount())));
  out.Line(Item("record count (header)", std::to_string(storedCount)));
  out.Line(Item("header length", std::to_string(table.HeaderLength())));
  out.Line(Item("record length", std::to_string(table.RecordLength())));
  out.Line(Item("flags", Hex2(h.Flags)));
  out.Line(Item("language driver", Hex2(h.LanguageDriver)));
}

// The memo file the engine opens for the table; opening it is part of the
// check, so a missing or unusable memo file fails here.
void PrintMemo(XDO_dBaseFld& table, Output& out) {
  if (!table.HasMemo()) {
    out.Line(Item("memo file", "none"));
    return;
  }
  out.Flush();  // the header lines stand even when the memo file fails
  XDobjMemo* memo = table.MemoFile();
  out.Line(Item("memo file", memo->FileName()));
  out.Line(Item("memo block size", std::to_string(memo->BlockSize())));
}

void PrintFields(XDO_dBaseFld& table, Output& out) {
  out.Line(Item("fields", std::to_string(table.FieldCount())));
  for (int n = 1; n <= table.FieldCount(); ++n) {
    const TxdDBFFields* f = table.Field(n);
    out.Line("field " + std::to_string(n) + ": " + StoredToUtf8(f->Name, CodePage::Oem) + " " +
             StoredToUtf8(std::string(1, f->Type), CodePage::Oem) + " " + std::to_string(f->Length) + " " +
             std::to_string(f->Decimals) + " offset " + std::to_string(f->Offset));
  }
}

}  // namespace

int RunInfo(const std::vector<std::string>& args, Output& out) {
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
    throw UsageError("info takes exactly one FILE");
  std::unique_ptr<XDO_dBaseFld> table = OpenTableForReading(args[0]);
  PrintHeader(*table, out);
  PrintMemo(*table, out);
  PrintFields(*table, out);
  out.Flush();
  return 0;
}

}  // namespace orvex::tools
