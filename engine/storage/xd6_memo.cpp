// Memo files: reading, writing and block allocation of the three layouts.
// See xd6_memo.h for the byte layouts and the invariants.
//
// Writing a text (WriteMemoAt), under the memo lock of a shared file:
//   1. look up the current text at the record's block and the blocks it holds;
//   2. AllocateBlocks picks the first block (in place, a free chunk, the end)
//      and prepares the block header in work_;
//   3. one image of whole zero-filled blocks (block header, text, end marks)
//      is written at the first block.
// Every block number and length taken from the file is checked against the
// file size before anything is read through it.
#include "engine/storage/xd6_memo.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <limits>

#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_dbfhead.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_guard.h"
#include "platform/sysutils.h"

namespace orvex {

namespace {

constexpr std::uint8_t kDbt3EndMark = 0x1A;
constexpr std::int64_t kMaxBlockSize = 65536;
// dBase IV blocks must hold the 24 bytes of the file header that block 1
// would otherwise overlap; 32 keeps the header buffer inside block 0.
constexpr std::int64_t kMinDbt4BlockSize = 32;
// Block numbers are u32 in every layout's header, chain and records.
constexpr std::int64_t kMaxBlockNumber = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kMaxStoredLength = std::numeric_limits<std::uint32_t>::max();

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
  return (a + b - 1) / b;
}

// The extension of the file part of name, with its dot; "" when none.
std::string ExtensionOf(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = name.find_last_of('.');
  return (dot == std::string::npos || dot < start) ? std::string() : name.substr(dot);
}

}  // namespace

DbtHeader DbtHeader::DecodeFrom(const std::uint8_t* b) {
  DbtHeader h;
  h.NextFree = GetLE32(b);
  h.Reserved4 = GetLE32(b + 4);
  std::memcpy(h.TableName.data(), b + 8, h.TableName.size());
  std::memcpy(h.Reserved16.data(), b + 16, h.Reserved16.size());
  h.BlockSize = GetLE32(b + 20);
  std::memcpy(h.Reserved24.data(), b + 24, h.Reserved24.size());
  return h;
}

void DbtHeader::EncodeTo(std::uint8_t* b) const {
  PutLE32(b, NextFree);
  PutLE32(b + 4, Reserved4);
  std::memcpy(b + 8, TableName.data(), TableName.size());
  std::memcpy(b + 16, Reserved16.data(), Reserved16.size());
  PutLE32(b + 20, BlockSize);
  std::memcpy(b + 24, Reserved24.data(), Reserved24.size());
}

FptHeader FptHeader::DecodeFrom(const std::uint8_t* b) {
  FptHeader h;
  h.NextFree = GetBE32(b);
  std::memcpy(h.Reserved4.data(), b + 4, h.Reserved4.size());
  h.BlockSize = GetBE16(b + 6);
  std::memcpy(h.Reserved8.data(), b + 8, h.Reserved8.size());
  return h;
}

void FptHeader::EncodeTo(std::uint8_t* b) const {
  PutBE32(b, NextFree);
  std::memcpy(b + 4, Reserved4.data(), Reserved4.size());
  PutBE16(b + 6, BlockSize);
  std::memcpy(b + 8, Reserved8.data(), Reserved8.size());
}

std::string MemoFileNameFor(std::uint8_t version, const std::string& tableFileName) {
  switch (version) {
    case kVersionDBase3Memo:
    case kVersionDBase4Memo:
      return ReplaceExtension(tableFileName, ".dbt");
    case kVersionVisualFox:
    case kVersionFoxMemo:
      return ReplaceExtension(tableFileName, ".fpt");
    default:
      return std::string();
  }
}

std::unique_ptr<XDobjMemo> CreateMemoFile(std::uint8_t version, const std::string& tableFileName, bool shared,
                                          bool readWrite, TxdLokProtocol protocol) {
  const std::string name = MemoFileNameFor(version, tableFileName);
  switch (version) {
    case kVersionDBase3Memo:
      return std::make_unique<XDobjMemo>(name, shared, readWrite, protocol);
    case kVersionDBase4Memo:
      return std::make_unique<XDobjMemo4>(name, shared, readWrite, protocol);
    case kVersionVisualFox:
    case kVersionFoxMemo:
      return std::make_unique<XDobjFXMemo20>(name, shared, readWrite, protocol);
    default:
      return nullptr;
  }
}

}  // namespace orvex

using orvex::CeilDiv;
using orvex::FileMessage;
using orvex::MemoHeaderBytes;

// ---------------------------------------------------------------------------
// XDobjMemo: the dBase III layout and the steps all layouts share.

XDobjMemo::XDobjMemo(const std::string& memoFileName, bool shared, bool readWrite, TxdLokProtocol protocol)
    : XDO_DiskFile(memoFileName, shared, readWrite) {
  XDobjMemo::SetLockProtocol(protocol);
  OpenFile();
}

XDobjMemo::~XDobjMemo() = default;

void XDobjMemo::SetLockProtocol(TxdLokProtocol protocol) {
  protocol_ = protocol;
  memoLock_ = orvex::MemoLockSpan(protocol);
}

bool XDobjMemo::RenameWithTable(const std::string& newTableName) {
  std::string ext = orvex::ExtensionOf(FileName());
  if (ext.empty()) ext = ".dbt";
  RenameTo(orvex::ReplaceExtension(newTableName, ext));
  if (IsReadWrite()) WriteNameIntoHeader(newTableName);
  return true;
}

// Bytes 8-16 are cleared and 8-15 take the table's base name (at most 8
// characters, zero-padded); the other header bytes are written back as read.
void XDobjMemo::WriteNameIntoHeader(const std::string& tableName) {
  MemoHeaderBytes head;
  ReadHeaderBytes(0, head);
  orvex::DbtHeader header = orvex::DbtHeader::DecodeFrom(head.data());
  header.TableName.fill(0);
  header.Reserved16[0] = 0;
  const std::string base = orvex::BaseFileName(tableName);
  const std::size_t n = std::min<std::size_t>(base.size(), header.TableName.size());
  std::memcpy(header.TableName.data(), base.data(), n);
  header.EncodeTo(head.data());
  WriteAt(0, head.data(), head.size());
}

std::int64_t XDobjMemo::MemoLengthAt(std::int64_t block) {
  if (block < 1) return 0;
  RequireUsableBlockSize();
  // No text starts inside the file header (the FoxPro header spans 512
  // bytes, several small blocks); rewriting such a "text" in place would
  // overwrite the header.
  if (block < FirstDataBlock()) FailBadRecord();
  CheckBlockInFile(block);
  const std::int64_t offset = block * blockSize_;
  const std::size_t got = ReadHeaderBytes(offset, work_);
  if (got < static_cast<std::size_t>(blockHeaderSize_)) FailBadRecord();
  const std::int64_t stored = BlockLength(work_);
  if (stored == 0) return ScanDbt3Length(block);  // no block header: found by scanning
  if (offset + stored > FileSize()) FailBadRecord();
  return stored;
}

std::size_t XDobjMemo::ReadMemoAt(void* buffer, std::int64_t block, std::size_t length) {
  if (length == 0 || block < 1) return 0;
  const std::int64_t text = TextLengthOf(MemoLengthAt(block));
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::int64_t>(text, static_cast<std::int64_t>(length)));
  if (n == 0) return 0;
  return ReadAt(block * blockSize_ + blockHeaderSize_, buffer, n);
}

std::string XDobjMemo::ReadMemoText(std::int64_t block) {
  const std::int64_t length = TextLengthAt(block);
  std::string text(static_cast<std::size_t>(length), '\0');
  text.resize(ReadMemoAt(text.data(), block, text.size()));
  return text;
}

std::int64_t XDobjMemo::WriteMemoAt(const void* buffer, std::int64_t block, std::size_t length) {
  if (length == 0 && block < 1) return 0;
  const auto textLength = static_cast<std::int64_t>(length);
  if (length > static_cast<std::size_t>(MaxTextLength())) {
    throw ECorvaneError(orvex::Format("Memo text of %d bytes is too long for %s",
                                      {static_cast<long long>(textLength), FileName()}));
  }
  RequireUsableBlockSize();
  // A shared memo file is locked for the write.
  if (IsShared()) LockMemo();
  orvex::DiskLockScope lock(*this, IsShared());

  currentBlock_ = block < 1 ? 0 : block;
  currentBlocks_ = currentBlock_ > 0 ? BlocksHeld(MemoLengthAt(currentBlock_)) : 0;
  const std::int64_t first = AllocateBlocks(textLength);
  const std::int64_t blocks = BlocksNeeded(textLength);

  std::vector<std::uint8_t> image(static_cast<std::size_t>(blocks * blockSize_), 0);
  const auto headerSize = static_cast<std::size_t>(blockHeaderSize_);
  std::memcpy(image.data(), work_.data(), headerSize);
  if (length > 0) std::memcpy(image.data() + headerSize, buffer, length);
  PutTerminator(image, headerSize + length);
  WriteAt(first * blockSize_, image.data(), image.size());

  currentBlock_ = first;
  currentBlocks_ = blocks;
  lock.Release();
  return first;
}

void XDobjMemo::LockMemo() {
  LockRegionWaiting(memoLock_.offset, memoLock_.length);
}

// dBase III: in place when the current text's blocks hold the new one,
// otherwise at the next-free block (the blocks left behind are not reused).
std::int64_t XDobjMemo::AllocateBlocks(std::int64_t textLength) {
  const std::int64_t k = BlocksNeeded(textLength);
  if (currentBlock_ >= 1 && currentBlocks_ >= k) return currentBlock_;
  return TakeFromEnd(k);
}

void XDobjMemo::FreeBlocks(std::int64_t /*firstBlock*/) {}

void XDobjMemo::PutTerminator(std::vector<std::uint8_t>& image, std::size_t position) {
  // BlocksNeeded leaves room for both marks.
  if (position + 2 > image.size()) FailBadRecord();
  image[position] = orvex::kDbt3EndMark;
  image[position + 1] = orvex::kDbt3EndMark;
}

std::int64_t XDobjMemo::BlockLength(const MemoHeaderBytes& /*head*/) {
  return 0;
}

std::int64_t XDobjMemo::BlocksNeeded(std::int64_t textLength) const {
  return (textLength + kDbt3BlockSize + 1) / kDbt3BlockSize;
}

// The text is followed by at least one 0x1A when the scan found one, so it
// holds the blocks of its length plus that mark; a text cut by the end of the
// file or by the length limit holds only the blocks its bytes reach.
std::int64_t XDobjMemo::BlocksHeld(std::int64_t storedLength) const {
  const std::int64_t bytes = storedLength + (scanFoundEnd_ ? 1 : 0);
  return std::max<std::int64_t>(1, CeilDiv(bytes, kDbt3BlockSize));
}

std::int64_t XDobjMemo::MaxTextLength() const {
  return kDbt3MaxText;
}

std::int64_t XDobjMemo::FirstDataBlock() const {
  return 1;
}

void XDobjMemo::SetLayout(std::int64_t blockSize, std::int64_t blockHeaderSize) {
  blockSize_ = blockSize;
  blockHeaderSize_ = blockHeaderSize;
}

void XDobjMemo::RequireUsableBlockSize() const {
  if (blockSize_ < 1 || blockSize_ > orvex::kMaxBlockSize) {
    throw ECorvaneError(FileMessage("Invalid block size in memo file %s", FileName()));
  }
}

std::int64_t XDobjMemo::BlocksInFile() {
  return CeilDiv(FileSize(), blockSize_);
}

std::size_t XDobjMemo::ReadHeaderBytes(std::int64_t offset, MemoHeaderBytes& head) {
  head.fill(0);
  return ReadAt(offset, head.data(), head.size());
}

// The text goes to the end of the file (never into the file header). In a
// sound file the header's next-free block is that end; one left behind by
// another writer would overwrite stored texts, and one beyond the end names
// no block at all: every text lies below the end once its writer releases
// the memo lock, so only garbage (or a writer killed between its header and
// its text) puts it there, and taking it would grow the file by up to 4
// billion blocks of nothing. The header then gets the new end.
std::int64_t XDobjMemo::TakeFromEnd(std::int64_t k) {
  assert((!IsShared() || LockCount() > 0) && "the next-free block changes under the memo lock");
  MemoHeaderBytes head;
  ReadHeaderBytes(0, head);
  const std::int64_t first = std::max(FirstDataBlock(), BlocksInFile());
  if (first + k > orvex::kMaxBlockNumber) throw ECorvaneError(FileMessage("Error writing to %s", FileName()));
  PutNextFree(head, first + k);
  WriteAt(0, head.data(), NextFreeWriteLength());
  return first;
}

std::int64_t XDobjMemo::GetNextFree(const MemoHeaderBytes& fileHeader) const {
  return orvex::DbtHeader::DecodeFrom(fileHeader.data()).NextFree;
}

void XDobjMemo::PutNextFree(MemoHeaderBytes& fileHeader, std::int64_t block) const {
  orvex::DbtHeader header = orvex::DbtHeader::DecodeFrom(fileHeader.data());
  header.NextFree = static_cast<std::uint32_t>(block);
  header.EncodeTo(fileHeader.data());
}

void XDobjMemo::FailBadRecord() const {
  throw ECorvaneError(FileMessage("Memo record is bad in %s", FileName()));
}

// A block number past the end of the file names no text: its block header
// cannot pass the layout's test.
void XDobjMemo::CheckBlockInFile(std::int64_t block) {
  if (block >= BlocksInFile()) FailBadRecord();
}

std::int64_t XDobjMemo::ScanDbt3Length(std::int64_t block) {
  std::uint8_t chunk[kDbt3BlockSize];
  const std::int64_t start = block * kDbt3BlockSize;
  std::int64_t count = 0;
  scanFoundEnd_ = false;
  while (count < kDbt3MaxText) {
    const std::size_t got = ReadAt(start + count, chunk, sizeof chunk);
    if (got == 0) break;
    const auto* end = std::find(chunk, chunk + got, orvex::kDbt3EndMark);
    count += end - chunk;
    if (end != chunk + got) {
      scanFoundEnd_ = count <= kDbt3MaxText;
      break;
    }
  }
  return std::min(count, kDbt3MaxText);
}

// ---------------------------------------------------------------------------
// XDobjMemo4: the dBase IV layout.

XDobjMemo4::XDobjMemo4(const std::string& memoFileName, bool shared, bool readWrite, TxdLokProtocol protocol)
    : XDobjMemo(memoFileName, shared, readWrite, protocol) {
  ReadHeaderBytes(0, work_);
  std::int64_t blockSize = orvex::DbtHeader::DecodeFrom(work_.data()).BlockSize;
  if (blockSize < orvex::kMinDbt4BlockSize || blockSize > orvex::kMaxBlockSize) blockSize = 0;
  SetLayout(blockSize, 8);
  // A file shorter than its header block is completed with zeros. Only the
  // bytes past the end are written, so a header another workstation has just
  // updated is never overwritten with the copy read here.
  const std::int64_t size = FileSize();
  if (blockSize > 0 && IsReadWrite() && size < blockSize) {
    const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(blockSize - size), 0);
    WriteAt(size, zeros.data(), zeros.size());
  }
}

// Frees the current text, then takes the first free chunk of at least k
// blocks (splitting off the rest as a chunk of its own), else the end of the
// file; the link before the chosen place gets the successor.
std::int64_t XDobjMemo4::AllocateBlocks(std::int64_t textLength) {
  assert((!IsShared() || LockCount() > 0) && "the free chain changes under the memo lock");
  const std::int64_t k = BlocksNeeded(textLength);
  // Freeing writes inside the file only, so the end is known before it.
  const std::int64_t end = std::max<std::int64_t>(1, BlocksInFile());
  // Every chunk taken lies below the end, so this bounds all block numbers.
  if (end + k > orvex::kMaxBlockNumber) throw ECorvaneError(FileMessage("Error writing to %s", FileName()));
  // A damaged chain fails the walk before the current text is freed, so a
  // refused write leaves the text the record points to as it was. A current
  // text holding k blocks is taken back from the head of the chain at once.
  if (currentBlock_ >= 1 && currentBlocks_ < k) FindChunk(k, end);
  if (currentBlock_ >= 1) FreeBlocks(currentBlock_);

  const Placement place = FindChunk(k, end);
  const Chunk& prev = place.prev;
  std::int64_t first = place.taken.block;
  std::int64_t successor = place.taken.next;
  if (first != 0 && place.taken.length > k) {
    const Chunk rest{first + k, place.taken.next, place.taken.length - k};
    WriteChunk(rest);
    successor = rest.block;
  }
  if (first == 0) {
    first = end;
    successor = end + k;
  }
  Relink(prev, successor);

  work_.fill(0);
  work_[0] = 0xFF;
  work_[1] = 0xFF;
  orvex::PutLE16(work_.data() + 2, 8);
  orvex::PutLE32(work_.data() + 4, static_cast<std::uint32_t>(textLength + 8));
  return first;
}

// Walks the free chain from the file header while the links stay below end,
// reading only: the first chunk of at least k blocks and the link before it
// (the file header, block 0, when it is the first). "Memo record is bad in
// %s" for a chain that loops, and for a fitting chunk that runs past the
// end: freed blocks lie inside the file, so such a chunk is most likely a
// stored text the chain leads into (its block header or bytes read as a huge
// length), and taking it would overwrite that text.
XDobjMemo4::Placement XDobjMemo4::FindChunk(std::int64_t k, std::int64_t end) {
  MemoHeaderBytes head;
  ReadHeaderBytes(0, head);
  Placement place{Chunk{0, orvex::DbtHeader::DecodeFrom(head.data()).NextFree, 0}, Chunk{}};
  std::int64_t visited = 0;
  for (std::int64_t at = place.prev.next; at >= 1 && at < end;) {
    if (++visited > end) FailBadRecord();  // the chain loops
    const Chunk chunk = ReadChunk(at);
    if (chunk.length >= k) {
      if (chunk.length > end - chunk.block) FailBadRecord();
      place.taken = chunk;
      break;
    }
    place.prev = chunk;
    at = chunk.next;
  }
  return place;
}

// The text's blocks become the head of the free chain (chunks are never merged).
void XDobjMemo4::FreeBlocks(std::int64_t firstBlock) {
  assert((!IsShared() || LockCount() > 0) && "the free chain changes under the memo lock");
  MemoHeaderBytes blockHead;
  if (ReadHeaderBytes(firstBlock * blockSize_, blockHead) < 8) FailBadRecord();
  const std::int64_t blocks = BlocksHeld(BlockLength(blockHead));

  MemoHeaderBytes head;
  ReadHeaderBytes(0, head);
  orvex::DbtHeader header = orvex::DbtHeader::DecodeFrom(head.data());
  WriteChunk(Chunk{firstBlock, header.NextFree, blocks});
  header.NextFree = static_cast<std::uint32_t>(firstBlock);
  header.Reserved4 = 0;
  header.EncodeTo(head.data());
  WriteAt(0, head.data(), head.size());
}

void XDobjMemo4::PutTerminator(std::vector<std::uint8_t>& /*image*/, std::size_t /*position*/) {}

// Block header: FF FF, u16 8, u32 text length + 8 (the stored length).
std::int64_t XDobjMemo4::BlockLength(const MemoHeaderBytes& head) {
  if (head[0] != 0xFF || head[1] != 0xFF) FailBadRecord();
  const std::int64_t stored = orvex::GetLE32(head.data() + 4);
  if (stored < 8) FailBadRecord();
  return stored;
}

std::int64_t XDobjMemo4::BlocksNeeded(std::int64_t textLength) const {
  return CeilDiv(textLength + 8, blockSize_);
}

std::int64_t XDobjMemo4::BlocksHeld(std::int64_t storedLength) const {
  return std::max<std::int64_t>(1, CeilDiv(storedLength, blockSize_));
}

std::int64_t XDobjMemo4::MaxTextLength() const {
  return orvex::kMaxStoredLength - 8;
}

XDobjMemo4::Chunk XDobjMemo4::ReadChunk(std::int64_t block) {
  MemoHeaderBytes bytes;
  ReadHeaderBytes(block * blockSize_, bytes);
  return Chunk{block, orvex::GetLE32(bytes.data()), orvex::GetLE32(bytes.data() + 4)};
}

void XDobjMemo4::WriteChunk(const Chunk& chunk) {
  std::uint8_t bytes[8];
  orvex::PutLE32(bytes, static_cast<std::uint32_t>(chunk.next));
  orvex::PutLE32(bytes + 4, static_cast<std::uint32_t>(chunk.length));
  WriteAt(chunk.block * blockSize_, bytes, sizeof bytes);
}

void XDobjMemo4::Relink(const Chunk& prev, std::int64_t next) {
  if (prev.block != 0) {
    WriteChunk(Chunk{prev.block, next, prev.length});
    return;
  }
  MemoHeaderBytes head;
  ReadHeaderBytes(0, head);
  orvex::DbtHeader header = orvex::DbtHeader::DecodeFrom(head.data());
  header.NextFree = static_cast<std::uint32_t>(next);
  header.EncodeTo(head.data());
  WriteAt(0, head.data(), head.size());
}

// ---------------------------------------------------------------------------
// XDobjFXMemo20: the FoxPro layout.

XDobjFXMemo20::XDobjFXMemo20(const std::string& memoFileName, bool shared, bool readWrite,
                             TxdLokProtocol protocol)
    : XDobjMemo(memoFileName, shared, readWrite, protocol) {
  ReadHeaderBytes(0, work_);
  SetLayout(orvex::FptHeader::DecodeFrom(work_.data()).BlockSize, 8);
}

bool XDobjFXMemo20::RenameWithTable(const std::string& newTableName) {
  std::string ext = orvex::ExtensionOf(FileName());
  if (ext.empty()) ext = ".fpt";
  return RenameTo(orvex::ReplaceExtension(newTableName, ext));
}

// In place or at the end, as in the dBase III layout; then the block header.
std::int64_t XDobjFXMemo20::AllocateBlocks(std::int64_t textLength) {
  const std::int64_t first = XDobjMemo::AllocateBlocks(textLength);
  work_.fill(0);
  orvex::PutBE32(work_.data(), 1);
  orvex::PutBE32(work_.data() + 4, static_cast<std::uint32_t>(textLength));
  return first;
}

void XDobjFXMemo20::PutTerminator(std::vector<std::uint8_t>& /*image*/, std::size_t /*position*/) {}

// Block header: u32 type (0 picture, 1 text; others are refused), u32 length.
std::int64_t XDobjFXMemo20::BlockLength(const MemoHeaderBytes& head) {
  if (orvex::GetBE32(head.data()) > 1) FailBadRecord();
  return static_cast<std::int64_t>(orvex::GetBE32(head.data() + 4)) + 8;
}

std::int64_t XDobjFXMemo20::BlocksNeeded(std::int64_t textLength) const {
  return CeilDiv(textLength + 8, blockSize_);
}

std::int64_t XDobjFXMemo20::BlocksHeld(std::int64_t storedLength) const {
  return std::max<std::int64_t>(1, CeilDiv(storedLength, blockSize_));
}

std::int64_t XDobjFXMemo20::MaxTextLength() const {
  return orvex::kMaxStoredLength - 8;
}

std::int64_t XDobjFXMemo20::FirstDataBlock() const {
  return CeilDiv(kHeaderBytes, blockSize_);
}

std::int64_t XDobjFXMemo20::GetNextFree(const MemoHeaderBytes& fileHeader) const {
  return orvex::FptHeader::DecodeFrom(fileHeader.data()).NextFree;
}

void XDobjFXMemo20::PutNextFree(MemoHeaderBytes& fileHeader, std::int64_t block) const {
  orvex::FptHeader header = orvex::FptHeader::DecodeFrom(fileHeader.data());
  header.NextFree = static_cast<std::uint32_t>(block);
  header.EncodeTo(fileHeader.data());
}
