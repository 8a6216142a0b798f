// A bounded store of an index file's node pages as last read or written by
// this handle, so that searches and key updates take their nodes from memory
// instead of the file. It holds bytes only: whether they may still be used is
// decided by the index file (XDobjIndexFile), which empties the store when
// the change counter on disk shows another workstation's change.
//
// Layout in memory:
//
//   item        what it is
//   slots       page bytes in chunks of kChunkPages pages, allocated as the
//               store fills (never more than the budget allows)
//   slotPage_   the page number (position / 512) held by each slot
//   used_       the second-chance bit of each slot (set by every use)
//   index_      page number -> slot, in blocks of kIndexBlock page numbers,
//               a block allocated when a page of its span is first stored
//
// Invariants: a page number is in index_ exactly when a slot holds it, and
// that slot's slotPage_ is the page number; slots [0, filled_) are in use;
// eviction takes the first slot, from the clock hand on, whose used bit is
// clear (clearing the bits it passes).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvex {

// A map from page numbers (position / 512) to values of T, for the pages of
// one file: blocks of kBlock values, a block made when a page of its span is
// first set. Missing pages read as empty (a value-initialised T).
template <class T>
class PageTable {
 public:
  static constexpr std::size_t kBlock = 4096;

  // The value of page, null when its block was never made.
  T* Find(std::uint64_t page) {
    const std::uint64_t block = page / kBlock;
    if (block >= blocks_.size() || !blocks_[block]) return nullptr;
    return &(*blocks_[block])[page % kBlock];
  }
  // The value of page, its block made when needed.
  T& At(std::uint64_t page) {
    const std::uint64_t block = page / kBlock;
    if (block >= blocks_.size()) blocks_.resize(block + 1);
    if (!blocks_[block]) blocks_[block] = std::make_unique<std::array<T, kBlock>>();
    return (*blocks_[block])[page % kBlock];
  }

 private:
  std::vector<std::unique_ptr<std::array<T, kBlock>>> blocks_;
};

class IndexPageCache {
 public:
  static constexpr std::size_t kPageSize = 512;

  explicit IndexPageCache(std::size_t budgetBytes);

  // Empties the store and sets the most bytes of pages it may hold; 0 turns
  // it off (Find always misses, Slot gives null).
  void SetBudget(std::size_t budgetBytes);
  std::size_t Budget() const { return maxSlots_ * kPageSize; }

  // The bytes of the page at position (a multiple of 512), or null when the
  // store does not hold it.
  const std::uint8_t* Find(std::int64_t position);
  // A slot for the page at position, to be filled by the caller with the
  // page's 512 bytes before any other call; when the store is full, a page
  // not used since the clock hand last passed gives its slot up. Null when the store is off or position is
  // not a page.
  std::uint8_t* Slot(std::int64_t position);
  // Forgets the page at position (a slot whose filling failed).
  void Erase(std::int64_t position);
  // Brings every held page that [position, position + count) overlaps up to
  // date with bytes, as just written to the file.
  void Update(std::int64_t position, const void* bytes, std::size_t count);
  void Clear();

  std::size_t PageCount() const { return filled_; }
  // Pages that can still be stored without giving any up.
  std::size_t Room() const { return maxSlots_ - filled_; }

 private:
  static constexpr std::size_t kChunkPages = 256;
  static constexpr std::size_t kIndexBlock = 4096;
  using IndexBlock = std::array<std::int32_t, kIndexBlock>;

  std::int32_t* IndexOf(std::uint64_t page, bool make);
  std::uint8_t* SlotBytes(std::size_t slot) {
    return chunks_[slot / kChunkPages].get() + (slot % kChunkPages) * kPageSize;
  }
  std::size_t Evict();

  std::size_t maxSlots_ = 0;
  std::size_t filled_ = 0;
  std::size_t hand_ = 0;
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
  std::vector<std::uint64_t> slotPage_;
  std::vector<std::uint8_t> used_;
  std::vector<std::unique_ptr<IndexBlock>> index_;
};

}  // namespace orvex
