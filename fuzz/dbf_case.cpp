// The work of one DBF fuzz input (see dbf_case.h): the table is opened with
// its memo file, walked from both ends with every field read through every
// typed accessor and every memo read, walked again through the table handler
// in natural order, and then edited a little (a field, a memo, a deletion
// mark, one appended record) so the write paths meet hostile headers too.
// The read-only passes must leave the files byte for byte as they were.
#include "fuzz/dbf_case.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/query/xd6_dbsy.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_error.h"
#include "fuzz/fuzz_support.h"
#include "platform/errors.h"

namespace orvex::fuzz {
namespace {

// Records visited from each end, and of those the ones whose fields are all
// read: enough to reach every code path, few enough to keep one input fast
// even when the table claims millions of records.
constexpr int kWalkSteps = 3000;
constexpr int kRecordsReadWhole = 16;
// Memo bytes read per field at most; the length asked for is what matters.
constexpr std::size_t kMemoReadLimit = 1 << 20;

const std::array<std::string, 3> kFileNames = {"t.dbf", "t.dbt", "t.fpt"};

// Runs one engine call; the engine's own errors are the expected answer to a
// bad file, anything else escapes to the fuzzer.
template <typename Action>
void Engine(Action action) {
  try {
    action();
  } catch (const ECorvaneError&) {
  } catch (const ECorvaneEncryption&) {
  }
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Snapshot() {
  std::vector<std::string> bytes;
  for (const std::string& name : kFileNames) bytes.push_back(ReadWhole(ScratchDir() + "/" + name));
  return bytes;
}

void Require(bool condition, const char* what) {
  if (!condition) throw std::logic_error(what);
}

bool IsMemoType(char type) {
  return type == 'M' || type == 'B' || type == 'G';
}

void ReadMemoField(XDO_dBaseFld& t, int n) {
  Engine([&] {
    const std::size_t size = t.MemoSize(n);
    std::vector<char> buffer(std::min(size, kMemoReadLimit) + 1);
    const std::size_t got = t.ReadMemo(n, buffer.data(), buffer.size() - 1);
    Require(got <= size, "ReadMemo returned more than MemoSize");
  });
}

// Every accessor of field n on the current record.
void ReadField(XDO_dBaseFld& t, int n) {
  const int length = t.FieldLength(n);
  const int offset = t.FieldOffset(n);
  Require(length >= 0 && offset >= 1 && offset + length <= t.RecordLength(), "field outside the record");
  Require(t.RawByNumber(n).size() == static_cast<std::size_t>(length), "raw text of the wrong length");
  t.FieldName(n);
  t.FieldDecimals(n);
  const char type = t.FieldType(n);
  Engine([&] {
    try {
      t.TextByNumber(n);
    } catch (const orvex::EConvertError&) {
      // A date field whose text is no date fails with the system's own
      // conversion error, as every reader of its display text does.
      Require(type == 'D', "conversion error outside a date field");
    }
  });
  Engine([&] { t.NumberByNumber(n); });
  Engine([&] { t.DateByNumber(n); });
  Engine([&] { t.LogicalByNumber(n); });
  Engine([&] { t.RawByName(t.FieldName(n)); });
  if (IsMemoType(type)) ReadMemoField(t, n);
}

void ReadRecord(XDO_dBaseFld& t) {
  t.IsDeleted();
  for (int n = 1; n <= t.FieldCount(); ++n) ReadField(t, n);
  t.RawByNumber(0);
  t.RawByNumber(t.FieldCount() + 1);
}

// Walks from one end (first or last) towards the other with the given step.
template <typename Table>
void Walk(Table& t, int start, int step, bool readFields) {
  Engine([&] {
    t.GoTo(start);
    for (int i = 0; i < kWalkSteps && !t.Eof() && !t.Bof(); ++i) {
      if constexpr (std::is_base_of_v<XDO_dBaseFld, Table>) {
        if (readFields && i < kRecordsReadWhole) ReadRecord(t);
      }
      t.GoTo(step);
    }
  });
}

void ReadTable(const std::string& path) {
  XDO_dBaseFld t(path, true, false);
  Require(t.RecordLength() >= 1 && t.HeaderLength() >= 33, "table opened with an unusable header");
  Walk(t, XDO_dBaseDBF::kFirst, XDO_dBaseDBF::kNext, true);
  Walk(t, XDO_dBaseDBF::kLast, XDO_dBaseDBF::kPrevious, true);
  Engine([&] { t.GoTo(t.RecordCount() + 1); });
  Engine([&] { t.GoTo(t.RecordCount() + 2); });
  Engine([&] { t.GoTo(XDO_dBaseDBF::kCurrent); });
}

void ReadThroughHandler(const std::string& path) {
  XDO_dBHandler h(path, true, false);
  Walk(h, XDO_dBaseDBF::kFirst, XDO_dBaseDBF::kNext, false);
  Walk(h, XDO_dBaseDBF::kLast, XDO_dBaseDBF::kPrevious, false);
  h.SetReadAhead(true);
  Walk(h, XDO_dBaseDBF::kFirst, XDO_dBaseDBF::kNext, true);
  Engine([&] {
    h.GoTo(XDO_dBaseDBF::kFirst);
    h.Skip(7);
    h.Skip(-3);
    h.UseDeleted = true;
    h.Skip(5);
  });
}

// The write pass stores three short texts and one record: no file may grow
// by more than that in whole blocks of the largest size (plus the dBase IV
// header block a short memo file is completed with). A file that grew by
// more was written far past its end, through a pointer taken from the file.
void RequireModestGrowth(const std::vector<std::string>& before) {
  constexpr std::uintmax_t kMaxGrowth = 8 * 65536;
  for (std::size_t i = 0; i < kFileNames.size(); ++i) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(ScratchDir() + "/" + kFileNames[i], error);
    if (!error) Require(size <= before[i].size() + kMaxGrowth, "a write grew a file far past its end");
  }
}

int FirstFieldOf(XDO_dBaseFld& t, const char* types) {
  for (int n = 1; n <= t.FieldCount(); ++n) {
    if (std::strchr(types, t.FieldType(n)) && t.FieldType(n) != 0) return n;
  }
  return 0;
}

// Edits record 1 (a text field, a number, its memo twice so the second text
// outgrows the first), marks it deleted and back, then appends one record.
void WriteTable(const std::string& path) {
  XDO_dBaseFld t(path, true, true);
  const int text = FirstFieldOf(t, "C");
  const int number = FirstFieldOf(t, "NF");
  const int memo = FirstFieldOf(t, "MBG");
  const std::string longMemo(700, 'm');
  if (t.RecordCount() > 0) {
    Engine([&] { t.GoTo(1); });
    if (t.RecNo() == 1) {
      if (text) t.SetRawByNumber(text, "FUZZ");
      if (number) Engine([&] { t.SetNumberByNumber(number, 12.5); });
      if (memo) Engine([&] { t.WriteMemo(memo, "short", 5); });
      Engine([&] { t.WriteRecord(1); });
      if (memo) Engine([&] { t.WriteMemo(memo, longMemo.data(), longMemo.size()); });
      Engine([&] { t.WriteRecord(1); });
      Engine([&] { t.DeleteRecord(); });
      Engine([&] { t.RecallRecord(); });
      Engine([&] { ReadRecord(t); });
    }
  }
  t.BlankRecord();
  if (text) t.SetRawByNumber(text, "NEW");
  if (memo) Engine([&] { t.WriteMemo(memo, "appended", 8); });
  Engine([&] { t.Append(); });
  Engine([&] {
    t.GoTo(XDO_dBaseDBF::kLast);
    ReadRecord(t);
  });
}

}  // namespace

void RunDbfCase(const std::uint8_t* data, std::size_t size) {
  ClearScratch();
  const std::vector<std::string_view> parts = SplitParts(data, size);
  const std::string path = WriteScratch(kFileNames[0], parts[0]);
  if (parts.size() > 1) {
    WriteScratch(kFileNames[1], parts[1]);
    WriteScratch(kFileNames[2], parts[1]);
  }
  const std::vector<std::string> before = Snapshot();
  Engine([&] { ReadTable(path); });
  Engine([&] { ReadThroughHandler(path); });
  Require(Snapshot() == before, "a read-only pass changed the files");
  Engine([&] { WriteTable(path); });
  RequireModestGrowth(before);
}

}  // namespace orvex::fuzz
