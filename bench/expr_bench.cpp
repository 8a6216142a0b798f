// Evaluation speed of a filter and of an index key over the records of a
// 100,000-record OEM table held in memory, each next to a baseline over the
// same field bytes measured in the same run:
//
//   Filter/baseline    memmem of the pattern in each record's DNAME bytes
//   Filter/expression  Upper(DNAME)='ИВАН*' (the literal in CP866)
//   Key/baseline       copying each record's NAME and DATECR bytes into a key
//   Key/expression     UPPER(NAME)+DTOS(DATECR) through EvaluateTo
//
// The expression is parsed once; each record is evaluated on the same tree,
// the table's record buffer pointing at the record's image in memory.
#include <benchmark/benchmark.h>
#include <string.h>  // memmem
#include <unistd.h>  // getpid

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/query/xd6_sql.h"
#include "engine/storage/xd6_create.h"
#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_tool.h"
#include "platform/codepage.h"

namespace {

constexpr int kRecords = 100000;

// A table whose record buffer can be pointed at any record image.
class MemoryTable : public XDO_dBaseFld {
 public:
  using XDO_dBaseFld::XDO_dBaseFld;
  void Show(char* image) { UseRecordImage(image); }
};

// The table file (written once) and its records read into memory.
class Fixture {
 public:
  Fixture() {
    dir_ = std::filesystem::temp_directory_path() / ("orvex_expr_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::string path = (dir_ / "plat.dbf").string();
    const std::vector<orvex::FieldSpec> fields = {
        {"NAME", 'C', 30}, {"DNAME", 'C', 40}, {"DATECR", 'D', 8}, {"SUMMA", 'N', 15, 2}};
    orvex::CreateOptions options;
    std::vector<std::uint8_t> image = orvex::BuildTableImage(path, fields, options);
    orvex::DbfHeader header = orvex::DbfHeader::DecodeFrom(image.data());
    headerLength_ = header.HeaderLength;
    recordLength_ = header.RecordLength;
    image.pop_back();  // the EOF mark goes behind the records
    records_ = MakeRecords();
    header.RecordCount = kRecords;
    header.EncodeTo(image.data());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.write(records_.data(), static_cast<std::streamsize>(records_.size()));
    out.put(static_cast<char>(orvex::kEofMark));
    out.close();
    table_ = std::make_unique<MemoryTable>(path, true, false);
    table_->SetOemTranslate(true);
  }
  ~Fixture() {
    table_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  MemoryTable& Table() { return *table_; }
  char* Record(int i) { return records_.data() + static_cast<std::size_t>(i) * recordLength_; }
  int FieldOffset(const char* name) { return table_->FieldOffset(table_->FieldNumber(name)); }
  int FieldLength(const char* name) { return table_->FieldLength(table_->FieldNumber(name)); }

 private:
  std::string MakeRecords() const {
    const char* names[] = {
        "Иванов Иван Иванович", "ООО \"Ромашка\"",        "Петров Пётр", "ИП Сидорова",
        "ЗАО Иванстрой",        "Смирнова Анна Ивановна", "Кузнецов",    "ООО Торговый дом Север",
        "Попов Дмитрий"};
    std::string all;
    all.reserve(static_cast<std::size_t>(kRecords) * recordLength_);
    for (int i = 0; i < kRecords; ++i) {
      std::string r(1, ' ');
      std::string name = orvex::Utf8ToCp866(names[i % 9]);
      name.resize(30, ' ');
      std::string dname = orvex::Utf8ToCp866(names[(i * 7 + 3) % 9]);
      dname.resize(40, ' ');
      r += name + dname;
      r += DBFDate().ToStorageText(orvex::DayFromYMD(2005, 1, 1) + i % 700);
      std::string summa = std::to_string(i) + ".50";
      r += std::string(15 - summa.size(), ' ') + summa;
      r.resize(static_cast<std::size_t>(recordLength_), ' ');
      all += r;
    }
    return all;
  }

  std::filesystem::path dir_;
  int headerLength_ = 0;
  int recordLength_ = 0;
  std::string records_;
  std::unique_ptr<MemoryTable> table_;
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

const std::string& Pattern() {
  static const std::string pattern = orvex::Utf8ToCp866("ИВАН");
  return pattern;
}

void FilterBaseline(benchmark::State& state) {
  Fixture& data = Data();
  const int offset = data.FieldOffset("DNAME");
  const auto length = static_cast<std::size_t>(data.FieldLength("DNAME"));
  const std::string& pattern = Pattern();
  int hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) {
      hits += memmem(data.Record(i) + offset, length, pattern.data(), pattern.size()) != nullptr;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void FilterExpression(benchmark::State& state) {
  Fixture& data = Data();
  TxdExpHandler filter(data.Table().ExpLink(), orvex::Utf8ToCp866("Upper(DNAME)='ИВАН*'"));
  orvex::ExpValue value;
  int hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) {
      data.Table().Show(data.Record(i));
      filter.Evaluate(value);
      hits += value.Boolean();
    }
    benchmark::DoNotOptimize(hits);
  }
  data.Table().Show(nullptr);
  state.counters["hits per pass"] = hits / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void KeyBaseline(benchmark::State& state) {
  Fixture& data = Data();
  const int name = data.FieldOffset("NAME");
  const auto nameLength = static_cast<std::size_t>(data.FieldLength("NAME"));
  const int date = data.FieldOffset("DATECR");
  std::string key;
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) {
      const char* r = data.Record(i);
      key.assign(r + name, nameLength);
      key.append(r + date, 8);
      benchmark::DoNotOptimize(key.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void KeyExpression(benchmark::State& state) {
  Fixture& data = Data();
  TxdExpHandler key(data.Table().ExpLink(), "UPPER(NAME)+DTOS(DATECR)");
  TxdVariant out(64);
  for (auto _ : state) {
    for (int i = 0; i < kRecords; ++i) {
      data.Table().Show(data.Record(i));
      key.EvaluateTo(out);
      benchmark::DoNotOptimize(out.Size());
    }
  }
  data.Table().Show(nullptr);
  state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(FilterBaseline)->Name("Filter/baseline");
BENCHMARK(FilterExpression)->Name("Filter/expression");
BENCHMARK(KeyBaseline)->Name("Key/baseline");
BENCHMARK(KeyExpression)->Name("Key/expression");

}  // namespace
