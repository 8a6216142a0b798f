// The crash-test writer and its journal; see crash_workload.h.
#include "tests/crash/crash_workload.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

#include "engine/query/xd6_dbsy.h"

namespace orvex::crash {

// Runs a seeded random mix of appends, key edits, memo changes and deletions on two tables, with
// an intent line written to the journal before a change and a commit line after it. On the reading
// side, ReadJournal pairs the intents with their commits, and Intent::Applied turns an intent into
// the record state it should leave. Both sides share the list below: a table's position is its
// number in the journal, and the order of its fields is the order of the values in an intent.
// MemoText rebuilds a memo from its token, so the journal carries no memo text.
const std::vector<TableLayout>& Tables() {
  static const std::vector<TableLayout> tables = {
      {"DATA/plat.dbf", "plat.CDX", {"ID", "NOMPL", "DATEPL", "SUMMA", "KBBIK"}, "DEST"},
      {"DATA/KLIENT.DBF", "KLIENT.CDX", {"INN", "NAME", "COUNT"}, nullptr},
  };
  return tables;
}

std::string MemoText(const std::string& token) {
  if (token == kNone) return {};
  // The last colon splits the token: "m17:300" gives the key "m17" and the length 300.
  const std::size_t colon = token.rfind(':');
  const std::string key = token.substr(0, colon);
  const std::size_t length = std::stoul(token.substr(colon + 1));
  std::uint32_t h = 2166136261u;  // FNV-1a of the key seeds the letters
  for (const unsigned char c : key) h = (h ^ c) * 16777619u;
  // The sequence of mt19937 is fixed by the C++ standard, and the letters are taken with a plain
  // remainder, not a library distribution, so a token gives the same text wherever it is rebuilt.
  std::mt19937 letters(h);
  std::string text = key + "|";
  while (text.size() < length) text += static_cast<char>('a' + letters() % 26);
  // Needed when the length is shorter than the key and its bar, as the loop then adds nothing:
  // "m17:2" gives "m1".
  text.resize(length);
  return text;
}

RecordState Intent::Applied(const RecordState& before) const {
  RecordState after = before;
  if (deleted != kUnchanged) after.deleted = deleted == "1";
  // Applied to a default RecordState, as for an append, the missing values start out empty.
  after.values.resize(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] != kUnchanged) after.values[i] = values[i] == kNone ? std::string() : values[i];
  }
  // Unlike the values, the memo stays a token here, so "-" is kept and not turned into an empty
  // string.
  if (memo != kUnchanged) after.memo = memo;
  return after;
}

namespace {

bool ParseIntent(std::istringstream& in, Intent& intent) {
  std::string op;
  if (!(in >> intent.seq >> intent.table >> op >> intent.record >> intent.deleted)) return false;
  // The table number must be checked before it indexes Tables(), which decides how many values are
  // read next.
  if (intent.table < 0 || intent.table >= static_cast<int>(Tables().size()) || op.size() != 1) return false;
  intent.op = op[0];
  intent.values.resize(Tables()[static_cast<std::size_t>(intent.table)].fields.size());
  for (std::string& v : intent.values) {
    if (!(in >> v)) return false;
  }
  return static_cast<bool>(in >> intent.memo);
}

}  // namespace

JournalRead ReadJournal(const std::string& path, std::size_t offset) {
  std::ifstream file(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  JournalRead read;
  // With no whole line after offset, or no file at all, the caller gets its own offset back.
  read.consumed = offset;
  std::size_t at = offset;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    std::istringstream line(text.substr(at, end - at));
    std::string kind;
    line >> kind;
    if (kind == "I") {
      Intent intent;
      if (!ParseIntent(line, intent)) throw std::runtime_error("bad journal line: " + line.str());
      // Operations do not overlap, so a second intent while one is pending means the first has no
      // commit.
      if (read.inFlight)
        throw std::runtime_error("operation " + std::to_string(read.inFlight->seq) + " never returned");
      read.inFlight = intent;
    } else if (kind == "C") {
      std::int64_t seq = 0;
      int record = 0;
      line >> seq >> record;
      if (!read.inFlight || read.inFlight->seq != seq)
        throw std::runtime_error("unannounced commit " + line.str());
      // The record number comes from the commit line, because an append announces 0 and learns its
      // number later.
      read.committed.emplace_back(*read.inFlight, record);
      read.inFlight.reset();
    } else {
      throw std::runtime_error("bad journal line: " + line.str());
    }
    // An intent line counts as consumed even when its commit never came. A later read that starts
    // here does not meet the cut-off operation again, so the next writer's first intent is not
    // refused.
    read.consumed = end + 1;
  }
  return read;
}

namespace {

// One table opened as a workstation opens it: shared, read-write, with its
// production index.
struct OpenTable {
  OpenTable(const std::string& dataDir, const TableLayout& layout)
      : layout(layout), handler(dataDir + "/" + layout.file, true, true) {
    handler.OpenIndexes(layout.index, "");
  }
  // Refers to an element of the static list in Tables(), which outlives the writer.
  const TableLayout& layout;
  XDO_dBHandler handler;
};

std::string Trimmed(const std::string& raw) {
  const std::size_t first = raw.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return raw.substr(first, raw.find_last_not_of(' ') - first + 1);
}

class Writer {
 public:
  Writer(const std::string& dataDir, const std::string& journalPath, std::uint32_t seed,
         std::int64_t firstSeq)
      : rng_(seed), seq_(firstSeq) {
    // O_APPEND puts the lines after those already there, so a later writer can go on in the same
    // journal.
    journal_ = ::open(journalPath.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
    if (journal_ < 0) throw std::runtime_error("cannot open the journal " + journalPath);
    for (const TableLayout& layout : Tables())
      tables_.push_back(std::make_unique<OpenTable>(dataDir, layout));
  }
  ~Writer() { ::close(journal_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // The thresholds are running sums of percentages: 25 order appends, 20 order key edits, 15 memo
  // edits, 10 order deletions or recalls, then 12, 12 and 6 for the clients. A step that finds its
  // table empty journals nothing and uses up no number.
  void Step() {
    const int roll = Pick(0, 99);
    if (roll < 25) return AppendOrder();
    if (roll < 45) return EditKeys(Orders(), 0);
    if (roll < 60) return EditMemo();
    if (roll < 70) return ToggleDeleted(Orders(), 0);
    if (roll < 82) return AppendClient();
    if (roll < 94) return EditKeys(Clients(), 1);
    ToggleDeleted(Clients(), 1);
  }

 private:
  XDO_dBHandler& Orders() { return tables_[0]->handler; }
  XDO_dBHandler& Clients() { return tables_[1]->handler; }

  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  std::string Digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + Pick(0, 9));
    return s;
  }

  // Lengths across block and page boundaries, now and then none at all.
  std::string NewMemoToken() {
    const int kind = Pick(0, 9);
    if (kind == 0) return kNone;
    const int length = kind < 5 ? Pick(1, 200) : kind < 9 ? Pick(200, 2000) : Pick(2000, 9000);
    // The operation number in the key makes memo texts of different operations differ, unless the
    // length cuts the key short.
    return "m" + std::to_string(seq_) + ":" + std::to_string(length);
  }

  void Line(const std::string& text) {
    const std::string line = text + "\n";
    if (::write(journal_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      throw std::runtime_error("journal write failed");
    }
  }

  // The intent of operation seq_: the values are the stored texts of the
  // fields named in changed (others "="), read back from the buffer.
  void Announce(XDO_dBHandler& h, int table, char op, int record, const std::string& deleted,
                const std::vector<bool>& changed, const std::string& memo) {
    std::string line = "I " + std::to_string(seq_) + " " + std::to_string(table) + " " + op + " " +
                       std::to_string(record) + " " + deleted;
    const TableLayout& layout = Tables()[static_cast<std::size_t>(table)];
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
      // Reading back from the buffer journals the text as the handler formatted it, for instance
      // an amount with its decimals. changed needs one entry per field of the table.
      std::string value = changed[i] ? Trimmed(h.RawByName(layout.fields[i])) : kUnchanged;
      line += " " + (value.empty() ? std::string(kNone) : value);
    }
    Line(line + " " + memo);
  }
  // seq_ moves on only here, so an intent and its commit carry the same number.
  void Commit(int record) { Line("C " + std::to_string(seq_++) + " " + std::to_string(record)); }

  // The memo goes to fresh blocks, as the record set stores it: the record
  // keeps its old text until the record itself is written.
  void StoreMemo(XDO_dBHandler& h, const std::string& token) {
    const int field = h.FieldNumber("DEST");
    h.SetRawByNumber(field, "");
    const std::string text = MemoText(token);
    // For the token "-" nothing is written and the field stays blank, which is how an edit removes
    // a memo.
    if (!text.empty()) h.WriteMemo(field, text.data(), text.size());
  }

  void SetOrderKeys(XDO_dBHandler& h) {
    h.SetRawByName("NOMPL", Digits(6));
    // Year 2010 to 2029, month 01 to 09, day 10 to 28: two digits for the day without padding, and
    // a valid date in any month, such as 20170521.
    h.SetRawByName("DATEPL", "20" + std::to_string(10 + Pick(0, 19)) + "0" + std::to_string(Pick(1, 9)) +
                                 std::to_string(10 + Pick(0, 18)));
    h.SetNumberByName("SUMMA", Pick(1, 99999999) / 100.0);
    h.SetRawByName("KBBIK", Digits(9));
  }

  void AppendOrder() {
    XDO_dBHandler& h = Orders();
    h.BlankRecord();
    h.SetNumberByName("ID", static_cast<double>(seq_));
    SetOrderKeys(h);
    const std::string memo = NewMemoToken();
    // Comes after the fields are set, since the values are read from the buffer, and before
    // StoreMemo, which already writes to the memo file. A kill during the memo write thus still
    // finds the operation announced.
    Announce(h, 0, 'A', 0, "0", std::vector<bool>(5, true), memo);
    StoreMemo(h, memo);
    h.Append();
    Commit(h.RecNo());
  }

  void AppendClient() {
    XDO_dBHandler& h = Clients();
    h.BlankRecord();
    h.SetRawByName("INN", Digits(12));
    h.SetRawByName("NAME", "n" + std::to_string(seq_));
    h.SetRawByName("COUNT", Digits(20));
    Announce(h, 1, 'A', 0, "0", std::vector<bool>(3, true), kNone);
    h.Append();
    Commit(h.RecNo());
  }

  // A record of h under its lock, read again once locked; 0 when the table
  // is empty.
  int LockSome(XDO_dBHandler& h) {
    h.RefreshHeader();
    if (h.RecordCount() == 0) return 0;
    // Pick needs low to be no greater than high, hence the return above for an empty table.
    const int r = Pick(1, h.RecordCount());
    h.GoTo(r);
    if (!h.LockRecord()) throw std::runtime_error("record lock refused with nobody else working");
    h.GoTo(r);
    return r;
  }

  void EditKeys(XDO_dBHandler& h, int table) {
    const int r = LockSome(h);
    if (r == 0) return;
    std::vector<bool> changed;
    if (table == 0) {
      SetOrderKeys(h);
      changed = {false, true, true, true, true};
    } else {
      h.SetRawByName(Pick(0, 1) == 0 ? "INN" : "COUNT", Digits(Pick(0, 1) == 0 ? 12 : 20));
      // Either field may have been set, so both are announced. The untouched one goes in with its
      // present text, which changes nothing when applied.
      changed = {true, false, true};
    }
    Announce(h, table, 'E', r, kUnchanged, changed, kUnchanged);
    h.WriteRecord(r);
    h.ReleaseLock();
    // Written after the record is stored and the lock released. A kill just before this line
    // leaves the operation in flight although its change may be complete.
    Commit(r);
  }

  void EditMemo() {
    XDO_dBHandler& h = Orders();
    const int r = LockSome(h);
    if (r == 0) return;
    const std::string memo = NewMemoToken();
    Announce(h, 0, 'M', r, kUnchanged, std::vector<bool>(5, false), memo);
    StoreMemo(h, memo);
    h.WriteRecord(r);
    h.ReleaseLock();
    Commit(r);
  }

  void ToggleDeleted(XDO_dBHandler& h, int table) {
    const int r = LockSome(h);
    if (r == 0) return;
    const bool deleted = h.IsDeleted();
    // The intent names the flag's new value, not a flip, so Applied gives the right state without
    // looking at the old one.
    Announce(h, table, 'D', r, deleted ? "0" : "1", std::vector<bool>(Tables()[table].fields.size(), false),
             kUnchanged);
    if (deleted) {
      h.RecallRecord();
    } else {
      h.DeleteRecord();
    }
    h.ReleaseLock();
    Commit(r);
  }

  std::mt19937 rng_;
  std::int64_t seq_;
  int journal_ = -1;
  std::vector<std::unique_ptr<OpenTable>> tables_;
};

}  // namespace

void RunWriter(const std::string& workspace, const std::string& journalPath, std::uint32_t seed,
               std::int64_t firstSeq, int readyFd) {
  Writer writer(workspace, journalPath, seed, firstSeq);
  const char ready = 'r';
  // Sent once the journal and both tables are open, so whoever waits for the byte does not count
  // the opening as work.
  if (::write(readyFd, &ready, 1) != 1) throw std::runtime_error("cannot report readiness");
  for (;;) writer.Step();
}

}  // namespace orvex::crash
