// Shared read-only views: they read what pread reads, see other handles'
// writes at once, survive a file cut short under them, leave faults outside
// them to end the process, and are made only on local file systems and while
// the switch is on.
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using orvex::MappedView;
using orvex::test::TempDir;

const std::int64_t kPage = ::sysconf(_SC_PAGESIZE);

// Byte i is i mod 251, so a copy from the wrong place shows.
std::string Pattern(std::int64_t size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

std::string PreadAt(int fd, std::int64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  const ssize_t n = ::pread(fd, bytes.data(), count, offset);
  bytes.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return bytes;
}

class MappedViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvex::test::WriteFile(path, Pattern(size));
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (!MappedView::Mappable(fd)) GTEST_SKIP() << "the temp folder is not on a local file system";
  }
  void TearDown() override {
    if (fd >= 0) ::close(fd);
  }
  std::int64_t size = 3 * kPage + 100;
  TempDir dir;
  std::string path = dir.file("data.bin");
  int fd = -1;
};

TEST_F(MappedViewTest, ReadsWhatPreadReadsAndNothingBeyondItsLength) {
  const auto view = MappedView::Map(fd, size);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Length(), size);
  struct Case {
    std::int64_t offset;
    std::size_t count;
    bool inside;
  };
  const Case cases[] = {
      {0, 32, true},        {kPage - 1, 2, true},  {size - 5, 5, true}, {size, 0, true},
      {size - 4, 5, false}, {size + 10, 1, false}, {-1, 1, false},
  };
  for (const Case& c : cases) {
    std::string got(c.count, '\x7F');
    EXPECT_EQ(view->Read(c.offset, got.data(), c.count), c.inside) << c.offset << "+" << c.count;
    if (c.inside) {
      EXPECT_EQ(got, PreadAt(fd, c.offset, c.count)) << c.offset;
    }
  }

  // Another handle's write is in the view at once, with no new map.
  const int other = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::pwrite(other, "XYZ", 3, kPage + 7), 3);
  ::close(other);
  std::string got(3, '\0');
  ASSERT_TRUE(view->Read(kPage + 7, got.data(), 3));
  EXPECT_EQ(got, "XYZ");
  EXPECT_FALSE(view->Broken());
}

TEST_F(MappedViewTest, AFileCutByAnotherHandleBreaksTheViewInsteadOfTheProcess) {
  const auto view = MappedView::Map(fd, size);
  ASSERT_NE(view, nullptr);
  std::string got(16, '\0');
  ASSERT_TRUE(view->Read(2 * kPage, got.data(), got.size()));  // the page is mapped in

  const int other = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::ftruncate(other, 0), 0);
  ::close(other);

  EXPECT_FALSE(view->Read(2 * kPage, got.data(), got.size()));
  EXPECT_TRUE(view->Broken());
  EXPECT_FALSE(view->Read(0, got.data(), 1));  // a broken view stays unused
  EXPECT_EQ(PreadAt(fd, 2 * kPage, 16), "");   // the read done again: at the end
}

TEST_F(MappedViewTest, FaultsOutsideEveryViewStillEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        const auto view = MappedView::Map(fd, size);  // the handler is installed
        void* raw = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
        if (view == nullptr || raw == MAP_FAILED || ::ftruncate(fd, 0) != 0) std::_Exit(0);
        const volatile char* past = static_cast<const char*>(raw) + 2 * kPage;
        std::_Exit(*past);
      },
      "");
}

TEST_F(MappedViewTest, TheSwitchTurnsNewViewsOff) {
  const bool was = MappedView::Enabled();
  const auto kept = MappedView::Map(fd, size);
  ASSERT_NE(kept, nullptr);
  MappedView::SetEnabled(false);
  EXPECT_FALSE(MappedView::Mappable(fd));
  EXPECT_EQ(MappedView::Map(fd, size), nullptr);
  char byte = 0;
  EXPECT_TRUE(kept->Read(1, &byte, 1));  // a view made before stays usable
  EXPECT_EQ(byte, 1);
  MappedView::SetEnabled(true);
  EXPECT_NE(MappedView::Map(fd, size), nullptr);
  EXPECT_EQ(MappedView::Map(fd, 0), nullptr);  // nothing to map
  MappedView::SetEnabled(was);

  struct Case {
    const char* value;
    bool off;
  };
  for (const Case c :
       {Case{nullptr, false}, Case{"", false}, Case{"0", false}, Case{"1", true}, Case{"yes", true}}) {
    EXPECT_EQ(orvex::MappedReadsSwitchedOff(c.value), c.off) << (c.value ? c.value : "(unset)");
  }
}

TEST(MappedFileSystems, OnlyLocalFileSystemsAreAllowed) {
  struct Case {
    std::int64_t type;
    bool local;
  };
  const Case cases[] = {
      {0xEF53, true},                                  // ext2/3/4
      {0x58465342, true},                              // xfs
      {0x9123683E, true},                              // btrfs
      {static_cast<std::int32_t>(0x9123683Eu), true},  // btrfs, sign-extended
      {0x01021994, true},                              // tmpfs
      {0x6969, false},                                 // nfs
      {0xFF534D42, false},                             // cifs
      {0xFE534D42, false},                             // smb2
      {0x517B, false},                                 // smb
      {0x65735546, false},                             // fuse
      {0x794C7630, false},                             // overlay
      {0x00C36400, false},                             // ceph
      {0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(orvex::IsLocalFileSystemType(c.type), c.local) << std::hex << c.type;
}

}  // namespace
