// Reads served from a shared map of the file: they give what pread gives
// while other handles rewrite, append to, raise the counter of and cut short
// the files, the map is renewed only after real growth, and a cut file reads
// as it does with no map at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/query/xd6_dbsy.h"
#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_create.h"
#include "engine/storage/xd6_disk.h"
#include "engine/storage/xd6_error.h"
#include "platform/mapped_file.h"
#include "tests/support/test_support.h"

namespace {

using orvex::MappedView;
using orvex::test::ErrorOf;
using orvex::test::TempDir;

// Views on or off for one scope; the setting before comes back at its end.
class MappedReadsSetting {
 public:
  explicit MappedReadsSetting(bool on) : was_(MappedView::Enabled()) { MappedView::SetEnabled(on); }
  ~MappedReadsSetting() { MappedView::SetEnabled(was_); }
  MappedReadsSetting(const MappedReadsSetting&) = delete;
  MappedReadsSetting& operator=(const MappedReadsSetting&) = delete;

 private:
  bool was_;
};

std::string ReadText(XDO_DiskFile& file, std::int64_t offset, std::size_t count) {
  std::string bytes(count, '\0');
  bytes.resize(file.ReadAt(offset, bytes.data(), count));
  return bytes;
}

// Another program's raw write or cut, through a descriptor of its own.
void ForeignWrite(const std::string& path, std::int64_t offset, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// A table NAME C10, N N5 (records of 16 bytes) of count records "rN", N = N.
std::string MakeTable(const TempDir& dir, int count) {
  const std::string path = dir.file("t.dbf");
  orvex::CreateTable(path, {{"NAME", 'C', 10}, {"N", 'N', 5}});
  XDO_dBHandler h(path, false, true);
  for (int i = 1; i <= count; ++i) {
    h.BlankRecord();
    h.SetTextByName("NAME", "r" + std::to_string(i));
    h.SetNumberByName("N", i);
    h.Append();
  }
  return path;
}

void Put(XDO_dBHandler& h, int record, const std::string& name) {
  h.GoTo(record);
  h.SetTextByName("NAME", name);
  h.WriteRecord(record);
}

void Add(XDO_dBHandler& h, const std::string& name) {
  h.BlankRecord();
  h.SetTextByName("NAME", name);
  h.Append();
}

std::string NameOf(XDO_dBHandler& h, int record) {
  h.GoTo(record);
  return h.TextByName("NAME");
}

class MappedDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvex::test::WriteFile(path, std::string(8192, 'a'));
    file.OpenFile();
    file.EnableMappedReads();
    if (file.MappedLength() == 0) GTEST_SKIP() << "the temp folder allows no shared maps";
  }
  TempDir dir;
  std::string path = dir.file("data.bin");
  XDO_DiskFile file{path, true, true};
};

TEST_F(MappedDiskTest, GrowthIsReadByPreadAndMappedAgainOnlyOnceItIsAQuarter) {
  EXPECT_EQ(file.MappedLength(), 8192);
  ForeignWrite(path, 100, "abc");
  EXPECT_EQ(ReadText(file, 99, 5), "aabca");

  // Appends of another handle: read at once, past the map, by pread.
  XDO_DiskFile other(path, true, true);
  other.OpenFile();
  other.WriteAt(8192, std::string(100, 'b').data(), 100);
  EXPECT_EQ(ReadText(file, 8190, 4), "aabb");
  EXPECT_EQ(file.MappedLength(), 8192);  // grown by less than a quarter
  other.WriteAt(8292, std::string(1948, 'c').data(), 1948);
  EXPECT_EQ(ReadText(file, 10230, 20), std::string(10, 'c'));  // short at the end, as pread
  EXPECT_EQ(file.MappedLength(), 10240);
  ForeignWrite(path, 10000, "xyz");
  EXPECT_EQ(ReadText(file, 10000, 3), "xyz");
}

TEST_F(MappedDiskTest, OwnAndForeignCutsReadAsPreadReadsThem) {
  XDO_DiskFile mine(path, false, true);  // exclusive: full access
  file.CloseFile();
  mine.OpenFile();
  mine.EnableMappedReads();
  mine.Truncate(5000);
  EXPECT_EQ(mine.MappedLength(), 5000);
  EXPECT_EQ(ReadText(mine, 4990, 20), std::string(10, 'a'));

  // Another program cuts the file under the map: the faulting read is done
  // again by pread, which finds the end; a read that succeeds maps anew.
  ASSERT_EQ(ReadText(mine, 4096, 1), "a");
  std::filesystem::resize_file(path, 100);
  EXPECT_EQ(ReadText(mine, 4096, 10), "");
  EXPECT_EQ(mine.MappedLength(), 0);
  EXPECT_EQ(ReadText(mine, 90, 20), std::string(10, 'a'));
  EXPECT_EQ(mine.MappedLength(), 100);

  // Renaming reopens the file, and the map with it.
  ASSERT_TRUE(mine.RenameTo(dir.file("renamed.bin")));
  EXPECT_EQ(mine.MappedLength(), 100);
  EXPECT_EQ(ReadText(mine, 0, 3), "aaa");
}

TEST(MappedTable, ASharedReaderSeesAnotherHandlesRewritesAndAppends) {
  TempDir dir;
  const std::string path = MakeTable(dir, 300);
  XDO_dBHandler one(path, true, true);
  XDO_dBHandler two(path, true, true);
  const std::int64_t mapped = one.MappedLength();
  if (mapped == 0) GTEST_SKIP() << "the temp folder allows no shared maps";
  EXPECT_EQ(NameOf(one, 2), "r2");

  Put(two, 2, "rewritten");
  EXPECT_EQ(NameOf(one, 2), "rewritten");
  for (int i = 301; i <= 500; ++i) Add(two, "a" + std::to_string(i));
  EXPECT_EQ(NameOf(one, 301), "a301");
  EXPECT_EQ(NameOf(one, 500), "a500");
  EXPECT_EQ(one.RecordCount(), 500);
  EXPECT_GT(one.MappedLength(), mapped);  // grown by more than a quarter

  Put(two, 450, "late");
  EXPECT_EQ(NameOf(one, 450), "late");
  one.GoTo(-3);
  int count = 0;
  for (; !one.Eof(); one.GoTo(-1)) ++count;
  EXPECT_EQ(count, 500);
}

TEST(MappedTable, ATableCutByAnotherProgramRaisesTheErrorItRaisesWithoutAMap) {
  std::vector<std::string> errors;
  TempDir dir;  // one path, so that the messages compare
  for (const bool mapped : {false, true}) {
    const MappedReadsSetting setting(mapped);
    std::filesystem::remove(dir.file("t.dbf"));
    const std::string path = MakeTable(dir, 1000);
    XDO_dBHandler h(path, true, true);
    if (mapped && h.MappedLength() == 0) GTEST_SKIP() << "the temp folder allows no shared maps";
    EXPECT_EQ(h.MappedLength() > 0, mapped);
    EXPECT_EQ(NameOf(h, 900), "r900");
    std::filesystem::resize_file(path, h.HeaderLength() + 10 * h.RecordLength());
    errors.push_back(ErrorOf([&] { h.GoTo(900); }));
    EXPECT_EQ(NameOf(h, 3), "r3");
  }
  EXPECT_NE(errors[0], "(no error)");
  EXPECT_EQ(errors[1], errors[0]);
}

TEST(MappedIndex, AChangeCounterRaisedByAnotherHandleIsSeen) {
  for (const bool mapped : {false, true}) {
    const MappedReadsSetting setting(mapped);
    TempDir dir;
    const std::string path = MakeTable(dir, 20);
    {
      XDO_dBHandler h(path, false, true);
      std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&h, "t.cdx", true);
      cdx->AddTag("NAME", "NAME", false, true, "");
    }
    XDO_dBHandler one(path, true, true);
    XDO_dBHandler two(path, true, true);
    one.OpenIndexes("t.cdx", "NAME");
    two.OpenIndexes("t.cdx", "NAME");
    auto* twoCdx = dynamic_cast<XDobjCDXFile*>(two.IndexFile(1));
    ASSERT_NE(twoCdx, nullptr);
    if (mapped && twoCdx->Disk().MappedLength() == 0) GTEST_SKIP() << "the temp folder allows no shared maps";
    EXPECT_EQ(twoCdx->Disk().MappedLength() > 0, mapped);
    two.Exact = true;
    EXPECT_FALSE(two.Find("q")) << mapped;

    Add(one, "q");
    EXPECT_TRUE(twoCdx->ChangedByOthers()) << mapped;
    EXPECT_FALSE(twoCdx->ChangedByOthers()) << mapped;
    EXPECT_TRUE(two.Find("q")) << mapped;
    EXPECT_EQ(two.RecNo(), 21);

    // Another program's raw raise of the counter, bytes 8-11.
    std::uint8_t bytes[4];
    orvex::PutLE32(bytes, twoCdx->ChangeCounter() + 5);
    ForeignWrite(dir.file("t.cdx"), 8, std::string(reinterpret_cast<const char*>(bytes), 4));
    EXPECT_TRUE(twoCdx->ChangedByOthers()) << mapped;
    EXPECT_EQ(twoCdx->ChangeCounter(), orvex::GetLE32(bytes));
  }
}

}  // namespace
