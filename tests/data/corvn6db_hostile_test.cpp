// The record set on hostile tables and memo files: opening, walking both
// ways and reading every field (memos included) either works or raises the
// engine's message as an exception, never a crash or a hang; editing a memo
// in a memo file whose free chain loops or whose next-free pointer is
// garbage fails cleanly or lands inside the file, and loses no other text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "data/Corvn6db.h"
#include "tests/support/hostile_tables.h"
#include "tests/support/test_support.h"

namespace {

using namespace orvex::test;

std::unique_ptr<TCorvaneDataSet> OpenSample(const TempDir& dir) {
  auto ds = std::make_unique<TCorvaneDataSet>();
  ds->SetDatabaseName(dir.path().string());
  ds->SetTableName("sample");
  ds->SetUseDeleted(true);  // every record, the deleted one too
  ds->Open();
  return ds;
}

// Every field of the current record as text.
void ReadRecord(TCorvaneDataSet& ds) {
  for (int i = 0; i < ds.FieldCount(); ++i) ds.Fields()[i]->AsString();
}

// First to last, then last to first, reading every record; the number of
// records seen forward.
int WalkBothWays(TCorvaneDataSet& ds) {
  int seen = 0;
  for (ds.First(); !ds.Eof(); ds.Next()) {
    ReadRecord(ds);
    ++seen;
  }
  for (ds.Last(); !ds.Bof(); ds.Prior()) ReadRecord(ds);
  return seen;
}

const TableFiles& Sample(std::uint8_t version) {
  static const TableFiles samples[] = {MakeSampleTable(0xF5), MakeSampleTable(0x83), MakeSampleTable(0x8B)};
  return *std::find_if(std::begin(samples), std::end(samples),
                       [&](const TableFiles& s) { return s.version == version; });
}

class RecordSetHostileFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(RecordSetHostileFile, OpensAndWalksOrRaisesTheEngineMessage) {
  const HostileCase& c = GetParam();
  TableFiles f = Sample(c.version);
  c.damage(f);
  TempDir dir;
  const std::string table = WriteTableFiles(dir, f);
  const std::string memo = dir.file("sample" + f.MemoExtension());
  std::unique_ptr<TCorvaneDataSet> ds;
  const std::string opened = ErrorOf([&] { ds = OpenSample(dir); });
  if (!c.openError.empty()) {
    EXPECT_EQ(opened, WithPaths(c.openError, table, memo));
    return;
  }
  ASSERT_EQ(opened, "(no error)");
  const std::string read = ErrorOf([&] { WalkBothWays(*ds); });
  EXPECT_EQ(read, c.readError.empty() ? "(no error)" : WithPaths(c.readError, table, memo));
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordSetHostileFile, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) { return info.param.name; });

class RecordSetCutTable : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RecordSetCutTable, OpensWithItsWholeRecords) {
  const std::size_t length = GetParam();
  TableFiles f = Sample(0xF5);
  f.table.resize(length);
  TempDir dir;
  const std::string table = WriteTableFiles(dir, f);
  std::unique_ptr<TCorvaneDataSet> ds;
  const std::string opened = ErrorOf([&] { ds = OpenSample(dir); });
  const std::string expected = TruncationOpenError(length);
  if (!expected.empty()) {
    EXPECT_EQ(opened, WithPaths(expected, table, ""));
    return;
  }
  ASSERT_EQ(opened, "(no error)");
  int seen = -1;
  EXPECT_EQ(ErrorOf([&] { seen = WalkBothWays(*ds); }), "(no error)");
  EXPECT_EQ(seen, TruncationRecords(length));
}

INSTANTIATE_TEST_SUITE_P(Lengths, RecordSetCutTable, ::testing::ValuesIn(TruncationLengths()),
                         [](const auto& info) { return "cut_to_" + std::to_string(info.param); });

// Writing a memo through the record set where the memo file's allocation
// data is garbage: a dBase IV free chain that loops, or that leads into a
// stored text, is refused with the memo message before anything is freed;
// a FoxPro next-free pointer far past the file's end puts the text at the
// end of the file instead of gigabytes beyond it. Either way the record's
// own text (old or new) and the other record's text stay as they were.
TEST(RecordSetHostile, MemoEditsOnGarbageAllocationDataLoseNothing) {
  struct Case {
    std::string name;
    std::string expected;  // "" when the edit succeeds
  };
  const Case cases[] = {{"dbt4_free_chain_loops", kMemoBad},
                        {"dbt4_free_chain_into_stored_text", kMemoBad},
                        {"fpt_next_free_garbage", ""}};
  const std::vector<HostileCase> all = HostileCases();
  const std::string text(700, 'n');  // more blocks than the record's own text holds
  for (const Case& want : cases) {
    SCOPED_TRACE(want.name);
    const HostileCase& c =
        *std::find_if(all.begin(), all.end(), [&](const HostileCase& h) { return h.name == want.name; });
    TableFiles f = Sample(c.version);
    c.damage(f);
    TempDir dir;
    const std::string table = WriteTableFiles(dir, f);
    const std::string memo = dir.file("sample" + f.MemoExtension());
    const std::size_t memoSize = f.memo->size();
    std::unique_ptr<TCorvaneDataSet> ds = OpenSample(dir);
    ds->First();
    const std::string old = ds->FieldByName("NOTE")->AsString();
    ds->Next();
    const std::string other = ds->FieldByName("NOTE")->AsString();
    ds->First();
    const std::string edited = ErrorOf([&] {
      ds->Edit();
      ds->FieldByName("NOTE")->SetAsString(text);
      ds->Post();
    });
    if (!want.expected.empty()) {
      EXPECT_EQ(edited, WithPaths(want.expected, table, memo));
      ds->Cancel();
    } else {
      EXPECT_EQ(edited, "(no error)");
      EXPECT_LT(std::filesystem::file_size(memo), memoSize + 4096);
    }
    std::unique_ptr<TCorvaneDataSet> again = OpenSample(dir);
    again->First();
    EXPECT_EQ(again->FieldByName("NOTE")->AsString(), want.expected.empty() ? text : old);
    again->Next();  // record 2, deleted but shown
    EXPECT_EQ(again->FieldByName("NOTE")->AsString(), other);
  }
}

// A T field whose value lies beyond the years 1 to 9999 (text "9e99" in a
// dBase-style table, the largest binary day in a version 0x30 table) has no
// date to show: it reads as empty, like a D field holding no date, where it
// once overflowed the day count.
TEST(RecordSetHostile, DateTimeBeyondTheCalendarReadsEmpty) {
  struct Case {
    std::uint8_t version;
    std::string stored;
  };
  std::string largestDay(8, '\0');
  orvex::PutLE32(reinterpret_cast<std::uint8_t*>(largestDay.data()), 0x7FFFFFFF);
  const Case cases[] = {{0xF5, "    9e99"}, {0xF5, "   -9e99"}, {0x30, largestDay}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TempDir dir;
    DbfImage image(c.version, {{"NAME", 'C', 4}, {"STAMP", 'T', 8}});
    image.AddRaw(" row " + c.stored);
    WriteFile(dir.file("sample.dbf"), image.Bytes());
    std::unique_ptr<TCorvaneDataSet> ds = OpenSample(dir);
    ds->First();
    EXPECT_EQ(ds->FieldByName("STAMP")->AsString(), "");
    EXPECT_EQ(ds->FieldByName("NAME")->AsString(), "row");
  }
}

// The inputs the DBF fuzzer found harmful (tests/fixtures/fuzz/dbf: the
// table, then the memo file after the part separator) opened and walked
// through the record set, which the engine tests' replay does not reach:
// each either works or raises a clear error.
TEST(RecordSetHostile, SavedFuzzInputsOpenAndWalk) {
  const std::string separator = "\n--ORVEX-PART--\n";
  for (const auto& entry : std::filesystem::directory_iterator(TestFixture("fuzz/dbf"))) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::string bytes = ReadFile(entry.path().string());
    const std::size_t cut = bytes.find(separator);
    TempDir dir;
    WriteFile(dir.file("sample.dbf"), bytes.substr(0, cut));
    if (cut != std::string::npos) {
      const std::size_t start = cut + separator.size();
      const std::size_t end = bytes.find(separator, start);
      const std::string memo = bytes.substr(start, end == std::string::npos ? end : end - start);
      WriteFile(dir.file("sample.dbt"), memo);
      WriteFile(dir.file("sample.fpt"), memo);
    }
    ErrorOf([&] { WalkBothWays(*OpenSample(dir)); });
  }
}

}  // namespace
