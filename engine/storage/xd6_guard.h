// Scope guards of the engine's recurring undos, built on platform/scope_guard.h.
//
//   guard               taken on entry                   given back
//   ------------------  -------------------------------  ------------------------------
//   IndexLockScope      one level of an index file's     Release() (UnlockIndex; its
//                       lock (LockIndex)                 failure raised there)
//   IndexesLockScope<H> every index lock of a table      Release() (ReleaseIndexes)
//                       handler (LockIndexes), when
//                       asked
//   DiskLockScope       a lock the caller already holds  Release() (Unlock)
//                       on a disk file, when it holds it
//   RecordImageScope    the table reads and writes the   at scope exit: the table's
//                       caller's record image            own buffer again
//   RecordBufferKeeper  a copy of the record buffer      at scope exit: the copy
//   RecordKeeper        record number, buffer and        at scope exit: the record
//                       modified flag                    read again, buffer and flag
//
// A lock guard is released by an explicit Release() where the code lets go
// of the lock, so an unlock that fails is raised in the order of effects of
// that point; when an exception leaves the scope first, the destructor lets
// go quietly and the exception already on its way is the one reported.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>
#include <string>

#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_disk.h"
#include "engine/storage/xd6_indx.h"
#include "platform/scope_guard.h"

namespace orvex {

class IndexLockScope {
 public:
  explicit IndexLockScope(XDobjIndexFile& file) : release_(Unlocker{&file}, (file.LockIndex(), true)) {}
  void Release() { release_.Release(); }

 private:
  struct Unlocker {
    XDobjIndexFile* file;
    void operator()() const { file->UnlockIndex(); }
  };
  ReleaseAtExit<Unlocker> release_;
};

// Handler: any table handler with LockIndexes() and ReleaseIndexes() (the
// storage layer does not know the handler class).
template <typename Handler>
class IndexesLockScope {
 public:
  explicit IndexesLockScope(Handler& handler, bool take = true)
      : release_(Releaser{&handler}, take && (handler.LockIndexes(), true)) {}
  void Release() { release_.Release(); }

 private:
  struct Releaser {
    Handler* handler;
    void operator()() const { handler->ReleaseIndexes(); }
  };
  ReleaseAtExit<Releaser> release_;
};

class DiskLockScope {
 public:
  // held: whether the caller's lock call succeeded (nothing to give back
  // otherwise).
  DiskLockScope(XDO_DiskFile& disk, bool held) : release_(Unlocker{&disk}, held) {}
  void Release() { release_.Release(); }

 private:
  struct Unlocker {
    XDO_DiskFile* disk;
    void operator()() const { disk->Unlock(); }
  };
  ReleaseAtExit<Unlocker> release_;
};

// The image is the caller's, at least a record long, and outlives the scope.
// Scopes do not nest: the table is on its own buffer when one begins, as it
// is again when the scope ends.
class RecordImageScope {
 public:
  RecordImageScope(XDO_dBaseDBF& table, char* image) : table_(table) {
    assert(table_.rec_ == table_.record_.data());
    table_.UseRecordImage(image);
  }
  ~RecordImageScope() { table_.UseRecordImage(nullptr); }
  RecordImageScope(const RecordImageScope&) = delete;
  RecordImageScope& operator=(const RecordImageScope&) = delete;

 private:
  XDO_dBaseDBF& table_;
};

// Copies the buffer in use when made; puts the copy back into that same
// buffer when the scope ends.
class RecordBufferKeeper {
 public:
  explicit RecordBufferKeeper(XDO_dBaseDBF& table)
      : buffer_(table.RecordBuffer()), saved_(buffer_, static_cast<std::size_t>(table.RecordLength())) {}
  ~RecordBufferKeeper() { std::memcpy(buffer_, saved_.data(), saved_.size()); }
  RecordBufferKeeper(const RecordBufferKeeper&) = delete;
  RecordBufferKeeper& operator=(const RecordBufferKeeper&) = delete;

 private:
  char* buffer_;
  std::string saved_;
};

// For work that reads other records through the table (a build, a check):
// the current record is read again afterwards and the buffer and its
// modified flag put back over it, so an edit in progress is not lost. A read
// that fails leaves the buffer to be put back in any case.
class RecordKeeper {
 public:
  explicit RecordKeeper(XDO_dBaseDBF& table)
      : table_(table),
        recNo_(table.RecNo()),
        buffer_(table.RecordBuffer(), static_cast<std::size_t>(table.RecordLength())),
        modified_(table.RecordModified()) {}
  ~RecordKeeper() {
    try {
      if (recNo_ >= 1 && recNo_ <= table_.RecordCount()) table_.XDO_dBaseDBF::GoTo(recNo_);
    } catch (const std::exception&) {
      // The buffer goes back below in any case.
    }
    std::memcpy(table_.RecordBuffer(), buffer_.data(), buffer_.size());
    table_.SetRecordModified(modified_);
  }
  RecordKeeper(const RecordKeeper&) = delete;
  RecordKeeper& operator=(const RecordKeeper&) = delete;

 private:
  XDO_dBaseDBF& table_;
  int recNo_;
  std::string buffer_;
  bool modified_;
};

}  // namespace orvex
