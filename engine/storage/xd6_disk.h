// Disk files: one handle on one file, with positioned reads and writes that
// raise on failure, flushing, truncation, renaming and counted byte-range locks;
// the lock protocols; file name helpers.
//
// Locks are POSIX open-file-description locks taken without waiting. They
// belong to the handle, so two handles on one file conflict even inside one
// process, and closing one handle never drops another handle's locks. Region
// locks are write locks, which refuse every other handle; for that a handle
// is opened for writing whenever the file allows it, also for an object
// opened read-only (whose writes WriteAt refuses). Only a handle the system
// opens for reading alone takes read locks, which still refuse writers.
//
// Share mode: every open also locks one byte beyond the data of any file, at
// offset 2^32 (kShareLockOffset):
//
//   open       lock on byte 2^32   conflicts with
//   shared     read lock           exclusive opens
//   exclusive  write lock          every other open
//
// Byte-range locks of the protocols (offsets from 0x40000000 up, below 2^32):
//
//   protocol  lock base   header byte  table length  memo/index lock
//   Default   0x40000000  0x7FFFFFFE   0x3FFFFFFF    0x7FFFFFFD, 1
//   DB4Lock   0x40000000  0xEFFFFFFF   0xB0000000    0xEFFFFFFE, 2
//   ClipLock  1000000000  1000000000   1000000000    1000000000, 1
//   FoxLock   0x40000000  0x7FFFFFFE   0x3FFFFFFF    0x7FFFFFFD, 1
//
// Mapped reads (opt-in, EnableMappedReads): where the file lies on a local
// file system, ReadAt copies from a shared read-only map of the file (see
// platform/mapped_file.h) instead of calling pread. The map covers the file as
// it was when mapped; reads reaching past that use pread, and the map is
// renewed only when such a read finds the file grown by a quarter or by
// kRemapGrowth since. Writes always use pwrite; Truncate, CloseFile and
// RenameTo drop the map first. A map cut short by another program is dropped
// at its first fault, and that read is done again by pread.
//
// Invariants of XDO_DiskFile: at most one region is locked per object; while
// LockCount() > 0 the region (LockedOffset, LockedLength) is held, and for a
// shared file the system lock on it is held exactly while the count is >= 1.
// Only shared files take system locks on regions; exclusive files grant every
// region at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "engine/storage/xd6_tool.h"
#include "platform/mapped_file.h"

// The lock protocols all workstations sharing a folder must agree on.
enum class TxdLokProtocol { Default = 0, DB4Lock = 1, ClipLock = 2, FoxLock = 3 };

class XDO_DiskFile {
 public:
  // Records the full path (resolved case-insensitively when the name as given
  // does not exist) and whether the file exists; the file stays closed.
  XDO_DiskFile(const std::string& name, bool shared, bool readWrite);
  virtual ~XDO_DiskFile();
  XDO_DiskFile(const XDO_DiskFile&) = delete;
  XDO_DiskFile& operator=(const XDO_DiskFile&) = delete;

  // --- the virtual operations, in their fixed order ---
  // Releases a held lock (whatever its count), leaves the open-file list and
  // closes the handle. Nothing to do when closed. Always true.
  virtual bool CloseFile();
  // "Error getting FileSize for file %s".
  virtual std::int64_t FileSize();
  // Flushes the system buffers when open; "Error on Flush for file %s".
  virtual void Flush();
  // Shared: LockRegion(0, 0x7FFFFFFF); exclusive: true.
  virtual bool LockFullAccess();
  // One attempt, never waiting. False (count unchanged) when refused or when a
  // different region is already held.
  virtual bool LockRegion(std::int64_t offset, std::int64_t length);
  // Reads up to length bytes at offset; fewer at the end of the file is no
  // error. "Error on Read of file %s" on a failed seek or read.
  virtual std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t length);
  // Closes, renames, takes the new path and reopens. "Error in Close of file
  // %s", "Error on Rename of file %s".
  virtual bool RenameTo(const std::string& newName);
  // "File %s could not be found", "Access denied to file %s".
  virtual void OpenFile();
  // Creates an empty file under the name as given, then opens it.
  // "Could not create file %s".
  virtual void CreateFile();
  // Progress report of long operations; empty here. An index build reports
  // each of its phases as (kReportPhaseStart, the phase, the records in the
  // table), then one (kReportRecordRead, record number, 0) or
  // (kReportKeyWritten, keys written so far, 0) per step, and
  // (kReportPhaseEnd, 0, 0) when the phase is over.
  virtual void StatusReport(int code, std::int64_t position, std::int64_t total);
  // Needs read-write and HasFullAccess(): "%s requires full access to file %s";
  // "Error in Truncate of file %s".
  virtual void Truncate(std::int64_t size);
  // Lowers the lock count; the system lock goes with the last level.
  // "Error in Unlock of file %s".
  virtual bool Unlock();
  // Writes all length bytes at offset; "Error writing to %s".
  virtual void WriteAt(std::int64_t offset, const void* buffer, std::size_t length);

  // --- other operations ---
  // True when the file is not shared or the full-access region is held.
  bool HasFullAccess() const;
  // Raises the lock count without asking the system (under a held table lock).
  void CountLock();
  // LockRegion retried kLockAttempts times with kLockPause after each refusal,
  // then "Can not Lock file %s". Used for the memo, index and append locks.
  void LockRegionWaiting(std::int64_t offset, std::int64_t length);
  // Serves later reads from a map of the file where it can (see the top of
  // this file); maps at once when open, else at the next OpenFile.
  void EnableMappedReads();
  // Length of the map reads are served from now; 0 when there is none.
  std::int64_t MappedLength() const { return view_ ? view_->Length() : 0; }

  const std::string& FileName() const { return path_; }
  bool Exists() const { return exists_; }
  bool IsShared() const { return shared_; }
  bool IsReadWrite() const { return readWrite_; }
  bool IsOpen() const { return fd_ >= 0; }
  std::int64_t Position() const { return position_; }
  std::size_t LastCount() const { return lastCount_; }
  int LockCount() const { return lockCount_; }
  std::int64_t LockedOffset() const { return lockOffset_; }
  std::int64_t LockedLength() const { return lockLength_; }
  bool Written() const { return written_; }

  static constexpr std::int64_t kShareLockOffset = std::int64_t{1} << 32;
  static constexpr std::int64_t kFullAccessLength = 0x7FFFFFFF;
  static constexpr int kLockAttempts = 100;
  static constexpr std::chrono::milliseconds kLockPause{50};
  // Growth past the mapped length that renews the map even when it is less
  // than a quarter of that length.
  static constexpr std::int64_t kRemapGrowth = std::int64_t{1} << 20;

  // StatusReport codes, and the phases of an index build.
  static constexpr int kReportPhaseStart = -1;
  static constexpr int kReportPhaseEnd = 0;
  static constexpr int kReportRecordRead = 1;
  static constexpr int kReportKeyWritten = 2;
  static constexpr int kPhaseReadingRecords = 1;
  static constexpr int kPhaseWritingKeys = 2;

 private:
  bool SystemLock(std::int64_t offset, std::int64_t length);
  bool SystemUnlock(std::int64_t offset, std::int64_t length);
  void TakeShareLock();
  void MapFile();
  void DropMap();
  void RemapWhenGrown(std::int64_t end);

  std::string path_;
  bool exists_ = false;
  bool shared_ = false;
  bool readWrite_ = false;
  bool fdWritable_ = false;
  int fd_ = -1;
  std::int64_t position_ = 0;
  std::size_t lastCount_ = 0;
  int lockCount_ = 0;
  std::int64_t lockOffset_ = 0;
  std::int64_t lockLength_ = 0;
  bool written_ = false;
  bool mapWanted_ = false;
  bool mapRefused_ = false;        // the file system (or the switch) allows no map
  std::int64_t mappedLength_ = 0;  // of the last map made; 0 when none
  std::unique_ptr<orvex::MappedView> view_;
};

// The process-wide list of open disk files. It does not own them: a file joins
// when it is opened and leaves when it is closed.
class XDobjFileColl : public TxdCollection<XDO_DiskFile> {
 public:
  XDobjFileColl() = default;
  ~XDobjFileColl() override;

  void Join(XDO_DiskFile* file);
  void Leave(XDO_DiskFile* file);
  // Program end: releases the lock of every listed file and closes it.
  void CloseAll();

 protected:
  void FreeItem(XDO_DiskFile* file) override;
};

namespace orvex {

// The three lock values a table (and its memo and index files) derives from
// its protocol, and the one region of the memo and index locks.
struct LockValues {
  std::int64_t base;         // first byte of the table region
  std::int64_t headerByte;   // the header lock byte
  std::int64_t tableLength;  // length of the table region
};
struct LockSpan {
  std::int64_t offset;
  std::int64_t length;
};

LockValues LockValuesOf(TxdLokProtocol protocol);
// Region of LockMemo on a memo file and of LockIndex on an index file.
LockSpan MemoLockSpan(TxdLokProtocol protocol);
LockSpan IndexLockSpan(TxdLokProtocol protocol);

// The waiting of every lock that may be retried: tryLock (one attempt, never
// waiting, true when the lock is had) up to attempts times, with a pause after
// each refusal, the last one too. True when an attempt succeeded.
template <class TryLock>
bool RetryLock(TryLock&& tryLock, int attempts = XDO_DiskFile::kLockAttempts,
               std::chrono::milliseconds pause = XDO_DiskFile::kLockPause) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (tryLock()) return true;
    std::this_thread::sleep_for(pause);
  }
  return false;
}

// "\" and "/" both separate directories. A name starting with "/" is absolute;
// any other is taken against the current directory. The result uses "/".
std::string ExpandFileName(const std::string& name);
// The name as given when that file exists; otherwise, component by component,
// the one directory entry whose name matches case-insensitively (ASCII and
// Cyrillic letters). A name with no match is returned unchanged.
std::string ResolveFileName(const std::string& path);
// Adds ext (".DBF") when the file part of name has no extension.
std::string DefaultExtension(const std::string& name, const std::string& ext);
// Replaces (or adds) the extension of the file part.
std::string ReplaceExtension(const std::string& name, const std::string& ext);
// File name without directory and extension.
std::string BaseFileName(const std::string& name);
// The engine's messages about a file: fmt with its one %s filled with path.
std::string FileMessage(const char* fmt, const std::string& path);

// The process-wide list of open disk files (created on first use, never
// destroyed; files still in it at program end are unlocked and closed).
XDobjFileColl& OpenDiskFiles();

}  // namespace orvex
