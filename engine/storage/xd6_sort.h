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
// Entries are gathered in an ordered character trie (orvex::SortTrie) of at
// most 32 node blocks; when the blocks are full the trie is written out as a
// sorted, prefix-compressed run (orvex::SortRun) and emptied. Retrieval merges
// all runs. The number form keeps all 8 bytes: every number entry then has
// the same length, and byte order of the entries is exactly numeric order
// followed by record-number order (dropping zero bytes would let the record
// number decide between, say, -2 and -2.5).
//
// XDobjSortCDX is the sorter of a CDX tag build: it writes the keys, as they
// come out, into leaves and interior nodes from the bottom up, each node once
// and from left to right on every level.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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

// One sorted run: a list of 16,384-byte pages written once, then read once
// from the start.
//
// Page layout, entries one after another from byte 0:
//
//   bytes  meaning
//   1      kind tag (16, 32, 48 or 64; never 0)
//   1      total length of the entry (key + record number)
//   1      n, the count of new bytes
//   n      the last n bytes of the entry; the leading total - n bytes are
//          those of the previous entry of the run (across pages)
//
// A 0 byte follows the last entry of a page. An entry goes to a new page when
// the current position + its total length + 3 exceeds 16,383, so the 0 byte
// always fits.
class SortRun {
 public:
  static constexpr std::size_t kPageBytes = 16384;

  SortRun() = default;
  SortRun(SortRun&&) = default;
  SortRun& operator=(SortRun&&) = default;

  // Appends an entry of 1..255 bytes; entries must come in the run's order.
  void Append(std::uint8_t kind, const std::uint8_t* entry, std::size_t length);
  std::size_t PageCount() const { return pages_.size(); }
  std::size_t EntryCount() const { return entryCount_; }

  // Reading. Rewind() puts the cursor before the first entry; Advance()
  // moves to the next entry (false when the run is exhausted). A page is
  // freed as soon as the cursor leaves it.
  void Rewind();
  bool Advance();
  bool Exhausted() const { return exhausted_; }
  std::uint8_t Kind() const { return readKind_; }
  const std::uint8_t* Entry() const { return readEntry_; }
  std::size_t Length() const { return readLength_; }

 private:
  std::uint8_t* NewPage();

  std::vector<std::unique_ptr<std::uint8_t[]>> pages_;
  std::size_t writePos_ = 0;
  std::uint8_t lastEntry_[kMaxSortEntry] = {};
  std::size_t lastLength_ = 0;
  std::size_t entryCount_ = 0;

  std::size_t readPage_ = 0;
  std::size_t readPos_ = 0;
  bool exhausted_ = true;
  std::uint8_t readKind_ = 0;
  std::uint8_t readEntry_[kMaxSortEntry] = {};
  std::size_t readLength_ = 0;
};

// The ordered character trie of the entries added since the last run.
//
// Node (10 bytes; references are 1 + block * 4,096 + index, 0 = none):
//
//   bytes  meaning
//   0-3    first child (LE)
//   4-7    next sibling (LE), or up to 4 further key bytes when the node
//          holds packed bytes
//   8      flags: low 3 bits the count of packed bytes (0-4); high 4 bits
//          the kind tag of an entry ending here (0 when none ends here)
//   9      the key byte
//
// Invariants: a sibling chain is in ascending byte order (descending for a
// descending trie; with a collation table by weight, then byte); a node with
// packed bytes stands for its byte followed by the packed bytes, has no
// sibling and is the last of its chain; the kind tag of a packed node belongs
// to the end of its packed bytes; every node without a child ends an entry.
//
// Blocks of 40,960 bytes (4,096 nodes) are allocated zero-filled as needed,
// at most 32 (1,310,720 bytes). Clear() reuses them from the first.
class SortTrie {
 public:
  static constexpr std::size_t kNodeBytes = 10;
  static constexpr std::size_t kNodesPerBlock = 4096;
  static constexpr std::size_t kBlockBytes = kNodeBytes * kNodesPerBlock;
  static constexpr std::size_t kMaxBlocks = 32;

  SortTrie(const std::uint8_t* collation, bool ascending);

  // False when all 32 blocks are in use, the last is current, and fewer
  // nodes are left than an entry of this length may need (one per byte plus
  // one for unpacking at the place of insertion).
  bool HasRoomFor(std::size_t length) const;
  // Inserts an entry of 1..255 bytes. Returns false when the very same entry
  // is already held (it ends at a node that has a kind tag); the trie then
  // is unchanged. Requires HasRoomFor(length).
  bool Insert(const std::uint8_t* entry, std::size_t length, std::uint8_t kind);
  bool Empty() const { return root_ == 0; }
  // Appends every entry in order to run, then empties the trie.
  void WriteTo(SortRun& run);
  // Empties the trie, keeping the blocks for reuse from the first.
  void Clear();
  // Empties the trie and frees the blocks.
  void Release();
  std::size_t BlockCount() const { return blocks_.size(); }

 private:
  std::uint8_t* At(std::uint32_t ref);
  const std::uint8_t* At(std::uint32_t ref) const;
  std::uint32_t NewNode(std::uint8_t byte);
  std::uint32_t FirstChild(std::uint32_t parent) const;
  void SetFirstChild(std::uint32_t parent, std::uint32_t child);
  // Moves the first packed byte of ref into a new child of ref.
  void UnpackOne(std::uint32_t ref);
  // True when byte a stands before byte b in a sibling chain.
  bool Before(std::uint8_t a, std::uint8_t b) const;
  void WalkChain(std::uint32_t ref, std::size_t depth, std::uint8_t* buffer, SortRun& run) const;

  const std::uint8_t* collation_;
  bool ascending_;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::size_t currentBlock_ = 0;
  std::size_t usedInBlock_ = 0;
  std::uint32_t root_ = 0;  // head of the first-level chain
};

}  // namespace orvex

class TxdSort {
 public:
  static constexpr int kMaxKeyLength = 251;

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

  std::int64_t Count() const { return count_; }
  // Runs written so far (the trie's last run is written by the first
  // NextSortKey).
  std::size_t RunCount() const { return runs_.size(); }
  bool Ascending() const { return ascending_; }
  bool Unique() const { return unique_; }
  int MaxKeyLength() const { return maxKeyLength_; }

 private:
  // Builds the entry of value + record number into entry_; returns its kind.
  std::uint8_t BuildEntry(const TxdVariant& value, std::int32_t recordNumber);
  void SpillTrie();
  void StartRetrieval();
  // Heap order: true when run a's current entry comes after run b's.
  bool Later(std::size_t a, std::size_t b) const;
  void PushRun(std::size_t run);
  bool SameAsReturned(const orvex::SortRun& run) const;
  void DecodeInto(const orvex::SortRun& run, TxdVariant& value, std::int32_t& recordNumber);

  int maxKeyLength_;
  const std::uint8_t* collation_;
  bool ascending_;
  bool unique_;
  bool adding_ = true;
  std::int64_t count_ = 0;
  orvex::SortTrie trie_;
  std::vector<orvex::SortRun> runs_;
  // Entries added twice with the same record number; written as a run of
  // their own so that none is lost.
  std::vector<std::string> repeated_;
  std::uint8_t entry_[orvex::kMaxSortEntry] = {};
  std::size_t entryLength_ = 0;

  std::vector<std::size_t> heap_;
  bool returnedAny_ = false;
  std::uint8_t returnedKind_ = 0;
  std::string returnedKey_;
};

// The sorter of a CDX tag build. Keys come out of the sorter ascending (a
// descending tag is read backwards) and are written into level buffers, one
// 512-byte node per level (0 the leaves, at most 32 levels):
//
//   - a leaf is closed when fewer than 2 x (bytes per entry + key length)
//     free bytes remain; an interior node when it holds the interior
//     capacity of entries;
//   - a closed node is written at its own page with its right neighbour: a
//     freshly allocated page (the next node's own page) when further nodes
//     follow on its level, else -1; its last key with its page goes to the
//     level above;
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
  // StatusReport(2, key number, 0) after each, then FinishBuild.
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
  void CloseLeaf(bool furtherFollow);
  void AddToInterior(int level, std::string_view key, std::uint32_t recNo, std::int64_t child);
  void CloseInterior(int level, bool furtherFollow);
  void WriteLeaf(int attributes, std::int64_t right);
  void WriteInterior(Level& node, int attributes, std::int64_t right);
  // Further nodes follow on every level while keys are still to come.
  bool FurtherFollow() const { return moreKeys_ && !finishing_; }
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
  std::string lastKey_;
  std::uint32_t lastRecNo_ = 0;
  TxdVariant fixed_;
  std::int64_t keysWritten_ = 0;
  bool moreKeys_ = false;
  bool finishing_ = false;
};
