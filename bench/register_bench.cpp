// The register window on a workspace of 100,000 payment orders made by
// orvex-mkdata --sample-orders, each case next to a baseline of the same run:
//
//   group   case       work per iteration                          items
//   open    baseline   one sequential read of plat.dbf (64 KiB)     records
//   open    register   data module and register window created,     records in the table
//                      tables opened, the last order shown
//   scroll  baseline   the bytes of one screenful of records read   rows
//                      with one pread each
//   scroll  page       Page Down in the grid and its repaint        rows
//                      (counter cells_painted: cells drawn)
//   filter  baseline   as open/baseline                             records
//   filter  quick      the quick filter on the recipient's name     records in the table
//                      run and the first screen painted
//
// The workspace is made once per process in a temporary folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QTableView>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/umain.h"
#include "app/uset.h"
#include "data/Udm.h"
#include "printing/FormFonts.h"

namespace {

constexpr int kOrders = 100000;
namespace fs = std::filesystem;

// One QApplication and one workspace for the whole run; the current
// directory is the workspace.
const fs::path& Workspace() {
  static const fs::path dir = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "register_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    orvex::RegisterFormFonts();
    const fs::path d = fs::temp_directory_path() / ("orvex-register-bench-" + std::to_string(getpid()));
    const std::string command = std::string(ORVEX_BINARY_DIR) + "/tools/orvex-mkdata --sample-orders " +
                                std::to_string(kOrders) + " '" + d.string() + "' > /dev/null";
    if (std::system(command.c_str()) != 0) std::abort();
    fs::current_path(d);
    std::atexit([] {
      std::error_code ec;
      fs::current_path("/", ec);
      fs::remove_all(fs::temp_directory_path() / ("orvex-register-bench-" + std::to_string(getpid())), ec);
    });
    return d;
  }();
  return dir;
}

std::int64_t ReadWholeFile(const fs::path& file) {
  const int fd = open(file.c_str(), O_RDONLY);
  std::vector<char> block(64 * 1024);
  std::int64_t total = 0;
  for (ssize_t n; (n = read(fd, block.data(), block.size())) > 0;) total += n;
  close(fd);
  return total;
}

// The program's windows over the workspace, as start-up makes them.
struct Register {
  Register() {
    dm = new Tdm();
    dm->dmCreate();
    FSet = new TFSet();
    FSet->FormCreate();
    fPlat = new TfPlat();
    fPlat->FormCreate();
    fPlat->resize(1200, 800);
    fPlat->show();
    QApplication::processEvents();
  }
  ~Register() {
    delete fPlat;
    fPlat = nullptr;
    delete FSet;
    FSet = nullptr;
    delete dm;
    dm = nullptr;
  }
  void Paint() { fPlat->dbgPlat->View()->viewport()->repaint(); }
};

void BaselineRead(benchmark::State& state) {
  const fs::path plat = Workspace() / "DATA" / "plat.dbf";
  for (auto _ : state) benchmark::DoNotOptimize(ReadWholeFile(plat));
  state.SetItemsProcessed(state.iterations() * kOrders);
}

void OpenRegister(benchmark::State& state) {
  Workspace();
  for (auto _ : state) {
    Register r;
    r.Paint();
    if (dm->hdsPlat.RecNo() != kOrders) state.SkipWithError("not on the last order");
  }
  state.SetItemsProcessed(state.iterations() * kOrders);
}

void ScrollBaseline(benchmark::State& state) {
  const fs::path plat = Workspace() / "DATA" / "plat.dbf";
  Register r;
  const int rows = fPlat->dbgPlat->VisibleRowCount();
  const int recordLength = dm->hdsPlat.Table()->RecordLength();
  const int headerLength = dm->hdsPlat.Table()->HeaderLength();
  std::vector<char> record(static_cast<std::size_t>(recordLength));
  const int fd = open(plat.c_str(), O_RDONLY);
  for (auto _ : state) {
    for (int i = 0; i < rows; ++i) {
      benchmark::DoNotOptimize(
          pread(fd, record.data(), record.size(), headerLength + static_cast<off_t>(i) * recordLength));
    }
  }
  close(fd);
  state.SetItemsProcessed(state.iterations() * rows);
}

void ScrollPage(benchmark::State& state) {
  Workspace();
  Register r;
  TDataSet& plat = dm->hdsPlat;
  plat.First();
  const int rows = fPlat->dbgPlat->VisibleRowCount();
  fPlat->dbgPlat->ResetPaintCount();
  for (auto _ : state) {
    if (plat.Eof()) {
      state.PauseTiming();
      plat.First();
      state.ResumeTiming();
    }
    plat.MoveBy(rows);
    r.Paint();
  }
  state.counters["cells_painted"] = benchmark::Counter(static_cast<double>(fPlat->dbgPlat->CellsPainted()),
                                                       benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * rows);
}

void QuickFilter(benchmark::State& state) {
  Workspace();
  Register r;
  fPlat->cbFilter->blockSignals(true);
  fPlat->cbFilter->setCurrentIndex(2);
  fPlat->cbFilter->blockSignals(false);
  for (auto _ : state) {
    fPlat->eFilter->setText(QStringLiteral("Типограф"));
    fPlat->Timer1Timer();
    r.Paint();
    state.PauseTiming();
    fPlat->Label3Click();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kOrders);
}

BENCHMARK(BaselineRead)->Name("open/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(OpenRegister)->Name("open/register")->Unit(benchmark::kMillisecond);
BENCHMARK(ScrollBaseline)->Name("scroll/baseline")->Unit(benchmark::kMicrosecond);
BENCHMARK(ScrollPage)->Name("scroll/page")->Unit(benchmark::kMicrosecond);
BENCHMARK(BaselineRead)->Name("filter/baseline")->Unit(benchmark::kMillisecond);
BENCHMARK(QuickFilter)->Name("filter/quick")->Unit(benchmark::kMillisecond);

}  // namespace
