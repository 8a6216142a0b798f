// Creating tables: the header, descriptor and memo file bytes of each
// version, refused definitions and existing files, and tables that the engine
// fills and that an independent reader (python3-dbfread) reads back intact.
#include "engine/storage/xd6_create.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_memo.h"
#include "platform/codepage.h"
#include "tests/support/test_support.h"

namespace {

using orvex::CreateOptions;
using orvex::CreateTable;
using orvex::FieldSpec;
using orvex::test::ReadFile;
using orvex::test::TempDir;
using orvex::test::WriteFile;

// The cast keeps bytes from 0x80 up positive where char is signed, so 0xF5 compares as 245 and not
// as -11. at() throws on an index past the end, so a file that is too short fails the test instead
// of being read out of bounds.
std::uint8_t Byte(const std::string& s, std::size_t i) {
  return static_cast<std::uint8_t>(s.at(i));
}

// The update day is fixed so that the header's date bytes are predictable: 2025-01-15 has to come
// out as 25, 1, 15. The default block size of 64 is also what puts the first free memo block at
// 512 / 64 = 8.
CreateOptions Options(std::uint8_t version, int blockSize = 64) {
  CreateOptions o;
  o.Version = version;
  o.MemoBlockSize = blockSize;
  o.UpdateDay = orvex::DayFromYMD(2025, 1, 15);
  return o;
}

// The first name is in lower case to show that names are upper-cased, and its length of 300 needs
// more than one byte. D and L give no length, so the engine has to supply 8 and 1. With the
// deletion flag in front, a record takes 1 + 300 + 15 + 8 + 1 = 325 bytes.
const std::vector<FieldSpec> kCommonFields = {
    {"name", 'C', 300}, {"SUMMA", 'N', 15, 2}, {"DATECR", 'D'}, {"FLAG", 'L'}};

// --- byte layouts ---------------------------------------------------------

TEST(CreateTable, WritesHeaderDescriptorsTerminatorAndEofOfEachVersion) {
  struct Case {
    std::uint8_t version;
    bool memoField;
    int headerLength;
    int recordLength;
    std::uint8_t flags;
    bool foxOffsets;
    const char* memoFile;  // "" when none
    std::size_t memoSize;
  };
  // A header is 32 bytes, plus 32 per field, plus the terminator, so four fields give 161; version
  // 0x30 adds 263 more bytes. The memo field takes 10 bytes of the record, but only 4 in 0x30.
  // Version 0xF5 gets its .fpt even without a memo field, while 0x30 gets one only with it.
  const std::vector<Case> cases = {
      {0x03, false, 32 + 4 * 32 + 1, 1 + 300 + 15 + 8 + 1, 0x00, false, "", 0},
      {0x83, true, 32 + 5 * 32 + 1, 1 + 300 + 15 + 8 + 1 + 10, 0x00, false, "t.dbt", 512},
      {0xF5, true, 32 + 5 * 32 + 1, 1 + 300 + 15 + 8 + 1 + 10, 0x00, true, "t.fpt", 512},
      {0xF5, false, 32 + 4 * 32 + 1, 1 + 300 + 15 + 8 + 1, 0x00, true, "t.fpt", 512},
      {0x30, true, 32 + 5 * 32 + 1 + 263, 1 + 300 + 15 + 8 + 1 + 4, 0x02, true, "t.fpt", 512},
      {0x30, false, 32 + 4 * 32 + 1 + 263, 1 + 300 + 15 + 8 + 1, 0x00, true, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << int(c.version) << (c.memoField ? " with memo" : ""));
    // A fresh directory per case matters for the memo check further down, which looks for either
    // extension and would find files left by an earlier case.
    TempDir dir;
    std::vector<FieldSpec> fields = kCommonFields;
    // Appending the memo field last keeps the first four descriptors at offsets 32, 64, 96 and 128
    // in both variants, with the memo descriptor at 160.
    if (c.memoField) fields.push_back({"NOTE", 'M'});
    CreateOptions options = Options(c.version);
    // A non-zero value makes byte 29 stand out from the zero bytes that the loop below expects
    // around it.
    options.LanguageDriver = 0x26;
    CreateTable(dir.file("t.dbf"), fields, options);

    const std::string dbf = ReadFile(dir.file("t.dbf"));
    // No records yet, so the file is the header plus one end-of-file byte. This is an ASSERT
    // because the reads through data() below are not bounds checked.
    ASSERT_EQ(dbf.size(), static_cast<std::size_t>(c.headerLength) + 1);
    EXPECT_EQ(Byte(dbf, 0), c.version);
    EXPECT_EQ(Byte(dbf, 1), 25);
    EXPECT_EQ(Byte(dbf, 2), 1);
    EXPECT_EQ(Byte(dbf, 3), 15);
    EXPECT_EQ(orvex::GetLE32(dbf.data() + 4), 0u);
    EXPECT_EQ(orvex::GetLE16(dbf.data() + 8), c.headerLength);
    EXPECT_EQ(orvex::GetLE16(dbf.data() + 10), c.recordLength);
    EXPECT_EQ(Byte(dbf, 28), c.flags);
    EXPECT_EQ(Byte(dbf, 29), 0x26);
    // Bytes 28 and 29 are left out of this list because they carry the flags and the language
    // driver checked just above.
    for (std::size_t i : {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 30, 31}) {
      EXPECT_EQ(Byte(dbf, i), 0) << "header byte " << i;
    }
    // Descriptors: names upper-cased and NUL-padded, C length 300 split over
    // bytes 16-17, FoxPro offsets in bytes 12-15.
    EXPECT_EQ(dbf.substr(32, 11), std::string("NAME\0\0\0\0\0\0\0", 11));
    EXPECT_EQ(dbf[32 + 11], 'C');
    EXPECT_EQ(Byte(dbf, 32 + 16), 300 % 256);
    // 300 is 1 * 256 + 44, so a C field holds 44 in byte 16 and 1 in byte 17. For the N field
    // below, byte 17 holds the decimals instead.
    EXPECT_EQ(Byte(dbf, 32 + 17), 1);
    EXPECT_EQ(dbf[64 + 11], 'N');
    EXPECT_EQ(Byte(dbf, 64 + 16), 15);
    EXPECT_EQ(Byte(dbf, 64 + 17), 2);
    // SUMMA starts after the deletion flag and the 300 characters of NAME, at 1 + 300 = 301. The
    // other versions leave these four bytes zero.
    EXPECT_EQ(orvex::GetLE32(dbf.data() + 64 + 12), c.foxOffsets ? 301u : 0u);
    EXPECT_EQ(Byte(dbf, 96 + 16), 8);
    EXPECT_EQ(Byte(dbf, 128 + 16), 1);
    if (c.memoField) {
      EXPECT_EQ(dbf[160 + 11], 'M');
      EXPECT_EQ(Byte(dbf, 160 + 16), c.version == 0x30 ? 4 : 10);
    }
    // With four fields the terminator sits at 32 + 128 = 160, with five at 192.
    const std::size_t terminator = 32 + 32 * fields.size();
    EXPECT_EQ(Byte(dbf, terminator), 0x0D);
    // For version 0x30 this compares the 263 bytes after the terminator with zeros. For the others
    // the count is 0 (161 - 160 - 1), so two empty strings are compared.
    EXPECT_EQ(dbf.substr(terminator + 1, static_cast<std::size_t>(c.headerLength) - terminator - 1),
              std::string(static_cast<std::size_t>(c.headerLength) - terminator - 1, '\0'));
    EXPECT_EQ(Byte(dbf, static_cast<std::size_t>(c.headerLength)), 0x1A);

    const bool hasMemo = std::string(c.memoFile).size() > 0;
    // Either extension counts as a memo file, so a case that expects none fails whichever one
    // turns up. The size check below then reads the file under its expected name.
    EXPECT_EQ(std::filesystem::exists(dir.file("t.dbt")) || std::filesystem::exists(dir.file("t.fpt")),
              hasMemo);
    if (hasMemo) {
      EXPECT_EQ(ReadFile(dir.file(c.memoFile)).size(), c.memoSize);
    }
  }
}

TEST(CreateTable, MemoFileHeadersFollowTheirLayout) {
  struct Case {
    std::uint8_t version;
    int blockSize;
    std::size_t size;
    std::uint32_t nextFree;
  };
  // For the .fpt versions the size is 512 rounded up to whole blocks, and the next free block is
  // that size divided by the block size. With 33-byte blocks, 15 blocks give only 495 bytes, so 16
  // are needed: 16 * 33 = 528.
  const std::vector<Case> cases = {
      {0x83, 64, 512, 1},                          // dBase III ignores the block size: always 512
      {0xF5, 64, 512, 8},                          // the 512 header bytes are blocks 0-7
      {0xF5, 33, 528, 16},                         // a block size that does not divide 512
      {0xF5, 512, 512, 1}, {0x30, 1024, 1024, 1},  // the header fills block 0
      {0x30, 1, 512, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << int(c.version) << " block size " << c.blockSize);
    const std::vector<std::uint8_t> memo =
        orvex::BuildMemoImage({{"NOTE", 'M'}}, Options(c.version, c.blockSize));
    ASSERT_EQ(memo.size(), c.size);
    // The two layouts differ in byte order: a .dbt stores the next free block little-endian, an
    // .fpt big-endian. Only the .fpt also records its block size, in bytes 6 and 7.
    if (c.version == 0x83) {
      EXPECT_EQ(orvex::GetLE32(memo.data()), c.nextFree);
    } else {
      EXPECT_EQ(orvex::GetBE32(memo.data()), c.nextFree);
      EXPECT_EQ(orvex::GetBE16(memo.data() + 6), c.blockSize);
    }
    const std::size_t zerosFrom = c.version == 0x83 ? 4 : 8;
    for (std::size_t i = zerosFrom; i < memo.size(); ++i) ASSERT_EQ(memo[i], 0) << "byte " << i;
    if (c.version != 0x83) {
      // The zero loop starts at byte 8 for an .fpt, so the two bytes between the next free block
      // and the block size need their own check.
      EXPECT_EQ(memo[4] | memo[5], 0);
    }
  }
}

TEST(CreateTable, StructuralIndexFlagJoinsTheMemoFlag) {
  for (std::uint8_t version : {0x03, 0x30}) {
    CreateOptions options = Options(version);
    options.StructuralIndex = true;
    // Version 0x03 cannot store type M, so it uses a C field and shows the index bit 0x01 alone.
    // In 0x30 the memo bit 0x02 joins it, giving 0x03. Length 0 for M leaves the width to the
    // engine.
    EXPECT_EQ(orvex::BuildTableImage("t", {{"NOTE", version == 0x30 ? 'M' : 'C', version == 0x30 ? 0 : 5}},
                                     options)[28],
              version == 0x30 ? 0x03 : 0x01);
  }
}

TEST(CreateTable, UpperCaseTableExtensionGivesUpperCaseMemoExtension) {
  TempDir dir;
  CreateTable(dir.file("KLIENT.DBF"), {{"NOTE", 'M'}}, Options(0xF5));
  // A name without an extension gets .DBF in upper case, and the memo extension follows the case
  // of that added extension, not the lower-case base name.
  CreateTable(dir.file("plat"), {{"NOTE", 'M'}}, Options(0x83));
  EXPECT_TRUE(std::filesystem::exists(dir.file("KLIENT.FPT")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("plat.DBF")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("plat.DBT")));
}

// --- refused definitions and existing files -------------------------------

TEST(CreateTable, RefusesBadDefinitionsWithReason) {
  struct Case {
    std::uint8_t version;
    std::vector<FieldSpec> fields;
    const char* reason;
  };
  // Each row is meant to break one rule. ELEVENCHARS has 11 characters, leaving no room for a NUL
  // in the 11-byte name. "A" and "a" collide because names are upper-cased. N 4 with 3 decimals
  // has no column left for a digit before the point. The last row has two fields of acceptable
  // length whose record adds up to 1 + 40000 + 30000 = 70001 bytes.
  const std::vector<Case> cases = {
      {0x04, {{"A", 'C', 1}}, "version 0x04 is not supported"},
      {0x03, {}, "a table needs at least one field"},
      {0x03, {{"", 'C', 1}}, "field name \"\" is invalid"},
      {0x03, {{"ELEVENCHARS", 'C', 1}}, "field name \"ELEVENCHARS\" is invalid"},
      {0x03, {{"1ST", 'C', 1}}, "field name \"1ST\" is invalid"},
      {0x03, {{"A B", 'C', 1}}, "field name \"A B\" is invalid"},
      {0x03, {{"A", 'C', 1}, {"a", 'N', 3}}, "field name A occurs twice"},
      {0x03, {{"NOTE", 'M'}}, "field NOTE: type M is not stored by version 0x03"},
      {0x83, {{"PIC", 'G'}}, "field PIC: type G is not stored by version 0x83"},
      {0xF5, {{"COUNT", 'I'}}, "field COUNT: type I is not stored by version 0xF5"},
      {0x03, {{"X", 'Q', 4}}, "field X: type Q is not stored by version 0x03"},
      {0x03, {{"A", 'C', 0}}, "field A: length 0 is invalid"},
      {0x03, {{"A", 'C', 5, 1}}, "field A: decimals 1 are invalid"},
      {0x03, {{"N", 'N', 21}}, "field N: length 21 is invalid"},
      {0x03, {{"N", 'N', 4, 3}}, "field N: decimals 3 are invalid"},
      {0x03, {{"N", 'N', 4, -1}}, "field N: decimals -1 are invalid"},
      {0x03, {{"D", 'D', 10}}, "field D: length 10 is invalid"},
      {0x30, {{"M", 'M', 10}}, "field M: length 10 is invalid"},
      {0x03, {{"A", 'C', 65535}}, "field A: length 65535 is invalid"},
      {0x03, {{"A", 'C', 40000}, {"B", 'C', 30000}}, "the record is longer than 65535 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    TempDir dir;
    try {
      CreateTable(dir.file("t.dbf"), c.fields, Options(c.version));
      // Reached only if CreateTable returns normally; without it, a definition wrongly accepted
      // would pass through the try block unnoticed.
      ADD_FAILURE() << "created";
    } catch (const ECorvaneError& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot create table " + dir.file("t.dbf") + ": " + c.reason);
    }
    // A refusal must leave nothing behind, neither a partial table nor a memo file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
  // The block size is stored in 16 bits, so 65536 does not fit, and 0 cannot divide a file into
  // blocks.
  EXPECT_THROW(orvex::BuildMemoImage({{"NOTE", 'M'}}, Options(0xF5, 0)), ECorvaneError);
  EXPECT_THROW(orvex::BuildMemoImage({{"NOTE", 'M'}}, Options(0xF5, 65536)), ECorvaneError);
}

TEST(CreateTable, NeverOverwritesAnExistingTableOrMemoFile) {
  TempDir dir;
  WriteFile(dir.file("T.DBF"), "keep");
  // The existing file differs from the requested name only in case, and it must still block the
  // creation, even on a file system that tells the two apart.
  EXPECT_THROW(CreateTable(dir.file("t.dbf"), {{"A", 'C', 1}}, Options(0x03)), ECorvaneError);
  EXPECT_EQ(ReadFile(dir.file("T.DBF")), "keep");

  WriteFile(dir.file("m.FPT"), "memo");
  EXPECT_THROW(CreateTable(dir.file("m.dbf"), {{"NOTE", 'M'}}, Options(0xF5)), ECorvaneError);
  EXPECT_EQ(ReadFile(dir.file("m.FPT")), "memo");
  // The memo file conflict must also keep the table from appearing, or a table would be left
  // paired with a foreign memo file.
  EXPECT_FALSE(std::filesystem::exists(dir.file("m.dbf")));
}

// --- tables the engine fills ------------------------------------------------

struct Row {
  std::string name;  // UTF-8
  double summa;
  int day;  // 0: empty date
  bool flag;
  std::string note;  // UTF-8
  bool deleted;
};

// The rows cover box-drawing characters, leading blanks, a leap day, a deleted record and a wholly
// empty one. The 600-character tail makes the second memo longer than one 512-byte .dbt block and
// spreads it over many 64-byte .fpt blocks. Texts have to stay within code page 866, and names
// within 40 characters, or they would not compare equal when read back.
const std::vector<Row> kRows = {
    {"ООО \"Ромашка\" ─│┌┐", 1234.5, orvex::DayFromYMD(2024, 1, 15), true, "Оплата по счёту № 15", false},
    {"  ведущие пробелы", -0.5, orvex::DayFromYMD(2000, 2, 29), false,
     std::string("строка 1\r\nстрока 2\tтаб ") + std::string(600, 'x'), false},
    {"удалённая", 99.99, orvex::DayFromYMD(1999, 12, 31), true, "текст удалённой записи", true},
    {"", 0, 0, false, "", false},
};

// Fills a created table through the field layer: C, N, D, L and M fields,
// plus the binary types of version 0x30.
void FillTable(const std::string& path, bool binaryTypes) {
  XDO_dBaseFld t(path, true, true);
  for (const Row& r : kRows) {
    // The same object fills every row, so the record is blanked first to keep one row's values out
    // of the next.
    t.BlankRecord();
    t.SetRawByName("NAME", orvex::Utf8ToCp866(r.name));
    t.SetNumberByName("SUMMA", r.summa);
    t.SetDateByName("DATECR", r.day);
    t.SetLogicalByName("FLAG", r.flag);
    const std::string note = orvex::Utf8ToCp866(r.note);
    // The memo is written before Append because the record stores a reference to its block, which
    // has to be in place when the record is added.
    t.WriteMemo(t.FieldNumber("NOTE"), note.data(), note.size());
    if (binaryTypes) {
      t.SetNumberByNumber(t.FieldNumber("COUNT"), -7);
      // A quarter of the sum needs more than two decimals (99.99 / 4 = 24.9975), so a binary field
      // that rounded like SUMMA would show.
      t.SetNumberByNumber(t.FieldNumber("RATE"), r.summa / 4);
      t.SetNumberByNumber(t.FieldNumber("PRICE"), r.summa);
    }
    t.Append();
    // Deletion comes after Append, so that it marks the record just added.
    if (r.deleted) t.DeleteRecord();
  }
}

// NOTE has to stay at index 4: the version 0x03 case of the dbfread test removes it by position.
// The binary types come after it and leave their lengths to the engine.
std::vector<FieldSpec> FilledFields(std::uint8_t version) {
  std::vector<FieldSpec> fields = {
      {"NAME", 'C', 40}, {"SUMMA", 'N', 12, 2}, {"DATECR", 'D'}, {"FLAG", 'L'}, {"NOTE", 'M'}};
  if (version == 0x30) {
    fields.push_back({"COUNT", 'I'});
    fields.push_back({"RATE", 'B'});
    fields.push_back({"PRICE", 'Y'});
  }
  return fields;
}

TEST(CreateTable, EngineOpensFillsAndReadsBackEachVersion) {
  for (std::uint8_t version : {0x83, 0xF5, 0x30}) {
    SCOPED_TRACE(testing::Message() << "version " << int(version));
    TempDir dir;
    const std::string path = dir.file("t.dbf");
    CreateTable(path, FilledFields(version), Options(version));
    FillTable(path, version == 0x30);

    // The object that filled the table has gone out of scope in FillTable, so this second one has
    // to get its values from the files.
    XDO_dBaseFld t(path, true, false);
    ASSERT_EQ(t.RecordCount(), static_cast<int>(kRows.size()));
    for (int n = 1; n <= t.RecordCount(); ++n) {
      // Records count from 1 and rows from 0. Deleted records keep their place here, so record n
      // matches row n - 1 throughout.
      const Row& r = kRows[static_cast<std::size_t>(n - 1)];
      t.GoTo(n);
      EXPECT_EQ(orvex::Cp866ToUtf8(t.TextByName("NAME")), r.name);
      EXPECT_DOUBLE_EQ(t.NumberByName("SUMMA"), r.summa);
      EXPECT_EQ(t.DateByName("DATECR"), r.day);
      EXPECT_EQ(t.LogicalByName("FLAG"), r.flag);
      // TextByName follows the memo reference and returns the text, whereas NumberByName on the
      // same field, used below, gives the block number.
      EXPECT_EQ(orvex::Cp866ToUtf8(t.TextByName("NOTE")), r.note);
      EXPECT_EQ(t.IsDeleted(), r.deleted);
    }
    // The first text sits in the first block after the memo header: block 1
    // of a .dbt, block 8 of an .fpt with 64-byte blocks.
    t.GoTo(1);
    EXPECT_DOUBLE_EQ(t.NumberByName("NOTE"), version == 0x83 ? 1 : 8);
  }
}

// --- an independent reader ---------------------------------------------------

// Prints what python3-dbfread reads, one line per item, values as the hex of
// their UTF-8 text (str() of the decoded value): "F name type length
// decimals", then "R deleted(0/1) index name value" for live and deleted
// records in their file order.
const char* const kDbfreadScript = R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='cp866', char_decode_errors='strict')
print('V', t.header.dbversion)
for f in t.fields:
    print('F', f.name, f.type, f.length, f.decimal_count)
for deleted, records in ((0, t.records), (1, t.deleted)):
    for i, rec in enumerate(records):
        for name, value in rec.items():
            print('R', deleted, i, name, str(value).encode('utf-8').hex() or '-')
)";

// The script prints "-" for an empty value, because an empty word would vanish when the line is
// split at blanks. Other values are decoded two digits at a time: "2d37" becomes "-7".
std::string FromHex(const std::string& hex) {
  if (hex == "-") return "";
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

std::string RunDbfread(const TempDir& dir, const std::string& table) {
  const std::string script = dir.file("read.py");
  const std::string out = dir.file("read.out");
  WriteFile(script, kDbfreadScript);
  // Error output goes into the same file, so that a Python traceback appears in the failure
  // message below.
  const std::string command = "/usr/bin/python3 '" + script + "' '" + table + "' > '" + out + "' 2>&1";
  const int status = std::system(command.c_str());
  const std::string output = ReadFile(out);
  // An EXPECT is used because ASSERT macros cannot return from a function that yields a value. The
  // caller still gets the output and goes on to its own checks.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  return output;
}

// Matches the str() of a Python date: day 2451604 gives "2000-02-29". An empty date gives "None",
// as the reader decodes a blank D field to None.
std::string PythonDate(int day) {
  if (day <= 0) return "None";
  int y = 0, m = 0, d = 0;
  DBFDate().DecodeDay(day, y, m, d);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

TEST(CreateTable, Python3DbfreadReadsEngineWrittenTablesOfEachVersion) {
  // A missing interpreter fails the test rather than skipping it, so the cross-check cannot drop
  // out silently.
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_FAIL() << "/usr/bin/python3 is missing";
  // str() of what dbfread decodes: N with decimals as float, D as date.
  const std::vector<std::string> summa = {"1234.5", "-0.5", "99.99", "0.0"};
  const std::vector<std::string> quarter = {"308.625", "-0.125", "24.9975", "0.0"};
  const std::vector<std::string> price = {"1234.5", "-0.5", "99.99", "0"};
  for (std::uint8_t version : {0x03, 0x83, 0xF5, 0x30}) {
    SCOPED_TRACE(testing::Message() << "version " << int(version));
    TempDir dir;
    const std::string path = dir.file("t.dbf");
    std::vector<FieldSpec> fields = FilledFields(version);
    if (version == 0x03) fields.erase(fields.begin() + 4);  // no memo in 0x03
    CreateTable(path, fields, Options(version));
    if (version == 0x03) {
      // FillTable writes a NOTE memo for each row, so the version without that field is filled
      // here instead.
      XDO_dBaseFld t(path, true, true);
      for (const Row& r : kRows) {
        t.BlankRecord();
        t.SetRawByName("NAME", orvex::Utf8ToCp866(r.name));
        t.SetNumberByName("SUMMA", r.summa);
        t.SetDateByName("DATECR", r.day);
        t.SetLogicalByName("FLAG", r.flag);
        t.Append();
        if (r.deleted) t.DeleteRecord();
      }
    } else {
      FillTable(path, version == 0x30);
    }

    std::istringstream lines(RunDbfread(dir, path));
    std::map<std::string, std::string> got;  // "deleted index NAME" -> value
    std::vector<std::string> fieldLines;
    std::string tag, line;
    while (std::getline(lines, line)) {
      std::istringstream in(line);
      in >> tag;
      if (tag == "V") {
        int v = 0;
        in >> v;
        EXPECT_EQ(v, version);
      } else if (tag == "F") {
        // Dropping the leading "F " leaves text such as "NAME C 40 0", which is compared whole
        // below.
        fieldLines.push_back(line.substr(2));
      } else if (tag == "R") {
        std::string deleted, index, name, hex;
        in >> deleted >> index >> name >> hex;
        got[deleted + " " + index + " " + name] = FromHex(hex);
      }
    }
    ASSERT_EQ(fieldLines.size(), fields.size());
    EXPECT_EQ(fieldLines[0], "NAME C 40 0");
    EXPECT_EQ(fieldLines[1], "SUMMA N 12 2");

    // The script numbers live and deleted records separately, so each kind needs its own counter.
    // The third row, deleted, is looked up as "1 0 " and the fourth as "0 2 ".
    int live = 0, removed = 0;
    for (std::size_t i = 0; i < kRows.size(); ++i) {
      const Row& r = kRows[i];
      const std::string key =
          (r.deleted ? "1 " : "0 ") + std::to_string(r.deleted ? removed++ : live++) + " ";
      SCOPED_TRACE(key);
      // dbfread strips trailing blanks of C fields, keeps leading ones.
      EXPECT_EQ(got[key + "NAME"], r.name);
      EXPECT_EQ(got[key + "SUMMA"], summa[i]);
      EXPECT_EQ(got[key + "DATECR"], PythonDate(r.day));
      EXPECT_EQ(got[key + "FLAG"], r.flag ? "True" : "False");
      // A memo field holding no block reads as None.
      if (version != 0x03) {
        EXPECT_EQ(got[key + "NOTE"], r.note.empty() ? "None" : r.note);
      }
      if (version == 0x30) {
        EXPECT_EQ(got[key + "COUNT"], "-7");
        EXPECT_EQ(got[key + "RATE"], quarter[i]);
        EXPECT_EQ(got[key + "PRICE"], price[i]);
      }
    }
    // Catches records or fields beyond those looked up above: 4 rows by 4 fields make 16 values
    // for version 0x03, and 4 by 8 make 32 for 0x30.
    EXPECT_EQ(got.size(), kRows.size() * fields.size());
  }
}

}  // namespace
