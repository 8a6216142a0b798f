// Read-only shared memory maps of open files, for reads that would otherwise
// cost one system call each.
//
// A view maps [0, Length()) of a file with MAP_SHARED, so it shows the same
// page cache as pread: another handle's write is visible at once. That holds
// only on local file systems; a view is therefore made only when the file
// lies on one of the allow-listed types below, and nowhere else (network and
// user-space file systems keep their own caches):
//
//   file system   f_type
//   ext2/3/4      0xEF53
//   xfs           0x58465342
//   btrfs         0x9123683E
//   tmpfs         0x01021994
//
// Truncation by another program: touching a mapped page that lies wholly past
// the file's new end raises SIGBUS. The first view installs a SIGBUS handler
// (once per process) that looks the faulting address up in a fixed-size,
// lock-free registry of live views. A fault inside a view gets a zero page
// mapped over the faulting page, the view is marked broken and the load
// completes with zeros; Read() checks the mark after its copy and answers
// false, so the caller reads again by pread, which reports the short read.
// A fault outside every view goes to the handler installed before ours.
//
// Invariants: a view never hands out bytes from [Length(), ...); a broken view
// stays broken; the registry and the handler use atomics only (no allocation,
// no locks), so the handler is async-signal-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvex {

// Whether f_type (as fstatfs reports it) names a local file system whose
// shared maps are coherent with pread and pwrite.
bool IsLocalFileSystemType(std::int64_t fsType);

// Whether value, that of ORVEX_NO_MAPPED_READS (null when unset), switches
// views off: anything but unset, "" or "0" does.
bool MappedReadsSwitchedOff(const char* value);

class MappedView {
 public:
  // A view of [0, length) of the open file fd; null when views are switched
  // off, the file is not on a local file system, length is not positive, the
  // registry is full or mmap fails. The view does not own fd.
  static std::unique_ptr<MappedView> Map(int fd, std::int64_t length);
  // Whether fd lies on a local file system (fstatfs), and views are on.
  static bool Mappable(int fd);

  ~MappedView();
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;

  std::int64_t Length() const { return length_; }
  // True once a fault touched the view (the file was cut below Length()).
  bool Broken() const;
  // Copies count bytes at offset into out. False, with out undefined, when
  // [offset, offset + count) is not inside the view or the view is broken
  // (also when it broke during this very copy).
  bool Read(std::int64_t offset, void* out, std::size_t count) const;

  // Process-wide switch: off when the environment switches views off (read
  // once, at the first call), or after SetEnabled(false). Existing views stay
  // usable.
  static bool Enabled();
  static void SetEnabled(bool enabled);

 private:
  MappedView(const std::uint8_t* base, std::int64_t length, std::size_t slot)
      : base_(base), length_(length), slot_(slot) {}

  const std::uint8_t* base_;
  std::int64_t length_;
  std::size_t slot_;
};

}  // namespace orvex
