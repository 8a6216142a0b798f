// Key sorting (the entry forms, the node trie, the runs and their merge) and
// the bottom-up CDX tree writer. Layouts and invariants are described in
// xd6_sort.h; the CDX node layout in xd6_cdx.h.
#include "engine/storage/xd6_sort.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_error.h"
#include "platform/blanks.h"
#include "platform/sysutils.h"

namespace orvex {

namespace {

constexpr std::size_t kRecordBytes = 4;

// Text and raw keys vary in length and the record number follows a key's
// last byte: where one key is the beginning of another that goes on with
// 0x00, that 0x00 would meet the record number's first byte (0x00 below
// 16,777,216 records) and the longer key could come out first. Inside the
// sorter 0x00 and 0x01 are therefore written as 0x01 0x01 and 0x01 0x02:
// keys keep their order, a beginning still comes first, and no byte that
// goes on after a beginning is 0x00. Ordinary text holds neither byte and is
// unchanged.
constexpr std::uint8_t kEscape = 0x01;

// Whether any of the n bytes is 0x00 or 0x01, eight bytes at a time: a byte
// is one of them when it is zero with its lowest bit cleared, and a word
// holds a zero byte when (x - 0x01..01) & ~x & 0x80..80 is not zero.
bool HasLowByte(const std::uint8_t* bytes, std::size_t n) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + i, 8);
    const std::uint64_t x = word & ~kOnes;
    if (((x - kOnes) & ~x & (kOnes << 7)) != 0) return true;
  }
  for (; i < n; ++i) {
    if (bytes[i] <= kEscape) return true;
  }
  return false;
}

// Writes key escaped to out; the length written, at most capacity (a longer
// escaped form is cut there: only keys that agree in all those bytes can
// then come out in record order rather than key order).
std::size_t EscapeKey(std::string_view key, std::uint8_t* out, std::size_t capacity) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(key.data());
  if (!HasLowByte(bytes, key.size())) {  // nothing to escape: the common case, copied at once
    const std::size_t n = std::min(key.size(), capacity);
    if (n > 0) std::memcpy(out, bytes, n);
    return n;
  }
  std::size_t n = 0;
  for (const char c : key) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b <= kEscape) {
      if (n < capacity) out[n++] = kEscape;
      if (n < capacity) out[n++] = static_cast<std::uint8_t>(b + 1);
    } else if (n < capacity) {
      out[n++] = b;
    }
  }
  return n;
}

bool HasEscapes(const std::uint8_t* key, std::size_t length) {
  return length > 0 && std::memchr(key, kEscape, length) != nullptr;
}

std::string UnescapeKey(const std::uint8_t* key, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    if (key[i] == kEscape && i + 1 < length) {
      out += static_cast<char>(key[++i] - 1);
    } else {
      out += static_cast<char>(key[i]);
    }
  }
  return out;
}

}  // namespace

int CompareSortEntries(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b, std::size_t bLength,
                       const std::uint8_t* collation) {
  const std::size_t shorter = std::min(aLength, bLength);
  if (collation) {
    for (std::size_t i = 0; i < shorter; ++i) {
      if (a[i] == b[i]) continue;
      const unsigned wa = (static_cast<unsigned>(collation[a[i]]) << 8) | a[i];
      const unsigned wb = (static_cast<unsigned>(collation[b[i]]) << 8) | b[i];
      return wa < wb ? -1 : 1;
    }
  } else if (shorter > 0) {
    const int c = std::memcmp(a, b, shorter);
    if (c != 0) return c < 0 ? -1 : 1;
  }
  if (aLength == bLength) return 0;
  return aLength < bLength ? -1 : 1;
}

namespace {

// Whether entry a may come before entry b in the sorter's order (ties in
// either order).
[[maybe_unused]] bool SortedPair(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b,
                                 std::size_t bLength, const std::uint8_t* collation, bool ascending) {
  const int c = CompareSortEntries(a, aLength, b, bLength, collation);
  return ascending ? c <= 0 : c >= 0;
}

// The tree's order of a CDX build: stored keys as unsigned bytes, a prefix
// the smaller, then record numbers; a unique tag holds each key once.
[[maybe_unused]] bool InTreeOrder(std::string_view before, std::uint32_t beforeRecNo, std::string_view key,
                                  std::uint32_t recNo) {
  const int c = before.compare(key);
  return c < 0 || (c == 0 && beforeRecNo < recNo);
}

}  // namespace

// ---- SortBatch ---------------------------------------------------------------

namespace {

// Below this many entries per thread a batch is sorted on fewer threads.
constexpr std::size_t kEntriesPerThread = 32768;
// Entries added are sorted in slices of this many on threads of their own
// while further entries come.
constexpr std::size_t kEarlySlice = 65536;

}  // namespace

namespace {

// Large arenas are asked to be backed by huge pages where the system offers
// them: far fewer page faults while they fill, and fewer address
// translations missed while entries are compared and gathered at random.
std::unique_ptr<std::uint8_t[]> NewArena(std::size_t bytes) {
  std::unique_ptr<std::uint8_t[]> arena(new std::uint8_t[bytes]);
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  if (bytes >= 2 * kHuge) {
    const auto at = reinterpret_cast<std::uintptr_t>(arena.get());
    const std::uintptr_t begin = (at + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (at + bytes) & ~(kHuge - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // a hint only
  }
  return arena;
}

}  // namespace

void SortBatch::GrowArena(std::size_t least) {
  JoinSorting();  // slices being sorted read the arena
  const std::size_t capacity = std::max({least, arenaCapacity_ * 2, std::size_t{64} << 10});
  std::unique_ptr<std::uint8_t[]> grown = NewArena(capacity);
  if (arenaUsed_ > 0) std::memcpy(grown.get(), arena_.get(), arenaUsed_);
  arena_ = std::move(grown);
  arenaCapacity_ = capacity;
}

void SortBatch::Reserve(std::size_t entries, std::size_t bytes) {
  JoinSorting();  // the index may move
  items_.reserve(items_.size() + entries);
  const std::size_t least = arenaUsed_ + bytes + kMaxSortEntry;
  if (least > arenaCapacity_) GrowArena(least);
}

std::uint8_t* SortBatch::Tail() {
  if (arenaCapacity_ - arenaUsed_ < kMaxSortEntry) GrowArena(arenaUsed_ + kMaxSortEntry);
  return arena_.get() + arenaUsed_;
}

void SortBatch::Commit(std::uint8_t kind, std::size_t length) {
  const std::uint8_t* entry = arena_.get() + arenaUsed_;
  Item item;
  item.offset = static_cast<std::uint32_t>(arenaUsed_);
  item.length = static_cast<std::uint8_t>(length);
  item.kind = kind;
  std::uint8_t head[8] = {};
  std::memcpy(head, entry, std::min<std::size_t>(length, sizeof head));
  for (const std::uint8_t b : head) item.prefix = (item.prefix << 8) | b;
  arenaUsed_ += length;
  if (items_.size() == items_.capacity()) JoinSorting();  // the index moves
  items_.push_back(item);
  const std::size_t sorted = sortedEnds_.empty() ? 0 : sortedEnds_.back();
  if (early_.on && items_.size() - sorted >= kEarlySlice) LaunchSlice();
}

void SortBatch::Add(std::uint8_t kind, const std::uint8_t* entry, std::size_t length) {
  std::memcpy(Tail(), entry, length);
  Commit(kind, length);
}

namespace {

// How many of the first k entries of the stable merge of left and right
// (ties taken from left first) come from left: the least i for which right's
// (k - i)th entry, if any, comes before left's ith, if any. Every later i
// keeps that so, and at that i left's entry before stays ahead of right's
// (k - i)th, which is what makes the cut agree with the whole merge.
template <typename Less>
std::size_t MergeSplit(const SortBatch::Item* left, std::size_t leftCount, const SortBatch::Item* right,
                       std::size_t rightCount, std::size_t k, const Less& less) {
  std::size_t lo = k > rightCount ? k - rightCount : 0;
  std::size_t hi = std::min(k, leftCount);
  while (lo < hi) {
    const std::size_t i = lo + (hi - lo) / 2;
    const std::size_t j = k - i;
    if (j > 0 && !less(right[j - 1], left[i])) {
      lo = i + 1;
    } else {
      hi = i;
    }
  }
  return lo;
}

}  // namespace

bool SortBatch::ItemOrder::operator()(const Item& a, const Item& b) const {
  // Prefixes are raw bytes: they decide only without a collation table.
  if (collation == nullptr && a.prefix != b.prefix)
    return ascending ? a.prefix < b.prefix : a.prefix > b.prefix;
  const int c = CompareSortEntries(arena + a.offset, a.length, arena + b.offset, b.length, collation);
  return ascending ? c < 0 : c > 0;
}

void SortBatch::SortEarly(const std::uint8_t* collation, bool ascending, unsigned threads) {
  JoinSorting();
  sortedEnds_.clear();
  early_ = EarlyOrder{threads > 1, collation, ascending, threads};
}

void SortBatch::LaunchSlice() {
  const std::size_t begin = sortedEnds_.empty() ? 0 : sortedEnds_.back();
  const std::size_t end = items_.size();
  if (sorting_.size() + 1 >= early_.threads) {  // the adding thread counts too
    sorting_.front().join();
    sorting_.erase(sorting_.begin());
  }
  Item* first = items_.data() + begin;
  Item* last = items_.data() + end;
  const ItemOrder less{arena_.get(), early_.collation, early_.ascending};
  try {
    sorting_.emplace_back([first, last, less] { std::stable_sort(first, last, less); });
  } catch (const std::system_error&) {
    early_.on = false;  // no thread to be had: Sort sorts these entries itself
    return;
  }
  sortedEnds_.push_back(end);
}

void SortBatch::JoinSorting() {
  for (std::thread& t : sorting_) t.join();
  sorting_.clear();
}

SortBatch::~SortBatch() {
  JoinSorting();
}

void SortBatch::Sort(const std::uint8_t* collation, bool ascending, unsigned threads) {
  JoinSorting();
  const ItemOrder less{arena_.get(), collation, ascending};
  const std::size_t n = items_.size();
  // The slices sorted while entries were added, then the rest cut into
  // slices for the threads.
  std::vector<std::size_t> bounds{0};
  if (early_.on && early_.collation == collation && early_.ascending == ascending) {
    bounds.insert(bounds.end(), sortedEnds_.begin(), sortedEnds_.end());
  }
  sortedEnds_.clear();
  const std::size_t start = bounds.back();
  const std::size_t rest = n - start;
  const std::size_t slices =
      std::max<std::size_t>(1, std::min<std::size_t>(threads, rest / kEntriesPerThread));
  const std::size_t firstNew = bounds.size() - 1;
  if (rest > 0) {
    for (std::size_t i = 1; i <= slices; ++i) bounds.push_back(start + rest * i / slices);
  }
  auto sortSlice = [&](std::size_t i) {
    std::stable_sort(items_.begin() + static_cast<std::ptrdiff_t>(bounds[i]),
                     items_.begin() + static_cast<std::ptrdiff_t>(bounds[i + 1]), less);
  };
  {
    std::vector<std::thread> workers;
    for (std::size_t i = firstNew + 1; i + 1 < bounds.size(); ++i) workers.emplace_back(sortSlice, i);
    if (firstNew + 1 < bounds.size()) sortSlice(firstNew);
    for (std::thread& w : workers) w.join();
  }
  if (bounds.size() <= 2) return;
  // Neighbouring slices merged pairwise, round by round, each merge cut into
  // pieces so that every round keeps all threads busy; a merge takes from
  // the left slice first on ties, so the sort stays stable.
  std::vector<Item> other(n);
  std::vector<Item>* from = &items_;
  std::vector<Item>* to = &other;
  while (bounds.size() > 2) {
    std::vector<std::size_t> next;
    std::vector<std::thread> workers;
    const std::size_t pairs = bounds.size() / 2;
    const std::size_t pieces = std::max<std::size_t>(1, threads / pairs);
    for (std::size_t i = 0; i + 1 < bounds.size(); i += 2) {
      next.push_back(bounds[i]);
      const Item* left = from->data() + bounds[i];
      const Item* right = from->data() + bounds[i + 1];
      const std::size_t leftCount = bounds[i + 1] - bounds[i];
      const std::size_t rightCount = i + 2 < bounds.size() ? bounds[i + 2] - bounds[i + 1] : 0;
      Item* out = to->data() + bounds[i];
      const std::size_t total = leftCount + rightCount;
      for (std::size_t p = 0; p < pieces; ++p) {
        const std::size_t begin = total * p / pieces;
        const std::size_t end = total * (p + 1) / pieces;
        if (begin == end) continue;
        workers.emplace_back([=, &less] {
          const std::size_t a0 = MergeSplit(left, leftCount, right, rightCount, begin, less);
          const std::size_t a1 = MergeSplit(left, leftCount, right, rightCount, end, less);
          std::merge(left + a0, left + a1, right + (begin - a0), right + (end - a1), out + begin, less);
        });
      }
    }
    next.push_back(n);
    for (std::thread& w : workers) w.join();
    std::swap(from, to);
    bounds = std::move(next);
  }
  if (from != &items_) items_.swap(other);
}

void SortBatch::Gather(unsigned threads) {
  const std::size_t n = items_.size();
  if (n == 0) return;
  const std::size_t slices = std::max<std::size_t>(1, std::min<std::size_t>(threads, n / kEntriesPerThread));
  std::vector<std::size_t> bounds(slices + 1);
  for (std::size_t i = 0; i <= slices; ++i) bounds[i] = n * i / slices;
  // Where each slice's entries begin in the new arena.
  std::vector<std::size_t> starts(slices + 1, 0);
  for (std::size_t i = 0; i < slices; ++i) {
    std::size_t bytes = 0;
    for (std::size_t k = bounds[i]; k < bounds[i + 1]; ++k) bytes += items_[k].length;
    starts[i + 1] = starts[i] + bytes;
  }
  // Nothing is added after the gathering: the new arena holds what is used.
  const std::size_t capacity = arenaUsed_ + kMaxSortEntry;
  std::unique_ptr<std::uint8_t[]> gathered = NewArena(capacity);
  auto gatherSlice = [&](std::size_t i) {
    const std::uint8_t* from = arena_.get();
    std::uint8_t* to = gathered.get();
    std::size_t at = starts[i];
    for (std::size_t k = bounds[i]; k < bounds[i + 1]; ++k) {
      Item& item = items_[k];
      if (k + 8 < bounds[i + 1]) __builtin_prefetch(from + items_[k + 8].offset);
      std::memcpy(to + at, from + item.offset, item.length);
      item.offset = static_cast<std::uint32_t>(at);
      at += item.length;
    }
  };
  std::vector<std::thread> workers;
  for (std::size_t i = 1; i < slices; ++i) workers.emplace_back(gatherSlice, i);
  gatherSlice(0);
  for (std::thread& w : workers) w.join();
  arena_ = std::move(gathered);
  arenaCapacity_ = capacity;
}

void SortBatch::Clear(bool release) {
  JoinSorting();
  sortedEnds_.clear();
  arenaUsed_ = 0;
  items_.clear();
  if (release) {
    arena_.reset();
    arenaCapacity_ = 0;
    std::vector<Item>().swap(items_);
  }
}

// ---- SortRunFile ---------------------------------------------------------------

namespace {

constexpr std::size_t kRunBufferBytes = std::size_t{1} << 20;

}  // namespace

SortRunFile::SortRunFile() : file_(std::tmpfile()), buffer_(kRunBufferBytes) {
  if (file_ == nullptr) throw ECorvaneError("Cannot create a temporary file for sorting");
}

SortRunFile::~SortRunFile() {
  if (file_) std::fclose(file_);
}

void SortRunFile::Append(std::uint8_t kind, const std::uint8_t* entry, std::size_t length) {
  if (used_ + 2 + length > buffer_.size()) {
    if (std::fwrite(buffer_.data(), 1, used_, file_) != used_) {
      throw ECorvaneError("Cannot write the temporary file for sorting");
    }
    used_ = 0;
  }
  buffer_[used_++] = kind;
  buffer_[used_++] = static_cast<std::uint8_t>(length);
  std::memcpy(buffer_.data() + used_, entry, length);
  used_ += length;
  ++count_;
}

void SortRunFile::Rewind() {
  if (used_ > 0 && std::fwrite(buffer_.data(), 1, used_, file_) != used_) {
    throw ECorvaneError("Cannot write the temporary file for sorting");
  }
  if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
    throw ECorvaneError("Cannot read the temporary file for sorting");
  }
  used_ = 0;
  at_ = 0;
}

void SortRunFile::Fill() {
  std::memmove(buffer_.data(), buffer_.data() + at_, used_ - at_);
  used_ -= at_;
  at_ = 0;
  used_ += std::fread(buffer_.data() + used_, 1, buffer_.size() - used_, file_);
}

bool SortRunFile::Advance() {
  if (used_ - at_ < 2 + kMaxSortEntry) Fill();
  if (used_ - at_ < 2) return false;
  const std::size_t length = buffer_[at_ + 1];
  if (used_ - at_ < 2 + length) throw ECorvaneError("Cannot read the temporary file for sorting");
  kind_ = buffer_[at_];
  length_ = length;
  std::memcpy(entry_, buffer_.data() + at_ + 2, length);
  at_ += 2 + length;
  return true;
}

}  // namespace orvex

// ---- TxdSort -------------------------------------------------------------------

namespace {

std::string LengthMessage(int maximum, long long length) {
  return orvex::Format("Sort key length must be 1-%d bytes, is %d", {maximum, length});
}

}  // namespace

namespace {

std::size_t& DefaultBudget() {
  static std::size_t budget = TxdSort::kDefaultMemoryBudget;
  return budget;
}

constexpr std::size_t kSmallestBudget = std::size_t{64} << 10;
// The arena's offsets are 32-bit.
constexpr std::size_t kLargestBudget = std::size_t{2} << 30;

std::size_t BoundedBudget(std::size_t bytes) {
  return std::clamp(bytes, kSmallestBudget, kLargestBudget);
}

unsigned SortThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : std::min(n, 16u);
}

}  // namespace

TxdSort::TxdSort(int maxKeyLength, const std::uint8_t* collation, bool ascending, bool unique)
    : maxKeyLength_(maxKeyLength),
      collation_(collation),
      ascending_(ascending),
      unique_(unique),
      budget_(DefaultBudget()) {
  if (maxKeyLength < 1 || maxKeyLength > kMaxKeyLength) {
    throw ECorvaneError(LengthMessage(kMaxKeyLength, maxKeyLength));
  }
  batch_.SortEarly(collation_, ascending_, SortThreads());
}

TxdSort::~TxdSort() = default;

void TxdSort::SetMemoryBudget(std::size_t bytes) {
  budget_ = BoundedBudget(bytes);
}
void TxdSort::ExpectKeys(std::size_t count, std::size_t keyLength) {
  const std::size_t entry = keyLength + orvex::kRecordBytes;
  const std::size_t entries = std::min(count, budget_ / (entry + sizeof(orvex::SortBatch::Item)));
  batch_.Reserve(entries, entries * entry);
}
void TxdSort::SetDefaultMemoryBudget(std::size_t bytes) {
  DefaultBudget() = BoundedBudget(bytes);
}
std::size_t TxdSort::DefaultMemoryBudget() {
  return DefaultBudget();
}

std::uint8_t TxdSort::BuildEntry(const TxdVariant& value, std::int32_t recordNumber, std::uint8_t* out,
                                 std::size_t& length) {
  using orvex::VariantType;
  std::uint8_t kind = 0;
  std::size_t keyLength = 0;
  switch (value.Type()) {
    case VariantType::Text: {
      const std::string_view text = orvex::TrimRight(value.Bytes());
      keyLength = orvex::EscapeKey(text, out, orvex::kMaxSortEntry - orvex::kRecordBytes);
      kind = orvex::kSortKindText;
      break;
    }
    case VariantType::Number: {
      orvex::EncodeNumericKey(value.AsNumber(), out);
      keyLength = 8;
      kind = orvex::kSortKindNumber;
      break;
    }
    case VariantType::Date:
      orvex::PutBE32(out, static_cast<std::uint32_t>(value.AsDate()));
      keyLength = 4;
      kind = orvex::kSortKindDate;
      break;
    case VariantType::Raw:
      keyLength = orvex::EscapeKey(value.Bytes(), out, orvex::kMaxSortEntry - orvex::kRecordBytes);
      kind = orvex::kSortKindRaw;
      break;
    default:
      throw ECorvaneError("Variant type cannot be sorted");
  }
  orvex::PutBE32(out + keyLength, static_cast<std::uint32_t>(recordNumber));
  length = keyLength + orvex::kRecordBytes;
  return kind;
}

void TxdSort::AddSortKey(const TxdVariant& value, std::int32_t recordNumber) {
  if (!adding_) throw ECorvaneError("Cannot add sort keys after beginning retrieval");
  if (value.Size() > static_cast<std::size_t>(maxKeyLength_)) {
    throw ECorvaneError(LengthMessage(maxKeyLength_, static_cast<long long>(value.Size())));
  }
  // The entry is built in place at the arena's end; should it not fit the
  // budget, it is kept aside while the batch goes to a run.
  std::uint8_t* out = batch_.Tail();
  std::size_t length = 0;
  const std::uint8_t kind = BuildEntry(value, recordNumber, out, length);
  if (batch_.Bytes() + length + sizeof(orvex::SortBatch::Item) > budget_ && !batch_.Empty()) {
    std::uint8_t aside[orvex::kMaxSortEntry];
    std::memcpy(aside, out, length);
    SpillBatch();
    std::memcpy(batch_.Tail(), aside, length);
  }
  batch_.Commit(kind, length);
  ++count_;
}

void TxdSort::SpillBatch() {
  if (batch_.Empty()) return;
  batch_.Sort(collation_, ascending_, SortThreads());
  auto run = std::make_unique<orvex::SortRunFile>();
  for (std::size_t i = 0; i < batch_.Count(); ++i) {
    const orvex::SortBatch::Item& item = batch_.At(i);
    assert(i == 0 || orvex::SortedPair(batch_.EntryOf(batch_.At(i - 1)), batch_.At(i - 1).length,
                                       batch_.EntryOf(item), item.length, collation_, ascending_));
    run->Append(item.kind, batch_.EntryOf(item), item.length);
  }
  runs_.push_back(std::move(run));
  batch_.Clear(false);
}

void TxdSort::StartRetrieval() {
  adding_ = false;
  batchNext_ = 0;
  if (runs_.empty()) {
    // Everything is in memory: the sorted batch is read as it stands, its
    // entries laid out in order first when the budget has room for that.
    batch_.Sort(collation_, ascending_, SortThreads());
    if (batch_.Bytes() + batch_.ArenaBytes() <= budget_) batch_.Gather(SortThreads());
    return;
  }
  SpillBatch();
  batch_.Clear(true);
  heap_.clear();
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    runs_[r]->Rewind();
    if (runs_[r]->Advance()) PushRun(r);
  }
}

bool TxdSort::Later(std::size_t a, std::size_t b) const {
  const orvex::SortRunFile& ra = *runs_[a];
  const orvex::SortRunFile& rb = *runs_[b];
  const int c = orvex::CompareSortEntries(ra.Entry(), ra.Length(), rb.Entry(), rb.Length(), collation_);
  if (c == 0) return a > b;  // identical entries: earlier runs first
  return ascending_ ? c > 0 : c < 0;
}

void TxdSort::PushRun(std::size_t run) {
  heap_.push_back(run);
  std::push_heap(heap_.begin(), heap_.end(), [this](std::size_t a, std::size_t b) { return Later(a, b); });
}

bool TxdSort::NextMerged(std::uint8_t& kind, const std::uint8_t*& entry, std::size_t& length) {
  if (runs_.empty()) {
    if (batchNext_ >= batch_.Count()) return false;
    // Sorted entries may lie anywhere in the arena: ask for one a few ahead.
    if (batchNext_ + 8 < batch_.Count()) __builtin_prefetch(batch_.EntryOf(batch_.At(batchNext_ + 8)));
    const orvex::SortBatch::Item& item = batch_.At(batchNext_++);
    assert(batchNext_ < 2 ||
           orvex::SortedPair(batch_.EntryOf(batch_.At(batchNext_ - 2)), batch_.At(batchNext_ - 2).length,
                             batch_.EntryOf(item), item.length, collation_, ascending_));
    kind = item.kind;
    entry = batch_.EntryOf(item);
    length = item.length;
    return true;
  }
  auto later = [this](std::size_t a, std::size_t b) { return Later(a, b); };
  // The run returned last moves on only now: its entry stayed valid.
  if (pendingRun_ != SIZE_MAX) {
    if (runs_[pendingRun_]->Advance()) PushRun(pendingRun_);
    pendingRun_ = SIZE_MAX;
  }
  if (heap_.empty()) return false;
  std::pop_heap(heap_.begin(), heap_.end(), later);
  pendingRun_ = heap_.back();
  heap_.pop_back();
  const orvex::SortRunFile& run = *runs_[pendingRun_];
  kind = run.Kind();
  entry = run.Entry();
  length = run.Length();
  return true;
}

bool TxdSort::NextEntry(std::uint8_t& kind, const std::uint8_t*& key, std::size_t& keyLength,
                        std::int32_t& recordNumber) {
  if (adding_) StartRetrieval();
  const std::uint8_t* entry = nullptr;
  std::size_t length = 0;
  while (NextMerged(kind, entry, length)) {
    keyLength = length - orvex::kRecordBytes;
    if (unique_ && returnedAny_ && kind == returnedKind_ && keyLength == returnedKey_.size() &&
        std::memcmp(entry, returnedKey_.data(), keyLength) == 0) {
      continue;
    }
    key = entry;
    recordNumber = static_cast<std::int32_t>(orvex::GetBE32(entry + keyLength));
    if (unique_) {
      returnedAny_ = true;
      returnedKind_ = kind;
      returnedKey_.assign(reinterpret_cast<const char*>(entry), keyLength);
    }
    return true;
  }
  return false;
}

void TxdSort::DecodeKey(std::uint8_t kind, const std::uint8_t* key, std::size_t keyLength,
                        TxdVariant& value) {
  switch (kind) {
    case orvex::kSortKindText:
      if (orvex::HasEscapes(key, keyLength)) {
        value.SetText(orvex::UnescapeKey(key, keyLength));
      } else {  // ordinary text: no copy
        value.SetText(std::string_view(reinterpret_cast<const char*>(key), keyLength));
      }
      break;
    case orvex::kSortKindNumber:
      value.SetNumber(orvex::DecodeNumericKey(key));
      break;
    case orvex::kSortKindDate:
      value.SetDate(static_cast<std::int32_t>(orvex::GetBE32(key)));
      break;
    default:
      if (orvex::HasEscapes(key, keyLength)) {
        const std::string raw = orvex::UnescapeKey(key, keyLength);
        value.SetRaw(raw.data(), raw.size());
      } else {
        value.SetRaw(key, keyLength);
      }
      break;
  }
}

bool TxdSort::NextSortKey(TxdVariant& value, std::int32_t& recordNumber) {
  std::uint8_t kind = 0;
  const std::uint8_t* key = nullptr;
  std::size_t keyLength = 0;
  if (!NextEntry(kind, key, keyLength, recordNumber)) return false;
  DecodeKey(kind, key, keyLength, value);
  return true;
}

// ---- XDobjSortCDX ----------------------------------------------------------------

XDobjSortCDX::XDobjSortCDX(XDobjCDXTag* tag)
    : TxdSort(tag->KeyLength() + 1, nullptr, true, tag->Unique()),
      tag_(tag),
      file_(tag->CdxFile()),
      keyLength_(tag->KeyLength()),
      fill_(tag->FillByte()),
      layout_(orvex::LeafLayoutFor(tag->KeyLength(), tag->MaxRecordNumber())),
      leaf_(layout_, tag->KeyLength(), tag->FillByte()) {}

XDobjSortCDX::~XDobjSortCDX() {
  if (finishing_ || std::uncaught_exceptions() > 0) return;
  try {
    FinishBuild();
  } catch (...) {
    // A destructor cannot report; BuildFromSorted has normally finished
    // already, so nothing is left to write here.
  }
}

void XDobjSortCDX::AddSortKey(const TxdVariant& key, std::int32_t recordNumber) {
  if (!FixedWidthKeys()) {
    // Text is trimmed by the sorter; a text still too long for the tag
    // fails when it reaches its leaf.
    TxdSort::AddSortKey(key, recordNumber);
    return;
  }
  if (key.Size() > static_cast<std::size_t>(keyLength_)) {
    throw ECorvaneError(LengthMessage(keyLength_, static_cast<long long>(key.Size())));
  }
  std::string bytes(static_cast<std::size_t>(keyLength_) + 1, '\0');
  bytes.replace(0, key.Size(), key.Bytes());
  bytes.back() = static_cast<char>(key.Size());
  fixed_.SetRaw(bytes);
  TxdSort::AddSortKey(fixed_, recordNumber);
}

void XDobjSortCDX::Report(int code, std::int64_t position, std::int64_t total) {
  if (XDO_dBaseDBF* table = tag_->Table()) table->StatusReport(code, position, total);
}

void XDobjSortCDX::BuildFromSorted() {
  std::uint8_t kind = 0;
  const std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
  std::int32_t recNo = 0;
  while (NextEntry(kind, bytes, length, recNo)) {
    ++keysWritten_;
    Report(XDO_DiskFile::kReportKeyWritten, keysWritten_, 0);
    std::string_view key(reinterpret_cast<const char*>(bytes), length);
    if (orvex::HasEscapes(bytes, length)) {
      unescaped_ = orvex::UnescapeKey(bytes, length);
      key = unescaped_;
    }
    if (FixedWidthKeys() && !key.empty()) {
      const std::size_t stored = static_cast<std::uint8_t>(key.back());
      key = key.substr(0, std::min(stored, key.size() - 1));
    }
    AddToLeaf(key, static_cast<std::uint32_t>(recNo));
  }
  FinishBuild();
}

void XDobjSortCDX::AddToLeaf(std::string_view key, std::uint32_t recNo) {
  if (key.size() > static_cast<std::size_t>(keyLength_)) {
    throw ECorvaneError(LengthMessage(keyLength_, static_cast<long long>(key.size())));
  }
  Level& level = levels_[0];
  assert(!level.exists || orvex::InTreeOrder(lastKey_, lastRecNo_, key, recNo));
  if (!level.exists) {
    level.exists = true;
    level.left = -1;
    level.position = file_->AllocateNode();
    leaf_.Reset();
  }
  // A leaf is closed only when the next key does not fit; an empty leaf
  // takes any key (at most 240 bytes and 6 of entry, of 488).
  if (!leaf_.Add(key, recNo)) {
    CloseLeaf();
    if (!leaf_.Add(key, recNo)) throw std::logic_error("index build: a key did not fit an empty leaf");
  }
  ++level.count;
  lastKey_.assign(key);
  lastRecNo_ = recNo;
}

void XDobjSortCDX::WriteLeaf(int attributes, std::int64_t right) {
  Level& level = levels_[0];
  std::array<std::uint8_t, orvex::kCdxPageSize> page{};
  leaf_.Store(page.data(), attributes, level.left, right);
  QueuePage(level.position, page.data());
}

void XDobjSortCDX::CloseLeaf() {
  Level& level = levels_[0];
  const std::int64_t right = file_->AllocateNode();
  WriteLeaf(orvex::kCdxLeaf, right);
  const std::int64_t written = level.position;
  level.left = written;
  level.position = right;
  level.count = 0;
  leaf_.Reset();
  // The last key written is the closed leaf's last.
  AddToInterior(1, lastKey_, lastRecNo_, written);
}

void XDobjSortCDX::AddToInterior(int index, std::string_view key, std::uint32_t recNo, std::int64_t child) {
  if (index >= kMaxLevels) throw std::logic_error("index build: more than 32 levels");
  Level& level = levels_[static_cast<std::size_t>(index)];
  if (!level.exists) {
    level.exists = true;
    level.left = -1;
    level.position = file_->AllocateNode();
  }
  orvex::PutInteriorEntry(level.page.data(), level.count, keyLength_, fill_, key, recNo,
                          static_cast<std::uint32_t>(child));
  ++level.count;
  level.lastKey.assign(key);
  level.lastRecNo = recNo;
  if (level.count >= tag_->InteriorCapacity()) CloseInterior(index, FurtherFollow());
}

void XDobjSortCDX::WriteInterior(Level& node, int attributes, std::int64_t right) {
  orvex::PutNodeHeader(node.page.data(), attributes, node.count, node.left, right);
  QueuePage(node.position, node.page.data());
}

void XDobjSortCDX::QueuePage(std::int64_t position, const std::uint8_t* page) {
  if (pending_.capacity() == 0) pending_.reserve(kPendingPages * orvex::kCdxPageSize);
  pendingAt_.push_back(position);
  pending_.insert(pending_.end(), page, page + orvex::kCdxPageSize);
  if (pendingAt_.size() >= kPendingPages) FlushPages();
}

void XDobjSortCDX::FlushPages() {
  std::vector<std::size_t> order(pendingAt_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [this](std::size_t a, std::size_t b) { return pendingAt_[a] < pendingAt_[b]; });
  std::vector<std::uint8_t> run;
  constexpr auto kPage = static_cast<std::size_t>(orvex::kCdxPageSize);
  for (std::size_t i = 0; i < order.size();) {
    const std::int64_t start = pendingAt_[order[i]];
    std::size_t j = i;
    bool queuedInOrder = true;  // the run's pages lie one after another in the queue too
    while (j < order.size() && pendingAt_[order[j]] == start + static_cast<std::int64_t>((j - i) * kPage)) {
      queuedInOrder = queuedInOrder && order[j] == order[i] + (j - i);
      ++j;
    }
    if (queuedInOrder) {
      file_->WritePage(start, pending_.data() + order[i] * kPage, (j - i) * kPage);
    } else {
      run.clear();
      for (std::size_t k = i; k < j; ++k) {
        const std::uint8_t* page = pending_.data() + order[k] * kPage;
        run.insert(run.end(), page, page + kPage);
      }
      file_->WritePage(start, run.data(), run.size());
    }
    i = j;
  }
  pendingAt_.clear();
  pending_.clear();
}

void XDobjSortCDX::CloseInterior(int index, bool furtherFollow) {
  Level& level = levels_[static_cast<std::size_t>(index)];
  const std::int64_t right = furtherFollow ? file_->AllocateNode() : -1;
  WriteInterior(level, orvex::kCdxInterior, right);
  const std::int64_t written = level.position;
  const std::string lastKey = level.lastKey;
  const std::uint32_t lastRecNo = level.lastRecNo;
  level.left = written;
  level.position = right;
  level.count = 0;
  level.page.fill(0);
  AddToInterior(index + 1, lastKey, lastRecNo, written);
}

void XDobjSortCDX::FinishBuild() {
  if (finishing_) return;
  finishing_ = true;
  for (int index = 0; index < kMaxLevels; ++index) {
    Level& level = levels_[static_cast<std::size_t>(index)];
    if (!level.exists) break;
    if (level.count == 0) continue;  // its last node was closed with the last key
    const bool highest = index + 1 == kMaxLevels || !levels_[static_cast<std::size_t>(index) + 1].exists;
    const int attributes = (index == 0 ? orvex::kCdxLeaf : orvex::kCdxInterior) + (highest ? 1 : 0);
    if (index == 0) {
      WriteLeaf(attributes, -1);
    } else {
      WriteInterior(level, attributes, -1);
    }
    if (highest) {
      tag_->SetRootPosition(level.position);
    } else {
      AddToInterior(index + 1, lastKey_, lastRecNo_, level.position);
    }
  }
  FlushPages();
}
