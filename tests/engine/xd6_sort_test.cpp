// The key sorter: order of retrieval, unique and descending retrieval, the
// entry forms of each value type, spilling to several runs, and its errors.
#include "engine/storage/xd6_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/storage/xd6_error.h"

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
  EXPECT_EQ(MessageOf([&] { sort.AddSortKey(Number(1), 1); }),
            "Sort key length must be 1-5 bytes, is 8");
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
  const std::vector<double> values = {1.0,  -1.0, 0.0,  -2.5,         -2.0,  2.0,
                                      2.5,  1e300, -1e-300, 1.0000000001, 1234567.89, -0.5};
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
std::vector<std::pair<std::string, std::int32_t>> RandomKeys(std::mt19937& rng, int count,
                                                             int maxLength) {
  std::uniform_int_distribution<int> length(0, maxLength);
  std::uniform_int_distribution<int> letter('a', 'e');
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
  std::mt19937 rng(20240917);
  for (bool ascending : {true, false}) {
    for (bool unique : {false, true}) {
      auto keys = RandomKeys(rng, 3000, 12);
      TxdSort sort(12, nullptr, ascending, unique);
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
      EXPECT_EQ(got, want) << "ascending " << ascending << " unique " << unique;
    }
  }
}

TEST(TxdSortTest, ManyDistinctLongKeysSpillToSeveralRunsAndMergeInOrder) {
  // 140,000 distinct keys of 24 bytes need far more than 131,072 trie nodes.
  std::mt19937 rng(7);
  std::vector<std::pair<std::string, std::int32_t>> keys;
  std::uniform_int_distribution<int> letter('A', 'Z');
  for (std::int32_t r = 1; r <= 140000; ++r) {
    std::string key(24, ' ');
    for (char& c : key) c = static_cast<char>(letter(rng));
    keys.emplace_back(std::move(key), r);
  }
  for (bool ascending : {true, false}) {
    TxdSort sort(24, nullptr, ascending, false);
    for (const auto& [key, record] : keys) sort.AddSortKey(Text(key), record);
    EXPECT_GT(sort.RunCount(), 1u);

    auto want = keys;
    std::sort(want.begin(), want.end());
    if (!ascending) std::reverse(want.begin(), want.end());
    std::vector<std::pair<std::string, std::int32_t>> got;
    got.reserve(want.size());
    for (const Out& o : Drain(sort)) got.emplace_back(o.bytes, o.record);
    EXPECT_TRUE(got == want) << "ascending " << ascending << ": " << got.size() << " keys";
  }
}

TEST(TxdSortTest, TextKeysLoseTrailingBlanksAndPrefixesSortFirst) {
  TxdSort sort(10, nullptr, true, false);
  sort.AddSortKey(Text("AB!"), 1);
  sort.AddSortKey(Text("AB   "), 2);
  sort.AddSortKey(Text("A B"), 3);
  sort.AddSortKey(Text("    "), 4);
  std::vector<std::pair<std::string, std::int32_t>> got;
  for (const Out& o : Drain(sort)) {
    EXPECT_EQ(o.type, orvex::VariantType::Text);
    got.emplace_back(o.bytes, o.record);
  }
  const std::vector<std::pair<std::string, std::int32_t>> want = {
      {"", 4}, {"A B", 3}, {"AB", 2}, {"AB!", 1}};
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
