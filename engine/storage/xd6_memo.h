// Memo files: the texts of memo (M), binary (B) and general (G) fields, kept
// in fixed-size blocks of a file beside the table. A record holds the number b
// of the first block of its text; block b starts at byte b x block size.
// Block 0 is (the start of) the file header, so block number 0 means "no text".
//
// Three layouts, chosen by the table's version byte (CreateMemoFile):
//
//   class          version     file  block size               block header
//   XDobjMemo      0x83        .dbt  512                      none; text ends in 0x1A 0x1A
//   XDobjMemo4     0x8B        .dbt  header bytes 20-23 (LE)  FF FF, u16 8, u32 length+8 (LE)
//   XDobjFXMemo20  0xF5, 0x30  .fpt  header bytes 6-7 (BE)    u32 type 0/1, u32 length (BE)
//
// File headers, first 32 bytes (orvex::DbtHeader, orvex::FptHeader; every
// byte has a field, so bytes of other writers are written back as read):
//
//   .dbt   bytes  width  field       meaning
//          0-3    u32 LE NextFree    dBase III: next free block;
//                                    dBase IV: first free chunk
//          4-7    u32 LE Reserved4   dBase IV: 0
//          8-15   u8 x8  TableName   table base name, zero-padded
//          16-19  u8 x4  Reserved16  byte 16 cleared with the name
//          20-23  u32 LE BlockSize   dBase IV: block size
//          24-31  u8 x8  Reserved24  not interpreted
//
//   .fpt   bytes  width  field       meaning
//          0-3    u32 BE NextFree    next free block
//          4-5    u8 x2  Reserved4   not interpreted
//          6-7    u16 BE BlockSize   block size
//          8-31   u8 x24 Reserved8   not interpreted
//
// The FoxPro header takes 512 bytes in all (other writers may use more); the
// rest of a header is neither read nor written here.
//
// dBase IV free chunk (first 8 bytes of its first block): 0-3 first block of
// the next chunk, 4-7 length in blocks (both u32 LE). The chain ends at block 0
// or at a block not below the number of blocks in the file.
//
// Invariants: a text is only ever read inside the file (a block past the end
// or a length running past the end is a bad file, reported with a message,
// never an empty text); a text is rewritten in place only when its blocks hold
// the new one; the next-free pointer and the free chain are changed only under
// the memo lock of a shared file. Memo files are opened, never created here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/xd6_disk.h"

namespace orvex {

// The 32 bytes of a file header or of a block header being worked on.
using MemoHeaderBytes = std::array<std::uint8_t, 32>;

// The first 32 bytes of a .dbt file (both dBase layouts).
struct DbtHeader {
  static constexpr int kNameLength = 8;

  std::uint32_t NextFree = 0;
  std::uint32_t Reserved4 = 0;
  std::array<std::uint8_t, kNameLength> TableName{};
  std::array<std::uint8_t, 4> Reserved16{};
  std::uint32_t BlockSize = 0;
  std::array<std::uint8_t, 8> Reserved24{};

  // From 32 bytes at b; EncodeTo writes all 32.
  static DbtHeader DecodeFrom(const std::uint8_t* b);
  void EncodeTo(std::uint8_t* b) const;
};

// The first 32 bytes of an .fpt file.
struct FptHeader {
  std::uint32_t NextFree = 0;
  std::array<std::uint8_t, 2> Reserved4{};
  std::uint16_t BlockSize = 0;
  std::array<std::uint8_t, 24> Reserved8{};

  // From 32 bytes at b; EncodeTo writes all 32.
  static FptHeader DecodeFrom(const std::uint8_t* b);
  void EncodeTo(std::uint8_t* b) const;
};

}  // namespace orvex

// The dBase III layout, and the base of the other two.
class XDobjMemo : public XDO_DiskFile {
 public:
  // Opens the memo file at once: "File %s could not be found" when missing.
  XDobjMemo(const std::string& memoFileName, bool shared, bool readWrite, TxdLokProtocol protocol);
  ~XDobjMemo() override;

  // --- the memo operations, after those of XDO_DiskFile ---
  // Memo lock span of the protocol (the region LockMemo takes).
  virtual void SetLockProtocol(TxdLokProtocol protocol);
  // Renames the memo file to newTableName with the memo file's own extension;
  // the dBase layouts then clear header bytes 8-16 and write the new base
  // name (8 characters) into bytes 8-15. Errors as RenameTo.
  virtual bool RenameWithTable(const std::string& newTableName);

  // --- other operations ---
  // Stored length of the text at block, block header included; 0 for block 0
  // (or below). "Memo record is bad in %s" for a failed block header test, a
  // block inside the file header or past the end of the file, or a length
  // running past it.
  std::int64_t MemoLengthAt(std::int64_t block);
  // The text's length without the block header (what MemoSize reports).
  std::int64_t TextLengthAt(std::int64_t block) { return TextLengthOf(MemoLengthAt(block)); }
  // Reads min(length, text length) bytes of the text at block into buffer and
  // returns that count. Nothing is read for length 0 or block 0. Takes no lock.
  std::size_t ReadMemoAt(void* buffer, std::int64_t block, std::size_t length);
  // The whole text at block ("" for block 0).
  std::string ReadMemoText(std::int64_t block);
  // Stores length bytes as the text that replaces the one at block (0: none)
  // and returns its first block; 0 for an empty text with no current text.
  // Holds the memo lock of a shared file throughout. A text longer than the
  // layout can read back fails first with "Memo text of %d bytes is too long
  // for %s"; a bad current block fails as MemoLengthAt, before any write.
  std::int64_t WriteMemoAt(const void* buffer, std::int64_t block, std::size_t length);
  // The memo lock, retried for 5 s, then "Can not Lock file %s". Released by
  // Unlock(). Granted at once for a file that is not shared.
  void LockMemo();

  std::int64_t BlockSize() const { return blockSize_; }
  // 8 in the dBase IV and FoxPro layouts, 0 in the dBase III layout.
  std::int64_t BlockHeaderSize() const { return blockHeaderSize_; }
  TxdLokProtocol LockProtocol() const { return protocol_; }
  orvex::LockSpan MemoLock() const { return memoLock_; }

  static constexpr std::int64_t kDbt3BlockSize = 512;
  // Longest text the dBase III layout reads back.
  static constexpr std::int64_t kDbt3MaxText = 65519;

 protected:
  // Layout hooks (virtual, in this order).
  // Decides the first block of a text of textLength bytes that replaces the
  // current text (currentBlock_, currentBlocks_) and prepares the block header
  // in work_. dBase III: in place when it fits, else at the next-free block.
  virtual std::int64_t AllocateBlocks(std::int64_t textLength);
  // Returns the blocks of the text at firstBlock to free space. dBase III:
  // nothing (blocks left behind are never reused).
  virtual void FreeBlocks(std::int64_t firstBlock);
  // Marks the end of a text at position of a block image. dBase III: 0x1A 0x1A.
  virtual void PutTerminator(std::vector<std::uint8_t>& image, std::size_t position);
  // Stored length (block header included) from the block header in head;
  // 0 when the layout has none (dBase III: the length is found by scanning).
  virtual std::int64_t BlockLength(const orvex::MemoHeaderBytes& head);
  // Whole blocks a text of textLength bytes takes, its end marks included.
  virtual std::int64_t BlocksNeeded(std::int64_t textLength) const;
  // Blocks a stored text certainly occupies, from MemoLengthAt's result.
  virtual std::int64_t BlocksHeld(std::int64_t storedLength) const;
  // Longest text the layout can store.
  virtual std::int64_t MaxTextLength() const;
  // First block after the file header.
  virtual std::int64_t FirstDataBlock() const;

  // Shared steps of the layouts.
  void SetLayout(std::int64_t blockSize, std::int64_t blockHeaderSize);
  // A block size read as 0 (or out of range) leaves the file unusable:
  // "Invalid block size in memo file %s" for any access to a text.
  void RequireUsableBlockSize() const;
  std::int64_t TextLengthOf(std::int64_t storedLength) const {
    return storedLength > blockHeaderSize_ ? storedLength - blockHeaderSize_ : 0;
  }
  // Blocks in the file, a partial last block counted as whole.
  std::int64_t BlocksInFile();
  // Reads up to 32 bytes at offset into head; the rest is zero. Returns the count.
  std::size_t ReadHeaderBytes(std::int64_t offset, orvex::MemoHeaderBytes& head);
  // Takes the next-free block (header bytes 0-3) for a text of k blocks and
  // advances it by k; used by the dBase III and FoxPro layouts.
  std::int64_t TakeFromEnd(std::int64_t k);
  virtual std::int64_t GetNextFree(const orvex::MemoHeaderBytes& fileHeader) const;
  virtual void PutNextFree(orvex::MemoHeaderBytes& fileHeader, std::int64_t block) const;
  // Bytes of the file header TakeFromEnd writes back.
  virtual std::size_t NextFreeWriteLength() const { return 32; }
  [[noreturn]] void FailBadRecord() const;
  void CheckBlockInFile(std::int64_t block);

  std::int64_t blockSize_ = kDbt3BlockSize;
  std::int64_t blockHeaderSize_ = 0;
  // The text handled last: its first block (0: none) and the blocks it holds.
  std::int64_t currentBlock_ = 0;
  std::int64_t currentBlocks_ = 0;
  orvex::MemoHeaderBytes work_{};

 private:
  // Counts the bytes before the first 0x1A from block on, at most kDbt3MaxText.
  std::int64_t ScanDbt3Length(std::int64_t block);
  void WriteNameIntoHeader(const std::string& tableName);

  TxdLokProtocol protocol_ = TxdLokProtocol::Default;
  orvex::LockSpan memoLock_{0, 0};
  // Set by the dBase III scan: the text ended in a 0x1A (not at the end of
  // the file or the length limit).
  bool scanFoundEnd_ = false;
};

// The dBase IV layout: block size from the header, 8-byte block headers and a
// chain of free chunks that replaced texts return their blocks to.
class XDobjMemo4 : public XDobjMemo {
 public:
  XDobjMemo4(const std::string& memoFileName, bool shared, bool readWrite, TxdLokProtocol protocol);

 protected:
  std::int64_t AllocateBlocks(std::int64_t textLength) override;
  void FreeBlocks(std::int64_t firstBlock) override;
  void PutTerminator(std::vector<std::uint8_t>& image, std::size_t position) override;
  std::int64_t BlockLength(const orvex::MemoHeaderBytes& head) override;
  std::int64_t BlocksNeeded(std::int64_t textLength) const override;
  std::int64_t BlocksHeld(std::int64_t storedLength) const override;
  std::int64_t MaxTextLength() const override;

 private:
  struct Chunk {
    std::int64_t block;   // first block; 0 stands for the file header
    std::int64_t next;    // first block of the next chunk
    std::int64_t length;  // blocks
  };
  // Where a text of k blocks goes: taken is the chosen free chunk (block 0
  // when none fits: the text goes to the end), prev the link before it.
  struct Placement {
    Chunk prev;
    Chunk taken;
  };
  Placement FindChunk(std::int64_t k, std::int64_t end);
  Chunk ReadChunk(std::int64_t block);
  void WriteChunk(const Chunk& chunk);
  // Sets the next link of prev (the file header when prev.block is 0).
  void Relink(const Chunk& prev, std::int64_t next);
};

// The FoxPro layout: big-endian header and block headers; replaced texts that
// outgrow their blocks move to the end and leave their blocks behind.
class XDobjFXMemo20 : public XDobjMemo {
 public:
  XDobjFXMemo20(const std::string& memoFileName, bool shared, bool readWrite, TxdLokProtocol protocol);

  bool RenameWithTable(const std::string& newTableName) override;

  static constexpr std::int64_t kHeaderBytes = 512;

 protected:
  std::int64_t AllocateBlocks(std::int64_t textLength) override;
  void PutTerminator(std::vector<std::uint8_t>& image, std::size_t position) override;
  std::int64_t BlockLength(const orvex::MemoHeaderBytes& head) override;
  std::int64_t BlocksNeeded(std::int64_t textLength) const override;
  std::int64_t BlocksHeld(std::int64_t storedLength) const override;
  std::int64_t MaxTextLength() const override;
  std::int64_t FirstDataBlock() const override;
  std::int64_t GetNextFree(const orvex::MemoHeaderBytes& fileHeader) const override;
  void PutNextFree(orvex::MemoHeaderBytes& fileHeader, std::int64_t block) const override;
  std::size_t NextFreeWriteLength() const override { return 8; }
};

namespace orvex {

// The memo file of a table with this version byte: the table's name with
// ".dbt" (0x83, 0x8B) or ".fpt" (0xF5, 0x30); "" for versions without memo.
// (Whether a 0x30 table has a memo file at all is its header flag 0x02; the
// table decides that.)
std::string MemoFileNameFor(std::uint8_t version, const std::string& tableFileName);

// Creates and opens the memo object of the layout the version byte names;
// nullptr for versions without memo. "File %s could not be found" when the
// memo file is missing.
std::unique_ptr<XDobjMemo> CreateMemoFile(std::uint8_t version, const std::string& tableFileName, bool shared,
                                          bool readWrite, TxdLokProtocol protocol);

}  // namespace orvex
