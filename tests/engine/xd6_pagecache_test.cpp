// The store of kept index pages: pages found as stored, writes that span
// pages brought into every kept page they touch, the budget held by giving
// up a page not used since the clock hand last passed, and a forgotten page
// leaving the others as they were.
#include "engine/storage/xd6_pagecache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using orvex::IndexPageCache;
constexpr std::int64_t kPage = static_cast<std::int64_t>(IndexPageCache::kPageSize);

void Store(IndexPageCache& cache, std::int64_t position, std::uint8_t fill) {
  std::uint8_t* slot = cache.Slot(position);
  ASSERT_NE(slot, nullptr);
  std::memset(slot, fill, IndexPageCache::kPageSize);
}

std::uint8_t ByteAt(IndexPageCache& cache, std::int64_t position, std::size_t offset) {
  const std::uint8_t* page = cache.Find(position);
  return page ? page[offset] : 0xEE;
}

TEST(IndexPageCache, KeepsPagesWithinItsBudgetAndUpdatesThemOnWrites) {
  IndexPageCache cache(3 * IndexPageCache::kPageSize);
  Store(cache, 1 * kPage, 1);
  Store(cache, 2 * kPage, 2);
  Store(cache, 3 * kPage, 3);
  EXPECT_EQ(cache.Room(), 0u);
  EXPECT_EQ(cache.Find(kPage + 12), nullptr);  // not a page position
  EXPECT_EQ(cache.Slot(-kPage), nullptr);

  // A write across the end of page 1 and the start of page 2; page 4 is not
  // kept and stays so.
  const std::vector<std::uint8_t> bytes(8, 0x77);
  cache.Update(2 * kPage - 4, bytes.data(), bytes.size());
  cache.Update(4 * kPage, bytes.data(), bytes.size());
  EXPECT_EQ(ByteAt(cache, kPage, 507), 1);
  EXPECT_EQ(ByteAt(cache, kPage, 508), 0x77);
  EXPECT_EQ(ByteAt(cache, 2 * kPage, 3), 0x77);
  EXPECT_EQ(ByteAt(cache, 2 * kPage, 4), 2);
  EXPECT_EQ(cache.Find(4 * kPage), nullptr);

  // Every page was used since the clock hand last passed: the hand clears
  // their marks and page 1, where it started, gives its slot to page 4.
  Store(cache, 4 * kPage, 4);
  EXPECT_EQ(cache.PageCount(), 3u);
  EXPECT_EQ(cache.Find(kPage), nullptr);
  // Page 3 is used again, page 2 not: page 5 takes page 2's slot.
  ASSERT_NE(cache.Find(3 * kPage), nullptr);
  Store(cache, 5 * kPage, 5);
  EXPECT_EQ(cache.Find(2 * kPage), nullptr);
  EXPECT_EQ(ByteAt(cache, 3 * kPage, 0), 3);
  EXPECT_EQ(ByteAt(cache, 4 * kPage, 0), 4);
  EXPECT_EQ(ByteAt(cache, 5 * kPage, 0), 5);

  // Forgetting a page keeps the others as they are.
  cache.Erase(4 * kPage);
  EXPECT_EQ(cache.Find(4 * kPage), nullptr);
  EXPECT_EQ(ByteAt(cache, 3 * kPage, 100), 3);
  EXPECT_EQ(ByteAt(cache, 5 * kPage, 100), 5);
  EXPECT_EQ(cache.Room(), 1u);

  cache.Clear();
  EXPECT_EQ(cache.PageCount(), 0u);
  EXPECT_EQ(cache.Find(2 * kPage), nullptr);
}

TEST(IndexPageCache, ABudgetOfNothingKeepsNothing) {
  IndexPageCache cache(0);
  EXPECT_EQ(cache.Slot(kPage), nullptr);
  EXPECT_EQ(cache.Find(kPage), nullptr);
  cache.SetBudget(IndexPageCache::kPageSize);
  Store(cache, 1u << 30, 9);  // a page far into a large file
  EXPECT_EQ(ByteAt(cache, 1u << 30, 511), 9);
}

}  // namespace
