/*
 * Checks that scope guards over a table handler give back index locks, the record position with
 * its edit, and the record buffer, after a normal end or an exception. MakeTable fills the table
 * through a handler of its own, gone before a test opens the path again. The failing cases throw
 * Boom inside the guarded block and catch it outside, so the guards' destructors have run before
 * the state is checked.
 */
#include "engine/storage/xd6_guard.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/query/xd6_dbsy.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_create.h"
#include "tests/support/test_support.h"

namespace {

using orvex::test::TempDir;

// A type of its own, so that the catch clauses let every other runtime_error through to fail the
// test.
struct Boom : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Table NAME C10 with t.cdx (tag NAME) and three records "a", "b", "c".
std::string MakeTable(const TempDir& dir) {
  const std::string path = dir.file("t.dbf");
  orvex::CreateTable(path, {{"NAME", 'C', 10}});
  XDO_dBHandler h(path, false, true);
  std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&h, "t.cdx", true);
  cdx->AddTag("NAME", "NAME", false, true, "");
  // Attached before the appends, while the table is still empty; cdx must not be used afterwards.
  h.AddIndexFile(std::move(cdx));
  for (const char* name : {"a", "b", "c"}) {
    h.BlankRecord();
    h.SetTextByName("NAME", name);
    h.Append();
  }
  return path;
}

// The index locks go with Release() and, when the scope fails, with the
// destructor, leaving the scope's own exception to the caller.
TEST(EngineGuards, IndexLocksAreGivenBackOnEveryWayOut) {
  TempDir dir;
  XDO_dBHandler h(MakeTable(dir), true, true);
  h.OpenIndexes("t.cdx", "NAME");
  XDO_DiskFile& disk = h.IndexFile(1)->Disk();
  {
    orvex::IndexesLockScope locks(h);
    EXPECT_EQ(disk.LockCount(), 1);
    {
      orvex::IndexLockScope nested(*h.IndexFile(1));
      EXPECT_EQ(disk.LockCount(), 2);
      // The count goes 1, 2, 1: the destructor that follows must not give the lock back again, or
      // the outer scope's would be lost.
      nested.Release();
    }
    EXPECT_EQ(disk.LockCount(), 1);
    locks.Release();
  }
  EXPECT_EQ(disk.LockCount(), 0);
  {
    orvex::IndexesLockScope untaken(h, false);
    EXPECT_EQ(disk.LockCount(), 0);
    untaken.Release();
  }
  try {
    orvex::IndexesLockScope locks(h);
    orvex::IndexLockScope nested(*h.IndexFile(1));
    // Unwinding destroys nested before locks, taking the count from 2 to 0 without any Release().
    throw Boom("body");
  } catch (const Boom&) {
  }
  EXPECT_EQ(disk.LockCount(), 0);
}

// A scan through the table under RecordKeeper, failing or not, leaves the
// record, the edited buffer and its modified flag as they were.
TEST(EngineGuards, RecordKeeperPutsTheEditBackAfterAScan) {
  TempDir dir;
  XDO_dBHandler h(MakeTable(dir), true, true);
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "scan fails" : "scan ends");
    // The qualified name calls the base class's GoTo directly, without virtual dispatch.
    h.XDO_dBaseDBF::GoTo(2);
    h.SetTextByName("NAME", "edited");
    h.SetRecordModified(true);
    try {
      const orvex::RecordKeeper keeper(h);
      h.XDO_dBaseDBF::GoTo(3);
      EXPECT_EQ(h.TextByName("NAME"), "c");
      // Cleared so that the final check fails unless the keeper restores the flag.
      h.SetRecordModified(false);
      if (fails) throw Boom("scan");
    } catch (const Boom&) {
    }
    EXPECT_EQ(h.RecNo(), 2);
    EXPECT_EQ(h.TextByName("NAME"), "edited");
    EXPECT_TRUE(h.RecordModified());
  }
}

TEST(EngineGuards, RecordImageAndBufferComeBack) {
  TempDir dir;
  XDO_dBHandler h(MakeTable(dir), true, true);
  h.XDO_dBaseDBF::GoTo(1);
  char* own = h.RecordBuffer();
  std::string image(static_cast<std::size_t>(h.RecordLength()) + 1, ' ');
  try {
    const orvex::RecordImageScope use(h, image.data());
    EXPECT_EQ(h.RecordBuffer(), image.data());
    h.SetTextByName("NAME", "image");
    throw Boom("body");
  } catch (const Boom&) {
  }
  EXPECT_EQ(h.RecordBuffer(), own);
  EXPECT_EQ(h.TextByName("NAME"), "a");
  // Offset 0 holds the deletion mark, so NAME starts at 1.
  EXPECT_EQ(image.substr(1, 5), "image");
  {
    const orvex::RecordBufferKeeper keep(h);
    h.SetTextByName("NAME", "scratch");
  }
  EXPECT_EQ(h.TextByName("NAME"), "a");
}

}  // namespace
