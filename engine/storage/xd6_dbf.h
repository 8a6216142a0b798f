// DBF tables: XDO_dBaseDBF holds one open table file (header, field
// descriptors, one current record, single-record reads and writes, appends,
// header upkeep, table-level locks); XDO_dBaseFld adds typed access to the
// fields of the current record.
//
// File layout (integers little-endian):
//
//   part                 offset          length          contents
//   table header         0               32              see below
//   field descriptors    32              32 x fields     see below
//   back-link area       after them      263             version 0x30 only; never read
//   terminator           header len - 1  1               0x0D; neither tested nor written
//   records              header length   rec len x count record 1 first
//   EOF mark             after the last  1               0x1A
//
// Table header (orvex::DbfHeader, byte layout in xd6_dbfhead.h; the whole 32
// bytes are read and written at once, so bytes the engine does not set go
// back as they were read):
//
//   field           meaning                              on header write
//   Version         version byte (six accepted values)  unchanged
//   UpdateYear ...  date of last update: yy mm dd       today (year mod 100)
//   RecordCount     record count (never trusted)        the current count
//   HeaderLength    offset of record 1                  unchanged
//   RecordLength    record length, deletion flag incl.  unchanged
//   Encryption      encryption flag                     0 or 1
//   UpdateStamp     ((h*64+m)*64+s)*1024+ms             of this write
//   UserID          user identifier of the last writer  SetUserID value
//   Flags           0x01 structural CDX, 0x02 memo      only bits 0x07 kept
//                   (0x30), 0x04 database container
//   others          not interpreted                     unchanged
//
// Version byte and what follows from it:
//
//   version  memo file, object           descriptor area length  binary fields
//   0x03     none                        header length - 33      none
//   0x04     none                        header length - 33      none
//   0x30     .fpt XDobjFXMemo20 if 0x02  header length - 296     B G I M T Y
//   0x83     .dbt XDobjMemo              header length - 33      none
//   0x8B     .dbt XDobjMemo4             header length - 33      none
//   0xF5     .fpt XDobjFXMemo20          header length - 33      none
//
// Field descriptor (orvex::DbfFieldDescriptor): only Name, Type, Length and
// Decimals are used; for type C Decimals is the high byte of the length.
//
// Invariants of an open table: HeaderLength() >= 33 (>= 296 for 0x30),
// RecordLength() >= 1, the fields lie inside the record (1 + sum of lengths <=
// RecordLength()), and the record count is (file size - header length) /
// record length in whole records; the stored count is never used.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/xd6_dbfhead.h"
#include "engine/storage/xd6_disk.h"

namespace orvex {
class RecordImageScope;
}  // namespace orvex

class TxdExpUserLink;
class XDobjMemo;
class XDO_dBaseDBF;

// One field of a table, made from its descriptor when the table opens.
class TxdDBFFields {
 public:
  XDO_dBaseDBF* Table = nullptr;
  std::string Name;  // as stored, at most 10 characters
  char Type = 'C';
  int Length = 0;    // for C the two-byte length
  int Decimals = 0;  // 0 for C
  int Number = 0;    // 1 upward in descriptor order
  int Offset = 0;    // in the record; field 1 at 1
};

class XDO_dBaseDBF : public XDO_DiskFile {
 public:
  // Opens the table (the .DBF extension is added when the name has none).
  // Fails with "File %s could not be found", "Error on Read of file %s",
  // "Table Header for %s is invalid" and, as ECorvaneEncryption, "No Password
  // for encrypted file %s" or "A Password is included for unencrypted file %s".
  //
  // The constructor ends with StatusNotify(kStatusOpened, 0); like every virtual call made
  // by a constructor it reaches this layer's version only, so a derived layer
  // does its own after-open work in its own constructor.
  XDO_dBaseDBF(const std::string& name, bool shared, bool readWrite, const std::string& password = "");
  // Writes a dirty header (after a refresh), frees the memo object, closes.
  ~XDO_dBaseDBF() override;

  // --- overrides of the disk file ---
  // Flushes the table, then its memo file, then StatusNotify(kStatusFlushed,
  // current).
  void Flush() override;
  // Renames the table, then its memo file to the new name.
  bool RenameTo(const std::string& newName) override;

  // --- added virtual operations, in their fixed order ---
  // Appends the record buffer as a new record under the header lock (tried
  // kLockAttempts times kLockPause apart, then "Can not Lock file %s"; at
  // once when this shared table itself holds another region, a record lock).
  virtual void Append();
  // Hook for the layers above; see the status codes below. kStatusAfterRead
  // and kStatusAfterWrite clear the record-modified flag and set the table
  // state to kStateNormal here.
  virtual void StatusNotify(int code, int recordNumber);
  // Reads a record: a positive record number, or one of the navigation codes.
  // kCurrent before any read, and kPrevious on record 1 (BOF), read nothing.
  virtual void GoTo(int n);
  virtual bool LockHeader();
  virtual bool LockTable();
  // The table's full-access lock: offset 0, length 0x7FFFFFFF.
  bool LockFullAccess() override;
  // Releases one level of the held lock; the last level of a table lock also
  // writes a deferred header.
  virtual bool ReleaseLock();
  // Lock of the current record's byte (see the lock protocol table).
  virtual bool LockRecord();
  // Writes the record buffer to record n; n outside 1..count appends.
  virtual void WriteRecord(int n);
  virtual void SetLockProtocol(TxdLokProtocol protocol);
  // Whether an index file is open; the table handler answers for real.
  virtual bool HasIndexes();

  // --- other operations ---
  // Shared tables only: rereads the header image and recounts the records.
  void RefreshHeader();
  // Writes the header when read-write and dirty, unless a table lock defers it.
  void WriteHeader();
  void SetUserID(std::uint32_t value) { userID_ = value; }
  bool IsDeleted() const { return !record_.empty() && rec_[0] == '*'; }
  // The memo object, made and opened on first use; null when the table has
  // no memo file. "File %s could not be found" when the memo file is missing.
  XDobjMemo* MemoFile();
  // Sets header flag bit 0x01 and writes the header (a structural compound
  // index of the table's own name was opened).
  void SetStructuralIndex();

  // Navigation codes of GoTo.
  static constexpr int kCurrent = -5;
  static constexpr int kLast = -4;
  static constexpr int kFirst = -3;
  static constexpr int kPrevious = -2;
  static constexpr int kNext = -1;

  // StatusNotify codes.
  static constexpr int kStatusBlanked = 0;
  static constexpr int kStatusOpened = 2;
  static constexpr int kStatusBeforeRead = 4;
  static constexpr int kStatusBeforeWrite = 5;
  static constexpr int kStatusAfterRead = 6;
  static constexpr int kStatusAfterWrite = 7;
  static constexpr int kStatusFlushed = 8;

  // Table states.
  static constexpr int kStateNormal = 1;
  static constexpr int kStateReindexing = 4;

  // --- state ---
  const std::string& Alias() const { return alias_; }
  std::uint8_t Version() const { return version_; }
  bool HasMemo() const { return hasMemo_; }
  bool IsEncrypted() const { return encrypted_; }
  int HeaderLength() const { return headerLength_; }
  int RecordLength() const { return recordLength_; }
  int RecordCount() const { return recordCount_; }
  int RecNo() const { return current_; }
  // Virtual: a handler that moves through an index or a filter keeps its own
  // ends, and BOF()/EOF() of an expression must see those.
  virtual bool Bof() const { return bof_; }
  virtual bool Eof() const { return eof_; }
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  // Field n (1 upward), null outside 1..FieldCount().
  TxdDBFFields* Field(int n);
  const TxdDBFFields* Field(int n) const;
  // The 32 header bytes as last read or written.
  const std::uint8_t* HeaderImage() const { return header_; }
  std::uint32_t UpdateStamp() const { return updateStamp_; }
  std::uint32_t UserID() const { return userID_; }
  bool StructuralIndex() const { return (keptFlags_ & kFlagStructuralIndex) != 0; }

  // The record buffer in use (record length + 1 bytes; the last is 0x1A).
  char* RecordBuffer() { return rec_; }
  const char* RecordBuffer() const { return rec_; }
  // Copy of the record buffer as last read or written.
  const char* SavedRecord() const { return saved_.data(); }
  // Field-change flags: 0 the deletion flag, n field n.
  bool FieldChanged(int n) const;
  bool RecordModified() const { return modified_; }
  void SetRecordModified(bool value) { modified_ = value; }
  bool HeaderDirty() const { return headerDirty_; }

  int TableState() const { return tableState_; }
  void SetTableState(int state) { tableState_ = state; }
  bool AutoFlush = false;
  bool UseDeleted = false;

  TxdLokProtocol LockProtocol() const { return protocol_; }
  const orvex::LockValues& LockValuesHeld() const { return lockValues_; }
  bool TableLockHeld() const { return tableLock_; }
  // Byte locked by LockRecord for record r under the current protocol.
  std::int64_t RecordLockOffset(int r);

  // Stored text is in the OEM code page (set by default); the expression
  // link follows it.
  bool OemTranslate() const { return oemTranslate_; }
  void SetOemTranslate(bool value);

  // The table's expression link (made when the table opens).
  TxdExpUserLink* ExpLink() const { return link_.get(); }

  // A sequential scan (an index build walking records 1, 2, ...): while one
  // is on, GoTo reads records in blocks of about 64 KiB with one read each
  // instead of one read per record. Every write drops the block, so a scan
  // never serves a record older than this handle's own writes.
  void BeginSequentialScan();
  void EndSequentialScan();

 protected:
  // Field-change flags and the record-modified flag, for the field layer.
  void MarkFieldChanged(int n);
  void ClearFieldChanges();
  // Lets the field layer work on another record image for a while.
  void UseRecordImage(char* image) { rec_ = image ? image : record_.data(); }
  friend class orvex::RecordImageScope;
  // Stored bytes of field f in the record buffer.
  std::string_view FieldBytes(const TxdDBFFields& f) const {
    return {rec_ + f.Offset, std::size_t(f.Length)};
  }
  char* FieldStart(const TxdDBFFields& f) { return rec_ + f.Offset; }

 private:
  static constexpr std::uint8_t kFlagStructuralIndex = orvex::kFlagStructuralIndex;
  static constexpr std::uint8_t kFlagMemo = orvex::kFlagMemo;
  static constexpr std::uint8_t kKeptFlags =
      orvex::kFlagStructuralIndex | orvex::kFlagMemo | orvex::kFlagDatabaseContainer;

  void ReadFixedHeader();
  void CheckHeader();
  void CheckPassword(const std::string& password);
  void ReadDescriptors();
  void AllocateBuffers();
  void CreateExpressionLink();
  int CountRecords();
  std::int64_t RecordPosition(int n) const;
  const char* ReadRecordImage(int target);
  int ResolveTarget(int n);
  void ThrowNotInTable(int n) const;
  bool LockHeaderWaiting();

  std::string alias_;
  std::uint8_t header_[orvex::kHeaderSize] = {};
  std::uint8_t version_ = 0;
  int headerLength_ = 0;
  int recordLength_ = 0;
  int descriptorLength_ = 0;
  std::uint8_t keptFlags_ = 0;
  bool encrypted_ = false;
  bool hasMemo_ = false;
  std::uint32_t updateStamp_ = 0;
  std::uint32_t userID_ = 0;

  int recordCount_ = 0;
  int current_ = 0;
  bool bof_ = false;
  bool eof_ = false;
  int tableState_ = kStateNormal;

  std::vector<char> record_;
  std::vector<char> saved_;
  std::vector<char> scratch_;
  // The block of a sequential scan: records scanFirst_ .. scanFirst_ +
  // scanCount_ - 1 as read.
  bool scanning_ = false;
  int scanFirst_ = 0;
  int scanCount_ = 0;
  std::vector<char> scanBlock_;
  char* rec_ = nullptr;
  std::vector<char> changed_;
  bool anyChanged_ = false;  // false: every entry of changed_ is 0
  bool modified_ = false;
  bool headerDirty_ = false;

  std::vector<TxdDBFFields> fields_;

  TxdLokProtocol protocol_ = TxdLokProtocol::Default;
  orvex::LockValues lockValues_ = orvex::LockValuesOf(TxdLokProtocol::Default);
  bool tableLock_ = false;
  bool structuralIndex_ = false;
  bool oemTranslate_ = true;

  std::unique_ptr<XDobjMemo> memo_;
  std::unique_ptr<TxdExpUserLink> link_;
};

namespace orvex {

// The value FillFromValues spreads over a field list: one value for every
// field (IsArray false, Items holds one element), or one value per field in
// list order. An absent element (std::nullopt) is the null value and stores
// empty text; elements are display texts in the ANSI code page.
struct FieldValues {
  std::vector<std::optional<std::string>> Items;
  bool IsArray = false;
};

}  // namespace orvex

class XDO_dBaseFld : public XDO_dBaseDBF {
 public:
  XDO_dBaseFld(const std::string& name, bool shared, bool readWrite, const std::string& password = "");
  ~XDO_dBaseFld() override;

  // Reads like the table does, then clears the field-change flags.
  void GoTo(int n) override;

  // --- added virtual operations, in their fixed order ---
  // Case-insensitive, trailing blanks ignored; "There is no field name %s".
  virtual TxdDBFFields* FieldByName(std::string_view name);
  // Blanks the record; N and F (and binary fields of 0x30) hold zero.
  virtual void BlankRecord();
  virtual int DateByName(std::string_view name);
  virtual int DateByNumber(int n);
  virtual bool SetDateByName(std::string_view name, int dayNumber);
  virtual bool SetDateByNumber(int n, int dayNumber);
  // Marks the current record deleted and writes it at once.
  virtual void DeleteRecord();
  virtual std::string RawByName(std::string_view name);
  virtual std::string RawByNumber(int n);
  virtual bool SetRawByName(std::string_view name, std::string_view text);
  virtual bool SetRawByNumber(int n, std::string_view text);
  virtual int FieldDecimals(int n);
  virtual int FieldLength(int n);
  virtual int FieldOffset(int n);
  virtual std::string FieldName(int n);
  virtual char FieldType(int n);
  virtual bool LogicalByName(std::string_view name);
  virtual bool LogicalByNumber(int n);
  virtual bool SetLogicalByName(std::string_view name, bool value);
  virtual bool SetLogicalByNumber(int n, bool value);
  virtual double NumberByName(std::string_view name);
  virtual double NumberByNumber(int n);
  virtual bool SetNumberByName(std::string_view name, double value);
  virtual bool SetNumberByNumber(int n, double value);
  virtual std::string TextByName(std::string_view name);
  virtual std::string TextByNumber(int n);
  virtual bool SetTextByName(std::string_view name, std::string_view text);
  virtual bool SetTextByNumber(int n, std::string_view text);
  // Clears the deletion mark of the current record and writes it at once.
  virtual void RecallRecord();

  // --- other operations ---
  // FieldByName, then the type check: the letter itself, G also for B and M,
  // N also for B, F, G, I and M; "Field %s is the incorrect type".
  TxdDBFFields* FieldByNameTyped(std::string_view name, char type);
  // 0 for an unknown name.
  int FieldNumber(std::string_view name);
  void ClearChanges() { ClearFieldChanges(); }
  // The memo object for a field of type B, G or M; null otherwise.
  XDobjMemo* MemoFileOf(int n);
  // Memo text length, bytes read, and storing a memo text (its first block
  // goes into the field; 0 for an empty text).
  std::size_t MemoSize(int n);
  std::size_t ReadMemo(int n, char* buffer, std::size_t length);
  void WriteMemo(int n, const char* buffer, std::size_t length);
  // Blanks image (resized to record length + 1) and stores the values into
  // the fields of the semicolon-separated list, working on image instead of
  // the record buffer meanwhile.
  void FillFromValues(std::string& image, std::string_view fieldList, const orvex::FieldValues& value);

 private:
  bool IsBinary(const TxdDBFFields& f) const;
  std::string StoredTrimmed(const TxdDBFFields& f) const;
  std::string MemoText(int n);
  std::int64_t MemoBlock(int n);
  std::string FieldLabel(const TxdDBFFields& f) const;
  double BinaryNumber(const TxdDBFFields& f) const;
  void StoreBinaryNumber(TxdDBFFields& f, double value);
  void StoreFlag(char flag);
  void StoreText(const TxdDBFFields& f, std::string_view text);
  TxdDBFFields* FindField(std::string_view name);

  // The record BlankRecord makes (blanks, zeros in numeric fields), made at
  // its first call.
  std::string blankImage_;
};

namespace orvex {

// Number to field text: width characters, the given decimals, "." as the
// decimal point, rounded half away from zero, right-justified; longer than
// width when the number does not fit.
std::string FormatFieldNumber(double value, int width, int decimals);
// Field text to number: leading and trailing blanks allowed, "." as the
// decimal point, optional sign and exponent. False for anything else.
bool ParseFieldNumber(std::string_view text, double& value);

}  // namespace orvex

namespace orvex {

// Keeps a sequential scan on for its lifetime.
class SequentialScan {
 public:
  explicit SequentialScan(XDO_dBaseDBF* table) : table_(table) {
    if (table_) table_->BeginSequentialScan();
  }
  ~SequentialScan() {
    if (table_) table_->EndSequentialScan();
  }
  SequentialScan(const SequentialScan&) = delete;
  SequentialScan& operator=(const SequentialScan&) = delete;

 private:
  XDO_dBaseDBF* table_;
};

}  // namespace orvex
