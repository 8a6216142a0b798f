// TCVBlobStream: the memo or blob content of one field of the record set's
// active buffer. The content is held in memory; a memo field's text is UTF-8
// here and stored in the table's code page, a blob field's bytes pass as they
// are. Invariant: 0 <= position; content_ holds exactly the current content.
#include <algorithm>
#include <cstring>

#include "data/Corvn6db.h"
#include "engine/storage/xd6_guard.h"

namespace msg = orvex::dbmsg;

TCVBlobStream::TCVBlobStream(TBlobField* field, TCorvaneDataSet& dataSet, TBlobStreamMode mode)
    : field_(field), fieldNo_(dataSet.TableFieldNo(field)), dataSet_(dataSet) {
  bool useTable = false;
  bool useSaved = false;
  if (dataSet_.table_) buffer_ = dataSet_.FieldBufferForRead(useTable, useSaved);
  if (buffer_ == nullptr) return;
  if (mode != TBlobStreamMode::Read) {
    if (field_->ReadOnly) msg::DatabaseError(msg::kFieldReadOnly, {field_->DisplayName()});
    if (!IsEditMode(dataSet_.State())) msg::DatabaseError(msg::kNotEditing);
  }
  if (mode == TBlobStreamMode::Write) {
    modified_ = true;
    return;
  }
  ReadMemo();
}

TCVBlobStream::~TCVBlobStream() {
  if (!modified_ || buffer_ == nullptr || !IsEditMode(dataSet_.State()) || !dataSet_.table_) return;
  try {
    StoreMemo();
  } catch (const std::exception& e) {
    dataSet_.MemoStreamFailed(e.what());
  }
}

bool TCVBlobStream::Translates() const {
  // Binary blob content is never translated, whatever the flag says.
  return field_->DataType() == TFieldType::Memo && field_->Transliterate;
}

void TCVBlobStream::ReadMemo() {
  DBFObject& table = *dataSet_.table_;
  const orvex::RecordImageScope use(table, buffer_);
  const std::size_t size = table.MemoSize(fieldNo_);
  if (size > 0) {
    std::string stored(size + 1, '\0');
    const std::size_t got = table.ReadMemo(fieldNo_, stored.data(), size);
    stored.resize(std::min(got, size));
    content_ = Translates() ? dataSet_.FromStored(stored) : stored;
  }
}

void TCVBlobStream::StoreMemo() {
  DBFObject& table = *dataSet_.table_;
  const std::string stored = Translates() ? dataSet_.ToStored(content_) : content_;
  {
    const orvex::RecordImageScope use(table, buffer_);
    // Always into fresh blocks: the stored record keeps its old text until
    // the post, so a cancelled edit loses nothing and other workstations
    // never read a half-made change.
    if (table.Version() == orvex::kVersionVisualFox) {
      table.SetNumberByNumber(fieldNo_, 0);
    } else {
      table.SetRawByNumber(fieldNo_, std::string_view(""));
    }
    table.WriteMemo(fieldNo_, stored.data(), stored.size());
  }
  field_->Modified = true;
  dataSet_.DataEvent(TDataEvent::FieldChange, field_);
}

std::int64_t TCVBlobStream::Read(void* buffer, std::int64_t count) {
  const auto size = static_cast<std::int64_t>(content_.size());
  if (count <= 0 || position_ >= size) return 0;
  const std::int64_t n = std::min(count, size - position_);
  std::memcpy(buffer, content_.data() + position_, static_cast<std::size_t>(n));
  // The content's terminating zero goes along when there is room for it; it
  // is not counted, so a caller never sees it as content.
  if (n < count) static_cast<char*>(buffer)[n] = '\0';
  position_ += n;
  return n;
}

std::int64_t TCVBlobStream::Write(const void* buffer, std::int64_t count) {
  if (count <= 0) return 0;
  const auto keep =
      static_cast<std::size_t>(std::min<std::int64_t>(position_, static_cast<std::int64_t>(content_.size())));
  content_.resize(keep);
  content_.resize(static_cast<std::size_t>(position_), '\0');
  content_.append(static_cast<const char*>(buffer), static_cast<std::size_t>(count));
  position_ = static_cast<std::int64_t>(content_.size());
  modified_ = true;
  return count;
}

std::int64_t TCVBlobStream::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t target = offset;
  if (origin == TSeekOrigin::Current) target = position_ + offset;
  if (origin == TSeekOrigin::End) target = static_cast<std::int64_t>(content_.size()) + offset;
  position_ = std::max<std::int64_t>(target, 0);
  return position_;
}

void TCVBlobStream::Truncate() {
  content_.clear();
  position_ = 0;
  modified_ = true;
}

std::unique_ptr<TStream> TCorvaneDataSet::CreateBlobStream(TField* field, TBlobStreamMode mode) {
  auto* blob = dynamic_cast<TBlobField*>(field);
  if (blob == nullptr) return TDataSet::CreateBlobStream(field, mode);
  return std::make_unique<TCVBlobStream>(blob, *this, mode);
}
