// The engine's everyday workloads over a table of N records (INN C(12),
// NAME C(160), CP866 text; N = 1,000,000, or ORVEX_BENCH_RECORDS for quick
// runs), each next to its floor measured in the same run: the least work of
// the same job done with plain POSIX I/O and the standard library.
//
//   group        case        work per iteration
//   append       baseline    the header and the N records' bytes written with
//                            write() in 1 MiB pieces into a fresh file
//   append       exclusive   N x (BlankRecord, INN and NAME stored, Append)
//                            through the handler into a fresh table opened
//                            exclusively, no index
//   append       shared      the same, the table opened shared
//   build_name   baseline    the table file read, the UPPER(NAME) keys
//                            (trailing blanks dropped) with their record
//                            numbers std::sort-ed, one thread
//   build_name   addtag      AddTag of UPPER(NAME) into a fresh CDX file
//   build_inn    baseline    as build_name/baseline with the INN keys
//   build_inn    addtag      AddTag of INN into a fresh CDX file
//   seek_inn     baseline    100,000 std::lower_bound in the sorted INN keys
//   seek_inn     find        100,000 exact Find on the tag INN through the
//                            handler (table and CDX shared), each one
//                            reading its record
//   scan         baseline    the table file read in 64 KiB pieces, each NAME
//                            upper-cased into a buffer and memmem-ed for
//                            "ВЕКТОР"
//   scan         expression  the handler's scan from the first record to EOF
//                            (read-ahead on) counting the records for which
//                            'ВЕКТОР' $ UPPER(NAME) holds
//   filter       baseline    as scan/baseline
//   filter       setfilter   SetFilter of the same expression; its set is
//                            counted
//   append_tags  baseline    M = N / 10 records written with one pwrite each
//                            at the end of a copy of the table, each
//                            record's two keys inserted into std::multiset
//                            holding the keys of the N records (built
//                            untimed)
//   append_tags  exclusive   M Appends through the handler with the CDX
//                            file of both tags open, table opened
//                            exclusively (fresh copies of both, untimed)
//   append_tags  shared      the same, both files opened shared
//
// Each case reports "target": the ratio to its floor it must stay within
// (scripts/bench_report.py prints both). Every case runs three times; the
// report takes the median.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <string.h>  // memmem
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/query/xd6_dbsy.h"
#include "engine/query/xd6_sql.h"
#include "engine/query/xd6_trans.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_create.h"
#include "platform/blanks.h"

namespace {

constexpr int kInnLength = 12;
constexpr int kNameLength = 160;
constexpr int kSeeks = 100000;
// "вектор" and "ВЕКТОР" in CP866.
constexpr std::string_view kWordLower = "\xA2\xA5\xAA\xE2\xAE\xE0";
constexpr std::string_view kWordUpper = "\x82\x85\x8A\x92\x8E\x90";
const std::string kContains = "'" + std::string(kWordUpper) + "' $ UPPER(NAME)";

int Records() {
  static const int n = [] {
    const char* text = std::getenv("ORVEX_BENCH_RECORDS");
    const long value = text ? std::strtol(text, nullptr, 10) : 0;
    return value > 0 ? static_cast<int>(std::min<long>(value, 1000000)) : 1000000;
  }();
  return n;
}

int Appends() {
  return std::max(1, Records() / 10);
}

const std::vector<orvex::FieldSpec> kFields = {{"INN", 'C', kInnLength}, {"NAME", 'C', kNameLength}};

// The table's image in memory (header, then records), its file, and the CDX
// file of both tags, made once per process in a temporary folder.
class Data {
 public:
  Data() {
    dir_ = std::filesystem::temp_directory_path() / ("orvex_workload_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    path_ = File("big.dbf");
    header_ = orvex::BuildTableImage(path_, kFields, orvex::CreateOptions{});
    orvex::DbfHeader fixed = orvex::DbfHeader::DecodeFrom(header_.data());
    headerLength_ = fixed.HeaderLength;
    recordLength_ = fixed.RecordLength;
    header_.pop_back();  // the EOF mark goes behind the records
    MakeRecords();
    fixed.RecordCount = static_cast<std::uint32_t>(Records());
    fixed.EncodeTo(header_.data());
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    WriteAll(fd, header_.data(), header_.size());
    WriteAll(fd, records_.data(), records_.size());
    WriteAll(fd, "\x1A", 1);
    ::close(fd);
    XDO_dBHandler h(path_, false, true);
    std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&h, "big.cdx", true, true);
    cdx->AddTag("NAME", "UPPER(NAME)", false, true, "");
    cdx->AddTag("INN", "INN", false, true, "");
  }
  ~Data() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  static bool WriteAll(int fd, const void* bytes, std::size_t length) {
    const char* p = static_cast<const char*>(bytes);
    while (length > 0) {
      const ssize_t n = ::write(fd, p, length);
      if (n <= 0) return false;
      p += n;
      length -= static_cast<std::size_t>(n);
    }
    return true;
  }

  std::string File(const std::string& name) const { return (dir_ / name).string(); }
  const std::string& Path() const { return path_; }
  const std::vector<std::uint8_t>& Header() const { return header_; }
  int HeaderLength() const { return headerLength_; }
  std::size_t RecordLength() const { return static_cast<std::size_t>(recordLength_); }
  const char* Record(int r) const {
    return records_.data() + static_cast<std::size_t>(r - 1) * RecordLength();
  }
  std::string_view Inn(int r) const { return {Record(r) + 1, kInnLength}; }
  std::string_view Name(int r) const { return {Record(r) + 1 + kInnLength, kNameLength}; }
  // Records whose names hold the word.
  std::int64_t Containing() const { return containing_; }

 private:
  // Digits for INN; for NAME one to six CP866 words of 3 to 12 lower-case
  // letters, every 50th record with the word "вектор" among them.
  void MakeRecords() {
    const int n = Records();
    records_.assign(static_cast<std::size_t>(n) * RecordLength(), ' ');
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> digit('0', '9');
    std::uniform_int_distribution<int> words(1, 6);
    std::uniform_int_distribution<int> wordLength(3, 12);
    std::uniform_int_distribution<int> letter(0, 31);
    for (int r = 1; r <= n; ++r) {
      char* record = records_.data() + static_cast<std::size_t>(r - 1) * RecordLength();
      for (int i = 0; i < kInnLength; ++i) record[1 + i] = static_cast<char>(digit(rng));
      char* name = record + 1 + kInnLength;
      std::size_t at = 0;
      const int count = words(rng);
      const int withWord = r % 50 == 0 ? static_cast<int>(rng() % static_cast<unsigned>(count)) : -1;
      for (int w = 0; w < count && at < kNameLength; ++w) {
        if (w == withWord && at + kWordLower.size() <= kNameLength) {
          std::memcpy(name + at, kWordLower.data(), kWordLower.size());
          at += kWordLower.size();
          ++containing_;
        } else {
          for (int k = wordLength(rng); k > 0 && at < kNameLength; --k) {
            const int l = letter(rng);
            name[at++] = static_cast<char>(l < 16 ? 0xA0 + l : 0xE0 + l - 16);
          }
        }
        ++at;  // a blank between words
      }
    }
  }

  std::filesystem::path dir_;
  std::string path_;
  std::vector<std::uint8_t> header_;
  int headerLength_ = 0;
  int recordLength_ = 0;
  std::vector<char> records_;
  std::int64_t containing_ = 0;
};

const Data& TheData() {
  static const Data data;
  return data;
}

// The CP866 upper-case map the engine's UPPER uses, byte by byte.
const std::array<char, 256>& UpperMap() {
  static const std::array<char, 256> map = [] {
    std::array<char, 256> m{};
    for (int c = 0; c < 256; ++c) {
      const std::string upper = OemUpper(std::string(1, static_cast<char>(c)), true);
      m[static_cast<std::size_t>(c)] = upper.size() == 1 ? upper[0] : static_cast<char>(c);
    }
    return m;
  }();
  return map;
}

void Target(benchmark::State& state, double ratio) {
  state.counters["target"] = ratio;
}

void Fail(benchmark::State& state, const char* what) {
  state.SkipWithError(what);
}

// --- append ------------------------------------------------------------------

void AppendBaseline(benchmark::State& state) {
  const Data& data = TheData();
  const std::string path = data.File("plain.dbf");
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = Data::WriteAll(fd, data.Header().data(), data.Header().size());
    const char* records = data.Record(1);
    const std::size_t total = static_cast<std::size_t>(Records()) * data.RecordLength();
    for (std::size_t at = 0; ok && at < total; at += std::size_t{1} << 20) {
      ok = Data::WriteAll(fd, records + at, std::min(total - at, std::size_t{1} << 20));
    }
    ok = ok && Data::WriteAll(fd, "\x1A", 1);
    ::close(fd);
    if (!ok) Fail(state, "write failed");
  }
  state.SetItemsProcessed(state.iterations() * Records());
}

void AppendThroughHandler(benchmark::State& state, bool shared) {
  const Data& data = TheData();
  const std::string path = data.File("append.dbf");
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(path);
    orvex::CreateTable(path, kFields);
    state.ResumeTiming();
    {
      XDO_dBHandler h(path, shared, true);
      const int inn = h.FieldNumber("INN");
      const int name = h.FieldNumber("NAME");
      for (int r = 1; r <= Records(); ++r) {
        h.BlankRecord();
        h.SetTextByNumber(inn, data.Inn(r));
        h.SetTextByNumber(name, data.Name(r));
        h.Append();
      }
      if (h.RecordCount() != Records()) Fail(state, "appends lost");
    }
  }
  Target(state, 12);
  state.SetItemsProcessed(state.iterations() * Records());
}

void AppendExclusive(benchmark::State& state) {
  AppendThroughHandler(state, false);
}
void AppendShared(benchmark::State& state) {
  AppendThroughHandler(state, true);
}

// --- tag builds --------------------------------------------------------------

template <class KeyOf>
void SortFloor(benchmark::State& state, KeyOf keyOf) {
  const Data& data = TheData();
  const std::size_t length = data.RecordLength();
  std::vector<char> chunk(length * 4096);
  for (auto _ : state) {
    std::vector<std::pair<std::string, std::int32_t>> keys;
    keys.reserve(static_cast<std::size_t>(Records()));
    const int fd = ::open(data.Path().c_str(), O_RDONLY);
    std::int64_t offset = data.HeaderLength();
    for (int r = 1; r <= Records();) {
      const std::size_t count = std::min<std::size_t>(4096, static_cast<std::size_t>(Records() - r + 1));
      if (::pread(fd, chunk.data(), count * length, offset) != static_cast<ssize_t>(count * length)) {
        Fail(state, "short read");
        break;
      }
      for (std::size_t i = 0; i < count; ++i, ++r) keys.emplace_back(keyOf(chunk.data() + i * length), r);
      offset += static_cast<std::int64_t>(count * length);
    }
    ::close(fd);
    std::sort(keys.begin(), keys.end());
    benchmark::DoNotOptimize(keys.data());
  }
  state.SetItemsProcessed(state.iterations() * Records());
}

std::string UpperNameKey(const char* record) {
  std::string key(orvex::TrimRight(std::string_view(record + 1 + kInnLength, kNameLength)));
  const std::array<char, 256>& map = UpperMap();
  for (char& c : key) c = map[static_cast<unsigned char>(c)];
  return key;
}

std::string InnKey(const char* record) {
  return std::string(orvex::TrimRight(std::string_view(record + 1, kInnLength)));
}

void BuildNameBaseline(benchmark::State& state) {
  SortFloor(state, UpperNameKey);
}
void BuildInnBaseline(benchmark::State& state) {
  SortFloor(state, InnKey);
}

void BuildTag(benchmark::State& state, const char* name, const char* expression, double target) {
  const Data& data = TheData();
  XDO_dBHandler h(data.Path(), false, true);
  for (auto _ : state) {
    try {
      std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&h, "build.cdx", true, true);
      cdx->AddTag(name, expression, false, true, "");
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
  Target(state, target);
  state.SetItemsProcessed(state.iterations() * Records());
}

void BuildNameAddTag(benchmark::State& state) {
  BuildTag(state, "NAME", "UPPER(NAME)", 0.6);
}
void BuildInnAddTag(benchmark::State& state) {
  BuildTag(state, "INN", "INN", 1.2);
}

// --- seeks -------------------------------------------------------------------

// INN values of records spread over the table, in random order.
std::vector<std::string> SeekKeys() {
  const Data& data = TheData();
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> pick(1, Records());
  std::vector<std::string> keys;
  keys.reserve(kSeeks);
  for (int i = 0; i < kSeeks; ++i) keys.emplace_back(data.Inn(pick(rng)));
  return keys;
}

void SeekBaseline(benchmark::State& state) {
  const Data& data = TheData();
  std::vector<std::pair<std::string, std::int32_t>> sorted;
  for (int r = 1; r <= Records(); ++r) sorted.emplace_back(data.Inn(r), r);
  std::sort(sorted.begin(), sorted.end());
  const std::vector<std::string> keys = SeekKeys();
  for (auto _ : state) {
    std::int64_t found = 0;
    for (const std::string& key : keys) {
      const auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(key, std::int32_t{0}));
      found += it != sorted.end() && it->first == key;
    }
    if (found != kSeeks) Fail(state, "lower_bound missed keys");
  }
  state.SetItemsProcessed(state.iterations() * kSeeks);
}

void SeekFind(benchmark::State& state) {
  const Data& data = TheData();
  const std::vector<std::string> keys = SeekKeys();
  XDO_dBHandler h(data.Path(), true, true);
  h.OpenIndexes(data.File("big.cdx"), "INN");
  h.Exact = true;
  for (auto _ : state) {
    std::int64_t found = 0;
    for (const std::string& key : keys) found += h.Find(key) && h.RawByNumber(1).substr(0, kInnLength) == key;
    if (found != kSeeks) Fail(state, "Find missed keys");
  }
  Target(state, 3.5);
  state.SetItemsProcessed(state.iterations() * kSeeks);
}

// --- scans -------------------------------------------------------------------

void ScanBaseline(benchmark::State& state) {
  const Data& data = TheData();
  const std::size_t length = data.RecordLength();
  const std::size_t perChunk = 65536 / length;
  std::vector<char> chunk(perChunk * length);
  const std::array<char, 256>& map = UpperMap();
  char upper[kNameLength];
  for (auto _ : state) {
    const int fd = ::open(data.Path().c_str(), O_RDONLY);
    std::int64_t offset = data.HeaderLength();
    std::int64_t count = 0;
    for (int left = Records(); left > 0;) {
      const std::size_t n = std::min<std::size_t>(perChunk, static_cast<std::size_t>(left));
      if (::pread(fd, chunk.data(), n * length, offset) != static_cast<ssize_t>(n * length)) {
        Fail(state, "short read");
        break;
      }
      for (std::size_t i = 0; i < n; ++i) {
        const char* name = chunk.data() + i * length + 1 + kInnLength;
        for (int k = 0; k < kNameLength; ++k) upper[k] = map[static_cast<unsigned char>(name[k])];
        count += ::memmem(upper, kNameLength, kWordUpper.data(), kWordUpper.size()) != nullptr;
      }
      offset += static_cast<std::int64_t>(n * length);
      left -= static_cast<int>(n);
    }
    ::close(fd);
    if (count != data.Containing()) Fail(state, "the scan miscounted");
  }
  state.SetItemsProcessed(state.iterations() * Records());
}

void ScanExpression(benchmark::State& state) {
  const Data& data = TheData();
  XDO_dBHandler h(data.Path(), true, true);
  h.SetReadAhead(true);  // as the record set opens its tables
  TxdExpHandler condition(h.ExpLink(), kContains);
  for (auto _ : state) {
    std::int64_t count = 0;
    for (h.GoTo(XDO_dBaseDBF::kFirst); !h.Eof(); h.GoTo(XDO_dBaseDBF::kNext)) {
      orvex::ExpValue value;
      count += condition.Evaluate(value) == TxdExpType::Boolean && value.Boolean();
    }
    if (count != data.Containing()) Fail(state, "the scan miscounted");
  }
  Target(state, 1.0);
  state.SetItemsProcessed(state.iterations() * Records());
}

void FilterSetFilter(benchmark::State& state) {
  const Data& data = TheData();
  XDO_dBHandler h(data.Path(), true, true);
  for (auto _ : state) {
    state.PauseTiming();
    h.SetFilter("", false, true);
    state.ResumeTiming();
    h.SetFilter(kContains, false, true);
    std::int64_t count = 0;
    const TxdHugeSet* set = h.FilterSet();
    for (std::int64_t r = 1; set && r <= set->Max(); ++r) count += set->Contains(r);
    if (count != data.Containing()) Fail(state, "the filter miscounted");
  }
  Target(state, 1.0);
  state.SetItemsProcessed(state.iterations() * Records());
}

// --- appends with both tags ----------------------------------------------------

using KeySet = std::multiset<std::pair<std::string, std::int32_t>>;

void AppendTagsBaseline(benchmark::State& state) {
  const Data& data = TheData();
  KeySet names;
  KeySet inns;
  for (int r = 1; r <= Records(); ++r) {
    names.emplace(UpperNameKey(data.Record(r)), r);
    inns.emplace(InnKey(data.Record(r)), r);
  }
  const std::string path = data.File("plain_tags.dbf");
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(data.Path(), path, std::filesystem::copy_options::overwrite_existing);
    KeySet n = names;
    KeySet i = inns;
    state.ResumeTiming();
    const int fd = ::open(path.c_str(), O_WRONLY);
    std::vector<char> record(data.RecordLength() + 1);
    bool ok = true;
    for (int a = 1; ok && a <= Appends(); ++a) {
      const int r = Records() + a;
      std::memcpy(record.data(), data.Record((a - 1) % Records() + 1), data.RecordLength());
      record.back() = static_cast<char>(orvex::kEofMark);
      const std::int64_t at = data.HeaderLength() + static_cast<std::int64_t>(r - 1) * data.RecordLength();
      ok = ::pwrite(fd, record.data(), record.size(), at) == static_cast<ssize_t>(record.size());
      n.emplace(UpperNameKey(record.data()), r);
      i.emplace(InnKey(record.data()), r);
    }
    ::close(fd);
    if (!ok) Fail(state, "pwrite failed");
    state.PauseTiming();
    {
      KeySet drop = std::move(n);
      KeySet drop2 = std::move(i);
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * Appends());
}

void AppendTagsThroughHandler(benchmark::State& state, bool shared) {
  const Data& data = TheData();
  const std::string path = data.File("tags.dbf");
  for (auto _ : state) {
    state.PauseTiming();
    const auto overwrite = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(data.Path(), path, overwrite);
    std::filesystem::copy_file(data.File("big.cdx"), data.File("tags.cdx"), overwrite);
    state.ResumeTiming();
    {
      XDO_dBHandler h(path, shared, true);
      h.OpenIndexes("tags.cdx", "");
      const int inn = h.FieldNumber("INN");
      const int name = h.FieldNumber("NAME");
      for (int a = 1; a <= Appends(); ++a) {
        const int r = (a - 1) % Records() + 1;
        h.BlankRecord();
        h.SetTextByNumber(inn, data.Inn(r));
        h.SetTextByNumber(name, data.Name(r));
        h.Append();
      }
      if (h.RecordCount() != Records() + Appends()) Fail(state, "appends lost");
    }
  }
  Target(state, 12);
  state.SetItemsProcessed(state.iterations() * Appends());
}

void AppendTagsExclusive(benchmark::State& state) {
  AppendTagsThroughHandler(state, false);
}
void AppendTagsShared(benchmark::State& state) {
  AppendTagsThroughHandler(state, true);
}

#define ORVEX_WORKLOAD(function, name) \
  BENCHMARK(function)->Name(name)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime()

ORVEX_WORKLOAD(AppendBaseline, "append/baseline");
ORVEX_WORKLOAD(AppendExclusive, "append/exclusive");
ORVEX_WORKLOAD(AppendShared, "append/shared");
ORVEX_WORKLOAD(BuildNameBaseline, "build_name/baseline");
ORVEX_WORKLOAD(BuildNameAddTag, "build_name/addtag");
ORVEX_WORKLOAD(BuildInnBaseline, "build_inn/baseline");
ORVEX_WORKLOAD(BuildInnAddTag, "build_inn/addtag");
ORVEX_WORKLOAD(SeekBaseline, "seek_inn/baseline");
ORVEX_WORKLOAD(SeekFind, "seek_inn/find");
ORVEX_WORKLOAD(ScanBaseline, "scan/baseline");
ORVEX_WORKLOAD(ScanExpression, "scan/expression");
ORVEX_WORKLOAD(ScanBaseline, "filter/baseline");
ORVEX_WORKLOAD(FilterSetFilter, "filter/setfilter");
ORVEX_WORKLOAD(AppendTagsBaseline, "append_tags/baseline");
ORVEX_WORKLOAD(AppendTagsExclusive, "append_tags/exclusive");
ORVEX_WORKLOAD(AppendTagsShared, "append_tags/shared");

}  // namespace
