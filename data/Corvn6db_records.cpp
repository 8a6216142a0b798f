// TCorvaneDataSet: record buffers, navigation, bookmarks, record numbers and
// counts, reading and writing field data, and editing under the record lock.
//
// The before-first and after-last marks stand for the framework's cursor
// positions outside the records; every move of the table's cursor that the
// framework did not ask for goes through GoToOwn, which tells the framework
// its idea of the cursor is stale.
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

#include "data/Corvn6db.h"
#include "engine/storage/xd6_guard.h"
#include "platform/blanks.h"
#include "platform/db_datetime.h"

namespace msg = orvex::dbmsg;

namespace {

constexpr const char* kLockedByOther = "Record is locked by another user";
constexpr const char* kBeyondRange = "Record request beyond range of table";

// Milliseconds of a T field are counted from day 1721425 of the Julian
// calendar; TDateTime counts days from 1899-12-30 (Julian day 2415019).
constexpr double kMsPerDay = 86400000.0;
// This is 693594 days: TDateTime 0 is day 693594 of the T field's count, and 0001-01-01, TDateTime
// -693593, is day 1.
constexpr double kDateTimeDayOffset = 2415019.0 - 1721425.0;
// TDateTime of 0001-01-01 and of 9999-12-31.
constexpr double kFirstDateTime = -693593.0;
constexpr double kLastDateTime = 2958465.0;

// Wide stored numbers are clamped to the native type rather than wrapped.
template <class T>
T RoundedTo(double v) {
  // In the default rounding mode halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(v);
  // Written as a negated comparison so that NaN, which fails every comparison, also ends here and
  // never reaches the cast.
  if (!(r >= static_cast<double>(std::numeric_limits<T>::min()))) return std::numeric_limits<T>::min();
  // Equality counts as too large because the highest 64-bit integer has no exact double: it
  // becomes 2^63, which the cast could not hold. For a 16-bit field 40000 gives 32767.
  if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(r);
}

// Reads a record number from bookmark text that ends at a zero byte or at size. Blanks may stand
// only before the digits: "        12" gives 12, while "1 2", a sign or a text of blanks alone is
// refused.
bool ParseBookmark(const char* data, std::size_t size, int& recNo) {
  long long value = 0;
  bool digits = false;
  for (std::size_t i = 0; i < size && data[i] != '\0'; ++i) {
    const char c = data[i];
    if (c == ' ' && !digits) continue;
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Checked after each digit, so the wide value cannot overflow however long the text is.
    // 2147483647 passes and 2147483648 is refused.
    if (value > 0x7FFFFFFF) return false;
    digits = true;
  }
  recNo = static_cast<int>(value);
  return digits;
}

}  // namespace

// ---------------------------------------------------------------------------
// Buffers and bookmarks

std::unique_ptr<char[]> TCorvaneDataSet::AllocRecordBuffer() {
  // The array is created zeroed, so a fresh buffer has record number 0 and its calculated fields
  // read as null.
  return std::make_unique<char[]>(static_cast<std::size_t>(BufferSize()));
}

int TCorvaneDataSet::RecNoOf(TRecordBuffer buffer) const {
  std::int32_t n = 0;
  // Copied bytewise, since the number's place in the buffer need not be aligned for an int.
  std::memcpy(&n, buffer + RecNoOffset(), 4);
  return n;
}

// The number is stored twice, as a binary value for RecNoOf and as bookmark text. The text is
// right-aligned in ten columns, so comparing it as text gives numeric order: "         9" sorts
// before "        10" because a blank is lower than a digit. CompareBookmarks relies on this.
void TCorvaneDataSet::StoreRecordNumber(TRecordBuffer buffer, int recNo) {
  const std::int32_t n = recNo;
  std::memcpy(buffer + RecNoOffset(), &n, 4);
  char text[kBookmarkSize + 1];
  std::snprintf(text, sizeof text, "%10d", recNo);
  std::memcpy(buffer + BookmarkOffset(), text, kBookmarkSize - 1);
  buffer[BookmarkOffset() + kBookmarkSize - 1] = '\0';
}

void TCorvaneDataSet::GetBookmarkData(TRecordBuffer buffer, char* data) {
  std::memcpy(data, buffer + BookmarkOffset(), kBookmarkSize);
}

void TCorvaneDataSet::SetBookmarkData(TRecordBuffer buffer, const char* data) {
  std::memcpy(buffer + BookmarkOffset(), data, kBookmarkSize);
}

TBookmarkFlag TCorvaneDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
  return static_cast<TBookmarkFlag>(buffer[FlagOffset()]);
}

void TCorvaneDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
  buffer[FlagOffset()] = static_cast<char>(flag);
}

// Valid means readable and within 1 to the stored record count. Whether the record is deleted or
// hidden by a filter is not looked at.
bool TCorvaneDataSet::BookmarkValid(const TBookmark& bookmark) {
  int n = 0;
  return table_ && ParseBookmark(bookmark.data(), bookmark.size(), n) && n >= 1 && n <= StoredRecordCount();
}

int TCorvaneDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  // An empty bookmark sorts before any other, and two empty ones are equal: with only a empty the
  // result is 0 - 1 = -1.
  if (a.empty() || b.empty()) return static_cast<int>(!a.empty()) - static_cast<int>(!b.empty());
  const int c = std::strncmp(a.data(), b.data(), kBookmarkSize);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void TCorvaneDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  int n = 0;
  if (!ParseBookmark(bookmark.data(), bookmark.size(), n) || n < 1 || n > StoredRecordCount()) {
    msg::DatabaseError(std::string("Bookmark is invalid for table ") + tableName_);
  }
  GoToOwn(n);
}

// ---------------------------------------------------------------------------
// Navigation

void TCorvaneDataSet::GoToOwn(int n) {
  // The marks are cleared after the move, so they keep their values if it raises.
  table_->GoTo(n);
  bofMark_ = false;
  eofMark_ = false;
  CursorPosChanged();
}

// Lets the table read record n straight into the given buffer. The table's cursor stays on n and
// the framework is not told, so a caller that reads another record than the shown one has to
// restore the cursor, as Lookup does.
void TCorvaneDataSet::ReadRecordInto(TRecordBuffer buffer, int n) {
  const orvex::RecordImageScope scope(*table_, buffer);
  table_->GoTo(n);
}

// Answers yes without a table or while UpdateIndexDefs reads the tags; otherwise the decision is
// made on the record in the table's own buffer.
bool TCorvaneDataSet::AcceptsFilterRecord() {
  if (skipVisibility_ || !table_) return true;
  return FilterRecordAccepted(table_->RecordBuffer());
}

// Only the mark is set and the table is not moved. The next GetRecord in Next mode turns the mark
// into a move to the first record.
void TCorvaneDataSet::InternalFirst() {
  bofMark_ = true;
  eofMark_ = false;
}

int TCorvaneDataSet::StoredRecordCount() const {
  // Recounted from the file, so appends of other workstations count at once.
  table_->RefreshHeader();
  return table_->RecordCount();
}

void TCorvaneDataSet::InternalLast() {
  // Read again first, so that records appended by other workstations are taken into account when
  // the last one is sought.
  table_->RefreshHeader();
  table_->GoTo(XDO_dBaseDBF::kLast);
  eofMark_ = true;
  bofMark_ = false;
}

void TCorvaneDataSet::InternalSetToRecord(TRecordBuffer buffer) {
  // The binary number goes first; if it is 0 or less, the bookmark text is tried. When neither
  // names a stored record, the cursor stays where it is.
  int n = RecNoOf(buffer);
  if (n <= 0 && !ParseBookmark(buffer + BookmarkOffset(), kBookmarkSize, n)) return;
  if (n >= 1 && n <= StoredRecordCount()) GoToOwn(n);
}

// Moves the table as the mode asks while its record image is the given buffer, so the move itself
// fills the buffer. The marks decide first, because before-first and after-last are positions the
// table's cursor does not show.
TGetResult TCorvaneDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
  try {
    const orvex::RecordImageScope scope(*table_, buffer);
    switch (mode) {
      case TGetMode::Current:
        if (bofMark_) return TGetResult::Bof;
        if (eofMark_) return TGetResult::Eof;
        table_->GoTo(XDO_dBaseDBF::kCurrent);
        break;
      case TGetMode::Next:
        if (bofMark_) {
          table_->GoTo(XDO_dBaseDBF::kFirst);
          bofMark_ = false;
        } else if (eofMark_) {
          return TGetResult::Eof;
        } else {
          table_->GoTo(XDO_dBaseDBF::kNext);
        }
        break;
      case TGetMode::Prior:
        if (bofMark_) return TGetResult::Bof;
        // From after-last, the prior record is the last one. During an insert with a row above the
        // active one, the table steps back from its own cursor instead, and the mark stays set.
        if (eofMark_ && !(State() == TDataSetState::Insert && ActiveRecord() > 0)) {
          table_->GoTo(XDO_dBaseDBF::kLast);
          eofMark_ = false;
        } else {
          table_->GoTo(XDO_dBaseDBF::kPrevious);
        }
        break;
    }
  } catch (const orvex::Error&) {
    // A failed move raises only if the caller asked for the check; otherwise it is reported as a
    // result.
    if (doCheck) msg::DatabaseError(kBeyondRange);
    return TGetResult::Error;
  }
  if (table_->Eof()) return TGetResult::Eof;
  if (table_->Bof()) return TGetResult::Bof;
  // Number and flag come before the calculated fields, because RecNo reads the number from the
  // buffer being calculated and a calculation may ask for it.
  StoreRecordNumber(buffer, table_->RecNo());
  SetBookmarkFlag(buffer, TBookmarkFlag::Current);
  GetCalcFields(buffer);
  return TGetResult::OK;
}

// For callers that have already moved the table. The marks must be cleared before the resync, or
// GetRecord would answer Bof or Eof for the current record instead of reading it.
void TCorvaneDataSet::ResyncAfterMove() {
  bofMark_ = false;
  eofMark_ = false;
  CursorPosChanged();
  Resync(true, true);
}

// ---------------------------------------------------------------------------
// Record numbers and counts

int TCorvaneDataSet::RecNo() const {
  CheckActive();
  // During a calculation the number is that of the record being calculated, not of the one shown.
  // A new record not yet posted gives 0.
  TRecordBuffer buffer = State() == TDataSetState::CalcFields ? CalcBuffer() : ActiveBuffer();
  return buffer != nullptr ? RecNoOf(buffer) : 0;
}

void TCorvaneDataSet::SetRecNo(int recNo) {
  CheckBrowseMode();
  DoBeforeScroll();
  GoToOwn(recNo);
  Resync(false, true);
  DoAfterScroll();
}

int TCorvaneDataSet::RecordCount() {
  CheckActive();
  // The quick answer is the number of records in the file. With ExactCount the table is walked
  // from first to last, so only records its moves stop at are counted, at the cost of reading them
  // all.
  if (!ExactCount) return StoredRecordCount();
  const int saved = table_->RecNo();
  int count = 0;
  table_->GoTo(XDO_dBaseDBF::kFirst);
  while (!table_->Eof() && !table_->Bof()) {
    ++count;
    table_->GoTo(XDO_dBaseDBF::kNext);
  }
  // The walk ended past the last record; the cursor goes back if it stood on a stored record
  // before.
  if (saved >= 1 && saved <= StoredRecordCount()) table_->GoTo(saved);
  CursorPosChanged();
  return count;
}

// The caller's buffer must have room for RecordLength() bytes. It stays untouched when false is
// returned, as for an empty set or a record whose flag is not Current.
bool TCorvaneDataSet::GetCurrentRecord(char* buffer) {
  TRecordBuffer active = ActiveBuffer();
  if (IsEmpty() || active == nullptr || GetBookmarkFlag(active) != TBookmarkFlag::Current) return false;
  std::memcpy(buffer, table_->RecordBuffer(), static_cast<std::size_t>(table_->RecordLength()));
  return true;
}

// ---------------------------------------------------------------------------
// Field data

TRecordBuffer TCorvaneDataSet::FieldBufferForRead(bool& useTableBuffer, bool& useSaved) {
  // Chooses the record image fields are read from in the present state. A null result makes the
  // field read as null; useTableBuffer means the table already works on that image and needs no
  // scope.
  useTableBuffer = false;
  useSaved = false;
  switch (State()) {
    case TDataSetState::Browse:
      return IsEmpty() ? nullptr : ActiveBuffer();
    case TDataSetState::Edit:
    case TDataSetState::Insert:
    case TDataSetState::NewValue:
      return ActiveBuffer();
    case TDataSetState::CalcFields:
    case TDataSetState::InternalCalc:
      return CalcBuffer();
    case TDataSetState::Filter:
      useTableBuffer = true;
      return table_->RecordBuffer();
    case TDataSetState::OldValue:
      // The image saved by InternalEdit holds the old values. If no edit is running, the active
      // buffer is read instead.
      useSaved = editing_ && !oldImage_.empty();
      return ActiveBuffer();
    default:
      return nullptr;
  }
}

bool TCorvaneDataSet::ReadCalcField(TRecordBuffer buffer, const TField* field, void* out) const {
  // A calculated field has one flag byte before its data: 0 means null. With no out buffer the
  // call only tests for null.
  const char* p = buffer + CalcOffset() + field->Offset();
  if (p[0] == 0) return false;
  if (out != nullptr) std::memcpy(out, p + 1, static_cast<std::size_t>(field->DataSize()));
  return true;
}

bool TCorvaneDataSet::GetFieldData(TField* field, void* buffer) {
  if (!table_) return false;
  bool useTableBuffer = false;
  bool useSaved = false;
  TRecordBuffer record = FieldBufferForRead(useTableBuffer, useSaved);
  if (record == nullptr) return false;
  // Fields without a number are not columns of the table; their values stand in the calculated
  // part of the buffer.
  if (field->FieldNo() <= 0) {
    const TDataSetState s = State();
    if (s != TDataSetState::Browse && !IsEditMode(s) && s != TDataSetState::CalcFields) return false;
    return ReadCalcField(record, field, buffer);
  }
  const int n = TableFieldNo(field);
  if (n == 0) return false;
  // Zeroed first, since ReadNative copies text without a terminating zero and may fill only part
  // of the buffer.
  if (buffer != nullptr) std::memset(buffer, 0, static_cast<std::size_t>(field->DataSize()));
  if (useTableBuffer) return ReadNative(n, field, buffer);
  if (useSaved) record = oldImage_.data();
  const orvex::RecordImageScope scope(*table_, record);
  return ReadNative(n, field, buffer);
}

bool TCorvaneDataSet::ReadNative(int n, const TField* field, void* out) {
  // A call without a buffer only asks whether the field is null, yet runs the same conversion. The
  // scratch area has at least 8 bytes, the size of the largest number copied.
  std::vector<char> scratch(static_cast<std::size_t>(std::max(field->DataSize(), 8)), '\0');
  void* target = out != nullptr ? out : scratch.data();
  switch (field->DataType()) {
    case TFieldType::String: {
      const std::string text = table_->TextByNumber(n);
      // A blank text field cannot be told from one never filled, so empty text reads as null.
      if (text.empty()) return false;
      std::memcpy(target, text.data(),
                  std::min<std::size_t>(text.size(), static_cast<std::size_t>(field->Size())));
      return true;
    }
    case TFieldType::Smallint: {
      const auto v = RoundedTo<std::int16_t>(table_->NumberByNumber(n));
      std::memcpy(target, &v, 2);
      return true;
    }
    case TFieldType::Integer: {
      const auto v = RoundedTo<std::int32_t>(table_->NumberByNumber(n));
      std::memcpy(target, &v, 4);
      return true;
    }
    case TFieldType::LargeInt: {
      const auto v = RoundedTo<std::int64_t>(table_->NumberByNumber(n));
      std::memcpy(target, &v, 8);
      return true;
    }
    case TFieldType::Boolean: {
      const std::int16_t v = table_->LogicalByNumber(n) ? 1 : 0;
      std::memcpy(target, &v, 2);
      return true;
    }
    case TFieldType::Float:
    case TFieldType::Currency: {
      const double v = table_->NumberByNumber(n);
      std::memcpy(target, &v, 8);
      return true;
    }
    case TFieldType::Date: {
      // Eight digits that form a real date are needed; blanks, "00000000" and "20240230" read as
      // null.
      const std::string raw(orvex::TrimRight(table_->RawByNumber(n)));
      if (raw.size() != 8 || raw == "00000000") return false;
      for (char c : raw) {
        if (c < '0' || c > '9') return false;
      }
      const int y = std::stoi(raw.substr(0, 4));
      const int m = std::stoi(raw.substr(4, 2));
      const int d = std::stoi(raw.substr(6, 2));
      if (!orvex::IsValidDate(y, m, d)) return false;
      const auto v = static_cast<std::int32_t>(orvex::EncodeDate(y, m, d));
      std::memcpy(target, &v, 4);
      return true;
    }
    case TFieldType::DateTime: {
      const double ms = table_->NumberByNumber(n);
      if (ms == 0) return false;
      // 2000-01-01 is stored as 63082368000000 ms, which is day 730120; less 693594 this gives
      // TDateTime 36526.
      const double v = ms / kMsPerDay - kDateTimeDayOffset;
      // Like a D field whose text is no date, a value outside the years 1
      // to 9999 has no date to show and reads as empty.
      if (!(v >= kFirstDateTime && v < kLastDateTime + 1)) return false;
      std::memcpy(target, &v, 8);
      return true;
    }
    case TFieldType::Memo:
    case TFieldType::Blob:
      // The column holds the memo's block number, and 0 means no content. The text itself is read
      // through the blob stream.
      return table_->NumberByNumber(n) != 0;
    default:
      return true;
  }
}

void TCorvaneDataSet::WriteNative(int n, const TField* field, const void* in) {
  // The type of the zero passed in sets how many bytes are read. A null input gives that zero, so
  // clearing a number field stores 0.
  auto number = [&](auto zero) {
    decltype(zero) v = zero;
    if (in != nullptr) std::memcpy(&v, in, sizeof v);
    return v;
  };
  switch (field->DataType()) {
    case TFieldType::String:
      // A literal, not a null view: the table copies from the view's data.
      table_->SetTextByNumber(n, std::string_view(in != nullptr ? static_cast<const char*>(in) : ""));
      break;
    case TFieldType::Smallint:
      table_->SetNumberByNumber(n, number(std::int16_t{0}));
      break;
    case TFieldType::Integer:
      table_->SetNumberByNumber(n, number(std::int32_t{0}));
      break;
    case TFieldType::LargeInt:
      table_->SetNumberByNumber(n, static_cast<double>(number(std::int64_t{0})));
      break;
    case TFieldType::Boolean:
      table_->SetLogicalByNumber(n, number(std::int16_t{0}) != 0);
      break;
    case TFieldType::Float:
      table_->SetNumberByNumber(n, number(0.0));
      break;
    case TFieldType::DateTime: {
      const double v = number(0.0);
      // Rounded to whole milliseconds, because the day fraction is seldom exact in a double. Null
      // is stored as 0, which ReadNative reads as null again.
      table_->SetNumberByNumber(n, in != nullptr ? std::round((v + kDateTimeDayOffset) * kMsPerDay) : 0.0);
      break;
    }
    case TFieldType::Date: {
      // Null and years outside 1 to 9999 are stored as eight blanks, which read back as null. The
      // limit also keeps the year at four digits, so the text fits the column.
      std::string text(8, ' ');
      if (in != nullptr) {
        const orvex::DateParts d = orvex::DecodeDate(number(std::int32_t{0}));
        if (d.year >= 1 && d.year <= 9999) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
          text = buf;
        }
      }
      table_->SetRawByNumber(n, text);
      break;
    }
    default:
      break;  // currency, memo and blob: memos go through the blob stream
  }
}

void TCorvaneDataSet::SetFieldData(TField* field, const void* buffer) {
  const TDataSetState s = State();
  const bool writable = IsEditMode(s) || s == TDataSetState::SetKey || s == TDataSetState::CalcFields ||
                        s == TDataSetState::Filter || s == TDataSetState::NewValue ||
                        s == TDataSetState::InternalCalc;
  if (!writable || !table_) msg::DatabaseError(msg::kNotEditing);
  // This state ends in an error either way; the test only chooses the message.
  if (s == TDataSetState::SetKey) {
    if (field->Calculated() || (table_->FieldCount() > 0 && !IsIndexField(field)))
      msg::DatabaseError("Field '%s' is not indexed and cannot be modified", {field->DisplayName()});
    msg::DatabaseError(msg::kNotEditing);  // there is no key buffer
  }
  if (field->FieldNo() <= 0) {
    TRecordBuffer record =
        (s == TDataSetState::CalcFields || s == TDataSetState::InternalCalc) ? CalcBuffer() : ActiveBuffer();
    if (record == nullptr) msg::DatabaseError(msg::kNotEditing);
    char* p = record + CalcOffset() + field->Offset();
    // The flag byte that ReadCalcField tests. The data is zeroed in any case, so a null leaves no
    // remains of the former value.
    p[0] = buffer != nullptr ? 1 : 0;
    std::memset(p + 1, 0, static_cast<std::size_t>(field->DataSize()));
    if (buffer != nullptr) std::memcpy(p + 1, buffer, static_cast<std::size_t>(field->DataSize()));
  } else {
    // A calculation may set calculated fields only; columns of the table are refused.
    if (s == TDataSetState::CalcFields) msg::DatabaseError(msg::kNotEditing);
    if (field->ReadOnly && s != TDataSetState::Filter)
      msg::DatabaseError(msg::kFieldReadOnly, {field->DisplayName()});
    // Comes before the write, so that a value refused by an exception leaves the record unchanged.
    field->Validate(buffer);
    if (field->FieldKind() != TFieldKind::InternalCalc) {
      const int n = TableFieldNo(field);
      // While filtering, the table already works on the record in question, so it is written
      // without switching to the active buffer.
      if (s == TDataSetState::Filter) {
        WriteNative(n, field, buffer);
      } else {
        TRecordBuffer record = ActiveBuffer();
        if (record == nullptr) msg::DatabaseError(msg::kNotEditing);
        const orvex::RecordImageScope scope(*table_, record);
        WriteNative(n, field, buffer);
      }
    }
  }
  if (s != TDataSetState::CalcFields && s != TDataSetState::Filter && s != TDataSetState::NewValue)
    DataEvent(TDataEvent::FieldChange, field);
}

void TCorvaneDataSet::ClearCalcFields(TRecordBuffer buffer) {
  // Zero flag bytes make all calculated fields null until they are set again.
  std::memset(buffer + CalcOffset(), 0, static_cast<std::size_t>(CalcFieldsSize()));
}

// ---------------------------------------------------------------------------
// Editing

void TCorvaneDataSet::InternalInitRecord(TRecordBuffer buffer) {
  {
    const orvex::RecordImageScope scope(*table_, buffer);
    table_->BlankRecord();
  }
  // Number 0 marks a record that is not in the file yet; Find and InternalRefresh test for it.
  StoreRecordNumber(buffer, 0);
}

void TCorvaneDataSet::DoAfterInsert() {
  // The new record stands after the last one.
  bofMark_ = false;
  eofMark_ = true;
  TDataSet::DoAfterInsert();
}

void TCorvaneDataSet::InternalEdit() {
  assert(!recordLocked_);  // one edit of a stored record at a time holds the lock
  TRecordBuffer buffer = ActiveBuffer();
  const int n = RecNoOf(buffer);
  // The first read puts the table's cursor on the record, as the lock is taken for the current
  // one.
  ReadRecordInto(buffer, n);
  if (!table_->LockRecord()) msg::DatabaseError(kLockedByOther);
  recordLocked_ = true;
  {
    // If the second read fails, the edit does not begin, so the lock must not stay behind and keep
    // others out.
    const orvex::OnFailure unlock([this] {
      recordLocked_ = false;
      table_->Unlock();
    });
    // Read again under the lock: a change posted elsewhere between the first
    // read and the lock must not be overwritten by this edit.
    ReadRecordInto(buffer, n);
  }
  // The record as the edit began: the old values. Kept here rather than in
  // the table's saved record, which any read during the edit replaces.
  oldImage_.assign(table_->SavedRecord(), static_cast<std::size_t>(recordSize_));
  // From here on the old values are read from the saved image.
  editing_ = true;
  memoError_.clear();
}

void TCorvaneDataSet::InternalPost() {
  // A blob stream stores its memo in its destructor and cannot raise from there, so the failure is
  // kept and stops the post here. The message is cleared first, so a second post is not refused
  // for the same failure.
  if (!memoError_.empty()) {
    const std::string message = memoError_;
    memoError_.clear();
    msg::DatabaseError(message);
  }
  TRecordBuffer buffer = ActiveBuffer();
  {
    const orvex::RecordImageScope scope(*table_, buffer);
    if (State() == TDataSetState::Edit) {
      // An edited record is written back to its own place, any other is appended.
      table_->WriteRecord(RecNoOf(buffer));
    } else {
      table_->Append();
    }
  }
  // Reached only after a successful write. If the write raises, the lock and the edit remain, and
  // the user can post again or cancel.
  if (recordLocked_) {
    recordLocked_ = false;
    table_->Unlock();
  }
  editing_ = false;
  bofMark_ = false;
  eofMark_ = false;
  CursorPosChanged();
  for (const auto& f : Fields()) {
    if (auto* blob = dynamic_cast<TBlobField*>(f.get())) blob->Modified = false;
  }
}

// Ends the edit without writing. The lock is released only if this edit holds it, and the table
// may already be gone.
void TCorvaneDataSet::InternalCancel() {
  if (recordLocked_ && table_) {
    recordLocked_ = false;
    table_->Unlock();
  }
  editing_ = false;
  memoError_.clear();
  for (const auto& f : Fields()) {
    if (auto* blob = dynamic_cast<TBlobField*>(f.get())) blob->Modified = false;
  }
}

void TCorvaneDataSet::InternalDelete() {
  const int n = RecNoOf(ActiveBuffer());
  {
    // Lets the moves below reach the record even if another workstation has meanwhile marked it as
    // deleted. The former setting returns at the end of the block.
    const orvex::RestoreValue showDeleted(table_->UseDeleted, true);
    table_->GoTo(n);
    // Another workstation editing the record holds its lock; deleting under
    // it would be undone by that workstation's post.
    if (!table_->LockRecord()) msg::DatabaseError(kLockedByOther);
    try {
      // Read again under the lock, so that the deletion works on the record as it is stored now.
      table_->GoTo(n);
      table_->DeleteRecord();
    } catch (const orvex::Error&) {
      table_->Unlock();
      msg::DatabaseError("Cannot delete the record");
    }
    table_->Unlock();
  }
  CursorPosChanged();
  // Done after the block, with the former setting for deleted records back in force, so the table
  // can leave a record that is no longer to be shown.
  table_->GoTo(XDO_dBaseDBF::kCurrent);
  bofMark_ = false;
  eofMark_ = false;
  if (table_->Eof()) {
    // Nothing follows the deleted record, so the cursor steps back to the one before it and the
    // set counts as being after the last.
    table_->GoTo(XDO_dBaseDBF::kPrevious);
    eofMark_ = true;
  }
}

void TCorvaneDataSet::InternalRefresh() {
  TRecordBuffer buffer = ActiveBuffer();
  // A new record has number 0, and the file may have become shorter; in both cases the cursor
  // stays.
  if (buffer != nullptr && RecNoOf(buffer) >= 1 && RecNoOf(buffer) <= StoredRecordCount()) {
    GoToOwn(RecNoOf(buffer));
  }
  if (table_->FilterActive()) table_->RefreshFilter();
}

void TCorvaneDataSet::ReleaseLock() {
  CheckActive();
  table_->ReleaseLock();
}

void TCorvaneDataSet::Recall() {
  CheckActive();
  TRecordBuffer buffer = ActiveBuffer();
  if (buffer == nullptr) msg::DatabaseError("Cannot recall the record");
  // Without this the table's moves could pass over the deleted record that is to be recalled. The
  // former setting returns on every way out.
  const orvex::RestoreValue showDeleted(table_->UseDeleted, true);
  const int n = RecNoOf(buffer);
  try {
    // Puts the table's cursor on the record so that the lock below is taken for it.
    GoToOwn(n);
  } catch (const orvex::Error&) {
    msg::DatabaseError("Cannot recall the record");
  }
  // The recall rewrites the whole record: under the record lock, so that it
  // neither undoes a post made meanwhile nor is undone by an edit elsewhere.
  if (!table_->LockRecord()) msg::DatabaseError(kLockedByOther);
  try {
    // Recalled from the record as stored now, so nothing else in it changes.
    GoToOwn(n);
    table_->RecallRecord();
  } catch (const orvex::Error&) {
    table_->Unlock();
    msg::DatabaseError("Cannot recall the record");
  }
  table_->Unlock();
  // The first byte of a record is its deletion mark, and a blank means not deleted. The shown
  // buffer is adjusted here because the recall changed only the table's own image.
  buffer[0] = ' ';
}
