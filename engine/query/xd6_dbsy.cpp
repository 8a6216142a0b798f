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
#include "engine/query/xd6_trans.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_error.h"
#include "platform/ansi_locale.h"
#include "platform/sysutils.h"

namespace orvex {
namespace {

std::string TrimBlanks(std::string_view s) {
  const std::size_t first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = s.find_last_not_of(' ');
  return std::string(s.substr(first, last - first + 1));
}

std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string UpperExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return AnsiUpperCase(path.substr(dot));
}

// Index file names of a list: "," and ";" separate names outside double
// quotes, the quotes themselves are dropped, every name is trimmed and
// empty names are passed over.
std::vector<std::string> SplitIndexList(std::string_view list) {
  const std::size_t end = list.find_last_not_of(" ,;");
  list = end == std::string_view::npos ? std::string_view() : list.substr(0, end + 1);
  std::vector<std::string> names;
  std::string current;
  bool quoted = false;
  auto take = [&]() {
    std::string name = TrimBlanks(current);
    if (!name.empty()) names.push_back(std::move(name));
    current.clear();
  };
  for (const char c : list) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ',' || c == ';')) {
      take();
    } else {
      current += c;
    }
  }
  take();
  return names;
}

// Field names of a ";"-separated list, trimmed, empty ones passed over.
std::vector<std::string> SplitFieldList(std::string_view list) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  while (pos <= list.size()) {
    const std::size_t end = std::min(list.find(';', pos), list.size());
    std::string name = TrimBlanks(list.substr(pos, end - pos));
    if (!name.empty()) names.push_back(std::move(name));
    pos = end + 1;
  }
  return names;
}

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

// The master tag and read-ahead state, put back when a scan ends (also by
// an exception).
struct XDO_dBHandler::ViewState {
  explicit ViewState(XDO_dBHandler& handler)
      : owner(handler), master(handler.master_), readAhead(handler.readAheadOn_) {}
  ~ViewState() {
    owner.master_ = master;
    owner.SwitchReadAhead(readAhead);
  }
  ViewState(const ViewState&) = delete;
  ViewState& operator=(const ViewState&) = delete;

  XDO_dBHandler& owner;
  XDobjIndexTag* master;
  bool readAhead;
};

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
  try {
    if (!RecordModified()) {
      windowStart_ = windowEnd_ = -1;
      XDO_dBaseFld::GoTo(RecNo());
      TakeTableFlags();
    }
    master_->ReleasePath();
    master_->SyncToRecord(RecNo());
  } catch (...) {
    ReleaseIndexes();
    throw;
  }
  ReleaseIndexes();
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
  const bool readAhead = readAheadOn_;
  bool reached = false;
  try {
    reached = GoToNaturalOrTag(n);
  } catch (...) {
    SwitchReadAhead(readAhead);
    throw;
  }
  SwitchReadAhead(readAhead);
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
    const bool readAhead = readAheadOn_;
    SwitchReadAhead(false);
    try {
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
    } catch (...) {
      SwitchReadAhead(readAhead);
      throw;
    }
    SwitchReadAhead(readAhead);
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
  LockIndexes();
  try {
    XDO_dBaseFld::Append();
  } catch (...) {
    ReleaseIndexes();
    throw;
  }
  ReleaseIndexes();
}

void XDO_dBHandler::WriteRecord(int n) {
  outside_ = false;
  CheckIndexesWritable();
  LockIndexes();
  try {
    XDO_dBaseFld::WriteRecord(n);
  } catch (...) {
    ReleaseIndexes();
    throw;
  }
  ReleaseIndexes();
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
    const bool memo = type == 'M' || type == 'G' || (type == 'B' && Version() != 0x30);
    if (!memo || other.FieldType(n) != type) continue;
    // The block number copied belongs to this table's memo file: the other
    // table's field starts without one, so a new block is taken there.
    if (other.Version() == 0x30) {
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

// ---------------------------------------------------------------------------
// Index files
// ---------------------------------------------------------------------------

XDobjIndexFile* XDO_dBHandler::IndexFile(int slot) const {
  if (slot < 1 || static_cast<std::size_t>(slot) > slots_.size()) return nullptr;
  return slots_[static_cast<std::size_t>(slot - 1)].get();
}

std::string XDO_dBHandler::IndexFileName(std::string_view name) const {
  std::string full = orvex::TrimBlanks(name);
  if (full.find_first_of("/\\") == std::string::npos) full = orvex::DirectoryPart(FileName()) + full;
  return orvex::DefaultExtension(orvex::ExpandFileName(full), ".ndx");
}

int XDO_dBHandler::FindIndexFile(const std::string& fullName) const {
  const std::string wanted = orvex::AnsiUpperCase(fullName);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i] && orvex::AnsiUpperCase(slots_[i]->Disk().FileName()) == wanted)
      return static_cast<int>(i) + 1;
  }
  return 0;
}

int XDO_dBHandler::AddIndexFile(std::unique_ptr<XDobjIndexFile> file) {
  if (slots_.size() >= static_cast<std::size_t>(kMaxIndexFiles)) return -1;
  slots_.push_back(std::move(file));
  return static_cast<int>(slots_.size());
}

std::unique_ptr<XDobjIndexFile> XDO_dBHandler::OpenIndexFormat(const std::string& fullName) {
  if (orvex::UpperExtension(fullName) == ".CDX") return XDobjCDXFile::Open(this, fullName);
  return nullptr;  // NTX, MDX and NDX files are not read by this engine
}

int XDO_dBHandler::OpenIndexFile(std::string_view name) {
  const std::string full = IndexFileName(name);
  if (FindIndexFile(full) > 0) return -1;
  std::unique_ptr<XDobjIndexFile> file = OpenIndexFormat(full);
  if (!file) throw ECorvaneError(FileMessage("File %s could not be found", full));
  if (file->Corrupted()) throw ECorvaneError(FileMessage("Index file %s is corrupted", full));
  file->TableExact = &Exact;
  file->Exact = Exact;
  file->SetLockProtocol(LockProtocol());
  if (AddIndexFile(std::move(file)) < 0) {
    throw ECorvaneError(FileMessage("Too many index files are open for Table %s", FileName()));
  }
  return 0;
}

int XDO_dBHandler::OpenIndexes(std::string_view list, std::string_view tagName) {
  CloseIndexes();
  const std::vector<std::string> names = orvex::SplitIndexList(list);
  if (names.empty()) return 1;
  int result = 1;
  for (const std::string& name : names) {
    result = OpenIndexFile(name);
    if (result == -1) break;
  }
  if (result == 0) SelectTag(tagName, true);
  return result;
}

void XDO_dBHandler::CloseIndexes() {
  master_ = nullptr;
  masterName_.clear();
  slots_.clear();
}

XDobjIndexTag* XDO_dBHandler::TagByNumber(int n) const {
  if (n <= 0) return nullptr;
  std::size_t left = static_cast<std::size_t>(n);
  for (const auto& file : slots_) {
    if (!file) continue;
    if (left <= file->TagCount()) return file->TagAt(left - 1);
    left -= file->TagCount();
  }
  return nullptr;
}

XDobjIndexTag* XDO_dBHandler::FindTagInFiles(std::string_view name, int* slot) const {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i]) continue;
    if (XDobjIndexTag* tag = slots_[i]->FindTag(name)) {
      if (slot) *slot = static_cast<int>(i) + 1;
      return tag;
    }
  }
  return nullptr;
}

int XDO_dBHandler::SelectTag(std::string_view name, bool keepPosition) {
  const std::string trimmed = orvex::TrimBlanks(name);
  if (trimmed.empty()) {
    ClearRange();
    if (master_) master_->ReleasePath();
    master_ = nullptr;
    masterName_.clear();
    SwitchReadAhead(true);
    if (!keepPosition) GoTo(kFirst);
    return 0;
  }
  const std::string upper = orvex::AnsiUpperCase(trimmed);
  int slot = 0;
  XDobjIndexTag* tag = FindTagInFiles(upper, &slot);
  if (!tag) throw ECorvaneError(Format("Cannot find index tag %s", {std::string(name)}));
  ClearRange();
  if (master_) master_->ReleasePath();
  SwitchReadAhead(false);
  masterName_ = upper;
  master_ = tag;
  master_->ReloadPath(orvex::ReloadMode::FollowRecord);
  if (keepPosition && RecNo() >= 1) {
    GoTo(RecNo());
    if (!outside_) return slot;
  }
  GoTo(kFirst);
  return slot;
}

void XDO_dBHandler::ReindexAll() {
  XDobjIndexTag* const master = master_;
  const bool readAhead = readAheadOn_;
  master_ = nullptr;
  SetTableState(kStateReindexing);
  SwitchReadAhead(true);
  try {
    for (auto& file : slots_) {
      if (file) file->Reindex();
    }
  } catch (...) {
    SetTableState(kStateNormal);
    SwitchReadAhead(readAhead);
    masterName_.clear();
    throw;
  }
  SetTableState(kStateNormal);
  SwitchReadAhead(readAhead);
  master_ = master;
  if (master_) master_->ReloadPath(orvex::ReloadMode::FirstKey);
  GoTo(kFirst);
}

// ---------------------------------------------------------------------------
// Find and ranges
// ---------------------------------------------------------------------------

bool XDO_dBHandler::Find(std::string_view key) {
  XDobjIndexKeyData value;
  value.SetText(key);
  value.RecNo = -1;
  return FindKeyValue(value);
}

bool XDO_dBHandler::FindKeyValue(const XDobjIndexKeyData& key) {
  found_ = false;
  if (RecordCount() == 0) RefreshHeader();
  if (RecordCount() == 0) return false;
  const bool clip = LockProtocol() == TxdLokProtocol::ClipLock;
  if (clip) LockIndexes();
  try {
    if (!master_) {
      GoTo(kLast);
      eof_ = true;
    } else {
      const std::int64_t r = master_->FindKey(key);
      if (r > 0 && r <= std::numeric_limits<int>::max()) {
        XDO_dBaseFld::GoTo(static_cast<int>(r));
        TakeTableFlags();
        outside_ = false;
        positioned_ = !bof_ && !eof_;
        PassHiddenRecords();
        if (!eof_) found_ = MatchesCurrentKey(key);
        if (!found_ && !Near) {
          GoTo(kLast);
          eof_ = true;
        }
      } else if (master_->Eof() || !Near) {
        GoTo(kLast);
        eof_ = true;
      } else {
        const std::int64_t next = master_->GoToKey(kCurrent);
        GoTo(next >= 1 && next <= std::numeric_limits<int>::max() ? static_cast<int>(next) : 0);
        PassHiddenRecords();
      }
    }
  } catch (...) {
    if (clip) ReleaseIndexes();
    throw;
  }
  if (clip) ReleaseIndexes();
  return found_;
}

// A search ends on the first record at or after its key that the view
// shows: deleted records (unless shown), records IsVisible refuses and, with
// the filter active, records outside the filter set are passed over.
void XDO_dBHandler::PassHiddenRecords() {
  while (
      !eof_ && !bof_ &&
      ((IsDeleted() && !UseDeleted) || !IsVisible() || (filterActive_ && !filterSet_->Contains(RecNo())))) {
    Skip(1);
  }
}

// The search key in the tag's key form against the tag's current key: equal,
// or (exact flag clear) a proper beginning of it.
bool XDO_dBHandler::MatchesCurrentKey(const XDobjIndexKeyData& key) {
  XDobjIndexKeyData search;
  search.AssignEntry(key);
  master_->EncodeKey(search, true);
  return search.Compare(master_->CurrentKey(), nullptr, nullptr, Exact ? -1 : 0) == 0;
}

std::int64_t XDO_dBHandler::FindInTag(std::string_view tagName, std::string_view key) {
  const bool clip = LockProtocol() == TxdLokProtocol::ClipLock;
  if (clip) LockIndexes();
  std::int64_t result = -1;
  try {
    if (XDobjIndexTag* tag = FindTagInFiles(orvex::TrimBlanks(tagName), nullptr)) {
      XDobjIndexKeyData value;
      value.SetText(key);
      value.RecNo = -1;
      result = tag->LookupKey(value);
    }
  } catch (...) {
    if (clip) ReleaseIndexes();
    throw;
  }
  if (clip) ReleaseIndexes();
  return result;
}

bool XDO_dBHandler::SetRange(std::string_view low, std::string_view high, bool partialHigh,
                             bool highEqualTested, bool lowIncluded) {
  if (!master_) return false;
  const bool changed = master_->SetRange(low, high, partialHigh, highEqualTested, lowIncluded);
  if (changed) GoTo(kFirst);
  if (bof_) BlankRecord();
  return changed;
}

void XDO_dBHandler::ClearRange() {
  if (master_) master_->SetRange({}, {}, false, false, false);
}

// ---------------------------------------------------------------------------
// Filter
// ---------------------------------------------------------------------------

bool XDO_dBHandler::FilterAccepts() {
  orvex::ExpValue value;
  return filterExp_->Evaluate(value) == TxdExpType::Boolean && value.Boolean();
}

void XDO_dBHandler::SetFilterActive(bool on) {
  filterRequested_ = on;
  filterActive_ = on && filterExp_ && filterExp_->OperandCount() > 0 && filterSet_;
}

void XDO_dBHandler::SetFilter(std::string_view text, bool caseInsensitive, bool partialCompare) {
  const bool requested = filterRequested_;
  filterActive_ = false;
  if (!filterSet_) filterSet_ = std::make_unique<TxdHugeSet>();
  if (text.empty()) {
    filterExp_.reset();
    filterText_.clear();
    filterBuilt_ = false;
  } else {
    if (!filterExp_) filterExp_ = std::make_unique<TxdExpHandler>(ExpLink());
    const bool same = filterBuilt_ && text == filterText_ && caseInsensitive == filterExp_->CaseInsensitive &&
                      partialCompare == filterExp_->PartialCompare;
    if (!same) {
      // A failure below leaves the text held but not built, so the same
      // text set again is built (and refused) again.
      filterText_ = text;
      filterBuilt_ = false;
      filterSet_->ClearAll();
      filterExp_->CaseInsensitive = caseInsensitive;
      filterExp_->PartialCompare = partialCompare;
      filterExp_->SetExpression(text);
      orvex::ExpValue probe;
      if (filterExp_->Evaluate(probe) != TxdExpType::Boolean) {
        throw ECorvaneError("Filter expression must return boolean result");
      }
      BuildFilterSet(true);
      filterBuilt_ = true;
    }
  }
  SetFilterActive(requested);
}

void XDO_dBHandler::RefreshFilter() {
  if (!filterActive_) return;
  filterActive_ = false;
  filterSet_->ClearAll();
  BuildFilterSet(false);
  SetFilterActive(true);
}

// Evaluates the filter on every record the view (without the filter)
// shows: in natural order through the read-ahead window, or in the master
// tag's order when it has a range (setMasterAside false: whenever there is
// a master tag). Returns to the record that was current.
void XDO_dBHandler::BuildFilterSet(bool setMasterAside) {
  const int saved = RecNo();
  {
    ViewState view(*this);
    if (!master_ || (setMasterAside && !master_->HasRange())) {
      master_ = nullptr;
      SwitchReadAhead(true);
    }
    ++filterBuilds_;
    GoTo(kFirst);
    while (!eof_ && !bof_) {
      if (FilterAccepts()) filterSet_->Include(RecNo());
      GoTo(kNext);
    }
  }
  GoTo(saved);
}

// ---------------------------------------------------------------------------
// Locate
// ---------------------------------------------------------------------------

// The first tag whose key is made of the wanted fields in their order: the
// master tag first, then every tag without a FOR condition.
XDobjIndexTag* XDO_dBHandler::TagForFields(const std::string& wanted) const {
  auto fits = [&wanted](XDobjIndexTag* tag) {
    if (!tag || !tag->KeyEvaluator()) return false;
    if (auto* cdx = dynamic_cast<XDobjCDXTag*>(tag); cdx && cdx->GeneralCollation()) return false;
    std::string names = tag->KeyEvaluator()->GetFieldNames(17);
    if (names.empty() || names.back() != ';') names += ';';
    std::replace(names.begin(), names.end(), '+', ';');
    std::replace(names.begin(), names.end(), '-', ';');
    return orvex::AnsiUpperCase(names.substr(0, wanted.size())) == wanted;
  };
  if (fits(master_)) return master_;
  for (int n = 1;; ++n) {
    XDobjIndexTag* tag = TagByNumber(n);
    if (!tag) return nullptr;
    if (!tag->HasFor() && fits(tag)) return tag;
  }
}

bool XDO_dBHandler::Locate(std::string_view fieldList, const orvex::FieldValues& values, int start,
                           bool partial, bool caseInsensitive) {
  GoTo(kFirst);
  if (bof_) return false;
  std::string image;
  FillFromValues(image, fieldList, values);
  const std::vector<std::string> names = orvex::SplitFieldList(fieldList);
  if (names.empty()) return false;
  // A master tag with a range is the view being searched: its order and
  // range are scanned. Otherwise a tag of the searched fields, when there is
  // one, is searched instead of the table.
  const bool ranged = master_ && master_->HasRange();
  XDobjIndexTag* chosen = nullptr;
  if (!ranged) {
    std::string wanted;
    for (const std::string& name : names) wanted += orvex::AnsiUpperCase(name) + ";";
    chosen = TagForFields(wanted);
  }
  bool found = false;
  {
    ViewState view(*this);
    if (!ranged) master_ = chosen;
    if (chosen && start == 0) {
      TxdVariant key;
      UseRecordImage(image.data());
      try {
        chosen->KeyEvaluator()->EvaluateTo(key);
      } catch (...) {
        UseRecordImage(nullptr);
        throw;
      }
      UseRecordImage(nullptr);
      XDobjIndexKeyData search;
      search.Assign(key);
      search.RecNo = -1;
      Exact = !partial;
      Near = false;
      found = FindKeyValue(search);
    } else {
      found = LocateByScan(names, image, start, partial, caseInsensitive);
    }
  }
  if (found) GoTo(RecNo());
  return found;
}

bool XDO_dBHandler::LocateByScan(const std::vector<std::string>& names, std::string& image, int start,
                                 bool partial, bool caseInsensitive) {
  if (!master_ || !master_->HasRange()) {
    master_ = nullptr;
    SwitchReadAhead(true);
  }
  auto form = [&](std::string text) { return caseInsensitive ? OemUpper(text, OemTranslate()) : text; };
  std::vector<std::string> wanted;
  UseRecordImage(image.data());
  try {
    for (const std::string& name : names) wanted.push_back(form(TextByName(name)));
  } catch (...) {
    UseRecordImage(nullptr);
    throw;
  }
  UseRecordImage(nullptr);
  if (start != 0) {
    GoTo(start);
    GoTo(kNext);
  } else {
    GoTo(kFirst);
  }
  while (!eof_ && !bof_) {
    bool all = true;
    for (std::size_t i = 0; all && i < names.size(); ++i) {
      const std::string text = form(TextByName(names[i]));
      if (partial && i + 1 == names.size()) {
        all = text.size() >= wanted[i].size() && text.compare(0, wanted[i].size(), wanted[i]) == 0;
      } else {
        all = text == wanted[i];
      }
    }
    if (all) return true;
    GoTo(kNext);
  }
  return false;
}
