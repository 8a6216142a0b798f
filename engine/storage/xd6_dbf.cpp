// DBF tables: opening and checking the header, reading and writing single
// records, appending, header upkeep and the table-level locks (XDO_dBaseDBF);
// typed field access on the current record (XDO_dBaseFld). The file layout is
// described in xd6_dbf.h.
#include "engine/storage/xd6_dbf.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <thread>

#include "engine/query/xd6_fctn.h"
#include "engine/query/xd6_sql.h"
#include "engine/query/xd6_trans.h"
#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_memo.h"
#include "platform/ansi_locale.h"
#include "platform/codepage.h"
#include "platform/sysutils.h"

namespace orvex {

namespace {

// Fixed header and terminator; version 0x30 adds the 263-byte back-link area.
constexpr int kDescriptorAreaReserve = 33;
constexpr int kDescriptorAreaReserveVisualFox = 296;

constexpr char kEofMark = 0x1A;

bool KnownVersion(std::uint8_t v) {
  return v == kVersionDBase3 || v == kVersionDBase4 || v == kVersionVisualFox || v == kVersionDBase3Memo ||
         v == kVersionDBase4Memo || v == kVersionFoxMemo;
}

std::string TrimRight(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  return std::string(s.substr(0, end));
}

std::string TrimBoth(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size() && s[begin] == ' ') ++begin;
  return TrimRight(s.substr(begin));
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
  const std::string t = TrimBoth(text);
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

// ---------------------------------------------------------------------------
// XDO_dBaseDBF: opening
// ---------------------------------------------------------------------------

XDO_dBaseDBF::XDO_dBaseDBF(const std::string& name, bool shared, bool readWrite, const std::string& password)
    : XDO_DiskFile(orvex::DefaultExtension(name, ".DBF"), shared, readWrite) {
  if (!Exists()) throw ECorvaneError(FileMessage("File %s could not be found", FileName()));
  alias_ = orvex::AliasOf(FileName());
  SetLockProtocol(TxdLokProtocol::Default);
  OpenFile();
  ReadFixedHeader();
  CheckHeader();
  CheckPassword(password);
  recordCount_ = CountRecords();
  ReadDescriptors();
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
  version_ = header_[0];
  if (!orvex::KnownVersion(version_)) throw invalid();
  headerLength_ = orvex::GetLE16(header_ + 8);
  recordLength_ = orvex::GetLE16(header_ + 10);
  keptFlags_ = header_[28] & kKeptFlags;
  encrypted_ = header_[15] != 0;
  updateStamp_ = orvex::GetLE32(header_ + 16);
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
    const std::uint8_t* d = area.data() + static_cast<std::size_t>(i) * orvex::kDescriptorSize;
    TxdDBFFields f;
    f.Table = this;
    const auto* nameStart = reinterpret_cast<const char*>(d);
    f.Name.assign(nameStart, strnlen(nameStart, 10));
    f.Type = static_cast<char>(d[11]);
    f.Length = d[16];
    f.Decimals = d[17];
    if (f.Type == 'C') {
      f.Length += 256 * f.Decimals;
      f.Decimals = 0;
    }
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
// another region (a record lock), the header byte can never be had.
bool XDO_dBaseDBF::LockHeaderWaiting() {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (IsShared() && LockCount() > 0 && !tableLock_ && LockedOffset() != lockValues_.headerByte)
      return false;
    if (LockHeader()) return true;
    std::this_thread::sleep_for(kLockPause);
  }
  return false;
}

// The header lock is held from the recount to the header write, so two
// workstations never take the same record number.
void XDO_dBaseDBF::Append() {
  scanCount_ = 0;
  if (!LockHeaderWaiting()) throw ECorvaneError(FileMessage("Can not Lock file %s", FileName()));
  const int oldCurrent = current_;
  bool counted = false;
  try {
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
  } catch (...) {
    if (counted) {  // the record may not be there: do not count it
      --recordCount_;
      current_ = oldCurrent;
    }
    ReleaseLock();
    throw;
  }
  ReleaseLock();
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
  updateStamp_ = orvex::GetLE32(header_ + 16);
  keptFlags_ =
      static_cast<std::uint8_t>((header_[28] & kKeptFlags) | (structuralIndex_ ? kFlagStructuralIndex : 0));
  recordCount_ = CountRecords();
}

void XDO_dBaseDBF::WriteHeader() {
  if (!IsReadWrite() || !headerDirty_ || tableLock_) return;
  const orvex::WriteTime now = orvex::Now();
  header_[1] = static_cast<std::uint8_t>(now.year % 100);
  header_[2] = static_cast<std::uint8_t>(now.month);
  header_[3] = static_cast<std::uint8_t>(now.day);
  orvex::PutLE32(header_ + 4, static_cast<std::uint32_t>(recordCount_));
  header_[15] = encrypted_ ? 1 : 0;
  orvex::PutLE32(header_ + 16, now.stamp);
  orvex::PutLE32(header_ + 20, userID_);
  header_[28] = keptFlags_ & kKeptFlags;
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

// ---------------------------------------------------------------------------
// XDO_dBaseFld
// ---------------------------------------------------------------------------

XDO_dBaseFld::XDO_dBaseFld(const std::string& name, bool shared, bool readWrite, const std::string& password)
    : XDO_dBaseDBF(name, shared, readWrite, password) {
  // The link exists since the table's open; its field variables and the
  // table-bound functions need the typed table, so they are entered here.
  orvex::RegisterTableInLink(*this, *ExpLink());
}

XDO_dBaseFld::~XDO_dBaseFld() = default;

void XDO_dBaseFld::GoTo(int n) {
  XDO_dBaseDBF::GoTo(n);
  ClearFieldChanges();
}

bool XDO_dBaseFld::IsBinary(const TxdDBFFields& f) const {
  return Version() == orvex::kVersionVisualFox && std::strchr("BGIMTY", f.Type) != nullptr && f.Type != 0;
}

std::string XDO_dBaseFld::StoredTrimmed(const TxdDBFFields& f) const {
  return orvex::TrimRight(FieldBytes(f));
}

std::string XDO_dBaseFld::FieldLabel(const TxdDBFFields& f) const {
  return Alias() + "->" + f.Name;
}

TxdDBFFields* XDO_dBaseFld::FindField(std::string_view name) {
  const std::string wanted = orvex::TrimRight(name);
  if (wanted.size() > 10) return nullptr;
  for (int n = 1; n <= FieldCount(); ++n) {
    TxdDBFFields* f = Field(n);
    if (orvex::AnsiCompareText(wanted, f->Name) == 0) return f;
  }
  return nullptr;
}

TxdDBFFields* XDO_dBaseFld::FieldByName(std::string_view name) {
  TxdDBFFields* f = FindField(name);
  if (!f) throw ECorvaneError(Format("There is no field name %s", {FileName() + "->" + std::string(name)}));
  return f;
}

TxdDBFFields* XDO_dBaseFld::FieldByNameTyped(std::string_view name, char type) {
  TxdDBFFields* f = FieldByName(name);
  const char t = f->Type;
  const bool ok = t == type || (type == 'G' && (t == 'B' || t == 'M')) ||
                  (type == 'N' && (t == 'B' || t == 'F' || t == 'G' || t == 'I' || t == 'M'));
  if (!ok) throw ECorvaneError(Format("Field %s is the incorrect type", {std::string(name)}));
  return f;
}

int XDO_dBaseFld::FieldNumber(std::string_view name) {
  const TxdDBFFields* f = FindField(name);
  return f ? f->Number : 0;
}

int XDO_dBaseFld::FieldDecimals(int n) {
  const TxdDBFFields* f = Field(n);
  return f ? f->Decimals : 0;
}

int XDO_dBaseFld::FieldLength(int n) {
  const TxdDBFFields* f = Field(n);
  return f ? f->Length : 0;
}

int XDO_dBaseFld::FieldOffset(int n) {
  const TxdDBFFields* f = Field(n);
  return f ? f->Offset : 0;
}

std::string XDO_dBaseFld::FieldName(int n) {
  const TxdDBFFields* f = Field(n);
  return f ? f->Name : std::string();
}

char XDO_dBaseFld::FieldType(int n) {
  const TxdDBFFields* f = Field(n);
  return f ? f->Type : '\0';
}

// --- storing ---

// Blank-fills the field and stores text cut to the field's length: C, D and
// L left-aligned, every other type ending at the field's last byte.
void XDO_dBaseFld::StoreText(const TxdDBFFields& f, std::string_view text) {
  char* start = FieldStart(f);
  std::memset(start, ' ', static_cast<std::size_t>(f.Length));
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(f.Length));
  const bool left = f.Type == 'C' || f.Type == 'D' || f.Type == 'L';
  if (n > 0) std::memcpy(start + (left ? 0 : static_cast<std::size_t>(f.Length) - n), text.data(), n);
  MarkFieldChanged(f.Number);
}

bool XDO_dBaseFld::SetRawByNumber(int n, std::string_view text) {
  const TxdDBFFields* f = Field(n);
  if (!f) return false;
  StoreText(*f, text);
  return true;
}

bool XDO_dBaseFld::SetRawByName(std::string_view name, std::string_view text) {
  return SetRawByNumber(FieldByName(name)->Number, text);
}

std::string XDO_dBaseFld::RawByNumber(int n) {
  const TxdDBFFields* f = Field(n);
  return f ? std::string(FieldBytes(*f)) : std::string();
}

std::string XDO_dBaseFld::RawByName(std::string_view name) {
  return RawByNumber(FieldByName(name)->Number);
}

// --- numbers ---

// Binary fields of version 0x30 tables. The field's bytes (at most 8) are
// copied into a zeroed buffer first, so a field shorter than its type's width
// never reads beyond itself.
//
//   type   bytes  value
//   B      8      IEEE double
//   G I M  4      signed integer (four blanks read as 0)
//   T      8      u32 Julian day, u32 milliseconds since midnight; all 0 = empty
//   Y      8      signed integer = amount x 10,000
double XDO_dBaseFld::BinaryNumber(const TxdDBFFields& f) const {
  std::uint8_t b[8] = {};
  const std::string_view bytes = FieldBytes(f);
  std::memcpy(b, bytes.data(), std::min<std::size_t>(bytes.size(), sizeof b));
  switch (f.Type) {
    case 'B':
      return orvex::GetLEDouble(b);
    case 'T': {
      if (orvex::GetLE64(b) == 0) return 0;
      const auto day = static_cast<std::int32_t>(orvex::GetLE32(b));
      const auto ms = static_cast<std::int32_t>(orvex::GetLE32(b + 4));
      return (static_cast<double>(day) - 1721425.0) * 86400000.0 + ms;
    }
    case 'Y':
      return static_cast<double>(static_cast<std::int64_t>(orvex::GetLE64(b))) / 10000.0;
    default:
      if (std::memcmp(b, "    ", 4) == 0) return 0;
      return static_cast<std::int32_t>(orvex::GetLE32(b));
  }
}

void XDO_dBaseFld::StoreBinaryNumber(TxdDBFFields& f, double value) {
  const auto tooBig = [&] {
    return ECorvaneError(
        Format("numeric value too big in field %s", {f.Name + " - " + orvex::FloatToStr(value)}));
  };
  std::uint8_t b[8] = {};
  std::size_t width = 8;
  switch (f.Type) {
    case 'B':
      orvex::PutLEDouble(b, value);
      break;
    case 'T':
      if (value != 0) {
        const double days = std::trunc(value / 86400000.0);
        const double day = days + 1721425.0;
        const double ms = std::trunc(value - days * 86400000.0);
        if (day < INT32_MIN || day > INT32_MAX || ms < INT32_MIN || ms > INT32_MAX) throw tooBig();
        orvex::PutLE32(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(day)));
        orvex::PutLE32(b + 4, static_cast<std::uint32_t>(static_cast<std::int32_t>(ms)));
      }
      break;
    case 'Y': {
      const double scaled = std::nearbyint(value * 10000.0);
      if (!(scaled >= -9.2e18 && scaled <= 9.2e18)) throw tooBig();
      orvex::PutLE64(b, static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled)));
      break;
    }
    default: {
      const double t = std::trunc(value);
      if (t < INT32_MIN || t > INT32_MAX) throw tooBig();
      orvex::PutLE32(b, static_cast<std::uint32_t>(static_cast<std::int32_t>(t)));
      width = 4;
    }
  }
  char* start = FieldStart(f);
  std::memset(start, 0, static_cast<std::size_t>(f.Length));
  std::memcpy(start, b, std::min(width, static_cast<std::size_t>(f.Length)));
  MarkFieldChanged(f.Number);
}

double XDO_dBaseFld::NumberByNumber(int n) {
  const TxdDBFFields* f = Field(n);
  if (!f) return 0;
  if (IsBinary(*f)) return BinaryNumber(*f);
  const std::string text = StoredTrimmed(*f);
  if (text.empty()) return 0;
  double value = 0;
  if (!orvex::ParseFieldNumber(text, value)) {
    throw ECorvaneError(Format("Invalid numeric value in field %s", {FieldLabel(*f) + " (" + text + ")"}));
  }
  return value;
}

double XDO_dBaseFld::NumberByName(std::string_view name) {
  return NumberByNumber(FieldByNameTyped(name, 'N')->Number);
}

bool XDO_dBaseFld::SetNumberByNumber(int n, double value) {
  TxdDBFFields* f = Field(n);
  if (!f) return false;
  const bool allowed = std::strchr("BFGMN", f->Type) != nullptr ||
                       (Version() == orvex::kVersionVisualFox && std::strchr("ITY", f->Type) != nullptr);
  if (!allowed || f->Type == 0) throw ECorvaneError(Format("Field %s is the incorrect type", {f->Name}));
  if (!std::isfinite(value))
    throw ECorvaneError(Format("Invalid %s value for field %s", {"Number", f->Name}));
  if (IsBinary(*f)) {
    StoreBinaryNumber(*f, value);
    return true;
  }
  const std::string text = orvex::FormatFieldNumber(value, f->Length, f->Decimals);
  if (static_cast<int>(text.size()) > f->Length) {
    throw ECorvaneError(Format("numeric value too big in field %s", {f->Name + " - " + text}));
  }
  StoreText(*f, text);
  return true;
}

bool XDO_dBaseFld::SetNumberByName(std::string_view name, double value) {
  return SetNumberByNumber(FieldByNameTyped(name, 'N')->Number, value);
}

// --- dates ---

int XDO_dBaseFld::DateByNumber(int n) {
  const TxdDBFFields* f = Field(n);
  if (!f) return 0;
  const std::string_view stored = FieldBytes(*f);
  try {
    return DBFDate().FromText(stored);
  } catch (const orvex::EConvertError&) {
    throw ECorvaneError(
        Format("Invalid date in field %s", {FieldLabel(*f) + " (" + std::string(stored) + ")"}));
  }
}

int XDO_dBaseFld::DateByName(std::string_view name) {
  return DateByNumber(FieldByNameTyped(name, 'D')->Number);
}

bool XDO_dBaseFld::SetDateByNumber(int n, int dayNumber) {
  const TxdDBFFields* f = Field(n);
  if (!f || f->Type != 'D') return false;
  // A day outside the years 1 to 9999 has no eight-digit text: stored cut
  // short, it would read back as another date or none.
  if (dayNumber == -1 || (dayNumber > 0 && !orvex::IsCalendarDay(dayNumber))) {
    throw ECorvaneError(Format("Invalid %s value for field %s", {"Date", f->Name}));
  }
  StoreText(*f, DBFDate().ToStorageText(dayNumber));
  return true;
}

bool XDO_dBaseFld::SetDateByName(std::string_view name, int dayNumber) {
  return SetDateByNumber(FieldByNameTyped(name, 'D')->Number, dayNumber);
}

// --- logicals ---

namespace {
constexpr std::string_view kTrueLetters = "TtYyJj";
constexpr std::string_view kFalseLetters = "FfNn";
}  // namespace

bool XDO_dBaseFld::LogicalByNumber(int n) {
  const TxdDBFFields* f = Field(n);
  if (!f) return false;
  const std::string text = StoredTrimmed(*f);
  return !text.empty() && kTrueLetters.find(text) != std::string_view::npos;
}

bool XDO_dBaseFld::LogicalByName(std::string_view name) {
  return LogicalByNumber(FieldByNameTyped(name, 'L')->Number);
}

bool XDO_dBaseFld::SetLogicalByNumber(int n, bool value) {
  const TxdDBFFields* f = Field(n);
  if (!f) return false;
  if (f->Type != 'L') throw ECorvaneError(Format("Invalid %s value for field %s", {"Logical", f->Name}));
  StoreText(*f, value ? "T" : "F");
  return true;
}

bool XDO_dBaseFld::SetLogicalByName(std::string_view name, bool value) {
  return SetLogicalByNumber(FieldByNameTyped(name, 'L')->Number, value);
}

// --- display text ---

std::string XDO_dBaseFld::MemoText(int n) {
  const std::size_t size = MemoSize(n);
  std::string text(size, '\0');
  if (size > 0) text.resize(ReadMemo(n, text.data(), size));
  return text;
}

std::string XDO_dBaseFld::TextByNumber(int n) {
  const TxdDBFFields* f = Field(n);
  if (!f) return std::string();
  const std::string text = StoredTrimmed(*f);
  switch (f->Type) {
    case 'B':
    case 'G': {
      const std::string lead = orvex::TrimBoth(text);
      const bool holdsBlock = lead.compare("0") > 0;  // byte order, as unsigned chars
      if (f->Type == 'B') return holdsBlock ? "--BINARY--" : "--binary--";
      return holdsBlock ? "-GENERAL--" : "-general--";
    }
    case 'D':
      return orvex::TrimRight(DBFDate().ToDisplayText(DBFDate().FromText(text)));
    case 'F':
    case 'N': {
      const std::string trimmed = orvex::TrimBoth(text);
      if (!trimmed.empty()) return trimmed;
      return orvex::TrimBoth(orvex::FormatFieldNumber(0, f->Length, f->Decimals));
    }
    case 'L':
      return (!text.empty() && kTrueLetters.find(text) != std::string_view::npos) ? "T" : "F";
    case 'M':
      return MemoText(n);
    default:
      return text;
  }
}

std::string XDO_dBaseFld::TextByName(std::string_view name) {
  return TextByNumber(FieldByName(name)->Number);
}

bool XDO_dBaseFld::SetTextByNumber(int n, std::string_view text) {
  const TxdDBFFields* f = Field(n);
  if (!f) return false;
  switch (f->Type) {
    case 'D':
      return SetDateByNumber(n, DBFDate().FromText(text));
    case 'F':
    case 'N': {
      const std::string t = orvex::TrimRight(text);
      double value = 0;
      if (!t.empty() && !orvex::TryStrToFloat(t, value)) {
        throw ECorvaneError(Format("Invalid %s value for field %s", {"Number", f->Name}));
      }
      return SetNumberByNumber(n, value);
    }
    case 'L': {
      const std::string t = text.empty() ? std::string("F") : std::string(text);
      if (kTrueLetters.find(t[0]) != std::string_view::npos) return SetLogicalByNumber(n, true);
      if (kFalseLetters.find(t[0]) != std::string_view::npos) return SetLogicalByNumber(n, false);
      double value = 0;
      if (!orvex::TryStrToFloat(t, value)) {
        throw ECorvaneError(Format("Invalid %s value for field %s", {"Logical", f->Name}));
      }
      return SetLogicalByNumber(n, std::trunc(value) != 0);
    }
    case 'M':
      WriteMemo(n, text.data(), text.size());
      return true;
    default:
      StoreText(*f, text);
      return true;
  }
}

bool XDO_dBaseFld::SetTextByName(std::string_view name, std::string_view text) {
  return SetTextByNumber(FieldByName(name)->Number, text);
}

// --- record-wide operations ---

void XDO_dBaseFld::BlankRecord() {
  const auto length = static_cast<std::size_t>(RecordLength());
  if (blankImage_.size() != length) {
    // The blank record is the same every time: made once, then copied.
    std::memset(RecordBuffer(), ' ', length);
    for (int n = 1; n <= FieldCount(); ++n) {
      TxdDBFFields& f = *Field(n);
      if (IsBinary(f)) {
        StoreBinaryNumber(f, 0);
      } else if (f.Type == 'N' || f.Type == 'F') {
        // A zero that does not fit (length below decimals + 2) stays blank.
        const std::string zero = orvex::FormatFieldNumber(0, f.Length, f.Decimals);
        if (static_cast<int>(zero.size()) <= f.Length) StoreText(f, zero);
      }
    }
    blankImage_.assign(RecordBuffer(), length);
  } else {
    std::memcpy(RecordBuffer(), blankImage_.data(), length);
  }
  for (int n = 0; n <= FieldCount(); ++n) MarkFieldChanged(n);
  StatusNotify(kStatusBlanked, 0);
}

void XDO_dBaseFld::StoreFlag(char flag) {
  if (RecordBuffer()[0] == flag) return;
  if (RecNo() < 1) throw ECorvaneError(Format("Record number %d is not in table %s", {RecNo(), FileName()}));
  RecordBuffer()[0] = flag;
  MarkFieldChanged(0);
  WriteRecord(RecNo());
}

void XDO_dBaseFld::DeleteRecord() {
  StoreFlag('*');
}

void XDO_dBaseFld::RecallRecord() {
  StoreFlag(' ');
}

void XDO_dBaseFld::FillFromValues(std::string& image, std::string_view fieldList,
                                  const orvex::FieldValues& value) {
  image.assign(static_cast<std::size_t>(RecordLength()) + 1, ' ');
  image.back() = 0x1A;
  UseRecordImage(image.data());
  try {
    BlankRecord();
    std::size_t index = 0;
    std::size_t pos = 0;
    while (pos <= fieldList.size()) {
      const std::size_t end = std::min(fieldList.find(';', pos), fieldList.size());
      const std::string name = orvex::TrimBoth(fieldList.substr(pos, end - pos));
      pos = end + 1;
      if (name.empty()) continue;
      const std::size_t pick = value.IsArray ? index : 0;
      ++index;
      std::string text;
      if (pick < value.Items.size() && value.Items[pick]) text = *value.Items[pick];
      if (OemTranslate()) text = AnsiToOemStr(text);
      SetTextByName(name, text);
    }
  } catch (...) {
    UseRecordImage(nullptr);
    throw;
  }
  UseRecordImage(nullptr);
}

// --- memo fields ---

XDobjMemo* XDO_dBaseFld::MemoFileOf(int n) {
  const TxdDBFFields* f = Field(n);
  if (!f || (f->Type != 'B' && f->Type != 'G' && f->Type != 'M')) return nullptr;
  return MemoFile();
}

// The memo block number a field holds; 0 (no text) for anything that is not
// a block number a memo file can have.
std::int64_t XDO_dBaseFld::MemoBlock(int n) {
  const double block = NumberByNumber(n);
  return (block >= 1 && block <= 4294967295.0) ? static_cast<std::int64_t>(block) : 0;
}

std::size_t XDO_dBaseFld::MemoSize(int n) {
  XDobjMemo* memo = MemoFileOf(n);
  if (!memo) return 0;
  return static_cast<std::size_t>(memo->TextLengthAt(MemoBlock(n)));
}

std::size_t XDO_dBaseFld::ReadMemo(int n, char* buffer, std::size_t length) {
  XDobjMemo* memo = MemoFileOf(n);
  if (!memo || length == 0) return 0;
  return memo->ReadMemoAt(buffer, MemoBlock(n), length);
}

// The text reaches the memo file first; the field takes the new block number
// only afterwards, so a failed write leaves the old number in place.
void XDO_dBaseFld::WriteMemo(int n, const char* buffer, std::size_t length) {
  const TxdDBFFields* f = Field(n);
  if (!f) return;
  if (f->Type != 'B' && f->Type != 'G' && f->Type != 'M') {
    throw ECorvaneError(Format("Field %s is the incorrect type", {f->Name}));
  }
  XDobjMemo* memo = MemoFileOf(n);
  if (!memo) throw ECorvaneError(FileMessage("Table %s has no memo file", FileName()));
  const std::int64_t first = memo->WriteMemoAt(buffer, MemoBlock(n), length);
  SetNumberByNumber(n, length == 0 ? 0 : static_cast<double>(first));
}
