// Many workstations on one data directory at once. N forked processes, each
// with its own data module, share a directory made by orvex-mkdata for a
// fixed time and append, edit (indexed fields and memo texts), delete and
// recall payment orders and clients, copy orders (each copy then taking an
// ID of its own) while they navigate and seek through the index orders; all
// of them also increment a few shared counter records under the record lock
// the record set takes for an edit. Each process journals
// what it committed once the call returned. Afterwards the parent compares
// the tables with the journals: every record the processes wrote and nothing
// else, each field, memo and deleted flag as last written, the counters equal
// to the sum of the increments, and every index passes `orvex-dbf check`.
//
// ORVEX_STRESS_PROCESSES (default 8) and ORVEX_STRESS_SECONDS (default 5)
// size the run; scripts/stress runs it at any size. The figures of the run
// are printed on stdout.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/Udm.h"
#include "platform/errors.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using orvex::test::TempDir;
using Clock = std::chrono::steady_clock;

constexpr int kCounters = 3;  // shared counter records per table

int EnvNumber(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  const int value = std::atoi(text);
  return value > 0 ? value : fallback;
}

// --- journal lines -------------------------------------------------------------
//
// Tab-separated, one committed operation per line, written and flushed after
// the call returned:
//   P recno deleted ID NOMPL KBBIK DATEPL SUMMA DEST   a payment order as now stored
//   K recno deleted INN COUNT NAME                     a client as now stored
//   C table k                                          counter k of table P or K raised by one
//   F kind count                                       a figure of the run, at the end

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(line);
  while (std::getline(in, part, '\t')) parts.push_back(part);
  if (!line.empty() && line.back() == '\t') parts.emplace_back();
  return parts;
}

std::string JoinTabs(const std::vector<std::string>& parts) {
  std::string line;
  for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? "\t" : "") + parts[i];
  return line;
}

// The fields each side compares, as the record set shows them.
const std::vector<std::string> kPlatFields = {"ID", "NOMPL", "KBBIK", "DATEPL", "SUMMA", "DEST"};
const std::vector<std::string> kKliFields = {"INN", "COUNT", "NAME"};

std::vector<std::string> FieldTexts(TCorvaneDataSet& ds, const std::vector<std::string>& names) {
  std::vector<std::string> values;
  for (const std::string& name : names) values.push_back(ds.FieldByName(name)->AsString());
  return values;
}

// --- one workstation -------------------------------------------------------------

// What a lock refusal under contention looks like; the operation is retried
// or skipped. "Cannot delete the record" and "Cannot recall the record" wrap
// whatever stopped the write, under contention the index lock.
bool IsLockRefusal(const std::string& message) {
  for (const char* text :
       {"Can not Lock file", "Could not lock indexes for Table", "Record is locked by another user",
        "Cannot delete the record", "Cannot recall the record"}) {
    if (message.find(text) != std::string::npos) return true;
  }
  return false;
}

struct Figures {
  std::map<std::string, long> counts;
  void Add(const std::string& kind, long n = 1) { counts[kind] += n; }
};

// Deleted records shown while a record is reached by its number: otherwise
// the record set moves on from a deleted record to the next one shown.
class ShowDeleted {
 public:
  explicit ShowDeleted(TCorvaneDataSet& ds) : ds_(ds) { ds_.SetUseDeleted(true); }
  ~ShowDeleted() { ds_.SetUseDeleted(false); }
  ShowDeleted(const ShowDeleted&) = delete;
  ShowDeleted& operator=(const ShowDeleted&) = delete;

 private:
  TCorvaneDataSet& ds_;
};

// A record this workstation owns, as last committed.
struct Owned {
  int recno = 0;
  bool deleted = false;
  std::vector<std::string> values;
};

class Workstation {
 public:
  Workstation(int number, const std::vector<int>& platCounters, const std::vector<int>& kliCounters,
              const std::string& journalPath)
      : number_(number),
        platCounters_(platCounters),
        kliCounters_(kliCounters),
        random_(static_cast<unsigned>(number * 7919 + ::getpid())),
        journal_(std::fopen(journalPath.c_str(), "w")) {}
  ~Workstation() {
    if (journal_ != nullptr) std::fclose(journal_);
  }

  // Works until the time is up; throws on anything that is not a lock refusal.
  void Run(int seconds) {
    module_.dmCreate();
    module_.hdsPlat.Open();
    module_.hdsKli.Open();
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) Step();
    for (const auto& [kind, n] : figures_.counts) Write({"F", kind, std::to_string(n)});
  }

 private:
  using Action = void (Workstation::*)();

  void Step() {
    struct Kind {
      int weight;
      Action action;
      const char* name;
    };
    static const std::vector<Kind> mix = {
        {6, &Workstation::AppendOrder, "append order"},
        {4, &Workstation::AppendClient, "append client"},
        {1, &Workstation::CopyOrder, "copy order"},
        {6, &Workstation::EditOrder, "edit order"},
        {4, &Workstation::EditClient, "edit client"},
        {2, &Workstation::DeleteOrder, "delete order"},
        {2, &Workstation::DeleteClient, "delete client"},
        {2, &Workstation::RecallOrder, "recall order"},
        {2, &Workstation::RecallClient, "recall client"},
        {5, &Workstation::RaiseCounter, "raise counter"},
        {1, &Workstation::DeleteAndRecallCounter, "delete and recall counter"},
        {4, &Workstation::Navigate, "navigate"},
        {4, &Workstation::SeekOwn, "seek"},
    };
    int total = 0;
    for (const Kind& kind : mix) total += kind.weight;
    int pick = std::uniform_int_distribution<int>(0, total - 1)(random_);
    for (const auto& [weight, action, name] : mix) {
      if (pick < weight) {
        try {
          (this->*action)();
        } catch (const std::exception& e) {
          throw orvex::Error(std::string(name) + ": " + e.what());
        }
        return;
      }
      pick -= weight;
    }
  }

  // --- values ---
  std::string Digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + Pick(0, 9));
    return s;
  }
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  std::string MemoText() {
    const int length = Pick(0, 3) == 0 ? 0 : Pick(1, 1500);
    std::string text = "Оплата " + std::to_string(number_) + ":" + Digits(4) + " ";
    while (static_cast<int>(text.size()) < length) text += static_cast<char>('a' + Pick(0, 25));
    return length == 0 ? std::string() : text;
  }
  std::string DateText() {
    char text[16];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", Pick(1, 28), Pick(1, 12), Pick(2000, 2030));
    return text;
  }
  std::string SumText() { return std::to_string(Pick(0, 9999999)) + "." + Digits(2); }

  void FillOrder(TCorvaneDataSet& ds) {
    if (Pick(0, 1)) ds.FieldByName("NOMPL")->SetAsString(Digits(Pick(1, 6)));
    if (Pick(0, 1)) ds.FieldByName("KBBIK")->SetAsString(Digits(9));
    if (Pick(0, 1)) ds.FieldByName("DATEPL")->SetAsString(DateText());
    if (Pick(0, 1)) ds.FieldByName("SUMMA")->SetAsString(SumText());
    if (Pick(0, 1)) ds.FieldByName("DEST")->SetAsString(MemoText());
  }
  void FillClient(TCorvaneDataSet& ds) {
    if (Pick(0, 1)) ds.FieldByName("COUNT")->SetAsString(Digits(20));
    if (Pick(0, 1))
      ds.FieldByName("NAME")->SetAsString("Клиент " + std::to_string(number_) + " " + Digits(Pick(0, 150)));
  }

  // --- journal ---
  void Write(const std::vector<std::string>& parts) {
    std::fprintf(journal_, "%s\n", JoinTabs(parts).c_str());
    std::fflush(journal_);
  }
  void JournalOwned(const char* kind, const Owned& r) {
    std::vector<std::string> parts = {kind, std::to_string(r.recno), r.deleted ? "1" : "0"};
    parts.insert(parts.end(), r.values.begin(), r.values.end());
    Write(parts);
  }

  // Runs an action; a lock refusal is counted and reported as false, any
  // other error passes on. An edit or insert left open is cancelled.
  bool Attempt(TCorvaneDataSet& ds, const std::function<void()>& action) {
    try {
      action();
      return true;
    } catch (const orvex::Error& e) {
      if (!IsLockRefusal(e.what())) throw;
      figures_.Add("refusals");
      if (ds.State() == TDataSetState::Edit || ds.State() == TDataSetState::Insert) ds.Cancel();
      return false;
    }
  }
  // Posts, retrying a refused post: a memo text may already be rewritten in
  // place, so the edit must reach the table rather than be cancelled.
  void PostWithRetry(TCorvaneDataSet& ds) {
    for (int attempt = 0;; ++attempt) {
      try {
        ds.Post();
        return;
      } catch (const orvex::Error& e) {
        if (!IsLockRefusal(e.what()) || attempt >= 20) throw;
        figures_.Add("refusals");
      }
    }
  }

  // --- appends ---
  void AppendOrder() {
    TCorvaneDataSet& ds = module_.hdsPlat;
    bool posted = false;
    Attempt(ds, [&] {
      ds.Append();
      ds.FieldByName("DEST")->SetAsString(MemoText());
      ds.FieldByName("NOMPL")->SetAsString(Digits(6));
      FillOrder(ds);
      ds.Post();
      posted = true;
    });
    if (!posted) return;
    Owned r{ds.RecNo(), false, FieldTexts(ds, kPlatFields)};
    orders_.push_back(r);
    JournalOwned("P", r);
    figures_.Add("appends");
  }
  // The register's copy command: a copy of an order of this workstation,
  // memo included, that then takes an ID of its own under the table lock.
  // The copy is journalled as soon as it is in the table; the new ID is
  // retried until it is had, since two orders must not keep one ID.
  void CopyOrder() {
    orvex::TPlatDataSet& ds = module_.hdsPlat;
    Owned* source = PickOwned(orders_);
    if (source == nullptr || source->deleted) return;
    ShowDeleted shown(ds);
    bool copied = false;
    Attempt(ds, [&] {
      ds.SetRecNo(source->recno);
      ds.CopyRecordTo(ds);
      copied = true;
    });
    if (!copied) return;
    Owned r{ds.RecNo(), false, FieldTexts(ds, kPlatFields)};
    Expect(r.recno != source->recno,
           "the copy of record " + std::to_string(source->recno) + " is that record");
    orders_.push_back(r);
    JournalOwned("P", r);
    for (int attempt = 0;; ++attempt) {
      const bool renumbered = Attempt(ds, [&] {
        ds.SetRecNo(r.recno);
        ds.TakeNewID();
      });
      if (renumbered) break;
      if (attempt >= 50) throw orvex::Error("no new ID for the copy " + std::to_string(r.recno));
    }
    Expect(ds.RecNo() == r.recno, "new ID given to record " + std::to_string(ds.RecNo()));
    orders_.back().values = FieldTexts(ds, kPlatFields);
    JournalOwned("P", orders_.back());
    figures_.Add("copies");
  }

  void AppendClient() {
    TCorvaneDataSet& ds = module_.hdsKli;
    bool posted = false;
    Attempt(ds, [&] {
      ds.Append();
      // INN: the workstation and its own sequence, unique in the table.
      char inn[16];
      std::snprintf(inn, sizeof inn, "%02d%010d", number_, ++clientSequence_);
      ds.FieldByName("INN")->SetAsString(inn);
      ds.FieldByName("COUNT")->SetAsString(Digits(20));
      FillClient(ds);
      ds.Post();
      posted = true;
    });
    if (!posted) return;
    Owned r{ds.RecNo(), false, FieldTexts(ds, kKliFields)};
    clients_.push_back(r);
    JournalOwned("K", r);
    figures_.Add("appends");
  }

  // --- edits ---
  Owned* PickOwned(std::vector<Owned>& records) {
    if (records.empty()) return nullptr;
    return &records[static_cast<std::size_t>(Pick(0, static_cast<int>(records.size()) - 1))];
  }
  void EditOwned(TCorvaneDataSet& ds, std::vector<Owned>& records, const char* kind,
                 const std::vector<std::string>& names, void (Workstation::*fill)(TCorvaneDataSet&)) {
    Owned* r = PickOwned(records);
    if (r == nullptr) return;
    ShowDeleted shown(ds);
    bool editing = false;
    Attempt(ds, [&] {
      ds.SetRecNo(r->recno);
      ds.Edit();
      editing = true;
    });
    if (!editing) return;
    Expect(ds.RecNo() == r->recno,
           "edit landed on record " + std::to_string(ds.RecNo()) + " for " + std::to_string(r->recno));
    Expect(FieldTexts(ds, names) == r->values,
           std::string("record ") + kind + " " + std::to_string(r->recno) +
               " changed under its owner: " + JoinTabs(FieldTexts(ds, names)));
    (this->*fill)(ds);
    PostWithRetry(ds);
    r->values = FieldTexts(ds, names);
    JournalOwned(kind, *r);
    figures_.Add("edits");
  }
  void EditOrder() { EditOwned(module_.hdsPlat, orders_, "P", kPlatFields, &Workstation::FillOrder); }
  void EditClient() { EditOwned(module_.hdsKli, clients_, "K", kKliFields, &Workstation::FillClient); }

  // --- deleting and recalling ---
  // Both are retried until they go through, so the flag on disk is known
  // (a copy taking its new ID holds the whole table for a moment).
  void SetDeleted(TCorvaneDataSet& ds, std::vector<Owned>& records, const char* kind, bool deleted) {
    Owned* r = PickOwned(records);
    if (r == nullptr || r->deleted == deleted) return;
    ShowDeleted shown(ds);
    for (int attempt = 0;; ++attempt) {
      const bool done = Attempt(ds, [&] {
        ds.SetRecNo(r->recno);
        if (deleted) {
          ds.Delete();
        } else {
          ds.Recall();
        }
      });
      if (done) break;
      if (attempt >= 500)
        throw orvex::Error(std::string("could not ") + (deleted ? "delete" : "recall") + " " + kind + " " +
                           std::to_string(r->recno));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r->deleted = deleted;
    JournalOwned(kind, *r);
    figures_.Add(deleted ? "deletes" : "recalls");
  }
  void DeleteOrder() { SetDeleted(module_.hdsPlat, orders_, "P", true); }
  void DeleteClient() { SetDeleted(module_.hdsKli, clients_, "K", true); }
  void RecallOrder() { SetDeleted(module_.hdsPlat, orders_, "P", false); }
  void RecallClient() { SetDeleted(module_.hdsKli, clients_, "K", false); }

  // --- the shared counters ---
  void RaiseCounter() {
    const bool orders = Pick(0, 1) == 1;
    TCorvaneDataSet& ds = orders ? module_.hdsPlat : module_.hdsKli;
    const int k = Pick(0, kCounters - 1);
    const int recno = (orders ? platCounters_ : kliCounters_)[static_cast<std::size_t>(k)];
    ShowDeleted shown(ds);
    bool editing = false;
    Attempt(ds, [&] {
      ds.SetRecNo(recno);
      ds.Edit();
      editing = true;
    });
    if (!editing) return;
    Expect(ds.RecNo() == recno, "counter edit landed on record " + std::to_string(ds.RecNo()));
    TField* value = ds.FieldByName(orders ? "SUMMA" : "COUNT");
    const long next = std::atol(value->AsString().c_str()) + 1;
    value->SetAsString(std::to_string(next));
    PostWithRetry(ds);
    Write({"C", orders ? "P" : "K", std::to_string(k)});
    figures_.Add("increments");
  }
  // A counter deleted and recalled again at once: the two writes of the
  // flag must not undo another workstation's increment.
  void DeleteAndRecallCounter() {
    const bool orders = Pick(0, 1) == 1;
    TCorvaneDataSet& ds = orders ? module_.hdsPlat : module_.hdsKli;
    const int recno =
        (orders ? platCounters_ : kliCounters_)[static_cast<std::size_t>(Pick(0, kCounters - 1))];
    ShowDeleted shown(ds);
    bool deleted = false;
    Attempt(ds, [&] {
      ds.SetRecNo(recno);
      ds.Delete();
      deleted = true;
    });
    if (!deleted) return;
    for (int attempt = 0;; ++attempt) {
      const bool recalled = Attempt(ds, [&] {
        ds.SetRecNo(recno);
        ds.Recall();
      });
      if (recalled) break;
      if (attempt >= 500) throw orvex::Error("could not recall counter " + std::to_string(recno));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    figures_.Add("deletes");
    figures_.Add("recalls");
  }

  // --- reading through the index orders ---
  void Navigate() {
    const bool orders = Pick(0, 1) == 1;
    TCorvaneDataSet& ds = orders ? module_.hdsPlat : module_.hdsKli;
    static const std::vector<std::string> platTags = {"", "ID", "DATEPL", "NOMPL", "KBBIK"};
    static const std::vector<std::string> kliTags = {"", "INN", "COUNT"};
    const std::vector<std::string>& tags = orders ? platTags : kliTags;
    ds.SetIndexName(tags[static_cast<std::size_t>(Pick(0, static_cast<int>(tags.size()) - 1))]);
    if (Pick(0, 1)) {
      ds.First();
      for (int i = Pick(1, 30); i > 0 && !ds.Eof(); --i) ds.Next();
    } else {
      ds.Last();
      for (int i = Pick(1, 30); i > 0 && !ds.Bof(); --i) ds.Prior();
    }
    if (!ds.IsEmpty()) FieldTexts(ds, orders ? kPlatFields : kKliFields);
    figures_.Add("navigations");
  }
  // A live record of this workstation must be found by its own keys: by the
  // key it was appended with (ID, INN), landing on the record itself, and by
  // a key its edits move (KBBIK, COUNT), landing on a record of that key.
  // Pages are read without a lock, so a seek during another workstation's
  // page split may miss once; a miss that lasts is a lost key.
  void SeekOwn() {
    const bool orders = Pick(0, 1) == 1;
    TCorvaneDataSet& ds = orders ? module_.hdsPlat : module_.hdsKli;
    Owned* r = PickOwned(orders ? orders_ : clients_);
    if (r == nullptr || r->deleted) return;
    const bool moved = Pick(0, 1) == 1;
    const std::string tag = orders ? (moved ? "KBBIK" : "ID") : (moved ? "COUNT" : "INN");
    const std::string key = r->values[moved ? (orders ? 2 : 1) : 0];
    if (key.empty()) return;
    ds.SetIndexName(tag);
    for (int attempt = 0;; ++attempt) {
      if (ds.Find(key, true, false) &&
          (moved ? ds.FieldByName(tag)->AsString() == key : ds.RecNo() == r->recno)) {
        break;
      }
      if (attempt >= 5) {
        Expect(false,
               tag + " " + key + " of record " + std::to_string(r->recno) + " not found through its tag");
      }
      figures_.Add("seek retries");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    figures_.Add("seeks");
  }

  void Expect(bool condition, const std::string& what) {
    if (!condition) throw orvex::Error("workstation " + std::to_string(number_) + ": " + what);
  }

  int number_;
  std::vector<int> platCounters_;
  std::vector<int> kliCounters_;
  std::mt19937 random_;
  std::FILE* journal_;
  Tdm module_;
  Figures figures_;
  std::vector<Owned> orders_;
  std::vector<Owned> clients_;
  int clientSequence_ = 0;
};

// --- the parent's side ------------------------------------------------------------

// The current directory for the data module, restored at the end.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// Every record of a table as the record set shows it, deleted ones included.
struct Snapshot {
  std::vector<bool> deleted;                     // [recno - 1]
  std::vector<std::vector<std::string>> values;  // [recno - 1]
};

// The flags come from a handle of their own, which reads exactly record n.
Snapshot TakeSnapshot(TCorvaneDataSet& ds, const std::vector<std::string>& names) {
  Snapshot s;
  ds.SetUseDeleted(true);
  ds.SetIndexName("");
  XDO_dBHandler flags(ds.Table()->FileName(), true, false);
  const int count = ds.RecordCount();
  for (int n = 1; n <= count; ++n) {
    ds.SetRecNo(n);
    s.values.push_back(FieldTexts(ds, names));
    flags.GoTo(n);
    s.deleted.push_back(flags.IsDeleted());
  }
  return s;
}

// The shared counters: kCounters records appended to each table.
void AddCounters(Tdm& module, std::vector<int>& platCounters, std::vector<int>& kliCounters) {
  for (int k = 0; k < kCounters; ++k) {
    module.hdsPlat.Append();
    module.hdsPlat.FieldByName("NOMPL")->SetAsString("CNT" + std::to_string(k));
    module.hdsPlat.FieldByName("SUMMA")->SetAsString("0");
    module.hdsPlat.Post();
    platCounters.push_back(module.hdsPlat.RecNo());
    module.hdsKli.Append();
    module.hdsKli.FieldByName("INN")->SetAsString("CNT" + std::to_string(k));
    module.hdsKli.FieldByName("COUNT")->SetAsString("0");
    module.hdsKli.Post();
    kliCounters.push_back(module.hdsKli.RecNo());
  }
}

// Waits for every worker until the deadline, then kills what is left;
// the exit code per worker, -1 for one that did not exit normally.
std::vector<int> WaitForAll(const std::vector<pid_t>& pids, Clock::time_point deadline) {
  std::vector<int> codes(pids.size(), -2);
  std::size_t left = pids.size();
  while (left > 0) {
    for (std::size_t i = 0; i < pids.size(); ++i) {
      if (codes[i] != -2) continue;
      int status = 0;
      if (::waitpid(pids[i], &status, WNOHANG) == pids[i]) {
        codes[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        --left;
      }
    }
    if (left > 0 && Clock::now() > deadline) {
      for (std::size_t i = 0; i < pids.size(); ++i) {
        if (codes[i] == -2) ::kill(pids[i], SIGKILL);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return codes;
}

// What the journals say the tables must hold.
struct Expected {
  std::map<int, Owned> orders;   // by record number
  std::map<int, Owned> clients;  // by record number
  std::map<int, int> recnoOwner[2];
  long platCounts[kCounters] = {};
  long kliCounts[kCounters] = {};
  std::map<std::string, long> figures;
  std::vector<std::string> faults;
};

void ReadJournal(const std::string& path, int worker, Expected& e) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> parts = SplitTabs(line);
    if (parts.empty()) continue;
    if (parts[0] == "F" && parts.size() == 3) {
      e.figures[parts[1]] += std::atol(parts[2].c_str());
    } else if (parts[0] == "C" && parts.size() == 3) {
      const int k = std::atoi(parts[2].c_str());
      (parts[1] == "P" ? e.platCounts : e.kliCounts)[k] += 1;
    } else if ((parts[0] == "P" || parts[0] == "K") && parts.size() >= 3) {
      const bool orders = parts[0] == "P";
      Owned r{std::atoi(parts[1].c_str()), parts[2] == "1",
              std::vector<std::string>(parts.begin() + 3, parts.end())};
      auto [it, fresh] = e.recnoOwner[orders ? 0 : 1].emplace(r.recno, worker);
      if (!fresh && it->second != worker) {
        e.faults.push_back(parts[0] + " record " + parts[1] + " reported by workstations " +
                           std::to_string(it->second) + " and " + std::to_string(worker));
      }
      (orders ? e.orders : e.clients)[r.recno] = r;
    } else {
      e.faults.push_back("bad journal line in " + path + ": " + line);
    }
  }
}

// Compares one table with what the journals expect and the records that
// were there before the run; the faults found.
void CompareTable(const char* kind, const Snapshot& before, const Snapshot& after,
                  const std::map<int, Owned>& owned, const std::vector<int>& counters, const long* counts,
                  int counterField, Expected& e) {
  const int initial = static_cast<int>(before.values.size());
  const int expectedCount = initial + static_cast<int>(owned.size());
  const int actualCount = static_cast<int>(after.values.size());
  if (actualCount != expectedCount) {
    e.faults.push_back(std::string(kind) + ": " + std::to_string(actualCount) + " records, expected " +
                       std::to_string(expectedCount));
  }
  for (int n = 1; n <= std::min(initial, actualCount); ++n) {
    std::vector<std::string> want = before.values[static_cast<std::size_t>(n - 1)];
    bool wantDeleted = before.deleted[static_cast<std::size_t>(n - 1)];
    for (int k = 0; k < kCounters; ++k) {
      if (counters[static_cast<std::size_t>(k)] == n) {
        want[static_cast<std::size_t>(counterField)] = std::to_string(counts[k]);
        wantDeleted = false;
      }
    }
    const std::vector<std::string>& got = after.values[static_cast<std::size_t>(n - 1)];
    std::vector<std::string> gotNormal = got;
    for (int k = 0; k < kCounters; ++k) {
      if (counters[static_cast<std::size_t>(k)] == n) {  // "12.00" and "12" alike
        gotNormal[static_cast<std::size_t>(counterField)] =
            std::to_string(std::atol(got[static_cast<std::size_t>(counterField)].c_str()));
      }
    }
    if (gotNormal != want || after.deleted[static_cast<std::size_t>(n - 1)] != wantDeleted) {
      e.faults.push_back(
          std::string(kind) + " record " + std::to_string(n) + " (existing or counter) is [" + JoinTabs(got) +
          "], expected [" + JoinTabs(want) + "]" +
          (wantDeleted != after.deleted[static_cast<std::size_t>(n - 1)] ? " deleted flag differs" : ""));
    }
  }
  for (const auto& [recno, r] : owned) {
    if (recno <= initial || recno > actualCount) {
      e.faults.push_back(std::string(kind) + " record " + std::to_string(recno) +
                         " reported but not in the table");
      continue;
    }
    const std::vector<std::string>& got = after.values[static_cast<std::size_t>(recno - 1)];
    const bool gotDeleted = after.deleted[static_cast<std::size_t>(recno - 1)];
    if (got != r.values || gotDeleted != r.deleted) {
      e.faults.push_back(std::string(kind) + " record " + std::to_string(recno) + " is [" + JoinTabs(got) +
                         "]" + (gotDeleted ? " deleted" : "") + ", last written [" + JoinTabs(r.values) +
                         "]" + (r.deleted ? " deleted" : ""));
    }
  }
}

void PrintFigures(int processes, int seconds, double elapsed, const Expected& e, int orders, int clients) {
  std::printf("stress: %d processes, %d s of work, %.1f s in all\n", processes, seconds, elapsed);
  const auto isOperation = [](const std::string& kind) {
    return kind != "refusals" && kind != "seek retries";
  };
  long operations = 0;
  std::string kinds;
  for (const auto& [kind, n] : e.figures) {
    if (!isOperation(kind)) continue;
    operations += n;
    kinds += (kinds.empty() ? "" : ", ") + kind + " " + std::to_string(n);
  }
  const auto figure = [&](const char* kind) {
    const auto it = e.figures.find(kind);
    return it == e.figures.end() ? 0L : it->second;
  };
  std::printf("stress: operations %ld (%s)\n", operations, kinds.c_str());
  std::printf("stress: lock refusals %ld, seek retries %ld\n", figure("refusals"), figure("seek retries"));
  std::printf("stress: records plat.dbf %d, KLIENT.DBF %d; counters plat", orders, clients);
  for (long c : e.platCounts) std::printf(" %ld", c);
  std::printf(", KLIENT");
  for (long c : e.kliCounts) std::printf(" %ld", c);
  std::printf("\n");
  std::fflush(stdout);
}

TEST(Workstations, ShareTheDataDirectoryWithoutLosingAnything) {
  const int processes = EnvNumber("ORVEX_STRESS_PROCESSES", 8);
  const int seconds = EnvNumber("ORVEX_STRESS_SECONDS", 5);
  TempDir dir;
  const fs::path workspace = dir.path() / "ws";
  const orvex::test::ToolResult made = orvex::test::RunTool("orvex-mkdata", {"--sample", workspace.string()});
  ASSERT_EQ(made.status, 0) << made.err;

  std::vector<int> platCounters;
  std::vector<int> kliCounters;
  Snapshot platBefore;
  Snapshot kliBefore;
  {
    // Closed again before the fork: a child must not share this process's
    // open files and their locks.
    InDirectory in(workspace);
    Tdm module;
    module.dmCreate();
    module.hdsPlat.Open();
    module.hdsKli.Open();
    AddCounters(module, platCounters, kliCounters);
    platBefore = TakeSnapshot(module.hdsPlat, kPlatFields);
    kliBefore = TakeSnapshot(module.hdsKli, kKliFields);
  }

  const Clock::time_point start = Clock::now();
  std::vector<pid_t> pids;
  for (int w = 0; w < processes; ++w) {
    const std::string journal = dir.file("journal-" + std::to_string(w));
    const std::string failure = dir.file("failure-" + std::to_string(w));
    pids.push_back(orvex::test::Spawn([&, w, journal, failure] {
      try {
        fs::current_path(workspace);
        Workstation station(w, platCounters, kliCounters, journal);
        station.Run(seconds);
        return 0;
      } catch (const std::exception& e) {
        orvex::test::WriteFile(failure, e.what());
        return 1;
      }
    }));
  }
  const std::vector<int> codes = WaitForAll(pids, start + std::chrono::seconds(seconds + 120));
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  Expected expected;
  for (int w = 0; w < processes; ++w) {
    const std::string failure = dir.file("failure-" + std::to_string(w));
    std::string message = fs::exists(failure) ? orvex::test::ReadFile(failure) : std::string();
    EXPECT_EQ(codes[static_cast<std::size_t>(w)], 0) << "workstation " << w << ": " << message;
    ReadJournal(dir.file("journal-" + std::to_string(w)), w, expected);
  }

  Snapshot platAfter;
  Snapshot kliAfter;
  {
    InDirectory in(workspace);
    Tdm module;
    module.dmCreate();
    module.hdsPlat.Open();
    module.hdsKli.Open();
    platAfter = TakeSnapshot(module.hdsPlat, kPlatFields);
    kliAfter = TakeSnapshot(module.hdsKli, kKliFields);
  }
  CompareTable("plat.dbf", platBefore, platAfter, expected.orders, platCounters, expected.platCounts, 4,
               expected);
  CompareTable("KLIENT.DBF", kliBefore, kliAfter, expected.clients, kliCounters, expected.kliCounts, 1,
               expected);

  // ID numbers orders across workstations: no two orders share one.
  std::set<std::string> ids;
  for (const std::vector<std::string>& values : platAfter.values) {
    if (!ids.insert(values[0]).second)
      expected.faults.push_back("plat.dbf: ID " + values[0] + " given twice");
  }
  PrintFigures(processes, seconds, elapsed, expected, static_cast<int>(platAfter.values.size()),
               static_cast<int>(kliAfter.values.size()));

  constexpr std::size_t kShown = 20;
  for (std::size_t i = 0; i < std::min(kShown, expected.faults.size()); ++i)
    ADD_FAILURE() << expected.faults[i];
  EXPECT_TRUE(expected.faults.empty()) << expected.faults.size() << " faults";

  for (const char* table : {"plat.dbf", "KLIENT.DBF"}) {
    const orvex::test::ToolResult check =
        orvex::test::RunOrvexDbf({"check", (workspace / "DATA" / table).string()});
    EXPECT_EQ(check.status, 0) << table << ":\n" << check.out << check.err;
  }
}

}  // namespace
