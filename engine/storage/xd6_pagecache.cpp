// The page store of an index file (see xd6_pagecache.h).
#include "engine/storage/xd6_pagecache.h"

#include <algorithm>
#include <cstring>

namespace orvex {

// Keeps 512-byte file pages in memory under a fixed budget, giving up pages by a clock scan once
// it is full. A lookup turns a byte position into a page number, the page number into a slot
// through the index, and the slot into an address in a chunk. Storing fills fresh slots first and
// evicts only when none is left. Index entries and slots point at each other, so whatever moves or
// drops a page must change both sides.
IndexPageCache::IndexPageCache(std::size_t budgetBytes) {
  SetBudget(budgetBytes);
}

// Clear has to come first, because it finds the index entries to reset through slotPage_. The
// division rounds down: 1000 bytes give one slot, and fewer than 512 give none.
void IndexPageCache::SetBudget(std::size_t budgetBytes) {
  Clear();
  chunks_.clear();
  slotPage_.clear();
  used_.clear();
  index_.clear();
  maxSlots_ = budgetBytes / kPageSize;
}

// Page 5000 is entry 904 of block 1. The returned pointer survives a later resize of index_, since
// the blocks are held by pointer.
std::int32_t* IndexPageCache::IndexOf(std::uint64_t page, bool make) {
  const std::uint64_t block = page / kIndexBlock;
  if (block >= index_.size()) {
    if (!make) return nullptr;
    index_.resize(block + 1);
  }
  std::unique_ptr<IndexBlock>& entries = index_[block];
  if (!entries) {
    if (!make) return nullptr;
    entries = std::make_unique<IndexBlock>();
    // Slot 0 is valid, so -1 marks a page that is not held.
    entries->fill(-1);
  }
  return &(*entries)[page % kIndexBlock];
}

const std::uint8_t* IndexPageCache::Find(std::int64_t position) {
  if (position < 0 || position % static_cast<std::int64_t>(kPageSize) != 0) return nullptr;
  const std::int32_t* at = IndexOf(static_cast<std::uint64_t>(position) / kPageSize, false);
  if (!at || *at < 0) return nullptr;
  const std::size_t slot = static_cast<std::size_t>(*at);
  used_[slot] = 1;
  return SlotBytes(slot);
}

std::size_t IndexPageCache::Evict() {
  for (;;) {
    // Erase can shrink filled_ below the hand.
    if (hand_ >= filled_) hand_ = 0;
    const std::size_t slot = hand_++;
    // If every bit is set, one full round clears them all and the starting slot is taken, so the
    // loop ends.
    if (used_[slot]) {
      used_[slot] = 0;
      continue;
    }
    *IndexOf(slotPage_[slot], false) = -1;
    return slot;
  }
}

std::uint8_t* IndexPageCache::Slot(std::int64_t position) {
  if (maxSlots_ == 0 || position < 0 || position % static_cast<std::int64_t>(kPageSize) != 0) return nullptr;
  const std::uint64_t page = static_cast<std::uint64_t>(position) / kPageSize;
  std::int32_t* at = IndexOf(page, true);
  if (*at >= 0) {
    used_[static_cast<std::size_t>(*at)] = 1;
    return SlotBytes(static_cast<std::size_t>(*at));
  }
  std::size_t slot = 0;
  if (filled_ < maxSlots_) {
    slot = filled_++;
    // Chunks outlive Clear, so a refilled store reuses them.
    if (slot / kChunkPages >= chunks_.size()) {
      chunks_.push_back(std::make_unique<std::uint8_t[]>(kChunkPages * kPageSize));
    }
    if (slot >= slotPage_.size()) {
      slotPage_.resize(slot + 1);
      used_.resize(slot + 1);
    }
  } else {
    // Evict creates no index block, so the entry pointer fetched above stays valid.
    slot = Evict();
  }
  slotPage_[slot] = page;
  used_[slot] = 1;
  *at = static_cast<std::int32_t>(slot);
  return SlotBytes(slot);
}

void IndexPageCache::Erase(std::int64_t position) {
  if (position < 0 || position % static_cast<std::int64_t>(kPageSize) != 0) return;
  std::int32_t* at = IndexOf(static_cast<std::uint64_t>(position) / kPageSize, false);
  if (!at || *at < 0) return;
  const std::size_t slot = static_cast<std::size_t>(*at);
  *at = -1;
  // The last slot in use moves into the freed one, so slots stay packed.
  const std::size_t last = --filled_;
  if (slot != last) {
    std::memcpy(SlotBytes(slot), SlotBytes(last), kPageSize);
    slotPage_[slot] = slotPage_[last];
    used_[slot] = used_[last];
    *IndexOf(slotPage_[slot], false) = static_cast<std::int32_t>(slot);
  }
}

void IndexPageCache::Update(std::int64_t position, const void* bytes, std::size_t count) {
  if (filled_ == 0 || position < 0 || count == 0) return;
  const auto* from = static_cast<const std::uint8_t*>(bytes);
  const std::uint64_t start = static_cast<std::uint64_t>(position);
  const std::uint64_t end = start + count;
  for (std::uint64_t page = start / kPageSize; page * kPageSize < end; ++page) {
    const std::int32_t* at = IndexOf(page, false);
    if (!at || *at < 0) continue;
    const std::uint64_t pageStart = page * kPageSize;
    // A write of 100 bytes at 500 puts 12 bytes at the end of page 0 and 88 at the start of page
    // 1.
    const std::uint64_t lo = std::max(start, pageStart);
    const std::uint64_t hi = std::min(end, pageStart + kPageSize);
    std::memcpy(SlotBytes(static_cast<std::size_t>(*at)) + (lo - pageStart), from + (lo - start), hi - lo);
  }
}

void IndexPageCache::Clear() {
  for (std::size_t slot = 0; slot < filled_; ++slot) *IndexOf(slotPage_[slot], false) = -1;
  filled_ = 0;
  hand_ = 0;
}

}  // namespace orvex
