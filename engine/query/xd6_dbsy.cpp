// The table handler (see xd6_dbsy.h for the state it owns and its
// invariants).
//
// Read-ahead window, for offsets at or after the header length:
//
//   situation                                   action
//   record not wholly inside [start, end)       refill from its offset
//   offset at or after the end after a refill   0 bytes read (end of file)
//   otherwise                                   copy from the window
//
// Writes go to the file; a write wholly inside the window is copied into it,
// one that overlaps it only in part empties it. A record asked for by its
// number is always read from the file, so that an edit starts from the
// stored record even when another workstation changed it since the window
// was filled.
#include "engine/query/xd6_dbsy.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/query/xd6_sql.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_guard.h"
#include "platform/ansi_locale.h"
#include "platform/sysutils.h"

namespace orvex {
namespace {

// The lowest number of set in [from, to], or 0.
std::int64_t LowestIn(const TxdHugeSet& set, std::int64_t from, std::int64_t to) {
  for (std::int64_t r = std::max<std::int64_t>(from, 1); r <= to; ++r) {
    if (set.Contains(r)) return r;
  }
  return 0;
}

// The highest number of set in [1, from], or 0.
std::int64_t HighestIn(const TxdHugeSet& set, std::int64_t from) {
  for (std::int64_t r = from; r >= 1; --r) {
    if (set.Contains(r)) return r;
  }
  return 0;
}

// Whether the tag's current key lies inside its range (the tests GoToKey
// applies after every move).
bool CurrentKeyInRange(const XDobjIndexTag& tag) {
  const IndexRange& range = tag.Range();
  const XDobjIndexKeyData& key = tag.CurrentKey();
  if (range.HasHigh && range.High.Compare(key, nullptr, nullptr, range.PartialHigh ? 0 : -1) < 0)
    return false;
  if (range.HasLow && key.Compare(range.Low, nullptr, nullptr, -1) < 0) return false;
  return true;
}

}  // namespace
}  // namespace orvex

using orvex::FileMessage;
using orvex::Format;

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

XDO_dBHandler::XDO_dBHandler(const std::string& name, bool shared, bool readWrite,
                             const std::string& password)
    : XDO_dBaseFld(name, shared, readWrite, password) {
  slots_.reserve(kMaxIndexFiles);
}

XDO_dBHandler::~XDO_dBHandler() {
  filterSet_.reset();
  filterExp_.reset();
  master_ = nullptr;
  for (auto& slot : slots_) slot.reset();  // index files write their paths here
  window_.clear();
}

// ---------------------------------------------------------------------------
// Read-ahead window
// ---------------------------------------------------------------------------

void XDO_dBHandler::SetReadAhead(bool on) {
  if (on) {
    SwitchReadAhead(true);
    return;
  }
  SwitchReadAhead(false);
  std::vector<char>().swap(window_);
}

// Turning the window on (when allowed) empties it; turning it off keeps the
// allocation for the next scan.
void XDO_dBHandler::SwitchReadAhead(bool on) {
  if (on == readAheadOn_) return;
  windowStart_ = windowEnd_ = -1;
  if (!on) {
    readAheadOn_ = false;
    return;
  }
  if (!ReadAheadAllowed) return;
  if (window_.empty()) {
    const std::size_t length = static_cast<std::size_t>(RecordLength());
    window_.resize(std::max(length, kReadAheadBytes / length * length));
  }
  readAheadOn_ = true;
}

void XDO_dBHandler::FillWindow(std::int64_t offset) {
  windowStart_ = windowEnd_ = -1;
  const std::size_t got = XDO_dBaseFld::ReadAt(offset, window_.data(), window_.size());
  windowStart_ = offset;
  windowEnd_ = offset + static_cast<std::int64_t>(got);
}

std::size_t XDO_dBHandler::ReadAt(std::int64_t offset, void* buffer, std::size_t length) {
  if (!readAheadOn_ || offset < HeaderLength() || length > window_.size()) {
    return XDO_dBaseFld::ReadAt(offset, buffer, length);
  }
  const std::int64_t end = offset + static_cast<std::int64_t>(length);
  if (windowStart_ < 0 || offset < windowStart_ || end > windowEnd_) FillWindow(offset);
  if (offset >= windowEnd_) return 0;
  const std::size_t count = static_cast<std::size_t>(std::min(end, windowEnd_) - offset);
  std::memcpy(buffer, window_.data() + (offset - windowStart_), count);
  return count;
}

void XDO_dBHandler::WriteAt(std::int64_t offset, const void* buffer, std::size_t length) {
  XDO_dBaseFld::WriteAt(offset, buffer, length);
  if (windowStart_ < 0) return;
  const std::int64_t end = offset + static_cast<std::int64_t>(length);
  if (offset >= windowStart_ && end <= windowEnd_) {
    std::memcpy(window_.data() + (offset - windowStart_), buffer, length);
  } else if (offset < windowEnd_ && end > windowStart_) {
    windowStart_ = windowEnd_ = -1;
  }
}

// ---------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------

void XDO_dBHandler::TakeTableFlags() {
  bof_ = XDO_dBaseDBF::Bof();
  eof_ = XDO_dBaseDBF::Eof();
}

bool XDO_dBHandler::IsVisible() {
  return true;
}

bool XDO_dBHandler::Acceptable() {
  return (!IsDeleted() || UseDeleted) && IsVisible();
}

// The code that continues a navigation past a record that is not acceptable.
int XDO_dBHandler::ContinuationCode(int target) const {
  if (target == kCurrent || target == kFirst) return kNext;
  if (target == kLast) return kPrevious;
  return target;
}

// Moves the master tag until it reaches a record of the filter set (when
// the filter is active) or an end; the record number reached, 0 at an end.
int XDO_dBHandler::StepMasterTag(int code, int continuation) {
  SwitchReadAhead(false);
  for (;;) {
    const std::int64_t r = master_->GoToKey(code);
    bof_ = master_->Bof();
    eof_ = master_->Eof();
    code = continuation;
    if (bof_ || eof_) return 0;
    if (r < 1 || r > std::numeric_limits<int>::max()) master_->File()->RaiseCorrupted();
    if (!filterActive_ || filterSet_->Contains(r)) return static_cast<int>(r);
  }
}

// The record the filter set gives for a navigation code without a master
// tag; kCurrent stays kCurrent. Sets BOF or EOF when there is none.
int XDO_dBHandler::StepFilterSet(int code) {
  const std::int64_t highest = filterSet_->Max();
  if (highest < 1) {
    bof_ = eof_ = true;
    return 0;
  }
  std::int64_t r = 0;
  switch (code) {
    case kFirst:
      r = orvex::LowestIn(*filterSet_, 1, highest);
      if (r == 0) eof_ = true;
      break;
    case kLast:
      r = orvex::HighestIn(*filterSet_, highest);
      if (r == 0) bof_ = true;
      break;
    case kNext:
      r = orvex::LowestIn(*filterSet_, std::int64_t{RecNo()} + 1, highest);
      if (r == 0) eof_ = true;
      break;
    case kPrevious:
      r = orvex::HighestIn(*filterSet_, std::min<std::int64_t>(std::int64_t{RecNo()} - 1, highest));
      if (r == 0) bof_ = true;
      break;
    default:
      return kCurrent;
  }
  return static_cast<int>(r);
}

// The loop of GoTo: true when it ended on a record read (a blanked buffer
// or an end reached is no record).
bool XDO_dBHandler::GoToNaturalOrTag(int target) {
  const bool isCode = target < 0;
  const int continuation = ContinuationCode(target);
  int code = target;
  for (;;) {
    int read = code;
    if (master_ && code < 0) {
      read = StepMasterTag(code, continuation);
    } else if (filterActive_ && code < 0) {
      read = StepFilterSet(code);
    }
    if (bof_ || eof_) return false;
    XDO_dBaseFld::GoTo(read);
    TakeTableFlags();
    if (read >= 0 && (read == 0 || read > RecordCount())) {
      BlankRecord();
      return false;
    }
    if (bof_ || eof_) return false;
    if (!isCode || Acceptable()) return RecNo() >= 1;
    code = continuation;
  }
}

// The current record was reached by its number (or again without a tag):
// tell whether the view would show it.
void XDO_dBHandler::CheckPositionInView() {
  if (master_) {
    if (master_->SyncToRecord(RecNo()) != RecNo() && IsShared()) SyncUnderIndexLock();
    if (master_->CurrentKey().RecNo != RecNo() || !orvex::CurrentKeyInRange(*master_)) outside_ = true;
  }
  if (filterActive_ && !outside_ && !filterSet_->Contains(RecNo())) outside_ = true;
}

// The record was read without a lock, and another workstation writes a
// record first and its keys after, both under its index locks: a record
// whose key the master tag lacks may be one whose keys are still on their
// way. Once those locks are had, the record and its keys agree, so both are
// read again. A lock that cannot be had leaves the record outside the view.
void XDO_dBHandler::SyncUnderIndexLock() {
  try {
    LockIndexes();
  } catch (const ECorvaneError&) {
    return;
  }
  orvex::ReleaseAtExit locks([this] { ReleaseIndexes(); });
  if (!RecordModified()) {
    windowStart_ = windowEnd_ = -1;
    XDO_dBaseFld::GoTo(RecNo());
    TakeTableFlags();
  }
  master_->ReleasePath();
  master_->SyncToRecord(RecNo());
  locks.Release();
}

// Another workstation changed the master tag's file since this one read it:
// the cached path is stale and is read again, following the current record.
// The key followed is that of the current record as stored now (unless the
// buffer holds changes of this workstation): the other workstation may have
// changed the record itself, and the buffer in use need not hold the current
// record at all (the record set fills buffers of its own, a fresh one zeros).
void XDO_dBHandler::CheckForeignIndexChanges() {
  if (!master_ || !master_->File()->ChangedByOthers()) return;
  master_->ReleasePath();
  if (RecNo() >= 1 && RecNo() <= RecordCount() && !RecordModified()) {
    windowStart_ = windowEnd_ = -1;
    XDO_dBaseFld::GoTo(RecNo());
    TakeTableFlags();
  }
  master_->ReloadPath(orvex::ReloadMode::FollowRecord);
}

void XDO_dBHandler::GoTo(int n) {
  if (TableState() != kStateNormal) {
    XDO_dBaseFld::GoTo(n);
    TakeTableFlags();
    return;
  }
  outside_ = positioned_ = false;
  bof_ = eof_ = false;
  if (n > 0) windowStart_ = windowEnd_ = -1;
  if (master_ && (n == kCurrent || n == kNext || n == kPrevious)) CheckForeignIndexChanges();
  bool reached = false;
  {
    const auto readAhead = ReadAheadKept();
    reached = GoToNaturalOrTag(n);
  }
  positioned_ = reached && !bof_ && !eof_;
  if (positioned_ && (n >= 0 || (n == kCurrent && !master_))) CheckPositionInView();
  if (LockProtocol() == TxdLokProtocol::ClipLock) ReleaseIndexes();
}

void XDO_dBHandler::Skip(int n) {
  if (n == 0) {
    GoTo(kCurrent);
    return;
  }
  if (filterRequested_ || !UseDeleted) {
    const int code = n > 0 ? kNext : kPrevious;
    const std::int64_t steps = n > 0 ? std::int64_t{n} : -std::int64_t{n};
    for (std::int64_t i = 0; i < steps; ++i) {
      GoTo(code);
      if (bof_ || eof_) break;
    }
    return;
  }
  SkipDirect(n);
}

// Deleted records shown and no filter: every record is acceptable, so the
// target is reached without reading the records in between.
void XDO_dBHandler::SkipDirect(int n) {
  const bool forward = n > 0;
  const std::int64_t steps = forward ? std::int64_t{n} : -std::int64_t{n};
  outside_ = positioned_ = false;
  bof_ = eof_ = false;
  bool ranOff = false;
  if (master_) {
    CheckForeignIndexChanges();
    const auto readAhead = ReadAheadKept();
    SwitchReadAhead(false);
    if (RecNo() >= 1) master_->SyncToRecord(RecNo());
    std::int64_t r = master_->CurrentKey().RecNo;
    for (std::int64_t i = 0; i < steps; ++i) {
      r = master_->GoToKey(forward ? kNext : kPrevious);
      if (master_->Bof() || master_->Eof()) {
        r = master_->GoToKey(forward ? kLast : kFirst);
        ranOff = true;
        break;
      }
    }
    if (r > std::numeric_limits<int>::max()) master_->File()->RaiseCorrupted();
    if (r >= 1) {
      XDO_dBaseFld::GoTo(static_cast<int>(r));
      TakeTableFlags();
    } else {
      bof_ = eof_ = true;
    }
  } else {
    if (RecordCount() == 0) RefreshHeader();
    if (RecordCount() == 0) {
      bof_ = eof_ = true;
      return;
    }
    std::int64_t target = std::int64_t{RecNo()} + n;
    if (target > RecordCount()) {
      target = RecordCount();
      ranOff = forward;
    } else if (target < 1) {
      target = 1;
      ranOff = !forward;
    }
    XDO_dBaseFld::GoTo(static_cast<int>(target));
    TakeTableFlags();
  }
  if (ranOff) {
    if (forward)
      eof_ = true;
    else
      bof_ = true;
  }
  positioned_ = !bof_ && !eof_ && RecNo() >= 1;
}

// ---------------------------------------------------------------------------
// Writes
// ---------------------------------------------------------------------------

bool XDO_dBHandler::LockIndexes() {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i]) continue;
    try {
      slots_[i]->LockIndex();
    } catch (const ECorvaneError&) {
      for (std::size_t j = 0; j < i; ++j) {
        if (slots_[j]) slots_[j]->UnlockIndex();
      }
      throw ECorvaneError(FileMessage("Could not lock indexes for Table %s", FileName()));
    }
  }
  return true;
}

void XDO_dBHandler::ReleaseIndexes() {
  for (auto& file : slots_) {
    if (file) file->UnlockIndex();
  }
}

// A tag this program cannot maintain must refuse the write before the
// record reaches the file, not after.
void XDO_dBHandler::CheckIndexesWritable() {
  for (auto& file : slots_) {
    if (auto* cdx = dynamic_cast<XDobjCDXFile*>(file.get())) cdx->CheckMaintainable();
  }
}

void XDO_dBHandler::Append() {
  outside_ = false;  // the flag speaks of the new record from here on
  CheckIndexesWritable();
  orvex::IndexesLockScope locks(*this);
  XDO_dBaseFld::Append();
  locks.Release();
}

void XDO_dBHandler::WriteRecord(int n) {
  outside_ = false;
  CheckIndexesWritable();
  orvex::IndexesLockScope locks(*this);
  XDO_dBaseFld::WriteRecord(n);
  locks.Release();
}

void XDO_dBHandler::StatusNotify(int code, int recordNumber) {
  if (code == kStatusAfterWrite) {
    AfterRecordWritten(recordNumber);
  } else if (code == kStatusFlushed) {
    AfterFlush();
  }
  XDO_dBaseFld::StatusNotify(code, recordNumber);
}

// Status 7: the record in the buffer was written (recordNumber 0: appended).
void XDO_dBHandler::AfterRecordWritten(int recordNumber) {
  const int rec = RecNo();
  if (filterExp_ && filterExp_->OperandCount() > 0 && filterSet_) {
    filterSet_->Include(rec, FilterAccepts() ? TxdHugeSet::Operation::Add : TxdHugeSet::Operation::Remove);
  }
  for (auto& file : slots_) {
    if (file) file->UpdateKeys(rec, recordNumber == 0);
  }
  // The written record is the current one, whatever the view: neither end
  // is reached (a tag's own flags may still tell of an earlier move).
  bof_ = eof_ = false;
  if (master_ && (master_->SyncToRecord(rec) != rec || !orvex::CurrentKeyInRange(*master_))) outside_ = true;
  if (filterActive_ && !outside_ && !filterSet_->Contains(rec)) outside_ = true;
}

// Status 8: the table was flushed; the index files follow, and the master
// tag's path is read again from the file.
void XDO_dBHandler::AfterFlush() {
  if (master_) master_->ReleasePath();
  for (auto& file : slots_) {
    if (!file) continue;
    if (auto* cdx = dynamic_cast<XDobjCDXFile*>(file.get())) cdx->WritePendingCounter();
    file->Disk().Flush();
  }
  outside_ = false;
  if (master_) {
    master_->ReloadPath(orvex::ReloadMode::FollowRecord);
    if (master_->CurrentKey().RecNo != RecNo()) outside_ = true;
  }
}

void XDO_dBHandler::SetLockProtocol(TxdLokProtocol protocol) {
  XDO_dBaseFld::SetLockProtocol(protocol);
  for (auto& file : slots_) {
    if (file) file->SetLockProtocol(protocol);
  }
}

bool XDO_dBHandler::HasIndexes() {
  return !slots_.empty();
}

void XDO_dBHandler::SetPassword(const std::string& password) {
  if (password.empty() && !IsEncrypted()) return;
  throw ECorvaneEncryption(FileMessage("Changing the password of %s is not supported", FileName()));
}

// ---------------------------------------------------------------------------
// Renaming and copying
// ---------------------------------------------------------------------------

bool XDO_dBHandler::RenameTo(const std::string& newName) {
  const std::string oldBase = orvex::AnsiUpperCase(orvex::BaseFileName(FileName()));
  XDO_dBaseFld::RenameTo(newName);
  for (auto& file : slots_) {
    if (file && orvex::AnsiUpperCase(orvex::BaseFileName(file->Disk().FileName())) == oldBase) {
      file->RenameTo(FileName());
    }
  }
  return true;
}

void XDO_dBHandler::CopyRecordTo(XDO_dBaseFld& other) {
  // The copy is byte for byte over this record. A shorter target cannot hold
  // it; a longer one (an old layout imported into the current one) gets its
  // fields beyond this record blank, so no value of the record its buffer
  // held (a memo block number above all, which two records must never share)
  // passes into the copy.
  if (other.RecordLength() < RecordLength()) {
    throw ECorvaneError(
        Format("Record length of table %s does not match table %s", {other.FileName(), FileName()}));
  }
  if (other.RecordLength() > RecordLength()) {
    other.BlankRecord();
    std::memcpy(other.RecordBuffer(), RecordBuffer(), static_cast<std::size_t>(RecordLength()));
  } else {
    std::memcpy(other.RecordBuffer(), RecordBuffer(), static_cast<std::size_t>(RecordLength()) + 1);
  }
  for (int n = 1; HasMemo() && n <= FieldCount(); ++n) {
    const char type = FieldType(n);
    const bool memo = type == 'M' || type == 'G' || (type == 'B' && Version() != orvex::kVersionVisualFox);
    if (!memo || other.FieldType(n) != type) continue;
    // The block number copied belongs to this table's memo file: the other
    // table's field starts without one, so a new block is taken there.
    if (other.Version() == orvex::kVersionVisualFox) {
      other.SetNumberByNumber(n, 0);
    } else {
      other.SetRawByNumber(n, "");
    }
    const std::size_t size = MemoSize(n);
    if (size == 0) continue;
    std::string text(size, '\0');
    const std::size_t got = ReadMemo(n, text.data(), size);
    other.WriteMemo(n, text.data(), got);
  }
  other.Append();
}
