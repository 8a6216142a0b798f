// DBF tables: opening and checking the header, reading and writing single
// records, appending, header upkeep and the table-level locks (XDO_dBaseDBF).
// Typed field access on the current record (XDO_dBaseFld) is in
// xd6_dbf_fld.cpp. The file layout is described in xd6_dbf.h.
#include "engine/storage/xd6_dbf.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>

#include "engine/query/xd6_sql.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_memo.h"
#include "platform/ansi_locale.h"
#include "platform/blanks.h"
#include "platform/codepage.h"
#include "platform/scope_guard.h"
#include "platform/sysutils.h"

namespace orvex {

namespace {

// Fixed header and terminator; version 0x30 adds the 263-byte back-link area.
constexpr int kDescriptorAreaReserve = 33;
constexpr int kDescriptorAreaReserveVisualFox = 296;

bool KnownVersion(std::uint8_t v) {
  return v == kVersionDBase3 || v == kVersionDBase4 || v == kVersionVisualFox || v == kVersionDBase3Memo ||
         v == kVersionDBase4Memo || v == kVersionFoxMemo;
}

// Update stamp and date of a header write, from the local clock.
struct WriteTime {
  std::uint32_t stamp;
  int year;
  int month;
  int day;
};

WriteTime Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::uint32_t stamp =
      ((static_cast<std::uint32_t>(local.tm_hour) * 64 + static_cast<std::uint32_t>(local.tm_min)) * 64 +
       static_cast<std::uint32_t>(local.tm_sec)) *
          1024 +
      static_cast<std::uint32_t>(ms);
  return {stamp, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string AliasOf(const std::string& path) {
  const std::string base = BaseFileName(path);
  const std::string ansi = Utf8ToCp1251(base);
  return AnsiUpperCase(Cp1251ToUtf8(ansi) == base ? ansi : base);
}

}  // namespace

std::string FormatFieldNumber(double value, int width, int decimals) {
  if (value == 0) value = 0;  // no "-0"
  std::string text = FloatToStrFixed(value, decimals);
  if (DecimalSeparator != '.') std::replace(text.begin(), text.end(), DecimalSeparator, '.');
  if (static_cast<int>(text.size()) < width)
    text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

bool ParseFieldNumber(std::string_view text, double& value) {
  const std::string t(Trim(text));
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t n = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++n;
    return n;
  };
  const std::size_t start = (i < t.size() && (t[i] == '+' || t[i] == '-')) ? 1 : 0;
  i = start;
  std::size_t mantissa = digits();
  if (i < t.size() && t[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  if (i != t.size()) return false;
  const char* first = t.data() + (t[0] == '+' ? 1 : 0);
  const auto result = std::from_chars(first, t.data() + t.size(), value);
  return result.ec == std::errc() && std::isfinite(value);
}

}  // namespace orvex

using orvex::FileMessage;
using orvex::Format;

namespace {

// The layout every open table keeps to (see the header comment).
[[maybe_unused]] bool LayoutHolds(const XDO_dBaseDBF& table) {
  const int minimumHeader = table.Version() == orvex::kVersionVisualFox
                                ? orvex::kDescriptorAreaReserveVisualFox
                                : orvex::kDescriptorAreaReserve;
  if (table.HeaderLength() < minimumHeader || table.RecordLength() < 1) return false;
  int end = 1;
  for (int n = 1; n <= table.FieldCount(); ++n) {
    const TxdDBFFields* field = table.Field(n);
    if (field->Offset < end || field->Length < 0) return false;
    end = field->Offset + field->Length;
  }
  return end <= table.RecordLength();
}

}  // namespace

// ---------------------------------------------------------------------------
// XDO_dBaseDBF: opening
// ---------------------------------------------------------------------------

XDO_dBaseDBF::XDO_dBaseDBF(const std::string& name, bool shared, bool readWrite, const std::string& password)
    : XDO_DiskFile(orvex::DefaultExtension(name, ".DBF"), shared, readWrite) {
  if (!Exists()) throw ECorvaneError(FileMessage("File %s could not be found", FileName()));
  alias_ = orvex::AliasOf(FileName());
  SetLockProtocol(TxdLokProtocol::Default);
  OpenFile();
  EnableMappedReads();
  ReadFixedHeader();
  CheckHeader();
  CheckPassword(password);
  recordCount_ = CountRecords();
  ReadDescriptors();
  assert(LayoutHolds(*this));
  AllocateBuffers();
  CreateExpressionLink();
  tableState_ = kStateNormal;
  RefreshHeader();
  StatusNotify(kStatusOpened, 0);
}

XDO_dBaseDBF::~XDO_dBaseDBF() {
  try {
    tableLock_ = false;  // a header write is never deferred past the table's end
    if (headerDirty_ && IsReadWrite() && IsOpen()) {
      RefreshHeader();
      WriteHeader();
    }
  } catch (const std::exception&) {
    // A destructor cannot report; the records themselves are already written.
  }
  memo_.reset();
  link_.reset();
}

void XDO_dBaseDBF::ReadFixedHeader() {
  if (ReadAt(0, header_, orvex::kHeaderSize) < static_cast<std::size_t>(orvex::kHeaderSize)) {
    throw ECorvaneError(FileMessage("Error on Read of file %s", FileName()));
  }
}

// Rejects headers the table cannot be used with: an unknown version, a record
// length of 0, a header length too small for the fixed header and terminator
// (and the back-link area of 0x30), or beyond the end of the file.
void XDO_dBaseDBF::CheckHeader() {
  const auto invalid = [this] {
    return ECorvaneError(FileMessage("Table Header for %s is invalid", FileName()));
  };
  const orvex::DbfHeader header = orvex::DbfHeader::DecodeFrom(header_);
  version_ = header.Version;
  if (!orvex::KnownVersion(version_)) throw invalid();
  headerLength_ = header.HeaderLength;
  recordLength_ = header.RecordLength;
  keptFlags_ = header.Flags & kKeptFlags;
  encrypted_ = header.Encryption != 0;
  updateStamp_ = header.UpdateStamp;
  const int reserve = version_ == orvex::kVersionVisualFox ? orvex::kDescriptorAreaReserveVisualFox
                                                           : orvex::kDescriptorAreaReserve;
  descriptorLength_ = headerLength_ - reserve;
  if (recordLength_ == 0 || descriptorLength_ < 0 || headerLength_ > FileSize()) throw invalid();
  hasMemo_ = version_ == orvex::kVersionDBase3Memo || version_ == orvex::kVersionDBase4Memo ||
             version_ == orvex::kVersionFoxMemo ||
             (version_ == orvex::kVersionVisualFox && (keptFlags_ & kFlagMemo) != 0);
}

void XDO_dBaseDBF::CheckPassword(const std::string& password) {
  if (encrypted_ && password.empty()) {
    throw ECorvaneEncryption(FileMessage("No Password for encrypted file %s", FileName()));
  }
  if (!encrypted_ && !password.empty()) {
    throw ECorvaneEncryption(FileMessage("A Password is included for unencrypted file %s", FileName()));
  }
  if (encrypted_) {
    // The table cipher is not part of this engine; reading the records raw
    // would hand out garbage and writing them would corrupt the table.
    throw ECorvaneEncryption(FileMessage("Encrypted file %s is not supported", FileName()));
  }
}

// Builds the field list from the descriptor area. Fields whose lengths run
// past the record would be read out of bounds: such a table is rejected.
void XDO_dBaseDBF::ReadDescriptors() {
  std::vector<std::uint8_t> area(static_cast<std::size_t>(descriptorLength_));
  if (ReadAt(orvex::kHeaderSize, area.data(), area.size()) < area.size()) {
    throw ECorvaneError(FileMessage("Error on Read of file %s", FileName()));
  }
  const int count = descriptorLength_ / orvex::kDescriptorSize;
  fields_.clear();
  fields_.reserve(static_cast<std::size_t>(count));
  int offset = 1;
  for (int i = 0; i < count; ++i) {
    const orvex::DbfFieldDescriptor d = orvex::DbfFieldDescriptor::DecodeFrom(
        area.data() + static_cast<std::size_t>(i) * orvex::kDescriptorSize);
    TxdDBFFields f;
    f.Table = this;
    f.Name = d.NameText();
    f.Type = static_cast<char>(d.Type);
    f.Length = d.FieldLength();
    f.Decimals = d.FieldDecimals();
    f.Number = i + 1;
    f.Offset = offset;
    offset += f.Length;
    fields_.push_back(std::move(f));
  }
  if (offset > recordLength_) throw ECorvaneError(FileMessage("Table Header for %s is invalid", FileName()));
}

void XDO_dBaseDBF::AllocateBuffers() {
  const std::size_t size = static_cast<std::size_t>(recordLength_) + 1;
  record_.assign(size, ' ');
  record_[size - 1] = orvex::kEofMark;
  saved_.assign(size, ' ');
  scratch_.assign(size, ' ');
  rec_ = record_.data();
  changed_.assign(fields_.size() + 1, 0);
}

// The table's expression link, carrying the per-table settings. Its table-
// bound functions (RECNO, DELETED, BOF, EOF, TYPE, FIELDNO) and one field
// variable per field, named <field name> ";" <alias> "." <field name>, are
// registered by the field layer's constructor: they read typed field values,
// which this layer does not have.
void XDO_dBaseDBF::CreateExpressionLink() {
  link_ = std::make_unique<TxdExpUserLink>();
  link_->OemTranslate = oemTranslate_;
}

// ---------------------------------------------------------------------------
// XDO_dBaseDBF: records
// ---------------------------------------------------------------------------

int XDO_dBaseDBF::CountRecords() {
  const std::int64_t size = FileSize();
  if (size <= headerLength_) return 0;
  const std::int64_t count = (size - headerLength_) / recordLength_;
  return static_cast<int>(std::min<std::int64_t>(count, INT_MAX));
}

std::int64_t XDO_dBaseDBF::RecordPosition(int n) const {
  return headerLength_ + static_cast<std::int64_t>(recordLength_) * (n - 1);
}

void XDO_dBaseDBF::ThrowNotInTable(int n) const {
  throw ECorvaneError(Format("Record number %d is not in table %s", {n, FileName()}));
}

TxdDBFFields* XDO_dBaseDBF::Field(int n) {
  return (n >= 1 && n <= FieldCount()) ? &fields_[static_cast<std::size_t>(n - 1)] : nullptr;
}

const TxdDBFFields* XDO_dBaseDBF::Field(int n) const {
  return (n >= 1 && n <= FieldCount()) ? &fields_[static_cast<std::size_t>(n - 1)] : nullptr;
}

bool XDO_dBaseDBF::FieldChanged(int n) const {
  return n >= 0 && static_cast<std::size_t>(n) < changed_.size() &&
         changed_[static_cast<std::size_t>(n)] != 0;
}

void XDO_dBaseDBF::MarkFieldChanged(int n) {
  if (n >= 0 && static_cast<std::size_t>(n) < changed_.size()) {
    changed_[static_cast<std::size_t>(n)] = 1;
    anyChanged_ = true;
  }
  modified_ = true;
}

// Every read clears the flags; most reads find them clear already.
void XDO_dBaseDBF::ClearFieldChanges() {
  if (!anyChanged_) return;
  std::fill(changed_.begin(), changed_.end(), 0);
  anyChanged_ = false;
}

// The record number a navigation code or number stands for; 0 when nothing
// is to be read: the move ends at the top (BOF set), or the current record is
// asked for before any record was read (the buffer stays, RecNo() stays 0,
// and the layers above see that no record was read).
int XDO_dBaseDBF::ResolveTarget(int n) {
  switch (n) {
    case kCurrent:
      return current_ < 1 ? 0 : current_;
    case kLast:
      return recordCount_;
    case kFirst:
      return 1;
    case kPrevious:
      if (current_ <= 1) {
        bof_ = true;
        return 0;
      }
      return current_ - 1;
    case kNext:
      return current_ + 1;
    default:
      if (n < 0) ThrowNotInTable(n);
      return n;
  }
}

void XDO_dBaseDBF::GoTo(int n) {
  if (n == 0) return;
  if (recordCount_ == 0) RefreshHeader();
  if (recordCount_ == 0) {
    bof_ = eof_ = true;
    return;
  }
  bof_ = eof_ = false;
  const int target = ResolveTarget(n);
  if (target == 0) return;
  if (target > recordCount_) {
    RefreshHeader();  // another workstation may have appended
    if (target > recordCount_) {
      if (target == recordCount_ + 1) {
        eof_ = true;
        return;
      }
      ThrowNotInTable(target);
    }
  }
  StatusNotify(kStatusBeforeRead, n);
  const char* image = ReadRecordImage(target);
  if (!image) throw ECorvaneError(FileMessage("Error on Read of file %s", FileName()));
  std::memcpy(rec_, image, static_cast<std::size_t>(recordLength_));
  current_ = target;
  StatusNotify(kStatusAfterRead, target);
  std::memcpy(saved_.data(), rec_, saved_.size());
}

// The image of record target, null when it could not be read whole: in the
// scan block while a scan is on (refilled from target onward when target
// lies outside it), else read into scratch_. The record buffer is never the
// destination of the read, so a failed read leaves it as it was.
const char* XDO_dBaseDBF::ReadRecordImage(int target) {
  const std::size_t length = static_cast<std::size_t>(recordLength_);
  if (!scanning_) {
    return ReadAt(RecordPosition(target), scratch_.data(), length) >= length ? scratch_.data() : nullptr;
  }
  if (target < scanFirst_ || target >= scanFirst_ + scanCount_) {
    constexpr std::size_t kScanBytes = 64 * 1024;
    const std::size_t wanted = std::max<std::size_t>(1, kScanBytes / length);
    const std::size_t left = static_cast<std::size_t>(recordCount_ - target + 1);
    scanBlock_.resize(std::min(wanted, left) * length);
    const std::size_t got = ReadAt(RecordPosition(target), scanBlock_.data(), scanBlock_.size());
    scanFirst_ = target;
    scanCount_ = static_cast<int>(got / length);
    if (scanCount_ == 0) return nullptr;
  }
  return scanBlock_.data() + static_cast<std::size_t>(target - scanFirst_) * length;
}

void XDO_dBaseDBF::BeginSequentialScan() {
  scanning_ = true;
  scanCount_ = 0;
}

void XDO_dBaseDBF::EndSequentialScan() {
  scanning_ = false;
  scanCount_ = 0;
  std::vector<char>().swap(scanBlock_);
}

void XDO_dBaseDBF::WriteRecord(int n) {
  scanCount_ = 0;
  StatusNotify(kStatusBeforeWrite, n);
  if (n < 1 || n > recordCount_) {
    Append();
    return;
  }
  headerDirty_ = true;
  WriteAt(RecordPosition(n), rec_, static_cast<std::size_t>(recordLength_));
  current_ = n;
  RefreshHeader();
  WriteHeader();
  StatusNotify(kStatusAfterWrite, n);
  if (AutoFlush) Flush();
  std::memcpy(saved_.data(), rec_, saved_.size());
}

// Retries only help against other handles: while this table itself holds
// another region (a record lock), the header byte can never be had. A refused
// attempt changes no lock, so that holds for every attempt once it holds.
bool XDO_dBaseDBF::LockHeaderWaiting() {
  if (IsShared() && LockCount() > 0 && !tableLock_ && LockedOffset() != lockValues_.headerByte) return false;
  return orvex::RetryLock([&] { return LockHeader(); });
}

// The header lock is held from the recount to the header write, so two
// workstations never take the same record number.
void XDO_dBaseDBF::Append() {
  scanCount_ = 0;
  if (!LockHeaderWaiting()) throw ECorvaneError(FileMessage("Can not Lock file %s", FileName()));
  const int oldCurrent = current_;
  bool counted = false;
  orvex::ReleaseAtExit lock([this] { ReleaseLock(); });
  {
    const orvex::OnFailure uncount([&] {
      if (counted) {  // the record may not be there: do not count it
        --recordCount_;
        current_ = oldCurrent;
      }
    });
    StatusNotify(kStatusBeforeWrite, 0);
    modified_ = true;
    headerDirty_ = true;
    RefreshHeader();
    rec_[0] = ' ';
    ++recordCount_;
    counted = true;
    current_ = recordCount_;
    rec_[recordLength_] = orvex::kEofMark;
    WriteAt(RecordPosition(recordCount_), rec_, static_cast<std::size_t>(recordLength_) + 1);
    // Other workstations read the header's count: in shared use it follows
    // every append. A table opened exclusively is seen by no one else until
    // it is closed, and every reader counts records by the file size; its
    // header is written at the next flush or when the table closes.
    if (IsShared()) WriteHeader();
  }
  lock.Release();
  bof_ = eof_ = false;
  StatusNotify(kStatusAfterWrite, 0);
  if (AutoFlush) Flush();
  std::memcpy(saved_.data(), rec_, saved_.size());
}

void XDO_dBaseDBF::StatusNotify(int code, int /*recordNumber*/) {
  if (code == kStatusAfterRead || code == kStatusAfterWrite) {
    modified_ = false;
    tableState_ = kStateNormal;
  }
}

// ---------------------------------------------------------------------------
// XDO_dBaseDBF: header
// ---------------------------------------------------------------------------

void XDO_dBaseDBF::RefreshHeader() {
  if (!IsShared()) return;
  std::uint8_t fresh[orvex::kHeaderSize];
  if (ReadAt(0, fresh, sizeof fresh) < sizeof fresh) {
    throw ECorvaneError(FileMessage("Error on Read of file %s", FileName()));
  }
  std::memcpy(header_, fresh, sizeof fresh);
  const orvex::DbfHeader header = orvex::DbfHeader::DecodeFrom(header_);
  updateStamp_ = header.UpdateStamp;
  keptFlags_ =
      static_cast<std::uint8_t>((header.Flags & kKeptFlags) | (structuralIndex_ ? kFlagStructuralIndex : 0));
  recordCount_ = CountRecords();
}

void XDO_dBaseDBF::WriteHeader() {
  if (!IsReadWrite() || !headerDirty_ || tableLock_) return;
  const orvex::WriteTime now = orvex::Now();
  orvex::DbfHeader header = orvex::DbfHeader::DecodeFrom(header_);
  header.UpdateYear = static_cast<std::uint8_t>(now.year % 100);
  header.UpdateMonth = static_cast<std::uint8_t>(now.month);
  header.UpdateDay = static_cast<std::uint8_t>(now.day);
  header.RecordCount = static_cast<std::uint32_t>(recordCount_);
  header.Encryption = encrypted_ ? 1 : 0;
  header.UpdateStamp = now.stamp;
  header.UserID = userID_;
  header.Flags = keptFlags_ & kKeptFlags;
  header.EncodeTo(header_);
  WriteAt(0, header_, orvex::kHeaderSize);
  updateStamp_ = now.stamp;
  headerDirty_ = false;
}

void XDO_dBaseDBF::SetStructuralIndex() {
  structuralIndex_ = true;
  keptFlags_ |= kFlagStructuralIndex;
  headerDirty_ = true;
  WriteHeader();
}

// ---------------------------------------------------------------------------
// XDO_dBaseDBF: locks
// ---------------------------------------------------------------------------

bool XDO_dBaseDBF::LockHeader() {
  if (tableLock_) {
    CountLock();
    return true;
  }
  return LockRegion(lockValues_.headerByte, 1);
}

std::int64_t XDO_dBaseDBF::RecordLockOffset(int r) {
  switch (protocol_) {
    case TxdLokProtocol::DB4Lock:
      return 0xEFFFFFFE - std::int64_t{r};
    case TxdLokProtocol::ClipLock:
      return 1000000000 + std::int64_t{r};
    case TxdLokProtocol::Default:
    case TxdLokProtocol::FoxLock:
      break;
  }
  if (HasIndexes()) return 0x7FFFFFFE - std::int64_t{r};
  return lockValues_.base + RecordPosition(r);
}

bool XDO_dBaseDBF::LockRecord() {
  if (tableLock_) {
    CountLock();
    return true;
  }
  if (current_ < 1) return false;  // no record to lock
  return LockRegion(RecordLockOffset(current_), 1);
}

bool XDO_dBaseDBF::LockTable() {
  if (tableLock_) {
    CountLock();
    return true;
  }
  if (!LockRegion(lockValues_.base, lockValues_.tableLength)) return false;
  tableLock_ = true;
  RefreshHeader();
  return true;
}

// Always through LockRegion, so that an exclusive table counts the level too
// and ReleaseLock ends the table lock at the matching release.
bool XDO_dBaseDBF::LockFullAccess() {
  if (tableLock_) {
    CountLock();
    return true;
  }
  if (!LockRegion(0, kFullAccessLength)) return false;
  tableLock_ = true;
  RefreshHeader();
  return true;
}

bool XDO_dBaseDBF::ReleaseLock() {
  Unlock();
  if (tableLock_ && LockCount() == 0) {
    tableLock_ = false;
    WriteHeader();
  }
  return true;
}

void XDO_dBaseDBF::SetLockProtocol(TxdLokProtocol protocol) {
  protocol_ = protocol;
  lockValues_ = orvex::LockValuesOf(protocol);
  if (memo_) memo_->SetLockProtocol(protocol);
}

bool XDO_dBaseDBF::HasIndexes() {
  return false;
}

// ---------------------------------------------------------------------------
// XDO_dBaseDBF: memo file, flush, rename
// ---------------------------------------------------------------------------

XDobjMemo* XDO_dBaseDBF::MemoFile() {
  if (!hasMemo_) return nullptr;
  if (!memo_) memo_ = orvex::CreateMemoFile(version_, FileName(), IsShared(), IsReadWrite(), protocol_);
  return memo_.get();
}

void XDO_dBaseDBF::Flush() {
  if (headerDirty_ && IsReadWrite() && IsOpen()) WriteHeader();  // one deferred by Append
  XDO_DiskFile::Flush();
  if (XDobjMemo* memo = MemoFile()) memo->Flush();
  StatusNotify(kStatusFlushed, current_);
}

bool XDO_dBaseDBF::RenameTo(const std::string& newName) {
  const std::string target = orvex::DefaultExtension(newName, ".DBF");
  XDO_DiskFile::RenameTo(target);
  if (XDobjMemo* memo = MemoFile()) memo->RenameWithTable(FileName());
  return true;
}

void XDO_dBaseDBF::SetOemTranslate(bool value) {
  oemTranslate_ = value;
  if (link_) link_->OemTranslate = value;
}
