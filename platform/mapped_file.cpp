// Read-only shared maps: the allow-list of local file systems, the registry of
// live views and the SIGBUS handler that keeps a cut file from killing the
// process. See mapped_file.h for what a view promises.
//
// Registry slot (all fields atomic, so the handler may read them at any time):
//
//   field   meaning
//   tag     low 2 bits: phase (0 free, 1 being filled, 2 live); the bits above
//           count the slot's uses, so a reader that sees the same tag before
//           and after reading begin/end has read one view's range whole
//   begin   first mapped address of the view
//   end     one past its last mapped page
//   broken  set by the handler when a fault hit the view
#include "platform/mapped_file.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace orvex {

namespace {

constexpr std::uint64_t kPhaseFree = 0;
constexpr std::uint64_t kPhaseFilling = 1;
constexpr std::uint64_t kPhaseLive = 2;
constexpr std::uint64_t kPhaseMask = 3;
constexpr std::uint64_t kNextUse = 4;

struct Slot {
  std::atomic<std::uint64_t> tag{0};
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> broken{false};
};

static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the handler needs lock-free atomics");
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free, "the handler needs lock-free atomics");
static_assert(std::atomic<bool>::is_always_lock_free, "the handler needs lock-free atomics");
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");

// More open files than this simply read by pread.
constexpr std::size_t kSlots = 4096;
Slot g_slots[kSlots];

std::atomic<std::uintptr_t> g_pageSize{0};
std::atomic<bool> g_handlerInstalled{false};
std::once_flag g_installOnce;
// The SIGBUS action before ours; written once, before ours is installed.
struct sigaction g_previous {};

// -1 until first asked: then 1 (on) or 0 (off) from the environment.
std::atomic<int> g_enabled{-1};

std::size_t ClaimSlot(std::uintptr_t begin, std::uintptr_t end) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    Slot& slot = g_slots[i];
    std::uint64_t tag = slot.tag.load();
    if ((tag & kPhaseMask) != kPhaseFree) continue;
    if (!slot.tag.compare_exchange_strong(tag, tag | kPhaseFilling)) continue;
    slot.begin.store(begin);
    slot.end.store(end);
    slot.broken.store(false);
    slot.tag.store((tag & ~kPhaseMask) | kPhaseLive);
    return i;
  }
  return kSlots;
}

void ReleaseSlot(std::size_t i) {
  Slot& slot = g_slots[i];
  const std::uint64_t tag = slot.tag.load();
  slot.tag.store((tag & ~kPhaseMask) + kNextUse);
}

// In the handler: when address lies in a live view, marks it broken and maps
// a zero page over the faulting page. True when the load can be resumed.
bool ZeroFaultingPage(std::uintptr_t address) {
  const std::uintptr_t page = g_pageSize.load();
  for (Slot& slot : g_slots) {
    const std::uint64_t before = slot.tag.load();
    if ((before & kPhaseMask) != kPhaseLive) continue;
    const std::uintptr_t begin = slot.begin.load();
    const std::uintptr_t end = slot.end.load();
    if (slot.tag.load() != before || address < begin || address >= end) continue;
    slot.broken.store(true);
    void* at = reinterpret_cast<void*>(address & ~(page - 1));
    return ::mmap(at, page, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED;
  }
  return false;
}

// In the handler: a SIGBUS that is none of ours goes where it went before.
// With no handler before ours the default action is put back; a fault then
// repeats on return and ends the process as it would have, and a signal that
// was sent (not a fault) is raised again, to be delivered on return.
void PassOn(int sig, siginfo_t* info, void* context) {
  const bool sent = info == nullptr || info->si_code <= 0;
  if (g_previous.sa_handler == SIG_IGN && sent) return;
  if (g_previous.sa_handler == SIG_DFL || g_previous.sa_handler == SIG_IGN) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(sig, &fallback, nullptr);
    if (sent) ::raise(sig);
    return;
  }
  if ((g_previous.sa_flags & SA_SIGINFO) != 0) {
    g_previous.sa_sigaction(sig, info, context);
  } else {
    g_previous.sa_handler(sig);
  }
}

void OnBusError(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const bool fault = info != nullptr && info->si_code > 0;
  const bool resumed = fault && ZeroFaultingPage(reinterpret_cast<std::uintptr_t>(info->si_addr));
  errno = savedErrno;
  if (!resumed) PassOn(sig, info, context);
}

void InstallHandler() {
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return;
  g_pageSize.store(static_cast<std::uintptr_t>(page));
  if (::sigaction(SIGBUS, nullptr, &g_previous) != 0) return;
  struct sigaction ours {};
  ours.sa_sigaction = OnBusError;
  ours.sa_flags = SA_SIGINFO;
  sigemptyset(&ours.sa_mask);
  if (::sigaction(SIGBUS, &ours, nullptr) != 0) return;
  g_handlerInstalled.store(true);
}

}  // namespace

bool IsLocalFileSystemType(std::int64_t fsType) {
  // Magic numbers are 32-bit; where f_type is a signed 32-bit word the larger
  // ones arrive sign-extended.
  switch (static_cast<std::uint32_t>(fsType)) {
    case 0xEF53u:      // ext2, ext3, ext4
    case 0x58465342u:  // xfs
    case 0x9123683Eu:  // btrfs
    case 0x01021994u:  // tmpfs
      return true;
    default:
      return false;
  }
}

bool MappedReadsSwitchedOff(const char* value) {
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

bool MappedView::Mappable(int fd) {
  if (!Enabled()) return false;
  struct statfs fs {};
  return ::fstatfs(fd, &fs) == 0 && IsLocalFileSystemType(static_cast<std::int64_t>(fs.f_type));
}

std::unique_ptr<MappedView> MappedView::Map(int fd, std::int64_t length) {
  if (length <= 0 || static_cast<std::uint64_t>(length) > SIZE_MAX / 2 || !Mappable(fd)) return nullptr;
  std::call_once(g_installOnce, InstallHandler);
  if (!g_handlerInstalled.load()) return nullptr;  // no fault safety, no view
  const std::size_t bytes = static_cast<std::size_t>(length);
  void* base = ::mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) return nullptr;
  const std::uintptr_t page = g_pageSize.load();
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(base);
  const std::uintptr_t end = begin + (bytes + page - 1) / page * page;
  const std::size_t slot = ClaimSlot(begin, end);
  if (slot == kSlots) {
    ::munmap(base, bytes);
    return nullptr;
  }
  return std::unique_ptr<MappedView>(new MappedView(static_cast<const std::uint8_t*>(base), length, slot));
}

MappedView::~MappedView() {
  // Out of the registry first: once unmapped, the range may be reused.
  ReleaseSlot(slot_);
  ::munmap(const_cast<std::uint8_t*>(base_), static_cast<std::size_t>(length_));
}

bool MappedView::Broken() const {
  return g_slots[slot_].broken.load();
}

bool MappedView::Read(std::int64_t offset, void* out, std::size_t count) const {
  if (offset < 0 || offset > length_ || count > static_cast<std::uint64_t>(length_ - offset)) return false;
  if (Broken()) return false;
  if (count == 0) return true;
  // The handler runs in this thread, inside the copy: the fences keep the
  // compiler from moving the copy past the check of its mark.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(out, base_ + offset, count);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return !Broken();
}

bool MappedView::Enabled() {
  int state = g_enabled.load();
  if (state < 0) {
    const int fromEnvironment = MappedReadsSwitchedOff(std::getenv("ORVEX_NO_MAPPED_READS")) ? 0 : 1;
    g_enabled.compare_exchange_strong(state, fromEnvironment);
    state = g_enabled.load();
  }
  return state == 1;
}

void MappedView::SetEnabled(bool enabled) {
  g_enabled.store(enabled ? 1 : 0);
}

}  // namespace orvex
