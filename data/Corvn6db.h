// The record set over a DBF table: TCorvaneDataSet plugs the engine's table
// handler into the data-set framework. It resolves the database name to a
// directory (DatabaseAliases from corvane.cfg), maps the table's fields to the
// framework's field classes, moves records between the table and the
// framework's record buffers, turns record numbers into bookmarks, edits under
// the record lock, serves memo fields as streams (TCVBlobStream), and is the
// one place where text crosses between the program's UTF-8 and the stored
// code page (CP866 with TranslateASCII, CP1251 without).
//
// DBFObject is the table handler behind an open record set; it exists only
// while the set is open.
//
// Record buffer layout (one per framework buffer, zero-filled):
//
//   part                         length
//   table record, as stored      RecordLength() + 1 (the table writes its
//                                end-of-file mark into the extra byte on append)
//   calculated and lookup area   CalcFieldsSize()
//   record number                4 (int32)
//   bookmark flag                1
//   bookmark                     11: the record number right-aligned in 10
//                                characters, then a zero byte
//
// Invariants: the table's record buffer points at a framework buffer only for
// the length of one operation on it (navigation into that buffer, a field
// read or write, a post); otherwise it is the table's own. A record lock is
// held exactly while the set is editing a stored record (recordLocked_).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/query/xd6_dbsy.h"
#include "platform/db_dataset.h"
#include "platform/db_datasource.h"

class TCorvaneDataSet;

enum class TxdIntFields { asInteger, asLargeInt, asFloat };

using TxdStatusReport = std::function<void(int stat1, int stat2, int stat3)>;

// The table handler of an open record set, with the record set's two hooks.
class DBFObject : public XDO_dBHandler {
 public:
  DBFObject(TCorvaneDataSet& owner, const std::string& name, bool shared, bool readWrite,
            const std::string& password);

  // The record set's OnFilterRecord, then the handler's own test.
  bool IsVisible() override;
  // Progress reports go to the record set's OnStatus.
  void StatusReport(int code, std::int64_t position, std::int64_t total) override;

  // Points the table's record buffer at image (null: the table's own).
  void UseBuffer(char* image) { UseRecordImage(image); }

 private:
  TCorvaneDataSet& owner_;
};

namespace orvex {

// The process-wide alias list: name=value entries in file order.
class AliasList {
 public:
  void Clear() { entries_.clear(); }
  // The value of the first entry of that name (case-insensitive); empty when none.
  std::string Value(const std::string& name) const;
  void Add(const std::string& name, const std::string& value) { entries_.emplace_back(name, value); }
  int Count() const { return static_cast<int>(entries_.size()); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// Loaded from the [Alias] section of corvane.cfg when the program starts.
AliasList& DatabaseAliases();
// The configuration directory of corvane.cfg: $XDG_CONFIG_HOME, else ~/.config.
std::string ConfigDirectory();
// Clears DatabaseAliases and fills it from ConfigDirectory()/corvane.cfg (a
// missing file leaves it empty).
void LoadAliases();
// The entries of one section of an INI file (case-insensitive section name;
// blank lines and lines starting with ';' or '#' skipped; names and values
// trimmed). Empty when the file cannot be read.
std::vector<std::pair<std::string, std::string>> ReadIniSection(const std::string& fileName,
                                                                const std::string& section);

// Whether the file exists, its name matched without regard to case when the
// exact name is missing (as the disk layer opens it); "\\" separates too.
bool FileExistsAnyCase(const std::string& name);

// A list of texts that tells its owner when it changes.
class TCVStringList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& operator[](int i) const { return items_.at(static_cast<std::size_t>(i)); }
  const std::vector<std::string>& Items() const { return items_; }
  void Add(const std::string& s);
  void Delete(int i);
  void Set(int i, const std::string& s);
  void Clear();
  // Replaces the content without telling the owner.
  void Assign(std::vector<std::string> items) { items_ = std::move(items); }

  std::function<void()> OnChange;

 private:
  void Changed() {
    if (OnChange) OnChange();
  }
  std::vector<std::string> items_;
};

}  // namespace orvex

class TCorvaneDataSet : public TDataSet {
 public:
  static constexpr const char* kDefaultDirectory = "Default Directory";
  static constexpr int kBookmarkSize = 11;

  TCorvaneDataSet();
  ~TCorvaneDataSet() override;

  // --- properties ---
  std::string About() const;
  void SetAbout(const std::string&) {}
  bool AutoFlush() const { return autoFlush_; }
  void SetAutoFlush(bool value);
  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& value);
  const std::string& EncryptionKey() const { return encryptionKey_; }
  void SetEncryptionKey(const std::string& value);
  bool ExactCount = false;
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool value);
  TxdIntFields LargeIntegerAs = TxdIntFields::asInteger;
  // The field class this record set gives a stored field of a table of the
  // version (under LargeIntegerAs); Unknown for a type it does not show.
  TFieldType FieldTypeOf(const TxdDBFFields& f, std::uint8_t version) const;
  TxdLokProtocol LockProtocol() const { return lockProtocol_; }
  void SetLockProtocol(TxdLokProtocol value);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool value);
  const std::string& TableName() const { return tableName_; }
  void SetTableName(const std::string& value);
  bool TranslateASCII() const { return translateASCII_; }
  void SetTranslateASCII(bool value);
  bool UseDeleted() const { return useDeleted_; }
  void SetUseDeleted(bool value);
  int UserID() const { return userID_; }
  void SetUserID(int value);

  // Index files, one name per entry. Changing the list's entries reopens the
  // index files at once; SetIndexFiles replaces the list as an assignment.
  orvex::TCVStringList& IndexFiles() { return indexFiles_; }
  void SetIndexFiles(const std::vector<std::string>& files);
  const std::string& IndexName() const { return indexName_; }
  void SetIndexName(const std::string& name);
  TDataSource* MasterSource() const { return masterLink_.DataSource(); }
  void SetMasterSource(TDataSource* source);
  const std::string& MasterFields() const { return masterLink_.FieldNames(); }
  void SetMasterFields(const std::string& fields) { masterLink_.SetFieldNames(fields); }

  // The directory DatabaseName stands for, ending in a separator (or empty).
  std::string GetDatabasePath() const;
  // The table object; null while closed.
  DBFObject* Table() const { return table_.get(); }

  // --- the framework's contract ---
  bool CanModify() const override { return !readOnly_; }
  int RecordCount() override;
  int RecNo() const override;
  void SetRecNo(int recNo) override;
  bool IsSequenced() const override;
  bool IsIndexField(const TField* field) const override;
  bool GetCurrentRecord(char* buffer) override;
  void UpdateIndexDefs() override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  std::string Translate(std::string_view source, bool toStored) override;
  TDataSource* GetDataSource() const override { return masterLink_.DataSource(); }
  bool Locate(const std::string& keyFields, const orvex::Variant& keyValues, TLocateOptions options) override;
  orvex::Variant Lookup(const std::string& keyFields, const orvex::Variant& keyValues,
                        const std::string& resultFields) override;
  void SetFilter(const std::string& text) override;
  void SetFiltered(bool filtered) override;
  void SetFilterOptions(TFilterOptions options) override;

  // --- operations of this record set ---
  bool Find(const std::string& key, bool exact, bool nearKey);
  void SetRange(const std::string& low, const std::string& high);
  void ApplyRange(const std::string& low, const std::string& high, bool option1, bool option2, bool option3);
  void Reindex();
  void CopyRecordTo(TCorvaneDataSet& target);
  int IndexTagCount() const;
  std::string GetIndexTagName(int n) const;
  std::string GetIndexTagKey(int n) const;
  void ReleaseLock();
  void Recall();

 protected:
  std::unique_ptr<char[]> AllocRecordBuffer() override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return table_ != nullptr; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInitRecord(TRecordBuffer buffer) override;
  void InternalSetToRecord(TRecordBuffer buffer) override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  void GetBookmarkData(TRecordBuffer buffer, char* data) override;
  void SetBookmarkData(TRecordBuffer buffer, const char* data) override;
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override;
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalRefresh() override;
  void ClearCalcFields(TRecordBuffer buffer) override;
  void DoAfterInsert() override;

 private:
  friend class DBFObject;
  friend class TCVBlobStream;

  // Opening and fields
  std::string FullTableName();
  void OpenTableObject();
  void PassPropertiesToTable();
  void FillFieldDefs(XDO_dBaseFld& table);
  int TableFieldNo(const TField* field) const;

  // Buffer layout
  int CalcOffset() const { return recordSize_; }
  int RecNoOffset() const { return recordSize_ + CalcFieldsSize(); }
  int FlagOffset() const { return RecNoOffset() + 4; }
  int BookmarkOffset() const { return FlagOffset() + 1; }
  int BufferSize() const { return BookmarkOffset() + kBookmarkSize; }
  int RecNoOf(TRecordBuffer buffer) const;
  void StoreRecordNumber(TRecordBuffer buffer, int recNo);

  // Field data
  TRecordBuffer FieldBufferForRead(bool& useTableBuffer, bool& useSaved);
  bool ReadCalcField(TRecordBuffer buffer, const TField* field, void* out) const;
  bool ReadNative(int n, const TField* field, void* out);
  void WriteNative(int n, const TField* field, const void* in);

  // Navigation helpers
  int StoredRecordCount() const;
  void GoToOwn(int n);
  void ReadRecordInto(TRecordBuffer buffer, int n);
  bool AcceptsFilterRecord();
  void ResyncAfterMove();

  // Text
  std::string ToStored(std::string_view utf8) const;
  std::string FromStored(std::string_view stored) const;

  // Index files, filter, master link
  std::string IndexFileFullName(const std::string& entry, const std::string& defaultExtension) const;
  void OpenListedIndexFiles(const std::string& defaultExtension, bool failWhenOpen);
  void IndexFilesChanged();
  void ApplyFilterToTable();
  std::string MasterKey();
  std::vector<std::string> MasterTagFieldNames() const;
  void ApplyMasterRangeDirect();
  void MasterChanged();
  void MasterDisabled();
  bool SearchTable(const std::string& keyFields, const orvex::Variant& keyValues, bool partial,
                   bool caseInsensitive);
  void DuplicateCurrentRecord();
  void MemoStreamFailed(const std::string& message) { memoError_ = message; }

  std::unique_ptr<DBFObject> table_;
  std::vector<int> tableFieldOf_;  // FieldNo - 1 -> the table's field number
  int recordSize_ = 0;
  bool bofMark_ = true;
  bool eofMark_ = false;
  bool editing_ = false;
  bool recordLocked_ = false;
  bool skipVisibility_ = false;
  std::string oldImage_;
  std::string memoError_;

  bool autoFlush_ = false;
  std::string databaseName_;
  std::string encryptionKey_;
  bool exclusive_ = false;
  TxdLokProtocol lockProtocol_ = TxdLokProtocol::Default;
  bool readOnly_ = false;
  std::string tableName_;
  bool translateASCII_ = true;
  bool useDeleted_ = false;
  int userID_ = 0;

  orvex::TCVStringList indexFiles_;
  std::string indexName_;
  TMasterDataLink masterLink_;
};

// The stream over one memo or blob field of the record set's active buffer.
// Reading takes the memo from the memo file when the stream is made; what is
// written reaches the memo file when the stream is destroyed (only in edit or
// insert state). A failure to store it cannot leave a destructor: it is kept
// by the record set and raised by the next post.
class TCVBlobStream : public TStream {
 public:
  TCVBlobStream(TBlobField* field, TCorvaneDataSet& dataSet, TBlobStreamMode mode);
  ~TCVBlobStream() override;

  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void Truncate() override;

 private:
  bool Translates() const;
  void ReadMemo();
  void StoreMemo();

  TBlobField* field_;
  int fieldNo_;
  TCorvaneDataSet& dataSet_;
  TRecordBuffer buffer_ = nullptr;
  std::string content_;
  std::int64_t position_ = 0;
  bool modified_ = false;
};
