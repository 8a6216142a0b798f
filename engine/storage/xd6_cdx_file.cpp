// CDX compound index files, the file: opening and creating it, its tag
// directory (reading it, adding and removing entries), adding, deleting and
// rebuilding tags, page allocation, key upkeep of every tag and the change
// counter (directory header bytes 8-11). Layouts: xd6_cdx.h; the tag and its
// nodes: xd6_cdx.cpp.
#include <string>
#include <utility>

#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_guard.h"
#include "platform/ansi_locale.h"
#include "platform/blanks.h"
#include "platform/sysutils.h"

namespace {

using orvex::kCdxHeaderSize;
using orvex::kCdxPageSize;

constexpr int kMaxTagName = 10;
constexpr std::int64_t kCounterAt = orvex::CdxTagHeader::kCounterAt;  // the file's change counter

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool HasDirectory(const std::string& name) {
  return name.find_first_of("/\\") != std::string::npos;
}

// A tag's directory entry: its upper-case name, keyed and pointing to the
// tag header's position.
XDobjIndexKeyData DirectoryKey(const std::string& upperName, std::int64_t headerPosition) {
  XDobjIndexKeyData key;
  key.SetText(upperName);
  key.RecNo = headerPosition;
  key.Pointer = headerPosition;
  return key;
}

}  // namespace

// ---------------------------------------------------------------------------
// XDobjCDXFile
// ---------------------------------------------------------------------------

XDobjCDXFile::XDobjCDXFile(XDO_dBaseDBF* table, std::unique_ptr<XDO_DiskFile> disk)
    : XDobjIndexFile(table, std::move(disk)) {
  SetRecordOrder(true);
}

XDobjCDXFile::~XDobjCDXFile() {
  // Paths are released here, while page allocation is still this class's.
  try {
    for (std::size_t i = 0; i < TagCount(); ++i) TagAt(i)->ReleasePath();
    if (directory_) directory_->ReleasePath();
    WritePendingCounter();
  } catch (const std::exception&) {
    // A destructor cannot report; the directory is written by each change.
  }
}

void XDobjCDXFile::WritePendingCounter() {
  if (!counterPending_ || !directory_) return;
  std::uint8_t bytes[4];
  orvex::PutLE32(bytes, directory_->Counter());
  WritePage(kCounterAt, bytes, sizeof bytes);
  counterPending_ = false;
}

std::unique_ptr<XDobjCDXFile> XDobjCDXFile::Open(XDO_dBaseDBF* table, const std::string& name, bool create,
                                                 bool overwrite) {
  std::string path = orvex::DefaultExtension(std::string(orvex::Trim(name, orvex::IsSpaceOrTab)), ".cdx");
  if (table && !HasDirectory(path)) path = DirectoryOf(table->FileName()) + path;
  const bool shared = table ? table->IsShared() : false;
  const bool readWrite = table ? table->IsReadWrite() : true;
  auto probe = std::make_unique<XDO_DiskFile>(path, shared, readWrite);
  std::unique_ptr<XDO_DiskFile> disk;
  if (create && (overwrite || !probe->Exists())) {
    probe.reset();
    disk = std::make_unique<XDO_DiskFile>(path, false, true);
    disk->CreateFile();
  } else {
    if (!probe->Exists()) return nullptr;
    disk = std::move(probe);
    disk->OpenFile();
  }
  // Pages and the change counter are read far more often than written.
  disk->EnableMappedReads();
  std::unique_ptr<XDobjCDXFile> file(new XDobjCDXFile(table, std::move(disk)));
  if (file->TableExact) file->Exact = *file->TableExact;
  if (file->Disk().FileSize() > kCdxPageSize) {
    file->ReadDirectory();
  } else {
    file->CreateDirectory();
  }
  file->SetValid(!file->Corrupted());
  if (!file->Corrupted()) file->MarkStructural();
  return file;
}

void XDobjCDXFile::ReadDirectory() {
  directory_ = std::make_unique<XDobjCDXTag>(this, std::string(), 0);
  if (!directory_->Valid()) {
    MarkCorrupted();
    return;
  }
  directory_->MakeDirectory();
  EndOfFile();
  try {
    std::size_t guard = 0;
    const std::size_t limit = static_cast<std::size_t>(Disk().FileSize() / kCdxPageSize);
    for (directory_->GoToKey(XDO_dBaseDBF::kFirst); !directory_->Eof() && !directory_->Bof();
         directory_->GoToKey(XDO_dBaseDBF::kNext)) {
      const XDobjIndexKeyData& key = directory_->CurrentKey();
      // A tag header never lies in the directory's own header.
      if (key.RecNo < kCdxHeaderSize) {
        MarkCorrupted();
        break;
      }
      auto tag = std::make_unique<XDobjCDXTag>(this, orvex::AnsiUpperCase(orvex::TrimRight(key.AsText())),
                                               key.RecNo);
      if (!tag->Valid() || ++guard > limit) {
        MarkCorrupted();
        break;
      }
      try {
        tag->EnsureKeyType();
      } catch (const orvex::Error&) {
        // An expression this table cannot evaluate: the error comes back at
        // the tag's first use, the other tags stay usable.
      }
      Tags().Add(tag.release());
    }
    directory_->ReleasePath();
  } catch (const ECorvaneError&) {
    MarkCorrupted();
  }
}

void XDobjCDXFile::CreateDirectory() {
  // A file too short to hold a directory is begun afresh: the directory
  // header takes its first two pages, whatever bytes were there.
  SetNextFree(0);
  directory_ = std::make_unique<XDobjCDXTag>(this, std::string());
  directory_->MakeDirectory();
  directory_->DefineTag(std::string(), false, true, std::string());
}

void XDobjCDXFile::MarkStructural() {
  XDO_dBaseDBF* table = Table();
  if (!table || table->StructuralIndex() || !table->IsReadWrite()) return;
  const std::string own = orvex::AnsiUpperCase(orvex::ReplaceExtension(table->FileName(), ".cdx"));
  if (orvex::AnsiUpperCase(Disk().FileName()) == own) table->SetStructuralIndex();
}

XDobjCDXTag* XDobjCDXFile::CdxTag(std::size_t index) const {
  return static_cast<XDobjCDXTag*>(TagAt(index));
}

std::int64_t XDobjCDXFile::AllocateNode() {
  if (reusePage_ >= 0) {
    const std::int64_t position = reusePage_;
    reusePage_ = -1;
    return position;
  }
  if (NextFree() < 0) EndOfFile();
  const std::int64_t position = NextFree();
  SetNextFree(position + kCdxPageSize);
  return position;
}

std::int64_t XDobjCDXFile::EndOfFile() {
  std::int64_t size = Disk().FileSize();
  if (size % kCdxPageSize != 0) size += kCdxPageSize - size % kCdxPageSize;
  SetNextFree(size);
  return size;
}

void XDobjCDXFile::CheckTagsUsable() const {
  for (std::size_t i = 0; i < TagCount(); ++i) CdxTag(i)->CheckUsable();
}

void XDobjCDXFile::CheckMaintainable() const {
  CheckTagsUsable();
}

void XDobjCDXFile::RemoveDirectoryEntry(const std::string& upperName, std::int64_t headerPosition) {
  XDobjIndexKeyData key = DirectoryKey(upperName, headerPosition);
  {
    directory_->SetUpdating(true);
    const orvex::ScopeExit updated([this] { directory_->SetUpdating(false); });
    if (directory_->FindKey(key) == headerPosition) directory_->DeleteEntry();
  }
  directory_->ReleasePath();
}

void XDobjCDXFile::AddDirectoryEntry(const std::string& upperName, std::int64_t headerPosition) {
  XDobjIndexKeyData key = DirectoryKey(upperName, headerPosition);
  directory_->AddKey(key);
  directory_->ReleasePath();
}

XDobjIndexTag* XDobjCDXFile::AddTag(const std::string& name, const std::string& keyExpression, bool unique,
                                    bool ascending, const std::string& forExpression) {
  const std::string upper = orvex::AnsiUpperCase(orvex::Trim(name, orvex::IsSpaceOrTab));
  if (upper.empty() || upper.size() > static_cast<std::size_t>(kMaxTagName)) {
    throw ECorvaneError(orvex::Format("Tag name %s must be 1 to %d characters long", {name, kMaxTagName}));
  }
  orvex::IndexLockScope lock(*this);
  XDobjCDXTag* made = nullptr;
  SetNextFree(-1);
  // The new tag is built before the old one goes, so a definition that
  // fails leaves the file as it was.
  auto tag = std::make_unique<XDobjCDXTag>(this, upper);
  tag->DefineTag(keyExpression, unique, ascending, forExpression);
  if (XDobjIndexTag* old = FindTag(upper)) {
    RemoveDirectoryEntry(upper, old->HeaderPosition());
    Tags().Remove(old);
  }
  AddDirectoryEntry(upper, tag->HeaderPosition());
  made = tag.get();
  Tags().Add(tag.release());
  lock.Release();
  return made;
}

bool XDobjCDXFile::DeleteTag(const std::string& name) {
  XDobjIndexTag* tag = FindTag(name);
  if (!tag) return false;
  orvex::IndexLockScope lock(*this);
  RemoveDirectoryEntry(orvex::AnsiUpperCase(tag->Name()), tag->HeaderPosition());
  Tags().Remove(tag);
  lock.Release();
  if (TagCount() == 0) Reindex();
  return true;
}

void XDobjCDXFile::Reindex() {
  CheckTagsUsable();
  for (std::size_t i = 0; i < TagCount(); ++i) TagAt(i)->ForgetPages();  // the file is cut back
  ForgetAllPages();
  // Every tag must be buildable before the file is cut back: an expression
  // that does not compile fails the rebuild while the old pages still stand.
  for (std::size_t i = 0; i < TagCount(); ++i) CdxTag(i)->PrepareBuild();
  orvex::DiskLockScope lock(Disk(), Disk().LockFullAccess());
  const orvex::OnFailure noReuse([this] { reusePage_ = -1; });
  for (std::size_t i = 0; i < TagCount(); ++i) TagAt(i)->ReleasePath();
  directory_->ReleasePath();
  Disk().Truncate(kCdxHeaderSize + kCdxPageSize);
  SetNextFree(kCdxHeaderSize);
  directory_->SetCounter(0);
  counterPending_ = false;
  directory_->WriteEmptyRoot();  // at 1024
  directory_->WriteTagHeader();
  // Every tag goes back into the directory, over an empty root, before any
  // tree is built: a rebuild cut off part way (a killed process, a full
  // disk) then leaves every definition in place with some trees empty, which
  // check reports and a second rebuild repairs, instead of tags gone for
  // good. Each tree's first page takes its placeholder's place.
  for (std::size_t i = 0; i < TagCount(); ++i) {
    XDobjCDXTag* tag = CdxTag(i);
    tag->Relocate();
    tag->WriteEmptyRoot();
    tag->WriteTagHeader();
    AddDirectoryEntry(orvex::AnsiUpperCase(tag->Name()), tag->HeaderPosition());
  }
  for (std::size_t i = 0; i < TagCount(); ++i) {
    XDobjCDXTag* tag = CdxTag(i);
    reusePage_ = tag->HeldRootPosition();
    tag->BuildTag();
    reusePage_ = -1;
  }
  directory_->ReleasePath();
  lock.Release();
}

void XDobjCDXTag::Relocate() {
  ReleasePath();
  const std::int64_t header = File()->AllocateNode();
  File()->AllocateNode();
  SetHeaderPosition(header);
  counter_ = 0;
  const std::uint8_t zero[kCdxHeaderSize] = {};
  File()->WritePage(header, zero, sizeof zero);
  SetModified(true);
}

bool XDobjCDXFile::UpdateKeys(std::int64_t recNo, bool newRecord) {
  CheckTagsUsable();
  const bool changed = XDobjIndexFile::UpdateKeys(recNo, newRecord);
  if (changed && directory_) {
    // Raised from the value on disk where another workstation may have
    // raised it since this one read it; only the counter's 4 bytes change.
    std::uint8_t bytes[4];
    std::uint32_t counter = directory_->Counter();
    std::uint32_t onDisk = 0;
    if (Disk().IsShared() && ReadChangeCounter(onDisk)) counter = onDisk;
    directory_->SetCounter(counter + 1);
    if (Disk().IsShared()) {
      orvex::PutLE32(bytes, counter + 1);
      WritePage(kCounterAt, bytes, sizeof bytes);
      if (IndexLockHeld()) {
        lockedCounter_ = counter + 1;
        lockedTerm_ = IndexLockTerm();
        lockedCounterKnown_ = true;
      }
      for (std::size_t i = 0; i < TagCount(); ++i) TagAt(i)->CounterRaisedHere(counter, counter + 1);
      PagesCounterRaised(counter, counter + 1);
    } else {
      // No other workstation reads the counter of a file opened exclusively:
      // it is written once, at the next flush or when the file closes.
      counterPending_ = true;
    }
  }
  return changed;
}

bool XDobjCDXFile::ReadChangeCounter(std::uint32_t& value) {
  const bool locked = IndexLockHeld();
  if (locked && lockedCounterKnown_ && lockedTerm_ == IndexLockTerm()) {
    value = lockedCounter_;
    return true;
  }
  std::uint8_t bytes[4];
  if (!ReadPage(kCounterAt, bytes, sizeof bytes)) return false;
  value = orvex::GetLE32(bytes);
  if (locked) {
    lockedCounter_ = value;
    lockedTerm_ = IndexLockTerm();
    lockedCounterKnown_ = true;
  }
  return true;
}

void XDobjCDXFile::WritePage(std::int64_t position, const void* buffer, std::size_t count) {
  if (position < kCounterAt + 4 && position + static_cast<std::int64_t>(count) > kCounterAt) {
    lockedCounterKnown_ = false;
  }
  XDobjIndexFile::WritePage(position, buffer, count);
}

bool XDobjCDXFile::ChangedByOthers() {
  if (!Disk().IsShared() || !directory_) return false;
  std::uint32_t onDisk = 0;
  if (!ReadChangeCounter(onDisk)) return false;
  if (onDisk == directory_->Counter()) return false;
  directory_->SetCounter(onDisk);
  return true;
}
