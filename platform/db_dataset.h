// TDataSet: the abstract data set. It owns the record buffers, the state
// machine, navigation over a window of buffered records, editing, bookmarks,
// the fields and the notifications to data sources; a derived class supplies
// the records through the protected hooks (InternalOpen, GetRecord, ...).
//
// The buffer window. The set holds BufferCount record buffers (the largest
// BufferCount of the links attached through its data sources, at least 1)
// plus one spare, a temporary buffer and a calculated-fields buffer pointer.
// Buffers [0, BufferRecordCount()) hold consecutive records of the set's
// order; ActiveRecord() indexes the current one. The derived set has a cursor
// of its own; the window tracks which buffer the cursor stands on
// (currentRecord_, -1 when unknown) and repositions the cursor from a
// buffer's bookmark flag and data (InternalSetToRecord, InternalFirst,
// InternalLast) before fetching next to or before the window.
//
// States: Inactive while closed; Browse, Edit, Insert while open; SetKey,
// CalcFields, Filter, NewValue, OldValue and InternalCalc are temporary states
// taken around one operation (SetTempState/RestoreState), which also keep the
// controls quiet for that time. The state selects the buffer field access
// reads (the derived GetFieldData decides, ActiveBuffer/CalcBuffer/
// TempBuffer help).
//
// Editing. Before InternalEdit, InternalPost, InternalDelete and
// InternalCancel the cursor is put on the active record; after a post, a
// cancel or a delete the window is reread around the cursor. Moving, posting
// from a control or closing ends an edit: a modified record is posted and an
// untouched one cancelled (CheckBrowseMode), except that Close drops the edit
// (InternalCancel, no events) and Delete cancels it before deleting. Errors
// of InternalEdit/InternalPost/InternalDelete go to OnEditError/OnPostError/
// OnDeleteError, which may let them through, abort silently (EAbort) or retry.
//
// Invariants while open: 0 <= ActiveRecord() < max(1, BufferRecordCount());
// BufferRecordCount() <= BufferCount(); Bof()/Eof() tell whether the last
// move ran off that end; an empty set has BufferRecordCount() 0 and both set.
//
// A derived class must Close() in its own destructor: the hooks that release
// what InternalOpen acquired cannot run from this class's destructor.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/db_common.h"
#include "platform/db_fielddefs.h"
#include "platform/db_fields.h"
#include "platform/db_stream.h"
#include "platform/db_variant.h"

class TDataSource;
class TDataLink;

class TDataSet {
 public:
  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // --- activity and state ---
  bool Active() const { return state_ != TDataSetState::Inactive; }
  void SetActive(bool active);
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  TDataSetState State() const { return state_; }
  bool Modified() const { return modified_; }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  bool IsEmpty() const;
  // "Cannot perform this operation on a closed dataset".
  void CheckActive() const;
  // "Cannot perform this operation on an open dataset".
  void CheckInactive() const;
  // Ends an edit: posts a modified record, cancels an unmodified one.
  void CheckBrowseMode();

  // --- navigation ---
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to distance records; returns how many were moved (signed).
  int MoveBy(int distance);

  // --- editing ---
  void Append();
  void Insert();
  void Edit();
  void Post();
  void Cancel();
  void Delete();
  void Refresh();
  // Append or Insert, fill the fields in order with values (null leaves a
  // field as the new record has it), Post.
  void AppendRecord(const std::vector<orvex::Variant>& values);
  void InsertRecord(const std::vector<orvex::Variant>& values);
  // Assigns values to the fields in order; the set must be in edit or insert state.
  void SetFields(const std::vector<orvex::Variant>& values);
  // Tells the controls to write their pending text into the fields.
  void UpdateRecord();
  virtual bool CanModify() const { return true; }

  // --- bookmarks ---
  // Empty when there is no current record.
  TBookmark GetBookmark() const;
  bool BookmarkAvailable() const;
  // Nothing for an empty bookmark; "Record not found" when it leads nowhere.
  void GotoBookmark(const TBookmark& bookmark);
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // <0, 0, >0; an empty bookmark is less than any other. Byte order here.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);

  // --- counts and positions ---
  // -1 when the derived set cannot tell.
  virtual int RecordCount() { return -1; }
  virtual int RecNo() const { return -1; }
  // Moves by the difference to RecNo() when the set tells its RecNo.
  virtual void SetRecNo(int recNo);
  // True when RecNo is a position in the set's current order (a grid may
  // then size its scroll bar by RecordCount).
  virtual bool IsSequenced() const { return true; }
  // Whether field is part of the current order's key.
  virtual bool IsIndexField(const TField*) const { return false; }
  // Copies the stored record of the active buffer into buffer; false when
  // there is no current record or the set cannot give it.
  virtual bool GetCurrentRecord(char*) { return false; }
  // Rebuilds IndexDefs from the storage (nothing to rebuild here).
  virtual void UpdateIndexDefs() {}

  // --- search ---
  // keyFields ";"-separated; keyValues one value, or an array of one per
  // key field. Found: the record becomes current (scroll events run).
  virtual bool Locate(const std::string& keyFields, const orvex::Variant& keyValues, TLocateOptions options);
  // The value of resultFields (one field: its value; several: an array) in
  // the first record matching exactly; null when none. The current record
  // does not change, and an edit in progress stays in progress.
  virtual orvex::Variant Lookup(const std::string& keyFields, const orvex::Variant& keyValues,
                                const std::string& resultFields);

  // --- filter ---
  // The framework filters only through OnFilterRecord (the derived GetRecord
  // asks FilterRecordAccepted); the text and options are kept for a derived
  // set that evaluates filter expressions in its storage.
  const std::string& Filter() const { return filterText_; }
  bool Filtered() const { return filtered_; }
  TFilterOptions FilterOptions() const { return filterOptions_; }
  // These store the value and, when open, reread from the first record; a
  // derived set that filters in its storage overrides them.
  virtual void SetFilter(const std::string& text);
  virtual void SetFiltered(bool filtered);
  virtual void SetFilterOptions(TFilterOptions options);

  // --- controls ---
  // Nestable; while disabled no data source hears anything. The last
  // EnableControls sends one state update (when the state changed meanwhile)
  // and one data-set change.
  void DisableControls();
  void EnableControls();
  bool ControlsDisabled() const { return disableCount_ > 0; }

  // --- fields ---
  TFields& Fields() { return fields_; }
  const TFields& Fields() const { return fields_; }
  int FieldCount() const { return fields_.Count(); }
  TFieldDefs& FieldDefs() { return fieldDefs_; }
  TIndexDefs& IndexDefs() { return indexDefs_; }
  // Rereads the field definitions from the derived set.
  void UpdateFieldDefs() { InternalInitFieldDefs(); }
  TField* FindField(const std::string& name) const { return fields_.FindField(name); }
  // "Field '%s' not found".
  TField* FieldByName(const std::string& name) const { return fields_.FieldByName(name); }
  // The fields of a ";"-separated list, in its order.
  std::vector<TField*> GetFieldList(const std::string& names) const;
  // Makes a persistent field (the set must be closed).
  template <class F, class... Args>
  F* AddField(const std::string& name, Args&&... args) {
    auto field = std::make_unique<F>(std::forward<Args>(args)...);
    field->SetFieldName(name);
    return static_cast<F*>(fields_.Add(std::move(field)));
  }
  // True while the fields were made from the definitions at opening.
  bool DefaultFields() const { return defaultFields_; }
  bool AutoCalcFields = true;

  // --- field data (the fields call these) ---
  // False when the field has no value in the buffer of the current state;
  // buffer (DataSize bytes) may be null to ask only that.
  virtual bool GetFieldData(TField* field, void* buffer) = 0;
  // Null buffer: no value. A derived set checks the state and the field's
  // ReadOnly, calls field->Validate(buffer) before storing a data field, and
  // afterwards DataEvent(FieldChange, field) unless in a temporary state.
  virtual void SetFieldData(TField* field, const void* buffer) = 0;
  // "Field '%s' is not a blob field" unless the derived set serves blobs.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
  // Stored <-> displayed text of string fields; unchanged here.
  virtual std::string Translate(std::string_view source, bool toStored);

  // --- master link ---
  // The data source this set follows (its master), if any.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // True when source's data set is this set or follows it through masters.
  bool IsLinkedTo(const TDataSource* source) const;

  // --- the buffer window, for data links ---
  int BufferCount() const { return bufferCount_; }
  int BufferRecordCount() const { return recordCount_; }
  int ActiveRecord() const { return activeRecord_; }

  // --- events ---
  using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
  using TDataSetErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  std::function<void(TDataSet&, bool& accept)> OnFilterRecord;
  TDataSetErrorEvent OnDeleteError, OnEditError, OnPostError;
  // Progress reports of the derived set's storage (stage, position, total).
  std::function<void(int stat1, int stat2, int stat3)> OnStatus;

 protected:
  // --- hooks the derived set supplies ---
  // A zero-filled record buffer of the derived set's layout.
  virtual std::unique_ptr<char[]> AllocRecordBuffer() = 0;
  // Called before a buffer is dropped (the memory itself is freed here).
  virtual void FreeRecordBuffer(TRecordBuffer) {}
  // Fills buffer with the record at the cursor (Current) or moves the
  // cursor one record and fills it; Bof/Eof when there is none. With
  // doCheck, a failure may raise instead of returning Error.
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
  // Opens the storage, fills the field definitions, makes default fields
  // when there are none (CreateFields) and binds them (BindFields(true)).
  virtual void InternalOpen() = 0;
  // Unbinds and destroys default fields, releases the storage.
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() = 0;
  // Cursor before the first / after the last record.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  // A blank new record in buffer.
  virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
  // Cursor to the record buffer holds.
  virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
  virtual void InternalGotoBookmark(const TBookmark& bookmark) = 0;
  // data holds BookmarkSize() bytes.
  virtual void GetBookmarkData(TRecordBuffer buffer, char* data) = 0;
  virtual void SetBookmarkData(TRecordBuffer buffer, const char* data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
  virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
  // Writes the active buffer (edit) or adds it (insert); the cursor stays
  // on the record written.
  virtual void InternalPost() = 0;
  // Deletes the active record; the cursor stays at its place.
  virtual void InternalDelete() = 0;
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}
  // Marks every calculated field of buffer as having no value.
  virtual void ClearCalcFields(TRecordBuffer) {}
  // Computes the calculated and lookup fields of buffer when there are any
  // and AutoCalcFields is set. The derived GetRecord calls it.
  virtual void GetCalcFields(TRecordBuffer buffer);

  // --- the event runners (virtual so a derived set can add to them) ---
  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }
  virtual void DoOnCalcFields() { Fire(OnCalcFields); }

  // --- support for the derived set ---
  void CreateFields();   // default fields from FieldDefs
  void DestroyFields();  // removes the default fields
  // Binding: data fields get their FieldNo from FieldDefs ("Field '%s' not
  // found", type mismatch), calculated ones their offsets; unbinding resets.
  void BindFields(bool binding);
  int CalcFieldsSize() const { return calcFieldsSize_; }
  int BookmarkSize() const { return bookmarkSize_; }
  void SetBookmarkSize(int size) { bookmarkSize_ = size; }
  // The buffer of the current record; null when the window is empty.
  TRecordBuffer ActiveBuffer() const;
  // The buffer the CalcFields state computes (set by CalculateFields).
  TRecordBuffer CalcBuffer() const { return calcBuffer_; }
  // A scratch buffer of the record layout (Lookup and Locate use it).
  TRecordBuffer TempBuffer() const { return tempBuffer_.get(); }
  // The record OnFilterRecord examines while the Filter state lasts.
  TRecordBuffer FilterBuffer() const { return filterBuffer_; }
  // Runs OnFilterRecord for buffer in the Filter state when the set is
  // Filtered; true when there is no handler.
  bool FilterRecordAccepted(TRecordBuffer buffer);
  void CalculateFields(TRecordBuffer buffer);
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state);
  void SetModified(bool modified) { modified_ = modified; }
  void CheckCanModify() const;
  // Notifies the data sources (and the set itself for field changes).
  void DataEvent(TDataEvent event, TField* field = nullptr, int distance = 0);
  // Rereads the window around the cursor's record: exact fails with
  // "Record not found" when the cursor has none; center puts it mid-window.
  void Resync(bool exact, bool center);
  void CursorPosChanged() { currentRecord_ = -1; }
  // Puts the cursor on the active record.
  void UpdateCursorPos();
  // Store the filter settings without rereading.
  void StoreFilter(const std::string& text) { filterText_ = text; }
  void StoreFiltered(bool filtered) { filtered_ = filtered; }
  void StoreFilterOptions(TFilterOptions options) { filterOptions_ = options; }

 private:
  friend class TDataSource;
  friend class TDataLink;
  friend class TField;

  void Fire(const TDataSetNotifyEvent& event) {
    if (event) event(*this);
  }
  void SetState(TDataSetState state);
  void OpenCursor();
  void CloseCursor();
  void AllocateBuffers();
  void FreeBuffers();
  void SetBufferCount(int count);
  void UpdateBufferCount();
  void ClearBuffers();
  void ActivateBuffers();
  void MoveBuffer(int from, int to);
  void SetCurrentRecord(int index);
  // The record-by-record moves of MoveBy; returns the distance moved and
  // adds the window's shift to scrollDistance.
  int Step(int distance, int& scrollDistance);
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void BeginInsertAppend();
  void EndInsertAppend();
  void InitRecord(TRecordBuffer buffer);
  void RunCheckedOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& onError);
  void PostInternal() { InternalPost(); }
  void DeleteInternal() { InternalDelete(); }
  void EditInternal() { InternalEdit(); }
  void SetActiveRecord(int index) { activeRecord_ = index; }
  void NotifySources(TDataEvent event, TField* field, int distance);
  void RefilterIfOpen();
  // Scans from the first record with the temp buffer as the record read;
  // true when a record matches (the cursor stays on it).
  bool ScanFor(const std::vector<TField*>& fields, const std::vector<orvex::Variant>& values,
               TLocateOptions options);
  void CalcLookupValues();
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source);

  TDataSetState state_ = TDataSetState::Inactive;
  bool modified_ = false;
  bool bof_ = true;
  bool eof_ = true;
  int disableCount_ = 0;
  TDataSetState disableState_ = TDataSetState::Inactive;

  int bufferCount_ = 1;
  int recordCount_ = 0;
  int activeRecord_ = 0;
  int currentRecord_ = -1;
  std::vector<std::unique_ptr<char[]>> buffers_;
  std::unique_ptr<char[]> tempBuffer_;
  TRecordBuffer calcBuffer_ = nullptr;
  TRecordBuffer filterBuffer_ = nullptr;
  int bookmarkSize_ = 0;
  int calcFieldsSize_ = 0;
  bool hasCalcFields_ = false;

  TFields fields_;
  TFieldDefs fieldDefs_;
  TIndexDefs indexDefs_;
  bool defaultFields_ = false;

  std::string filterText_;
  bool filtered_ = false;
  TFilterOptions filterOptions_;

  std::vector<TDataSource*> dataSources_;
};

// Keeps every control of a set from following it for the length of a scope
// (DisableControls on entry, EnableControls however the scope ends).
class TControlsDisabled {
 public:
  explicit TControlsDisabled(TDataSet& set) : set_(set) { set_.DisableControls(); }
  ~TControlsDisabled() { set_.EnableControls(); }
  TControlsDisabled(const TControlsDisabled&) = delete;
  TControlsDisabled& operator=(const TControlsDisabled&) = delete;

 private:
  TDataSet& set_;
};
