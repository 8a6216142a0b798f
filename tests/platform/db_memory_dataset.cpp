// The in-memory data set of the framework's tests.
#include "tests/platform/db_memory_dataset.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"

namespace orvex::test {

namespace msg = orvex::dbmsg;

// A memo stream: reads the memo of the active buffer, and on destruction
// stores what was written as the pending memo of the field.
class MemoryBlobStream : public TMemoryStream {
 public:
  // In write mode the stream starts empty, so the new text replaces the memo instead of changing
  // parts of it. In other modes it starts with the present content.
  MemoryBlobStream(TMemoryDataSet& ds, int fieldNo, std::string content, bool write)
      : TMemoryStream(write ? std::string() : std::move(content)),
        ds_(ds),
        fieldNo_(fieldNo),
        write_(write) {}
  // Hands the text over if the stream was opened for writing or was written to. If editing has
  // ended by then, the text is dropped. The data set must outlive the stream, which holds a
  // reference to it.
  ~MemoryBlobStream() override {
    if (write_ && IsEditMode(ds_.State())) ds_.MemoWritten(fieldNo_, Data());
  }
  // Marks a stream that was opened with content as written, so that the destructor stores it.
  std::int64_t Write(const void* buffer, std::int64_t count) override {
    write_ = true;
    return TMemoryStream::Write(buffer, count);
  }

 private:
  TMemoryDataSet& ds_;
  int fieldNo_;
  bool write_;
};

// Each column takes one flag byte plus its value. A String of size 10 followed by a Smallint needs
// 1 + 11 and 1 + 2, together 15 bytes.
TMemoryDataSet::TMemoryDataSet(std::vector<MemoryColumn> columns) : columns_(std::move(columns)) {
  int offset = 0;
  for (std::size_t i = 0; i < columns_.size(); ++i) offset += 1 + NativeSize(static_cast<int>(i));
  dataSize_ = offset;
}

TMemoryDataSet::~TMemoryDataSet() {
  // Closed here because this class's overrides are still in place; from the base destructor,
  // virtual calls would no longer reach them.
  Close();
}

int TMemoryDataSet::NativeSize(int defIndex) const {
  const MemoryColumn& c = columns_[static_cast<std::size_t>(defIndex)];
  switch (c.type) {
    case TFieldType::String:
      // One byte more than the size, so that a string of full length still ends in a zero.
      return c.size + 1;
    case TFieldType::Smallint:
    case TFieldType::Boolean:
      return 2;
    case TFieldType::Integer:
    case TFieldType::Date:
      return 4;
    case TFieldType::LargeInt:
    case TFieldType::Float:
    case TFieldType::Currency:
    case TFieldType::DateTime:
      return 8;
    default:
      // Memos and blobs keep no value in the record, just the flag byte. Their content lives in
      // the row's memo map.
      return 0;
  }
}

// Takes the field number, counted from one, and returns the place of the flag byte; the value
// starts one byte later. With a String of size 10 and a Smallint in front, field 3 starts at 15.
int TMemoryDataSet::DataOffset(int fieldNo) const {
  int offset = 0;
  for (int i = 0; i < fieldNo - 1; ++i) offset += 1 + NativeSize(i);
  return offset;
}

// Expects the column's bytes to be zero already: a null value returns without touching them, and a
// short string relies on them for its end.
void TMemoryDataSet::WriteNative(std::vector<char>& data, int defIndex, const Variant& value) {
  const int offset = DataOffset(defIndex + 1);
  const MemoryColumn& c = columns_[static_cast<std::size_t>(defIndex)];
  char* p = data.data() + offset + 1;
  if (value.IsNull()) return;
  data[static_cast<std::size_t>(offset)] = 1;
  switch (c.type) {
    case TFieldType::String: {
      // Translated first and cut afterwards, so the size counts stored bytes and not the bytes of
      // the UTF-8 input.
      const std::string stored =
          Translate(value.AsString(), true).substr(0, static_cast<std::size_t>(c.size));
      std::memcpy(p, stored.data(), stored.size());
      break;
    }
    case TFieldType::Smallint:
    case TFieldType::Boolean: {
      const auto v = static_cast<std::int16_t>(value.AsInteger());
      std::memcpy(p, &v, 2);
      break;
    }
    case TFieldType::Integer:
    case TFieldType::Date: {
      const auto v = static_cast<std::int32_t>(value.AsInteger());
      std::memcpy(p, &v, 4);
      break;
    }
    case TFieldType::LargeInt: {
      const std::int64_t v = value.AsInteger();
      std::memcpy(p, &v, 8);
      break;
    }
    default: {
      const double v = value.AsFloat();
      std::memcpy(p, &v, 8);
      break;
    }
  }
}

// Values go to columns by position. Columns beyond the end of the list stay null, and surplus
// values are ignored.
void TMemoryDataSet::LoadRow(const std::vector<Variant>& values) {
  Row row{nextId_++, std::vector<char>(static_cast<std::size_t>(dataSize_), '\0'), {}};
  for (std::size_t i = 0; i < columns_.size() && i < values.size(); ++i) {
    if (columns_[i].type == TFieldType::Memo || columns_[i].type == TFieldType::Blob) {
      // Memos are keyed by field number, one more than the column index. A null leaves no entry,
      // which later reads as an empty memo.
      if (!values[i].IsNull()) row.memos[static_cast<int>(i) + 1] = values[i].AsString();
    } else {
      WriteNative(row.data, static_cast<int>(i), values[i]);
    }
  }
  rows_.push_back(std::move(row));
}

void TMemoryDataSet::OverwriteRow(int row, const std::vector<Variant>& values) {
  std::vector<char>& data = rows_.at(static_cast<std::size_t>(row)).data;
  // Clears the old values and flags first, since WriteNative never resets a flag. The row keeps
  // its id, so bookmarks to it stay good.
  std::fill(data.begin(), data.end(), '\0');
  for (std::size_t i = 0; i < columns_.size() && i < values.size(); ++i) {
    WriteNative(data, static_cast<int>(i), values[i]);
  }
}

// Returns the raw stored bytes of a String column up to the first zero, without translating them
// back. Null and an unknown name both give empty text. Names must match in case here.
std::string TMemoryDataSet::StoredText(int row, const std::string& field) const {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].name != field) continue;
    const char* p =
        rows_.at(static_cast<std::size_t>(row)).data.data() + DataOffset(static_cast<int>(i) + 1) + 1;
    return std::string(p);
  }
  return "";
}

// Looks at the stored row alone, so text still pending in an edit does not show.
std::string TMemoryDataSet::StoredMemo(int row, const std::string& field) const {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    if (columns_[i].name != field) continue;
    const auto& memos = rows_.at(static_cast<std::size_t>(row)).memos;
    const auto it = memos.find(static_cast<int>(i) + 1);
    return it == memos.end() ? std::string() : it->second;
  }
  return "";
}

std::string TMemoryDataSet::Translate(std::string_view source, bool toStored) {
  if (!StoreCp1251) return std::string(source);
  return toStored ? Utf8ToCp1251(source) : Cp1251ToUtf8(source);
}

void TMemoryDataSet::SetMasterSource(TDataSource* source) {
  // Checked before the assignment, so a refused source leaves the earlier one in place. Null
  // detaches the set.
  if (source != nullptr && IsLinkedTo(source)) msg::DatabaseError(msg::kCircularDataLink);
  master_ = source;
}

// --- opening ---

void TMemoryDataSet::InternalInitFieldDefs() {
  // Runs on each opening, so the old definitions must go first or they would pile up.
  FieldDefs().Clear();
  for (const MemoryColumn& c : columns_)
    FieldDefs().Add(c.name, c.type, c.type == TFieldType::String ? c.size : 0);
}

// The definitions come first because the default fields are made from them, and the fields must
// exist before they are bound. The cursor starts one before the first row, so the first step
// forward lands on index 0.
void TMemoryDataSet::InternalOpen() {
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // A bookmark is the row's 32-bit id.
  SetBookmarkSize(4);
  cursor_ = -1;
  open_ = true;
}

// Reverses the opening: unbind, then destroy the default fields. The rows are kept, so the set can
// be opened again with the same data.
void TMemoryDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  pendingMemos.clear();
  open_ = false;
}

std::unique_ptr<char[]> TMemoryDataSet::AllocRecordBuffer() {
  // The bookmark flag is the last byte of the buffer, hence its offset plus one.
  return std::make_unique<char[]>(static_cast<std::size_t>(FlagOffset() + 1));
}

// --- navigation ---

bool TMemoryDataSet::Visible(int index) {
  // Overwrites the temporary buffer, so nothing may be kept there across a call to Visible,
  // GetRecord or RecordCount.
  Fill(TempBuffer(), index);
  return FilterRecordAccepted(TempBuffer());
}

// Copies the stored values, then adds the row's id and marks the buffer as a current record. The
// bytes of calculated fields are not touched; GetRecord has them computed afterwards.
void TMemoryDataSet::Fill(TRecordBuffer buffer, int index) {
  const Row& row = rows_[static_cast<std::size_t>(index)];
  std::memcpy(buffer, row.data.data(), row.data.size());
  const std::int32_t id = row.id;
  std::memcpy(buffer + IdOffset(), &id, 4);
  buffer[FlagOffset()] = static_cast<char>(TBookmarkFlag::Current);
}

// The cursor runs from -1, before the first row, to the row count, after the last. Next and Prior
// step at least once and pass over rows the filter rejects; Current does not ask the filter. At
// either end the buffer is left unfilled.
TGetResult TMemoryDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  const int count = static_cast<int>(rows_.size());
  switch (mode) {
    case TGetMode::Current:
      if (cursor_ < 0) return TGetResult::Bof;
      if (cursor_ >= count) return TGetResult::Eof;
      break;
    case TGetMode::Next:
      do {
        // The check stops the cursor at the row count, so repeated calls at the end do not move it
        // further and one Prior step gets back to the last row.
        if (cursor_ < count) ++cursor_;
      } while (cursor_ < count && !Visible(cursor_));
      if (cursor_ >= count) return TGetResult::Eof;
      break;
    case TGetMode::Prior:
      do {
        if (cursor_ >= 0) --cursor_;
      } while (cursor_ >= 0 && !Visible(cursor_));
      if (cursor_ < 0) return TGetResult::Bof;
      break;
  }
  Fill(buffer, cursor_);
  GetCalcFields(buffer);
  return TGetResult::OK;
}

int TMemoryDataSet::IdOf(TRecordBuffer buffer) const {
  std::int32_t id = 0;
  // Copied byte by byte because the id may sit at an address not aligned for an integer.
  std::memcpy(&id, buffer + IdOffset(), 4);
  return id;
}

// Indexes shift when rows are inserted or deleted while ids do not, so buffers and bookmarks hold
// ids and are looked up here. Returns -1 for a row that is gone.
int TMemoryDataSet::IndexOfId(int id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].id == id) return static_cast<int>(i);
  }
  return -1;
}

void TMemoryDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  const int index = IndexOfId(IdOf(buffer));
  // A record that no longer exists leaves the cursor where it was, unlike InternalGotoBookmark,
  // which raises an error.
  if (index >= 0) cursor_ = index;
}

void TMemoryDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  std::int32_t id = 0;
  std::memcpy(&id, bookmark.data(), 4);
  const int index = IndexOfId(id);
  if (index < 0) msg::DatabaseError(msg::kRecordNotFound);
  cursor_ = index;
}

bool TMemoryDataSet::BookmarkValid(const TBookmark& bookmark) {
  // The length is checked before four bytes are copied out.
  if (bookmark.size() != 4) return false;
  std::int32_t id = 0;
  std::memcpy(&id, bookmark.data(), 4);
  return IndexOfId(id) >= 0;
}

int TMemoryDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() || b.empty()) return TDataSet::CompareBookmarks(a, b);
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::memcpy(&x, a.data(), 4);
  std::memcpy(&y, b.data(), 4);
  // Orders by present position, not by id: a row with id 5 inserted in front of id 2 compares as
  // smaller.
  return IndexOfId(x) < IndexOfId(y) ? -1 : (x == y ? 0 : 1);
}

void TMemoryDataSet::GetBookmarkData(TRecordBuffer buffer, char* data) {
  std::memcpy(data, buffer + IdOffset(), 4);
}

void TMemoryDataSet::SetBookmarkData(TRecordBuffer buffer, const char* data) {
  std::memcpy(buffer + IdOffset(), data, 4);
}

TBookmarkFlag TMemoryDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[FlagOffset()]);
}

void TMemoryDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[FlagOffset()] = static_cast<char>(flag);
}

int TMemoryDataSet::RecordCount() {
  CheckActive();
  int n = 0;
  // Asks the filter about each row on every call, so the count follows the filter and costs a full
  // pass.
  for (int i = 0; i < static_cast<int>(rows_.size()); ++i) n += Visible(i) ? 1 : 0;
  return n;
}

// The position counted from one among all stored rows, including those the filter hides. It is 0
// for a record being inserted, and also when the row is gone, as -1 + 1.
int TMemoryDataSet::RecNo() const {
  CheckActive();
  TRecordBuffer buffer = ActiveBuffer();
  if (buffer == nullptr || State() == TDataSetState::Insert) return 0;
  return IndexOfId(IdOf(buffer)) + 1;
}

// --- editing ---

void TMemoryDataSet::InternalInitRecord(TRecordBuffer buffer) {
  // Zero flag bytes make every field null, so a new record starts without values.
  std::memset(buffer, 0, static_cast<std::size_t>(FlagOffset() + 1));
  pendingMemos.clear();
}

void TMemoryDataSet::InternalEdit() {
  // Tests set the counter to have that many edits refused. The refusal comes before any change;
  // posts and deletes work the same way.
  if (FailEdits > 0) {
    --FailEdits;
    msg::DatabaseError("Edit refused");
  }
  const int index = IndexOfId(IdOf(ActiveBuffer()));
  if (index < 0) msg::DatabaseError(msg::kRecordNotFound);
  // Reads the row again, because OverwriteRow may have changed it since it was fetched.
  Fill(ActiveBuffer(), index);
  // Kept for reads of the old value, since the active buffer is about to change.
  saved_ = rows_[static_cast<std::size_t>(index)].data;
  pendingMemos.clear();
}

void TMemoryDataSet::InternalPost() {
  // Refused before anything is stored, so the buffer and the pending memos are still there for
  // another attempt.
  if (FailPosts > 0) {
    --FailPosts;
    msg::DatabaseError("Post refused");
  }
  TRecordBuffer buffer = ActiveBuffer();
  std::vector<char> data(buffer, buffer + dataSize_);
  if (State() == TDataSetState::Edit) {
    Row& row = rows_[static_cast<std::size_t>(cursor_)];
    row.data = std::move(data);
    // Replaces the memos written during this edit; the others stay as stored.
    for (auto& [fieldNo, text] : pendingMemos) row.memos[fieldNo] = text;
  } else {
    Row row{nextId_++, std::move(data), pendingMemos};
    int at = static_cast<int>(rows_.size());
    // With this flag the buffer holds the id of the row to insert in front of. If that row is at
    // index 1, the new one takes 1 and the old one moves to 2. Without the flag, or if the id is
    // not found, the row goes to the end.
    if (GetBookmarkFlag(buffer) == TBookmarkFlag::Inserted) {
      const int before = IndexOfId(IdOf(buffer));
      if (before >= 0) at = before;
    }
    rows_.insert(rows_.begin() + at, std::move(row));
    cursor_ = at;
  }
  pendingMemos.clear();
  saved_.clear();
}

// Edits live in the buffer and in the pending memos, so the stored rows need no restoring.
void TMemoryDataSet::InternalCancel() {
  pendingMemos.clear();
  saved_.clear();
}

void TMemoryDataSet::InternalDelete() {
  if (FailDeletes > 0) {
    --FailDeletes;
    msg::DatabaseError("Delete refused");
  }
  const int index = IndexOfId(IdOf(ActiveBuffer()));
  if (index < 0) msg::DatabaseError(msg::kRecordNotFound);
  rows_.erase(rows_.begin() + index);
  // The cursor now points at the row that followed. If the last of three rows went, it is 2, equal
  // to the new count, and GetRecord reports the end.
  cursor_ = index;
}

void TMemoryDataSet::ClearCalcFields(TRecordBuffer buffer) {
  std::memset(buffer + dataSize_, 0, static_cast<std::size_t>(CalcFieldsSize()));
}

// --- field data ---

void TMemoryDataSet::MemoWritten(int fieldNo, const std::string& text) {
  pendingMemos[fieldNo] = text;
  for (const auto& field : Fields()) {
    if (field->FieldNo() != fieldNo) continue;
    if (auto* blob = dynamic_cast<TBlobField*>(field.get())) blob->Modified = true;
    SetModified(true);
    DataEvent(TDataEvent::FieldChange, field.get());
  }
}

TRecordBuffer TMemoryDataSet::BufferForState() {
  switch (State()) {
    case TDataSetState::Browse:
      return ActiveBuffer();
    case TDataSetState::Edit:
    case TDataSetState::Insert:
    case TDataSetState::NewValue:
    // The old value uses the active buffer too: GetFieldData takes the bytes from the saved copy,
    // but still needs a record here.
    case TDataSetState::OldValue:
      return ActiveBuffer();
    case TDataSetState::CalcFields:
      return CalcBuffer();
    case TDataSetState::Filter:
      return FilterBuffer();
    default:
      return nullptr;
  }
}

// Tells whether the field has a value and copies it if a buffer is given, so a null buffer serves
// as a test for null.
bool TMemoryDataSet::GetFieldData(TField* field, void* buffer) {
  if (!Active() && State() != TDataSetState::Filter && State() != TDataSetState::CalcFields) return false;
  TRecordBuffer record = BufferForState();
  if (record == nullptr) return false;
  const char* p = nullptr;
  if (field->FieldNo() > 0) {
    if (State() == TDataSetState::OldValue && !saved_.empty()) {
      p = saved_.data() + DataOffset(field->FieldNo());
    } else {
      p = record + DataOffset(field->FieldNo());
    }
  } else {
    // Calculated fields lie behind the stored columns, laid out as flag and value in the same way.
    p = record + dataSize_ + field->Offset();
  }
  // The flag byte is not used for memos; an empty memo counts as null.
  if (field->IsBlob()) return !MemoOf(record, field->FieldNo()).empty();
  if (p[0] == 0) return false;
  if (buffer != nullptr) std::memcpy(buffer, p + 1, static_cast<std::size_t>(field->DataSize()));
  // An empty string counts as null even when its flag is set.
  if (field->DataType() == TFieldType::String)
    return static_cast<const char*>(buffer ? buffer : p + 1)[0] != '\0';
  return true;
}

void TMemoryDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState s = State();
  const bool writable = IsEditMode(s) || s == TDataSetState::SetKey || s == TDataSetState::CalcFields ||
                        s == TDataSetState::Filter || s == TDataSetState::NewValue ||
                        s == TDataSetState::InternalCalc;
  if (!writable) msg::DatabaseError(msg::kNotEditing);
  TRecordBuffer record = BufferForState();
  if (record == nullptr) msg::DatabaseError(msg::kNotEditing);
  char* p = nullptr;
  if (field->FieldNo() > 0) {
    if (s == TDataSetState::CalcFields) msg::DatabaseError(msg::kNotEditing);
    if (field->ReadOnly) msg::DatabaseError(msg::kFieldReadOnly, {field->DisplayName()});
    // Runs before the record is touched, so an error thrown by a handler leaves the old value in
    // place.
    field->Validate(buffer);
    p = record + DataOffset(field->FieldNo());
  } else {
    p = record + dataSize_ + field->Offset();
  }
  p[0] = buffer != nullptr ? 1 : 0;
  // Clears the whole value first, so setting null leaves no bytes of the old one behind.
  std::memset(p + 1, 0, static_cast<std::size_t>(field->DataSize()));
  if (buffer != nullptr) std::memcpy(p + 1, buffer, static_cast<std::size_t>(field->DataSize()));
  // Writes to calculated, filter, key or new-value buffers do not announce a change.
  if (s != TDataSetState::CalcFields && s != TDataSetState::Filter && s != TDataSetState::NewValue &&
      s != TDataSetState::SetKey) {
    DataEvent(TDataEvent::FieldChange, field);
  }
}

// Text pending in the current edit comes before the stored memo, so a field reads back what was
// just written.
std::string TMemoryDataSet::MemoOf(TRecordBuffer buffer, int fieldNo) const {
  if (IsEditMode(State())) {
    const auto pending = pendingMemos.find(fieldNo);
    if (pending != pendingMemos.end()) return pending->second;
    // The buffer of a new record may carry the id of the row it goes in front of. Going on would
    // return that neighbour's memo.
    if (State() == TDataSetState::Insert) return "";
  }
  const int index = IndexOfId(IdOf(buffer));
  if (index < 0) return "";
  const auto& memos = rows_[static_cast<std::size_t>(index)].memos;
  const auto it = memos.find(fieldNo);
  return it == memos.end() ? std::string() : it->second;
}

std::unique_ptr<TStream> TMemoryDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  TRecordBuffer record = BufferForState();
  if (mode != TBlobStreamMode::Read) {
    // Tested before the state, so a read-only field gives its own message even outside editing.
    if (field->ReadOnly) msg::DatabaseError(msg::kFieldReadOnly, {field->DisplayName()});
    if (!IsEditMode(State())) msg::DatabaseError(msg::kNotEditing);
  }
  // The stream gets a copy, so it does not follow later changes to the memo.
  const std::string content = record != nullptr ? MemoOf(record, field->FieldNo()) : std::string();
  return std::make_unique<MemoryBlobStream>(*this, field->FieldNo(), content, mode == TBlobStreamMode::Write);
}

}  // namespace orvex::test
