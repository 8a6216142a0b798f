// Key sorting (the entry forms, the node trie, the runs and their merge) and
// the bottom-up CDX tree writer. Layouts and invariants are described in
// xd6_sort.h; the CDX node layout in xd6_cdx.h.
#include "engine/storage/xd6_sort.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_error.h"
#include "platform/sysutils.h"

namespace orvex {

namespace {

constexpr std::size_t kRecordBytes = 4;
constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;

// Node fields (see the node table in xd6_sort.h).
constexpr std::size_t kChildAt = 0;
constexpr std::size_t kSiblingAt = 4;
constexpr std::size_t kFlagsAt = 8;
constexpr std::size_t kByteAt = 9;
constexpr std::uint8_t kPackedMask = 0x07;
constexpr std::uint8_t kKindMask = 0xF0;
constexpr std::size_t kMaxPacked = 4;

std::uint8_t PackedCount(const std::uint8_t* node) {
  return node[kFlagsAt] & kPackedMask;
}
std::uint8_t NodeKind(const std::uint8_t* node) {
  return node[kFlagsAt] & kKindMask;
}

void PutBE64(std::uint8_t* p, std::uint64_t v) {
  PutBE32(p, static_cast<std::uint32_t>(v >> 32));
  PutBE32(p + 4, static_cast<std::uint32_t>(v));
}

std::uint64_t GetBE64(const std::uint8_t* p) {
  return (static_cast<std::uint64_t>(GetBE32(p)) << 32) | GetBE32(p + 4);
}

// Text and raw keys vary in length and the record number follows a key's
// last byte: where one key is the beginning of another that goes on with
// 0x00, that 0x00 would meet the record number's first byte (0x00 below
// 16,777,216 records) and the longer key could come out first. Inside the
// sorter 0x00 and 0x01 are therefore written as 0x01 0x01 and 0x01 0x02:
// keys keep their order, a beginning still comes first, and no byte that
// goes on after a beginning is 0x00. Ordinary text holds neither byte and is
// unchanged.
constexpr std::uint8_t kEscape = 0x01;

// Writes key escaped to out; the length written, at most capacity (a longer
// escaped form is cut there: only keys that agree in all those bytes can
// then come out in record order rather than key order).
std::size_t EscapeKey(std::string_view key, std::uint8_t* out, std::size_t capacity) {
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

// ---- SortRun -----------------------------------------------------------------

std::uint8_t* SortRun::NewPage() {
  pages_.push_back(std::make_unique<std::uint8_t[]>(kPageBytes));  // zero-filled
  writePos_ = 0;
  return pages_.back().get();
}

void SortRun::Append(std::uint8_t kind, const std::uint8_t* entry, std::size_t length) {
  std::size_t shared = 0;
  const std::size_t limit = std::min(lastLength_, length);
  while (shared < limit && lastEntry_[shared] == entry[shared]) ++shared;
  const std::size_t fresh = length - shared;

  std::uint8_t* page = pages_.empty() ? nullptr : pages_.back().get();
  if (!page || writePos_ + length + 3 > kPageBytes - 1) page = NewPage();
  std::uint8_t* p = page + writePos_;
  p[0] = kind;
  p[1] = static_cast<std::uint8_t>(length);
  p[2] = static_cast<std::uint8_t>(fresh);
  std::memcpy(p + 3, entry + shared, fresh);
  writePos_ += 3 + fresh;
  page[writePos_] = 0;  // end of page until another entry follows

  std::memcpy(lastEntry_, entry, length);
  lastLength_ = length;
  ++entryCount_;
}

void SortRun::Rewind() {
  readPage_ = 0;
  readPos_ = 0;
  readLength_ = 0;
  exhausted_ = pages_.empty();
}

bool SortRun::Advance() {
  while (readPage_ < pages_.size()) {
    const std::uint8_t* page = pages_[readPage_].get();
    if (page && readPos_ + 3 <= kPageBytes && page[readPos_] != 0) {
      const std::size_t total = page[readPos_ + 1];
      const std::size_t fresh = page[readPos_ + 2];
      const std::size_t shared = total - fresh;  // <= readLength_ as written
      readKind_ = page[readPos_];
      std::memcpy(readEntry_ + shared, page + readPos_ + 3, fresh);
      readLength_ = total;
      readPos_ += 3 + fresh;
      return true;
    }
    pages_[readPage_].reset();  // read through: give the memory back
    ++readPage_;
    readPos_ = 0;
  }
  exhausted_ = true;
  return false;
}

// ---- SortTrie ----------------------------------------------------------------

SortTrie::SortTrie(const std::uint8_t* collation, bool ascending)
    : collation_(collation), ascending_(ascending) {}

std::uint8_t* SortTrie::At(std::uint32_t ref) {
  const std::uint32_t index = ref - 1;
  return blocks_[index / kNodesPerBlock].get() + (index % kNodesPerBlock) * kNodeBytes;
}

const std::uint8_t* SortTrie::At(std::uint32_t ref) const {
  const std::uint32_t index = ref - 1;
  return blocks_[index / kNodesPerBlock].get() + (index % kNodesPerBlock) * kNodeBytes;
}

bool SortTrie::HasRoomFor(std::size_t length) const {
  if (blocks_.size() < kMaxBlocks || currentBlock_ + 1 < kMaxBlocks) return true;
  return kNodesPerBlock - usedInBlock_ >= length + 1;
}

std::uint32_t SortTrie::NewNode(std::uint8_t byte) {
  if (blocks_.empty()) {
    blocks_.push_back(std::make_unique<std::uint8_t[]>(kBlockBytes));
    currentBlock_ = 0;
    usedInBlock_ = 0;
  } else if (usedInBlock_ == kNodesPerBlock) {
    if (currentBlock_ + 1 >= kMaxBlocks) {
      // HasRoomFor before every Insert keeps this from happening.
      throw std::logic_error("sort trie: node blocks exhausted inside an insertion");
    }
    ++currentBlock_;
    if (currentBlock_ == blocks_.size()) {
      blocks_.push_back(std::make_unique<std::uint8_t[]>(kBlockBytes));
    }
    usedInBlock_ = 0;
  }
  const std::uint32_t ref = static_cast<std::uint32_t>(currentBlock_ * kNodesPerBlock + usedInBlock_ + 1);
  ++usedInBlock_;
  std::uint8_t* node = At(ref);
  PutLE32(node + kChildAt, 0);
  PutLE32(node + kSiblingAt, 0);
  node[kFlagsAt] = 0;
  node[kByteAt] = byte;
  return ref;
}

std::uint32_t SortTrie::FirstChild(std::uint32_t parent) const {
  return parent ? GetLE32(At(parent) + kChildAt) : root_;
}

void SortTrie::SetFirstChild(std::uint32_t parent, std::uint32_t child) {
  if (parent) {
    PutLE32(At(parent) + kChildAt, child);
  } else {
    root_ = child;
  }
}

bool SortTrie::Before(std::uint8_t a, std::uint8_t b) const {
  unsigned wa = a;
  unsigned wb = b;
  if (collation_) {
    wa |= static_cast<unsigned>(collation_[a]) << 8;
    wb |= static_cast<unsigned>(collation_[b]) << 8;
  }
  return ascending_ ? wa < wb : wa > wb;
}

void SortTrie::UnpackOne(std::uint32_t ref) {
  std::uint8_t packed[kMaxPacked];
  const std::uint8_t* old = At(ref);
  const std::uint8_t count = PackedCount(old);
  std::memcpy(packed, old + kSiblingAt, kMaxPacked);
  const std::uint32_t oldChild = GetLE32(old + kChildAt);
  const std::uint8_t kind = NodeKind(old);

  const std::uint32_t child = NewNode(packed[0]);
  std::uint8_t* c = At(child);
  PutLE32(c + kChildAt, oldChild);
  std::memcpy(c + kSiblingAt, packed + 1, count - 1u);
  c[kFlagsAt] = static_cast<std::uint8_t>(kind | (count - 1u));

  std::uint8_t* node = At(ref);
  PutLE32(node + kChildAt, child);
  PutLE32(node + kSiblingAt, 0);
  node[kFlagsAt] = 0;
}

bool SortTrie::Insert(const std::uint8_t* entry, std::size_t length, std::uint8_t kind) {
  std::uint32_t parent = 0;
  std::size_t i = 0;
  while (i < length) {
    const std::uint8_t b = entry[i];
    std::uint32_t prev = 0;
    std::uint32_t cur = FirstChild(parent);
    while (cur) {
      const std::uint8_t nodeByte = At(cur)[kByteAt];
      if (nodeByte == b || Before(b, nodeByte)) break;
      // b goes after this node: a packed node must free its sibling field.
      if (PackedCount(At(cur))) UnpackOne(cur);
      prev = cur;
      cur = GetLE32(At(cur) + kSiblingAt);
    }
    if (cur && At(cur)[kByteAt] == b) {
      if (PackedCount(At(cur))) UnpackOne(cur);
      parent = cur;
      ++i;
      continue;
    }
    const bool chainWasEmpty = prev == 0 && cur == 0;
    const std::uint32_t added = NewNode(b);
    std::uint8_t* node = At(added);
    ++i;
    if (chainWasEmpty) {
      const std::size_t count = std::min(kMaxPacked, length - i);
      std::memcpy(node + kSiblingAt, entry + i, count);
      node[kFlagsAt] = static_cast<std::uint8_t>(count);
      i += count;
    } else {
      PutLE32(node + kSiblingAt, cur);
    }
    if (prev) {
      PutLE32(At(prev) + kSiblingAt, added);
    } else {
      SetFirstChild(parent, added);
    }
    parent = added;
  }
  std::uint8_t* last = At(parent);
  if (NodeKind(last)) return false;
  last[kFlagsAt] = static_cast<std::uint8_t>(last[kFlagsAt] | kind);
  return true;
}

void SortTrie::WalkChain(std::uint32_t ref, std::size_t depth, std::uint8_t* buffer, SortRun& run) const {
  for (std::uint32_t cur = ref; cur;) {
    const std::uint8_t* node = At(cur);
    const std::uint8_t packed = PackedCount(node);
    const std::uint8_t kind = NodeKind(node);
    const std::uint32_t child = GetLE32(node + kChildAt);
    std::size_t end = depth;
    buffer[end++] = node[kByteAt];
    std::memcpy(buffer + end, node + kSiblingAt, packed);
    end += packed;
    // A prefix stands before its extensions ascending, after them descending.
    if (kind && ascending_) run.Append(kind, buffer, end);
    if (child) WalkChain(child, end, buffer, run);
    if (kind && !ascending_) run.Append(kind, buffer, end);
    cur = packed ? 0 : GetLE32(node + kSiblingAt);
  }
}

void SortTrie::WriteTo(SortRun& run) {
  std::uint8_t buffer[kMaxSortEntry + kMaxPacked] = {};
  WalkChain(root_, 0, buffer, run);
  Clear();
}

void SortTrie::Clear() {
  root_ = 0;
  currentBlock_ = 0;
  usedInBlock_ = 0;
}

void SortTrie::Release() {
  Clear();
  blocks_.clear();
}

}  // namespace orvex

// ---- TxdSort -------------------------------------------------------------------

using orvex::SortRun;

namespace {

std::string LengthMessage(int maximum, long long length) {
  return orvex::Format("Sort key length must be 1-%d bytes, is %d", {maximum, length});
}

}  // namespace

TxdSort::TxdSort(int maxKeyLength, const std::uint8_t* collation, bool ascending, bool unique)
    : maxKeyLength_(maxKeyLength),
      collation_(collation),
      ascending_(ascending),
      unique_(unique),
      trie_(collation, ascending) {
  if (maxKeyLength < 1 || maxKeyLength > kMaxKeyLength) {
    throw ECorvaneError(LengthMessage(kMaxKeyLength, maxKeyLength));
  }
}

TxdSort::~TxdSort() = default;

std::uint8_t TxdSort::BuildEntry(const TxdVariant& value, std::int32_t recordNumber) {
  using orvex::VariantType;
  std::uint8_t kind = 0;
  std::size_t keyLength = 0;
  switch (value.Type()) {
    case VariantType::Text: {
      std::string_view text = value.Bytes();
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      keyLength = orvex::EscapeKey(text, entry_, orvex::kMaxSortEntry - orvex::kRecordBytes);
      kind = orvex::kSortKindText;
      break;
    }
    case VariantType::Number: {
      std::uint64_t bits = std::bit_cast<std::uint64_t>(value.AsNumber());
      bits = (bits & orvex::kSignBit) ? ~bits : (bits | orvex::kSignBit);
      orvex::PutBE64(entry_, bits);
      keyLength = 8;
      kind = orvex::kSortKindNumber;
      break;
    }
    case VariantType::Date:
      orvex::PutBE32(entry_, static_cast<std::uint32_t>(value.AsDate()));
      keyLength = 4;
      kind = orvex::kSortKindDate;
      break;
    case VariantType::Raw:
      keyLength = orvex::EscapeKey(value.Bytes(), entry_, orvex::kMaxSortEntry - orvex::kRecordBytes);
      kind = orvex::kSortKindRaw;
      break;
    default:
      throw ECorvaneError("Variant type cannot be sorted");
  }
  orvex::PutBE32(entry_ + keyLength, static_cast<std::uint32_t>(recordNumber));
  entryLength_ = keyLength + orvex::kRecordBytes;
  return kind;
}

void TxdSort::AddSortKey(const TxdVariant& value, std::int32_t recordNumber) {
  if (!adding_) throw ECorvaneError("Cannot add sort keys after beginning retrieval");
  if (value.Size() > static_cast<std::size_t>(maxKeyLength_)) {
    throw ECorvaneError(LengthMessage(maxKeyLength_, static_cast<long long>(value.Size())));
  }
  const std::uint8_t kind = BuildEntry(value, recordNumber);
  if (!trie_.HasRoomFor(entryLength_)) SpillTrie();
  if (!trie_.Insert(entry_, entryLength_, kind)) {
    std::string repeated(1, static_cast<char>(kind));
    repeated.append(reinterpret_cast<const char*>(entry_), entryLength_);
    repeated_.push_back(std::move(repeated));
  }
  ++count_;
}

void TxdSort::SpillTrie() {
  if (trie_.Empty()) return;
  runs_.emplace_back();
  trie_.WriteTo(runs_.back());
}

void TxdSort::StartRetrieval() {
  adding_ = false;
  SpillTrie();
  trie_.Release();
  if (!repeated_.empty()) {
    // Byte 0 of each string is the kind tag; entries follow it.
    auto entryLess = [this](const std::string& a, const std::string& b) {
      const int c = orvex::CompareSortEntries(
          reinterpret_cast<const std::uint8_t*>(a.data()) + 1, a.size() - 1,
          reinterpret_cast<const std::uint8_t*>(b.data()) + 1, b.size() - 1, collation_);
      return ascending_ ? c < 0 : c > 0;
    };
    std::stable_sort(repeated_.begin(), repeated_.end(), entryLess);
    SortRun& run = runs_.emplace_back();
    for (const std::string& r : repeated_) {
      run.Append(static_cast<std::uint8_t>(r[0]), reinterpret_cast<const std::uint8_t*>(r.data()) + 1,
                 r.size() - 1);
    }
    repeated_.clear();
    repeated_.shrink_to_fit();
  }
  heap_.clear();
  for (std::size_t r = 0; r < runs_.size(); ++r) {
    runs_[r].Rewind();
    if (runs_[r].Advance()) PushRun(r);
  }
}

bool TxdSort::Later(std::size_t a, std::size_t b) const {
  const SortRun& ra = runs_[a];
  const SortRun& rb = runs_[b];
  const int c = orvex::CompareSortEntries(ra.Entry(), ra.Length(), rb.Entry(), rb.Length(), collation_);
  if (c == 0) return a > b;  // identical entries: earlier runs first
  return ascending_ ? c > 0 : c < 0;
}

void TxdSort::PushRun(std::size_t run) {
  heap_.push_back(run);
  std::push_heap(heap_.begin(), heap_.end(), [this](std::size_t a, std::size_t b) { return Later(a, b); });
}

bool TxdSort::SameAsReturned(const SortRun& run) const {
  const std::size_t keyLength = run.Length() - orvex::kRecordBytes;
  return run.Kind() == returnedKind_ && keyLength == returnedKey_.size() &&
         std::memcmp(run.Entry(), returnedKey_.data(), keyLength) == 0;
}

void TxdSort::DecodeInto(const SortRun& run, TxdVariant& value, std::int32_t& recordNumber) {
  const std::size_t keyLength = run.Length() - orvex::kRecordBytes;
  const std::uint8_t* key = run.Entry();
  recordNumber = static_cast<std::int32_t>(orvex::GetBE32(key + keyLength));
  switch (run.Kind()) {
    case orvex::kSortKindText:
      if (orvex::HasEscapes(key, keyLength)) {
        value.SetText(orvex::UnescapeKey(key, keyLength));
      } else {  // ordinary text: no copy
        value.SetText(std::string_view(reinterpret_cast<const char*>(key), keyLength));
      }
      break;
    case orvex::kSortKindNumber: {
      std::uint64_t bits = orvex::GetBE64(key);
      bits = (bits & orvex::kSignBit) ? (bits & ~orvex::kSignBit) : ~bits;
      value.SetNumber(std::bit_cast<double>(bits));
      break;
    }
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
  returnedAny_ = true;
  returnedKind_ = run.Kind();
  returnedKey_.assign(reinterpret_cast<const char*>(key), keyLength);
}

bool TxdSort::NextSortKey(TxdVariant& value, std::int32_t& recordNumber) {
  if (adding_) StartRetrieval();
  auto later = [this](std::size_t a, std::size_t b) { return Later(a, b); };
  while (!heap_.empty()) {
    std::pop_heap(heap_.begin(), heap_.end(), later);
    const std::size_t r = heap_.back();
    heap_.pop_back();
    SortRun& run = runs_[r];
    const bool skip = unique_ && returnedAny_ && SameAsReturned(run);
    if (!skip) DecodeInto(run, value, recordNumber);
    if (run.Advance()) PushRun(r);
    if (!skip) return true;
  }
  return false;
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
  TxdVariant value;
  TxdVariant next;
  std::int32_t recNo = 0;
  std::int32_t nextRecNo = 0;
  bool have = NextSortKey(value, recNo);
  while (have) {
    // One key of look-ahead tells a closing node whether others follow it.
    moreKeys_ = NextSortKey(next, nextRecNo);
    ++keysWritten_;
    Report(2, keysWritten_, 0);
    std::string_view key = value.Bytes();
    if (FixedWidthKeys() && !key.empty()) {
      const std::size_t length = static_cast<std::uint8_t>(key.back());
      key = key.substr(0, std::min(length, key.size() - 1));
    }
    lastKey_.assign(key);
    lastRecNo_ = static_cast<std::uint32_t>(recNo);
    AddToLeaf(lastKey_, lastRecNo_);
    std::swap(value, next);
    recNo = nextRecNo;
    have = moreKeys_;
  }
  moreKeys_ = false;
  FinishBuild();
}

void XDobjSortCDX::AddToLeaf(std::string_view key, std::uint32_t recNo) {
  if (key.size() > static_cast<std::size_t>(keyLength_)) {
    throw ECorvaneError(LengthMessage(keyLength_, static_cast<long long>(key.size())));
  }
  Level& level = levels_[0];
  if (!level.exists) {
    level.exists = true;
    level.left = -1;
    level.position = file_->AllocateNode();
    leaf_.Reset();
  }
  if (!leaf_.Add(key, recNo)) {
    // The closing rule below always leaves room for the next key.
    throw std::logic_error("index build: a key did not fit an open leaf");
  }
  ++level.count;
  if (leaf_.FreeBytes() < 2 * (layout_.BytesPerEntry + keyLength_)) CloseLeaf(FurtherFollow());
}

void XDobjSortCDX::WriteLeaf(int attributes, std::int64_t right) {
  Level& level = levels_[0];
  std::array<std::uint8_t, orvex::kCdxPageSize> page{};
  leaf_.Store(page.data(), attributes, level.left, right);
  file_->WritePage(level.position, page.data(), page.size());
}

void XDobjSortCDX::CloseLeaf(bool furtherFollow) {
  Level& level = levels_[0];
  const std::int64_t right = furtherFollow ? file_->AllocateNode() : -1;
  WriteLeaf(orvex::kCdxLeaf, right);
  const std::int64_t written = level.position;
  level.left = written;
  level.position = right;
  level.count = 0;
  leaf_.Reset();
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
  file_->WritePage(node.position, node.page.data(), node.page.size());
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
}
