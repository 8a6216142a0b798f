// Disk files: the system calls behind XDO_DiskFile, the lock protocols and the
// file name helpers. See xd6_disk.h for the lock layout and the invariants.
#include "engine/storage/xd6_disk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "engine/storage/xd6_error.h"
#include "platform/ansi_locale.h"
#include "platform/codepage.h"
#include "platform/sysutils.h"

// Lock offsets reach 2^32 (the share byte): file offsets must be 64-bit.
static_assert(sizeof(off_t) >= 8, "64-bit file offsets are required");

namespace orvex {

namespace {

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Case-insensitive equality of two directory entry names. Names that are
// plain CP1251 text (as UTF-8) fold by the ANSI case rules, so Cyrillic
// letters match too; any other name folds ASCII letters only.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
      })) {
    return true;
  }
  const std::string a1251 = Utf8ToCp1251(a);
  const std::string b1251 = Utf8ToCp1251(b);
  if (Cp1251ToUtf8(a1251) != a || Cp1251ToUtf8(b1251) != b) return false;
  return AnsiUpperCase(a1251) == AnsiUpperCase(b1251);
}

// The entry of dir whose name equals name ignoring case; the first in byte
// order when several do, so the choice does not depend on directory order.
bool FindEntryIgnoringCase(const std::string& dir, const std::string& name, std::string& found) {
  DIR* d = ::opendir(dir.empty() ? "/" : dir.c_str());
  if (d == nullptr) return false;
  std::vector<std::string> matches;
  while (const dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (SameNameIgnoringCase(entry, name)) matches.push_back(entry);
  }
  ::closedir(d);
  if (matches.empty()) return false;
  found = *std::min_element(matches.begin(), matches.end());
  return true;
}

std::size_t FilePartStart(const std::string& name) {
  const std::size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

std::size_t ExtensionStart(const std::string& name) {
  const std::size_t start = FilePartStart(name);
  const std::size_t dot = name.find_last_of('.');
  return (dot == std::string::npos || dot < start) ? std::string::npos : dot;
}

}  // namespace

LockValues LockValuesOf(TxdLokProtocol protocol) {
  switch (protocol) {
    case TxdLokProtocol::DB4Lock:
      return {0x40000000, 0xEFFFFFFF, 0xB0000000};
    case TxdLokProtocol::ClipLock:
      return {1000000000, 1000000000, 1000000000};
    case TxdLokProtocol::Default:
    case TxdLokProtocol::FoxLock:
      break;
  }
  return {0x40000000, 0x7FFFFFFE, 0x3FFFFFFF};
}

LockSpan MemoLockSpan(TxdLokProtocol protocol) {
  switch (protocol) {
    case TxdLokProtocol::DB4Lock:
      return {0xEFFFFFFE, 2};
    case TxdLokProtocol::ClipLock:
      return {1000000000, 1};
    case TxdLokProtocol::Default:
    case TxdLokProtocol::FoxLock:
      break;
  }
  return {0x7FFFFFFD, 1};
}

LockSpan IndexLockSpan(TxdLokProtocol protocol) {
  return MemoLockSpan(protocol);
}

std::string ExpandFileName(const std::string& name) {
  std::string s = name;
  std::replace(s.begin(), s.end(), '\\', '/');
  std::filesystem::path p(s);
  if (s.empty() || s[0] != '/') {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    p = (ec ? std::filesystem::path("/") : cwd) / p;
  }
  std::string out = p.lexically_normal().string();
  // A trailing separator would name a directory; a file name never ends so.
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string ResolveFileName(const std::string& path) {
  if (path.empty() || PathExists(path)) return path;
  const bool absolute = path[0] == '/';
  std::string current = absolute ? "" : ".";
  std::size_t pos = absolute ? 1 : 0;
  while (pos <= path.size()) {
    const std::size_t next = std::min(path.find('/', pos), path.size());
    const std::string part = path.substr(pos, next - pos);
    pos = next + 1;
    if (part.empty()) continue;
    std::string candidate = current + "/" + part;
    if (!PathExists(candidate)) {
      std::string found;
      if (!FindEntryIgnoringCase(current, part, found)) return path;
      candidate = current + "/" + found;
    }
    current = candidate;
  }
  if (!absolute && current.rfind("./", 0) == 0) current.erase(0, 2);
  return current;
}

std::string DefaultExtension(const std::string& name, const std::string& ext) {
  return ExtensionStart(name) == std::string::npos ? name + ext : name;
}

std::string ReplaceExtension(const std::string& name, const std::string& ext) {
  const std::size_t dot = ExtensionStart(name);
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ext;
}

std::string BaseFileName(const std::string& name) {
  const std::size_t start = FilePartStart(name);
  const std::size_t dot = ExtensionStart(name);
  return name.substr(start, (dot == std::string::npos ? name.size() : dot) - start);
}

std::string FileMessage(const char* fmt, const std::string& path) {
  return Format(fmt, {path});
}

XDobjFileColl& OpenDiskFiles() {
  // Never destroyed: files may close during static destruction in any order.
  static XDobjFileColl* files = [] {
    auto* list = new XDobjFileColl();
    std::atexit([] { OpenDiskFiles().CloseAll(); });
    return list;
  }();
  return *files;
}

}  // namespace orvex

using orvex::FileMessage;

XDobjFileColl::~XDobjFileColl() {
  ClearAll();
}

void XDobjFileColl::Join(XDO_DiskFile* file) {
  if (IndexOf(file) < 0) Add(file);
}

void XDobjFileColl::Leave(XDO_DiskFile* file) {
  Extract(file);
}

void XDobjFileColl::CloseAll() {
  while (XDO_DiskFile* file = Last()) {
    try {
      file->CloseFile();  // releases a held lock first, then leaves the list
    } catch (const std::exception&) {
      // Nothing to report to at program end; the handle is gone either way.
    }
    Leave(file);
  }
}

void XDobjFileColl::FreeItem(XDO_DiskFile* /*file*/) {}

XDO_DiskFile::XDO_DiskFile(const std::string& name, bool shared, bool readWrite)
    : shared_(shared), readWrite_(readWrite) {
  const std::string expanded = orvex::ExpandFileName(name);
  path_ = orvex::ResolveFileName(expanded);
  exists_ = orvex::PathExists(path_);
  if (!exists_) path_ = expanded;
}

XDO_DiskFile::~XDO_DiskFile() {
  try {
    XDO_DiskFile::CloseFile();
  } catch (const std::exception&) {
    // A destructor cannot report; the handle is released either way.
  }
}

bool XDO_DiskFile::CloseFile() {
  if (fd_ < 0) return true;
  if (lockCount_ > 0) {
    lockCount_ = 1;
    try {
      Unlock();
    } catch (const ECorvaneError&) {
      lockCount_ = 0;  // closing the handle drops the lock anyway
    }
  }
  orvex::OpenDiskFiles().Leave(this);
  DropMap();
  mapRefused_ = false;
  mappedLength_ = 0;
  const int rc = ::close(fd_);
  fd_ = -1;
  fdWritable_ = false;
  position_ = 0;
  if (rc != 0 && errno != EINTR) throw ECorvaneError(FileMessage("Error in Close of file %s", path_));
  return true;
}

// A seek to the end, not a stat: a stat that reads the change time makes the
// kernel stamp the next write with a fine-grained time, so a table recounted
// before every append would have its inode rewritten by every append. Every
// read and write here is positioned, so moving the offset disturbs nothing.
std::int64_t XDO_DiskFile::FileSize() {
  const off_t end = fd_ < 0 ? -1 : ::lseek(fd_, 0, SEEK_END);
  if (end < 0) throw ECorvaneError(FileMessage("Error getting FileSize for file %s", path_));
  return static_cast<std::int64_t>(end);
}

void XDO_DiskFile::Flush() {
  if (fd_ >= 0 && ::fsync(fd_) != 0) throw ECorvaneError(FileMessage("Error on Flush for file %s", path_));
  written_ = false;
}

bool XDO_DiskFile::LockFullAccess() {
  return shared_ ? LockRegion(0, kFullAccessLength) : true;
}

bool XDO_DiskFile::LockRegion(std::int64_t offset, std::int64_t length) {
  if (offset < 0 || length <= 0) return false;
  if (!shared_) {
    ++lockCount_;
    lockOffset_ = offset;
    lockLength_ = length;
    return true;
  }
  if (lockCount_ > 0) {
    if (offset != lockOffset_ || length != lockLength_) return false;
    ++lockCount_;
    return true;
  }
  if (!SystemLock(offset, length)) return false;
  lockOffset_ = offset;
  lockLength_ = length;
  lockCount_ = 1;
  return true;
}

std::size_t XDO_DiskFile::ReadAt(std::int64_t offset, void* buffer, std::size_t length) {
  if (fd_ < 0 || offset < 0) throw ECorvaneError(FileMessage("Error on Read of file %s", path_));
  if (view_) {
    if (view_->Read(offset, buffer, length)) {
      position_ = offset + static_cast<std::int64_t>(length);
      lastCount_ = length;
      return length;
    }
    if (view_->Broken()) {
      // Cut short by another program: this read and the next go by pread,
      // which reports the file's real end; a read that succeeds maps anew.
      DropMap();
      mappedLength_ = 0;
    }
  }
  auto* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ECorvaneError(FileMessage("Error on Read of file %s", path_));
    }
    if (n == 0) break;  // end of file
    done += static_cast<std::size_t>(n);
  }
  position_ = offset + static_cast<std::int64_t>(done);
  lastCount_ = done;
  if (mapWanted_ && done > 0) RemapWhenGrown(position_);
  return done;
}

bool XDO_DiskFile::RenameTo(const std::string& newName) {
  const std::string target = orvex::ExpandFileName(newName);
  const bool wasOpen = fd_ >= 0;
  CloseFile();
  // Unlike a plain POSIX rename, an existing file of the new name is never
  // replaced: that would silently destroy another table's data.
  const std::string existing = orvex::ResolveFileName(target);
  const bool clash = existing != path_ && orvex::PathExists(existing);
  if (clash || ::rename(path_.c_str(), target.c_str()) != 0) {
    if (wasOpen) OpenFile();
    throw ECorvaneError(FileMessage("Error on Rename of file %s", path_));
  }
  path_ = target;
  exists_ = true;
  if (wasOpen) OpenFile();
  return true;
}

void XDO_DiskFile::OpenFile() {
  if (fd_ >= 0) return;
  if (!exists_) {
    path_ = orvex::ResolveFileName(path_);
    exists_ = orvex::PathExists(path_);
  }
  if (!exists_) throw ECorvaneError(FileMessage("File %s could not be found", path_));
  // Write locks (region locks that refuse every other handle, and the share
  // byte of an exclusive open) need a handle open for writing. A read-only
  // open therefore asks for read-write first, so that its locks refuse others
  // as the lock protocol expects, and settles for read-only (and read locks,
  // which still keep writers of a region and exclusive openers out) when the
  // file does not allow writing. Writes stay refused by WriteAt either way.
  fdWritable_ = true;
  int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && !readWrite_) {
    fdWritable_ = false;
    fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    if (errno == ENOENT) {
      exists_ = false;
      throw ECorvaneError(FileMessage("File %s could not be found", path_));
    }
    throw ECorvaneError(FileMessage("Access denied to file %s", path_));
  }
  fd_ = fd;
  TakeShareLock();
  position_ = 0;
  orvex::OpenDiskFiles().Join(this);
  if (mapWanted_) MapFile();
}

void XDO_DiskFile::CreateFile() {
  // The new file replaces this one's bytes: no map may outlive them.
  DropMap();
  mappedLength_ = 0;
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw ECorvaneError(FileMessage("Could not create file %s", path_));
  ::close(fd);
  exists_ = true;
  OpenFile();
  if (mapWanted_ && !view_) MapFile();
}

void XDO_DiskFile::StatusReport(int /*code*/, std::int64_t /*position*/, std::int64_t /*total*/) {}

void XDO_DiskFile::Truncate(std::int64_t size) {
  if (!readWrite_ || !HasFullAccess()) {
    throw ECorvaneError(orvex::Format("%s requires full access to file %s", {"Truncate", path_}));
  }
  // No map may cover pages the cut removes: it goes first and is made again
  // over what is left.
  DropMap();
  const bool cut = fd_ >= 0 && size >= 0 && ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
  if (mapWanted_) MapFile();
  if (!cut) throw ECorvaneError(FileMessage("Error in Truncate of file %s", path_));
}

bool XDO_DiskFile::Unlock() {
  if (lockCount_ == 0) return true;
  if (shared_ && lockCount_ == 1 && !SystemUnlock(lockOffset_, lockLength_)) {
    throw ECorvaneError(FileMessage("Error in Unlock of file %s", path_));
  }
  --lockCount_;
  return true;
}

void XDO_DiskFile::WriteAt(std::int64_t offset, const void* buffer, std::size_t length) {
  if (fd_ < 0 || offset < 0 || !readWrite_) throw ECorvaneError(FileMessage("Error writing to %s", path_));
  const auto* in = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pwrite(fd_, in + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      position_ = offset + static_cast<std::int64_t>(done);
      lastCount_ = done;
      throw ECorvaneError(FileMessage("Error writing to %s", path_));
    }
    done += static_cast<std::size_t>(n);
  }
  position_ = offset + static_cast<std::int64_t>(done);
  lastCount_ = done;
  written_ = true;
}

bool XDO_DiskFile::HasFullAccess() const {
  return !shared_ || (lockCount_ > 0 && lockOffset_ == 0 && lockLength_ == kFullAccessLength);
}

void XDO_DiskFile::CountLock() {
  ++lockCount_;
}

void XDO_DiskFile::LockRegionWaiting(std::int64_t offset, std::int64_t length) {
  if (orvex::RetryLock([&] { return LockRegion(offset, length); })) return;
  throw ECorvaneError(FileMessage("Can not Lock file %s", path_));
}

void XDO_DiskFile::EnableMappedReads() {
  mapWanted_ = true;
  if (fd_ >= 0 && !view_) MapFile();
}

// Maps the file as long as it is now. A file system that allows no map is
// asked once per open; a map that fails keeps its length, so the next try
// waits for the file to grow.
void XDO_DiskFile::MapFile() {
  DropMap();
  mappedLength_ = 0;
  if (fd_ < 0 || mapRefused_) return;
  if (!orvex::MappedView::Mappable(fd_)) {
    mapRefused_ = true;
    return;
  }
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end <= 0) return;
  mappedLength_ = static_cast<std::int64_t>(end);
  view_ = orvex::MappedView::Map(fd_, mappedLength_);
}

void XDO_DiskFile::DropMap() {
  view_.reset();
}

// After a pread that reached end: renews the map when the file has grown past
// the mapped length by a quarter of it or by kRemapGrowth, so a file that
// grows record by record is mapped again now and then, not per append.
void XDO_DiskFile::RemapWhenGrown(std::int64_t end) {
  if (mapRefused_ || end <= mappedLength_) return;
  if (end - mappedLength_ < std::min(mappedLength_ / 4, kRemapGrowth)) return;
  MapFile();
}

// Region locks are write locks, except on a handle that could only be opened
// for reading: there a read lock is the strongest the system grants, and it
// still keeps writers of the region out.
bool XDO_DiskFile::SystemLock(std::int64_t offset, std::int64_t length) {
  if (fd_ < 0) return false;
  struct flock fl {};
  fl.l_type = fdWritable_ ? F_WRLCK : F_RDLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;
  return ::fcntl(fd_, F_OFD_SETLK, &fl) == 0;
}

bool XDO_DiskFile::SystemUnlock(std::int64_t offset, std::int64_t length) {
  if (fd_ < 0) return true;
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = static_cast<off_t>(length);
  fl.l_pid = 0;
  return ::fcntl(fd_, F_OFD_SETLK, &fl) == 0;
}

void XDO_DiskFile::TakeShareLock() {
  struct flock fl {};
  fl.l_type = (shared_ || !fdWritable_) ? F_RDLCK : F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(kShareLockOffset);
  fl.l_len = 1;
  fl.l_pid = 0;
  if (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
    ::close(fd_);
    fd_ = -1;
    fdWritable_ = false;
    throw ECorvaneError(FileMessage("Access denied to file %s", path_));
  }
}
