// TDataSet: buffer window, navigation, state machine, editing, bookmarks,
// generic search and notifications.
#include "platform/db_dataset.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "platform/ansi_locale.h"
#include "platform/codepage.h"
#include "platform/db_datasource.h"
#include "platform/scope_guard.h"

using orvex::Variant;
namespace msg = orvex::dbmsg;

namespace {

// Runs body, then finish, also when body throws; finish's own failure then
// gives way to body's. (Finish code may notify data links, whose handlers may
// throw, so it cannot live in a destructor.)
template <class Body, class Finish>
void WithFinally(Body body, Finish finish) {
  orvex::ReleaseAtExit finishing(std::move(finish));
  body();
  finishing.Release();
}

std::string FoldCase(const std::string& utf8) {
  return orvex::AnsiUpperCase(orvex::Utf8ToCp1251(utf8));
}

// Whether a field's value matches a key value under the options.
bool ValueMatches(const TField& field, const Variant& key, TLocateOptions options) {
  if (key.IsNull()) return field.IsNull();
  if (field.IsNull()) return key.kind() == Variant::Kind::String && key.AsString().empty();
  if (field.DataType() == TFieldType::String || field.DataType() == TFieldType::Memo ||
      key.kind() == Variant::Kind::String) {
    std::string value = field.AsString();
    std::string wanted = key.kind() == Variant::Kind::DateTime && field.DataType() == TFieldType::Date
                             ? orvex::DateToStr(key.AsDateTime())
                             : key.AsString();
    if (field.DataType() != TFieldType::String && field.DataType() != TFieldType::Memo) {
      // A text key against a typed field: compare as that field's values.
      if (field.DataType() == TFieldType::Boolean) return field.AsBoolean() == key.AsBoolean();
      double wantedNumber = 0;
      if (field.DataType() == TFieldType::Date || field.DataType() == TFieldType::DateTime) {
        return field.AsDateTime() == key.AsDateTime();
      }
      if (!orvex::TryStrToFloat(wanted, wantedNumber)) return false;
      return field.AsFloat() == wantedNumber;
    }
    if (options.CaseInsensitive) {
      value = FoldCase(value);
      wanted = FoldCase(wanted);
    }
    if (options.PartialKey) return value.compare(0, wanted.size(), wanted) == 0;
    return value == wanted;
  }
  if (field.DataType() == TFieldType::Boolean) return field.AsBoolean() == key.AsBoolean();
  return field.AsFloat() == key.AsFloat();
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

TDataSet::TDataSet() : fields_(*this) {}

TDataSet::~TDataSet() {
  // The derived set has closed itself; what remains is to let go of the
  // sources (their links see the set go inactive) and of the memory.
  state_ = TDataSetState::Inactive;
  buffers_.clear();
  tempBuffer_.reset();
  const std::vector<TDataSource*> sources = dataSources_;
  for (TDataSource* source : sources) source->SetDataSet(nullptr);
}

// ---------------------------------------------------------------------------
// Activity

void TDataSet::SetActive(bool active) {
  if (active == Active()) return;
  if (active) {
    DoBeforeOpen();
    OpenCursor();
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
    return;
  }
  DoBeforeClose();
  if (IsEditMode(state_)) {
    // Closing drops an unfinished edit; the storage releases what the edit held.
    InternalCancel();
  }
  CloseCursor();
  DoAfterClose();
}

void TDataSet::OpenCursor() {
  defaultFields_ = fields_.Count() == 0;
  {
    // Undone in this order when the open fails.
    const orvex::OnFailure unbind([this] {
      BindFields(false);
      if (defaultFields_) DestroyFields();
    });
    const orvex::OnFailure close([this] {
      if (IsCursorOpen()) InternalClose();
    });
    const orvex::OnFailure freeBuffers([this] { FreeBuffers(); });
    InternalOpen();
    tempBuffer_ = AllocRecordBuffer();
    UpdateBufferCount();
    AllocateBuffers();
    modified_ = false;
    ClearBuffers();
    InternalFirst();
    GetNextRecord();
    GetNextRecords();
    bof_ = true;
  }
  SetState(TDataSetState::Browse);
}

void TDataSet::CloseCursor() {
  FreeBuffers();
  WithFinally([this] { InternalClose(); },
              [this] {
                BindFields(false);
                if (defaultFields_) DestroyFields();
                SetState(TDataSetState::Inactive);
              });
}

bool TDataSet::IsEmpty() const {
  return recordCount_ == 0 && state_ != TDataSetState::Insert;
}

void TDataSet::CheckActive() const {
  if (!Active()) msg::DatabaseError(msg::kDataSetClosed);
}

void TDataSet::CheckInactive() const {
  if (Active()) msg::DatabaseError(msg::kDataSetOpen);
}

void TDataSet::SetState(TDataSetState state) {
  if (state_ == state) return;
  if (IsEditMode(state_) && !IsEditMode(state)) {
    for (const auto& f : fields_) {
      if (auto* blob = dynamic_cast<TBlobField*>(f.get())) blob->Modified = false;
    }
  }
  state_ = state;
  modified_ = false;
  DataEvent(TDataEvent::UpdateState);
}

TDataSetState TDataSet::SetTempState(TDataSetState state) {
  const TDataSetState saved = state_;
  state_ = state;
  ++disableCount_;
  return saved;
}

void TDataSet::RestoreState(TDataSetState state) {
  state_ = state;
  --disableCount_;
}

void TDataSet::CheckCanModify() const {
  if (!CanModify()) msg::DatabaseError(msg::kDataSetReadOnly);
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  DataEvent(TDataEvent::CheckBrowseMode);
  if (IsEditMode(state_)) {
    UpdateRecord();
    if (modified_) {
      Post();
    } else {
      Cancel();
    }
  } else if (state_ == TDataSetState::SetKey) {
    Post();
  }
}

// ---------------------------------------------------------------------------
// Buffers

void TDataSet::AllocateBuffers() {
  buffers_.clear();
  for (int i = 0; i <= bufferCount_; ++i) buffers_.push_back(AllocRecordBuffer());
}

void TDataSet::FreeBuffers() {
  for (auto& b : buffers_) FreeRecordBuffer(b.get());
  buffers_.clear();
  if (tempBuffer_) FreeRecordBuffer(tempBuffer_.get());
  tempBuffer_.reset();
  calcBuffer_ = nullptr;
  filterBuffer_ = nullptr;
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  bof_ = eof_ = true;
}

void TDataSet::UpdateBufferCount() {
  int wanted = 1;
  for (TDataSource* source : dataSources_) wanted = std::max(wanted, source->MaxBufferCount());
  if (buffers_.empty()) {
    bufferCount_ = wanted;
    return;
  }
  SetBufferCount(wanted);
}

void TDataSet::SetBufferCount(int count) {
  if (count == bufferCount_) return;
  if (count > bufferCount_) {
    while (static_cast<int>(buffers_.size()) < count + 1) buffers_.push_back(AllocRecordBuffer());
    bufferCount_ = count;
    GetNextRecords();
    GetPriorRecords();
    return;
  }
  const int dropFront = std::max(0, activeRecord_ - (count - 1));
  for (int i = 0; i < dropFront; ++i) MoveBuffer(0, static_cast<int>(buffers_.size()) - 1);
  activeRecord_ -= dropFront;
  recordCount_ = std::min(recordCount_ - dropFront, count);
  while (static_cast<int>(buffers_.size()) > count + 1) {
    FreeRecordBuffer(buffers_.back().get());
    buffers_.pop_back();
  }
  bufferCount_ = count;
  CursorPosChanged();
}

void TDataSet::ClearBuffers() {
  recordCount_ = 0;
  activeRecord_ = 0;
  currentRecord_ = -1;
  bof_ = eof_ = true;
}

void TDataSet::ActivateBuffers() {
  recordCount_ = 1;
  activeRecord_ = 0;
  currentRecord_ = 0;
  bof_ = eof_ = false;
}

void TDataSet::MoveBuffer(int from, int to) {
  if (from == to) return;
  auto moving = std::move(buffers_[static_cast<std::size_t>(from)]);
  if (from < to) {
    for (int i = from; i < to; ++i)
      buffers_[static_cast<std::size_t>(i)] = std::move(buffers_[static_cast<std::size_t>(i + 1)]);
  } else {
    for (int i = from; i > to; --i)
      buffers_[static_cast<std::size_t>(i)] = std::move(buffers_[static_cast<std::size_t>(i - 1)]);
  }
  buffers_[static_cast<std::size_t>(to)] = std::move(moving);
}

TRecordBuffer TDataSet::ActiveBuffer() const {
  if (buffers_.empty() || recordCount_ == 0) return nullptr;
  assert(activeRecord_ >= 0 && activeRecord_ < recordCount_ && recordCount_ <= BufferCount() &&
         static_cast<std::size_t>(activeRecord_) < buffers_.size());
  return buffers_[static_cast<std::size_t>(activeRecord_)].get();
}

void TDataSet::SetCurrentRecord(int index) {
  if (currentRecord_ == index) return;
  TRecordBuffer buffer = buffers_[static_cast<std::size_t>(index)].get();
  switch (GetBookmarkFlag(buffer)) {
    case TBookmarkFlag::Current:
    case TBookmarkFlag::Inserted:
      InternalSetToRecord(buffer);
      break;
    case TBookmarkFlag::Bof:
      InternalFirst();
      break;
    case TBookmarkFlag::Eof:
      InternalLast();
      break;
  }
  currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
  if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

bool TDataSet::GetNextRecord() {
  TGetMode mode = TGetMode::Next;
  if (recordCount_ > 0) {
    SetCurrentRecord(recordCount_ - 1);
    if (state_ == TDataSetState::Insert && currentRecord_ == activeRecord_ &&
        GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::Current) {
      mode = TGetMode::Current;
    }
  }
  const bool ok =
      GetRecord(buffers_[static_cast<std::size_t>(recordCount_)].get(), mode, true) == TGetResult::OK;
  if (!ok) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else if (recordCount_ < bufferCount_) {
    ++recordCount_;
  } else {
    MoveBuffer(0, recordCount_);
  }
  currentRecord_ = recordCount_ - 1;
  return true;
}

bool TDataSet::GetPriorRecord() {
  if (recordCount_ > 0) SetCurrentRecord(0);
  const bool ok = GetRecord(buffers_[static_cast<std::size_t>(recordCount_)].get(), TGetMode::Prior, true) ==
                  TGetResult::OK;
  if (!ok) {
    CursorPosChanged();
    return false;
  }
  if (recordCount_ == 0) {
    ActivateBuffers();
  } else {
    MoveBuffer(recordCount_, 0);
    if (recordCount_ < bufferCount_) {
      ++recordCount_;
      ++activeRecord_;
    }
  }
  currentRecord_ = 0;
  return true;
}

int TDataSet::GetNextRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetNextRecord()) ++n;
  return n;
}

int TDataSet::GetPriorRecords() {
  int n = 0;
  while (recordCount_ < bufferCount_ && GetPriorRecord()) ++n;
  return n;
}

void TDataSet::Resync(bool exact, bool center) {
  TRecordBuffer spare = buffers_[static_cast<std::size_t>(recordCount_)].get();
  if (exact) {
    CursorPosChanged();
    if (GetRecord(spare, TGetMode::Current, true) != TGetResult::OK) msg::DatabaseError(msg::kRecordNotFound);
  } else if (GetRecord(spare, TGetMode::Current, false) != TGetResult::OK &&
             GetRecord(spare, TGetMode::Next, false) != TGetResult::OK &&
             GetRecord(spare, TGetMode::Prior, false) != TGetResult::OK) {
    ClearBuffers();
    DataEvent(TDataEvent::DataSetChange);
    return;
  }
  int count = center ? (bufferCount_ - 1) / 2 : activeRecord_;
  MoveBuffer(recordCount_, 0);
  ActivateBuffers();
  while (count > 0 && GetPriorRecord()) --count;
  GetNextRecords();
  GetPriorRecords();
  DataEvent(TDataEvent::DataSetChange);
}

// ---------------------------------------------------------------------------
// Navigation

void TDataSet::First() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  WithFinally(
      [this] {
        InternalFirst();
        GetNextRecord();
        GetNextRecords();
      },
      [this] {
        bof_ = true;
        DataEvent(TDataEvent::DataSetChange);
      });
  DoAfterScroll();
}

void TDataSet::Last() {
  CheckBrowseMode();
  DoBeforeScroll();
  ClearBuffers();
  WithFinally(
      [this] {
        InternalLast();
        GetPriorRecord();
        GetPriorRecords();
      },
      [this] {
        eof_ = true;
        DataEvent(TDataEvent::DataSetChange);
      });
  DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  if (!((distance > 0 && !eof_) || (distance < 0 && !bof_))) return 0;
  bof_ = eof_ = false;
  const int oldRecordCount = recordCount_;
  int scrollDistance = 0;
  const auto notify = [&] {
    if (recordCount_ != oldRecordCount) {
      DataEvent(TDataEvent::DataSetChange);
    } else {
      DataEvent(TDataEvent::DataSetScroll, nullptr, scrollDistance);
    }
  };
  WithFinally([&] { moved = Step(distance, scrollDistance); }, notify);
  DoAfterScroll();
  return moved;
}

int TDataSet::Step(int distance, int& scrollDistance) {
  int moved = 0;
  while (distance > 0) {
    if (activeRecord_ < recordCount_ - 1) {
      ++activeRecord_;
    } else {
      const int shift = recordCount_ < bufferCount_ ? 0 : 1;
      if (!GetNextRecord()) {
        eof_ = true;
        break;
      }
      scrollDistance -= shift;
      // A window that grew instead of scrolling put the record after the active one.
      if (recordCount_ - 1 > activeRecord_) ++activeRecord_;
    }
    --distance;
    ++moved;
  }
  while (distance < 0) {
    if (activeRecord_ > 0) {
      --activeRecord_;
    } else {
      const int shift = recordCount_ < bufferCount_ ? 0 : 1;
      if (!GetPriorRecord()) {
        bof_ = true;
        break;
      }
      scrollDistance += shift;
      if (activeRecord_ > 0) --activeRecord_;
    }
    ++distance;
    --moved;
  }
  return moved;
}

// ---------------------------------------------------------------------------
// Editing

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  ClearCalcFields(buffer);
  SetBookmarkFlag(buffer, TBookmarkFlag::Inserted);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(TDataSetState::Insert);
  {
    const orvex::OnFailure back([this] {
      UpdateCursorPos();
      SetState(TDataSetState::Browse);
      Resync(false, false);
    });
    DoOnNewRecord();
  }
  modified_ = false;
  DataEvent(TDataEvent::DataSetChange);
  DoAfterInsert();
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  const TBookmark oldCurrent = GetBookmark();
  MoveBuffer(recordCount_, activeRecord_);
  TRecordBuffer buffer = buffers_[static_cast<std::size_t>(activeRecord_)].get();
  InitRecord(buffer);
  if (recordCount_ == 0) {
    SetBookmarkFlag(buffer, TBookmarkFlag::Bof);
  } else if (!oldCurrent.empty()) {
    SetBookmarkData(buffer, oldCurrent.data());
  }
  if (recordCount_ < bufferCount_) ++recordCount_;
  // The window changed under the cursor's buffer index.
  CursorPosChanged();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  TRecordBuffer buffer = buffers_[0].get();
  InitRecord(buffer);
  SetBookmarkFlag(buffer, TBookmarkFlag::Eof);
  recordCount_ = 1;
  bof_ = false;
  GetPriorRecords();
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Edit() {
  if (IsEditMode(state_)) return;
  if (recordCount_ == 0) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  UpdateCursorPos();
  RunCheckedOperation(&TDataSet::EditInternal, OnEditError);
  GetCalcFields(ActiveBuffer());
  SetState(TDataSetState::Edit);
  DataEvent(TDataEvent::RecordChange);
  DoAfterEdit();
}

void TDataSet::UpdateRecord() {
  if (!IsEditMode(state_) && state_ != TDataSetState::SetKey) msg::DatabaseError(msg::kNotEditing);
  DataEvent(TDataEvent::UpdateRecord);
}

void TDataSet::Post() {
  UpdateRecord();
  if (!IsEditMode(state_)) return;
  DataEvent(TDataEvent::CheckBrowseMode);
  DoBeforePost();
  UpdateCursorPos();
  RunCheckedOperation(&TDataSet::PostInternal, OnPostError);
  SetState(TDataSetState::Browse);
  Resync(false, false);
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (!IsEditMode(state_)) return;
  DataEvent(TDataEvent::CheckBrowseMode);
  DoBeforeCancel();
  const bool scrolls = state_ == TDataSetState::Insert;
  if (scrolls) DoBeforeScroll();
  UpdateCursorPos();
  InternalCancel();
  SetState(TDataSetState::Browse);
  Resync(false, false);
  DoAfterCancel();
  if (scrolls) DoAfterScroll();
}

void TDataSet::Delete() {
  CheckActive();
  if (state_ == TDataSetState::Insert || state_ == TDataSetState::SetKey) {
    Cancel();
    return;
  }
  if (recordCount_ == 0) msg::DatabaseError(msg::kDataSetEmpty);
  // Pending changes go with the record; cancelling first keeps the state
  // true to the storage should the delete fail.
  if (state_ == TDataSetState::Edit) Cancel();
  DataEvent(TDataEvent::CheckBrowseMode);
  DoBeforeDelete();
  DoBeforeScroll();
  UpdateCursorPos();
  RunCheckedOperation(&TDataSet::DeleteInternal, OnDeleteError);
  SetState(TDataSetState::Browse);
  Resync(false, false);
  DoAfterDelete();
  DoAfterScroll();
}

void TDataSet::Refresh() {
  Fire(BeforeRefresh);
  CheckBrowseMode();
  UpdateCursorPos();
  WithFinally([this] { InternalRefresh(); }, [this] { Resync(false, false); });
  Fire(AfterRefresh);
}

void TDataSet::RunCheckedOperation(void (TDataSet::*operation)(), const TDataSetErrorEvent& onError) {
  for (;;) {
    try {
      (this->*operation)();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = TDataAction::Fail;
      if (onError) onError(*this, e, action);
      if (action == TDataAction::Fail) throw;
      if (action == TDataAction::Abort) throw EAbort();
      UpdateCursorPos();
    }
  }
}

void TDataSet::SetFields(const std::vector<Variant>& values) {
  if (!IsEditMode(state_)) msg::DatabaseError(msg::kNotEditing);
  const std::size_t n = std::min(values.size(), static_cast<std::size_t>(fields_.Count()));
  for (std::size_t i = 0; i < n; ++i) {
    if (!values[i].IsNull()) fields_[static_cast<int>(i)]->SetValue(values[i]);
  }
}

void TDataSet::AppendRecord(const std::vector<Variant>& values) {
  Append();
  SetFields(values);
  Post();
}

void TDataSet::InsertRecord(const std::vector<Variant>& values) {
  Insert();
  SetFields(values);
  Post();
}

// ---------------------------------------------------------------------------
// Bookmarks

bool TDataSet::BookmarkAvailable() const {
  return (state_ == TDataSetState::Browse || IsEditMode(state_)) && recordCount_ > 0 &&
         const_cast<TDataSet*>(this)->GetBookmarkFlag(ActiveBuffer()) == TBookmarkFlag::Current;
}

TBookmark TDataSet::GetBookmark() const {
  if (!BookmarkAvailable() || bookmarkSize_ <= 0) return TBookmark();
  TBookmark bookmark(static_cast<std::size_t>(bookmarkSize_), '\0');
  const_cast<TDataSet*>(this)->GetBookmarkData(ActiveBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark);
  Resync(true, true);
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) {
  return false;
}

int TDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() || b.empty()) return static_cast<int>(!a.empty()) - static_cast<int>(!b.empty());
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

void TDataSet::SetRecNo(int recNo) {
  CheckBrowseMode();
  const int current = RecNo();
  if (current > 0 && recNo > 0 && recNo != current) MoveBy(recNo - current);
}

// ---------------------------------------------------------------------------
// Fields

void TDataSet::CreateFields() {
  for (int i = 0; i < fieldDefs_.Count(); ++i) {
    const TFieldDef& def = fieldDefs_[i];
    std::unique_ptr<TField> field = CreateFieldOfType(def.DataType, def.Size);
    if (!field) continue;
    field->fieldName_ = def.Name;
    field->Required = def.Required;
    field->defaultField_ = true;
    field->dataSet_ = this;
    fields_.fields_.push_back(std::move(field));
  }
}

void TDataSet::DestroyFields() {
  auto& list = fields_.fields_;
  list.erase(std::remove_if(list.begin(), list.end(), [](const auto& f) { return f->defaultField_; }),
             list.end());
}

void TDataSet::BindFields(bool binding) {
  calcFieldsSize_ = 0;
  hasCalcFields_ = false;
  for (const auto& f : fields_) {
    TField& field = *f;
    field.fieldNo_ = 0;
    field.offset_ = 0;
    if (!binding) continue;
    if (field.FieldKind() == TFieldKind::Data) {
      const int i = fieldDefs_.IndexOf(field.FieldName());
      if (i < 0) msg::DatabaseError(msg::kFieldNotFound, {field.DisplayName()});
      const TFieldDef& def = fieldDefs_[i];
      if (def.DataType != field.DataType()) {
        msg::DatabaseError(msg::kFieldTypeMismatch, {field.DisplayName(), FieldTypeName(field.DataType()),
                                                     FieldTypeName(def.DataType)});
      }
      field.fieldNo_ = def.FieldNo;
    } else {
      field.fieldNo_ = -1;
      field.offset_ = calcFieldsSize_;
      calcFieldsSize_ += field.DataSize() + 1;
      hasCalcFields_ = true;
    }
  }
}

std::vector<TField*> TDataSet::GetFieldList(const std::string& names) const {
  std::vector<TField*> list;
  for (const std::string& name : orvex::SplitNames(names)) list.push_back(FieldByName(name));
  return list;
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
  if (hasCalcFields_ && AutoCalcFields) CalculateFields(buffer);
}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
  calcBuffer_ = buffer;
  if (state_ == TDataSetState::InternalCalc) return;
  const TDataSetState saved = SetTempState(TDataSetState::CalcFields);
  const orvex::ScopeExit restore([this, saved] { RestoreState(saved); });
  ClearCalcFields(buffer);
  CalcLookupValues();
  DoOnCalcFields();
}

void TDataSet::CalcLookupValues() {
  for (const auto& f : fields_) {
    TField& field = *f;
    if (!field.Lookup() || field.LookupDataSet == nullptr || !field.LookupDataSet->Active()) continue;
    const std::vector<TField*> keys = GetFieldList(field.KeyFields);
    std::vector<Variant> values;
    for (TField* key : keys) values.push_back(key->Value());
    const Variant keyValue = values.size() == 1 ? values[0] : Variant::ArrayOf(values);
    const Variant result =
        field.LookupDataSet->Lookup(field.LookupKeyFields, keyValue, field.LookupResultField);
    field.SetValue(result);
  }
}

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField* field, TBlobStreamMode) {
  msg::DatabaseError("Field '%s' is not a blob field", {field ? field->DisplayName() : std::string()});
}

std::string TDataSet::Translate(std::string_view source, bool) {
  return std::string(source);
}

// ---------------------------------------------------------------------------
// Filter

bool TDataSet::FilterRecordAccepted(TRecordBuffer buffer) {
  if (!filtered_ || !OnFilterRecord) return true;
  TRecordBuffer savedBuffer = filterBuffer_;
  filterBuffer_ = buffer;
  const TDataSetState saved = SetTempState(TDataSetState::Filter);
  const orvex::ScopeExit restore([this, saved, savedBuffer] {
    RestoreState(saved);
    filterBuffer_ = savedBuffer;
  });
  bool accept = true;
  OnFilterRecord(*this, accept);
  return accept;
}

void TDataSet::RefilterIfOpen() {
  if (Active()) First();
}

void TDataSet::SetFilter(const std::string& text) {
  if (Active()) CheckBrowseMode();
  filterText_ = text;
  if (filtered_) RefilterIfOpen();
}

void TDataSet::SetFiltered(bool filtered) {
  if (Active()) CheckBrowseMode();
  if (filtered_ == filtered) return;
  filtered_ = filtered;
  RefilterIfOpen();
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
  if (Active()) CheckBrowseMode();
  if (filterOptions_ == options) return;
  filterOptions_ = options;
  if (filtered_) RefilterIfOpen();
}

// ---------------------------------------------------------------------------
// Search

bool TDataSet::ScanFor(const std::vector<TField*>& fields, const std::vector<Variant>& values,
                       TLocateOptions options) {
  if (fields.size() != values.size()) {
    msg::DatabaseError("Locate needs one value for each of %d key fields", {static_cast<int>(fields.size())});
  }
  CursorPosChanged();
  InternalFirst();
  TRecordBuffer buffer = tempBuffer_.get();
  const TDataSetState saved = SetTempState(TDataSetState::CalcFields);
  TRecordBuffer savedCalc = calcBuffer_;
  calcBuffer_ = buffer;
  const orvex::ScopeExit restore([this, saved, savedCalc] {
    RestoreState(saved);
    calcBuffer_ = savedCalc;
  });
  while (GetRecord(buffer, TGetMode::Next, false) == TGetResult::OK) {
    bool all = true;
    for (std::size_t i = 0; i < fields.size() && all; ++i) all = ValueMatches(*fields[i], values[i], options);
    if (all) return true;
  }
  return false;
}

bool TDataSet::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  CheckBrowseMode();
  const std::vector<TField*> fields = GetFieldList(keyFields);
  const std::vector<Variant> values =
      fields.size() == 1 ? std::vector<Variant>{keyValues} : keyValues.Items();
  if (!ScanFor(fields, values, options)) {
    CursorPosChanged();
    return false;
  }
  DoBeforeScroll();
  InternalSetToRecord(tempBuffer_.get());
  Resync(true, true);
  DoAfterScroll();
  return true;
}

Variant TDataSet::Lookup(const std::string& keyFields, const Variant& keyValues,
                         const std::string& resultFields) {
  CheckActive();
  const std::vector<TField*> fields = GetFieldList(keyFields);
  const std::vector<TField*> results = GetFieldList(resultFields);
  const std::vector<Variant> values =
      fields.size() == 1 ? std::vector<Variant>{keyValues} : keyValues.Items();
  const bool found = ScanFor(fields, values, TLocateOptions{});
  CursorPosChanged();
  if (!found) return Variant();
  TRecordBuffer savedCalc = calcBuffer_;
  CalculateFields(tempBuffer_.get());
  const TDataSetState saved = SetTempState(TDataSetState::CalcFields);
  const orvex::ScopeExit restore([this, saved, savedCalc] {
    RestoreState(saved);
    calcBuffer_ = savedCalc;
  });
  if (results.size() == 1) return results[0]->Value();
  std::vector<Variant> items;
  for (TField* f : results) items.push_back(f->Value());
  return Variant::ArrayOf(items);
}

// ---------------------------------------------------------------------------
// Notifications

void TDataSet::DisableControls() {
  if (disableCount_ == 0) disableState_ = state_;
  ++disableCount_;
}

void TDataSet::EnableControls() {
  if (disableCount_ == 0) return;
  if (--disableCount_ > 0) return;
  if (disableState_ != state_) NotifySources(TDataEvent::UpdateState, nullptr, 0);
  if (Active()) NotifySources(TDataEvent::DataSetChange, nullptr, 0);
}

void TDataSet::DataEvent(TDataEvent event, TField* field, int distance) {
  if (event == TDataEvent::FieldChange && field != nullptr) {
    if (field->FieldKind() == TFieldKind::Data || field->FieldKind() == TFieldKind::InternalCalc)
      modified_ = true;
    field->Change();
    if (state_ != TDataSetState::CalcFields && state_ != TDataSetState::SetKey && ActiveBuffer() != nullptr) {
      GetCalcFields(ActiveBuffer());
    }
  }
  if (disableCount_ == 0) NotifySources(event, field, distance);
}

void TDataSet::NotifySources(TDataEvent event, TField* field, int distance) {
  const std::vector<TDataSource*> sources = dataSources_;
  for (TDataSource* source : sources) source->DataEvent(event, field, distance);
}

bool TDataSet::IsLinkedTo(const TDataSource* source) const {
  while (source != nullptr && source->DataSet() != nullptr) {
    if (source->DataSet() == this) return true;
    source = source->DataSet()->GetDataSource();
  }
  return false;
}

void TDataSet::AddDataSource(TDataSource* source) {
  dataSources_.push_back(source);
  UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source), dataSources_.end());
  UpdateBufferCount();
}
