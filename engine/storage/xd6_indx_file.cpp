// The index framework, the file: its disk file and lock, page reads and
// writes through the kept node pages, the change counter as the tags see
// it, and what every tag of the file does together. See xd6_indx.h.
#include <cassert>
#include <cstring>
#include <string>
#include <utility>

#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_indx.h"
#include "engine/storage/xd6_indx_internal.h"
#include "platform/ansi_locale.h"
#include "platform/blanks.h"
#include "platform/sysutils.h"

namespace {

using orvex::detail::kPageUnit;

}  // namespace

// ---------------------------------------------------------------------------
// XDobjIndexFile
// ---------------------------------------------------------------------------

XDobjIndexFile::XDobjIndexFile(XDO_dBaseDBF* table, std::unique_ptr<XDO_DiskFile> disk)
    : table_(table), disk_(std::move(disk)) {
  const std::string& path = disk_->FileName();
  // Only '/' separates directories here: "data/cust.ndx" gives "cust.ndx", and a path without a
  // slash is taken whole.
  const std::size_t slash = path.find_last_of('/');
  fileName_ = slash == std::string::npos ? path : path.substr(slash + 1);
  // Without a table the lock protocol and its values stay as initialised until SetLockProtocol is
  // called.
  if (table_) {
    protocol_ = table_->LockProtocol();
    lockValues_ = orvex::LockValuesOf(protocol_);
  }
}

XDobjIndexFile::~XDobjIndexFile() {
  try {
    for (XDobjIndexTag* tag : tags_) tag->ReleasePath();
  } catch (const std::exception&) {
    // A destructor cannot report; every update already wrote its pages.
  }
  // The tags go only after the loop above has released their paths, since ReleasePath needs them
  // alive.
  tags_.ClearAll();
}

XDobjIndexTag* XDobjIndexFile::AddTag(const std::string& /*name*/, const std::string& /*keyExpression*/,
                                      bool /*unique*/, bool /*ascending*/,
                                      const std::string& /*forExpression*/) {
  return nullptr;
}

bool XDobjIndexFile::DeleteTag(const std::string& /*name*/) {
  return false;
}

std::int64_t XDobjIndexFile::AllocateNode() {
  return -1;
}

std::int64_t XDobjIndexFile::EndOfFile() {
  return -1;
}

// A short read counts as failure, though the buffer may already hold the bytes that did arrive.
bool XDobjIndexFile::ReadPage(std::int64_t position, void* buffer, std::size_t count) {
  return disk_->ReadAt(position, buffer, count) == count;
}

void XDobjIndexFile::WritePage(std::int64_t position, const void* buffer, std::size_t count) {
  // Workstations sharing the file write its pages only under a lock of it.
  assert(!disk_->IsShared() || disk_->LockCount() > 0);
  ++pageWrites_;  // before the write: a write that fails part way has changed pages too
  // The start is rounded down to a 512-byte unit, so a write of 100 bytes at 700 drops unit 512,
  // and one of 1024 bytes at 1024 drops units 1024 and 1536. The tags forget them before the disk
  // is touched, so a failed write leaves no tag holding an old copy.
  const std::int64_t end = position + static_cast<std::int64_t>(count);
  for (std::int64_t page = position - position % kPageUnit; page < end; page += kPageUnit) {
    for (XDobjIndexTag* tag : tags_) tag->ForgetPage(page);
  }
  try {
    disk_->WriteAt(position, buffer, count);
  } catch (...) {
    // What reached the file is unknown: its kept pages are read again.
    for (std::int64_t page = position - position % kPageUnit; page < end; page += kPageUnit)
      pages_.Erase(page);
    throw;
  }
  // Reached only when the disk write succeeded, so kept pages never get bytes the file refused.
  pages_.Update(position, buffer, count);
}

namespace {
// The budget lives in a function-local static, set up on first use, and the reference lets the
// setter assign to it.
std::size_t& DefaultPageBudget() {
  static std::size_t bytes = XDobjIndexFile::kDefaultPageCacheBytes;
  return bytes;
}
}  // namespace

void XDobjIndexFile::SetDefaultPageCacheBytes(std::size_t bytes) {
  DefaultPageBudget() = bytes;
}

std::size_t XDobjIndexFile::DefaultPageCacheBytes() {
  return DefaultPageBudget();
}

// Kept pages are valid for one counter value. The flag makes the first call clear them even if the
// counter happens to equal the initial pagesCounter_.
void XDobjIndexFile::CheckPages(std::uint32_t counter) {
  if (pagesChecked_ && counter == pagesCounter_) return;
  pages_.Clear();
  pagesCounter_ = counter;
  pagesChecked_ = true;
}

void XDobjIndexFile::PagesCounterRaised(std::uint32_t from, std::uint32_t to) {
  // Pages kept at 7 stay valid when the counter goes from 7 to 8. If pagesCounter_ is still 6 it
  // stays 6, so the next CheckPages(8) clears them.
  if (pagesChecked_ && pagesCounter_ == from) pagesCounter_ = to;
}

void XDobjIndexFile::WriteNodePage(std::int64_t position, const std::uint8_t* page) {
  WritePage(position, page, orvex::IndexPageCache::kPageSize);
  if (pages_.Find(position)) return;  // brought up to date by the write
  // Getting no slot is harmless: the page is already on disk and just isn't kept.
  if (std::uint8_t* slot = pages_.Slot(position)) std::memcpy(slot, page, orvex::IndexPageCache::kPageSize);
}

// Returns a pointer into the kept pages, or null when no slot is available or the file ends before
// a full page.
const std::uint8_t* XDobjIndexFile::CachedNodePage(std::int64_t position) {
  if (const std::uint8_t* kept = pages_.Find(position)) return kept;
  constexpr std::size_t page = orvex::IndexPageCache::kPageSize;
  // Reading ahead needs room for the whole window; otherwise only the requested page is read.
  if (position >= 0 && pages_.Room() >= kReadAheadBytes / page) {
    // The index files of this engine are never enciphered, so ReadPage is
    // the disk read itself; the pages read are kept as they are on disk.
    readAhead_.resize(kReadAheadBytes);
    const std::int64_t start = position - position % static_cast<std::int64_t>(kReadAheadBytes);
    const std::size_t got = disk_->ReadAt(start, readAhead_.data(), kReadAheadBytes);
    // Only whole pages are kept; a partial one at the end of the file is left out.
    for (std::size_t at = 0; at + page <= got; at += page) {
      const std::int64_t where = start + static_cast<std::int64_t>(at);
      if (pages_.Find(where)) continue;
      if (std::uint8_t* slot = pages_.Slot(where)) std::memcpy(slot, readAhead_.data() + at, page);
    }
    if (const std::uint8_t* kept = pages_.Find(position)) return kept;
  }
  // The slot is claimed before it is filled, so each failure below must erase it, or a later Find
  // would return a page that was never fully read.
  std::uint8_t* slot = pages_.Slot(position);
  if (!slot) return nullptr;
  bool complete = false;
  try {
    complete = ReadPage(position, slot, orvex::IndexPageCache::kPageSize);
  } catch (...) {
    pages_.Erase(position);
    throw;
  }
  if (!complete) {
    pages_.Erase(position);
    return nullptr;
  }
  return slot;
}

void XDobjIndexFile::Reindex() {}

bool XDobjIndexFile::RenameTo(const std::string& newTableName) {
  const std::string& path = disk_->FileName();
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory: "data.v2/cust" has no extension. The
  // extension is copied out before the rename, which may change the string path refers to.
  const std::string ext = (dot != std::string::npos && (slash == std::string::npos || dot > slash))
                              ? path.substr(dot)
                              : std::string();
  const bool ok = disk_->RenameTo(orvex::ReplaceExtension(newTableName, ext));
  // The name is read back from the disk file, not built from newTableName, so it matches the disk
  // file even when the rename reports failure.
  const std::string& renamed = disk_->FileName();
  const std::size_t s = renamed.find_last_of('/');
  fileName_ = s == std::string::npos ? renamed : renamed.substr(s + 1);
  return ok;
}

bool XDobjIndexFile::UpdateKeys(std::int64_t recNo, bool newRecord) {
  nextFree_ = -1;
  bool changed = false;
  for (XDobjIndexTag* tag : tags_) {
    // Every tag is updated, even after one has already reported a change.
    if (tag->KeyUpdate(recNo, newRecord)) changed = true;
  }
  return changed;
}

bool XDobjIndexFile::ChangedByOthers() {
  return false;
}

// Change the protocol only while the index lock is free: IndexLockHeld works out the span from the
// current protocol and might not recognise a lock taken under the previous one.
void XDobjIndexFile::SetLockProtocol(TxdLokProtocol protocol) {
  protocol_ = protocol;
  lockValues_ = orvex::LockValuesOf(protocol);
}

void XDobjIndexFile::Recrypt() {}

void XDobjIndexFile::LockIndex() {
  const orvex::LockSpan span = orvex::IndexLockSpan(protocol_);
  disk_->LockRegionWaiting(span.offset, span.length);
  // Only the outermost lock starts a new term; a nested LockIndex brings the count to 2 and leaves
  // the term alone.
  if (disk_->LockCount() == 1) ++indexLockTerm_;
}

bool XDobjIndexFile::IndexLockHeld() const {
  const orvex::LockSpan span = orvex::IndexLockSpan(protocol_);
  // The disk file may be holding a lock on some other region, so a positive count alone is not
  // enough.
  return disk_->LockCount() > 0 && disk_->LockedOffset() == span.offset &&
         disk_->LockedLength() == span.length;
}

bool XDobjIndexFile::UnlockIndex() {
  return disk_->Unlock();
}

XDobjIndexTag* XDobjIndexFile::FindTag(std::string_view name) const {
  // Trailing blanks and case in the wanted name don't matter; the tag's own name is only
  // upper-cased.
  const std::string wanted = orvex::AnsiUpperCase(orvex::TrimRight(name));
  for (XDobjIndexTag* tag : tags_) {
    if (orvex::AnsiUpperCase(tag->Name()) == wanted) return tag;
  }
  return nullptr;
}

bool XDobjIndexFile::PageInFile(std::int64_t position, std::int64_t length) {
  if (position < 0 || length < 0) return false;
  // The size is asked for again only when the remembered one is too small: with 4096 seen, 512
  // bytes at 3584 pass at once, while 512 at 4096 query the file. This relies on the file not
  // shrinking.
  if (position + length <= sizeSeen_) return true;
  sizeSeen_ = disk_->FileSize();
  return position + length <= sizeSeen_;
}

void XDobjIndexFile::RaiseCorrupted() const {
  throw ECorvaneError(orvex::FileMessage("Index file %s is corrupted", disk_->FileName()));
}
