// Data sources, data links and the master data link.
#include "platform/db_datasource.h"

#include <algorithm>

#include "platform/db_dataset.h"
#include "platform/scope_guard.h"

namespace msg = orvex::dbmsg;

// ---------------------------------------------------------------------------
// TDataSource

TDataSource::~TDataSource() {
  // No handler runs for a source that is going away.
  OnStateChange = nullptr;
  OnDataChange = nullptr;
  OnUpdateData = nullptr;
  // SetDataSource(nullptr) calls back into RemoveLink, which erases from links_, so the loop walks
  // a copy.
  const std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) link->SetDataSource(nullptr);
  SetDataSet(nullptr);
}

// Climbs from dataSet to the source it follows, then to that source's data set, until the chain
// ends or reaches this source. If detail D follows source S, IsLinkedTo(D) on S is true, and so it
// is for a data set that follows a source of D.
bool TDataSource::IsLinkedTo(const TDataSet* dataSet) const {
  while (dataSet != nullptr) {
    const TDataSource* source = dataSet->GetDataSource();
    if (source == nullptr) return false;
    if (source == this) return true;
    dataSet = source->DataSet();
  }
  return false;
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
  if (dataSet == dataSet_) return;
  // The test precedes every change, so a refused data set leaves the old connection in place. A
  // cycle let in here would also keep IsLinkedTo from ending.
  if (dataSet != nullptr && IsLinkedTo(dataSet)) msg::DatabaseError(msg::kCircularDataLink);
  if (dataSet_ != nullptr) dataSet_->RemoveDataSource(this);
  dataSet_ = dataSet;
  if (dataSet_ != nullptr) dataSet_->AddDataSource(this);
  UpdateState();
}

// Disabling looks to the links like the data set closing: UpdateState reports Inactive while the
// data set itself stays open. Enabling again picks up whatever state the data set has by then.
void TDataSource::SetEnabled(bool enabled) {
  enabled_ = enabled;
  UpdateState();
}

void TDataSource::Edit() {
  // state_ is this source's own view, so a disabled source starts no edit even when its data set
  // is browsing.
  if (AutoEdit && dataSet_ != nullptr && state_ == TDataSetState::Browse) dataSet_->Edit();
}

void TDataSource::UpdateState() {
  const TDataSetState state = enabled_ && dataSet_ != nullptr ? dataSet_->State() : TDataSetState::Inactive;
  if (state == state_) return;
  // Stored before anyone is told, so links reading State() see the new value and a nested call
  // with the same state ends at the test above.
  state_ = state;
  NotifyLinks(TDataEvent::UpdateState, nullptr, 0);
  if (OnStateChange) OnStateChange(*this);
}

void TDataSource::DataEvent(TDataEvent event, TField* field, int distance) {
  // Handled ahead of the Inactive test below, because this event is what brings the source out of
  // Inactive.
  if (event == TDataEvent::UpdateState) {
    UpdateState();
    return;
  }
  if (state_ == TDataSetState::Inactive) return;
  // Links come before the handlers: on UpdateRecord the controls have written their input by the
  // time OnUpdateData runs.
  NotifyLinks(event, field, distance);
  switch (event) {
    case TDataEvent::FieldChange:
    case TDataEvent::RecordChange:
    case TDataEvent::DataSetChange:
    case TDataEvent::DataSetScroll:
    case TDataEvent::LayoutChange:
      if (OnDataChange) OnDataChange(*this, event == TDataEvent::FieldChange ? field : nullptr);
      break;
    case TDataEvent::UpdateRecord:
      if (OnUpdateData) OnUpdateData(*this);
      break;
    default:
      break;
  }
}

void TDataSource::NotifyLinks(TDataEvent event, TField* field, int distance) {
  // Notifications can attach or detach links, which would invalidate iterators into links_. A link
  // added meanwhile is not in the copy and misses this event.
  const std::vector<TDataLink*> links = links_;
  for (TDataLink* link : links) {
    // A link may detach another while it is being told.
    if (std::find(links_.begin(), links_.end(), link) != links_.end())
      link->DataEvent(event, field, distance);
  }
}

void TDataSource::AddLink(TDataLink* link) {
  links_.push_back(link);
  if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
}

void TDataSource::RemoveLink(TDataLink* link) {
  // The link may have been the one with the largest BufferCount, so the data set is asked to work
  // out its buffers again.
  links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
  if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
}

int TDataSource::MaxBufferCount() const {
  int count = 0;
  for (const TDataLink* link : links_) count = std::max(count, link->BufferCount());
  return count;
}

// ---------------------------------------------------------------------------
// TDataLink

TDataLink::~TDataLink() {
  // Detaches directly instead of through SetDataSource, whose UpdateState would make virtual calls
  // after the derived part is already destroyed.
  if (source_ != nullptr) source_->RemoveLink(this);
  source_ = nullptr;
}

void TDataLink::SetDataSource(TDataSource* source) {
  if (source == source_) return;
  if (source_ != nullptr) source_->RemoveLink(this);
  source_ = source;
  // AddLink has the data set review its buffer count before UpdateState places the window among
  // those buffers.
  if (source_ != nullptr) source_->AddLink(this);
  UpdateState();
}

TDataSet* TDataLink::DataSet() const {
  return source_ != nullptr ? source_->DataSet() : nullptr;
}

// Compares the source's state with the stored flags and reports just the differences. On opening
// straight into an edit, ActiveChanged comes before EditingChanged; the flag is set before each
// call, so overrides can rely on Active() and Editing().
void TDataLink::UpdateState() {
  const bool active = source_ != nullptr && source_->State() != TDataSetState::Inactive;
  const bool editing = active && IsEditMode(source_->State());
  if (active != active_) {
    active_ = active;
    firstRecord_ = 0;
    if (active_) FollowActiveRecord(0);
    ActiveChanged();
  }
  if (editing != editing_) {
    editing_ = editing;
    EditingChanged();
  }
}

int TDataLink::FollowActiveRecord(int shift) {
  TDataSet* ds = DataSet();
  if (ds == nullptr) return 0;
  // The same records now start shift rows further on. With firstRecord_ 2, four rows, shift -1 and
  // active record 5, the window would be 1 to 4; delta is 1, it becomes 2 to 5, and the result is
  // 1 row scrolled (given at least 6 buffered records).
  const int first = firstRecord_ + shift;
  const int last = first + bufferCount_ - 1;
  const int active = ds->ActiveRecord();
  int delta = 0;
  if (active > last) {
    delta = active - last;
  } else if (active < first) {
    delta = active - first;
  }
  // Fill the window from the front when the set holds fewer records after it.
  const int fullFrom = std::max(0, ds->BufferRecordCount() - bufferCount_);
  // With 8 buffered records and 5 rows fullFrom is 3, so the window cannot start beyond 3 and
  // leave empty rows at its end. With 3 records it is 0 and the window starts at the first one.
  firstRecord_ = std::max(0, std::min(first + delta, fullFrom));
  return firstRecord_ - first;
}

void TDataLink::DataEvent(TDataEvent event, TField* field, int distance) {
  if (event == TDataEvent::UpdateState) {
    UpdateState();
    return;
  }
  if (!active_) return;
  switch (event) {
    case TDataEvent::FieldChange:
    case TDataEvent::RecordChange:
      // While this link writes its input, the field changes it causes come back here. Passing them
      // on would clear the modified mark and redisplay the field in the middle of the write.
      if (!updating_) RecordChanged(event == TDataEvent::FieldChange ? field : nullptr);
      break;
    case TDataEvent::DataSetChange:
      FollowActiveRecord(0);
      DataSetChanged();
      break;
    case TDataEvent::DataSetScroll:
      // The result is 0 when the active record merely moved to another row of an unmoved window.
      DataSetScrolled(FollowActiveRecord(distance));
      break;
    case TDataEvent::LayoutChange:
      FollowActiveRecord(0);
      LayoutChanged();
      break;
    case TDataEvent::UpdateRecord:
      UpdateRecord();
      break;
    case TDataEvent::CheckBrowseMode:
      CheckBrowseMode();
      break;
    case TDataEvent::UpdateState:
      break;
  }
}

void TDataLink::SetBufferCount(int count) {
  // At least one row is kept, so the window can hold the active record. The buffers are adjusted
  // before the window is placed in them.
  bufferCount_ = std::max(1, count);
  TDataSet* ds = DataSet();
  if (ds != nullptr) ds->UpdateBufferCount();
  if (active_) FollowActiveRecord(0);
}

int TDataLink::ActiveRecord() const {
  TDataSet* ds = DataSet();
  return active_ && ds != nullptr ? ds->ActiveRecord() - firstRecord_ : 0;
}

void TDataLink::SetActiveRecord(int row) {
  TDataSet* ds = DataSet();
  if (!active_ || ds == nullptr) return;
  // Rows count from the window's start, the data set's index from its first buffer: row 2 of a
  // window starting at 3 is index 5. An inactive link ignores the call, while a row outside the
  // window is an error.
  const int index = row + firstRecord_;
  if (row < 0 || row >= RecordCount() || index >= ds->BufferRecordCount()) {
    msg::DatabaseError("Row %d is outside the link's window", {row});
  }
  ds->SetActiveRecord(index);
}

int TDataLink::RecordCount() const {
  TDataSet* ds = DataSet();
  if (!active_ || ds == nullptr) return 0;
  return std::max(0, std::min(bufferCount_, ds->BufferRecordCount() - firstRecord_));
}

bool TDataLink::Edit() {
  if (!ReadOnly && source_ != nullptr) source_->Edit();
  // editing_ changes through the state notification, so the result tells whether an edit is really
  // in progress, not merely requested.
  return editing_;
}

void TDataLink::UpdateRecord() {
  // Clears the flag also when UpdateData throws; left set, it would make the link ignore every
  // later field and record change.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{updating_};
  updating_ = true;
  UpdateData();
}

// ---------------------------------------------------------------------------
// TFieldDataLink

void TFieldDataLink::SetFieldName(const std::string& name) {
  if (name == fieldName_) return;
  fieldName_ = name;
  UpdateField();
}

void TFieldDataLink::UpdateField() {
  TField* field = nullptr;
  if (Active() && !fieldName_.empty()) field = DataSet()->FieldByName(fieldName_);
  // The same field again, as after a layout change that kept it, leaves pending input alone and
  // does not notify the control.
  if (field == field_) return;
  field_ = field;
  // Pending input belonged to the previous field and must not be written to the new one.
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

bool TFieldDataLink::CanModify() const {
  return !ReadOnly && field_ != nullptr && field_->CanModify();
}

bool TFieldDataLink::Edit() {
  // A field that cannot be modified starts nothing, yet the result is still true if the data set
  // is already editing.
  if (CanModify()) TDataLink::Edit();
  return Editing();
}

void TFieldDataLink::Reset() {
  RecordChanged(nullptr);
}

void TFieldDataLink::ActiveChanged() {
  // Rebinds first, so OnActiveChange sees the new Field(), or null after closing.
  UpdateField();
  if (OnActiveChange) OnActiveChange();
}

void TFieldDataLink::LayoutChanged() {
  UpdateField();
}

void TFieldDataLink::RecordChanged(TField* field) {
  // Null stands for the whole record. A change to some other field must not discard what the user
  // has typed for this one.
  if (field != nullptr && field != field_) return;
  modified_ = false;
  if (OnDataChange) OnDataChange();
}

void TFieldDataLink::EditingChanged() {
  if (OnEditingChange) OnEditingChange();
}

void TFieldDataLink::UpdateData() {
  if (!modified_) return;
  if (field_ != nullptr && OnUpdateData) OnUpdateData();
  // Cleared after the handler, so input whose write throws stays marked as pending.
  modified_ = false;
}

// ---------------------------------------------------------------------------
// TMasterDataLink

void TMasterDataLink::SetFieldNames(const std::string& names) {
  fieldNames_ = names;
  ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
  // Old pointers go before the lookup; an empty list makes RecordChanged do nothing.
  fields_.clear();
  if (Active()) {
    const orvex::OnFailure clear([this] { fields_.clear(); });
    fields_ = DataSet()->GetFieldList(fieldNames_);
  }
  // A closed detail has nothing to refresh, so neither handler runs. With the detail open, an open
  // master without bound fields counts as disabled.
  if (!detail_.Active()) return;
  if (Active() && !fields_.empty()) {
    if (OnMasterChange) OnMasterChange(*this);
  } else if (OnMasterDisable) {
    OnMasterDisable(*this);
  }
}

void TMasterDataLink::RecordChanged(TField* field) {
  // In SetKey state the master's fields hold search values, not a record to follow. DataSource()
  // is non-null here because events reach this method just while the link is active.
  if (DataSource()->State() == TDataSetState::SetKey || !detail_.Active() || fields_.empty()) return;
  // A null field, meaning another record or a reread, passes this test; a change to a field
  // outside the list does not affect the detail.
  if (field != nullptr && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (OnMasterChange) OnMasterChange(*this);
}

void TMasterDataLink::CheckBrowseMode() {
  if (detail_.Active()) detail_.CheckBrowseMode();
}
