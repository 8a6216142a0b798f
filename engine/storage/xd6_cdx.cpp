// CDX compound index files, the tag: page and header layouts (see xd6_cdx.h),
// leaf compression, key types and encoding, tag definition and building, and
// reading, writing, splitting and unlinking nodes. The file itself (its tag
// directory, adding, deleting and rebuilding tags, the change counter) is in
// xd6_cdx_file.cpp.
#include "engine/storage/xd6_cdx.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "engine/query/xd6_fctn.h"
#include "engine/query/xd6_sql.h"
#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_guard.h"
#include "engine/storage/xd6_indx_internal.h"
#include "engine/storage/xd6_sort.h"
#include "platform/blanks.h"
#include "platform/sysutils.h"

namespace {

using orvex::kCdxHeaderSize;
using orvex::kCdxPageSize;

constexpr int kExpressionArea = orvex::CdxTagHeader::kExpressionArea;
constexpr int kFitsInOneLeaf = 487;  // a leaf whose keys need more is split
constexpr int kSplitRunningTotal = 250;
constexpr std::int64_t kCounterAt = orvex::CdxTagHeader::kCounterAt;  // the file's change counter

// A NUL-terminated text inside [from, end) of a buffer.
std::string CString(const std::uint8_t* from, const std::uint8_t* end) {
  const std::uint8_t* p = from;
  while (p < end && *p != 0) ++p;
  return std::string(reinterpret_cast<const char*>(from), static_cast<std::size_t>(p - from));
}

// The length of bytes[0, n) without its trailing fill bytes. Character keys
// of long fields are mostly blanks behind a short text, so the fill is passed
// eight bytes at a time; a key that fills its length (searches pass many)
// costs one look at its last byte.
inline std::size_t TrimmedLength(const std::uint8_t* bytes, std::size_t n, std::uint8_t fill) {
  if (n == 0 || bytes[n - 1] != fill) return n;
  const std::uint64_t fills = 0x0101010101010101ull * fill;
  while (n >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + n - 8, sizeof word);
    if (word != fills) break;
    n -= 8;
  }
  while (n > 0 && bytes[n - 1] == fill) --n;
  return n;
}

// Walks the entries of a leaf page in order, rebuilding each key in one
// buffer: an entry's first Duplicate() bytes are still those of the previous
// key, its own bytes follow (taken from the end of the page backwards), and
// its trailing count's bytes are fill.
class LeafEntries {
 public:
  LeafEntries(const std::uint8_t* page, int keyLength, std::uint8_t fill)
      : page_(page),
        layout_(orvex::CdxLeafHeader::DecodeFrom(page).Layout),
        count_(orvex::CdxNodeHeader::DecodeFrom(page).Count),
        keyLength_(keyLength),
        fill_(fill) {
    key_.fill(fill);
    entriesEnd_ = orvex::kCdxLeafKeyArea + count_ * layout_.BytesPerEntry;
  }

  // The header's count and bit layout fit the page and the key length.
  bool Fits() const {
    return layout_.BytesPerEntry >= 1 && layout_.BytesPerEntry <= 8 &&
           layout_.RecordBits + layout_.DuplicateBits < 64 && count_ >= 0 && entriesEnd_ <= kCdxPageSize &&
           keyLength_ >= 0 && keyLength_ <= orvex::kCdxMaxKeyLength;
  }
  int Count() const { return count_; }

  // Decodes the next of Count() entries (Fits() must hold); false when its
  // counts do not fit the key or its bytes overlap the entries.
  bool Next() {
    const std::uint8_t* at = page_ + orvex::kCdxLeafKeyArea + next_ * layout_.BytesPerEntry;
    ++next_;
    std::uint64_t value = 0;
    for (int b = 0; b < layout_.BytesPerEntry; ++b) value |= static_cast<std::uint64_t>(at[b]) << (8 * b);
    recNo_ = value & layout_.RecordMask;
    duplicate_ = static_cast<int>((value >> layout_.RecordBits) & layout_.DuplicateMask);
    const int trailing =
        static_cast<int>((value >> (layout_.RecordBits + layout_.DuplicateBits)) & layout_.TrailingMask);
    if (duplicate_ + trailing > keyLength_) return false;
    const int stored = keyLength_ - duplicate_ - trailing;
    keyPosition_ -= stored;
    if (keyPosition_ < entriesEnd_) return false;
    previousByte_ = duplicate_ < keyLength_ ? key_[static_cast<std::size_t>(duplicate_)] : fill_;
    std::memcpy(key_.data() + duplicate_, page_ + keyPosition_, static_cast<std::size_t>(stored));
    std::memset(key_.data() + duplicate_ + stored, fill_, static_cast<std::size_t>(trailing));
    kept_ = duplicate_ + stored;
    return true;
  }

  std::uint64_t RecNo() const { return recNo_; }
  int Duplicate() const { return duplicate_; }
  // The key's bytes before its trailing fill (it may end in fill itself).
  const std::uint8_t* Key() const { return key_.data(); }
  int KeptLength() const { return kept_; }
  // The previous key's byte where this key's own bytes begin.
  std::uint8_t PreviousByte() const { return previousByte_; }

 private:
  const std::uint8_t* page_;
  orvex::CdxLeafLayout layout_;
  int count_;
  int keyLength_;
  std::uint8_t fill_;
  int entriesEnd_ = 0;
  int next_ = 0;
  int keyPosition_ = kCdxPageSize;
  std::array<std::uint8_t, orvex::kCdxMaxKeyLength> key_;
  std::uint64_t recNo_ = 0;
  int duplicate_ = 0;
  int kept_ = 0;
  std::uint8_t previousByte_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Page helpers
// ---------------------------------------------------------------------------

namespace orvex {

CdxTagHeader CdxTagHeader::DecodeFrom(const std::uint8_t* b) {
  const std::uint8_t* end = b + kCdxHeaderSize;
  CdxTagHeader h;
  h.Root = GetLE32(b);
  h.FreeList = GetLE32(b + 4);
  h.Counter = GetLE32(b + kCounterAt);
  h.KeyLength = GetLE16(b + 12);
  h.Options = b[14];
  h.Signature = b[15];
  h.Collation = CString(b + kCollationAt, b + kCollationAt + kCollationLength);
  h.Order = GetLE16(b + 502);
  h.KeyPoolLength = GetLE16(b + 504);
  h.ForPoolLength = GetLE16(b + 506);
  h.KeyExprLength = GetLE16(b + 510);
  h.KeyExpression = CString(b + kExpressionArea, end);
  const std::size_t forStart = kExpressionArea + h.KeyExpression.size() + 1;
  if (forStart < static_cast<std::size_t>(kCdxHeaderSize)) h.ForExpression = CString(b + forStart, end);
  return h;
}

void CdxTagHeader::EncodeTo(std::uint8_t* b) const {
  std::memset(b, 0, kCdxHeaderSize);
  PutLE32(b, Root);
  PutLE32(b + 4, FreeList);
  PutLE32(b + kCounterAt, Counter);
  PutLE16(b + 12, KeyLength);
  b[14] = Options;
  b[15] = Signature;
  std::memcpy(b + kCollationAt, Collation.data(),
              std::min(Collation.size(), static_cast<std::size_t>(kCollationLength)));
  PutLE16(b + 502, Order);
  PutLE16(b + 504, KeyPoolLength);
  PutLE16(b + 506, ForPoolLength);
  PutLE16(b + 510, KeyExprLength);
  // The expressions are cut at the end of the header, never written past it.
  const std::size_t area = kCdxHeaderSize - kExpressionArea;
  const std::size_t keyBytes = std::min(KeyExpression.size(), area);
  std::memcpy(b + kExpressionArea, KeyExpression.data(), keyBytes);
  const std::size_t forStart = keyBytes + 1;
  if (forStart < area) {
    std::memcpy(b + kExpressionArea + forStart, ForExpression.data(),
                std::min(ForExpression.size(), area - forStart));
  }
}

CdxLeafLayout LeafLayoutFor(int keyLength, std::int64_t largestRecord) {
  CdxLeafLayout layout;
  const int bits = static_cast<int>(std::bit_width(static_cast<unsigned>(std::clamp(keyLength, 1, 255))));
  layout.DuplicateBits = bits;
  layout.TrailingBits = bits;
  layout.DuplicateMask = static_cast<std::uint8_t>((1u << bits) - 1);
  layout.TrailingMask = layout.DuplicateMask;
  // The record number takes every bit the two counts leave, so the counts
  // always sit at the top of the entry (a 5-byte entry of a 10-byte key has
  // 32 record bits). Record numbers are 32-bit: the mask stops there.
  auto mask = [](int recordBits) {
    return recordBits >= 32 ? std::int64_t{0xFFFFFFFF}
                            : static_cast<std::int64_t>((std::uint64_t{1} << recordBits) - 1);
  };
  layout.BytesPerEntry = 3;
  layout.RecordBits = 8 * layout.BytesPerEntry - 2 * bits;
  while (layout.RecordBits < 32 && mask(layout.RecordBits) < largestRecord) {
    layout.BytesPerEntry += 1;
    layout.RecordBits = 8 * layout.BytesPerEntry - 2 * bits;
  }
  layout.RecordMask = static_cast<std::uint32_t>(mask(layout.RecordBits));
  return layout;
}

std::uint32_t CdxNodeHeader::StoredNeighbour(std::int64_t position) {
  return position < 0 ? kCdxNoNeighbour : static_cast<std::uint32_t>(position);
}

std::int64_t CdxNodeHeader::NeighbourFrom(std::uint32_t stored) {
  return stored == kCdxNoNeighbour ? -1 : static_cast<std::int64_t>(stored);
}

CdxNodeHeader CdxNodeHeader::DecodeFrom(const std::uint8_t* page) {
  CdxNodeHeader h;
  h.Attributes = GetLE16(page);
  h.Count = GetLE16(page + 2);
  h.Left = NeighbourFrom(GetLE32(page + kLeftAt));
  h.Right = NeighbourFrom(GetLE32(page + kRightAt));
  return h;
}

void CdxNodeHeader::EncodeTo(std::uint8_t* page) const {
  PutLE16(page, static_cast<std::uint16_t>(Attributes));
  PutLE16(page + 2, static_cast<std::uint16_t>(Count));
  PutLE32(page + kLeftAt, StoredNeighbour(Left));
  PutLE32(page + kRightAt, StoredNeighbour(Right));
}

CdxLeafHeader CdxLeafHeader::DecodeFrom(const std::uint8_t* page) {
  CdxLeafHeader h;
  h.FreeBytes = GetLE16(page + 12);
  h.Layout.RecordMask = GetLE32(page + 14);
  h.Layout.DuplicateMask = page[18];
  h.Layout.TrailingMask = page[19];
  h.Layout.RecordBits = page[20];
  h.Layout.DuplicateBits = page[21];
  h.Layout.TrailingBits = page[22];
  h.Layout.BytesPerEntry = page[23];
  return h;
}

void CdxLeafHeader::EncodeTo(std::uint8_t* page) const {
  PutLE16(page + 12, static_cast<std::uint16_t>(FreeBytes));
  PutLE32(page + 14, Layout.RecordMask);
  page[18] = Layout.DuplicateMask;
  page[19] = Layout.TrailingMask;
  page[20] = static_cast<std::uint8_t>(Layout.RecordBits);
  page[21] = static_cast<std::uint8_t>(Layout.DuplicateBits);
  page[22] = static_cast<std::uint8_t>(Layout.TrailingBits);
  page[23] = static_cast<std::uint8_t>(Layout.BytesPerEntry);
}

void PutNodeHeader(std::uint8_t* page, int attributes, int count, std::int64_t left, std::int64_t right) {
  CdxNodeHeader{attributes, count, left, right}.EncodeTo(page);
}

bool InteriorEntriesFit(int count, int keyLength) {
  return count >= 0 && keyLength >= 1 && keyLength <= kCdxMaxKeyLength &&
         kCdxNodeHeader + count * (keyLength + 8) <= kCdxPageSize;
}

void PutInteriorEntry(std::uint8_t* page, int index, int keyLength, std::uint8_t fill, std::string_view key,
                      std::uint32_t recNo, std::uint32_t child) {
  if (!InteriorEntriesFit(index + 1, keyLength)) {
    throw ECorvaneError(Format("Interior entry %d of %d-byte keys lies outside its %d-byte page",
                               {index, keyLength, kCdxPageSize}));
  }
  std::uint8_t* at = page + kCdxNodeHeader + index * (keyLength + 8);
  std::memset(at, fill, static_cast<std::size_t>(keyLength));
  const std::size_t length = std::min(key.size(), static_cast<std::size_t>(keyLength));
  if (length > 0) std::memcpy(at, key.data(), length);
  PutBE32(at + keyLength, recNo);
  PutBE32(at + keyLength + 4, child);
}

void EncodeNumericKey(double value, std::uint8_t* key) {
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  bits = (bits & kSign) ? ~bits : (bits | kSign);
  PutBE32(key, static_cast<std::uint32_t>(bits >> 32));
  PutBE32(key + 4, static_cast<std::uint32_t>(bits));
}

double DecodeNumericKey(const std::uint8_t* key) {
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  std::uint64_t bits = (static_cast<std::uint64_t>(GetBE32(key)) << 32) | GetBE32(key + 4);
  bits = (bits & kSign) ? (bits & ~kSign) : ~bits;
  return std::bit_cast<double>(bits);
}

std::string EncodeCdxNumber(double value) {
  if (value == 0.0) value = 0.0;  // -0 sorts as 0
  std::uint8_t key[8];
  EncodeNumericKey(value, key);
  return std::string(
      orvex::TrimRight(std::string_view(reinterpret_cast<const char*>(key), sizeof key), '\0'));
}

CdxLeafPacker::CdxLeafPacker(const CdxLeafLayout& layout, int keyLength, std::uint8_t /*fill*/)
    : layout_(layout), keyLength_(keyLength) {}

void CdxLeafPacker::Reset() {
  area_.fill(0);
  count_ = 0;
  free_ = kCdxLeafFreeEmpty;
  keyTop_ = kCdxPageSize;
  previous_.clear();
}

int CdxLeafPacker::Shared(std::string_view key) const {
  const std::size_t limit = std::min(key.size(), previous_.size());
  std::size_t n = 0;
  while (n < limit && key[n] == previous_[n]) ++n;
  return static_cast<int>(n);
}

int CdxLeafPacker::Cost(std::string_view key) const {
  return static_cast<int>(key.size()) - Shared(key) + layout_.BytesPerEntry;
}

bool CdxLeafPacker::Add(std::string_view key, std::uint32_t recNo) {
  if (key.size() > static_cast<std::size_t>(keyLength_))
    key = key.substr(0, static_cast<std::size_t>(keyLength_));
  if (recNo > layout_.RecordMask) {
    throw ECorvaneError(
        Format("Record number %d does not fit the leaf layout", {static_cast<long long>(recNo)}));
  }
  const int shared = Shared(key);
  const int stored = static_cast<int>(key.size()) - shared;
  const int cost = stored + layout_.BytesPerEntry;
  if (cost > free_) return false;
  const std::uint64_t trailing = static_cast<std::uint64_t>(keyLength_ - static_cast<int>(key.size()));
  const std::uint64_t entry = static_cast<std::uint64_t>(recNo) |
                              (static_cast<std::uint64_t>(shared) << layout_.RecordBits) |
                              (trailing << (layout_.RecordBits + layout_.DuplicateBits));
  std::uint8_t* at = area_.data() + orvex::kCdxLeafKeyArea + count_ * layout_.BytesPerEntry;
  for (int i = 0; i < layout_.BytesPerEntry; ++i) at[i] = static_cast<std::uint8_t>(entry >> (8 * i));
  keyTop_ -= stored;
  // A blank key (or one equal to the previous) stores no bytes; its view may
  // then have no data at all.
  if (stored > 0) std::memcpy(area_.data() + keyTop_, key.data() + shared, static_cast<std::size_t>(stored));
  free_ -= cost;
  ++count_;
  previous_.assign(key.data(), key.size());
  return true;
}

void CdxLeafPacker::Store(std::uint8_t* page, int attributes, std::int64_t left, std::int64_t right) const {
  std::memset(page, 0, kCdxPageSize);
  PutNodeHeader(page, attributes, count_, left, right);
  CdxLeafHeader{free_, layout_}.EncodeTo(page);
  std::memcpy(page + kCdxLeafKeyArea, area_.data() + kCdxLeafKeyArea, kCdxPageSize - kCdxLeafKeyArea);
}

}  // namespace orvex

// ---------------------------------------------------------------------------
// XDobjCDXTag: construction and headers
// ---------------------------------------------------------------------------

XDobjCDXTag::XDobjCDXTag(XDobjCDXFile* file, std::string name) : XDobjIndexTag(file, std::move(name)) {
  const std::int64_t header = file->AllocateNode();
  file->AllocateNode();
  SetHeaderPosition(header);
  SetModified(true);
  options_ = orvex::kCdxOptBase;
}

XDobjCDXTag::XDobjCDXTag(XDobjCDXFile* file, std::string name, std::int64_t headerPosition)
    : XDobjIndexTag(file, std::move(name)) {
  SetHeaderPosition(headerPosition);
  valid_ = ReadTagHeader();
  if (valid_) options_ = orvex::kCdxOptBase;
}

XDobjCDXTag::~XDobjCDXTag() = default;

XDobjCDXFile* XDobjCDXTag::CdxFile() const {
  return static_cast<XDobjCDXFile*>(File());
}

void XDobjCDXTag::MakeDirectory() {
  directory_ = true;
  options_ = orvex::kCdxOptBase | orvex::kCdxOptDirectory;
  keyTypeKnown_ = true;
  SetKeyLayout('C', KeyLength() > 0 ? KeyLength() : 10, 0, 0);
  SetDerivedLengths(KeyLength());
}

void XDobjCDXTag::SetDerivedLengths(int keyLength) {
  SetKeyLayout(KeyType(), keyLength, keyLength + 8, 500 / (keyLength + 8));
}

bool XDobjCDXTag::ReadTagHeader() {
  XDobjIndexTag::ReadTagHeader();
  std::uint8_t h[kCdxHeaderSize];
  const std::int64_t position = HeaderPosition();
  std::int64_t size = 0;
  try {
    size = File()->Disk().FileSize();
  } catch (const ECorvaneError&) {
    return false;
  }
  if (position < 0 || position % kCdxPageSize != 0 || position + kCdxHeaderSize > size) return false;
  if (!File()->ReadPage(position, h, sizeof h)) return false;
  const orvex::CdxTagHeader header = orvex::CdxTagHeader::DecodeFrom(h);
  const std::int64_t root = header.Root;
  const int keyLength = header.KeyLength;
  const bool rootOk = root != 0 && root % kCdxPageSize == 0 && root + kCdxPageSize <= size;
  const bool lengthOk = keyLength >= 1 && keyLength <= orvex::kCdxMaxKeyLength;
  const std::string& keyExpression = header.KeyExpression;
  const std::string& forExpression = header.ForExpression;
  const bool isDirectory = position == 0;
  // The expressions of a tag header, like index file and tag names, count tabs
  // as blanks.
  if (!rootOk || !lengthOk || (!isDirectory && orvex::Trim(keyExpression, orvex::IsSpaceOrTab).empty()))
    return false;

  RootField() = root;
  counter_ = header.Counter;
  options_ = header.Options;
  general_ = header.Collation == "GENERAL";
  const bool descending = header.Order != 0;
  const bool unique = (options_ & orvex::kCdxOptUnique) != 0;
  const bool hasFor =
      (options_ & orvex::kCdxOptFor) != 0 && !orvex::Trim(forExpression, orvex::IsSpaceOrTab).empty();
  SetExpressions(keyExpression, hasFor ? forExpression : std::string());
  SetOptions(unique, descending, hasFor);
  SetKeyLayout('C', keyLength, keyLength + 8, 500 / (keyLength + 8));
  keyTypeKnown_ = isDirectory;
  return true;
}

bool XDobjCDXTag::WriteTagHeader() {
  if (!Modified()) return true;
  orvex::CdxTagHeader header;
  header.Root = static_cast<std::uint32_t>(HeldRootPosition());
  header.Counter = counter_;
  header.KeyLength = static_cast<std::uint16_t>(KeyLength());
  std::uint8_t options = directory_ ? orvex::kCdxOptBase | orvex::kCdxOptDirectory : orvex::kCdxOptBase;
  if (!directory_ && Unique()) options |= orvex::kCdxOptUnique;
  if (!directory_ && HasFor()) options |= orvex::kCdxOptFor;
  header.Options = options;
  header.Signature = general_ ? 2 : 1;
  if (general_) header.Collation = "GENERAL";
  header.Order = Descending() ? 1 : 0;
  header.KeyExpression = KeyExpression();
  if (HasFor()) header.ForExpression = ForExpression();
  const std::string& key = header.KeyExpression;
  const std::string& cond = header.ForExpression;
  header.KeyPoolLength = static_cast<std::uint16_t>(key.empty() ? 0 : key.size() + 1);
  header.ForPoolLength = static_cast<std::uint16_t>(cond.empty() ? 1 : cond.size() + 1);
  header.KeyExprLength = static_cast<std::uint16_t>(key.size() + 1);
  std::uint8_t h[kCdxHeaderSize];
  header.EncodeTo(h);
  File()->WritePage(HeaderPosition(), h, sizeof h);
  XDobjIndexTag::WriteTagHeader();
  return true;
}

std::int64_t XDobjCDXTag::RootPosition() {
  return HeldRootPosition();
}

bool XDobjCDXTag::PageStamp(orvex::PageStamp& stamp) {
  if (directory_) return false;
  XDobjIndexFile* file = File();
  stamp.Counter = 0;
  XDO_DiskFile& disk = file->Disk();
  if (disk.IsShared() || !disk.IsReadWrite()) {
    // Another handle may write the file; it raises the counter (directory
    // header bytes 8-11) with every change it makes.
    if (!CdxFile()->ReadChangeCounter(stamp.Counter)) return false;
  }
  return true;
}

void XDobjCDXTag::CheckUsable() const {
  if (!general_) return;
  throw ECorvaneError(
      orvex::Format("Tag %s of index file %s uses the GENERAL collation, which cannot be searched or updated",
                    {Name(), File()->Disk().FileName()}));
}

std::int64_t XDobjCDXTag::MaxRecordNumber() {
  if (directory_) return File()->Disk().FileSize();
  XDO_dBaseDBF* table = Table();
  return table ? table->RecordCount() : 0;
}

// ---------------------------------------------------------------------------
// Key type and encoding
// ---------------------------------------------------------------------------

char XDobjCDXTag::KeyTypeOf(TxdExpType type) const {
  switch (type) {
    case TxdExpType::Text:
    case TxdExpType::Memo:
    case TxdExpType::Boolean:
      return 'C';
    case TxdExpType::Number:
    case TxdExpType::Integer:
    case TxdExpType::DateTime:
      return 'N';
    case TxdExpType::Date:
      return 'D';
    default:
      throw ECorvaneError(orvex::Format("Key expression %s of tag %s gives no value an index can hold",
                                        {KeyExpression(), Name()}));
  }
}

void XDobjCDXTag::EnsureKeyType() {
  if (keyTypeKnown_) return;
  if (!KeyEvaluator()) CompileKey();
  TxdExpHandler* evaluator = KeyEvaluator();
  if (!evaluator) return;
  orvex::ExpValue value;
  const char type = KeyTypeOf(evaluator->Evaluate(value));
  SetKeyLayout(type, KeyLength(), EntryLength(), InteriorCapacity());
  keyTypeKnown_ = true;
  if (HasFor() && !ForEvaluator()) CompileFor();
}

void XDobjCDXTag::PrepareBuild() {
  if (directory_) return;
  if (!KeyEvaluator()) CompileKey();
  if (HasFor() && !ForEvaluator()) CompileFor();
  EnsureKeyType();
}

void XDobjCDXTag::EncodeKey(TxdVariant& key, bool trim) {
  CheckUsable();
  EnsureKeyType();
  if (KeyType() == 'C') {
    if (key.Type() == orvex::VariantType::Text) {
      // In place: cut to the key length, then trimmed (see below).
      if (key.Size() > static_cast<std::size_t>(KeyLength()))
        key.SetSize(static_cast<std::size_t>(KeyLength()));
      if (trim) key.TrimTrailing();
      return;
    }
    std::string text = key.AsText();
    // Cut to the key length before trimming: a value longer than the tag's
    // keys (a key expression of varying length) may end in blanks there,
    // which the leaf does not store either.
    if (text.size() > static_cast<std::size_t>(KeyLength()))
      text.resize(static_cast<std::size_t>(KeyLength()));
    if (trim) text.resize(orvex::TrimRight(text).size());
    key.SetText(text);
    return;
  }
  if (key.Type() == orvex::VariantType::Raw) return;  // already in stored form
  double value = 0.0;
  if (KeyType() == 'D') {
    const int day =
        key.Type() == orvex::VariantType::Number ? static_cast<int>(key.AsNumber()) : key.AsDate();
    value = day > 0 ? static_cast<double>(day) : 0.0;
  } else {
    value = key.AsNumber();
  }
  key.SetRaw(orvex::EncodeCdxNumber(value));
}

void XDobjCDXTag::SetTrimmedKey(XDobjIndexKeyData& entry, const std::uint8_t* bytes, int length) {
  const std::size_t n = TrimmedLength(bytes, static_cast<std::size_t>(length), FillByte());
  const std::string_view trimmed(reinterpret_cast<const char*>(bytes), n);
  if (KeyType() == 'C') {
    entry.SetText(trimmed);
  } else {
    entry.SetRaw(trimmed);
  }
}

// ---------------------------------------------------------------------------
// Defining and building
// ---------------------------------------------------------------------------

void XDobjCDXTag::DetermineKeyType() {
  if (orvex::Trim(KeyExpression(), orvex::IsSpaceOrTab).empty()) {
    SetKeyLayout('C', 10, 0, 0);
    SetDerivedLengths(10);
    keyTypeKnown_ = true;
    return;
  }
  TxdVariant value;
  bool ok = false;
  EvaluateKey(value, ok);
  const char type = KeyTypeOf(ok ? KeyEvaluator()->ResultType() : TxdExpType::Unknown);
  int length = 8;
  if (type == 'C') length = static_cast<int>(value.AsText().size());
  if (length < 1 || length > orvex::kCdxMaxKeyLength) {
    throw ECorvaneError(orvex::Format("Key of tag %s is %d bytes long; an index key must be 1 to %d bytes",
                                      {Name(), length, orvex::kCdxMaxKeyLength}));
  }
  SetKeyLayout(type, length, 0, 0);
  SetDerivedLengths(length);
  keyTypeKnown_ = true;
}

void XDobjCDXTag::DefineTag(const std::string& keyExpression, bool unique, bool ascending,
                            const std::string& forExpression) {
  if (keyExpression.size() + forExpression.size() + 2 > static_cast<std::size_t>(kExpressionArea)) {
    throw ECorvaneError(orvex::Format("Expressions of tag %s are longer than %d characters together",
                                      {Name(), kExpressionArea - 2}));
  }
  XDobjIndexTag::DefineTag(keyExpression, unique, ascending, forExpression);
  DetermineKeyType();
  const std::uint8_t zero[kCdxHeaderSize] = {};
  File()->WritePage(HeaderPosition(), zero, sizeof zero);
  BuildTag();
  SetModified(true);
  WriteTagHeader();
}

void XDobjCDXTag::WriteEmptyRoot() {
  orvex::CdxLeafPacker packer(orvex::LeafLayoutFor(KeyLength(), 0), KeyLength(), FillByte());
  packer.Reset();
  std::uint8_t page[kCdxPageSize];
  packer.Store(page, orvex::kCdxLeafRoot, -1, -1);
  const std::int64_t position = File()->AllocateNode();
  File()->WritePage(position, page, sizeof page);
  SetRootPosition(position);
}

void XDobjCDXTag::BuildTag() {
  ReleasePath();
  XDO_dBaseDBF* table = Table();
  std::int64_t written = 0;
  if (!directory_ && table && KeyEvaluator()) {
    // An edit in progress is not lost to the build's reads.
    orvex::RecordKeeper keeper(*table);
    orvex::SequentialScan scan(table);
    XDobjSortCDX sorter(this);
    const int count = table->RecordCount();
    sorter.ExpectKeys(static_cast<std::size_t>(std::max(count, 0)),
                      static_cast<std::size_t>(sorter.MaxKeyLength()));
    table->StatusReport(XDO_DiskFile::kReportPhaseStart, XDO_DiskFile::kPhaseReadingRecords, count);
    // UPPER(NAME) and the like are mapped straight from the field.
    EnsureKeyType();
    const std::optional<orvex::FieldByteMapKey> direct =
        KeyType() == 'C' ? orvex::FieldByteMapKey::Of(*KeyEvaluator()) : std::nullopt;
    XDobjIndexKeyData key;
    std::string mapped;
    for (int r = 1; r <= count; ++r) {
      table->XDO_dBaseDBF::GoTo(r);  // deleted records included
      if (!HasFor() || EvaluateFor()) {
        if (direct && direct->Evaluate(static_cast<std::size_t>(KeyLength()), mapped)) {
          key.SetText(mapped);
        } else {
          bool ok = false;
          key.SetText("");
          EvaluateKey(key, ok);
        }
        EncodeKey(key, true);
        sorter.AddSortKey(key, r);
      }
      table->StatusReport(XDO_DiskFile::kReportRecordRead, r, 0);
    }
    table->StatusReport(XDO_DiskFile::kReportPhaseEnd, 0, 0);
    table->StatusReport(XDO_DiskFile::kReportPhaseStart, XDO_DiskFile::kPhaseWritingKeys, count);
    if (sorter.Count() > 0) sorter.BuildFromSorted();
    table->StatusReport(XDO_DiskFile::kReportPhaseEnd, 0, 0);
    sorter.FinishBuild();
    written = sorter.KeysWritten();
  }
  if (written == 0) WriteEmptyRoot();
  SetModified(true);
  WriteTagHeader();
}

// ---------------------------------------------------------------------------
// Nodes
// ---------------------------------------------------------------------------

bool XDobjCDXTag::AddKey(XDobjIndexKeyData& key) {
  if (key.Pointer != 0) {
    key.RecNo = key.Pointer;
  } else {
    key.Pointer = key.RecNo;
  }
  return XDobjIndexTag::AddKey(key);
}

bool XDobjCDXTag::ReadNode(std::int64_t position, XDobjIndexKey& node) {
  EnsureKeyType();
  std::uint8_t buffer[kCdxPageSize];
  if (position < kCdxPageSize || position % kCdxPageSize != 0) File()->RaiseCorrupted();
  const std::uint8_t* page = NodePage(position);
  if (!page) {
    if (!File()->ReadPage(position, buffer, sizeof buffer)) File()->RaiseCorrupted();
    page = buffer;
  } else {
    // A kept page is seldom in the processor's caches: its lines are asked
    // for together rather than one after another as decoding reaches them.
    for (int line = 0; line < kCdxPageSize; line += 64) __builtin_prefetch(page + line);
  }
  const orvex::CdxNodeHeader header = orvex::CdxNodeHeader::DecodeFrom(page);
  if (header.Attributes > orvex::kCdxLeafRoot) File()->RaiseCorrupted();
  // The node's entry objects are refilled in place (orvex::NodeFiller), so a
  // node object read again costs no allocations.
  node.Position = position;
  node.Left = header.Left;
  node.Right = header.Right;
  node.Current = -1;
  node.Modified = false;
  node.Split = false;
  if (header.Attributes >= orvex::kCdxLeaf) {
    node.NodeKind = XDobjIndexKey::Kind::Leaf;
    DecodeLeaf(page, node);
  } else {
    node.NodeKind = XDobjIndexKey::Kind::Interior;
    DecodeInterior(page, node);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Searching the pages alone
// ---------------------------------------------------------------------------

bool XDobjCDXTag::FindInPages(const TxdVariant& key, std::int64_t recNo, int partial,
                              XDobjIndexKeyData& entry) {
  // The directory is searched on its path only; a GENERAL tag is refused by
  // the encoding before any search.
  if (directory_ || general_ || !keyTypeKnown_) return false;
  const orvex::VariantType stored = KeyType() == 'C' ? orvex::VariantType::Text : orvex::VariantType::Raw;
  if (key.Type() != stored) return false;
  std::uint8_t buffer[kCdxPageSize];
  std::int64_t position = RootPosition();
  for (int depth = 0; depth < orvex::detail::kMaxPathDepth; ++depth) {
    if (position < kCdxPageSize || position % kCdxPageSize != 0) return false;
    const std::uint8_t* page = NodePage(position);
    if (!page) {
      if (!File()->ReadPage(position, buffer, sizeof buffer)) return false;
      page = buffer;
    } else {
      // A kept page is seldom in the processor's caches: all its lines are
      // asked for at once rather than one after another as the search
      // reaches them.
      for (int line = 0; line < kCdxPageSize; line += 64) __builtin_prefetch(page + line);
    }
    const int attributes = orvex::CdxNodeHeader::DecodeFrom(page).Attributes;
    if (attributes > orvex::kCdxLeafRoot) return false;
    if (attributes >= orvex::kCdxLeaf) return FindInLeafPage(page, key, recNo, partial, entry);
    const std::int64_t child = ChildInPage(position, page, key, recNo, partial);
    if (child < 0 || child == position) return false;
    position = child;
  }
  return false;
}

std::string_view XDobjCDXTag::TrimmedBytes(const std::uint8_t* bytes, int length) const {
  const std::size_t n = TrimmedLength(bytes, static_cast<std::size_t>(length), FillByte());
  return {reinterpret_cast<const char*>(bytes), n};
}

std::int64_t XDobjCDXTag::ChildInPage(std::int64_t position, const std::uint8_t* page, const TxdVariant& key,
                                      std::int64_t recNo, int partial) {
  const int count = orvex::CdxNodeHeader::DecodeFrom(page).Count;
  const int keyLength = KeyLength();
  const int entryLength = keyLength + 8;
  if (count <= 0 || orvex::kCdxNodeHeader + count * entryLength > kCdxPageSize) return -1;
  const auto compare = [&](int i) {
    const std::uint8_t* at = page + orvex::kCdxNodeHeader + i * entryLength;
    return CompareStored(key, TrimmedBytes(at, keyLength), orvex::GetBE32(at + keyLength), recNo, partial);
  };
  // The first entry not below the key, as the walk of the path finds it:
  // halving finds the same one in a page whose entries ascend, which is
  // checked once per page and state of the file.
  int found = -1;
  if (PageKnownToAscend(position)) {
    int low = 0;
    int high = count - 1;
    while (low < high) {
      const int middle = low + (high - low) / 2;
      if (compare(middle) > 0) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    if (compare(low) <= 0) found = low;
  } else {
    bool ascending = true;
    for (int i = 0; i < count; ++i) {
      if (i > 0 && ascending) ascending = InteriorEntriesAscend(page, i - 1);
      if (found < 0 && compare(i) <= 0) found = i;
      if (found >= 0 && !ascending) break;
    }
    if (ascending) MarkPageAscending(position);
  }
  if (found < 0) return -1;  // beyond every key: the path's search decides
  return orvex::GetBE32(page + orvex::kCdxNodeHeader + found * entryLength + keyLength + 4);
}

bool XDobjCDXTag::InteriorEntriesAscend(const std::uint8_t* page, int first) const {
  const int keyLength = KeyLength();
  const int entryLength = keyLength + 8;
  const std::uint8_t* a = page + orvex::kCdxNodeHeader + first * entryLength;
  const std::uint8_t* b = a + entryLength;
  const int c =
      orvex::CompareKeyBytes(TrimmedBytes(a, keyLength), TrimmedBytes(b, keyLength), KeyType() == 'C', -1);
  return c < 0 || (c == 0 && orvex::GetBE32(a + keyLength) <= orvex::GetBE32(b + keyLength));
}

bool XDobjCDXTag::FindInLeafPage(const std::uint8_t* page, const TxdVariant& key, std::int64_t recNo,
                                 int partial, XDobjIndexKeyData& entry) {
  LeafEntries entries(page, KeyLength(), FillByte());
  if (!entries.Fits()) return false;
  // The walk of the path's leaf, without its entry objects: the first entry
  // that does not compare above the key.
  for (int i = 0; i < entries.Count(); ++i) {
    if (!entries.Next()) return false;
    const std::string_view bytes = TrimmedBytes(entries.Key(), entries.KeptLength());
    const std::int64_t entryRecNo = static_cast<std::int64_t>(entries.RecNo());
    const int c = CompareStored(key, bytes, entryRecNo, recNo, partial);
    if (c > 0) continue;
    if (c < 0) return false;
    SetTrimmedKey(entry, entries.Key(), entries.KeptLength());
    entry.RecNo = entryRecNo;
    entry.Pointer = entryRecNo;
    return true;
  }
  return false;  // past the leaf's last key: the path's search decides
}

void XDobjCDXTag::DecodeLeaf(const std::uint8_t* page, XDobjIndexKey& node) {
  LeafEntries entries(page, KeyLength(), FillByte());
  if (!entries.Fits()) File()->RaiseCorrupted();
  orvex::NodeFiller filler(node, Entries());
  // Character keys are checked for ascending order as they are decoded: a
  // key shares its first duplicate bytes with the previous one, so the byte
  // after them decides (unsigned, a beginning the smaller), as the search
  // compares texts. Where that byte does not decide, or for other key types,
  // the order is left unchecked and the search walks the node.
  bool ascending = KeyType() == 'C';
  std::size_t previousLength = 0;
  std::uint64_t previousRecNo = 0;
  for (int i = 0; i < entries.Count(); ++i) {
    if (!entries.Next()) File()->RaiseCorrupted();
    XDobjIndexKeyData& entry = filler.Next(static_cast<std::size_t>(KeyLength()));
    SetTrimmedKey(entry, entries.Key(), entries.KeptLength());
    entry.RecNo = static_cast<std::int64_t>(entries.RecNo());
    entry.Pointer = entry.RecNo;
    if (ascending) {
      const std::size_t length = entry.Size();
      const std::size_t shared = static_cast<std::size_t>(entries.Duplicate());
      if (i > 0) {
        if (shared > previousLength || shared > length) {
          ascending = false;  // blanks inside the shared bytes: not decided here
        } else if (shared < previousLength && shared < length) {
          ascending = entries.PreviousByte() < entries.Key()[shared];
        } else if (previousLength == length) {
          ascending = previousRecNo <= entries.RecNo();  // equal keys
        } else {
          ascending = previousLength < length;  // one is the other's beginning
        }
      }
      previousLength = length;
      previousRecNo = entries.RecNo();
    }
  }
  node.Ascending = ascending;
}

void XDobjCDXTag::DecodeInterior(const std::uint8_t* page, XDobjIndexKey& node) {
  const int count = orvex::CdxNodeHeader::DecodeFrom(page).Count;
  const int keyLength = KeyLength();
  const int entryLength = keyLength + 8;
  if (orvex::kCdxNodeHeader + count * entryLength > kCdxPageSize) File()->RaiseCorrupted();
  orvex::NodeFiller filler(node, Entries());
  // The order is checked on the page bytes as they are decoded, as the
  // search of the pages alone checks it, so that the search of the path may
  // halve the node. Nodes of a few entries are walked anyway.
  bool ascending = count >= 4;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* at = page + orvex::kCdxNodeHeader + i * entryLength;
    XDobjIndexKeyData& entry = filler.Next(keyLength);
    SetTrimmedKey(entry, at, keyLength);
    entry.RecNo = orvex::GetBE32(at + keyLength);
    entry.Pointer = orvex::GetBE32(at + keyLength + 4);
    if (ascending && i > 0) ascending = InteriorEntriesAscend(page, i - 1);
  }
  node.Ascending = ascending;
}

bool XDobjCDXTag::WriteNode(XDobjIndexKey& node) {
  EnsureKeyType();
  if (node.IsLeaf()) {
    WriteLeaf(node);
  } else {
    WriteInterior(node);
  }
  return true;
}

orvex::CdxLeafLayout XDobjCDXTag::LayoutFor(const XDobjIndexKey& node) {
  std::int64_t largest = MaxRecordNumber();
  for (const XDobjIndexKeyData* entry : node) largest = std::max(largest, entry->RecNo);
  return orvex::LeafLayoutFor(KeyLength(), largest);
}

int XDobjCDXTag::LeafTotal(const XDobjIndexKey& node, const orvex::CdxLeafLayout& layout,
                           std::size_t* splitCount) const {
  int total = 0;
  std::size_t below = 0;
  std::string_view previous;
  for (const XDobjIndexKeyData* entry : node) {
    std::string_view key = entry->Bytes();
    if (key.size() > static_cast<std::size_t>(KeyLength()))
      key = key.substr(0, static_cast<std::size_t>(KeyLength()));
    std::size_t shared = 0;
    const std::size_t limit = std::min(key.size(), previous.size());
    while (shared < limit && key[shared] == previous[shared]) ++shared;
    total += static_cast<int>(key.size() - shared) + layout.BytesPerEntry;
    if (total < kSplitRunningTotal) ++below;
    previous = key;
  }
  if (splitCount) *splitCount = below;
  return total;
}

void XDobjCDXTag::WriteLeaf(XDobjIndexKey& node) {
  const orvex::CdxLeafLayout layout = LayoutFor(node);
  std::size_t split = 0;
  while (LeafTotal(node, layout, &split) > kFitsInOneLeaf) {
    SplitOffLeft(node, std::max<std::size_t>(split, 1), layout);
  }
  const int attributes = node.Parent ? orvex::kCdxLeaf : orvex::kCdxLeafRoot;
  StoreLeaf(node, 0, node.Count(), node.Position, attributes, node.Left, node.Right, layout);
}

void XDobjCDXTag::WriteInterior(XDobjIndexKey& node) {
  const std::size_t capacity = static_cast<std::size_t>(std::max(InteriorCapacity(), 2));
  const orvex::CdxLeafLayout unused;
  // An over-full node gives its first half to a new page. A node may hold
  // far more than twice its capacity, though: one write of a child can cut
  // it into many pieces, each entered here (long keys leave room for two
  // entries only). No piece then takes more than a page holds; the pieces
  // come off the left until the rest fits.
  while (node.Count() > capacity) {
    SplitOffLeft(node, std::min(node.Count() - node.Count() / 2, capacity), unused);
  }
  const int attributes = node.Parent ? orvex::kCdxInterior : orvex::kCdxInteriorRoot;
  StoreInterior(node, 0, node.Count(), node.Position, attributes, node.Left, node.Right);
}

void XDobjCDXTag::StoreLeaf(XDobjIndexKey& node, std::size_t from, std::size_t to, std::int64_t position,
                            int attributes, std::int64_t left, std::int64_t right,
                            const orvex::CdxLeafLayout& layout) {
  orvex::CdxLeafPacker packer(layout, KeyLength(), FillByte());
  packer.Reset();
  for (std::size_t i = from; i < to; ++i) {
    const XDobjIndexKeyData* entry = node.Item(i);
    if (!packer.Add(entry->Bytes(), static_cast<std::uint32_t>(entry->RecNo))) File()->RaiseCorrupted();
  }
  std::uint8_t page[kCdxPageSize];
  packer.Store(page, attributes, left, right);
  File()->WriteNodePage(position, page);
}

void XDobjCDXTag::StoreInterior(XDobjIndexKey& node, std::size_t from, std::size_t to, std::int64_t position,
                                int attributes, std::int64_t left, std::int64_t right) {
  // Entries that do not fit the page are a fault of the split above; nothing
  // of them is written.
  if (!orvex::InteriorEntriesFit(static_cast<int>(to - from), KeyLength())) File()->RaiseCorrupted();
  std::uint8_t page[kCdxPageSize];
  std::memset(page, FillByte(), sizeof page);
  orvex::PutNodeHeader(page, attributes, static_cast<int>(to - from), left, right);
  for (std::size_t i = from; i < to; ++i) {
    const XDobjIndexKeyData* entry = node.Item(i);
    orvex::PutInteriorEntry(page, static_cast<int>(i - from), KeyLength(), FillByte(), entry->Bytes(),
                            static_cast<std::uint32_t>(entry->RecNo),
                            static_cast<std::uint32_t>(entry->Pointer));
  }
  File()->WriteNodePage(position, page);
}

void XDobjCDXTag::SplitOffLeft(XDobjIndexKey& node, std::size_t count, const orvex::CdxLeafLayout& layout) {
  CheckNeighbour(node.Left);  // before anything is written
  EnsureParent(node);         // node's position is final from here on
  const std::int64_t position = File()->AllocateNode();
  if (node.IsLeaf()) {
    StoreLeaf(node, 0, count, position, orvex::kCdxLeaf, node.Left, node.Position, layout);
  } else {
    StoreInterior(node, 0, count, position, orvex::kCdxInterior, node.Left, node.Position);
  }
  if (node.Left >= 0) PatchNeighbour(node.Left, orvex::CdxNodeHeader::kRightAt, position);
  node.Left = position;
  XDobjIndexKeyData entry;
  entry.AssignEntry(*node.Item(count - 1));
  entry.Pointer = position;
  for (std::size_t i = 0; i < count; ++i) node.RemoveAt(0);
  node.Current = std::max(-1, node.Current - static_cast<int>(count));
  SplitLeft(node, entry);
}

void XDobjCDXTag::CheckNeighbour(std::int64_t page) {
  if (page < 0) return;
  // A node never lies in the directory header (0-1023); a neighbour outside
  // the file would make the patch grow the file to wherever it points.
  if (page < kCdxHeaderSize || page % kCdxPageSize != 0 || !File()->PageInFile(page, kCdxPageSize)) {
    File()->RaiseCorrupted();
  }
}

void XDobjCDXTag::PatchNeighbour(std::int64_t page, int offset, std::int64_t value) {
  CheckNeighbour(page);
  std::uint8_t bytes[4];
  orvex::PutLE32(bytes, orvex::CdxNodeHeader::StoredNeighbour(value));
  File()->WritePage(page + offset, bytes, sizeof bytes);
}

void XDobjCDXTag::UnlinkNode(XDobjIndexKey& node) {
  CheckNeighbour(node.Left);  // both before either is patched
  CheckNeighbour(node.Right);
  if (node.Left >= 0) PatchNeighbour(node.Left, orvex::CdxNodeHeader::kRightAt, node.Right);
  if (node.Right >= 0) PatchNeighbour(node.Right, orvex::CdxNodeHeader::kLeftAt, node.Left);
}
