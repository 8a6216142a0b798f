// A data set over records kept in memory, for the framework's tests: the
// smallest complete derived set. Records are kept in a vector in their order;
// each has a unique id that serves as its bookmark (4 bytes). Text may be
// stored in CP1251 (StoreCp1251), so the string fields' translation is
// exercised; memos are kept beside the records and changed through blob
// streams, taking effect when the record is posted.
//
// Record buffer: the data area (per field definition: a has-a-value byte and
// the field's native data), the calculated area, the record id (int32) and
// the bookmark flag (one byte).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/db_dataset.h"

namespace orvex::test {

struct MemoryColumn {
  std::string name;
  TFieldType type;
  int size = 0;
};

class TMemoryDataSet : public TDataSet {
 public:
  explicit TMemoryDataSet(std::vector<MemoryColumn> columns);
  ~TMemoryDataSet() override;

  // Adds a record directly (open or closed; an open set is not resynchronised).
  void LoadRow(const std::vector<Variant>& values);
  int StoredCount() const { return static_cast<int>(rows_.size()); }
  // Replaces the stored values of row i behind the set's back (another writer).
  void OverwriteRow(int row, const std::vector<Variant>& values);
  // The stored bytes of a string field of row i (after translation).
  std::string StoredText(int row, const std::string& field) const;
  std::string StoredMemo(int row, const std::string& field) const;

  bool StoreCp1251 = false;
  bool ReadOnlySet = false;
  // Refuse that many of the next posts, edits, deletes with an EDatabaseError.
  int FailPosts = 0;
  int FailEdits = 0;
  int FailDeletes = 0;

  bool CanModify() const override { return !ReadOnlySet; }
  int RecordCount() override;
  int RecNo() const override;
  bool BookmarkValid(const TBookmark& bookmark) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  bool GetFieldData(TField* field, void* buffer) override;
  void SetFieldData(TField* field, const void* buffer) override;
  std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode) override;
  std::string Translate(std::string_view source, bool toStored) override;
  TDataSource* GetDataSource() const override { return master_; }
  void SetMasterSource(TDataSource* source);

  // What the memo streams store into, per field number, until post/cancel.
  std::map<int, std::string> pendingMemos;

 protected:
  std::unique_ptr<char[]> AllocRecordBuffer() override;
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() const override { return open_; }
  void InternalInitFieldDefs() override;
  void InternalFirst() override { cursor_ = -1; }
  void InternalLast() override { cursor_ = static_cast<int>(rows_.size()); }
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
  void ClearCalcFields(TRecordBuffer buffer) override;

 private:
  friend class MemoryBlobStream;
  struct Row {
    int id;
    std::vector<char> data;
    std::map<int, std::string> memos;
  };

  int NativeSize(int defIndex) const;
  int DataOffset(int fieldNo) const;
  int IdOffset() const { return dataSize_ + CalcFieldsSize(); }
  int FlagOffset() const { return IdOffset() + 4; }
  int IdOf(TRecordBuffer buffer) const;
  int IndexOfId(int id) const;
  bool Visible(int index);
  void Fill(TRecordBuffer buffer, int index);
  TRecordBuffer BufferForState();
  std::string MemoOf(TRecordBuffer buffer, int fieldNo) const;
  void WriteNative(std::vector<char>& data, int defIndex, const Variant& value);
  void MemoWritten(int fieldNo, const std::string& text);

  std::vector<MemoryColumn> columns_;
  std::vector<Row> rows_;
  std::vector<char> saved_;  // the record as it was when the edit began
  int nextId_ = 1;
  int cursor_ = -1;
  int dataSize_ = 0;
  bool open_ = false;
  TDataSource* master_ = nullptr;
};

}  // namespace orvex::test
