// Index building and searching over a table of 1,000,000 records with two
// character fields, INN C(12) and NAME C(160):
//
//   group           case        work per iteration
//   build_c12       baseline    one sequential read of the table file, the INN
//                               keys collected and std::sort-ed
//   build_c12       txdsort     the same read, the keys through TxdSort
//   build_c12       sortcdx     the same read, the keys written into a CDX
//                               tag by XDobjSortCDX (sorting included)
//   build_c12       addtag      AddTag of the tag INN on the field: records
//                               read by the engine, key expression evaluated
//   build_upper160  ...         the same with UPPER of NAME
//   findkey         baseline    as build_c12/baseline
//   findkey         random      100,000 FindKey of random INN values
//
// Keys carry their record numbers in every case, so equal keys are ordered
// alike. The table file is written once per process in a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/query/xd6_trans.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_sort.h"
#include "platform/blanks.h"

namespace {

constexpr int kRecords = 1000000;
constexpr int kInnLength = 12;
constexpr int kNameLength = 160;
constexpr int kRecordLength = 1 + kInnLength + kNameLength;
constexpr int kHeaderLength = orvex::kHeaderSize + 2 * orvex::kDescriptorSize + 1;

// A DBF table (version 0x03) written field by field.
class BenchTable {
 public:
  BenchTable() {
    dir_ = std::filesystem::temp_directory_path() /
           ("orvex_index_bench_" + std::to_string(static_cast<long>(::getpid())));
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "bench.dbf").string();
    Write();
  }
  ~BenchTable() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  static void PutDescriptor(std::uint8_t* d, const char* name, char type, int length) {
    orvex::DbfFieldDescriptor descriptor;
    descriptor.SetName(name);
    descriptor.Type = static_cast<std::uint8_t>(type);
    descriptor.SetLengthAndDecimals(length, 0);
    descriptor.EncodeTo(d);
  }

  void Write() {
    std::vector<std::uint8_t> header(kHeaderLength, 0);
    orvex::DbfHeader fixed;
    fixed.Version = orvex::kVersionDBase3;
    fixed.UpdateYear = 126;
    fixed.UpdateMonth = 1;
    fixed.UpdateDay = 1;
    fixed.RecordCount = kRecords;
    fixed.HeaderLength = kHeaderLength;
    fixed.RecordLength = kRecordLength;
    fixed.EncodeTo(header.data());
    PutDescriptor(&header[orvex::kHeaderSize], "INN", 'C', kInnLength);
    PutDescriptor(&header[orvex::kHeaderSize + orvex::kDescriptorSize], "NAME", 'C', kNameLength);
    header[kHeaderLength - 1] = orvex::kHeaderTerminator;

    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), kHeaderLength);
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> digit('0', '9');
    std::uniform_int_distribution<int> words(1, 6);
    std::uniform_int_distribution<int> wordLength(3, 12);
    // CP866 lower-case Cyrillic: 0xA0-0xAF and 0xE0-0xEF.
    std::uniform_int_distribution<int> letter(0, 31);
    std::string record(kRecordLength, ' ');
    for (int r = 0; r < kRecords; ++r) {
      std::fill(record.begin(), record.end(), ' ');
      for (int i = 0; i < kInnLength; ++i) record[1 + i] = static_cast<char>(digit(rng));
      std::size_t at = 1 + kInnLength;
      const std::size_t end = at + kNameLength;
      for (int w = words(rng); w > 0 && at < end; --w) {
        for (int n = wordLength(rng); n > 0 && at < end; --n) {
          const int l = letter(rng);
          record[at++] = static_cast<char>(l < 16 ? 0xA0 + l : 0xE0 + l - 16);
        }
        ++at;  // a blank between words
      }
      out.write(record.data(), kRecordLength);
    }
    out.put(static_cast<char>(orvex::kEofMark));
  }

  std::filesystem::path dir_;
  std::string path_;
};

const BenchTable& Table() {
  static const BenchTable table;
  return table;
}

// Reads the table file once, front to back, calling take(record number,
// record bytes) for every record.
template <class Take>
void ReadTable(Take&& take) {
  std::ifstream in(Table().Path(), std::ios::binary);
  std::vector<char> chunk(static_cast<std::size_t>(kRecordLength) * 4096);
  in.seekg(kHeaderLength);
  int recNo = 0;
  while (recNo < kRecords) {
    const int count = std::min(4096, kRecords - recNo);
    in.read(chunk.data(), static_cast<std::streamsize>(count) * kRecordLength);
    for (int i = 0; i < count; ++i) {
      take(++recNo,
           std::string_view(chunk.data() + static_cast<std::size_t>(i) * kRecordLength, kRecordLength));
    }
  }
}

std::string_view Inn(std::string_view record) {
  return record.substr(1, kInnLength);
}
std::string UpperName(std::string_view record) {
  return OemUpper(record.substr(1 + kInnLength, kNameLength), true);
}

std::string Quoted(int length) {
  return "\"" + std::string(static_cast<std::size_t>(length), 'A') + "\"";
}

// The table opened by the engine with its CDX file, and two tags without
// keys (constant key expressions of the keys' lengths, FOR .F.) that the
// sortcdx cases rebuild with the keys they read.
struct IndexedTable {
  std::unique_ptr<XDO_dBaseFld> table;
  std::unique_ptr<XDobjCDXFile> cdx;
  XDobjCDXTag* inn = nullptr;
  XDobjCDXTag* name = nullptr;

  IndexedTable() {
    table = std::make_unique<XDO_dBaseFld>(Table().Path(), false, true);
    cdx = XDobjCDXFile::Open(table.get(), "bench.cdx", true, true);
    inn = static_cast<XDobjCDXTag*>(cdx->AddTag("INNK", Quoted(kInnLength), false, true, ".F."));
    name = static_cast<XDobjCDXTag*>(cdx->AddTag("NAMEK", Quoted(kNameLength), false, true, ".F."));
  }
};

IndexedTable& Indexed() {
  static IndexedTable indexed;
  return indexed;
}

template <class KeyOf>
void SortBaseline(benchmark::State& state, KeyOf keyOf) {
  Table();
  for (auto _ : state) {
    std::vector<std::pair<std::string, std::int32_t>> keys;
    keys.reserve(kRecords);
    ReadTable([&](int recNo, std::string_view record) {
      keys.emplace_back(std::string(orvex::TrimRight(keyOf(record))), recNo);
    });
    std::sort(keys.begin(), keys.end());
    benchmark::DoNotOptimize(keys.data());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

template <class KeyOf>
void SortTxd(benchmark::State& state, int keyLength, KeyOf keyOf) {
  Table();
  for (auto _ : state) {
    TxdSort sort(keyLength, nullptr, true, false);
    TxdVariant value(static_cast<std::size_t>(keyLength));
    ReadTable([&](int recNo, std::string_view record) {
      value.SetText(keyOf(record));
      sort.AddSortKey(value, recNo);
    });
    std::int32_t recNo = 0;
    std::int64_t count = 0;
    while (sort.NextSortKey(value, recNo)) ++count;
    if (count != kRecords) state.SkipWithError("the sorter lost keys");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

template <class KeyOf>
void SortCdx(benchmark::State& state, XDobjCDXTag* tag, KeyOf keyOf) {
  for (auto _ : state) {
    tag->ReleasePath();
    XDobjSortCDX sorter(tag);
    TxdVariant value(static_cast<std::size_t>(tag->KeyLength()));
    ReadTable([&](int recNo, std::string_view record) {
      value.SetText(orvex::TrimRight(keyOf(record)));
      sorter.AddSortKey(value, recNo);
    });
    sorter.BuildFromSorted();
    tag->WriteTagHeader();
    if (sorter.KeysWritten() != kRecords) state.SkipWithError("the builder lost keys");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void AddTag(benchmark::State& state, const char* name, const std::string& expression) {
  IndexedTable& indexed = Indexed();
  for (auto _ : state) {
    try {
      indexed.cdx->AddTag(name, expression, false, true, "");
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BuildC12Baseline(benchmark::State& state) {
  SortBaseline(state, Inn);
}
void BuildC12Txd(benchmark::State& state) {
  SortTxd(state, kInnLength, Inn);
}
void BuildC12Cdx(benchmark::State& state) {
  SortCdx(state, Indexed().inn, Inn);
}
void BuildC12AddTag(benchmark::State& state) {
  AddTag(state, "INN", "INN");
}
void BuildUpper160Baseline(benchmark::State& state) {
  SortBaseline(state, UpperName);
}
void BuildUpper160Txd(benchmark::State& state) {
  SortTxd(state, kNameLength, UpperName);
}
void BuildUpper160Cdx(benchmark::State& state) {
  SortCdx(state, Indexed().name, UpperName);
}
void BuildUpper160AddTag(benchmark::State& state) {
  AddTag(state, "NAME", "UPPER(NAME)");
}

void FindKeyRandom(benchmark::State& state) {
  constexpr int kSearches = 100000;
  IndexedTable& indexed = Indexed();
  XDobjCDXTag* tag = indexed.inn;
  if (tag->HeldRootPosition() == 0 || tag->GoToKey(XDO_dBaseDBF::kFirst) == 0) {
    // The tag of the sortcdx case holds no keys until that case has run.
    tag->ReleasePath();
    XDobjSortCDX sorter(tag);
    TxdVariant value;
    ReadTable([&](int recNo, std::string_view record) {
      value.SetText(Inn(record));
      sorter.AddSortKey(value, recNo);
    });
    sorter.BuildFromSorted();
    tag->WriteTagHeader();
  }
  std::vector<std::string> wanted;
  std::vector<int> recNos;
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> pick(1, kRecords);
  for (int i = 0; i < kSearches; ++i) recNos.push_back(pick(rng));
  std::sort(recNos.begin(), recNos.end());
  std::size_t next = 0;
  ReadTable([&](int recNo, std::string_view record) {
    while (next < recNos.size() && recNos[next] == recNo) {
      wanted.emplace_back(Inn(record));
      ++next;
    }
  });
  std::shuffle(wanted.begin(), wanted.end(), rng);
  for (auto _ : state) {
    std::int64_t found = 0;
    XDobjIndexKeyData key;
    key.RecNo = -1;
    for (const std::string& inn : wanted) {
      key.SetText(inn);
      if (tag->FindKey(key) > 0) ++found;
    }
    if (found != kSearches) state.SkipWithError("FindKey missed keys");
  }
  state.SetItemsProcessed(state.iterations() * kSearches);
}

BENCHMARK(BuildC12Baseline)->Name("build_c12/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BuildC12Txd)->Name("build_c12/txdsort")->Unit(benchmark::kMillisecond);
BENCHMARK(BuildC12Cdx)->Name("build_c12/sortcdx")->Unit(benchmark::kMillisecond);
BENCHMARK(BuildC12AddTag)->Name("build_c12/addtag")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BuildUpper160Baseline)->Name("build_upper160/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(BuildUpper160Txd)->Name("build_upper160/txdsort")->Unit(benchmark::kMillisecond);
BENCHMARK(BuildUpper160Cdx)->Name("build_upper160/sortcdx")->Unit(benchmark::kMillisecond);
BENCHMARK(BuildUpper160AddTag)->Name("build_upper160/addtag")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BuildC12Baseline)->Name("findkey/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(FindKeyRandom)->Name("findkey/random")->Unit(benchmark::kMillisecond);

}  // namespace
