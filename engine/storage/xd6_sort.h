// Key sorting and bottom-up index building.
//
// TxdSort takes keys with record numbers and gives them back in key order.
// Every key is turned into an entry, its sort form followed by the record
// number in 4 bytes big-endian, so that entries compare as unsigned bytes and
// equal keys come out in record-number order:
//
//   value type  kind tag  sort form
//   text        32        the text without trailing blanks
//   number      48        the 8-byte double big-endian, sign bit set when it
//                         was clear, all 64 bits inverted when it was set
//   date        64        the 4-byte day number big-endian
//   raw         16        the bytes unchanged
//
// Entries are gathered in memory (orvex::SortBatch: the entry bytes one after
// another, and an index of 16-byte items holding each entry's first 8 bytes,
// so most comparisons never touch the entries). The batch is kept within a
// memory budget (256 MB unless set otherwise); a batch that would exceed it
// is sorted and written to a temporary file as a run (orvex::SortRunFile),
// and retrieval merges the runs. A batch is sorted on all cores: every
// 65,536 entries added are sorted as a slice on a thread of their own while
// further entries come, the rest is cut into slices sorted at once, and the
// slices are merged pairwise, stably (each merge cut into pieces for all
// threads), so entries that are the very same bytes keep the order they were
// added in. Entries are built in place at the arena's end; a build that knows
// its record count takes the arena and index at once (ExpectKeys). A batch
// read back from memory has its entries copied into sort order first when
// the budget holds a second arena, so retrieval reads the arena from its
// start.
//
// The number form keeps all 8 bytes: every number entry then has the same
// length, and byte order of the entries is exactly numeric order followed by
// record-number order (dropping zero bytes would let the record number decide
// between, say, -2 and -2.5).
//
// XDobjSortCDX is the sorter of a CDX tag build: it writes the keys, as they
// come out, into leaves and interior nodes from the bottom up, each node once
// and from left to right on every level.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_tool.h"

namespace orvex {

// Kind tags of sort entries (the high nibble of a trie node's flags byte).
enum SortKind : std::uint8_t {
  kSortKindRaw = 16,
  kSortKindText = 32,
  kSortKindNumber = 48,
  kSortKindDate = 64,
};

// Longest entry: key + 4 bytes of record number.
inline constexpr std::size_t kMaxSortEntry = 255;

// Compares two entries as unsigned bytes, each byte mapped through collation
// (ties between bytes of equal weight broken by the byte itself, so distinct
// entries never compare equal) when collation is not null. A shorter entry
// that is a prefix of the longer one is the smaller. Returns -1, 0 or 1.
int CompareSortEntries(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b, std::size_t bLength,
                       const std::uint8_t* collation);

// The entries added since the last run was written.
class SortBatch {
 public:
  // One entry: its first 8 bytes big-endian (zero-padded), where its bytes
  // lie in the arena, its length and kind tag.
  struct Item {
    std::uint64_t prefix = 0;
    std::uint32_t offset = 0;
    std::uint8_t length = 0;
    std::uint8_t kind = 0;
  };

  SortBatch() = default;
  SortBatch(const SortBatch&) = delete;
  SortBatch& operator=(const SortBatch&) = delete;
  ~SortBatch();

  // From now on, entries added are sorted in slices in that order on up to
  // threads - 1 threads of their own while further entries come; Sort in the
  // same order then only sorts the rest and merges. Off with one thread.
  void SortEarly(const std::uint8_t* collation, bool ascending, unsigned threads);

  // Makes room for entries and bytes more without growing again (the
  // memory is only taken from the system as it is written).
  void Reserve(std::size_t entries, std::size_t bytes);
  void Add(std::uint8_t kind, const std::uint8_t* entry, std::size_t length);
  // Room for one more entry of up to kMaxSortEntry bytes at the arena's end,
  // to be written in place and then taken in with Commit (or left, and
  // overwritten by the next entry).
  std::uint8_t* Tail();
  void Commit(std::uint8_t kind, std::size_t length);
  // Memory held: the arena and the index.
  std::size_t Bytes() const { return arenaUsed_ + items_.size() * sizeof(Item); }
  std::size_t ArenaBytes() const { return arenaUsed_; }
  std::size_t Count() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  // Sorts the index (byte order through collation, descending when not
  // ascending; ties keep the order of adding) on up to threads threads.
  void Sort(const std::uint8_t* collation, bool ascending, unsigned threads);
  // Lays the entries out in the arena in the index's order, on up to threads
  // threads, so that reading them in order reads the arena from its start
  // (sorted entries otherwise lie anywhere in it). Takes a second arena of
  // the same size while it runs.
  void Gather(unsigned threads);
  const Item& At(std::size_t i) const { return items_[i]; }
  const std::uint8_t* EntryOf(const Item& item) const { return arena_.get() + item.offset; }
  // Empties the batch; release also gives the memory back.
  void Clear(bool release);

 private:
  // Item order: byte order through collation, descending when not ascending.
  struct ItemOrder {
    const std::uint8_t* arena;
    const std::uint8_t* collation;
    bool ascending;
    bool operator()(const Item& a, const Item& b) const;
  };
  struct EarlyOrder {
    bool on = false;
    const std::uint8_t* collation = nullptr;
    bool ascending = true;
    unsigned threads = 1;
  };

  // The arena is not zeroed when it grows: only written bytes are read.
  // Growing (of the arena or the index) first waits for the slices being
  // sorted, which read both.
  void GrowArena(std::size_t least);
  // Starts sorting the entries added since the last slice.
  void LaunchSlice();
  void JoinSorting();

  std::unique_ptr<std::uint8_t[]> arena_;
  std::size_t arenaUsed_ = 0;
  std::size_t arenaCapacity_ = 0;
  std::vector<Item> items_;
  EarlyOrder early_;
  // Ends of the slices sorted early, in order (the first begins at 0).
  std::vector<std::size_t> sortedEnds_;
  std::vector<std::thread> sorting_;
};

// A sorted run in a temporary file (deleted when closed): entries one after
// another, each its kind tag (1 byte), its length (1 byte) and its bytes.
// Written once, then read once from the start.
class SortRunFile {
 public:
  SortRunFile();
  ~SortRunFile();
  SortRunFile(const SortRunFile&) = delete;
  SortRunFile& operator=(const SortRunFile&) = delete;

  void Append(std::uint8_t kind, const std::uint8_t* entry, std::size_t length);
  // Ends writing and puts the cursor before the first entry.
  void Rewind();
  // Moves to the next entry; false when the run is exhausted.
  bool Advance();
  std::uint8_t Kind() const { return kind_; }
  const std::uint8_t* Entry() const { return entry_; }
  std::size_t Length() const { return length_; }
  std::size_t EntryCount() const { return count_; }

 private:
  void Fill();

  std::FILE* file_ = nullptr;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;  // bytes in buffer_ (writing: to be written)
  std::size_t at_ = 0;    // reading position in buffer_
  std::size_t count_ = 0;
  std::uint8_t kind_ = 0;
  std::uint8_t entry_[kMaxSortEntry] = {};
  std::size_t length_ = 0;
};

}  // namespace orvex

class TxdSort {
 public:
  static constexpr int kMaxKeyLength = 251;
  static constexpr std::size_t kDefaultMemoryBudget = std::size_t{256} << 20;

  // maxKeyLength 1..251, else ECorvaneError "Sort key length must be 1-%d
  // bytes, is %d". collation: 256 entries or null; it is not copied.
  TxdSort(int maxKeyLength, const std::uint8_t* collation, bool ascending, bool unique);
  TxdSort(const TxdSort&) = delete;
  TxdSort& operator=(const TxdSort&) = delete;
  virtual ~TxdSort();

  // Adds a text, number, date or raw value of at most the maximum key length
  // with its record number. Fails after the first NextSortKey.
  virtual void AddSortKey(const TxdVariant& value, std::int32_t recordNumber);
  // The next key in order (text without trailing blanks, numbers and dates
  // rebuilt); false when every key has been returned.
  bool NextSortKey(TxdVariant& value, std::int32_t& recordNumber);

  // The memory the keys held in memory may take (at least 64 KiB) before
  // they go to a run in a temporary file; the default is for sorters made
  // from then on.
  void SetMemoryBudget(std::size_t bytes);
  // Tells the sorter about how many keys of up to how many bytes will come,
  // so that it takes their memory (within the budget) at once.
  void ExpectKeys(std::size_t count, std::size_t keyLength);
  static void SetDefaultMemoryBudget(std::size_t bytes);
  static std::size_t DefaultMemoryBudget();

  std::int64_t Count() const { return count_; }
  // Runs written to temporary files so far.
  std::size_t RunCount() const { return runs_.size(); }
  bool Ascending() const { return ascending_; }
  bool Unique() const { return unique_; }
  int MaxKeyLength() const { return maxKeyLength_; }

 protected:
  // The next entry in order, unique keys passed over: its kind, its key
  // bytes as the sorter holds them (escaped text and raw keys, see the .cpp;
  // valid until the next call) and its record number. False at the end.
  bool NextEntry(std::uint8_t& kind, const std::uint8_t*& key, std::size_t& keyLength,
                 std::int32_t& recordNumber);
  // The key bytes of an entry back as the value they came from.
  static void DecodeKey(std::uint8_t kind, const std::uint8_t* key, std::size_t keyLength, TxdVariant& value);

 private:
  // Builds the entry of value + record number at out (room for
  // kMaxSortEntry bytes) and its length; returns its kind.
  static std::uint8_t BuildEntry(const TxdVariant& value, std::int32_t recordNumber, std::uint8_t* out,
                                 std::size_t& length);
  // Sorts the batch and writes it to a new run.
  void SpillBatch();
  void StartRetrieval();
  // The next entry of the merge, unique keys not yet passed over.
  bool NextMerged(std::uint8_t& kind, const std::uint8_t*& entry, std::size_t& length);
  // Heap order: true when run a's current entry comes after run b's.
  bool Later(std::size_t a, std::size_t b) const;
  void PushRun(std::size_t run);

  int maxKeyLength_;
  const std::uint8_t* collation_;
  bool ascending_;
  bool unique_;
  bool adding_ = true;
  std::int64_t count_ = 0;
  std::size_t budget_;
  orvex::SortBatch batch_;
  std::size_t batchNext_ = 0;  // retrieval position when there are no runs
  std::vector<std::unique_ptr<orvex::SortRunFile>> runs_;

  std::vector<std::size_t> heap_;
  // The run whose entry was returned last: it moves on at the next call.
  std::size_t pendingRun_ = SIZE_MAX;
  bool returnedAny_ = false;
  std::uint8_t returnedKind_ = 0;
  std::string returnedKey_;
};

// The sorter of a CDX tag build. Keys come out of the sorter ascending (a
// descending tag is read backwards) and are written into level buffers, one
// 512-byte node per level (0 the leaves, at most 32 levels):
//
//   - a leaf is closed when the next key does not fit in it; an interior
//     node when it holds the interior capacity of entries;
//   - a closed node is written at its own page with its right neighbour: a
//     freshly allocated page (the next node's own page), since a node is
//     only closed while keys are still to come; its last key with its page
//     goes to the level above;
//   - FinishBuild writes what every level holds with right neighbour -1; the
//     highest level becomes the root (attributes + 1).
//
// So every node is written once, from left to right on each level, and the
// last node of every level has no right neighbour. BuildFromSorted ends with
// FinishBuild; destruction runs it when it has not run (and no exception is
// in flight, in which case the tag is left incomplete).
//
// The tree must be in the order its searches use: stored keys compared as
// unsigned bytes, a prefix being the smaller, then record numbers. Numeric
// and date keys are stored without their trailing fill bytes and may hold
// zero bytes inside (1.0 is BF F0, 1.0000000001 is BF F0 00 00 00 06 DF 38),
// so with the record number appended directly the record number could decide
// between two different keys. Their sort entries are therefore of one fixed
// width (key length + 1 bytes), which keeps that order exactly:
//
//   bytes            contents
//   0 .. n-1         the stored key (n bytes)
//   n .. len-1       0x00
//   len (= 8 for N)  n
//
// Character keys go to the sorter as they are: the record number can only
// decide between two different texts when the longer one continues the
// shorter with a zero byte.
class XDobjSortCDX : public TxdSort {
 public:
  static constexpr int kMaxLevels = 32;

  // Maximum key length = the tag's key length + 1, no collation table,
  // ascending, the tag's unique flag; leaves are laid out for the tag's
  // largest record number.
  explicit XDobjSortCDX(XDobjCDXTag* tag);
  ~XDobjSortCDX() override;

  // Adds a key in its stored form (text for character tags, raw bytes for
  // numeric and date tags) with its record number.
  void AddSortKey(const TxdVariant& key, std::int32_t recordNumber) override;

  // Writes every key NextSortKey returns into the tree, reporting
  // StatusReport(kReportKeyWritten, key number, 0) after each, then FinishBuild.
  void BuildFromSorted();
  void FinishBuild();
  std::int64_t KeysWritten() const { return keysWritten_; }

 private:
  struct Level {
    bool exists = false;
    std::int64_t position = -1;  // the node's own page
    std::int64_t left = -1;
    int count = 0;
    std::array<std::uint8_t, orvex::kCdxPageSize> page{};  // interior levels
    std::string lastKey;
    std::uint32_t lastRecNo = 0;
  };

  void AddToLeaf(std::string_view key, std::uint32_t recNo);
  // Writes the open leaf (further keys follow) and starts the next.
  void CloseLeaf();
  void AddToInterior(int level, std::string_view key, std::uint32_t recNo, std::int64_t child);
  void CloseInterior(int level, bool furtherFollow);
  void WriteLeaf(int attributes, std::int64_t right);
  // Nodes are written in groups: pages queued, then each run of adjacent
  // pages written at once (when many are queued, and when the build ends).
  static constexpr std::size_t kPendingPages = 2048;
  void QueuePage(std::int64_t position, const std::uint8_t* page);
  void FlushPages();
  void WriteInterior(Level& node, int attributes, std::int64_t right);
  // Further nodes follow on every level while keys are still to come.
  bool FurtherFollow() const { return !finishing_; }
  void Report(int code, std::int64_t position, std::int64_t total);
  // Character tags sort their keys as they are; the others in the fixed form.
  bool FixedWidthKeys() const { return fill_ == 0x00; }

  XDobjCDXTag* tag_;
  XDobjCDXFile* file_;
  int keyLength_;
  std::uint8_t fill_;
  orvex::CdxLeafLayout layout_;
  orvex::CdxLeafPacker leaf_;
  std::array<Level, kMaxLevels> levels_{};
  // The last key written (while a leaf is open, the last key in it).
  std::string lastKey_;
  std::uint32_t lastRecNo_ = 0;
  TxdVariant fixed_;
  std::string unescaped_;
  std::vector<std::uint8_t> pending_;  // queued pages, 512 bytes each
  std::vector<std::int64_t> pendingAt_;
  std::int64_t keysWritten_ = 0;
  bool finishing_ = false;
};
