// Disk files: counted region locks between handles, share modes, positioned
// I/O errors, truncation, renaming, and the file name helpers.
#include "engine/storage/xd6_disk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/storage/xd6_error.h"
#include "tests/support/test_support.h"

namespace {

using orvex::test::ReadFile;
using orvex::test::TempDir;
using orvex::test::WriteFile;

// Whether some handle holds a lock that conflicts with a write lock on
// (offset, length), asked through a handle of our own that holds none.
bool RegionLockedElsewhere(const std::string& path, std::int64_t offset, std::int64_t length) {
  // The descriptor opened here has its own open file description. Open-file-description locks
  // belong to that description and not to the process, so a lock taken by an XDO_DiskFile of this
  // same test process shows up as a conflict.
  const int fd = ::open(path.c_str(), O_RDWR);
  EXPECT_GE(fd, 0);
  // The empty braces matter: l_pid must be zero for the F_OFD_ commands, which otherwise fail with
  // EINVAL.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = offset;
  fl.l_len = length;
  // The query places no lock. It overwrites fl with a lock that stands in the way, or sets only
  // l_type to F_UNLCK when the write lock could be granted, so the answer is read from l_type
  // afterwards.
  EXPECT_EQ(::fcntl(fd, F_OFD_GETLK, &fl), 0);
  ::close(fd);
  return fl.l_type != F_UNLCK;
}

// Runs the action and turns its error into text, so a test can compare the whole message. Only
// ECorvaneError is caught; an exception of another type escapes and fails the test. An action that
// does not throw gives "(no error)", which then shows in the mismatch.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ECorvaneError& e) {
    return e.what();
  }
  return "(no error)";
}

// GoogleTest builds a new fixture for each test, so a test may truncate or rename the file without
// affecting the next. dir must stay declared before path, because the initializer of path calls
// dir.file.
class DiskFileTest : public ::testing::Test {
 protected:
  // The tests count on exactly these ten bytes: a read of 8 at offset 6 gets 4, and a write at 12
  // leaves a gap of two.
  void SetUp() override { WriteFile(path, "0123456789"); }
  TempDir dir;
  std::string path = dir.file("data.bin");
};

TEST_F(DiskFileTest, SameRegionNestsAndOtherRegionIsRefused) {
  XDO_DiskFile a(path, true, true);
  XDO_DiskFile b(path, true, true);
  a.OpenFile();
  b.OpenFile();

  // The region lies far beyond the ten bytes of the file. Byte-range locks may cover offsets past
  // the end, so such a lock stands for something without blocking any data.
  ASSERT_TRUE(a.LockRegion(0x40000010, 1));
  EXPECT_FALSE(b.LockRegion(0x40000010, 1)) << "two handles of one process conflict";
  EXPECT_TRUE(a.LockRegion(0x40000010, 1));
  EXPECT_EQ(a.LockCount(), 2);
  // The refusal must leave the count at 2. Were it counted, the two Unlock calls below would not
  // release the region.
  EXPECT_FALSE(a.LockRegion(0x40000020, 1)) << "one region per file object";
  EXPECT_EQ(a.LockCount(), 2);
  EXPECT_TRUE(b.LockRegion(0x40000020, 1)) << "the refused region was not taken by a";

  a.Unlock();
  EXPECT_TRUE(RegionLockedElsewhere(path, 0x40000010, 1)) << "released only by the second Unlock";
  a.Unlock();
  EXPECT_FALSE(RegionLockedElsewhere(path, 0x40000010, 1));
  EXPECT_EQ(a.LockCount(), 0);
  EXPECT_TRUE(a.Unlock()) << "unlocking with nothing held succeeds";
}

// The system grants a write lock only on a descriptor opened for writing, and read locks do not
// conflict with each other. A read-only file object that simply took a read lock would therefore
// let b in as well, and this test would fail.
TEST_F(DiskFileTest, ReadOnlyHandlesRefuseEachOthersLocks) {
  XDO_DiskFile a(path, true, false);
  XDO_DiskFile b(path, true, false);
  a.OpenFile();
  b.OpenFile();
  ASSERT_TRUE(a.LockRegion(0x40000010, 1));
  EXPECT_FALSE(b.LockRegion(0x40000010, 1)) << "a read-only handle's lock is exclusive too";
  a.Unlock();
  EXPECT_TRUE(b.LockRegion(0x40000010, 1));
  b.Unlock();
}

// Classic per-process record locks would fail here: closing any descriptor of a file drops all
// such locks the process has on it, so closing b would also release the lock of a.
TEST_F(DiskFileTest, ClosingOneHandleKeepsTheOthersLocks) {
  XDO_DiskFile a(path, true, true);
  XDO_DiskFile b(path, true, true);
  a.OpenFile();
  b.OpenFile();
  ASSERT_TRUE(a.LockRegion(0x7FFFFFFE, 1));
  ASSERT_TRUE(b.LockRegion(0x7FFFFFFD, 1));
  // b is closed while it still holds its region. Its own byte must become free, and the byte next
  // to it, held by a, must stay locked.
  b.CloseFile();
  EXPECT_TRUE(RegionLockedElsewhere(path, 0x7FFFFFFE, 1));
  EXPECT_FALSE(RegionLockedElsewhere(path, 0x7FFFFFFD, 1));
  a.CloseFile();
  EXPECT_FALSE(RegionLockedElsewhere(path, 0x7FFFFFFE, 1)) << "closing releases a held lock";
}

// CloseAll has to cope with three states at once: a holds a lock nested twice, b is open without a
// lock, and closed was never opened. A single Unlock for a would leave its count at 1.
TEST_F(DiskFileTest, ProgramEndUnlocksAndClosesEveryOpenFile) {
  XDO_DiskFile a(path, true, true);
  XDO_DiskFile b(path, true, false);
  XDO_DiskFile closed(path, true, true);
  a.OpenFile();
  b.OpenFile();
  ASSERT_TRUE(a.LockRegion(0x7FFFFFFE, 1));
  ASSERT_TRUE(a.LockRegion(0x7FFFFFFE, 1));
  orvex::OpenDiskFiles().CloseAll();
  EXPECT_FALSE(a.IsOpen());
  EXPECT_FALSE(b.IsOpen());
  EXPECT_EQ(a.LockCount(), 0);
  EXPECT_FALSE(RegionLockedElsewhere(path, 0x7FFFFFFE, 1));
  // The registry is shared by the whole process, so this also requires that no earlier test left a
  // file open.
  EXPECT_EQ(orvex::OpenDiskFiles().Count(), 0);
}

// With the file opened unshared, LockRegion only counts. The count still has to balance, so each
// successful call needs its Unlock.
TEST_F(DiskFileTest, ExclusiveFileGrantsLocksWithoutTheSystem) {
  XDO_DiskFile file(path, false, true);
  file.OpenFile();
  EXPECT_TRUE(file.LockRegion(0x40000000, 0x3FFFFFFF));
  // This byte differs from the region already held, which covers 0x40000000 to 0x7FFFFFFE. On a
  // shared file a second region is refused; here it is granted and counted.
  EXPECT_TRUE(file.LockRegion(0x40000005, 1));
  EXPECT_EQ(file.LockCount(), 2);
  EXPECT_TRUE(file.HasFullAccess());
  // Asking the system shows no lock, although two are counted. The helper can open the file at all
  // because the share mode does not stop a plain open.
  EXPECT_FALSE(RegionLockedElsewhere(path, 0x40000000, 0x3FFFFFFF));
  file.Unlock();
  file.Unlock();
  EXPECT_EQ(file.LockCount(), 0);
}

TEST_F(DiskFileTest, ShareModesRefuseConflictingOpens) {
  const std::string denied = "Access denied to file " + path;
  {
    // The inner block ends the life of both shared handles. Their destruction has to give up the
    // share mode, or the exclusive open after the block would be refused.
    XDO_DiskFile shared1(path, true, true);
    XDO_DiskFile shared2(path, true, false);
    shared1.OpenFile();
    EXPECT_NO_THROW(shared2.OpenFile());
    XDO_DiskFile exclusive(path, false, true);
    EXPECT_EQ(MessageOf([&] { exclusive.OpenFile(); }), denied);
    EXPECT_FALSE(exclusive.IsOpen());
  }
  // Not sharing is independent of writing: a read-only exclusive handle keeps out a read-only
  // shared one too.
  XDO_DiskFile exclusive(path, false, false);
  exclusive.OpenFile();
  XDO_DiskFile shared(path, true, false);
  EXPECT_EQ(MessageOf([&] { shared.OpenFile(); }), denied);
  exclusive.CloseFile();
  EXPECT_NO_THROW(shared.OpenFile());
}

TEST_F(DiskFileTest, ReadsAndWritesAtPositions) {
  XDO_DiskFile file(path, true, true);
  file.OpenFile();
  char buf[8] = {};
  EXPECT_EQ(file.ReadAt(6, buf, 8), 4u) << "a short read at the end is no error";
  EXPECT_EQ(std::string(buf, 4), "6789");
  // The position follows the bytes actually read, 6 + 4 = 10, not the 8 asked for.
  EXPECT_EQ(file.Position(), 10);
  EXPECT_EQ(file.LastCount(), 4u);
  EXPECT_EQ(file.ReadAt(20, buf, 8), 0u);

  EXPECT_FALSE(file.Written());
  // Writing at 12 in a ten-byte file leaves bytes 10 and 11 unwritten; they read back as zeros,
  // and the size becomes 12 + 2 = 14.
  file.WriteAt(12, "AB", 2);
  EXPECT_TRUE(file.Written());
  EXPECT_EQ(file.FileSize(), 14);
  file.Flush();
  EXPECT_FALSE(file.Written());
  // The length 14 is given because the literal contains zero bytes; without it the string would
  // end after the "9".
  EXPECT_EQ(ReadFile(path), std::string("0123456789\0\0AB", 14));
}

TEST_F(DiskFileTest, FailuresNameTheFile) {
  const std::string missing = dir.file("none.bin");
  XDO_DiskFile absent(missing, true, true);
  EXPECT_FALSE(absent.Exists());
  // OpenFile does not create a missing file; CreateFile, used in the truncation test, does that.
  EXPECT_EQ(MessageOf([&] { absent.OpenFile(); }), "File " + missing + " could not be found");

  XDO_DiskFile readOnly(path, true, false);
  readOnly.OpenFile();
  EXPECT_EQ(MessageOf([&] { readOnly.WriteAt(0, "x", 1); }), "Error writing to " + path);
  EXPECT_EQ(ReadFile(path), "0123456789");

  // This object is never opened, so reading and asking the size must each fail with their own
  // message that names the file.
  XDO_DiskFile closed(path, true, true);
  char c;
  EXPECT_EQ(MessageOf([&] { closed.ReadAt(0, &c, 1); }), "Error on Read of file " + path);
  EXPECT_EQ(MessageOf([&] { closed.FileSize(); }), "Error getting FileSize for file " + path);
}

TEST_F(DiskFileTest, TruncateNeedsFullAccessOnSharedFiles) {
  XDO_DiskFile file(path, true, true);
  file.OpenFile();
  // The refusal comes before any change: the later cut to "0123" still finds its data.
  EXPECT_EQ(MessageOf([&] { file.Truncate(4); }), "Truncate requires full access to file " + path);
  ASSERT_TRUE(file.LockFullAccess());
  EXPECT_TRUE(file.HasFullAccess());
  file.Truncate(4);
  file.Unlock();
  EXPECT_EQ(ReadFile(path), "0123");

  // An exclusive file already has full access, so Truncate works without LockFullAccess.
  XDO_DiskFile exclusive(dir.file("x.bin"), false, true);
  exclusive.CreateFile();
  exclusive.WriteAt(0, "abcdef", 6);
  exclusive.Truncate(2);
  EXPECT_EQ(exclusive.FileSize(), 2);
}

TEST_F(DiskFileTest, RenameReopensUnderTheNewNameAndNeverReplacesAFile) {
  XDO_DiskFile file(path, true, true);
  file.OpenFile();
  const std::string moved = dir.file("moved.bin");
  ASSERT_TRUE(file.RenameTo(moved));
  EXPECT_EQ(file.FileName(), moved);
  EXPECT_TRUE(file.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(path));

  WriteFile(dir.file("other.bin"), "keep");
  // Only the case differs from the existing other.bin. On a case-sensitive system a plain rename
  // would succeed and leave two names that differ in case alone, so the check has to ignore case.
  EXPECT_EQ(MessageOf([&] { file.RenameTo(dir.file("OTHER.BIN")); }), "Error on Rename of file " + moved);
  EXPECT_EQ(ReadFile(dir.file("other.bin")), "keep");
  EXPECT_TRUE(file.IsOpen()) << "a failed rename leaves the file open under its old name";
  EXPECT_EQ(file.FileName(), moved);
}

TEST_F(DiskFileTest, LockValuesOfTheProtocols) {
  struct Case {
    TxdLokProtocol protocol;
    orvex::LockValues values;
    orvex::LockSpan memo;
  };
  // In all rows but ClipLock the header byte is the last byte of the table range: 0x40000000 +
  // 0x3FFFFFFF - 1 = 0x7FFFFFFE. The one-byte memo span of Default and FoxLock lies just below it,
  // the two-byte span of DB4Lock includes it, and under ClipLock base, header byte and memo share
  // one offset.
  const Case cases[] = {
      {TxdLokProtocol::Default, {0x40000000, 0x7FFFFFFE, 0x3FFFFFFF}, {0x7FFFFFFD, 1}},
      {TxdLokProtocol::DB4Lock, {0x40000000, 0xEFFFFFFF, 0xB0000000}, {0xEFFFFFFE, 2}},
      {TxdLokProtocol::ClipLock, {1000000000, 1000000000, 1000000000}, {1000000000, 1}},
      {TxdLokProtocol::FoxLock, {0x40000000, 0x7FFFFFFE, 0x3FFFFFFF}, {0x7FFFFFFD, 1}},
  };
  for (const Case& c : cases) {
    const orvex::LockValues v = orvex::LockValuesOf(c.protocol);
    EXPECT_EQ(v.base, c.values.base);
    EXPECT_EQ(v.headerByte, c.values.headerByte);
    EXPECT_EQ(v.tableLength, c.values.tableLength);
    EXPECT_EQ(orvex::MemoLockSpan(c.protocol).offset, c.memo.offset);
    EXPECT_EQ(orvex::MemoLockSpan(c.protocol).length, c.memo.length);
    EXPECT_EQ(orvex::IndexLockSpan(c.protocol).offset, c.memo.offset);
  }
}

// Tries until the first success and no further, pausing after every refusal,
// the last one too.
TEST(RetryLock, TriesUpToTheLimitAndPausesAfterEachRefusal) {
  struct Case {
    int grantedAt;  // the attempt that succeeds; 0 for none
    int attempts;
    bool locked;
    int tries;
  };
  // The row {4, 3} would succeed on a fourth attempt that must not be made, and {0, 0} must return
  // false without calling the function once.
  const Case cases[] = {
      {1, 3, true, 1}, {3, 3, true, 3}, {0, 3, false, 3}, {4, 3, false, 3}, {0, 0, false, 0}};
  constexpr std::chrono::milliseconds kPause{20};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "granted at " << c.grantedAt << " of " << c.attempts);
    int tries = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(orvex::RetryLock([&] { return ++tries == c.grantedAt; }, c.attempts, kPause), c.locked);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(tries, c.tries);
    // A success has no pause after it. Granted at 3 of 3 means two refusals and at least 40 ms;
    // never granted in 3 means three and at least 60 ms. Only the lower bound is checked, as a
    // busy machine may take longer.
    const int refusals = c.locked ? c.tries - 1 : c.tries;
    EXPECT_GE(elapsed, refusals * kPause);
  }
}

TEST(FileNames, ResolveIgnoresCaseWhenTheNameAsGivenIsMissing) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "Data");
  WriteFile(dir.file("Data/PLAT.DBF"), "x");
  WriteFile(dir.file("Data/Клиент.dbf"), "y");
  const std::string top = dir.path().string();

  EXPECT_EQ(orvex::ResolveFileName(top + "/data/plat.dbf"), top + "/Data/PLAT.DBF");
  EXPECT_EQ(orvex::ResolveFileName(top + "/DATA/Plat.Dbf"), top + "/Data/PLAT.DBF");
  EXPECT_EQ(orvex::ResolveFileName(top + "/data/КЛИЕНТ.DBF"), top + "/Data/Клиент.dbf");
  // When nothing matches, the name comes back as given, with even the directory's case left
  // uncorrected.
  EXPECT_EQ(orvex::ResolveFileName(top + "/data/none.dbf"), top + "/data/none.dbf");

  // Backslashes count as separators here, and the file object itself reports the resolved name.
  XDO_DiskFile file(top + "\\data\\plat.dbf", true, false);
  EXPECT_TRUE(file.Exists());
  EXPECT_EQ(file.FileName(), top + "/Data/PLAT.DBF");

  // Now two names match when case is ignored, PLAT.DBF and plat.dbf.
  WriteFile(dir.file("Data/plat.dbf"), "z");
  EXPECT_EQ(orvex::ResolveFileName(top + "/Data/plat.dbf"), top + "/Data/plat.dbf") << "an exact name wins";
}

TEST(FileNames, ExpandExtensionAndBase) {
  const std::string cwd = std::filesystem::current_path().string();
  // Expansion works on the text alone: the relative name gets the current directory in front, and
  // DATA keeps its case because no file is looked up.
  EXPECT_EQ(orvex::ExpandFileName("DATA\\plat.dbf"), cwd + "/DATA/plat.dbf");
  EXPECT_EQ(orvex::ExpandFileName("/srv/x/../data/./a.dbf"), "/srv/data/a.dbf");

  struct Case {
    const char* name;
    const char* withDefault;
    const char* replaced;
    const char* base;
  };
  // A dot in a directory name, as in "/d.x/plat", starts no extension, and of several dots only
  // the last one counts, so "a.b.c" has the base "a.b".
  const Case cases[] = {
      {"/d/plat", "/d/plat.DBF", "/d/plat.fpt", "plat"},
      {"/d/plat.dbf", "/d/plat.dbf", "/d/plat.fpt", "plat"},
      {"/d.x/plat", "/d.x/plat.DBF", "/d.x/plat.fpt", "plat"},
      {"a.b.c", "a.b.c", "a.b.fpt", "a.b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orvex::DefaultExtension(c.name, ".DBF"), c.withDefault) << c.name;
    EXPECT_EQ(orvex::ReplaceExtension(c.name, ".fpt"), c.replaced) << c.name;
    EXPECT_EQ(orvex::BaseFileName(c.name), c.base) << c.name;
  }
}

}  // namespace
