// Two processes on one table, as two workstations on a shared folder: record
// locks refuse each other until the edit is posted, concurrent appends never
// share a record number, and concurrent memo writes never share a block.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_memo.h"
#include "tests/engine/dbf_bytes.h"
#include "tests/support/test_support.h"

namespace {

using orvex::test::DbfImage;
using orvex::test::EmptyMemoFile;
using orvex::test::ReadFile;
using orvex::test::TempDir;
using orvex::test::WriteFile;

// A one-way byte channel between the processes.
class Channel {
 public:
  Channel() {
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe failed");
  }
  ~Channel() {
    CloseRead();
    CloseWrite();
  }
  void Send(char c) { (void)!::write(fds_[1], &c, 1); }
  // The next byte, or 0 when the other side has gone.
  char Receive() {
    char c = 0;
    return ::read(fds_[0], &c, 1) == 1 ? c : 0;
  }
  void CloseRead() { Close(fds_[0]); }
  void CloseWrite() { Close(fds_[1]); }

 private:
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2];
};

using orvex::test::ExitCodeOf;
using orvex::test::Spawn;

TEST(TwoProcesses, RecordLocksRefuseEachOtherUntilThePost) {
  TempDir dir;
  const std::string path = dir.file("plat.dbf");
  WriteFile(path, DbfImage(0x03, {{"NAME", 'C', 10}}).Add({"one"}).Add({"two"}).Bytes());
  Channel toParent;
  Channel toChild;

  const pid_t child = Spawn([&] {
    toParent.CloseRead();
    toChild.CloseWrite();
    XDO_dBaseFld t(path, true, true);
    t.GoTo(1);
    if (!t.LockRecord()) return 1;
    toParent.Send('L');
    if (toChild.Receive() != 'P') return 2;
    t.SetRawByNumber(1, "edited");
    t.WriteRecord(1);
    t.ReleaseLock();
    toParent.Send('R');
    return toChild.Receive() == 'Q' ? 0 : 3;
  });
  ASSERT_GT(child, 0);
  toParent.CloseWrite();
  toChild.CloseRead();

  XDO_dBaseFld t(path, true, true);
  ASSERT_EQ(toParent.Receive(), 'L');
  t.GoTo(1);
  EXPECT_FALSE(t.LockRecord()) << "record 1 is being edited elsewhere";
  t.GoTo(2);
  EXPECT_TRUE(t.LockRecord()) << "other records stay free";
  t.ReleaseLock();
  toChild.Send('P');

  ASSERT_EQ(toParent.Receive(), 'R');
  t.GoTo(1);
  EXPECT_TRUE(t.LockRecord()) << "released on post";
  EXPECT_EQ(t.RawByNumber(1), "edited    ");
  t.ReleaseLock();
  toChild.Send('Q');
  EXPECT_EQ(ExitCodeOf(child), 0);
}

// Record content both writers derive from their letter and sequence number,
// so a torn or misplaced record shows.
std::string Payload(char writer, int seq) {
  char text[32];
  std::snprintf(text, sizeof text, "%c-%06d-%c-%06d", writer, seq, writer, 999999 - seq);
  return text;
}

TEST(TwoProcesses, ConcurrentAppendsKeepEveryRecord) {
  constexpr int kPerWriter = 2000;
  TempDir dir;
  const std::string path = dir.file("plat.dbf");
  WriteFile(path, DbfImage(0x03, {{"WRITER", 'C', 1}, {"SEQ", 'N', 6}, {"BODY", 'C', 17}}).Bytes());

  Channel start;
  std::pair<char, pid_t> writers[] = {{'A', 0}, {'B', 0}};
  for (auto& [letter, pid] : writers) {
    const char w = letter;
    pid = Spawn([&, w] {
      start.CloseWrite();
      XDO_dBaseFld t(path, true, true);
      if (start.Receive() != 0) return 4;  // released when the parent closes its end
      for (int seq = 0; seq < kPerWriter; ++seq) {
        t.BlankRecord();
        t.SetRawByNumber(1, std::string(1, w));
        t.SetNumberByNumber(2, seq);
        t.SetRawByNumber(3, Payload(w, seq));
        t.Append();
        // A short pause between appends, as between two operators' entries,
        // lets the writers' appends interleave rather than run in turn.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      return 0;
    });
    ASSERT_GT(pid, 0);
  }
  start.CloseRead();
  start.CloseWrite();  // both writers start now
  for (const auto& [letter, pid] : writers) EXPECT_EQ(ExitCodeOf(pid), 0) << letter;

  const std::string bytes = ReadFile(path);
  XDO_dBaseFld t(path, true, false);
  ASSERT_EQ(t.RecordCount(), 2 * kPerWriter);
  EXPECT_EQ(orvex::GetLE32(bytes.data() + 4), static_cast<std::uint32_t>(2 * kPerWriter));
  EXPECT_EQ(bytes.size(), static_cast<std::size_t>(t.HeaderLength() + 2 * kPerWriter * t.RecordLength() + 1));
  EXPECT_EQ(bytes.back(), '\x1A');

  std::set<std::pair<char, int>> seen;
  int lastSeq[2] = {-1, -1};
  for (int r = 1; r <= t.RecordCount(); ++r) {
    t.GoTo(r);
    const char w = t.RawByNumber(1)[0];
    const int seq = static_cast<int>(t.NumberByNumber(2));
    ASSERT_TRUE(w == 'A' || w == 'B') << "record " << r;
    ASSERT_FALSE(t.IsDeleted()) << "record " << r;
    ASSERT_EQ(t.RawByNumber(3), Payload(w, seq)) << "record " << r;
    EXPECT_GT(seq, lastSeq[w - 'A']) << "each writer's records in its own order";
    lastSeq[w - 'A'] = seq;
    seen.insert({w, seq});
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(2 * kPerWriter));
}

// The memo text of a writer's record in its revision (0 as appended, 1 after
// a rewrite): a token naming writer, record and revision, repeated to a length
// between 1 and 1,400 bytes, so texts span zero to several blocks and any
// byte from another text shows.
std::string MemoPayload(char writer, int seq, int revision) {
  char token[16];
  std::snprintf(token, sizeof token, "%c%04d.%d;", writer, seq, revision);
  const std::size_t length = 1 + static_cast<std::size_t>(seq * 97 + revision * 331) % 1400;
  std::string text;
  while (text.size() < length) text += token;
  text.resize(length);
  return text;
}

// Writers rewrite the memo of their record seq - 2 after appending seq when
// seq % 3 == 2, so the records with seq % 3 == 0 end in revision 1.
int FinalRevision(int seq, int perWriter) {
  return (seq % 3 == 0 && seq + 2 < perWriter) ? 1 : 0;
}

int WriteMemosInChild(const std::string& path, char writer, int perWriter, Channel& start) {
  XDO_dBaseFld t(path, true, true);
  if (start.Receive() != 0) return 4;
  std::map<int, int> recordOf;  // seq -> record number
  for (int seq = 0; seq < perWriter; ++seq) {
    t.BlankRecord();
    t.SetRawByNumber(1, std::string(1, writer));
    t.SetNumberByNumber(2, seq);
    t.SetTextByNumber(3, MemoPayload(writer, seq, 0));
    t.Append();
    recordOf[seq] = t.RecNo();
    if (seq % 3 == 2) {  // an edit: the memo changes size, in place or elsewhere
      const int r = recordOf[seq - 2];
      t.GoTo(r);
      if (!t.LockRecord()) return 5;  // nobody else edits this writer's records
      t.SetTextByNumber(3, MemoPayload(writer, seq - 2, 1));
      t.WriteRecord(r);
      t.ReleaseLock();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return 0;
}

TEST(TwoProcesses, ConcurrentMemoWritesNeverShareBlocks) {
  constexpr int kPerWriter = 150;
  for (const std::uint8_t version : {0x83, 0x8B, 0xF5}) {
    SCOPED_TRACE(static_cast<int>(version));
    TempDir dir;
    const std::string path = dir.file("plat.dbf");
    WriteFile(path, DbfImage(version, {{"WRITER", 'C', 1}, {"SEQ", 'N', 6}, {"DEST", 'M', 10}}).Bytes());
    WriteFile(orvex::MemoFileNameFor(version, path), EmptyMemoFile(version));

    Channel start;
    std::pair<char, pid_t> writers[] = {{'A', 0}, {'B', 0}};
    for (auto& [letter, pid] : writers) {
      const char w = letter;
      pid = Spawn([&, w] {
        start.CloseWrite();
        return WriteMemosInChild(path, w, kPerWriter, start);
      });
      ASSERT_GT(pid, 0);
    }
    start.CloseRead();
    start.CloseWrite();
    for (const auto& [letter, pid] : writers) EXPECT_EQ(ExitCodeOf(pid), 0) << letter;

    XDO_dBaseFld t(path, true, false);
    ASSERT_EQ(t.RecordCount(), 2 * kPerWriter);
    XDobjMemo* memo = t.MemoFile();
    ASSERT_NE(memo, nullptr);
    // Every final text: its first block and the blocks its stored bytes (block
    // header, text, the two end marks of the dBase III layout) reach.
    std::map<std::int64_t, int> owner;  // block -> record
    std::set<std::pair<char, int>> seen;
    for (int r = 1; r <= t.RecordCount(); ++r) {
      t.GoTo(r);
      const char w = t.RawByNumber(1)[0];
      const int seq = static_cast<int>(t.NumberByNumber(2));
      ASSERT_TRUE(w == 'A' || w == 'B') << "record " << r;
      seen.insert({w, seq});
      ASSERT_EQ(t.TextByNumber(3), MemoPayload(w, seq, FinalRevision(seq, kPerWriter))) << "record " << r;
      const auto first = static_cast<std::int64_t>(t.NumberByNumber(3));
      ASSERT_GE(first, 1) << "record " << r;
      const std::int64_t stored = memo->MemoLengthAt(first) + (version == 0x83 ? 2 : 0);
      const std::int64_t blocks = (stored + memo->BlockSize() - 1) / memo->BlockSize();
      for (std::int64_t b = first; b < first + blocks; ++b) {
        const auto [at, fresh] = owner.insert({b, r});
        ASSERT_TRUE(fresh) << "block " << b << " of record " << r << " also holds record " << at->second;
      }
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(2 * kPerWriter));
  }
}

}  // namespace
