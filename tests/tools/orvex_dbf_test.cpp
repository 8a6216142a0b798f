// orvex-dbf run as a program: info and dump on tables other xBase programs
// wrote, checked against their reference outputs (memos included); code
// pages, JSON escapes and the binary fields of version 0x30; exit statuses
// for bad files and bad usage.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/storage/xd6_create.h"
#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_dbf.h"
#include "platform/codepage.h"
#include "tests/support/test_support.h"
#include "tests/tools/json_reader.h"
#include "tests/tools/tool_runner.h"

namespace {

using orvex::test::CopyInto;
using orvex::test::JsonValue;
using orvex::test::ParseJson;
using orvex::test::ReadFile;
using orvex::test::SharedFixture;
using orvex::test::TempDir;
using orvex::test::WriteFile;

// --- running the tool -------------------------------------------------------

// Every run is under the shared runner's time limit: a hang fails the test.
using Result = orvex::test::ToolResult;

// Quotes a path for the shell command built further down. Inside single quotes the shell takes
// every character literally except the quote itself, so each quote closes the string, adds an
// escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

Result RunTool(const std::vector<std::string>& args) {
  return orvex::test::RunOrvexDbf(args);
}

std::vector<std::string> Lines(const std::string& text) {
  return orvex::test::TextLines(text);
}

// Runs dump and parses every line as one JSON object.
std::vector<JsonValue> Dump(const std::string& table, const std::string& option = "") {
  std::vector<std::string> args = {"dump", table};
  // An empty option is left out, because an empty string in the list would be an argument of its
  // own.
  if (!option.empty()) args.push_back(option);
  const Result r = RunTool(args);
  // These checks are EXPECT_ because ASSERT_ returns without a value and fits only void functions.
  // After a failed run the lines that were printed are still parsed and returned, so check the
  // size of the result before indexing it.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<JsonValue> records;
  for (const std::string& line : Lines(r.out)) records.push_back(ParseJson(line));
  return records;
}

// The value of "name: value" in info output; fails the test when absent.
std::string InfoItem(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines) {
    // rfind with position 0 matches at the start of the line only. The ": " belongs to the match,
    // so "field 1" does not pick up the line of "field 10".
    if (line.rfind(name + ": ", 0) == 0) return line.substr(name.size() + 2);
  }
  ADD_FAILURE() << "no info item " << name;
  return "";
}

// Turns two hex digits into one byte, so "C4B3" gives two bytes. Writing the bound as i + 1 < size
// keeps the empty string from underflowing; an odd last digit is dropped, and a pair that does not
// start as a number makes stoi throw.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// Keeps empty parts, so n separators give n + 1 parts and a blank field still holds its column:
// "7", "-", "", "T" come from a line with two tabs in a row. Dropping empties would shift the
// fields after them.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at; (at = s.find(sep, start)) != std::string::npos; start = at + 1) {
    parts.push_back(s.substr(start, at - start));
  }
  parts.push_back(s.substr(start));
  return parts;
}

// The common reflected CRC-32, computed bit by bit; the text "123456789" gives CBF43926. The loop
// variable is unsigned char because a signed byte of 0x80 or more would be sign-extended and
// disturb the upper 24 bits.
std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Pads to eight upper-case digits, 0x1A becoming "0000001A", because the result is compared as
// text with the reference.
std::string Hex8(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// --- reference outputs of the xbase-cdx fixture tables ------------------------

struct DataField {
  std::string name;
  char type;
  int length;
  int decimals;
};

// A *.data.txt file: "FIELDS" and NAME:TYPE:LEN:DEC, then one line per
// record (number, "*" or "-", the fields).
struct DataFile {
  std::vector<DataField> fields;
  // Each row starts with the record number and the deletion mark, so field i of fields is at index
  // i + 2.
  std::vector<std::vector<std::string>> records;
};

// Parts are read with at(), so a malformed head line throws and fails the test instead of reading
// past the end of a vector.
DataFile ReadDataFile(const std::string& text) {
  DataFile data;
  const std::vector<std::string> lines = Lines(text);
  const std::vector<std::string> head = Split(lines.at(0), '\t');
  EXPECT_EQ(head.at(0), "FIELDS");
  for (std::size_t i = 1; i < head.size(); ++i) {
    const std::vector<std::string> p = Split(head[i], ':');
    data.fields.push_back({p.at(0), p.at(1).at(0), std::stoi(p.at(2)), std::stoi(p.at(3))});
  }
  for (std::size_t i = 1; i < lines.size(); ++i) data.records.push_back(Split(lines[i], '\t'));
  return data;
}

// Compares one dumped value with the reference of data.txt.
void ExpectReferenceValue(const DataField& f, const std::string& reference, const std::string& dumped) {
  SCOPED_TRACE(f.name);
  switch (f.type) {
    case 'C':
      // The reference holds the stored CP866 bytes in hex, while dump prints UTF-8, so the
      // reference is decoded twice before comparing.
      EXPECT_EQ(dumped, orvex::Cp866ToUtf8(FromHex(reference)));
      break;
    case 'M':
      // A colon cannot occur in hex, so it tells the two forms apart. The dumped text goes back to
      // CP866 first because length and checksum are those of the stored bytes: "Ё" is one byte
      // there but two in UTF-8.
      if (reference.find(':') != std::string::npos) {  // length ":" CRC-32 of the text
        const std::string stored = orvex::Utf8ToCp866(dumped);
        EXPECT_EQ(std::to_string(stored.size()) + ":" + Hex8(Crc32(stored)), reference);
      } else {
        EXPECT_EQ(dumped, orvex::Cp866ToUtf8(FromHex(reference)));
      }
      break;
    case 'N':
      // The reference prints the number the writing program read; a blank field (stored
      // digits: none) reads as zero there.
      if (dumped.empty()) {
        EXPECT_EQ(std::stod(reference), 0.0) << reference;
      } else {
        // Compared as text, so the number of decimals counts: "12.5" does not pass for "12.50".
        EXPECT_EQ(dumped, reference);
      }
      break;
    default:  // D as YYYYMMDD or empty, L as T/F
      EXPECT_EQ(dumped, reference);
  }
}

void ExpectDumpMatchesDataFile(const std::string& table, const std::string& dataText) {
  SCOPED_TRACE(table);
  const DataFile data = ReadDataFile(dataText);
  const std::vector<JsonValue> dumped = Dump(table);
  // Records are paired by position below, so unequal counts must stop here. The ASSERT_ leaves
  // only this helper; a test looping over several tables goes on with the next.
  ASSERT_EQ(dumped.size(), data.records.size());
  for (std::size_t r = 0; r < dumped.size(); ++r) {
    const JsonValue& rec = dumped[r];
    const std::vector<std::string>& ref = data.records[r];
    SCOPED_TRACE("record " + ref.at(0));
    // The two extra columns are the record number and the deletion mark. This check also protects
    // the ref[i + 2] access below.
    ASSERT_EQ(ref.size(), data.fields.size() + 2);
    EXPECT_EQ(rec["recno"].kind, JsonValue::Kind::Number);
    EXPECT_EQ(rec["recno"].text, ref[0]);
    EXPECT_EQ(rec["deleted"].boolean, ref[1] == "*");
    const JsonValue& fields = rec["fields"];
    ASSERT_EQ(fields.members.size(), data.fields.size());
    for (std::size_t i = 0; i < data.fields.size(); ++i) {
      // The members are compared by index, so the order of the fields in the output is tested
      // along with their names.
      EXPECT_EQ(fields.members[i].first, data.fields[i].name);
      ASSERT_EQ(fields.members[i].second.kind, JsonValue::Kind::String);
      ExpectReferenceValue(data.fields[i], ref[i + 2], fields.members[i].second.text);
    }
  }
}

// info's field lines agree with the FIELDS line, offsets running from 1.
void ExpectInfoFields(const std::string& table, const DataFile& data) {
  const Result r = RunTool({"info", table});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  EXPECT_EQ(InfoItem(lines, "fields"), std::to_string(data.fields.size()));
  // Byte 0 of a dBase record is the deletion mark, which is why the first field starts at 1.
  int offset = 1;
  for (std::size_t i = 0; i < data.fields.size(); ++i) {
    const DataField& f = data.fields[i];
    EXPECT_EQ(InfoItem(lines, "field " + std::to_string(i + 1)),
              f.name + " " + f.type + " " + std::to_string(f.length) + " " + std::to_string(f.decimals) +
                  " offset " + std::to_string(offset));
    // Fields lie back to back: lengths 8, 10 and 8 give offsets 1, 9 and 19.
    offset += f.length;
  }
}

TEST(OrvexDbf, DumpAndInfoOfIndexedFixtureTablesMatchTheirReferenceData) {
  for (const char* name : {"small", "empty", "dbase3"}) {
    const std::string table = SharedFixture(std::string("xbase-cdx/") + name + ".dbf");
    const std::string dataText = ReadFile(SharedFixture(std::string("xbase-cdx/") + name + ".data.txt"));
    ExpectDumpMatchesDataFile(table, dataText);
    ExpectInfoFields(table, ReadDataFile(dataText));
  }
}

TEST(OrvexDbf, DumpOfTheLargeIndexedFixtureTableMatchesItsReferenceData) {
  TempDir dir;
  const std::string data = dir.file("clients.data.txt");
  const std::string command =
      "gzip -dc " + Quoted(SharedFixture("xbase-cdx/clients.data.txt.gz")) + " > " + Quoted(data);
  // The command runs gzip through the shell and writes into the temporary directory. A failure has
  // to stop the test here, since the redirection may leave an empty or partial file that would
  // then be read as the reference.
  ASSERT_EQ(std::system(command.c_str()), 0);
  ExpectDumpMatchesDataFile(SharedFixture("xbase-cdx/clients.dbf"), ReadFile(data));
}

TEST(OrvexDbf, InfoOfIndexedFixtureTablesShowsTheirHeaders) {
  const Result r = RunTool({"info", SharedFixture("xbase-cdx/dbase3.dbf")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  EXPECT_EQ(InfoItem(lines, "version"), "0x83");
  EXPECT_EQ(InfoItem(lines, "last update"), "2026-12-30");  // year byte 126: 1900 + 126
  // Both counts must agree on this table: after a header of 194 bytes, 10 records of 72 bytes end
  // at byte 914.
  EXPECT_EQ(InfoItem(lines, "record count (file size)"), "10");
  EXPECT_EQ(InfoItem(lines, "record count (header)"), "10");
  EXPECT_EQ(InfoItem(lines, "header length"), "194");
  EXPECT_EQ(InfoItem(lines, "record length"), "72");
  EXPECT_EQ(InfoItem(lines, "flags"), "0x00");
  EXPECT_EQ(InfoItem(lines, "language driver"), "0x00");
  // Only the expected path is normalised, so info itself has to print the path in normal form.
  EXPECT_EQ(InfoItem(lines, "memo file"),
            std::filesystem::path(SharedFixture("xbase-cdx/dbase3.dbt")).lexically_normal().string());
  EXPECT_EQ(InfoItem(lines, "memo block size"), "512");
}

// --- reference outputs of the dbf-memo fixture tables --------------------------

std::string ReferenceValue(const JsonValue& v, char type) {
  // Brings a value of the JSON reference to the text dump prints, so that both sides can be
  // compared as strings; null becomes the empty string except for L, where it becomes "F".
  switch (type) {
    case 'D':  // "2024-01-15" or null
      // Cuts the digits around the two hyphens, at positions 0, 5 and 8: "2024-01-15" becomes
      // "20240115".
      return v.kind == JsonValue::Kind::Null
                 ? ""
                 : v.text.substr(0, 4) + v.text.substr(5, 2) + v.text.substr(8, 2);
    case 'L':  // true, false, or null for '?' and blank: read as false
      return v.kind == JsonValue::Kind::Bool && v.boolean ? "T" : "F";
    default:
      return v.kind == JsonValue::Kind::Null ? "" : v.text;
  }
}

TEST(OrvexDbf, DumpAndInfoOfPythonDbfTablesMatchTheirReferenceReader) {
  for (const char* name : {"fp_memo", "db3_memo", "empty", "empty_memo"}) {
    SCOPED_TRACE(name);
    const std::string table = SharedFixture(std::string("dbf-memo/") + name + ".dbf");
    const JsonValue ref = ParseJson(ReadFile(SharedFixture(std::string("dbf-memo/") + name + ".json")));
    // The file holds results under "readers" by name, and "reference" says which of them counts
    // here.
    const JsonValue& reader = ref["readers"][ref["reference"].text];
    const JsonValue& file = ref["file"];

    const Result info = RunTool({"info", table});
    ASSERT_EQ(info.status, 0) << info.err;
    const std::vector<std::string> lines = Lines(info.out);
    char hex[8];
    // The JSON has plain numbers while info prints hex, so 245 must be turned into "0xF5". A byte
    // takes four characters and the terminator, which fits the buffer of 8.
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(file["version"].number));
    EXPECT_EQ(InfoItem(lines, "version"), hex);
    EXPECT_EQ(InfoItem(lines, "record count (header)"), file["record_count_field"].text);
    EXPECT_EQ(InfoItem(lines, "record count (file size)"), file["records_by_size"].text);
    EXPECT_EQ(InfoItem(lines, "header length"), file["header_length"].text);
    EXPECT_EQ(InfoItem(lines, "record length"), file["record_length"].text);
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(file["table_flags"].number));
    EXPECT_EQ(InfoItem(lines, "flags"), hex);
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(file["language_driver"].number));
    EXPECT_EQ(InfoItem(lines, "language driver"), hex);
    EXPECT_EQ(InfoItem(lines, "last update"), "2025-01-15");  // year byte 25 or 125

    const JsonValue& fields = reader["fields"];
    const JsonValue& records = reader["records"];
    const std::vector<JsonValue> dumped = Dump(table);
    ASSERT_EQ(dumped.size(), records.items.size());
    for (std::size_t r = 0; r < dumped.size(); ++r) {
      SCOPED_TRACE("record " + std::to_string(r + 1));
      EXPECT_EQ(dumped[r]["recno"].number, static_cast<double>(r + 1));
      EXPECT_EQ(dumped[r]["deleted"].boolean, records.items[r]["deleted"].boolean);
      const JsonValue& values = dumped[r]["fields"];
      // Guards the indexing by i below, which runs over the reference's fields.
      ASSERT_EQ(values.members.size(), fields.items.size());
      for (std::size_t i = 0; i < fields.items.size(); ++i) {
        const std::string& fieldName = fields.items[i]["name"].text;
        const char type = fields.items[i]["type"].text.at(0);
        // The dumped value is taken by position and the reference value by name, so a wrong field
        // order shows up here instead of as a puzzling value.
        EXPECT_EQ(values.members[i].first, fieldName);
        EXPECT_EQ(values.members[i].second.text, ReferenceValue(records.items[r]["values"][fieldName], type))
            << fieldName;
      }
    }
  }
}

// --- code pages, escapes and binary fields -------------------------------------

// Field values straight in the table's record, bypassing any conversion.
void AppendRaw(const std::string& path, const std::vector<std::string>& values, const std::string& memo) {
  XDO_dBaseFld t(path, true, true);
  t.BlankRecord();
  // Field numbers start at 1, hence i + 1. Filling happens between BlankRecord and Append, and
  // fields beyond the end of values stay blank.
  for (std::size_t i = 0; i < values.size(); ++i) t.SetRawByNumber(static_cast<int>(i) + 1, values[i]);
  // A table without a NOTE field skips the memo, so its callers can pass an empty string. The size
  // is passed along because the text may hold control bytes.
  if (t.FieldNumber("NOTE") > 0) t.WriteMemo(t.FieldNumber("NOTE"), memo.data(), memo.size());
  t.Append();
}

TEST(OrvexDbf, DumpConvertsByTheChosenCodePageAndEscapesControlCharacters) {
  TempDir dir;
  const std::string path = dir.file("cp.dbf");
  orvex::CreateOptions options;
  options.Version = 0xF5;
  orvex::CreateTable(path, {{"NAME", 'C', 12}, {"NOTE", 'M'}}, options);
  // Bytes that differ between the code pages: CP866 0xC4 0xB3 are box
  // drawing, CP1251 0xC4 0xB3 are "Д" and "і"; 0xF0 is "Ё" in CP866 and "р"
  // in CP1251.
  AppendRaw(path, {"\xC4\xB3\xF0 "}, std::string("q\"b\\s\n\t\r\b\f\x01\x1A\x7F", 13));

  // The raw line is compared, not the parsed one, because parsing would hide how each character
  // was escaped. The trailing blank of NAME is gone, and byte 0x1A, the old DOS end-of-file mark,
  // must not cut the memo short.
  const std::vector<std::string> oem = Lines(RunTool({"dump", path}).out);
  ASSERT_EQ(oem.size(), 1u);
  EXPECT_EQ(oem[0],
            "{\"recno\": 1, \"deleted\": false, \"fields\": {\"NAME\": \"─│Ё\", "
            "\"NOTE\": \"q\\\"b\\\\s\\n\\t\\r\\b\\f\\u0001\\u001a\\u007f\"}}");
  // The option changes only how bytes from 0x80 up are read: C4 B3 F0 now gives "Дір", while the
  // memo, being plain ASCII, stays the same.
  const std::vector<JsonValue> ansi = Dump(path, "--ansi");
  ASSERT_EQ(ansi.size(), 1u);
  EXPECT_EQ(ansi[0]["fields"]["NAME"].text, "Дір");
  EXPECT_EQ(ansi[0]["fields"]["NOTE"].text, std::string("q\"b\\s\n\t\r\b\f\x01\x1A\x7F", 13));
  EXPECT_EQ(Dump(path, "--oem")[0]["fields"]["NAME"].text, "─│Ё");
}

TEST(OrvexDbf, DumpKeepsLeadingBlanksAndShowsStoredDigitsAndDates) {
  TempDir dir;
  const std::string path = dir.file("v.dbf");
  orvex::CreateOptions options;
  options.Version = 0x03;
  orvex::CreateTable(path, {{"NAME", 'C', 8}, {"SUMMA", 'N', 10, 2}, {"DT", 'D'}, {"OK", 'L'}}, options);
  AppendRaw(path, {"  ab  ", "  -12.50", "20240229", "y"}, "");
  // Empty values leave number and date blank, and "?" is the stored form of an unknown logical
  // value, which dump shows as "F".
  AppendRaw(path, {"", "", "", "?"}, "");
  const std::vector<JsonValue> records = Dump(path);
  ASSERT_EQ(records.size(), 2u);
  // Trailing blanks cannot be told from the padding of the field and are dropped; leading ones are
  // data and stay. The number below loses its blanks but keeps its stored digits, "-12.50" and not
  // "-12.5".
  EXPECT_EQ(records[0]["fields"]["NAME"].text, "  ab");
  EXPECT_EQ(records[0]["fields"]["SUMMA"].text, "-12.50");
  EXPECT_EQ(records[0]["fields"]["DT"].text, "20240229");
  EXPECT_EQ(records[0]["fields"]["OK"].text, "T");
  EXPECT_EQ(records[1]["fields"]["SUMMA"].text, "");
  EXPECT_EQ(records[1]["fields"]["DT"].text, "");
  EXPECT_EQ(records[1]["fields"]["OK"].text, "F");
}

TEST(OrvexDbf, DumpShowsTheBinaryFieldsOfVersion30) {
  TempDir dir;
  const std::string path = dir.file("vfp.dbf");
  orvex::CreateOptions options;
  options.Version = 0x30;
  orvex::CreateTable(path, {{"COUNT", 'I'}, {"RATE", 'B'}, {"PRICE", 'Y'}, {"STAMP", 'T'}, {"NOTE", 'M'}},
                     options);
  {
    // The block closes the table before dump opens the same file from another process.
    XDO_dBaseFld t(path, true, true);
    t.BlankRecord();
    t.SetNumberByNumber(1, -7);
    t.SetNumberByNumber(2, 0.1);
    t.SetNumberByNumber(3, -1234.5);
    const double day = orvex::DayFromYMD(2024, 1, 15) - 1721425.0;
    // The value is in milliseconds: 86400000 for each day, plus (620 x 60 + 30) x 1000 = 37230000
    // for 10:20:30. The expected text "20240115102030" checks both parts.
    t.SetNumberByNumber(4, day * 86400000.0 + ((10 * 60 + 20) * 60 + 30) * 1000.0);
    t.WriteMemo(5, "text", 4);
    t.Append();
    // A second record with nothing set, to see what each type shows when blank.
    t.BlankRecord();
    t.Append();
  }
  const std::vector<JsonValue> records = Dump(path);
  ASSERT_EQ(records.size(), 2u);
  const JsonValue& first = records[0]["fields"];
  EXPECT_EQ(first["COUNT"].text, "-7");
  // 0.1 has no exact binary form, so this requires a short decimal and not the long expansion of
  // the stored double. PRICE, in contrast, shows four decimals even where the last ones are zeros.
  EXPECT_EQ(first["RATE"].text, "0.1");
  EXPECT_EQ(first["PRICE"].text, "-1234.5000");
  EXPECT_EQ(first["STAMP"].text, "20240115102030");
  EXPECT_EQ(first["NOTE"].text, "text");
  const JsonValue& blank = records[1]["fields"];
  EXPECT_EQ(blank["COUNT"].text, "0");
  EXPECT_EQ(blank["PRICE"].text, "0.0000");
  EXPECT_EQ(blank["STAMP"].text, "");
  EXPECT_EQ(blank["NOTE"].text, "");
}

// --- bad files and bad usage ----------------------------------------------------

std::string PatchedCopy(const TempDir& dir, const std::string& fixture, std::size_t offset,
                        const std::string& bytes) {
  const std::string copy = CopyInto(SharedFixture(fixture), dir);
  std::string content = ReadFile(copy);
  // Overwrites in place with as many bytes as it removes, so the file's length and the offsets
  // after the patch do not move. An offset past the end makes replace throw.
  content.replace(offset, bytes.size(), bytes);
  WriteFile(copy, content);
  return copy;
}

// The message the engine itself raises on reading every record and memo of
// the table, the way dump does; "" when it reads the table without failing.
std::string EngineMessage(const std::string& path) {
  try {
    XDO_dBaseFld t(path, true, false);
    // Asked for ahead of the records, so that a failure over the memo file does not depend on a
    // record being read.
    t.MemoFile();
    for (int r = 1; r <= t.RecordCount(); ++r) {
      t.GoTo(r);
      // The texts are thrown away; reading them is what makes the engine fail. The first exception
      // leaves both loops, so the result is the message for the first bad value in record and
      // field order.
      for (int n = 1; n <= t.FieldCount(); ++n) t.TextByNumber(n);
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(OrvexDbf, BadFilesExitWithStatusOneAndTheEngineMessage) {
  TempDir dir;
  // The memo files lie beside the patched tables, so the failure comes from the patched field and
  // not from a missing file.
  CopyInto(SharedFixture("dbf-memo/fp_memo.fpt"), dir);
  CopyInto(SharedFixture("dbf-memo/db3_memo.dbt"), dir);
  // fp_memo: header length 225, record length 81, NOTE at offset 71 (10
  // bytes). db3_memo: header 225, record 67, MEMO at offset 57.
  const std::size_t fpNote = 225 + 71;
  // Adding one record length reaches the second record: 225 + 67 + 57 = 349. The first record
  // stays readable, which is why its case expects one line before the failure, where fp_memo,
  // patched in record one, expects none.
  const std::size_t db3Memo2 = 225 + 67 + 57;
  // Both patches are exactly 10 bytes, the width of the memo field, so neighbouring fields keep
  // their contents.
  const std::string fpPast = PatchedCopy(dir, "dbf-memo/fp_memo.dbf", fpNote, "      9999");
  const std::string db3Word = PatchedCopy(dir, "dbf-memo/db3_memo.dbf", db3Memo2, "  abcdefgh");
  // Four bytes end well inside the 32-byte start of a DBF header.
  WriteFile(dir.file("short.dbf"), std::string("\x03\x19\x01\x0F", 4));
  WriteFile(dir.file("version.dbf"),
            std::string("\x02") + ReadFile(SharedFixture("dbf-memo/empty.dbf")).substr(1));
  // A directory of its own: in dir the .fpt would be found, and the copy would take the place of
  // the patched fp_memo.dbf.
  TempDir bare;
  const std::string noMemoFile = CopyInto(SharedFixture("dbf-memo/fp_memo.dbf"), bare);

  struct Case {
    std::vector<std::string> args;
    std::string mentions;     // part of the message
    std::size_t linesBefore;  // records dumped before the bad one
  };
  const std::vector<Case> cases = {
      {{"dump", fpPast}, dir.file("fp_memo.fpt"), 0},  // memo block past the end of the file
      {{"dump", db3Word}, "Invalid numeric value in field DB3_MEMO->MEMO (  abcdefgh)", 1},
      {{"dump", dir.file("missing.dbf")}, "File " + dir.file("missing.dbf") + " could not be found", 0},
      {{"info", dir.file("short.dbf")}, "Error on Read of file " + dir.file("short.dbf"), 0},
      {{"dump", dir.file("version.dbf")}, "Table Header for " + dir.file("version.dbf") + " is invalid", 0},
      {{"info", noMemoFile}, "File " + bare.file("fp_memo.fpt") + " could not be found", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mentions);
    // The engine runs in the test process first. Its message must hold the expected part, and then
    // the tool must print that same message in full, so the cases need not spell out whole texts.
    const std::string message = EngineMessage(c.args[1]);
    EXPECT_NE(message.find(c.mentions), std::string::npos) << message;
    const Result r = RunTool(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "orvex-dbf: " + message + "\n");
    // Records ahead of the bad one have already been written when dump fails, so output and status
    // 1 go together.
    if (c.args[0] == "dump") {
      EXPECT_EQ(Lines(r.out).size(), c.linesBefore);
    }
  }
}

// Whatever a file holds, dump fails exactly when the engine fails on it, with
// the engine's message, and succeeds with valid JSON otherwise.
TEST(OrvexDbf, CorruptedFilesGiveStatusZeroOrOneAsTheEngineDecides) {
  struct Case {
    const char* what;
    const char* file;  // in dbf-memo/, patched; the table is fp_memo or db3_memo
    std::size_t offset;
    std::string bytes;  // written at offset; empty: the file is cut at offset
  };
  // In a DBF, header length is at byte 8, record length at 10, and 32 + 16 is the length byte of
  // the first field. In an FPT, block size is at 6, and the block at 512 starts with a 4-byte type
  // followed by a 4-byte length. The table cut at 300 keeps 8 bytes of its second record, which
  // starts at 225 + 67 = 292.
  const std::vector<Case> cases = {
      {"FPT block size 0", "fp_memo.fpt", 6, std::string(2, '\0')},
      {"FPT cut inside a text", "fp_memo.fpt", 600, ""},
      {"FPT block type 2", "fp_memo.fpt", 512, std::string("\0\0\0\x02", 4)},
      {"FPT text length past the end", "fp_memo.fpt", 516, "\x7F\xFF\xFF\xFF"},
      {"record length 0", "fp_memo.dbf", 10, std::string(2, '\0')},
      {"header length 0xFFFF", "fp_memo.dbf", 8, "\xFF\xFF"},
      {"field longer than the record", "fp_memo.dbf", 32 + 16, "\xFF"},
      {"DBT cut before the end marks", "db3_memo.dbt", 700, ""},
      {"table cut inside a record", "db3_memo.dbf", 300, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string stem = std::string(c.file).substr(0, std::string(c.file).find('.'));
    const bool fox = stem == "fp_memo";
    const std::string table = CopyInto(SharedFixture("dbf-memo/" + stem + ".dbf"), dir);
    const std::string memo = CopyInto(SharedFixture("dbf-memo/" + stem + (fox ? ".fpt" : ".dbt")), dir);
    // Table and memo are both copied whole, then just the one named by the case is damaged.
    const std::string target = std::string(c.file).find(".dbf") != std::string::npos ? table : memo;
    std::string content = ReadFile(target);
    // Empty bytes mean a cut. The offset must lie inside the file, since resize would otherwise
    // lengthen it with zero bytes.
    if (c.bytes.empty()) {
      content.resize(c.offset);
    } else {
      content.replace(c.offset, c.bytes.size(), c.bytes);
    }
    WriteFile(target, content);

    // No outcome is fixed per case: the engine's own result on the same file decides whether
    // status 0 or 1 is expected. The test therefore proves agreement between tool and engine, not
    // that a given damage is detected.
    const std::string message = EngineMessage(table);
    const Result r = RunTool({"dump", table});
    EXPECT_EQ(r.status, message.empty() ? 0 : 1) << r.err;
    EXPECT_EQ(r.err, message.empty() ? "" : "orvex-dbf: " + message + "\n");
    // Holds for failed runs too: lines printed before the failure must be complete JSON objects.
    for (const std::string& line : Lines(r.out)) EXPECT_NO_THROW(ParseJson(line)) << line;
  }
}

TEST(OrvexDbf, BadUsageExitsWithStatusTwoAndTheUsage) {
  // A sound table, so that status 2 can come only from the arguments.
  const std::string table = SharedFixture("dbf-memo/empty.dbf");
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate", table},
      {"info"},
      {"info", table, table},
      {"info", "--oem", table},
      {"dump"},
      {"dump", table, "--bogus"},
      {"dump", table, "--oem", "--ansi"},
      {"dump", table, table},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const Result r = RunTool(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: orvex-dbf"), std::string::npos) << r.err;
  }
  // Help that was asked for is a success and goes to stdout, while the usage after a mistake goes
  // to stderr with stdout left empty.
  const Result help = RunTool({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("field I: NAME TYPE LENGTH DECIMALS offset OFFSET"), std::string::npos);
}

}  // namespace
