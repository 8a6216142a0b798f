// The key sorter: order of retrieval, unique and descending retrieval, the
// entry forms of each value type, spilling to several runs, and its errors.
#include "engine/storage/xd6_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_error.h"
#include "tests/engine/dbf_bytes.h"
#include "tests/support/test_support.h"

namespace {

struct Out {
  orvex::VariantType type;
  std::string bytes;
  std::int32_t record;
};

std::vector<Out> Drain(TxdSort& sort) {
  std::vector<Out> out;
  TxdVariant value;
  std::int32_t record = 0;
  while (sort.NextSortKey(value, record)) {
    out.push_back({value.Type(), std::string(value.Bytes()), record});
  }
  return out;
}

TxdVariant Text(std::string_view s) {
  TxdVariant v;
  v.SetText(s);
  return v;
}

TxdVariant Raw(std::string_view s) {
  TxdVariant v;
  v.SetRaw(s);
  return v;
}

TxdVariant Number(double x) {
  TxdVariant v;
  v.SetNumber(x);
  return v;
}

std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ECorvaneError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(TxdSortTest, EqualKeysComeOutInRecordOrderAndUniqueKeepsTheFirst) {
  const std::vector<std::int32_t> order = {7, 3, 10, 1, 5, 9, 2, 8, 6, 4};
  for (bool unique : {false, true}) {
    TxdSort sort(20, nullptr, true, unique);
    sort.AddSortKey(Text("ZZZ"), 11);
    for (std::int32_t r : order) sort.AddSortKey(Text("SAME KEY  "), r);
    sort.AddSortKey(Text("AAA"), 12);
    std::vector<Out> out = Drain(sort);
    std::vector<std::pair<std::string, std::int32_t>> got;
    for (const Out& o : out) got.emplace_back(o.bytes, o.record);
    std::vector<std::pair<std::string, std::int32_t>> want = {{"AAA", 12}};
    for (std::int32_t r = 1; r <= (unique ? 1 : 10); ++r) want.emplace_back("SAME KEY", r);
    want.emplace_back("ZZZ", 11);
    EXPECT_EQ(got, want) << "unique " << unique;
    EXPECT_EQ(sort.Count(), 12);
  }
}

TEST(TxdSortTest, TheSameKeyAndRecordAddedTwiceIsNotLost) {
  TxdSort sort(10, nullptr, true, false);
  sort.AddSortKey(Text("B"), 2);
  sort.AddSortKey(Text("A"), 1);
  sort.AddSortKey(Text("B"), 2);
  std::vector<Out> out = Drain(sort);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].bytes + out[1].bytes + out[2].bytes, "ABB");
}

TEST(TxdSortTest, ErrorsAndTheirMessages) {
  EXPECT_EQ(MessageOf([] { TxdSort s(252, nullptr, true, false); }),
            "Sort key length must be 1-251 bytes, is 252");
  EXPECT_EQ(MessageOf([] { TxdSort s(0, nullptr, true, false); }),
            "Sort key length must be 1-251 bytes, is 0");
  EXPECT_NO_THROW(TxdSort(251, nullptr, true, false));

  TxdSort sort(5, nullptr, true, false);
  EXPECT_EQ(MessageOf([&] { sort.AddSortKey(Text("123456"), 1); }),
            "Sort key length must be 1-5 bytes, is 6");
  EXPECT_EQ(MessageOf([&] { sort.AddSortKey(Number(1), 1); }), "Sort key length must be 1-5 bytes, is 8");
  TxdVariant logical;
  logical.SetLogical(true);
  EXPECT_EQ(MessageOf([&] { sort.AddSortKey(logical, 1); }), "Variant type cannot be sorted");
  EXPECT_EQ(MessageOf([&] { sort.AddSortKey(TxdVariant(), 1); }), "Variant type cannot be sorted");

  sort.AddSortKey(Text("B"), 1);
  TxdVariant value;
  std::int32_t record = 0;
  ASSERT_TRUE(sort.NextSortKey(value, record));
  EXPECT_EQ(MessageOf([&] { sort.AddSortKey(Text("A"), 2); }),
            "Cannot add sort keys after beginning retrieval");
  EXPECT_FALSE(sort.NextSortKey(value, record));
  EXPECT_EQ(sort.Count(), 1);
}

TEST(TxdSortTest, NumbersInNumericOrderBothWaysAndRebuiltExactly) {
  const std::vector<double> values = {1.0, -1.0,  0.0,     -2.5,         -2.0,       2.0,
                                      2.5, 1e300, -1e-300, 1.0000000001, 1234567.89, -0.5};
  for (bool ascending : {true, false}) {
    TxdSort sort(8, nullptr, ascending, false);
    for (std::size_t i = 0; i < values.size(); ++i) {
      sort.AddSortKey(Number(values[i]), static_cast<std::int32_t>(i + 1));
    }
    std::vector<double> want = values;
    std::sort(want.begin(), want.end());
    if (!ascending) std::reverse(want.begin(), want.end());
    std::vector<double> got;
    for (const Out& o : Drain(sort)) {
      ASSERT_EQ(o.type, orvex::VariantType::Number);
      TxdVariant v;
      v.SetRaw(o.bytes);
      got.push_back(v.AsNumber());
    }
    EXPECT_EQ(got, want) << "ascending " << ascending;
  }
}

TEST(TxdSortTest, DatesAndRawKeysKeepTheirTypes) {
  TxdSort sort(12, nullptr, true, false);
  TxdVariant date;
  for (int day : {2444240, 2415021, 2451604}) {
    date.SetDate(day);
    sort.AddSortKey(date, day % 100);
  }
  sort.AddSortKey(Raw(std::string("\x80\x01", 2)), 50);
  std::vector<Out> out = Drain(sort);
  ASSERT_EQ(out.size(), 4u);
  // Raw entries are bytes, dates big-endian day numbers: 0x80... sorts last.
  std::vector<int> days;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(out[i].type, orvex::VariantType::Date);
    TxdVariant v;
    v.SetRaw(out[i].bytes);
    days.push_back(v.AsDate());
  }
  EXPECT_EQ(days, (std::vector<int>{2415021, 2444240, 2451604}));
  EXPECT_EQ(out[3].type, orvex::VariantType::Raw);
  EXPECT_EQ(out[3].bytes, std::string("\x80\x01", 2));
  EXPECT_EQ(out[3].record, 50);
}

// Keys from a small alphabet share long prefixes, so insertions pass through
// packed nodes, unpack them and insert before, between and after siblings.
// Bytes of the alphabet stand above every record-number byte, so byte order
// of the entries is (key, record number) order.
std::vector<std::pair<std::string, std::int32_t>> RandomKeys(std::mt19937& rng, int count, int minLength,
                                                             int maxLength, char lastLetter) {
  std::uniform_int_distribution<int> length(minLength, maxLength);
  std::uniform_int_distribution<int> letter('a', lastLetter);
  std::vector<std::pair<std::string, std::int32_t>> keys;
  for (int i = 0; i < count; ++i) {
    std::string key(static_cast<std::size_t>(length(rng)), ' ');
    for (char& c : key) c = static_cast<char>(letter(rng));
    keys.emplace_back(std::move(key), i + 1);
  }
  std::shuffle(keys.begin(), keys.end(), rng);
  return keys;
}

TEST(TxdSortTest, RandomKeysComeOutAsStdSortOrdersThem) {
  // Short keys of five letters; and keys of up to the longest entry from two
  // letters, which fill the node blocks and spill several runs with keys
  // that end right at a block's last nodes.
  struct Shape {
    int count, minLength, maxLength;
    char lastLetter;
  };
  std::mt19937 rng(20240917);
  for (const Shape& shape : {Shape{3000, 0, 12, 'e'}, Shape{6000, 200, 251, 'b'}}) {
    for (bool ascending : {true, false}) {
      for (bool unique : {false, true}) {
        auto keys = RandomKeys(rng, shape.count, shape.minLength, shape.maxLength, shape.lastLetter);
        TxdSort sort(shape.maxLength, nullptr, ascending, unique);
        sort.SetMemoryBudget(64 * 1024);  // the long keys go to several runs
        for (const auto& [key, record] : keys) sort.AddSortKey(Raw(key), record);

        auto want = keys;
        std::sort(want.begin(), want.end());
        if (!ascending) std::reverse(want.begin(), want.end());
        if (unique) {
          auto sameKey = [](const auto& a, const auto& b) { return a.first == b.first; };
          want.erase(std::unique(want.begin(), want.end(), sameKey), want.end());
        }
        std::vector<std::pair<std::string, std::int32_t>> got;
        for (const Out& o : Drain(sort)) got.emplace_back(o.bytes, o.record);
        EXPECT_TRUE(got == want) << "ascending " << ascending << " unique " << unique << " length "
                                 << shape.maxLength;
        if (shape.maxLength == 251) {
          EXPECT_GT(sort.RunCount(), 1u);
        }
      }
    }
  }
}

TEST(TxdSortTest, ManyDistinctLongKeysSpillToSeveralRunsAndMergeInOrder) {
  // 140,000 distinct keys of 24 bytes: within a small memory budget they go
  // to several runs merged back; within the default one they are sorted in
  // memory, on several threads when the machine has them. A descending sort
  // of the first 60,000 spills too.
  std::mt19937 rng(7);
  std::vector<std::pair<std::string, std::int32_t>> keys;
  std::uniform_int_distribution<int> letter('A', 'Z');
  for (std::int32_t r = 1; r <= 140000; ++r) {
    std::string key(24, ' ');
    for (char& c : key) c = static_cast<char>(letter(rng));
    keys.emplace_back(std::move(key), r);
  }
  for (const bool spill : {true, false}) {
    for (bool ascending : {true, false}) {
      auto want = keys;
      if (!ascending) want.resize(60000);
      TxdSort sort(24, nullptr, ascending, false);
      if (spill) sort.SetMemoryBudget(256 * 1024);
      for (const auto& [key, record] : want) sort.AddSortKey(Text(key), record);
      if (spill) {
        EXPECT_GT(sort.RunCount(), 1u);
      } else {
        EXPECT_EQ(sort.RunCount(), 0u);
      }

      std::sort(want.begin(), want.end());
      if (!ascending) std::reverse(want.begin(), want.end());
      std::vector<std::pair<std::string, std::int32_t>> got;
      got.reserve(want.size());
      for (const Out& o : Drain(sort)) got.emplace_back(o.bytes, o.record);
      EXPECT_TRUE(got == want) << "ascending " << ascending << ": " << got.size() << " keys";
    }
  }
}

TEST(TxdSortTest, ExpectedKeysOfMixedLengthsWithEscapedBytesComeOutInOrder) {
  // 100,000 raw keys of 1 to 30 bytes from 0x00, 0x01, 'a' and 'b', the
  // sorter told of them beforehand: sorted in memory (on several threads,
  // slices of them while keys still come, the entries then laid out in
  // order), spilled within a small budget, and spilled within a budget that
  // holds more than a slice sorted early.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> length(1, 30);
  const char alphabet[] = {'\x00', '\x01', 'a', 'b'};
  std::uniform_int_distribution<int> letter(0, 3);
  std::vector<std::pair<std::string, std::int32_t>> keys;
  for (std::int32_t r = 1; r <= 100000; ++r) {
    std::string key(static_cast<std::size_t>(length(rng)), ' ');
    for (char& c : key) c = alphabet[letter(rng)];
    keys.emplace_back(std::move(key), r);
  }
  auto want = keys;
  std::sort(want.begin(), want.end());
  for (const std::size_t budget : {std::size_t{0}, std::size_t{256} << 10, std::size_t{3} << 20}) {
    const bool spill = budget > 0;
    TxdSort sort(30, nullptr, true, false);
    if (spill) sort.SetMemoryBudget(budget);
    sort.ExpectKeys(keys.size(), 30);
    for (const auto& [key, record] : keys) sort.AddSortKey(Raw(key), record);
    EXPECT_EQ(sort.RunCount() > 0, spill) << budget;
    std::vector<std::pair<std::string, std::int32_t>> got;
    got.reserve(want.size());
    for (const Out& o : Drain(sort)) got.emplace_back(o.bytes, o.record);
    EXPECT_TRUE(got == want) << "budget " << budget << ": " << got.size() << " keys";
  }
}

TEST(TxdSortTest, TextKeysLoseTrailingBlanksAndPrefixesSortFirst) {
  TxdSort sort(10, nullptr, true, false);
  sort.AddSortKey(Text("AB!"), 1);
  sort.AddSortKey(Text("AB   "), 2);
  sort.AddSortKey(Text("A B"), 3);
  sort.AddSortKey(Text("    "), 4);
  sort.AddSortKey(Text(""), 5);
  std::vector<std::pair<std::string, std::int32_t>> got;
  for (const Out& o : Drain(sort)) {
    EXPECT_EQ(o.type, orvex::VariantType::Text);
    got.emplace_back(o.bytes, o.record);
  }
  const std::vector<std::pair<std::string, std::int32_t>> want = {
      {"", 4}, {"", 5}, {"A B", 3}, {"AB", 2}, {"AB!", 1}};
  EXPECT_EQ(got, want);
}

TEST(TxdSortTest, CollationTableOrdersBytesByWeight) {
  // Weights that put lower-case letters before upper-case ones.
  std::uint8_t collation[256];
  for (int i = 0; i < 256; ++i) collation[i] = static_cast<std::uint8_t>(i);
  for (int c = 'a'; c <= 'z'; ++c) collation[c] = static_cast<std::uint8_t>(c - 'a' + 1);
  TxdSort sort(4, collation, true, false);
  sort.AddSortKey(Text("A"), 1);
  sort.AddSortKey(Text("b"), 2);
  sort.AddSortKey(Text("a"), 3);
  sort.AddSortKey(Text("B"), 4);
  std::string order;
  for (const Out& o : Drain(sort)) order += o.bytes;
  EXPECT_EQ(order, "abAB");
}

}  // namespace

// ---- XDobjSortCDX: trees written from the bottom up ---------------------------

namespace {

using orvex::test::DbfImage;
using orvex::test::FieldSpec;
using orvex::test::TempDir;

// One node as the file holds it: the common header and, for leaves, the
// free bytes and the entry width; for interior nodes the entries.
struct RawNode {
  std::int64_t position = 0;
  int attributes = 0;
  int count = 0;
  std::int64_t left = 0;
  std::int64_t right = 0;
  int freeBytes = 0;
  int bytesPerEntry = 0;
  std::vector<std::string> keys;       // interior: keys as stored
  std::vector<std::uint32_t> recNos;   // interior: record numbers
  std::vector<std::int64_t> children;  // interior: child pages
};

std::int64_t Neighbour(std::uint32_t v) {
  return v == 0xFFFFFFFFu ? -1 : static_cast<std::int64_t>(v);
}

RawNode ReadRawNode(const std::string& file, std::int64_t position, int keyLength) {
  RawNode n;
  n.position = position;
  const auto* p = reinterpret_cast<const std::uint8_t*>(file.data()) + position;
  n.attributes = orvex::GetLE16(p);
  n.count = orvex::GetLE16(p + 2);
  n.left = Neighbour(orvex::GetLE32(p + 4));
  n.right = Neighbour(orvex::GetLE32(p + 8));
  if (n.attributes >= 2) {
    n.freeBytes = orvex::GetLE16(p + 12);
    n.bytesPerEntry = p[23];
    return n;
  }
  for (int i = 0; i < n.count; ++i) {
    const std::uint8_t* e = p + 12 + i * (keyLength + 8);
    n.keys.emplace_back(reinterpret_cast<const char*>(e), static_cast<std::size_t>(keyLength));
    n.recNos.push_back(orvex::GetBE32(e + keyLength));
    n.children.push_back(orvex::GetBE32(e + keyLength + 4));
  }
  return n;
}

struct Key {
  std::string bytes;  // stored form
  std::int32_t recNo;
};

// A table with one field F and a CDX file with the tag T on it. The key
// expression is a constant of the key's type and length: the tests write
// their own keys into the tree.
struct Built {
  TempDir dir;
  std::unique_ptr<XDO_dBaseFld> table;
  std::unique_ptr<XDobjCDXFile> cdx;
  XDobjCDXTag* tag = nullptr;

  Built(const FieldSpec& field, const std::vector<std::string>& values, const std::string& keyExpr,
        const std::string& forExpr = "") {
    DbfImage image(0x03, {field});
    for (const std::string& v : values) image.Add({v});
    orvex::test::WriteFile(dir.file("t.dbf"), image.Bytes());
    table = std::make_unique<XDO_dBaseFld>(dir.file("t.dbf"), false, true);
    cdx = XDobjCDXFile::Open(table.get(), "t.cdx", true, true);
    tag = static_cast<XDobjCDXTag*>(cdx->AddTag("T", keyExpr, false, true, forExpr));
  }

  // Rebuilds the tree of the tag from keys with the builder under test.
  void Rebuild(const std::vector<Key>& keys) {
    tag->ReleasePath();
    {
      XDobjSortCDX sorter(tag);
      TxdVariant key;
      for (const Key& k : keys) {
        if (tag->KeyType() == 'C') {
          key.SetText(k.bytes);
        } else {
          key.SetRaw(k.bytes);
        }
        sorter.AddSortKey(key, k.recNo);
      }
      sorter.BuildFromSorted();
    }
    tag->WriteTagHeader();
  }

  std::vector<Key> Walk() {
    std::vector<Key> out;
    for (std::int64_t r = tag->GoToKey(XDO_dBaseDBF::kFirst); !tag->Eof();
         r = tag->GoToKey(XDO_dBaseDBF::kNext)) {
      out.push_back({std::string(tag->CurrentKey().Bytes()), static_cast<std::int32_t>(r)});
    }
    tag->ReleasePath();
    return out;
  }
};

// Checks the levels below the root: neighbours link each level from left to
// right, the last node of every level has no right neighbour, every leaf but
// the last was closed only when the next key did not fit, every interior node but the
// last of its level is full, and each interior entry holds the last key of
// its child. Returns the leaves' key counts in order.
std::vector<int> CheckTree(const std::string& file, XDobjCDXTag& tag, const std::vector<Key>& walked) {
  const int keyLength = tag.KeyLength();
  std::vector<std::int64_t> level = {tag.HeldRootPosition()};
  std::vector<int> leafCounts;
  std::size_t keysBefore = 0;  // keys of the leaves checked so far
  bool root = true;
  while (!level.empty()) {
    std::vector<RawNode> nodes;
    for (std::int64_t pos : level) nodes.push_back(ReadRawNode(file, pos, keyLength));
    std::vector<std::int64_t> below;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const RawNode& n = nodes[i];
      SCOPED_TRACE("node at " + std::to_string(n.position));
      EXPECT_EQ(n.left, i == 0 ? -1 : nodes[i - 1].position);
      EXPECT_EQ(n.right, i + 1 == nodes.size() ? -1 : nodes[i + 1].position);
      const bool leaf = n.attributes >= 2;
      EXPECT_EQ(n.attributes, (leaf ? 2 : 0) + (root ? 1 : 0));
      if (leaf) {
        leafCounts.push_back(n.count);
        keysBefore += static_cast<std::size_t>(n.count);
        if (i + 1 < nodes.size() && keysBefore < walked.size() && keysBefore > 0) {
          // The next key, after this leaf's last, would not have fitted.
          const std::string& last = walked[keysBefore - 1].bytes;
          const std::string& next = walked[keysBefore].bytes;
          std::size_t shared = 0;
          while (shared < last.size() && shared < next.size() && last[shared] == next[shared]) ++shared;
          EXPECT_GT(static_cast<int>(next.size() - shared) + n.bytesPerEntry, n.freeBytes);
        }
      } else {
        if (i + 1 < nodes.size()) {
          EXPECT_EQ(n.count, tag.InteriorCapacity());
        }
        below.insert(below.end(), n.children.begin(), n.children.end());
      }
    }
    if (!below.empty() && nodes[0].attributes < 2) {
      // Interior entries: the last key of each child's subtree, checked at
      // the level right above the leaves through the leaf key counts.
      const RawNode first = ReadRawNode(file, below[0], keyLength);
      if (first.attributes >= 2) {
        std::size_t end = 0;
        std::size_t child = 0;
        for (const RawNode& n : nodes) {
          for (int e = 0; e < n.count; ++e, ++child) {
            end += static_cast<std::size_t>(ReadRawNode(file, below[child], keyLength).count);
            if (end > walked.size()) {
              ADD_FAILURE() << "leaves hold more keys than the tag walk gave";
              return leafCounts;
            }
            const Key& last = walked[end - 1];
            EXPECT_EQ(n.recNos[static_cast<std::size_t>(e)], static_cast<std::uint32_t>(last.recNo));
            std::string padded = last.bytes;
            padded.resize(static_cast<std::size_t>(keyLength), tag.FillByte());
            EXPECT_EQ(n.keys[static_cast<std::size_t>(e)], padded);
          }
        }
      }
    }
    level = below;
    root = false;
  }
  return leafCounts;
}

std::string RandomText(std::mt19937& rng, std::size_t length) {
  std::uniform_int_distribution<int> letter('A', 'Z');
  std::string s(length, ' ');
  for (char& c : s) c = static_cast<char>(letter(rng));
  return s;
}

TEST(XDobjSortCDXTest, TreesOfEverySizeAreLinkedLevelByLevelAndHoldEveryKeyInOrder) {
  std::mt19937 rng(99);
  std::vector<std::string> values;
  for (int r = 0; r < 3000; ++r) values.push_back(RandomText(rng, 5 + rng() % 36));
  Built b({"F", 'C', 40}, {values[0]}, "\"" + std::string(40, 'A') + "\"");
  ASSERT_EQ(b.tag->KeyLength(), 40);

  // From one key to four levels (a leaf holds about ten such keys, an
  // interior node ten entries); the small sizes include a leaf closed by
  // the last key of the build.
  for (std::size_t n : {1u, 2u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 120u, 3000u}) {
    SCOPED_TRACE("keys " + std::to_string(n));
    std::vector<Key> keys;
    for (std::size_t i = 0; i < n; ++i) keys.push_back({values[i], static_cast<std::int32_t>(i + 1)});
    keys.push_back({values[0], static_cast<std::int32_t>(n + 1)});  // an equal key, later record
    b.Rebuild(keys);

    std::vector<Key> want = keys;
    std::sort(want.begin(), want.end(), [](const Key& x, const Key& y) {
      return std::tie(x.bytes, x.recNo) < std::tie(y.bytes, y.recNo);
    });
    std::vector<Key> got = b.Walk();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].bytes, want[i].bytes) << i;
      ASSERT_EQ(got[i].recNo, want[i].recNo) << i;
    }
    std::vector<int> leafCounts = CheckTree(orvex::test::ReadFile(b.dir.file("t.cdx")), *b.tag, got);
    int total = 0;
    for (int c : leafCounts) total += c;
    EXPECT_EQ(total, static_cast<int>(want.size()));
    if (n == 3000) {
      EXPECT_GT(leafCounts.size(), 100u);
    }
  }
}

TEST(XDobjSortCDXTest, NumericKeysFollowTheTagsByteOrderWhateverTheRecordNumbers) {
  // 1.0 is stored as BF F0 and 1.0000000001 as BF F0 00 00 00 06 DF 38: with
  // the record number simply appended, record 3000 of the shorter key would
  // sort after the longer key.
  Built b({"F", 'N', 12, 2}, {"1"}, "1.5");
  ASSERT_EQ(b.tag->KeyType(), 'N');
  const std::vector<std::pair<double, std::int32_t>> values = {
      {1.0, 3000}, {1.0000000001, 2000}, {1.0, 5}, {-2.0, 7}, {-2.5, 8}, {0.0, 9}, {65536.0, 4000}};
  std::vector<Key> keys;
  for (const auto& [x, r] : values) keys.push_back({orvex::EncodeCdxNumber(x), r});
  b.Rebuild(keys);
  {
    XDobjSortCDX sorter(b.tag);
    EXPECT_EQ(MessageOf([&] { sorter.AddSortKey(Raw(std::string(9, '\x80')), 1); }),
              "Sort key length must be 1-8 bytes, is 9");
  }

  std::vector<Key> want = keys;
  std::sort(want.begin(), want.end(), [](const Key& x, const Key& y) {
    return std::tie(x.bytes, x.recNo) < std::tie(y.bytes, y.recNo);  // bytes, prefix first
  });
  std::vector<Key> got = b.Walk();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].bytes, want[i].bytes) << i;
    EXPECT_EQ(got[i].recNo, want[i].recNo) << i;
  }
}

TEST(XDobjSortCDXTest, UniqueTagKeepsTheFirstRecordOfEachKey) {
  const std::string keyExpr = "\"AAAAAAAAAA\"";
  Built b({"F", 'C', 10}, {"A"}, keyExpr);
  b.tag->ReleasePath();
  auto* tag = static_cast<XDobjCDXTag*>(b.cdx->AddTag("U", keyExpr, true, true, ""));
  ASSERT_TRUE(tag->Unique());
  {
    XDobjSortCDX sorter(tag);
    TxdVariant key;
    for (auto [text, r] : std::vector<std::pair<const char*, int>>{{"B", 4}, {"A", 3}, {"B", 2}, {"A", 1}}) {
      key.SetText(text);
      sorter.AddSortKey(key, r);
    }
    sorter.BuildFromSorted();
    EXPECT_EQ(sorter.KeysWritten(), 2);
  }
  tag->WriteTagHeader();
  std::vector<std::pair<std::string, std::int64_t>> got;
  for (std::int64_t r = tag->GoToKey(XDO_dBaseDBF::kFirst); !tag->Eof();
       r = tag->GoToKey(XDO_dBaseDBF::kNext)) {
    got.emplace_back(std::string(tag->CurrentKey().Bytes()), r);
  }
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::int64_t>>{{"A", 1}, {"B", 2}}));
}

TEST(XDobjSortCDXTest, ATagWithoutKeysIsASingleEmptyRootLeaf) {
  for (const char* forExpr : {"", ".F."}) {
    SCOPED_TRACE(forExpr);
    std::vector<std::string> values;
    if (*forExpr) values = {"A", "B", "C"};
    Built b({"F", 'C', 10}, values, "\"AAAAAAAAAA\"", forExpr);
    const std::string file = orvex::test::ReadFile(b.dir.file("t.cdx"));
    const RawNode root = ReadRawNode(file, b.tag->HeldRootPosition(), 10);
    EXPECT_EQ(root.attributes, 3);
    EXPECT_EQ(root.count, 0);
    EXPECT_EQ(root.left, -1);
    EXPECT_EQ(root.right, -1);
    EXPECT_EQ(root.freeBytes, 488);
  }
}

// A table that keeps its progress reports.
class ReportingTable : public XDO_dBaseFld {
 public:
  using XDO_dBaseFld::XDO_dBaseFld;
  void StatusReport(int code, std::int64_t position, std::int64_t total) override {
    reports.push_back({code, position, total});
  }
  std::vector<std::tuple<int, std::int64_t, std::int64_t>> reports;
};

TEST(XDobjSortCDXTest, DefiningATagReportsProgressAndBuildsFromTheRecords) {
  TempDir dir;
  DbfImage image(0x03, {{"F", 'C', 6}});
  image.Add({"PEAR"}).Add({"APPLE"}).Add({"SKIP"}).Add({"APPLE"});
  orvex::test::WriteFile(dir.file("t.dbf"), image.Bytes());
  ReportingTable table(dir.file("t.dbf"), false, true);
  std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&table, "t.cdx", true, true);
  table.reports.clear();
  XDobjIndexTag* tag = cdx->AddTag("F", "F", false, true, "F <> \"SKIP\"");
  using R = std::tuple<int, std::int64_t, std::int64_t>;
  const std::vector<R> want = {{-1, 1, 4}, {1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {1, 4, 0}, {0, 0, 0},
                               {-1, 2, 4}, {2, 1, 0}, {2, 2, 0}, {2, 3, 0}, {0, 0, 0}};
  EXPECT_EQ(table.reports, want);
  std::vector<std::pair<std::string, std::int64_t>> got;
  for (std::int64_t r = tag->GoToKey(XDO_dBaseDBF::kFirst); !tag->Eof();
       r = tag->GoToKey(XDO_dBaseDBF::kNext)) {
    got.emplace_back(std::string(tag->CurrentKey().Bytes()), r);
  }
  EXPECT_EQ(got,
            (std::vector<std::pair<std::string, std::int64_t>>{{"APPLE", 2}, {"APPLE", 4}, {"PEAR", 1}}));
}

}  // namespace
