// CDX files written by this engine: the empty file, page layouts and key
// encodings, tag definition, key maintenance on appends and edits, splits,
// replacing and deleting tags, rebuilding, the change counter, a randomised
// comparison against a sorted model, and searches on a tag kept open while
// its file changes.
#include "engine/storage/xd6_cdx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_cdxcheck.h"
#include "engine/storage/xd6_create.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_error.h"
#include "tests/engine/indexed_table.h"
#include "tests/support/test_support.h"

namespace {

using orvex::test::ReadFile;
using orvex::test::TempDir;
using orvex::test::WriteFile;

// The indexed table that also records the rebuild's status reports and can
// fail a build part way.
class IndexedTable : public orvex::test::IndexedTable {
 public:
  IndexedTable(const std::string& name, bool shared) : orvex::test::IndexedTable(name, shared) {}
  void StatusReport(int code, std::int64_t position, std::int64_t total) override {
    reports.push_back({code, position, total});
    // Stands for a process killed or a disk failing during a rebuild.
    if (code == -1 && position == 1 && --buildsBeforeFailure == 0) throw ECorvaneError("disk failed");
  }
  std::vector<std::vector<std::int64_t>> reports;
  int buildsBeforeFailure = 0;  // the build that fails, counting from 1; 0: none
};

struct Fixture {
  TempDir dir;
  std::unique_ptr<IndexedTable> table;
  std::unique_ptr<XDobjCDXFile> cdx;

  explicit Fixture(bool shared = false) {
    orvex::CreateTable(dir.file("t.dbf"),
                       {{"NAME", 'C', 10}, {"SUMMA", 'N', 10, 2}, {"DAY", 'D'}, {"FLAG", 'L'}});
    table = std::make_unique<IndexedTable>(dir.file("t.dbf"), shared);
    cdx = XDobjCDXFile::Open(table.get(), "t.cdx", true);
    if (shared) {  // a new file is opened exclusively: open it again, shared
      cdx.reset();
      cdx = XDobjCDXFile::Open(table.get(), "t.cdx");
    }
    table->cdx = cdx.get();
  }
  void Append(const std::string& name, double summa = 0, bool flag = true) {
    table->BlankRecord();
    table->SetTextByName("NAME", name);
    table->SetNumberByName("SUMMA", summa);
    table->SetLogicalByName("FLAG", flag);
    table->Append();
  }
  void Edit(int r, const std::function<void(IndexedTable&)>& change) {
    table->GoTo(r);
    change(*table);
    table->WriteRecord(r);
  }
  std::string Bytes() { return ReadFile(dir.file("t.cdx")); }
  // Writes the packed leaf over the page at position in the file, as another
  // program would, optionally raising the file's change counter.
  void PutLeafPage(std::int64_t position, const orvex::CdxLeafPacker& packer, bool raiseCounter = false) {
    std::uint8_t page[512];
    packer.Store(page, orvex::kCdxLeafRoot, -1, -1);
    std::string image = Bytes();
    image.replace(static_cast<std::size_t>(position), 512, reinterpret_cast<const char*>(page), 512);
    if (raiseCounter) orvex::PutLE32(image.data() + 8, orvex::GetLE32(image.data() + 8) + 1);
    WriteFile(dir.file("t.cdx"), image);
  }
  void Reopen() {
    cdx = XDobjCDXFile::Open(table.get(), "t.cdx");
    table->cdx = cdx.get();
  }
};

// The fixture's table and index file opened shared by a second workstation,
// whose writes keep its tags up to date.
struct OtherWorkstation : IndexedTable {
  explicit OtherWorkstation(Fixture& f)
      : IndexedTable(f.dir.file("t.dbf"), true), file(XDobjCDXFile::Open(this, "t.cdx")) {
    cdx = file.get();
  }
  std::unique_ptr<XDobjCDXFile> file;
};

using Walked = std::vector<std::pair<std::string, std::int64_t>>;

Walked Walk(XDobjIndexTag& tag) {
  Walked out;
  for (std::int64_t r = tag.GoToKey(XDO_dBaseDBF::kFirst); !tag.Eof(); r = tag.GoToKey(XDO_dBaseDBF::kNext)) {
    out.emplace_back(std::string(tag.CurrentKey().Bytes()), r);
  }
  return out;
}

using orvex::test::ErrorOf;

std::uint32_t Le32(const std::string& bytes, std::size_t at) {
  return orvex::GetLE32(bytes.data() + at);
}
std::uint16_t Le16(const std::string& bytes, std::size_t at) {
  return orvex::GetLE16(bytes.data() + at);
}

// ---------------------------------------------------------------------------
// Layouts and encodings
// ---------------------------------------------------------------------------

TEST(CdxLayout, NewFileIsDirectoryHeaderAndEmptyRootLeaf) {
  Fixture f;
  const std::string b = f.Bytes();
  ASSERT_EQ(b.size(), 1536u);
  EXPECT_EQ(Le32(b, 0), 1024u);  // root of the directory
  EXPECT_EQ(Le16(b, 12), 10u);   // key length
  EXPECT_EQ(static_cast<unsigned char>(b[14]), 0xE0);
  EXPECT_EQ(Le16(b, 1024), 3u);  // leaf root
  EXPECT_EQ(Le16(b, 1026), 0u);  // no keys
  EXPECT_EQ(Le32(b, 1028), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(b, 1032), 0xFFFFFFFFu);
  EXPECT_EQ(Le16(b, 1036), 488u);                     // free bytes
  EXPECT_EQ(static_cast<unsigned char>(b[1047]), 3);  // bytes per entry
  EXPECT_TRUE(f.table->StructuralIndex());
}

TEST(CdxLayout, LeafBitLayoutFollowsKeyLengthAndRecordCount) {
  struct Case {
    int keyLength;
    std::int64_t records;
    int bits, bytesPerEntry, recordBits;
    std::uint32_t recordMask;
  };
  const Case cases[] = {
      {10, 0, 4, 3, 16, 0xFFFF},
      {10, 65535, 4, 3, 16, 0xFFFF},
      {10, 65536, 4, 4, 24, 0xFFFFFF},
      {240, 0, 8, 3, 8, 0xFF},
      {240, 256, 8, 4, 16, 0xFFFF},
      {1, 0, 1, 3, 22, 0x3FFFFF},
      {10, 16777215, 4, 4, 24, 0xFFFFFF},
      {10, 16777216, 4, 5, 32, 0xFFFFFFFF},
      {10, 0x7FFFFFFF, 4, 5, 32, 0xFFFFFFFF},
      {160, 16777216, 8, 6, 32, 0xFFFFFFFF},
      {1, 0x7FFFFFFF, 1, 5, 38, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.keyLength) + "/" + std::to_string(c.records));
    const orvex::CdxLeafLayout l = orvex::LeafLayoutFor(c.keyLength, c.records);
    EXPECT_EQ(l.DuplicateBits, c.bits);
    EXPECT_EQ(l.TrailingBits, c.bits);
    EXPECT_EQ(l.DuplicateMask, (1 << c.bits) - 1);
    EXPECT_EQ(l.BytesPerEntry, c.bytesPerEntry);
    EXPECT_EQ(l.RecordBits, c.recordBits);
    EXPECT_EQ(l.RecordMask, c.recordMask);
  }
}

// The layout bytes 14-23 of the leaf at position of a CDX file image, and
// entry i of it as an integer.
struct LeafBytes {
  std::uint32_t recordMask;
  int recordBits, duplicateBits, trailingBits, bytesPerEntry;
  std::uint64_t Entry(const std::string& image, std::int64_t position, int i) const {
    std::uint64_t value = 0;
    const std::size_t at =
        static_cast<std::size_t>(position) + 24 + static_cast<std::size_t>(i * bytesPerEntry);
    for (int b = 0; b < bytesPerEntry; ++b) {
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(image[at + static_cast<std::size_t>(b)]))
               << (8 * b);
    }
    return value;
  }
};

LeafBytes LeafAt(const std::string& image, std::int64_t position) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(image.data()) + position;
  return {orvex::GetLE32(p + 14), p[20], p[21], p[22], p[23]};
}

std::int64_t RootOf(const std::string& image, std::int64_t header) {
  return orvex::GetLE32(reinterpret_cast<const std::uint8_t*>(image.data()) + header);
}

TEST(CdxLayout, FiveByteEntriesPastTheSixteenMegabyteMarksKeepTheCountsAtTheTop) {
  TempDir dir;
  orvex::CreateTable(dir.file("t.dbf"), {{"NAME", 'C', 10}});
  const std::string dbf = dir.file("t.dbf");
  const std::string cdxPath = dir.file("t.cdx");
  auto session = [&](bool create, const std::function<void(IndexedTable&, XDobjCDXFile&)>& work) {
    auto table = std::make_unique<IndexedTable>(dbf, false);
    auto cdx = XDobjCDXFile::Open(table.get(), "t.cdx", create);
    ASSERT_FALSE(cdx->Corrupted());
    table->cdx = cdx.get();
    work(*table, *cdx);
  };
  auto append = [](IndexedTable& table, const char* name) {
    table.BlankRecord();
    table.SetTextByName("NAME", name);
    table.Append();
  };
  session(true, [&](IndexedTable& table, XDobjCDXFile& cdx) {
    append(table, "alpha");
    append(table, "charlie");
    cdx.AddTag("NAME", "NAME", false, true, "");
  });
  // The directory: a tag header beyond 16 MiB has a record number above
  // 16,777,215 (sparse pages before it).
  std::filesystem::resize_file(cdxPath, 17 * 1024 * 1024);
  session(false, [&](IndexedTable&, XDobjCDXFile& cdx) {
    EXPECT_GE(cdx.AddTag("SECOND", "NAME", false, true, "")->HeaderPosition(), 17 * 1024 * 1024);
  });
  // The table: 16,777,216 records (sparse: all but the first two are zero
  // bytes).
  const std::string start = ReadFile(dbf).substr(0, 12);
  const auto* h = reinterpret_cast<const std::uint8_t*>(start.data());
  const std::uintmax_t records = orvex::GetLE16(h + 8) + std::uintmax_t{orvex::GetLE16(h + 10)} * 16777216;
  std::filesystem::resize_file(dbf, records);
  session(false, [&](IndexedTable& table, XDobjCDXFile&) {
    ASSERT_EQ(table.RecordCount(), 16777216);
    append(table, "bravo");  // record 16,777,217, between the two keys
  });
  const std::string image = ReadFile(cdxPath);
  // The directory root: keys "NAME" and "SECOND", 5-byte entries of 32
  // record bits, the counts of 4 bits each in the top byte.
  const std::int64_t directoryRoot = RootOf(image, 0);
  const LeafBytes d = LeafAt(image, directoryRoot);
  EXPECT_EQ(d.recordMask, 0xFFFFFFFFu);
  EXPECT_EQ(d.recordBits, 32);
  EXPECT_EQ(d.duplicateBits, 4);
  EXPECT_EQ(d.trailingBits, 4);
  EXPECT_EQ(d.bytesPerEntry, 5);
  const std::uint64_t second = d.Entry(image, directoryRoot, 1);
  EXPECT_GE(second & 0xFFFFFFFFu, 16u * 1024 * 1024);  // the header position
  EXPECT_EQ((second >> 32) & 0xF, 0u);                 // "SECOND" shares nothing with "NAME"
  EXPECT_EQ(second >> 36, 4u);                         // 10 - 6 trailing blanks

  // The tag NAME's root leaf, rewritten by the append: "bravo" of record
  // 16,777,217 between "alpha" and "charlie".
  const auto nameHeader = static_cast<std::int64_t>(d.Entry(image, directoryRoot, 0) & 0xFFFFFFFFu);
  const std::int64_t nameRoot = RootOf(image, nameHeader);
  const LeafBytes n = LeafAt(image, nameRoot);
  EXPECT_EQ(n.recordBits, 32);
  EXPECT_EQ(n.bytesPerEntry, 5);
  const std::uint64_t bravo = n.Entry(image, nameRoot, 1);
  EXPECT_EQ(bravo & 0xFFFFFFFFu, 16777217u);
  EXPECT_EQ((bravo >> 32) & 0xF, 0u);
  EXPECT_EQ(bravo >> 36, 5u);

  // Both read back through the engine.
  auto table = std::make_unique<IndexedTable>(dbf, false);
  auto cdx = XDobjCDXFile::Open(table.get(), "t.cdx");
  ASSERT_FALSE(cdx->Corrupted());
  ASSERT_EQ(cdx->TagCount(), 2u);
  EXPECT_EQ(cdx->TagAt(0)->Name(), "NAME");
  EXPECT_EQ(cdx->TagAt(1)->Name(), "SECOND");
  EXPECT_EQ(Walk(*cdx->TagAt(0)), (Walked{{"alpha", 1}, {"bravo", 16777217}, {"charlie", 2}}));
}

TEST(CdxLayout, LeavesOfAnotherLayoutReadByTheirOwnLayoutBytes) {
  // A leaf whose 5-byte entries keep 31 record bits and a spare bit (as
  // this engine once wrote them) reads as well as one of full width; the
  // next write of the leaf uses the full width.
  Fixture f;
  for (const char* name : {"alpha", "bravo", "bravo2"}) f.Append(name);
  XDobjIndexTag* tag = f.cdx->AddTag("NAME", "NAME", false, true, "");
  const std::int64_t root = tag->HeldRootPosition();
  f.cdx.reset();
  f.table->cdx = nullptr;

  orvex::CdxLeafLayout old;
  old.BytesPerEntry = 5;
  old.RecordBits = 31;
  old.DuplicateBits = 4;
  old.TrailingBits = 4;
  old.RecordMask = 0x7FFFFFFF;
  old.DuplicateMask = 0xF;
  old.TrailingMask = 0xF;
  orvex::CdxLeafPacker packer(old, 10, ' ');
  packer.Reset();
  ASSERT_TRUE(packer.Add("alpha", 1));
  ASSERT_TRUE(packer.Add("bravo", 2));
  ASSERT_TRUE(packer.Add("bravo2", 3));
  f.PutLeafPage(root, packer);
  f.Reopen();
  XDobjIndexTag* read = f.cdx->FindTag("NAME");
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(Walk(*read), (Walked{{"alpha", 1}, {"bravo", 2}, {"bravo2", 3}}));
  read->ReleasePath();
  f.Append("able");
  EXPECT_EQ(Walk(*read), (Walked{{"able", 4}, {"alpha", 1}, {"bravo", 2}, {"bravo2", 3}}));
  EXPECT_EQ(LeafAt(f.Bytes(), root).recordBits, 16);
  EXPECT_EQ(orvex::CheckCdxFile(*f.cdx, *f.table), "");
}

TEST(CdxLayout, NumericKeysAreOrderPreservingBytes) {
  EXPECT_EQ(orvex::EncodeCdxNumber(0.0), std::string("\x80", 1));
  EXPECT_EQ(orvex::EncodeCdxNumber(-0.0), std::string("\x80", 1));
  EXPECT_EQ(orvex::EncodeCdxNumber(1.0), std::string("\xBF\xF0", 2));
  // Negative values keep their trailing 0xFF bytes: a leaf fills trailing
  // bytes with zeros, and -1 must stay above -1.03.
  EXPECT_EQ(orvex::EncodeCdxNumber(-1.0), std::string("\x40\x0F\xFF\xFF\xFF\xFF\xFF\xFF", 8));
  const double ordered[] = {-1e10, -1.03, -1.0, -0.5, -0.01, 0.0, 0.01, 0.5, 1.0, 1.03, 1e10};
  for (std::size_t i = 1; i < std::size(ordered); ++i) {
    EXPECT_LT(orvex::EncodeCdxNumber(ordered[i - 1]), orvex::EncodeCdxNumber(ordered[i])) << ordered[i];
  }
}

// The full 8-byte form the index builder sorts by: byte order is numeric order
// over every kind of double, and decoding gives back the same bits (-0 too).
TEST(CdxLayout, NumericKeyBytesSortInNumberOrderAndDecodeToTheSameDouble) {
  using Limits = std::numeric_limits<double>;
  const double ordered[] = {
      -Limits::infinity(),  -Limits::max(), -1.03, -1.0, -Limits::min(), -Limits::denorm_min(), -0.0, 0.0,
      Limits::denorm_min(), Limits::min(),  1.0,   1.03, Limits::max(),  Limits::infinity()};
  std::string previous;
  for (const double x : ordered) {
    SCOPED_TRACE(x);
    std::uint8_t key[8];
    orvex::EncodeNumericKey(x, key);
    const std::string bytes(reinterpret_cast<const char*>(key), 8);
    if (!previous.empty()) {
      EXPECT_LT(previous, bytes);
    }
    previous = bytes;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(orvex::DecodeNumericKey(key)), std::bit_cast<std::uint64_t>(x));
  }
  std::uint8_t one[8];
  orvex::EncodeNumericKey(1.0, one);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(one), 8), std::string("\xBF\xF0\0\0\0\0\0\0", 8));
}

TEST(CdxLayout, PackerStoresOnlyBytesNotSharedWithThePreviousKey) {
  orvex::CdxLeafPacker p(orvex::LeafLayoutFor(10, 100), 10, ' ');
  p.Reset();
  ASSERT_TRUE(p.Add("ABCDE", 1));
  ASSERT_TRUE(p.Add("ABCDEFGH", 2));
  std::uint8_t page[512];
  p.Store(page, 3, -1, -1);
  // Entry 1: record 2, duplicate count 5, trailing count 2; 3 bytes stored.
  const std::uint32_t e1 = page[27] | (page[28] << 8) | (page[29] << 16);
  EXPECT_EQ(e1 & 0xFFFF, 2u);
  EXPECT_EQ((e1 >> 16) & 0xF, 5u);
  EXPECT_EQ((e1 >> 20) & 0xF, 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(page) + 504, 8), "FGHABCDE");
  EXPECT_EQ(orvex::GetLE16(page + 12), 488 - (5 + 3) - (3 + 3));
}

// ---------------------------------------------------------------------------
// Defining tags
// ---------------------------------------------------------------------------

TEST(CdxTags, QualifiedFieldNamesInKeysAndConditionsReadAndKeepTheirTags) {
  // Other programs store keys like FIELD->NAME or T->NAME (the table's own
  // alias); such a tag must open, read and be maintained like NAME.
  Fixture f;
  f.Append("delta", 4);
  f.Append("alpha", -1);
  f.Append("charlie", 1);
  f.cdx->AddTag("QNAME", "FIELD->NAME", false, true, "_FIELD->SUMMA > 0");
  f.cdx->AddTag("ANAME", "UPPER(t->NAME)", false, true, "");
  f.cdx.reset();
  f.cdx = XDobjCDXFile::Open(f.table.get(), "t.cdx");
  f.table->cdx = f.cdx.get();
  ASSERT_FALSE(f.cdx->Corrupted());
  f.Append("bravo", 2);
  EXPECT_EQ(Walk(*f.cdx->FindTag("QNAME")), (Walked{{"bravo", 4}, {"charlie", 3}, {"delta", 1}}));
  EXPECT_EQ(Walk(*f.cdx->FindTag("ANAME")),
            (Walked{{"ALPHA", 2}, {"BRAVO", 4}, {"CHARLIE", 3}, {"DELTA", 1}}));
  EXPECT_EQ(orvex::CheckCdxFile(*f.cdx, *f.table), "");
}

TEST(CdxTags, DefineBuildsFromRecordsAndKeyTypesFollowTheExpression) {
  Fixture f;
  f.Append("delta", 4);
  f.Append("alpha", -1);
  f.Append("charlie", 0);
  f.Append("alpha", 2.5);
  XDobjIndexTag* name = f.cdx->AddTag("name", "NAME", false, true, "");
  XDobjIndexTag* sum = f.cdx->AddTag("SUM", "SUMMA", false, true, "");
  XDobjIndexTag* day = f.cdx->AddTag("DAYS", "DAY", false, false, "");
  EXPECT_EQ(name->KeyType(), 'C');
  EXPECT_EQ(name->KeyLength(), 10);
  EXPECT_EQ(sum->KeyType(), 'N');
  EXPECT_EQ(sum->KeyLength(), 8);
  EXPECT_EQ(day->KeyType(), 'D');
  EXPECT_EQ(Walk(*name), (Walked{{"alpha", 2}, {"alpha", 4}, {"charlie", 3}, {"delta", 1}}));
  Walked sums = Walk(*sum);
  std::vector<std::int64_t> order;
  for (auto& e : sums) order.push_back(e.second);
  EXPECT_EQ(order, (std::vector<std::int64_t>{2, 3, 4, 1}));

  // Reopened, the tags read back the same.
  f.table->cdx = nullptr;
  f.cdx.reset();
  f.cdx = XDobjCDXFile::Open(f.table.get(), "t.cdx");
  ASSERT_FALSE(f.cdx->Corrupted());
  ASSERT_EQ(f.cdx->TagCount(), 3u);
  EXPECT_EQ(Walk(*f.cdx->FindTag("NAME")).size(), 4u);
  EXPECT_TRUE(f.cdx->FindTag("days")->Descending());
  EXPECT_EQ(f.cdx->FindTag("SUM")->KeyType(), 'N');
  EXPECT_EQ(orvex::CheckCdxFile(*f.cdx, *f.table), "");
}

TEST(CdxTags, BuildReportsProgressAndAnEmptyBuildLeavesAnEmptyRootLeaf) {
  Fixture f;
  f.Append("b", 0, true);
  f.Append("a", 0, false);
  f.Append("c", 0, true);
  f.table->GoTo(2);
  f.table->SetTextByName("NAME", "edited");  // an edit in progress survives the build
  f.table->reports.clear();
  XDobjIndexTag* tag = f.cdx->AddTag("FL", "NAME", false, true, "FLAG");
  EXPECT_EQ(f.table->reports, (std::vector<std::vector<std::int64_t>>{{-1, 1, 3},
                                                                      {1, 1, 0},
                                                                      {1, 2, 0},
                                                                      {1, 3, 0},
                                                                      {0, 0, 0},
                                                                      {-1, 2, 3},
                                                                      {2, 1, 0},
                                                                      {2, 2, 0},
                                                                      {0, 0, 0}}));
  EXPECT_EQ(Walk(*tag), (Walked{{"b", 1}, {"c", 3}}));
  EXPECT_EQ(f.table->RecNo(), 2);
  EXPECT_EQ(f.table->TextByName("NAME"), "edited");

  XDobjIndexTag* none = f.cdx->AddTag("NONE", "NAME", false, true, ".F.");
  const std::string b = f.Bytes();
  const std::size_t root = static_cast<std::size_t>(none->HeldRootPosition());
  EXPECT_EQ(Le16(b, root), 3u);
  EXPECT_EQ(Le16(b, root + 2), 0u);
  EXPECT_EQ(Le32(b, root + 4), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(b, root + 8), 0xFFFFFFFFu);
  EXPECT_EQ(Le16(b, root + 12), 488u);
  EXPECT_EQ(none->GoToKey(XDO_dBaseDBF::kFirst), 0);
}

TEST(CdxTags, StrTakesTenCharactersByDefaultInKeys) {
  Fixture f;
  f.Append("a", 12.5);
  XDobjIndexTag* tag = f.cdx->AddTag("S", "STR(SUMMA)", false, true, "");
  EXPECT_EQ(tag->KeyType(), 'C');
  EXPECT_EQ(tag->KeyLength(), 10);
  EXPECT_EQ(Walk(*tag), (Walked{{"        13", 1}}));
}

TEST(CdxTags, RefusesKeysLongerThan240BytesAndBadNames) {
  Fixture f;
  f.Append("x");
  std::string longKey = "NAME";
  for (int i = 1; i < 25; ++i) longKey += "+NAME";
  EXPECT_EQ(ErrorOf([&] { f.cdx->AddTag("LONG", longKey, false, true, ""); }),
            "Key of tag LONG is 250 bytes long; an index key must be 1 to 240 bytes");
  EXPECT_EQ(ErrorOf([&] { f.cdx->AddTag("ELEVENCHARS", "NAME", false, true, ""); }),
            "Tag name ELEVENCHARS must be 1 to 10 characters long");
  EXPECT_EQ(f.cdx->TagCount(), 0u);
  EXPECT_EQ(f.cdx->Directory()->GoToKey(XDO_dBaseDBF::kFirst), 0);  // the directory is untouched
}

TEST(CdxTags, AddingUnderAnExistingNameReplacesTheTagAndGrowsTheFile) {
  Fixture f;
  f.Append("b", 1);
  f.Append("a", 2);
  f.cdx->AddTag("K", "NAME", false, true, "");
  const std::size_t before = f.Bytes().size();
  XDobjIndexTag* k = f.cdx->AddTag("k", "SUMMA", false, true, "");
  EXPECT_GT(f.Bytes().size(), before);
  EXPECT_EQ(f.cdx->TagCount(), 1u);
  EXPECT_EQ(k->KeyType(), 'N');
  f.table->cdx = nullptr;
  f.cdx.reset();
  f.cdx = XDobjCDXFile::Open(f.table.get(), "t.cdx");
  ASSERT_EQ(f.cdx->TagCount(), 1u);
  EXPECT_EQ(f.cdx->TagAt(0)->KeyExpression(), "SUMMA");
}

TEST(CdxTags, DeletingTheLastTagLeavesTheEmptyFile) {
  Fixture f;
  f.Append("a");
  f.cdx->AddTag("A", "NAME", false, true, "");
  f.cdx->AddTag("B", "UPPER(NAME)", false, true, "");
  EXPECT_TRUE(f.cdx->DeleteTag("a"));
  EXPECT_FALSE(f.cdx->DeleteTag("a"));
  EXPECT_EQ(f.cdx->TagCount(), 1u);
  EXPECT_TRUE(f.cdx->DeleteTag("B"));
  EXPECT_EQ(f.Bytes().size(), 1536u);
  EXPECT_EQ(Le32(f.Bytes(), 0), 1024u);
}

TEST(CdxTags, ReindexRebuildsFromTheFirst1536Bytes) {
  Fixture f;
  for (int i = 0; i < 300; ++i) f.Append("n" + std::to_string((i * 37) % 300), i);
  f.cdx->AddTag("NAME", "NAME", false, true, "");
  f.cdx->AddTag("SUM", "SUMMA", false, false, "FLAG");
  const Walked names = Walk(*f.cdx->FindTag("NAME"));
  f.cdx->AddTag("NAME", "NAME", false, true, "");  // leaves unused pages behind
  f.cdx->Reindex();
  const std::string b = f.Bytes();
  EXPECT_EQ(Le32(b, 0), 1024u);
  EXPECT_EQ(Le32(b, 8), 0u);
  EXPECT_EQ(f.cdx->TagAt(0)->HeaderPosition(), 1536);
  EXPECT_EQ(Walk(*f.cdx->FindTag("NAME")), names);
  EXPECT_EQ(orvex::CheckCdxFile(*f.cdx, *f.table), "");
}

TEST(CdxTags, ARebuildCutOffPartWayKeepsEveryTagDefined) {
  Fixture f;
  for (int i = 0; i < 50; ++i) f.Append("n" + std::to_string(i), i);
  f.cdx->AddTag("NAME", "NAME", false, true, "");
  f.cdx->AddTag("SUM", "SUMMA", false, false, "FLAG");
  f.cdx->AddTag("DAY", "DTOS(DAY)", false, true, "");
  const Walked sums = Walk(*f.cdx->FindTag("SUM"));
  f.table->buildsBeforeFailure = 2;
  EXPECT_EQ(ErrorOf([&] { f.cdx->Reindex(); }), "disk failed");

  f.table->cdx = nullptr;
  f.cdx.reset();
  f.cdx = XDobjCDXFile::Open(f.table.get(), "t.cdx");
  f.table->cdx = f.cdx.get();
  ASSERT_EQ(f.cdx->TagCount(), 3u);
  EXPECT_NE(orvex::CheckCdxFile(*f.cdx, *f.table), "");  // the unbuilt trees are empty
  f.cdx->Reindex();
  EXPECT_EQ(orvex::CheckCdxFile(*f.cdx, *f.table), "");
  EXPECT_EQ(Walk(*f.cdx->FindTag("SUM")), sums);
}

// ---------------------------------------------------------------------------
// Key maintenance
// ---------------------------------------------------------------------------

TEST(CdxUpdate, AppendsEditsAndDeletionsKeepTheTagInStep) {
  Fixture f;
  XDobjIndexTag* tag = f.cdx->AddTag("NAME", "NAME", false, true, "");
  f.Append("bob");
  f.Append("amy");
  f.Append("bob");
  EXPECT_EQ(Walk(*tag), (Walked{{"amy", 2}, {"bob", 1}, {"bob", 3}}));
  f.Edit(1, [](IndexedTable& t) { t.SetTextByName("NAME", "zed"); });
  EXPECT_EQ(Walk(*tag), (Walked{{"amy", 2}, {"bob", 3}, {"zed", 1}}));

  // An edit that leaves the key alone leaves the file alone.
  const std::string before = f.Bytes();
  f.Edit(2, [](IndexedTable& t) { t.SetNumberByName("SUMMA", 7); });
  EXPECT_EQ(f.Bytes(), before);
  EXPECT_EQ(orvex::CheckCdxFile(*f.cdx, *f.table), "");
}

TEST(CdxUpdate, ForConditionAndUniqueTags) {
  Fixture f;
  XDobjIndexTag* flagged = f.cdx->AddTag("FL", "NAME", false, true, "FLAG");
  XDobjIndexTag* unique = f.cdx->AddTag("U", "NAME", true, true, "");
  f.Append("a", 0, true);
  f.Append("a", 0, true);
  f.Append("b", 0, false);
  EXPECT_EQ(Walk(*flagged), (Walked{{"a", 1}, {"a", 2}}));
  EXPECT_EQ(Walk(*unique), (Walked{{"a", 1}, {"b", 3}}));
  f.Edit(1, [](IndexedTable& t) { t.SetLogicalByName("FLAG", false); });
  EXPECT_EQ(Walk(*flagged), (Walked{{"a", 2}}));
  f.Edit(3, [](IndexedTable& t) { t.SetLogicalByName("FLAG", true); });
  EXPECT_EQ(Walk(*flagged), (Walked{{"a", 2}, {"b", 3}}));
  EXPECT_EQ(orvex::CheckCdxFile(*f.cdx, *f.table), "");
  // The record holding a unique key changes it: the key leaves the tag,
  // though record 2 still has it, and the file is still sound.
  f.Edit(1, [](IndexedTable& t) { t.SetTextByName("NAME", "c"); });
  EXPECT_EQ(Walk(*unique), (Walked{{"b", 3}, {"c", 1}}));
  EXPECT_EQ(orvex::CheckCdxFile(*f.cdx, *f.table), "");
}

TEST(CdxUpdate, SplitsKeepTheRootPositionAndGrowLeavesToTheLeft) {
  Fixture f;
  XDobjIndexTag* tag = f.cdx->AddTag("NAME", "NAME", false, true, "");
  const std::int64_t root = tag->HeldRootPosition();
  for (int i = 0; i < 200; ++i) f.Append("k" + std::to_string(1000 + i));
  EXPECT_EQ(tag->HeldRootPosition(), root);
  const std::string b = f.Bytes();
  EXPECT_EQ(Le32(b, static_cast<std::size_t>(tag->HeaderPosition())), root);
  EXPECT_EQ(Le16(b, static_cast<std::size_t>(root)), 1u);  // an interior root now
  // Walking the leaves from the first one by their right neighbours meets
  // every key in order; the last leaf has no right neighbour.
  std::uint32_t page = orvex::GetBE32(b.data() + root + 12 + 10 + 4);
  int keys = 0;
  std::uint32_t left = 0xFFFFFFFF;
  while (page != 0xFFFFFFFF) {
    ASSERT_LT(page + 512, b.size() + 1);
    EXPECT_EQ(Le32(b, page + 4), left);
    keys += Le16(b, page + 2);
    left = page;
    page = Le32(b, page + 8);
  }
  EXPECT_EQ(keys, 200);
  EXPECT_EQ(orvex::CheckCdxFile(*f.cdx, *f.table), "");
}

// Many keys added on one held path: each leaf left behind is written (and
// split) while the search moves on to the next one.
TEST(CdxUpdate, KeysAddedOnAHeldPathSplitLeavesAsTheyAreLeft) {
  Fixture f;
  char name[16];
  for (int i = 0; i < 600; ++i) {
    std::snprintf(name, sizeof name, "k%04d", i < 300 ? 2 * i : 2 * (i - 300) + 1);
    f.Append(name, 0, i < 300);
  }
  XDobjIndexTag* tag = f.cdx->AddTag("FL", "NAME", false, true, "FLAG");
  f.table->cdx = nullptr;  // the flags change behind the index's back
  for (int r = 301; r <= 600; ++r) f.Edit(r, [](IndexedTable& t) { t.SetLogicalByName("FLAG", true); });
  tag->SetUpdating(true);
  for (int r = 301; r <= 600; ++r) {
    f.table->GoTo(r);
    XDobjIndexKeyData key;
    key.SetText(f.table->TextByName("NAME"));
    key.RecNo = r;
    key.Pointer = r;
    tag->AddKey(key);
  }
  tag->SetUpdating(false);
  tag->ReleasePath();
  EXPECT_EQ(Walk(*tag).size(), 600u);
  EXPECT_EQ(orvex::CheckCdxFile(*f.cdx, *f.table), "");
}

TEST(CdxUpdate, EmptyingADeepTreeAndFillingItAgain) {
  Fixture f;
  for (int i = 0; i < 400; ++i) f.Append("k" + std::to_string(1000 + (i * 7) % 400), 0, true);
  XDobjIndexTag* tag = f.cdx->AddTag("FL", "NAME", false, true, "FLAG");
  ASSERT_EQ(Walk(*tag).size(), 400u);
  for (int r = 1; r <= 400; ++r) f.Edit(r, [](IndexedTable& t) { t.SetLogicalByName("FLAG", false); });
  EXPECT_TRUE(Walk(*tag).empty());
  EXPECT_EQ(orvex::CheckCdxFile(*f.cdx, *f.table), "");
  for (int r = 400; r >= 1; r -= 3) f.Edit(r, [](IndexedTable& t) { t.SetLogicalByName("FLAG", true); });
  EXPECT_EQ(Walk(*tag).size(), 134u);
  EXPECT_EQ(orvex::CheckCdxFile(*f.cdx, *f.table), "");
}

TEST(CdxUpdate, ChangeCounterRisesOnEveryChangeAndOthersSeeIt) {
  Fixture f(true);
  f.cdx->AddTag("NAME", "NAME", false, true, "");
  IndexedTable other(f.dir.file("t.dbf"), true);
  auto otherCdx = XDobjCDXFile::Open(&other, "t.cdx");
  EXPECT_FALSE(otherCdx->ChangedByOthers());
  const std::uint32_t before = f.cdx->ChangeCounter();
  f.Append("x");
  EXPECT_EQ(f.cdx->ChangeCounter(), before + 1);
  EXPECT_EQ(Le32(f.Bytes(), 8), before + 1);
  EXPECT_TRUE(otherCdx->ChangedByOthers());
  EXPECT_FALSE(otherCdx->ChangedByOthers());
  f.Edit(1, [](IndexedTable& t) { t.SetNumberByName("SUMMA", 3); });  // no key changed
  EXPECT_EQ(f.cdx->ChangeCounter(), before + 1);
  // The other workstation's appends go through the same file.
  other.cdx = otherCdx.get();
  other.BlankRecord();
  other.SetTextByName("NAME", "a");
  other.Append();
  f.Append("y");
  EXPECT_EQ(f.cdx->ChangeCounter(), before + 3);
  XDobjIndexTag* tag = f.cdx->FindTag("NAME");
  tag->ReleasePath();
  EXPECT_EQ(Walk(*tag), (Walked{{"a", 2}, {"x", 1}, {"y", 3}}));
}

TEST(CdxUpdate, AnExclusiveFileWritesItsRaisedCounterWhenItCloses) {
  // No other workstation reads the counter of a file opened exclusively.
  Fixture f;
  f.cdx->AddTag("NAME", "NAME", false, true, "");
  const std::uint32_t before = Le32(f.Bytes(), 8);
  f.Append("x");
  f.Append("y");
  EXPECT_EQ(f.cdx->ChangeCounter(), before + 2);
  EXPECT_EQ(Le32(f.Bytes(), 8), before);
  f.cdx->WritePendingCounter();
  EXPECT_EQ(Le32(f.Bytes(), 8), before + 2);
  f.Append("z");
  f.table->cdx = nullptr;
  f.cdx.reset();
  EXPECT_EQ(Le32(f.Bytes(), 8), before + 3);
}

TEST(CdxUpdate, LeavesWidenTheirEntriesWhenTheTableReaches65536Records) {
  for (int records : {65535, 65536}) {
    SCOPED_TRACE(records);
    Fixture f;
    f.cdx->AddTag("NAME", "NAME", false, true, "");
    f.table->cdx = nullptr;
    f.cdx.reset();
    const int recordLength = f.table->RecordLength();
    const int headerLength = f.table->HeaderLength();
    f.table.reset();
    // Other workstations' records (not in the tag), written straight into
    // the table file.
    std::string dbf = ReadFile(f.dir.file("t.dbf")).substr(0, static_cast<std::size_t>(headerLength));
    dbf.append(static_cast<std::size_t>(recordLength) * static_cast<std::size_t>(records - 1), ' ');
    dbf += '\x1A';
    WriteFile(f.dir.file("t.dbf"), dbf);
    f.table = std::make_unique<IndexedTable>(f.dir.file("t.dbf"), false);
    f.cdx = XDobjCDXFile::Open(f.table.get(), "t.cdx");
    f.table->cdx = f.cdx.get();
    f.Append("x");
    XDobjIndexTag* tag = f.cdx->FindTag("NAME");
    EXPECT_EQ(Walk(*tag), (Walked{{"x", records}}));
    const std::string b = f.Bytes();
    EXPECT_EQ(static_cast<int>(b[static_cast<std::size_t>(tag->HeldRootPosition()) + 23]),
              records > 65535 ? 4 : 3);
  }
}

TEST(CdxUpdate, ReindexOfASharedFileNeedsFullAccess) {
  Fixture f(true);
  f.Append("a");
  f.cdx->AddTag("NAME", "NAME", false, true, "");
  IndexedTable other(f.dir.file("t.dbf"), true);
  auto otherCdx = XDobjCDXFile::Open(&other, "t.cdx");
  otherCdx->LockIndex();
  EXPECT_EQ(ErrorOf([&] { f.cdx->Reindex(); }),
            "Truncate requires full access to file " + f.cdx->Disk().FileName());
  otherCdx->UnlockIndex();
  f.cdx->Reindex();
  EXPECT_EQ(Walk(*f.cdx->FindTag("NAME")), (Walked{{"a", 1}}));
}

TEST(CdxTags, RenamingFollowsTheTableName) {
  Fixture f;
  EXPECT_TRUE(f.cdx->RenameTo(f.dir.file("u.dbf")));
  EXPECT_EQ(f.cdx->IndexFileName(), "u.cdx");
  EXPECT_TRUE(std::filesystem::exists(f.dir.file("u.cdx")));
  EXPECT_FALSE(std::filesystem::exists(f.dir.file("t.cdx")));
}

// Two workstations append in turn, each holding a cursor on the tag: every
// update starts from the pages on disk and leaves nothing unwritten.
TEST(CdxUpdate, TwoWorkstationsAppendingInTurnKeepOneTree) {
  Fixture f(true);
  XDobjIndexTag* mine = f.cdx->AddTag("NAME", "NAME", false, true, "");
  OtherWorkstation other(f);
  XDobjIndexTag* theirs = other.file->FindTag("NAME");
  std::mt19937 rng(99);
  Walked model;
  for (int i = 0; i < 400; ++i) {
    const std::string name = "n" + std::to_string(rng() % 100000);
    IndexedTable& writer = i % 2 == 0 ? *f.table : other;
    if (i % 2 == 0) {  // both hold paths read before either of the next two writes
      mine->GoToKey(XDO_dBaseDBF::kFirst);
      theirs->GoToKey(XDO_dBaseDBF::kFirst);
    }
    writer.BlankRecord();
    writer.SetTextByName("NAME", name);
    writer.Append();
    model.emplace_back(name, i + 1);
  }
  std::sort(model.begin(), model.end());
  mine->ReleasePath();
  theirs->ReleasePath();
  EXPECT_EQ(Walk(*mine), model);
  EXPECT_EQ(Walk(*theirs), model);
  EXPECT_EQ(orvex::CheckCdxFile(*f.cdx, *f.table), "");
}

TEST(CdxTags, OpeningFindsTheFileBesideTheTable) {
  Fixture f;
  EXPECT_EQ(XDobjCDXFile::Open(f.table.get(), "missing"), nullptr);
  f.table->cdx = nullptr;
  f.cdx.reset();
  auto byName = XDobjCDXFile::Open(f.table.get(), " T ");  // default extension, any case
  ASSERT_TRUE(byName);
  EXPECT_EQ(byName->IndexFileName(), "t.cdx");
  EXPECT_FALSE(byName->Corrupted());
}

// A randomised run against a sorted model: appends, key edits, FOR
// conditions turning false and true, deletions (the key SUMMA > 0 gates the
// FOR tag), each batch followed by a full comparison and a check.
TEST(CdxUpdate, RandomisedRunMatchesASortedModel) {
  Fixture f;
  XDobjIndexTag* name = f.cdx->AddTag("NAME", "NAME", false, true, "");
  XDobjIndexTag* sum = f.cdx->AddTag("SUM", "SUMMA", false, false, "FLAG");
  XDobjIndexTag* live = f.cdx->AddTag("LIVE", "UPPER(NAME)", false, true, "!DELETED()");
  struct Row {
    std::string name;
    double summa;
    bool flag, deleted;
  };
  std::vector<Row> rows;
  std::mt19937 rng(12345);
  auto word = [&] {
    std::string w;
    const int n = 1 + static_cast<int>(rng() % 10);
    for (int i = 0; i < n; ++i) w += static_cast<char>('a' + rng() % (i < 2 ? 3 : 26));
    return w;
  };
  auto expectModel = [&] {
    Walked wantName, wantLive;
    std::vector<std::pair<std::string, std::int64_t>> wantSum;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto r = static_cast<std::int64_t>(i + 1);
      wantName.emplace_back(rows[i].name, r);
      if (!rows[i].deleted) {
        std::string upper = rows[i].name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        wantLive.emplace_back(upper, r);
      }
      if (rows[i].flag) wantSum.emplace_back(orvex::EncodeCdxNumber(rows[i].summa), r);
    }
    std::sort(wantName.begin(), wantName.end());
    std::sort(wantLive.begin(), wantLive.end());
    std::sort(wantSum.begin(), wantSum.end());
    std::reverse(wantSum.begin(), wantSum.end());  // a descending tag
    ASSERT_EQ(Walk(*name), wantName);
    ASSERT_EQ(Walk(*live), wantLive);
    ASSERT_EQ(Walk(*sum), wantSum);
    ASSERT_EQ(orvex::CheckCdxFile(*f.cdx, *f.table), "");
  };
  for (int batch = 0; batch < 12; ++batch) {
    for (int step = 0; step < 250; ++step) {
      const unsigned action = rows.empty() ? 0 : rng() % 10;
      if (action < 5) {
        Row row{word(), static_cast<double>(static_cast<int>(rng() % 2000) - 1000) / 4, rng() % 3 != 0,
                false};
        rows.push_back(row);
        f.Append(row.name, row.summa, row.flag);
        continue;
      }
      const int r = 1 + static_cast<int>(rng() % rows.size());
      Row& row = rows[static_cast<std::size_t>(r - 1)];
      if (action < 7) {
        row.name = word();
        f.Edit(r, [&](IndexedTable& t) { t.SetTextByName("NAME", row.name); });
      } else if (action < 9) {
        row.flag = !row.flag;
        row.summa = -row.summa;
        f.Edit(r, [&](IndexedTable& t) {
          t.SetLogicalByName("FLAG", row.flag);
          t.SetNumberByName("SUMMA", row.summa);
        });
      } else {
        row.deleted = !row.deleted;
        f.table->GoTo(r);
        if (row.deleted) {
          f.table->DeleteRecord();
        } else {
          f.table->RecallRecord();
        }
      }
    }
    expectModel();
  }
  EXPECT_GT(rows.size(), 1000u);
}

// ---------------------------------------------------------------------------
// Damaged and foreign files
// ---------------------------------------------------------------------------

TEST(CdxDamage, RootPositionOffPageMarksTheFileCorrupted) {
  TempDir keep;
  std::string copy;
  {
    Fixture f;
    f.Append("a");
    f.cdx->AddTag("NAME", "NAME", false, true, "");
    const std::int64_t header = f.cdx->TagAt(0)->HeaderPosition();
    f.table->cdx = nullptr;
    f.cdx.reset();
    std::string b = f.Bytes();
    orvex::PutLE32(b.data() + header, Le32(b, static_cast<std::size_t>(header)) + 3);
    WriteFile(f.dir.file("t.cdx"), b);
    auto reopened = XDobjCDXFile::Open(f.table.get(), "t.cdx");
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->Corrupted());
    EXPECT_FALSE(reopened->Valid());
  }
}

TEST(CdxDamage, GarbledFilesAreRefusedOrReadButNeverCrashOrLoop) {
  Fixture f;
  for (int i = 0; i < 150; ++i) f.Append("k" + std::to_string(i));
  f.cdx->AddTag("NAME", "NAME", false, true, "");
  const std::int64_t root = f.cdx->TagAt(0)->HeldRootPosition();
  f.table->cdx = nullptr;
  f.cdx.reset();
  const std::string good = f.Bytes();
  std::mt19937 rng(7);
  int refused = 0;
  for (int round = 0; round < 200; ++round) {
    std::string b = good;
    if (round % 2 == 0) {
      // A few bytes of the root and of one other node.
      for (int i = 0; i < 6; ++i) b[static_cast<std::size_t>(root + rng() % 512)] = static_cast<char>(rng());
      const std::size_t other = 1536 + 512 * (rng() % ((b.size() - 1536) / 512));
      for (int i = 0; i < 6; ++i) b[other + rng() % 512] = static_cast<char>(rng());
    } else {
      // Anywhere, headers included.
      for (int i = 0; i < 4; ++i) b[rng() % b.size()] = static_cast<char>(rng());
    }
    WriteFile(f.dir.file("t.cdx"), b);
    std::unique_ptr<XDobjCDXFile> cdx;
    try {
      cdx = XDobjCDXFile::Open(f.table.get(), "t.cdx");
    } catch (const orvex::Error&) {
      ++refused;  // a refusal with a message is a sound outcome
      continue;
    }
    if (!cdx || cdx->Corrupted() || cdx->TagCount() == 0) {
      ++refused;
      continue;
    }
    try {
      Walk(*cdx->TagAt(0));
      XDobjIndexKeyData key;
      key.SetText("k7");
      key.RecNo = -1;
      cdx->TagAt(0)->FindKey(key);
    } catch (const orvex::Error& e) {
      if (std::string(e.what()).find("is corrupted") != std::string::npos) ++refused;
    }
    if (!orvex::CheckCdxFile(*cdx, *f.table).empty()) ++refused;
  }
  EXPECT_GT(refused, 50);
}

TEST(CdxDamage, CheckFindsAMissingKey) {
  Fixture f;
  for (int i = 0; i < 20; ++i) f.Append("k" + std::to_string(i));
  f.cdx->AddTag("NAME", "NAME", false, true, "");
  // Change a record behind the index's back.
  f.table->cdx = nullptr;
  f.Edit(5, [](IndexedTable& t) { t.SetTextByName("NAME", "zz"); });
  const std::string fault = orvex::CheckCdxFile(*f.cdx, *f.table);
  EXPECT_NE(fault.find("NAME"), std::string::npos) << fault;
  EXPECT_NE(fault.find("record 5"), std::string::npos) << fault;
}

}  // namespace

// Keys near the longest allowed leave room for only two or three entries in
// an interior node, so appends and edits split interior nodes over and over.
TEST(CdxUpdate, LongKeysSplitInteriorNodesSoundly) {
  TempDir dir;
  orvex::CreateTable(dir.file("long.dbf"), {{"NAME", 'C', 200}});
  IndexedTable table(dir.file("long.dbf"), false);
  std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&table, "long.cdx", true);
  table.cdx = cdx.get();
  XDobjIndexTag* tag = cdx->AddTag("NAME", "UPPER(NAME)", false, true, "");
  std::mt19937 rng(7);
  auto name = [&rng] {
    std::string s(200, ' ');
    for (int i = 0; i < 190; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>('a' + rng() % 3);
    return s;
  };
  for (int i = 0; i < 600; ++i) {
    table.BlankRecord();
    table.SetTextByName("NAME", name());
    table.Append();
  }
  for (int i = 0; i < 300; ++i) {
    table.GoTo(static_cast<int>(1 + rng() % 600));
    table.SetTextByName("NAME", name());
    table.WriteRecord(table.RecNo());
  }
  EXPECT_EQ(Walk(*tag).size(), 600u);
  EXPECT_EQ(orvex::CheckCdxFile(*cdx, table), "");
}

// Blank records give blank keys: they store no key bytes at all, sort first,
// and split like any other key.
TEST(CdxUpdate, BlankKeysAreStoredAndWalkedFirst) {
  Fixture f;
  XDobjIndexTag* tag = f.cdx->AddTag("NAME", "NAME", false, true, "");
  for (int i = 0; i < 150; ++i) f.Append(i % 3 == 0 ? "" : "k" + std::to_string(1000 + i));
  const Walked walked = Walk(*tag);
  ASSERT_EQ(walked.size(), 150u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(walked[static_cast<std::size_t>(i)].first, "") << i;
  EXPECT_EQ(walked[50].first, "k1001");
  XDobjIndexTag* rebuilt = f.cdx->AddTag("NAME2", "NAME", false, true, "");
  EXPECT_EQ(Walk(*rebuilt), walked);
  EXPECT_EQ(orvex::CheckCdxFile(*f.cdx, *f.table), "");
}

// More distinct long keys than the sorter's trie holds: the build spills
// several runs, merges them, and the tag holds every key in order.
TEST(CdxBuild, ManyDistinctLongKeysBuildASoundTag) {
  TempDir dir;
  orvex::CreateTable(dir.file("many.dbf"), {{"CODE", 'C', 24}});
  const int count = 140000;
  {
    IndexedTable table(dir.file("many.dbf"), false);
    std::mt19937 rng(11);
    std::string code(24, ' ');
    for (int r = 1; r <= count; ++r) {
      // Distinct: a random head, then the record number.
      for (int i = 0; i < 14; ++i) code[static_cast<std::size_t>(i)] = static_cast<char>('A' + rng() % 26);
      const std::string tail = std::to_string(1000000 + r);
      code.replace(14, tail.size(), tail);
      table.BlankRecord();
      table.SetTextByName("CODE", code);
      table.Append();
    }
  }
  IndexedTable table(dir.file("many.dbf"), false);
  std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&table, "many.cdx", true);
  table.cdx = cdx.get();
  XDobjIndexTag* tag = cdx->AddTag("CODE", "CODE", false, true, "");
  const Walked walked = Walk(*tag);
  ASSERT_EQ(walked.size(), static_cast<std::size_t>(count));
  for (std::size_t i = 1; i < walked.size(); ++i) ASSERT_LT(walked[i - 1].first, walked[i].first) << i;
  EXPECT_EQ(orvex::CheckCdxFile(*cdx, table), "");
}

// ---------------------------------------------------------------------------
// Searching a tag that is kept open
// ---------------------------------------------------------------------------

// What a search leaves: its result, the flags, the current key, and where the
// cursor goes from there.
struct Found {
  std::int64_t result, next;
  bool eof, bof;
  std::string key;
  std::int64_t keyRecNo;
  bool operator==(const Found&) const = default;
};

XDobjIndexKeyData Key(const std::string& text) {
  XDobjIndexKeyData key;
  key.SetText(text);
  key.RecNo = -1;
  return key;
}

Found Search(XDobjIndexTag& tag, const std::string& text, bool exact, std::int64_t recNo = -1) {
  tag.File()->Exact = exact;
  XDobjIndexKeyData key = Key(text);
  key.RecNo = recNo;
  Found f{};
  f.result = tag.FindKey(key);
  f.eof = tag.Eof();
  f.bof = tag.Bof();
  f.key = std::string(tag.CurrentKey().Bytes());
  f.keyRecNo = tag.CurrentKey().RecNo;
  f.next = tag.GoToKey(XDO_dBaseDBF::kNext);
  return f;
}

// A tag kept open through writes of its own file (key updates, rebuilds)
// searches exactly like a copy of the file opened afresh: nothing it read
// before a write is used after it.
TEST(CdxSearch, ATagKeptOpenSearchesLikeAFreshCopyThroughWrites) {
  Fixture f;
  std::mt19937 rng(2024);
  auto name = [&] { return "k" + std::to_string(rng() % 6000); };
  for (int i = 0; i < 4000; ++i) f.Append(name());
  f.table->cdx = nullptr;
  XDobjIndexTag* held = f.cdx->AddTag("NAME", "NAME", false, true, "");
  f.table->cdx = f.cdx.get();
  const std::string copy = f.dir.file("copy.cdx");
  for (int round = 0; round < 30; ++round) {
    for (int w = 0; w < 4; ++w) {
      if (rng() % 3 == 0) {
        f.Append(name());
      } else {
        const int r = 1 + static_cast<int>(rng() % static_cast<unsigned>(f.table->RecordCount()));
        const std::string n = name();
        f.Edit(r, [&](IndexedTable& t) { t.SetTextByName("NAME", n); });
      }
    }
    if (round % 10 == 9) {
      // Records changed behind the index, then a rebuild: the tag's pages
      // take other keys at the places they had.
      f.table->cdx = nullptr;
      for (int r = 1; r <= f.table->RecordCount(); r += 3) {
        const std::string n = name();
        f.Edit(r, [&](IndexedTable& t) { t.SetTextByName("NAME", n); });
      }
      f.table->cdx = f.cdx.get();
      f.cdx->Reindex();
    }
    WriteFile(copy, f.Bytes());
    auto fresh = XDobjCDXFile::Open(f.table.get(), "copy.cdx");
    XDobjIndexTag* reference = fresh->FindTag("NAME");
    for (int q = 0; q < 30; ++q) {
      // Keys held, keys between them, beginnings of keys, keys beyond the last.
      const std::string text = q % 10 == 0 ? "z" : q % 7 == 0 ? "k1" : name();
      const bool exact = q % 2 == 0;
      // Mostly any record of the key; sometimes a given one (keys repeat).
      const std::int64_t recNo = q % 3 == 0 ? 1 + static_cast<std::int64_t>(rng() % 4000) : -1;
      EXPECT_EQ(Search(*held, text, exact, recNo), Search(*reference, text, exact, recNo))
          << round << " " << text << " " << recNo;
    }
  }
  EXPECT_EQ(orvex::CheckCdxFile(*f.cdx, *f.table), "");
}

// Long keys make a deep tree of two-entry interior nodes, far more of them
// than a tag keeps decoded once the path gives them up: while records are
// written, the upper levels are taken again from the kept nodes, the lower
// ones decoded again each time, and the tag still searches and walks exactly
// like a copy of the file opened afresh.
TEST(CdxSearch, ADeepTreeOfMoreInteriorNodesThanAreKeptSearchesLikeAFreshCopy) {
  TempDir dir;
  orvex::CreateTable(dir.file("deep.dbf"), {{"NAME", 'C', 200}});
  IndexedTable table(dir.file("deep.dbf"), false);
  std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&table, "deep.cdx", true);
  std::mt19937 rng(19);
  // Sixty letters share little with their neighbours: a leaf holds about
  // eight keys, so 12,000 records make some 1,500 leaves and as many interior
  // nodes.
  auto name = [&rng] {
    std::string s(60, ' ');
    for (char& c : s) c = static_cast<char>('a' + rng() % 26);
    return s;
  };
  std::vector<std::string> names;
  for (int i = 0; i < 12000; ++i) {
    names.push_back(name());
    table.BlankRecord();
    table.SetTextByName("NAME", names.back());
    table.Append();
  }
  XDobjIndexTag* held = cdx->AddTag("NAME", "NAME", false, true, "");
  table.cdx = cdx.get();
  const std::string copy = dir.file("copy.cdx");
  for (int round = 0; round < 6; ++round) {
    for (int w = 0; w < 150; ++w) {
      names.push_back(name());
      if (w % 2 == 0) {
        table.BlankRecord();
        table.SetTextByName("NAME", names.back());
        table.Append();
      } else {
        table.GoTo(static_cast<int>(1 + rng() % static_cast<unsigned>(table.RecordCount())));
        table.SetTextByName("NAME", names.back());
        table.WriteRecord(table.RecNo());
      }
    }
    WriteFile(copy, ReadFile(dir.file("deep.cdx")));
    auto fresh = XDobjCDXFile::Open(&table, "copy.cdx");
    XDobjIndexTag* reference = fresh->FindTag("NAME");
    for (int q = 0; q < 40; ++q) {
      // Keys written (some replaced since), their beginnings, keys between.
      const std::string& written = names[rng() % names.size()];
      const std::string text = q % 3 == 0 ? written.substr(0, 5) : q % 3 == 1 ? written : name();
      const bool exact = q % 2 == 0;
      EXPECT_EQ(Search(*held, text, exact), Search(*reference, text, exact)) << round << " " << text;
    }
    EXPECT_EQ(Walk(*held), Walk(*reference)) << round;
  }
  EXPECT_EQ(orvex::CheckCdxFile(*cdx, table), "");
}

// A search on one workstation finds what another changed just before: keys
// moved and keys added, in leaves and interior nodes it had read.
TEST(CdxSearch, AnotherWorkstationsChangesAreFoundByTheNextSearch) {
  Fixture f(true);
  for (int i = 0; i < 3000; ++i) f.Append("n" + std::to_string(i));
  f.table->cdx = nullptr;
  XDobjIndexTag* mine = f.cdx->AddTag("NAME", "NAME", false, true, "");
  f.table->cdx = f.cdx.get();
  OtherWorkstation other(f);
  f.cdx->Exact = true;
  for (int i = 0; i < 3000; i += 7) ASSERT_EQ(mine->FindKey(Key("n" + std::to_string(i))), i + 1);
  for (int i = 0; i < 3000; i += 7) {
    other.GoTo(i + 1);
    other.SetTextByName("NAME", "m" + std::to_string(i));
    other.WriteRecord(i + 1);
    EXPECT_EQ(mine->FindKey(Key("n" + std::to_string(i))), 0) << i;
    EXPECT_EQ(mine->FindKey(Key("m" + std::to_string(i))), i + 1) << i;
  }
  other.BlankRecord();
  other.SetTextByName("NAME", "n0");
  other.Append();
  EXPECT_EQ(mine->FindKey(Key("n0")), 3001);
  EXPECT_EQ(orvex::CheckCdxFile(*f.cdx, *f.table), "");
}

// A search that finds its key stands on the first entry not below it (by
// key, then by the record number asked for), and the moves from there go to
// that entry's neighbours in the tag's order, within a leaf and across
// leaves, exact or not, also after another search has passed.
TEST(CdxSearch, MovesFromAFoundKeyGoToItsNeighbours) {
  Fixture f;
  std::mt19937 rng(77);
  auto name = [&] {
    const unsigned n = rng() % 900;
    return "k" + std::to_string(n) + (n % 5 == 0 ? "" : std::string(rng() % 3, 'x'));
  };
  for (int i = 0; i < 3000; ++i) f.Append(name());
  f.table->cdx = nullptr;
  XDobjIndexTag* tag = f.cdx->AddTag("NAME", "NAME", false, true, "");
  f.table->cdx = f.cdx.get();
  const Walked order = Walk(*tag);
  ASSERT_EQ(order.size(), 3000u);
  for (int q = 0; q < 400; ++q) {
    const std::string text = q % 9 == 0 ? "k" + std::to_string(rng() % 90) : name();
    const bool exact = q % 2 == 0;
    // Sometimes the record of an entry of the key, which then names that entry.
    std::int64_t recNo = -1;
    if (exact && q % 3 == 0) {
      for (const auto& [k, r] : order) {
        if (k == text && rng() % 2 == 0) recNo = r;
      }
    }
    std::size_t at = 0;
    int c = 1;
    for (; at < order.size(); ++at) {
      c = orvex::CompareKeyBytes(text, order[at].first, true, exact ? -1 : 0);
      if (c == 0 && recNo != -1) c = order[at].second < recNo ? 1 : order[at].second > recNo ? -1 : 0;
      if (c <= 0) break;
    }
    if (c != 0) continue;  // keys that are not there are searched on the path
    const int move = static_cast<int>(rng() % 3);
    tag->File()->Exact = exact;
    XDobjIndexKeyData key = Key(text);
    key.RecNo = recNo;
    ASSERT_EQ(tag->FindKey(key), order[at].second) << text << " " << recNo;
    EXPECT_EQ(std::string(tag->CurrentKey().Bytes()), order[at].first);
    if (move == 0) {
      const std::int64_t next = tag->GoToKey(XDO_dBaseDBF::kNext);
      EXPECT_EQ(next, at + 1 < order.size() ? order[at + 1].second : 0) << text;
    } else if (move == 1) {
      const std::int64_t prior = tag->GoToKey(XDO_dBaseDBF::kPrevious);
      EXPECT_EQ(prior, at > 0 ? order[at - 1].second : 0) << text;
    } else {
      EXPECT_EQ(tag->GoToKey(XDO_dBaseDBF::kCurrent), order[at].second) << text;
      EXPECT_EQ(tag->SyncToRecord(order[at].second), order[at].second);
    }
  }
}

// The key a search found is removed by another workstation before the cursor
// moves: the move goes on from the place the key had.
TEST(CdxSearch, MovesFromAKeyAnotherWorkstationRemovedGoOnFromItsPlace) {
  Fixture f(true);
  for (int i = 0; i < 2000; ++i) f.Append("n" + std::to_string(10000 + i));
  f.table->cdx = nullptr;
  XDobjIndexTag* mine = f.cdx->AddTag("NAME", "NAME", false, true, "");
  f.table->cdx = f.cdx.get();
  OtherWorkstation other(f);
  f.cdx->Exact = true;
  for (int i = 100; i < 1900; i += 150) {
    for (int direction : {1, -1}) {
      ASSERT_EQ(mine->FindKey(Key("n" + std::to_string(10000 + i))), i + 1);
      other.GoTo(i + 1);
      other.SetTextByName("NAME", "z" + std::to_string(i));
      other.WriteRecord(i + 1);
      if (direction > 0) {
        EXPECT_EQ(mine->GoToKey(XDO_dBaseDBF::kNext), i + 2) << i;
      } else {
        EXPECT_EQ(mine->GoToKey(XDO_dBaseDBF::kPrevious), i) << i;
      }
      other.GoTo(i + 1);
      other.SetTextByName("NAME", "n" + std::to_string(10000 + i));
      other.WriteRecord(i + 1);
    }
  }
  EXPECT_EQ(orvex::CheckCdxFile(*f.cdx, *f.table), "");
}

// Node pages kept in memory are a copy of the file only while the change
// counter stands: another program that rewrites a leaf in place and raises the
// counter, as the format's writers do, is seen by the next search, whatever
// this handle kept.
TEST(CdxSearch, ALeafRewrittenByAnotherProgramIsSeenAfterItsCounterRises) {
  Fixture f(true);
  for (int i = 0; i < 20; ++i) f.Append("a" + std::to_string(i));
  f.table->cdx = nullptr;
  XDobjIndexTag* tag = f.cdx->AddTag("NAME", "NAME", false, true, "");
  f.cdx->Exact = true;
  for (int pass = 0; pass < 2; ++pass) ASSERT_EQ(tag->FindKey(Key("a5")), 6);
  ASSERT_GT(f.cdx->PageCache().PageCount(), 0u);  // the root leaf is kept
  const std::int64_t root = tag->HeldRootPosition();

  // The other program's leaf: "a5" of record 6 became "b5".
  std::vector<std::pair<std::string, std::uint32_t>> keys;
  for (int i = 0; i < 20; ++i) keys.emplace_back((i == 5 ? "b" : "a") + std::to_string(i), i + 1);
  std::sort(keys.begin(), keys.end());
  orvex::CdxLeafPacker packer(orvex::LeafLayoutFor(10, 20), 10, ' ');
  packer.Reset();
  for (const auto& key : keys) ASSERT_TRUE(packer.Add(key.first, key.second));
  f.PutLeafPage(root, packer, /*raiseCounter=*/true);

  EXPECT_EQ(tag->FindKey(Key("a5")), 0);
  EXPECT_EQ(tag->FindKey(Key("b5")), 6);
  EXPECT_EQ(tag->FindKey(Key("a6")), 7);
}

// The kept pages change what is read, never what is written: one workload
// of appends, edits and deletions over two tags, with no pages kept, with a
// budget so small that pages are given up all the time, and with the
// default, writes the same bytes and walks the same keys, exclusive and
// shared.
TEST(CdxUpdate, KeptPagesLeaveTheFileAsWrittenWithoutThem) {
  struct Case {
    std::size_t budget;
    bool shared;
  };
  const Case cases[] = {{0, false}, {8 * 512, false}, {XDobjIndexFile::kDefaultPageCacheBytes, false},
                        {0, true},  {8 * 512, true},  {XDobjIndexFile::kDefaultPageCacheBytes, true}};
  std::string reference;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.budget) + (c.shared ? " shared" : " exclusive"));
    Fixture f(c.shared);
    f.cdx->SetPageCacheBytes(c.budget);
    XDobjIndexTag* name = f.cdx->AddTag("NAME", "NAME", false, true, "");
    f.cdx->AddTag("SUM", "SUMMA", false, true, "FLAG");
    std::mt19937 rng(77);
    Walked model;
    for (int step = 0; step < 1500; ++step) {
      const unsigned action = model.empty() ? 0 : rng() % 4;
      std::string key = std::to_string(rng() % 100000);
      if (action < 3) {
        f.Append(key, static_cast<double>(rng() % 50), rng() % 2 == 0);
        model.emplace_back(key, static_cast<std::int64_t>(model.size() + 1));
      } else {
        const std::size_t at = rng() % model.size();
        model[at].first = key;
        f.Edit(static_cast<int>(at + 1), [&](IndexedTable& t) { t.SetTextByName("NAME", key); });
      }
      if (step % 500 == 499) {
        Walked sorted = model;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(Walk(*name), sorted) << step;
      }
    }
    ASSERT_EQ(orvex::CheckCdxFile(*f.cdx, *f.table), "");
    f.cdx.reset();  // an exclusive file writes its counter as it closes
    std::string bytes = f.Bytes();
    if (reference.empty()) {
      reference = bytes;
    } else {
      EXPECT_TRUE(bytes == reference) << bytes.size() << " bytes against " << reference.size();
    }
  }
}

// A rebuild writes the tag's root leaf again at the page it had, with other
// keys; the tag kept open searches the new keys.
TEST(CdxSearch, ARebuildUnderAHeldTagIsSearched) {
  Fixture f;
  for (int i = 0; i < 20; ++i) f.Append("a" + std::to_string(i));
  XDobjIndexTag* held = f.cdx->AddTag("NAME", "NAME", false, true, "");
  f.cdx->Exact = true;
  const std::int64_t root = held->HeldRootPosition();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(held->FindKey(Key("a5")), 6);
  f.table->cdx = nullptr;  // records changed behind the index
  for (int r = 1; r <= 20; ++r) {
    f.Edit(r, [&](IndexedTable& t) { t.SetTextByName("NAME", "b" + std::to_string(r - 1)); });
  }
  f.table->cdx = f.cdx.get();
  f.cdx->Reindex();
  ASSERT_EQ(held->HeldRootPosition(), root);
  EXPECT_EQ(held->FindKey(Key("a5")), 0);
  EXPECT_EQ(held->FindKey(Key("b5")), 6);
}

TEST(CdxSearch, ALeafWrittenOutOfOrderIsWalkedNotHalved) {
  // A leaf is searched by halving only when its keys were found ascending as
  // it was decoded. In this leaf from another writer "zulu" stands out of
  // order: the walk stops there, so "charlie" behind it is not found, where
  // halving would find it. Keys before the fault are found either way.
  const std::vector<std::pair<std::string, std::uint32_t>> keys = {{"alpha", 1},   {"zulu", 2},  {"bravo", 3},
                                                                   {"charlie", 4}, {"delta", 5}, {"echo", 6}};
  Fixture f;
  for (const auto& key : keys) f.Append(key.first);
  XDobjIndexTag* tag = f.cdx->AddTag("NAME", "NAME", false, true, "");
  const std::int64_t root = tag->HeldRootPosition();
  f.cdx.reset();
  f.table->cdx = nullptr;
  orvex::CdxLeafPacker packer(orvex::LeafLayoutFor(10, 100), 10, ' ');
  packer.Reset();
  for (const auto& key : keys) ASSERT_TRUE(packer.Add(key.first, key.second));
  f.PutLeafPage(root, packer);
  f.Reopen();
  XDobjIndexTag* read = f.cdx->FindTag("NAME");
  ASSERT_NE(read, nullptr);
  for (int pass = 0; pass < 2; ++pass) {  // the leaf read afresh, then kept
    SCOPED_TRACE(pass);
    EXPECT_EQ(read->FindKey(Key("alpha")), 1);
    EXPECT_EQ(read->FindKey(Key("zulu")), 2);
    EXPECT_EQ(read->FindKey(Key("charlie")), 0);
  }
}
