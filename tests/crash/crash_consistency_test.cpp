// Crash consistency: a writer process working on a data directory is killed
// (SIGKILL) at random points, over and over on the same directory, and after
// every kill the tables are read back against the writer's journal: every
// committed record and memo is there and intact, the operation cut off is
// either done or not, the record count is whole, and orvex-dbf check passes,
// at once or after orvex-dbf reindex.
//
// The order of a write, and what a kill at each point leaves:
//   memo text   header's next-free block raised, then the text written to the
//               blocks it gave (the record set always takes fresh blocks):
//               cut anywhere, the record still names its old text; blocks
//               (or a hole past the file's end) stay unused;
//   record      under the index locks and, for an append, the header lock:
//               one write of the record (with the end mark on an append),
//               then the 32-byte header: a cut append leaves the first bytes
//               of a record after the last whole one, which the count (taken
//               from the file size) leaves out and the next append
//               overwrites; a cut before the header write leaves bytes 4-7
//               one behind until the next write; an edit cut between two
//               pages of its record leaves a record part old, part new;
//   index       then every tag's changed pages (a split writes the new left
//               page, relinks its neighbours, then the parent), then the
//               change counter: a cut leaves a tag behind its table (a key
//               missing or stale, reported by check) or a tree half split
//               (reported as damaged); orvex-dbf reindex rebuilds either.
//
// ORVEX_CRASH_ROUNDS sets the number of kills (default small, for the suite);
// ORVEX_CRASH_SEED repeats a run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_cdxcheck.h"
#include "engine/storage/xd6_dbf.h"
#include "tests/crash/crash_workload.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace orvex::crash {
namespace {

using orvex::test::ReadFile;
using orvex::test::RunOrvexDbf;
using orvex::test::RunTool;
using orvex::test::Spawn;
using orvex::test::TempDir;

constexpr int kDefaultRounds = 40;

unsigned long EnvNumber(const char* name, unsigned long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoul(v, nullptr, 10) : fallback;
}

// What the kills left, over the whole run.
struct Figures {
  int rounds = 0;
  int kills = 0;
  int clean = 0;         // every index passed its check at once
  int indexBehind = 0;   // a tag lacked keys of written records; reindex repaired it
  int leftBehind = 0;    // such an index left for the next writer to work on
  int indexDamaged = 0;  // a tag's tree was cut off mid-update; reindex repaired it
  int tornTails = 0;     // part of an appended record past the last whole one
  int headerBehind = 0;  // header bytes 4-7 lagging the records in the file
  int inFlightDone = 0;  // the operation cut off had reached the table
  int inFlightUndone = 0;
  int inFlightMixed = 0;      // a record write cut off between pages
  int betweenOperations = 0;  // killed with no operation under way
  std::int64_t committed = 0;

  void Print(std::uint32_t seed) const {
    std::printf(
        "crash figures (seed %u): %d rounds, %d kills, %lld operations committed; index states: %d clean, "
        "%d index behind (%d times left so to the next writer), %d index damaged; %d torn appends, %d header "
        "counts "
        "behind; operation cut off: %d done, %d not done, %d torn between pages, %d kills between "
        "operations\n",
        seed, rounds, kills, static_cast<long long>(committed), clean, indexBehind, leftBehind, indexDamaged,
        tornTails, headerBehind, inFlightDone, inFlightUndone, inFlightMixed, betweenOperations);
  }
};

// Whether every fault orvex-dbf check reported is a tag behind its table.
bool OnlyBehind(const std::string& checkOut) {
  bool any = false;
  for (const std::string& line : orvex::test::TextLines(checkOut)) {
    if (line.rfind("OK ", 0) == 0) continue;
    if (line.find(orvex::kIndexBehindTable) == std::string::npos) return false;
    any = true;
  }
  return any;
}

// A record as read back from the table.
struct Seen {
  bool deleted = false;
  std::vector<std::string> values;
  std::string memoText;
};

std::string Trimmed(const std::string& raw) {
  const std::size_t first = raw.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return raw.substr(first, raw.find_last_not_of(' ') - first + 1);
}

// The table as the file holds it: the raw layout figures, then every record.
struct TableImage {
  std::int64_t fileSize = 0;
  int headerLength = 0;
  int recordLength = 0;
  std::uint32_t headerCount = 0;
  int count = 0;
  std::vector<Seen> records;

  std::int64_t Tail() const {
    return fileSize - headerLength - static_cast<std::int64_t>(recordLength) * count;
  }
};

TableImage ReadTable(const std::string& path, const TableLayout& layout) {
  TableImage image;
  const std::string bytes = ReadFile(path);
  const auto* head = reinterpret_cast<const std::uint8_t*>(bytes.data());
  image.fileSize = static_cast<std::int64_t>(bytes.size());
  image.headerCount = orvex::GetLE32(head + 4);
  image.headerLength = orvex::GetLE16(head + 8);
  image.recordLength = orvex::GetLE16(head + 10);
  XDO_dBaseFld table(path, true, false);
  image.count = table.RecordCount();
  const int memoField = layout.memo ? table.FieldNumber(layout.memo) : 0;
  for (int r = 1; r <= image.count; ++r) {
    table.GoTo(r);
    Seen seen;
    seen.deleted = table.IsDeleted();
    for (const std::string& f : layout.fields) seen.values.push_back(Trimmed(table.RawByName(f)));
    if (memoField > 0) {
      seen.memoText.resize(table.MemoSize(memoField));
      seen.memoText.resize(table.ReadMemo(memoField, seen.memoText.data(), seen.memoText.size()));
    }
    image.records.push_back(std::move(seen));
  }
  return image;
}

// "" when seen is want, else the first difference.
std::string Difference(const RecordState& want, const Seen& seen) {
  if (want.deleted != seen.deleted) return want.deleted ? "not deleted" : "deleted";
  for (std::size_t i = 0; i < want.values.size(); ++i) {
    if (want.values[i] != seen.values[i])
      return "field " + std::to_string(i + 1) + " is \"" + seen.values[i] + "\", journal \"" +
             want.values[i] + "\"";
  }
  if (MemoText(want.memo) != seen.memoText) {
    return "memo of " + std::to_string(seen.memoText.size()) + " bytes, journal " + want.memo;
  }
  return {};
}

// A record both before and after the cut-off write in parts: each part is
// one or the other. The state read, or nullopt when a part is neither.
std::optional<RecordState> PartsOfEither(const RecordState& before, const RecordState& after,
                                         const Seen& seen) {
  RecordState taken;
  if (seen.deleted != before.deleted && seen.deleted != after.deleted) return std::nullopt;
  taken.deleted = seen.deleted;
  for (std::size_t i = 0; i < before.values.size(); ++i) {
    if (seen.values[i] != before.values[i] && seen.values[i] != after.values[i]) return std::nullopt;
    taken.values.push_back(seen.values[i]);
  }
  if (MemoText(before.memo) == seen.memoText) {
    taken.memo = before.memo;
  } else if (MemoText(after.memo) == seen.memoText) {
    taken.memo = after.memo;
  } else {
    return std::nullopt;
  }
  return taken;
}

class CrashRun {
 public:
  explicit CrashRun(std::uint32_t seed) : rng_(seed) {
    const test::ToolResult made = RunTool("orvex-mkdata", {workspace_});
    if (made.status != 0) throw std::runtime_error("orvex-mkdata failed: " + made.err);
    model_.resize(Tables().size());
    for (std::size_t t = 0; t < Tables().size(); ++t) SeedModel(t);
  }

  const Figures& figures() const { return figures_; }

  // One writer started, killed and checked after. An index only behind its
  // table is left so every other round, as other workstations work on after
  // one failed, until the last round. False when the round found a fault
  // (reported through gtest).
  bool Round(bool last) {
    ++figures_.rounds;
    if (!KillWriter()) return false;
    const JournalRead journal = ReadJournal(journalPath_, journalOffset_);
    // A line cut short by the kill goes, so the next writer starts a fresh one.
    std::filesystem::resize_file(journalPath_, journal.consumed);
    journalOffset_ = journal.consumed;
    if (!ApplyCommitted(journal)) return false;
    if (journal.inFlight) nextSeq_ = journal.inFlight->seq + 1;
    const bool repairBehind = last || figures_.rounds % 2 == 0;
    bool ok = true;
    bool behind = false;
    bool damaged = false;
    for (std::size_t t = 0; t < Tables().size() && ok; ++t) {
      const std::optional<Intent>& cut = journal.inFlight && journal.inFlight->table == static_cast<int>(t)
                                             ? journal.inFlight
                                             : std::nullopt;
      ok = VerifyTable(t, cut) && CheckIndex(t, repairBehind, behind, damaged);
    }
    if (!journal.inFlight) ++figures_.betweenOperations;
    if (behind) ++figures_.indexBehind;
    if (damaged) ++figures_.indexDamaged;
    if (!behind && !damaged) ++figures_.clean;
    return ok;
  }

 private:
  std::string TablePath(std::size_t t) const { return workspace_ + "/" + Tables()[t].file; }

  // A new data directory may already hold records (the client directory
  // ships the single tax payment's recipient): they start the model as read.
  void SeedModel(std::size_t t) {
    const TableImage image = ReadTable(TablePath(t), Tables()[t]);
    for (const Seen& seen : image.records) {
      if (!seen.memoText.empty()) throw std::runtime_error("a new table holds a memo text");
      model_[t].push_back(RecordState{seen.deleted, seen.values, kNone});
    }
  }

  // From microseconds to tens of milliseconds after the writer is ready, so
  // kills land inside appends, splits and memo writes as well as between.
  std::chrono::microseconds KillDelay() {
    const double exponent = std::uniform_real_distribution<double>(std::log(5.0), std::log(60000.0))(rng_);
    return std::chrono::microseconds(static_cast<long>(std::exp(exponent)));
  }

  bool KillWriter() {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe failed");
    const std::uint32_t seed = rng_();
    const std::int64_t first = nextSeq_;
    const pid_t pid = Spawn([&] {
      ::close(ready[0]);
      RunWriter(workspace_, journalPath_, seed, first, ready[1]);
      return 1;
    });
    ::close(ready[1]);
    char byte = 0;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (started) std::this_thread::sleep_for(KillDelay());
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!started || !WIFSIGNALED(status)) {
      ADD_FAILURE() << "round " << figures_.rounds << ": the writer stopped by itself (status " << status
                    << ")";
      return false;
    }
    ++figures_.kills;
    return true;
  }

  bool ApplyCommitted(const JournalRead& journal) {
    for (const auto& [intent, record] : journal.committed) {
      std::vector<RecordState>& records = model_[static_cast<std::size_t>(intent.table)];
      if (intent.op == 'A') {
        if (record != static_cast<int>(records.size()) + 1) {
          ADD_FAILURE() << "operation " << intent.seq << " appended record " << record << ", expected "
                        << records.size() + 1;
          return false;
        }
        records.push_back(intent.Applied(RecordState{}));
      } else if (record >= 1 && record <= static_cast<int>(records.size())) {
        records[static_cast<std::size_t>(record - 1)] =
            intent.Applied(records[static_cast<std::size_t>(record - 1)]);
      } else {
        ADD_FAILURE() << "operation " << intent.seq << " wrote record " << record << " of " << records.size();
        return false;
      }
      nextSeq_ = intent.seq + 1;
      ++figures_.committed;
    }
    return true;
  }

  // The count is whole and agrees with the journal; every record holds what
  // the journal committed; the operation cut off (cut) is done or not done.
  bool VerifyTable(std::size_t t, const std::optional<Intent>& cut) {
    const std::string where = "round " + std::to_string(figures_.rounds) + ", " + Tables()[t].file;
    TableImage image;
    try {
      image = ReadTable(TablePath(t), Tables()[t]);
    } catch (const std::exception& e) {
      ADD_FAILURE() << where << " cannot be read: " << e.what();
      return false;
    }
    // The count the table took covers every whole record. After them:
    // nothing, the end mark, or the start of an append cut off, which the
    // count leaves out and the next append overwrites.
    if (image.Tail() < 0 || image.Tail() >= image.recordLength) {
      ADD_FAILURE() << where << ": " << image.Tail() << " bytes after " << image.count << " records";
      return false;
    }
    if (image.Tail() > 1) ++figures_.tornTails;
    if (image.headerCount != static_cast<std::uint32_t>(image.count)) ++figures_.headerBehind;

    std::vector<RecordState>& records = model_[t];
    const int expected = static_cast<int>(records.size());
    const bool appendCut = cut && cut->op == 'A';
    if (image.count != expected && !(appendCut && image.count == expected + 1)) {
      ADD_FAILURE() << where << " holds " << image.count << " records, the journal " << expected;
      return false;
    }
    for (int r = 1; r <= expected; ++r) {
      const std::size_t i = static_cast<std::size_t>(r - 1);
      if (cut && cut->op != 'A' && cut->record == r) {
        const std::string record = where + ", record " + std::to_string(r);
        if (!ResolveCut(records[i], cut->Applied(records[i]), image.records[i], record)) return false;
        continue;
      }
      const std::string diff = Difference(records[i], image.records[i]);
      if (!diff.empty()) {
        ADD_FAILURE() << where << ", record " << r << ": " << diff;
        return false;
      }
    }
    if (appendCut) {
      if (image.count == expected) {
        ++figures_.inFlightUndone;
        return true;
      }
      const RecordState added = cut->Applied(RecordState{});
      const std::string diff = Difference(added, image.records.back());
      if (!diff.empty()) {
        ADD_FAILURE() << where << ", record " << image.count
                      << " appended when the writer was killed: " << diff;
        return false;
      }
      records.push_back(added);
      ++figures_.inFlightDone;
    } else if (cut && (cut->record < 1 || cut->record > expected)) {
      ADD_FAILURE() << where << ": operation " << cut->seq << " names record " << cut->record;
      return false;
    }
    return true;
  }

  bool ResolveCut(RecordState& state, const RecordState& after, const Seen& seen, const std::string& where) {
    if (Difference(after, seen).empty()) {
      state = after;
      ++figures_.inFlightDone;
      return true;
    }
    if (Difference(state, seen).empty()) {
      ++figures_.inFlightUndone;
      return true;
    }
    const std::optional<RecordState> mixed = PartsOfEither(state, after, seen);
    if (!mixed) {
      ADD_FAILURE() << where << ": the record cut off is neither before (" << Difference(state, seen)
                    << ") nor after (" << Difference(after, seen) << ")";
      return false;
    }
    std::printf("%s: the record cut off is part before (%s), part after (%s)\n", where.c_str(),
                Difference(state, seen).c_str(), Difference(after, seen).c_str());
    state = *mixed;
    ++figures_.inFlightMixed;
    return true;
  }

  // orvex-dbf check passes, or fails and passes after orvex-dbf reindex
  // (which may wait for a later round when the index is only behind).
  bool CheckIndex(std::size_t t, bool repairBehind, bool& behind, bool& damaged) {
    const std::string where = "round " + std::to_string(figures_.rounds) + ", " + Tables()[t].file;
    const test::ToolResult check = RunOrvexDbf({"check", TablePath(t)});
    if (check.status == 0) return true;
    if (OnlyBehind(check.out)) {
      behind = true;
    } else {
      damaged = true;  // rare: worth seeing what the cut left
      std::printf("%s: index damaged:\n%s", where.c_str(), check.out.c_str());
    }
    if (OnlyBehind(check.out) && !repairBehind) {
      ++figures_.leftBehind;
      return true;
    }
    const test::ToolResult reindex = RunOrvexDbf({"reindex", TablePath(t)});
    const test::ToolResult again = RunOrvexDbf({"check", TablePath(t)});
    if (reindex.status != 0 || again.status != 0) {
      ADD_FAILURE() << where << ": check found\n"
                    << check.out << check.err << "reindex gave " << reindex.status << " " << reindex.err
                    << "\nand check after it\n"
                    << again.out << again.err;
      return false;
    }
    return true;
  }

  TempDir dir_;
  std::string workspace_ = dir_.file("ws");
  std::string journalPath_ = dir_.file("journal");
  std::size_t journalOffset_ = 0;
  std::int64_t nextSeq_ = 1;
  std::mt19937 rng_;
  std::vector<std::vector<RecordState>> model_;
  Figures figures_;
};

TEST(CrashConsistency, KilledWritersLoseNoCommittedWork) {
  const auto seed = static_cast<std::uint32_t>(EnvNumber("ORVEX_CRASH_SEED", std::random_device{}()));
  const auto rounds = static_cast<int>(EnvNumber("ORVEX_CRASH_ROUNDS", kDefaultRounds));
  CrashRun run(seed);
  for (int i = 0; i < rounds; ++i) {
    if (!run.Round(i + 1 == rounds)) break;
  }
  run.figures().Print(seed);
  EXPECT_EQ(run.figures().kills, rounds);
}

}  // namespace
}  // namespace orvex::crash
