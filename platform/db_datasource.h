// Data sources and data links: how controls (and detail data sets) follow a
// data set.
//
// A TDataSource joins one data set to any number of links; it passes the data
// set's notifications on while Enabled and reports its own State (Inactive
// when disabled or without a data set). A TDataLink is one follower: it
// attaches to a source and hears, through virtual notifications, that its
// data set opened or closed (ActiveChanged), was reread (DataSetChanged),
// scrolled (DataSetScrolled), that the record or a field changed
// (RecordChanged), that editing began or ended (EditingChanged), and that
// it must write pending input (UpdateData).
//
// The link's record window: a link with BufferCount n sees n consecutive
// buffered records of the data set, [FirstRecord, FirstRecord + n); the
// data set buffers at least as many records as its largest link asks for.
// After each reread or scroll the window moves as little as keeps the active
// record inside it; ActiveRecord() is the active record's row in the window,
// and SetActiveRecord(row) makes another row current for reading its fields
// (a grid drawing its rows), to be set back afterwards.
//
// Lifetimes: links, sources and data sets detach from each other when any
// of them is destroyed; none owns another.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/db_common.h"

class TDataSet;
class TDataLink;
class TField;

class TDataSource {
 public:
  TDataSource() = default;
  explicit TDataSource(TDataSet* dataSet) { SetDataSet(dataSet); }
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TDataSet* DataSet() const { return dataSet_; }
  // "Circular datalinks are not allowed" when dataSet follows this source.
  void SetDataSet(TDataSet* dataSet);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Controls start editing on their own when set (Edit below).
  bool AutoEdit = true;
  TDataSetState State() const { return state_; }
  // Starts editing the data set when AutoEdit and it is browsing.
  void Edit();
  bool IsLinkedTo(const TDataSet* dataSet) const;

  std::function<void(TDataSource&)> OnStateChange;
  // field: the changed field, or null when the record or the window changed.
  std::function<void(TDataSource&, TField* field)> OnDataChange;
  std::function<void(TDataSource&)> OnUpdateData;

 private:
  friend class TDataSet;
  friend class TDataLink;

  void DataEvent(TDataEvent event, TField* field, int distance);
  void NotifyLinks(TDataEvent event, TField* field, int distance);
  void UpdateState();
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);
  // The largest BufferCount of the links (0 without links).
  int MaxBufferCount() const;

  TDataSet* dataSet_ = nullptr;
  bool enabled_ = true;
  TDataSetState state_ = TDataSetState::Inactive;
  std::vector<TDataLink*> links_;
};

class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  // The source is enabled and its data set open.
  bool Active() const { return active_; }
  // The data set is in edit or insert state (and the link is active).
  bool Editing() const { return editing_; }
  bool ReadOnly = false;

  int BufferCount() const { return bufferCount_; }
  void SetBufferCount(int count);
  // Row of the active record in the window, 0 while inactive.
  int ActiveRecord() const;
  void SetActiveRecord(int row);
  // Records in the window (at most BufferCount).
  int RecordCount() const;
  int FirstRecord() const { return firstRecord_; }

  // Puts the data set into edit state through the source (AutoEdit on);
  // true when it is editing afterwards. False for a read-only link.
  bool Edit();
  // Asks this link to write its pending input (UpdateData).
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  // The data set was reread; RecordChanged(nullptr) here.
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  // The window moved by distance rows; DataSetChanged here.
  virtual void DataSetScrolled(int) { DataSetChanged(); }
  virtual void LayoutChanged() { DataSetChanged(); }
  virtual void RecordChanged(TField*) {}
  virtual void EditingChanged() {}
  virtual void UpdateData() {}
  virtual void CheckBrowseMode() {}

 private:
  friend class TDataSource;

  void DataEvent(TDataEvent event, TField* field, int distance);
  void UpdateState();
  // Moves the window so the active record is inside it and, where the set
  // allows, the window is full; shift is how far the set's buffers moved.
  // Returns the rows the window's content scrolled.
  int FollowActiveRecord(int shift);

  TDataSource* source_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool updating_ = false;
  int bufferCount_ = 1;
  int firstRecord_ = 0;
};

// The link of one data-aware control to one field of the source's data set.
// The control shows the field on OnDataChange, marks its own input with
// Modified(), and writes it back on OnUpdateData (when the set posts or the
// control calls UpdateRecord). Field() is null while the link is inactive or
// has no field name; an unknown name is "Field '%s' not found" when the link
// becomes active.
class TFieldDataLink : public TDataLink {
 public:
  const std::string& FieldName() const { return fieldName_; }
  void SetFieldName(const std::string& name);
  TField* Field() const { return field_; }
  // The control may change the field now.
  bool CanModify() const;
  // Starts an edit when the field can be modified; true when editing.
  bool Edit();
  // The control's input differs from the field from now on.
  void Modified() { modified_ = true; }
  bool IsModified() const { return modified_; }
  // Drops the control's input: the field is shown again.
  void Reset();

  std::function<void()> OnDataChange;
  std::function<void()> OnEditingChange;
  std::function<void()> OnUpdateData;
  std::function<void()> OnActiveChange;

 protected:
  void ActiveChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void EditingChanged() override;
  void UpdateData() override;

 private:
  void UpdateField();

  std::string fieldName_;
  TField* field_ = nullptr;
  bool modified_ = false;
};

// The link of a detail data set to its master: it keeps the master's fields
// named by FieldNames and calls OnMasterChange when the master opens, moves,
// or one of those fields changes, and OnMasterDisable when the master closes
// or the link loses its fields. Before the master leaves an edit, the detail
// finishes its own (CheckBrowseMode).
class TMasterDataLink : public TDataLink {
 public:
  explicit TMasterDataLink(TDataSet& detail) : detail_(detail) {}

  const std::string& FieldNames() const { return fieldNames_; }
  // Rebinds the fields when active ("Field '%s' not found").
  void SetFieldNames(const std::string& names);
  const std::vector<TField*>& Fields() const { return fields_; }
  TDataSet& Detail() const { return detail_; }

  std::function<void(TMasterDataLink&)> OnMasterChange;
  std::function<void(TMasterDataLink&)> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;
  void CheckBrowseMode() override;

 private:
  TDataSet& detail_;
  std::string fieldNames_;
  std::vector<TField*> fields_;
};
