// DBF tables: header checks on open, record counts from the file size,
// navigation, record writes and appends with their header upkeep, status
// codes, and the table-level locks with their offsets.
#include "engine/storage/xd6_dbf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/query/xd6_sql.h"
#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_error.h"
#include "tests/engine/dbf_bytes.h"
#include "tests/support/test_support.h"

namespace {

using orvex::test::DbfImage;
using orvex::test::ReadFile;
using orvex::test::TempDir;
using orvex::test::WriteFile;

// Each record is 19 bytes: one deletion flag, ten of NAME and eight of SUMMA. Later tests rely on
// that 19 when they work out file positions and sizes.
DbfImage ThreeNames() {
  DbfImage t(0x03, {{"NAME", 'C', 10}, {"SUMMA", 'N', 8, 2}});
  t.Add({"first", "    1.00"}).Add({"second", "    2.00"}).Add({"third", "    3.00"});
  return t;
}

using orvex::test::ErrorOf;

// Skips byte 0, the deletion flag, and returns NAME with its trailing blanks. Comparisons
// therefore need ten characters, such as "first     ". It suits only tables whose first field is
// ten characters wide.
std::string CurrentName(const XDO_dBaseDBF& t) {
  return std::string(t.RecordBuffer() + 1, 10);
}

// Records the status codes a table reports.
class NotifyingTable : public XDO_dBaseDBF {
 public:
  using XDO_dBaseDBF::XDO_dBaseDBF;
  // The base handler runs first, so a code is recorded after the table has dealt with it. While
  // the base constructor runs, virtual calls stay in the base class, so codes sent then never
  // reach this list.
  void StatusNotify(int code, int recordNumber) override {
    XDO_dBaseDBF::StatusNotify(code, recordNumber);
    calls.push_back({code, recordNumber});
  }
  std::vector<std::pair<int, int>> calls;
};

// A table whose handler has an index file open.
class IndexedTable : public XDO_dBaseDBF {
 public:
  using XDO_dBaseDBF::XDO_dBaseDBF;
  // The answer selects the family of record lock offsets. With it, record 1 is locked near
  // 0x7FFFFFFE instead of at a position derived from the record's place in the file.
  bool HasIndexes() override { return true; }
};

// Each case builds its bytes in a lambda and overwrites the same path, so the expected messages
// can share one file name. Most cases spoil a single header value of an otherwise good table.
TEST(DbfOpen, BadHeadersAreRejectedWithTheirMessage) {
  TempDir dir;
  const std::string path = dir.file("bad.dbf");
  const std::string invalid = "Table Header for " + path + " is invalid";
  struct Case {
    const char* what;
    std::function<std::string()> bytes;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"header shorter than 32 bytes", [] { return ThreeNames().Bytes().substr(0, 20); },
       "Error on Read of file " + path},
      {"unknown version byte",
       [] {
         DbfImage t = ThreeNames();
         t.headerBytes = {{0, 0x02}};
         return t.Bytes();
       },
       invalid},
      {"record length 0",
       [] {
         DbfImage t = ThreeNames();
         t.recordLength = 0;
         return t.Bytes();
       },
       invalid},
      {"header length beyond the file",
       [] {
         DbfImage t(0x03, {{"NAME", 'C', 10}});
         // The size is taken before the header length is raised. Cutting the image back to it
         // removes whatever the longer header added, so the header claims 4000 bytes that the file
         // does not have.
         const std::size_t natural = t.Bytes().size();
         t.headerLength = 4000;
         std::string b = t.Bytes();
         b.resize(natural);
         return b;
       },
       invalid},
      {"header length too small for header and terminator",
       [] {
         DbfImage t = ThreeNames();
         // 32 bytes hold just the fixed part of the header, with no room for the terminator byte
         // or for the two field descriptors.
         t.headerLength = 32;
         return t.Bytes();
       },
       invalid},
      {"version 0x30 without room for its back-link area",
       [] {
         DbfImage t(0x30, {{"NAME", 'C', 10}});
         // 65 bytes are the fixed header, one descriptor and the terminator. Version 0x30 needs
         // its back-link area on top of that, so the same sum is too small here.
         t.headerLength = 32 + 32 + 1;
         return t.Bytes();
       },
       invalid},
      {"fields running past the record",
       [] {
         DbfImage t = ThreeNames();
         // NAME ends at byte 11 of the record and SUMMA would need bytes 11 to 18, which takes a
         // record of at least 19. A stated length of 15 cuts SUMMA short.
         t.recordLength = 15;
         return t.Bytes();
       },
       invalid},
      {"encrypted table without a password",
       [] {
         DbfImage t = ThreeNames();
         t.encrypted = true;
         return t.Bytes();
       },
       "No Password for encrypted file " + path},
  };
  for (const Case& c : cases) {
    WriteFile(path, c.bytes());
    // The two flags are shared access and permission to write. Opening happens in the constructor,
    // so the lambda needs nothing more than to create the table to get the message.
    EXPECT_EQ(ErrorOf([&] { XDO_dBaseDBF t(path, true, true); }), c.message) << c.what;
  }

  WriteFile(path, ThreeNames().Bytes());
  // The opposite mismatch, a password for a plain table, is checked twice: once for the exception
  // type that callers can catch, once for the text.
  EXPECT_THROW(XDO_dBaseDBF(path, true, true, "secret"), ECorvaneEncryption);
  EXPECT_EQ(ErrorOf([&] { XDO_dBaseDBF t(path, true, true, "secret"); }),
            "A Password is included for unencrypted file " + path);
  // A name without an extension gets .DBF before the search, and the message shows that completed
  // name rather than the one passed in.
  EXPECT_EQ(ErrorOf([&] { XDO_dBaseDBF t(dir.file("none"), true, true); }),
            "File " + dir.file("none.DBF") + " could not be found");
}

// The image holds 3 * 22 + 8 bytes of record data and no end mark. Whole records are counted by
// division, so 74 / 22 gives 3, and the stored count of 77 has no influence.
TEST(DbfOpen, LayoutStateAndCountFromTheFileSize) {
  TempDir dir;
  DbfImage image(0x03, {{"NAME", 'C', 10}, {"SUMMA", 'N', 8, 2}});
  image.storedCount = 77;
  // The fields take 19 bytes, so three are left over. Each raw record below ends in three extra
  // blanks to fill the 22.
  image.recordLength = 22;  // unused bytes after the last field are allowed
  image.eofMark = false;
  for (const char* name : {"first     ", "second    ", "third     "}) {
    image.AddRaw(std::string(" ") + name + "    1.00   ");
  }
  image.AddRaw(" partial");  // a partly written record is no record
  const std::string path = dir.file("klient.dbf");
  WriteFile(path, image.Bytes());

  XDO_dBaseDBF t(dir.file("KLIENT"), true, true);
  EXPECT_EQ(t.FileName(), path) << "found ignoring case, .DBF added";
  EXPECT_EQ(t.Alias(), "KLIENT");
  EXPECT_EQ(t.RecordCount(), 3);
  // Opening reads no record: the number stays 0 and the record buffer is blank until the first
  // move.
  EXPECT_EQ(t.RecNo(), 0);
  EXPECT_EQ(t.RecordLength(), 22);
  ASSERT_EQ(t.FieldCount(), 2);
  EXPECT_EQ(t.Field(1)->Name, "NAME");
  EXPECT_EQ(t.Field(2)->Offset, 11);
  EXPECT_EQ(t.Field(2)->Decimals, 2);
  EXPECT_EQ(t.Field(3), nullptr);
  EXPECT_EQ(std::string(t.RecordBuffer(), 22), std::string(22, ' '));
  // The buffer is one byte longer than the record and keeps the end-of-file mark there. Code that
  // replaces the buffer must leave room for this byte.
  EXPECT_EQ(t.RecordBuffer()[22], '\x1A');
  EXPECT_FALSE(t.HasMemo());
  EXPECT_TRUE(t.OemTranslate());
  ASSERT_NE(t.ExpLink(), nullptr);
  EXPECT_TRUE(t.ExpLink()->OemTranslate);
  // The setting has to reach the expression link as well, otherwise the table and its expressions
  // would translate characters differently.
  t.SetOemTranslate(false);
  EXPECT_FALSE(t.ExpLink()->OemTranslate);
}

TEST(DbfOpen, LongCharacterFieldsAndMemoByVersion) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  WriteFile(path, DbfImage(0x03, {{"NOTE", 'C', 300}, {"N", 'N', 5}}).Bytes());
  {
    XDO_dBaseDBF t(path, true, false);
    // A length of 300 does not fit in one byte. The field must still come out whole with no
    // decimals, and the next field must start at 1 + 300 = 301.
    EXPECT_EQ(t.Field(1)->Length, 300);
    EXPECT_EQ(t.Field(1)->Decimals, 0);
    EXPECT_EQ(t.Field(2)->Offset, 301);
  }
  struct Case {
    std::uint8_t version;
    std::uint8_t flags;
    bool memo;
  };
  // For version 0x30 the flag bit 0x02 decides about a memo file, as the two 0x30 cases differ in
  // nothing else. For the other versions listed, the version byte alone settles it.
  for (const Case c : {Case{0x03, 0, false}, Case{0x30, 0x00, false}, Case{0x30, 0x02, true},
                       Case{0x83, 0, true}, Case{0x8B, 0, true}, Case{0xF5, 0, true}}) {
    DbfImage image(c.version, {{"A", 'C', 4}, {"B", 'C', 4}});
    image.flags = c.flags;
    WriteFile(path, image.Bytes());
    XDO_dBaseDBF t(path, true, false);
    EXPECT_EQ(t.HasMemo(), c.memo) << int(c.version);
    EXPECT_EQ(t.FieldCount(), 2) << "descriptor area of version " << int(c.version);
    if (!c.memo) {
      EXPECT_EQ(t.MemoFile(), nullptr);
    }
  }
  // A table with a memo file whose memo file is missing.
  WriteFile(path, DbfImage(0x83, {{"M", 'M', 10}}).Bytes());
  // The table opens although its memo file is absent. The error comes at the first request for the
  // memo file, so tables can be used as long as their memos are not touched.
  XDO_dBaseDBF t(path, true, true);
  EXPECT_EQ(ErrorOf([&] { t.MemoFile(); }), "File " + dir.file("t.dbt") + " could not be found");
}

// The moves build on each other, since each starts from the record and end flags that the one
// before left behind. Inserting a move changes what the later checks mean.
TEST(DbfNavigation, CodesNumbersAndEnds) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  WriteFile(path, ThreeNames().Bytes());
  XDO_dBaseDBF t(path, true, true);

  // Before any read there is no current record to read again.
  t.GoTo(XDO_dBaseDBF::kCurrent);
  EXPECT_EQ(t.RecNo(), 0);
  EXPECT_EQ(CurrentName(t), std::string(10, ' '));

  t.GoTo(XDO_dBaseDBF::kFirst);
  EXPECT_EQ(CurrentName(t), "first     ");
  t.GoTo(XDO_dBaseDBF::kNext);
  EXPECT_EQ(t.RecNo(), 2);
  t.GoTo(XDO_dBaseDBF::kLast);
  EXPECT_EQ(CurrentName(t), "third     ");
  // Moving past the last record sets Eof but keeps record 3 current, so the number never becomes
  // 4. The next successful move clears the flag.
  t.GoTo(XDO_dBaseDBF::kNext);
  EXPECT_TRUE(t.Eof());
  EXPECT_FALSE(t.Bof());
  EXPECT_EQ(t.RecNo(), 3);
  t.GoTo(2);
  EXPECT_FALSE(t.Eof());
  EXPECT_EQ(CurrentName(t), "second    ");
  t.GoTo(XDO_dBaseDBF::kCurrent);
  EXPECT_EQ(t.RecNo(), 2);

  t.GoTo(1);
  t.RecordBuffer()[1] = 'X';  // an unsaved edit stays when nothing is read
  // Going back from record 1 sets Bof without reading, which is why the edited letter survives. A
  // read would have brought back "first".
  t.GoTo(XDO_dBaseDBF::kPrevious);
  EXPECT_TRUE(t.Bof());
  EXPECT_EQ(CurrentName(t), "Xirst     ");
  // Record 0 is accepted and changes nothing. The name check at the end of the test still finds
  // the edited letter, so nothing was read here either.
  t.GoTo(0);
  EXPECT_EQ(t.RecNo(), 1);

  // The range check must come before the read. 5 is above the count of 3, and -7 is neither a
  // record number nor one of the move codes.
  EXPECT_EQ(ErrorOf([&] { t.GoTo(5); }), "Record number 5 is not in table " + path);
  EXPECT_EQ(ErrorOf([&] { t.GoTo(-7); }), "Record number -7 is not in table " + path);
  EXPECT_EQ(CurrentName(t), "Xirst     ") << "a failed move keeps the record buffer";
}

TEST(DbfNavigation, EmptyTablesSetBothEnds) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  DbfImage image(0x03, {{"NAME", 'C', 10}});
  // Both forms of an empty file are tried. With the end mark there is one byte after the header,
  // less than the 11 of a record, so the count remains 0.
  for (const bool eof : {false, true}) {
    image.eofMark = eof;
    WriteFile(path, image.Bytes());
    XDO_dBaseDBF t(path, true, true);
    EXPECT_EQ(t.RecordCount(), 0);
    // Even record number 1 is no error in an empty table. It sets both end flags, unlike a number
    // beyond the count of a table that has records.
    for (const int code : {XDO_dBaseDBF::kFirst, XDO_dBaseDBF::kNext, 1}) {
      t.GoTo(code);
      EXPECT_TRUE(t.Bof() && t.Eof()) << code;
    }
  }
}

TEST(DbfNavigation, RecordsAppendedByOthersAreSeen) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  WriteFile(path, ThreeNames().Bytes());
  XDO_dBaseDBF reader(path, true, false);
  XDO_dBaseDBF writer(path, true, true);
  // The reader stands on record 3, its last at this moment. The later kNext succeeds only if the
  // count is taken afresh from the file instead of remembered from opening.
  reader.GoTo(XDO_dBaseDBF::kLast);
  std::memcpy(writer.RecordBuffer() + 1, "fourth    ", 10);
  writer.Append();
  reader.GoTo(XDO_dBaseDBF::kNext);
  EXPECT_FALSE(reader.Eof());
  EXPECT_EQ(reader.RecNo(), 4);
  EXPECT_EQ(CurrentName(reader), "fourth    ");
}

// A scan reads blocks of records; records across block ends come out whole,
// and a write during the scan is seen when the record is read again.
TEST(DbfNavigation, SequentialScanServesEveryRecordAndItsOwnWrites) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  DbfImage image(0x03, {{"NAME", 'C', 10}, {"SUMMA", 'N', 8, 2}});
  // 65536 is not a multiple of 19, as 3449 * 19 = 65531, so a block of that size ends inside a
  // record. The 171000 bytes of records need more than two such blocks.
  const int count = 9000;  // several 64 KiB blocks of 19-byte records
  for (int r = 1; r <= count; ++r) image.Add({"n" + std::to_string(r), std::to_string(r)});
  WriteFile(path, image.Bytes());
  XDO_dBaseDBF table(path, false, true);
  // The scan works on the table for as long as this object lives. Being declared after the table,
  // it is destroyed first and never outlives it.
  orvex::SequentialScan scan(&table);
  for (int r = 1; r <= count; ++r) {
    table.GoTo(r);
    std::string name = "n" + std::to_string(r);
    name.resize(10, ' ');
    ASSERT_EQ(CurrentName(table), name) << r;
  }
  table.GoTo(5000);
  std::memcpy(table.RecordBuffer() + 1, "changed   ", 10);
  table.WriteRecord(5000);
  // Reading another record overwrites the record buffer. The name found after coming back
  // therefore stems from a read, not from the edit left in memory.
  table.GoTo(4999);
  table.GoTo(5000);
  EXPECT_EQ(CurrentName(table), "changed   ");
}

TEST(DbfWrite, HeaderWriteChangesOnlyItsOwnBytes) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  DbfImage image = ThreeNames();
  image.storedCount = 9;  // wrong: corrected by the next header write
  image.flags = 0xFF;
  // Each of these bytes gets its own value, for example 0xAC for byte 12. A header write that
  // moved or cleared one of them would show in the comparison with the old file.
  for (int b : {12, 13, 14, 24, 25, 26, 27, 29, 30, 31})
    image.headerBytes.push_back({b, std::uint8_t(0xA0 + b)});
  WriteFile(path, image.Bytes());
  const std::string before = ReadFile(path);

  {
    XDO_dBaseDBF t(path, true, true);
    // The number is stored low byte first at header bytes 20 to 23. Its four bytes all differ, so
    // a wrong byte order would be noticed.
    t.SetUserID(0x01020304);
    t.GoTo(2);
    std::memcpy(t.RecordBuffer() + 1, "SECOND    ", 10);
    t.WriteRecord(2);
    EXPECT_EQ(t.RecNo(), 2);
    EXPECT_FALSE(t.HeaderDirty());
    // After a write, the saved copy must equal the buffer, or the record would still look changed.
    // The 20 bytes are the record's 19 and the end mark behind it.
    EXPECT_EQ(std::memcmp(t.SavedRecord(), t.RecordBuffer(), 20), 0);
  }
  const std::string after = ReadFile(path);
  ASSERT_EQ(after.size(), before.size());
  const auto* h = reinterpret_cast<const std::uint8_t*>(after.data());
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // The year is kept modulo 100, so 2005 is stored as 5. The month counts from 1 while tm_mon
  // counts from 0.
  EXPECT_EQ(h[1], (local.tm_year + 1900) % 100);
  EXPECT_EQ(h[2], local.tm_mon + 1);
  EXPECT_EQ(h[3], local.tm_mday);
  EXPECT_EQ(orvex::GetLE32(h + 4), 3u);
  EXPECT_EQ(h[15], 0);
  // The time is packed into 32 bits: milliseconds in the low ten, two fields of six bits above
  // them, and the hour on top. Hence the limits 1000 and 24 after dividing by 1024 * 64 * 64.
  const std::uint32_t stamp = orvex::GetLE32(h + 16);
  EXPECT_LT(stamp % 1024, 1000u);
  EXPECT_LT(stamp / 1024 / 64 / 64, 24u);
  EXPECT_EQ(orvex::GetLE32(h + 20), 0x01020304u);
  // Of the eight flag bits set before, the low three are kept, so 0xFF becomes 0x07.
  EXPECT_EQ(h[28], 0x07);
  for (int b : {0, 8, 9, 10, 11, 12, 13, 14, 24, 25, 26, 27, 29, 30, 31}) {
    EXPECT_EQ(after[std::size_t(b)], before[std::size_t(b)]) << "header byte " << b;
  }
  // Record r starts at the header length plus (r - 1) * 19. The next checks add 1 to skip the
  // deletion flag.
  const std::size_t rec2 = static_cast<std::size_t>(image.headerLength) + 19;
  EXPECT_EQ(after.substr(rec2 + 1, 10), "SECOND    ");
  EXPECT_EQ(after.substr(static_cast<std::size_t>(image.headerLength) + 1, 10), "first     ");
}

TEST(DbfWrite, StructuralIndexFlagIsWrittenAndKept) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  DbfImage image = ThreeNames();
  image.flags = 0x04;
  WriteFile(path, image.Bytes());
  XDO_dBaseDBF t(path, true, true);
  EXPECT_FALSE(t.StructuralIndex());
  // The flag is bit 0x01 of header byte 28. It is merged with what is there, 0x04 | 0x01 = 0x05,
  // and needs no record write to reach the file.
  t.SetStructuralIndex();
  EXPECT_TRUE(t.StructuralIndex());
  EXPECT_EQ(ReadFile(path)[28], 0x05) << "written at once, other kept bits stay";

  // Another writer clears the bit; this table's next header write sets it again.
  std::string bytes = ReadFile(path);
  bytes[28] = 0x04;
  WriteFile(path, bytes);
  // The record write brings a header write with it. The table remembers its own bit and combines
  // it with the 0x04 found in the file.
  t.GoTo(1);
  t.WriteRecord(1);
  EXPECT_EQ(ReadFile(path)[28], 0x05);
}

TEST(DbfWrite, AppendAndWriteBeyondTheCount) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  WriteFile(path, ThreeNames().Bytes());
  NotifyingTable t(path, true, true);
  t.calls.clear();
  t.GoTo(1);
  // The buffer is marked as deleted on purpose. Append must reset the flag, or a record copied
  // from a deleted one would be born deleted.
  t.RecordBuffer()[0] = '*';
  std::memcpy(t.RecordBuffer() + 1, "fourth    ", 10);
  t.Append();
  EXPECT_EQ(t.RecordCount(), 4);
  EXPECT_EQ(t.RecNo(), 4);
  EXPECT_FALSE(t.IsDeleted()) << "an appended record is live";
  EXPECT_EQ(t.LockCount(), 0) << "the header lock is released";
  std::memcpy(t.RecordBuffer() + 1, "fifth     ", 10);
  // Number 9 lies beyond the count of 4, so the write becomes an append. The record gets number 5
  // and no gap of empty records appears.
  t.WriteRecord(9);
  EXPECT_EQ(t.RecordCount(), 5);

  using Calls = std::vector<std::pair<int, int>>;
  // Both ways of adding a record end with the pairs {5, 0} and {7, 0}. The write reports the 9 it
  // was asked for, not the 5 it ended up with.
  EXPECT_EQ(t.calls, (Calls{{4, 1}, {6, 1}, {5, 0}, {7, 0}, {5, 9}, {5, 0}, {7, 0}}));

  const std::string bytes = ReadFile(path);
  const std::size_t hl = static_cast<std::size_t>(t.HeaderLength());
  // The single extra byte is the end mark. Each added record overwrites the previous mark and sets
  // a new one behind itself, so marks don't pile up between records.
  EXPECT_EQ(bytes.size(), hl + 5 * 19 + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
  EXPECT_EQ(bytes.substr(hl + 3 * 19, 11), " fourth    ");
  EXPECT_EQ(bytes.substr(hl + 4 * 19, 11), " fifth     ");
  EXPECT_EQ(orvex::GetLE32(bytes.data() + 4), 5u);
}

TEST(DbfWrite, AppendHeaderOfAnExclusiveTableIsWrittenAtFlushAndClose) {
  // Other workstations read the stored count only of a shared table; an
  // exclusive one writes it once, at the next flush or when it closes.
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared" : "exclusive");
    TempDir dir;
    const std::string path = dir.file("t.dbf");
    WriteFile(path, ThreeNames().Bytes());
    // The count is read from the file each time, so it shows what another program would see. The
    // temporary string lives until the full expression ends, which keeps the pointer valid.
    auto storedCount = [&] { return orvex::GetLE32(ReadFile(path).data() + 4); };
    {
      XDO_dBaseDBF t(path, shared, true);
      t.Append();
      t.Append();
      EXPECT_EQ(storedCount(), shared ? 5u : 3u);
      t.Flush();
      EXPECT_EQ(storedCount(), 5u);
      t.Append();
      // The records themselves are in the file at once in both modes. For the exclusive table only
      // the header is late, and the closing brace below, which destroys the table, writes it.
      EXPECT_EQ(ReadFile(path).size(), static_cast<std::size_t>(t.HeaderLength()) + 6 * 19 + 1);
    }
    EXPECT_EQ(storedCount(), 6u);
  }
}

TEST(DbfWrite, ReadOnlyTableNeverWritesItsHeader) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  DbfImage image = ThreeNames();
  // The stored count is wrong for three records. Neither opening, moving, the refused write nor
  // closing may correct it.
  image.storedCount = 42;
  WriteFile(path, image.Bytes());
  const std::string before = ReadFile(path);
  {
    XDO_dBaseDBF t(path, true, false);
    t.GoTo(2);
    EXPECT_EQ(ErrorOf([&] { t.WriteRecord(2); }), "Error writing to " + path);
  }
  EXPECT_EQ(ReadFile(path), before);
}

// The record is 200 bytes and the header 450, or 0x1C2. Without indexes, record 1 locks 0x40000000
// + 450 = 0x400001C2; with them, it locks 0x7FFFFFFE - 1 = 0x7FFFFFFD.
TEST(DbfLocks, RecordLockOffsetsFollowTheProtocol) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  DbfImage image(0x03, {{"DATA", 'C', 199}});
  image.headerLength = 450;
  image.Add({"one"}).Add({"two"});
  WriteFile(path, image.Bytes());

  // A separate handle on the same file tries the locks from outside, so the test sees those really
  // placed and not just the computed offsets.
  XDO_DiskFile probe(path, true, true);
  probe.OpenFile();
  {
    XDO_dBaseDBF plain(path, true, true);
    IndexedTable indexed(path, true, true);
    plain.GoTo(1);
    indexed.GoTo(1);
    EXPECT_EQ(plain.RecordLockOffset(1), 0x400001C2);
    EXPECT_EQ(indexed.RecordLockOffset(1), 0x7FFFFFFD);
    ASSERT_TRUE(plain.LockRecord());
    ASSERT_TRUE(indexed.LockRecord());
    EXPECT_FALSE(probe.LockRegion(0x400001C2, 1));
    EXPECT_FALSE(probe.LockRegion(0x7FFFFFFD, 1));
    // One byte is locked per record, so the neighbouring byte stays free.
    EXPECT_TRUE(probe.LockRegion(0x400001C3, 1));
    probe.Unlock();

    // Only offsets are computed from here on. Record 2 gives 0xEFFFFFFE - 2, then 1000000000 + 2,
    // then the header length plus one record above 0x40000000.
    plain.SetLockProtocol(TxdLokProtocol::DB4Lock);
    EXPECT_EQ(plain.RecordLockOffset(2), 0xEFFFFFFC);
    plain.SetLockProtocol(TxdLokProtocol::ClipLock);
    EXPECT_EQ(plain.RecordLockOffset(2), 1000000002);
    plain.SetLockProtocol(TxdLokProtocol::FoxLock);
    EXPECT_EQ(plain.RecordLockOffset(2), 0x40000000 + 450 + 200);
  }
  EXPECT_TRUE(probe.LockRegion(0x400001C2, 1)) << "locks end with their tables";
}

TEST(DbfLocks, TableLockCoversTheOthersAndDefersTheHeader) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  WriteFile(path, ThreeNames().Bytes());
  XDO_dBaseDBF t(path, true, true);
  XDO_dBaseDBF other(path, true, true);
  other.GoTo(2);

  ASSERT_TRUE(t.LockTable());
  EXPECT_TRUE(t.TableLockHeld());
  EXPECT_FALSE(other.LockRecord());
  EXPECT_FALSE(other.LockHeader());
  t.GoTo(1);
  // The owner of the table lock is granted further locks and each one counts, which makes three.
  // Each needs its own release.
  EXPECT_TRUE(t.LockRecord());
  EXPECT_TRUE(t.LockHeader());
  EXPECT_EQ(t.LockCount(), 3);

  t.SetUserID(7);
  t.WriteRecord(1);
  EXPECT_TRUE(t.HeaderDirty()) << "the header write waits for the table lock";
  EXPECT_EQ(orvex::GetLE32(ReadFile(path).data() + 20), 0u);
  // Two releases still leave one lock, and the header keeps waiting. The release that ends the
  // table lock writes it, so a missing release would delay the user number in the file.
  t.ReleaseLock();
  t.ReleaseLock();
  EXPECT_TRUE(t.HeaderDirty());
  t.ReleaseLock();
  EXPECT_FALSE(t.TableLockHeld());
  EXPECT_FALSE(t.HeaderDirty());
  EXPECT_EQ(orvex::GetLE32(ReadFile(path).data() + 20), 7u);
  EXPECT_TRUE(other.LockRecord());

  // The full-access lock is a table lock too, also on an exclusive table.
  other.ReleaseLock();
  ASSERT_TRUE(t.LockFullAccess());
  EXPECT_TRUE(t.HasFullAccess());
  t.ReleaseLock();
  EXPECT_EQ(t.LockCount(), 0);
}

TEST(DbfLocks, AppendWaitsForTheHeaderLock) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  WriteFile(path, ThreeNames().Bytes());
  XDO_DiskFile holder(path, true, true);
  holder.OpenFile();
  // 0x7FFFFFFE is the byte of the header lock that an append has to obtain. The holder is a
  // separate handle, so it blocks the table although both live in one process.
  ASSERT_TRUE(holder.LockRegion(0x7FFFFFFE, 1));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.Unlock();
  });
  XDO_dBaseDBF t(path, true, true);
  // The clock starts after the thread and after the table is opened, so part of the 300 ms may
  // already be over. The lower bound of 250 ms leaves room for that.
  const auto start = std::chrono::steady_clock::now();
  t.Append();
  release.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_EQ(t.RecordCount(), 4);
}

TEST(DbfLocks, AppendUnderItsOwnRecordLockFailsAtOnce) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  WriteFile(path, ThreeNames().Bytes());
  const std::string before = ReadFile(path);
  {
    XDO_dBaseDBF t(path, true, true);
    t.GoTo(2);
    ASSERT_TRUE(t.LockRecord());
    const auto start = std::chrono::steady_clock::now();
    // The table's own record lock stands in the way of the append, and waiting could not remove
    // it. The error text is the same as after a timeout, so the elapsed time tells the two apart.
    EXPECT_EQ(ErrorOf([&] { t.Append(); }), "Can not Lock file " + path);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << "no waiting for itself";
    EXPECT_EQ(t.LockCount(), 1) << "the record lock stays";
    EXPECT_EQ(ReadFile(path), before);
    t.ReleaseLock();
  }
  // An exclusive table grants every lock, so its appends always proceed.
  XDO_dBaseDBF exclusive(path, false, true);
  exclusive.GoTo(2);
  // The same steps as above, but on a table opened without sharing, where the record lock does not
  // hinder the append.
  ASSERT_TRUE(exclusive.LockRecord());
  exclusive.Append();
  EXPECT_EQ(exclusive.RecordCount(), 4);
}

TEST(DbfLocks, AppendGivesUpWhenTheHeaderLockStaysTaken) {
  TempDir dir;
  const std::string path = dir.file("t.dbf");
  WriteFile(path, ThreeNames().Bytes());
  const std::string before = ReadFile(path);
  XDO_DiskFile holder(path, true, true);
  holder.OpenFile();
  ASSERT_TRUE(holder.LockRegion(0x7FFFFFFE, 1));
  XDO_dBaseDBF t(path, true, true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] { t.Append(); }), "Can not Lock file " + path);
  // With the holder never letting go, the append retries for about five seconds before it fails.
  // Count and file must then be as before, with no half-added record.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4900));
  EXPECT_EQ(t.RecordCount(), 3);
  EXPECT_EQ(ReadFile(path), before);
}

}  // namespace
