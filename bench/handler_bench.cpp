// The table handler over a table of 1,000,000 records, CODE C(12), NAME C(40),
// SUM N(12,2), each case next to a baseline of the same run:
//
//   group   case        work per iteration                       items
//   filter  baseline    one sequential read of the table file     records
//                       (64 KiB reads), CODE's first byte tested
//   filter  build       SetFilter of CODE < "1" (one C field,     records
//                       about a tenth of the records pass)
//   filter  goto_only   the build's scan without the filter:      records
//                       GoTo first / next through the read-ahead
//                       window, every record
//   filter  table_scan  the table layer alone (no handler): GoTo  records
//                       first / next with its own sequential-scan
//                       blocks, every record
//   filter  eval_only   the filter expression evaluated once per  records
//                       record image, no navigation
//   filter  walk        first to EOF through the filtered view    records shown
//                       (read-ahead on)
//   locate  baseline    as filter/baseline                        records
//   locate  tag         10,000 Locate of CODE values through the  searches
//                       tag CODE (an index file of that tag only)
//   locate  scan        Locate of the last record's NAME with     records
//                       the same index file open (no tag of
//                       NAME): a scan of the whole table
//   append  baseline    100,000 records written with one pwrite   records
//                       each plus the 32 header bytes, as the
//                       engine writes them, into a fresh file
//   append  no_index    100,000 Append through the handler, no    records
//                       index file open
//   append  three_tags  100,000 Append through the handler with   records
//                       the CDX tags CODE, UPPER(NAME) and SUM
//                       of the 1,000,000 records maintained
//
// The table and its CDX are written once per process in a temporary folder;
// each append iteration works on a fresh copy of both (copied untimed).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/query/xd6_dbsy.h"
#include "engine/query/xd6_sql.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_create.h"
#include "platform/codepage.h"

namespace {

constexpr int kRecords = 1000000;
constexpr int kAppends = 100000;
constexpr int kLocates = 10000;
constexpr int kCodeLength = 12;
constexpr int kNameLength = 40;
constexpr const char* kFilter = "CODE < \"1\"";

const std::vector<orvex::FieldSpec> kFields = {
    {"CODE", 'C', kCodeLength}, {"NAME", 'C', kNameLength}, {"SUM", 'N', 12, 2}};

// Record images drawn from one generator: digits for CODE, CP866 words for
// NAME, a sum with two decimals right-aligned in twelve bytes.
class RecordMaker {
 public:
  explicit RecordMaker(std::uint32_t seed) : rng_(seed) {}

  void Fill(char* record) {
    std::memset(record, ' ', static_cast<std::size_t>(1 + kCodeLength + kNameLength + 12));
    for (int i = 0; i < kCodeLength; ++i) record[1 + i] = static_cast<char>('0' + digit_(rng_));
    char* name = record + 1 + kCodeLength;
    int at = 0;
    for (int w = words_(rng_); w > 0 && at < kNameLength; --w) {
      for (int n = wordLength_(rng_); n > 0 && at < kNameLength; --n) {
        const int l = letter_(rng_);
        name[at++] = static_cast<char>(l < 16 ? 0xA0 + l : 0xE0 + l - 16);
      }
      ++at;
    }
    char sum[16];
    std::snprintf(sum, sizeof sum, "%12.2f", cents_(rng_) / 100.0);
    std::memcpy(record + 1 + kCodeLength + kNameLength, sum, 12);
  }

 private:
  std::mt19937 rng_;
  std::uniform_int_distribution<int> digit_{0, 9};
  std::uniform_int_distribution<int> words_{1, 4};
  std::uniform_int_distribution<int> wordLength_{3, 10};
  std::uniform_int_distribution<int> letter_{0, 31};
  std::uniform_int_distribution<int> cents_{0, 99999999};
};

// The table file (header from the engine's own table builder, records
// written directly) and its CDX with the three tags.
class BenchData {
 public:
  BenchData() {
    dir_ = std::filesystem::temp_directory_path() / ("orvex_handler_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    path_ = File("big.dbf");
    std::vector<std::uint8_t> header = orvex::BuildTableImage(path_, kFields, orvex::CreateOptions{});
    orvex::DbfHeader fixed = orvex::DbfHeader::DecodeFrom(header.data());
    headerLength_ = fixed.HeaderLength;
    recordLength_ = fixed.RecordLength;
    header.pop_back();  // the EOF mark goes behind the records
    fixed.RecordCount = kRecords;
    fixed.EncodeTo(header.data());
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    RecordMaker maker(42);
    std::vector<char> record(static_cast<std::size_t>(recordLength_));
    for (int r = 0; r < kRecords; ++r) {
      maker.Fill(record.data());
      out.write(record.data(), recordLength_);
    }
    out.put(static_cast<char>(orvex::kEofMark));
    out.close();

    XDO_dBHandler h(path_, false, true);
    std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&h, "big.cdx", true, true);
    cdx->AddTag("CODE", "CODE", false, true, "");
    cdx->AddTag("UNAME", "UPPER(NAME)", false, true, "");
    cdx->AddTag("SUMK", "SUM", false, true, "");
    cdx.reset();
    std::unique_ptr<XDobjCDXFile> codeOnly = XDobjCDXFile::Open(&h, "code.cdx", true, true);
    codeOnly->AddTag("CODE", "CODE", false, true, "");
  }
  ~BenchData() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  std::string File(const std::string& name) const { return (dir_ / name).string(); }
  const std::string& Path() const { return path_; }
  int HeaderLength() const { return headerLength_; }
  int RecordLength() const { return recordLength_; }

 private:
  std::filesystem::path dir_;
  std::string path_;
  int headerLength_ = 0;
  int recordLength_ = 0;
};

const BenchData& Data() {
  static const BenchData data;
  return data;
}

// The baseline of the read groups: the file read front to back in 64 KiB
// pieces, CODE's first byte tested on every record (the test the filter
// makes, without an expression).
void SequentialRead(benchmark::State& state) {
  const BenchData& data = Data();
  const auto recordLength = static_cast<std::size_t>(data.RecordLength());
  const std::size_t perChunk = 65536 / recordLength;
  std::vector<char> chunk(perChunk * recordLength);
  for (auto _ : state) {
    const int fd = ::open(data.Path().c_str(), O_RDONLY);
    std::int64_t offset = data.HeaderLength();
    std::int64_t passed = 0;
    int left = kRecords;
    while (left > 0) {
      const std::size_t count = std::min<std::size_t>(perChunk, static_cast<std::size_t>(left));
      const ssize_t got = ::pread(fd, chunk.data(), count * recordLength, offset);
      if (got != static_cast<ssize_t>(count * recordLength)) {
        state.SkipWithError("short read");
        break;
      }
      for (std::size_t i = 0; i < count; ++i) passed += chunk[i * recordLength + 1] < '1';
      offset += got;
      left -= static_cast<int>(count);
    }
    ::close(fd);
    benchmark::DoNotOptimize(passed);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

std::int64_t SetSize(const TxdHugeSet* set) {
  std::int64_t n = 0;
  for (std::int64_t r = 1; set && r <= set->Max(); ++r) n += set->Contains(r);
  return n;
}

void FilterBuild(benchmark::State& state) {
  XDO_dBHandler h(Data().Path(), true, false);
  for (auto _ : state) {
    state.PauseTiming();
    h.SetFilter("", false, true);
    state.ResumeTiming();
    h.SetFilter(kFilter, false, true);
  }
  const std::int64_t passed = SetSize(h.FilterSet());
  if (passed < kRecords / 12 || passed > kRecords / 8) state.SkipWithError("the filter set is not a tenth");
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The build's scan alone: what the handler's navigation costs per record.
void FilterGotoOnly(benchmark::State& state) {
  XDO_dBHandler h(Data().Path(), true, false);
  h.SetReadAhead(true);
  for (auto _ : state) {
    int count = 0;
    for (h.GoTo(XDO_dBaseDBF::kFirst); !h.Eof(); h.GoTo(XDO_dBaseDBF::kNext)) ++count;
    if (count != kRecords) state.SkipWithError("the scan lost records");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The same scan one layer down: what reading a record costs the table
// itself, so goto_only less this is the handler's own navigation.
void FilterTableScan(benchmark::State& state) {
  XDO_dBaseFld t(Data().Path(), true, false);
  t.BeginSequentialScan();
  for (auto _ : state) {
    int count = 0;
    for (t.GoTo(XDO_dBaseDBF::kFirst); !t.Eof(); t.GoTo(XDO_dBaseDBF::kNext)) ++count;
    if (count != kRecords) state.SkipWithError("the scan lost records");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

// The build's evaluations alone, on the record images read into memory.
void FilterEvalOnly(benchmark::State& state) {
  XDO_dBHandler h(Data().Path(), true, false);
  const auto recordLength = static_cast<std::size_t>(h.RecordLength());
  std::vector<char> images(recordLength * kRecords + 1);
  {
    std::ifstream in(Data().Path(), std::ios::binary);
    in.seekg(h.HeaderLength());
    in.read(images.data(), static_cast<std::streamsize>(recordLength * kRecords));
  }
  TxdExpHandler filter(h.ExpLink(), kFilter);
  filter.PartialCompare = true;
  char* rec = h.RecordBuffer();
  for (auto _ : state) {
    std::int64_t passed = 0;
    for (std::size_t r = 0; r < kRecords; ++r) {
      std::memcpy(rec, images.data() + r * recordLength, recordLength);
      orvex::ExpValue value;
      passed += filter.Evaluate(value) == TxdExpType::Boolean && value.Boolean();
    }
    if (passed < kRecords / 12 || passed > kRecords / 8) state.SkipWithError("evaluation is not a tenth");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void FilterWalk(benchmark::State& state) {
  XDO_dBHandler h(Data().Path(), true, false);
  h.SetReadAhead(true);  // as the record set opens its tables
  h.SetFilterActive(true);
  h.SetFilter(kFilter, false, true);
  const std::int64_t expected = SetSize(h.FilterSet());
  std::int64_t shown = 0;
  for (auto _ : state) {
    std::int64_t count = 0;
    for (h.GoTo(XDO_dBaseDBF::kFirst); !h.Eof(); h.GoTo(XDO_dBaseDBF::kNext)) ++count;
    if (count != expected) state.SkipWithError("the walk lost records");
    shown += count;
  }
  state.SetItemsProcessed(shown);
}

// Values taken from records spread over the table.
std::vector<std::string> FieldSample(const std::string& field, int count) {
  XDO_dBHandler h(Data().Path(), true, false);
  std::vector<std::string> out;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pick(1, kRecords);
  for (int i = 0; i < count; ++i) {
    h.GoTo(pick(rng));
    out.push_back(h.TextByName(field));
  }
  return out;
}

void LocateTag(benchmark::State& state) {
  const std::vector<std::string> codes = FieldSample("CODE", kLocates);
  XDO_dBHandler h(Data().Path(), true, false);
  h.OpenIndexes("code.cdx", "");
  orvex::FieldValues value;
  value.Items.emplace_back();
  for (auto _ : state) {
    int found = 0;
    for (const std::string& code : codes) {
      value.Items[0] = code;
      found += h.Locate("CODE", value, 0, false, false);
    }
    if (found != kLocates) state.SkipWithError("Locate missed codes");
  }
  state.SetItemsProcessed(state.iterations() * kLocates);
}

void LocateScan(benchmark::State& state) {
  XDO_dBHandler h(Data().Path(), true, false);
  h.OpenIndexes("code.cdx", "");  // no tag of NAME: the scan is the only way
  h.GoTo(kRecords);
  // Locate takes its values in the ANSI code page, as the record set passes
  // them, and brings them into the stored OEM form itself.
  std::string name = h.TextByName("NAME");
  orvex::OemToCharBuff(name.data(), name.data(), name.size());
  orvex::FieldValues value;
  value.Items.emplace_back(name);
  for (auto _ : state) {
    if (!h.Locate("NAME", value, 0, false, false)) state.SkipWithError("Locate missed the name");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(h.RecNo()));
}

void AppendBaseline(benchmark::State& state) {
  const BenchData& data = Data();
  const std::string path = data.File("plain.dbf");
  const auto recordLength = static_cast<std::size_t>(data.RecordLength());
  RecordMaker maker(9);
  std::vector<char> record(recordLength + 1);
  orvex::DbfHeader fixed;
  fixed.Version = orvex::kVersionDBase3;
  std::uint8_t header[orvex::kHeaderSize] = {};
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    for (int r = 0; r < kAppends; ++r) {
      maker.Fill(record.data());
      record[recordLength] = static_cast<char>(orvex::kEofMark);
      const std::int64_t at = data.HeaderLength() + static_cast<std::int64_t>(r) * data.RecordLength();
      bool ok = ::pwrite(fd, record.data(), record.size(), at) == static_cast<ssize_t>(record.size());
      fixed.RecordCount = static_cast<std::uint32_t>(r + 1);
      fixed.EncodeTo(header);
      ok = ok && ::pwrite(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
      if (!ok) {
        state.SkipWithError("pwrite failed");
        break;
      }
    }
    ::close(fd);
  }
  state.SetItemsProcessed(state.iterations() * kAppends);
}

// 100,000 appends to a fresh copy of the table, with or without its index
// file of three tags.
void AppendThroughHandler(benchmark::State& state, bool withIndex) {
  const BenchData& data = Data();
  const std::string path = data.File("app.dbf");
  RecordMaker maker(9);
  for (auto _ : state) {
    state.PauseTiming();
    const auto overwrite = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(data.Path(), path, overwrite);
    std::filesystem::copy_file(data.File("big.cdx"), data.File("app.cdx"), overwrite);
    {
      XDO_dBHandler h(path, true, true);
      if (withIndex) h.OpenIndexes("app.cdx", "");
      state.ResumeTiming();
      for (int r = 0; r < kAppends; ++r) {
        maker.Fill(h.RecordBuffer());  // the deletion flag too, blank
        h.Append();
      }
      state.PauseTiming();
      if (h.RecordCount() != kRecords + kAppends) state.SkipWithError("appends lost");
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kAppends);
}

void AppendNoIndex(benchmark::State& state) {
  AppendThroughHandler(state, false);
}
void AppendThreeTags(benchmark::State& state) {
  AppendThroughHandler(state, true);
}

BENCHMARK(SequentialRead)->Name("filter/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(FilterBuild)->Name("filter/build")->Unit(benchmark::kMillisecond);
BENCHMARK(FilterGotoOnly)->Name("filter/goto_only")->Unit(benchmark::kMillisecond);
BENCHMARK(FilterTableScan)->Name("filter/table_scan")->Unit(benchmark::kMillisecond);
BENCHMARK(FilterEvalOnly)->Name("filter/eval_only")->Unit(benchmark::kMillisecond);
BENCHMARK(FilterWalk)->Name("filter/walk")->Unit(benchmark::kMillisecond);
BENCHMARK(SequentialRead)->Name("locate/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(LocateTag)->Name("locate/tag")->Unit(benchmark::kMillisecond);
BENCHMARK(LocateScan)->Name("locate/scan")->Unit(benchmark::kMillisecond);
BENCHMARK(AppendBaseline)->Name("append/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(AppendNoIndex)->Name("append/no_index")->Unit(benchmark::kMillisecond);
BENCHMARK(AppendThreeTags)->Name("append/three_tags")->Unit(benchmark::kMillisecond);

}  // namespace
