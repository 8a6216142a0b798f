// Long mixed runs of two workstations on one shared table with a production
// CDX of five tags (character, upper-cased with a FOR condition, numeric, and
// two descending ones): appends, edits that move keys, deletes and recalls, each
// write under the record lock a workstation takes. Afterwards the index file
// must pass the checker, every tag must walk in key order with exactly the
// keys a model computes from the final table, and every record must be whole
// and carry every edit made to it (no lost update).
//
// Two forms: two handlers on two handles in one process, interleaved step by
// step from a seed (reproducible; an edit may stay open while the other side
// works, so lock refusals are certain and checked), and two processes running
// freely against each other.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/query/xd6_dbsy.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_cdxcheck.h"
#include "engine/storage/xd6_create.h"
#include "tests/support/test_support.h"

namespace {

using orvex::test::TempDir;

constexpr int kCodeLength = 12;
constexpr int kNameLength = 30;

struct TagDef {
  const char* name;
  const char* key;
  const char* cond;
  bool descending;
};

// A character key, an upper-cased character key with a FOR condition that
// deletes and recalls move records in and out of, and a numeric key; then
// two descending tags, one of them holding the deleted records only.
const TagDef kTags[] = {
    {"CODE", "CODE", "", false},
    {"UNAME", "UPPER(NAME)", "!DELETED() .AND. SUM > 0", false},
    {"SUMK", "SUM", "", false},
    {"DSUM", "SUM", "SUM < 20", true},
    {"MIX", "LEFT(CODE,3)+UPPER(NAME)", "DELETED()", true},
};

// Word pieces for names: Latin in both cases and CP866 Cyrillic (lower
// case а-п 0xA0-0xAF, р-я 0xE0-0xEF, ё 0xF1; upper case 0x80-0x9F).
const char* const kWords[] = {
    "ivanov",
    "Petrov",
    "SIDOROV",
    "ab",
    "Ab",
    "\xa8\xa2\xa0\xad\xae\xa2",  // иванов
    "\x8f\xa5\xe2\xe0\xae\xa2",  // Петров
    "\xf1\xab\xaa\xa0",          // ёлка
    "\xe1\xe7\xa5\xe2",          // счет
    "\x91\x97\x85\x92",          // СЧЕТ
};

// CP866 upper case, written out independently of the engine's tables.
std::string UpperCp866(const std::string& s) {
  std::string out = s;
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 'a' && c <= 'z') {
      ch = static_cast<char>(c - 32);
    } else if (c >= 0xA0 && c <= 0xAF) {
      ch = static_cast<char>(c - 0x20);
    } else if (c >= 0xE0 && c <= 0xEF) {
      ch = static_cast<char>(c - 0x50);
    } else if (c == 0xF1) {
      ch = static_cast<char>(0xF0);
    }
  }
  return out;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string Padded(std::string s, int length) {
  s.resize(static_cast<std::size_t>(length), ' ');
  return s;
}

// The model of tag t for the current record: whether the record is in the
// tag, and its key in stored form.
bool ModelPasses(std::size_t t, XDO_dBHandler& h) {
  switch (t) {
    case 1:
      return !h.IsDeleted() && h.NumberByName("SUM") > 0;
    case 3:
      return h.NumberByName("SUM") < 20;
    case 4:
      return h.IsDeleted();
    default:
      return true;
  }
}

std::string ModelKeyOf(std::size_t t, XDO_dBHandler& h) {
  switch (t) {
    case 0:
      return TrimRight(h.RawByName("CODE"));
    case 1:
      return TrimRight(UpperCp866(h.RawByName("NAME")));
    case 4:
      return TrimRight(h.RawByName("CODE").substr(0, 3) + UpperCp866(h.RawByName("NAME")));
    default:
      return orvex::EncodeCdxNumber(h.NumberByName("SUM"));
  }
}

std::size_t TagIndex(const std::string& name) {
  for (std::size_t t = 0; t < std::size(kTags); ++t) {
    if (name == kTags[t].name) return t;
  }
  return std::size(kTags);
}

// FNV-1a over the stored bytes of the other fields: a record whose fields
// came from two different writes, or were shifted, does not match it.
std::string Checksum(const std::string& code, const std::string& name, const std::string& sum,
                     const std::string& version) {
  std::uint32_t h = 2166136261u;
  for (const std::string* part : {&code, &name, &sum, &version}) {
    for (const char c : *part) {
      h ^= static_cast<unsigned char>(c);
      h *= 16777619u;
    }
    h ^= 0xFF;
    h *= 16777619u;
  }
  char text[9];
  std::snprintf(text, sizeof text, "%08X", h);
  return text;
}

std::string ChecksumOfBuffer(XDO_dBHandler& h) {
  return Checksum(h.RawByName("CODE"), h.RawByName("NAME"), h.RawByName("SUM"), h.RawByName("VER"));
}

// The table with its production CDX holding the three tags, and `initial`
// records appended through a handler.
std::string MakeTable(const TempDir& dir, int initial, std::mt19937& rng);

// Fields a workstation writes: random values drawn so that keys repeat
// (equal keys are ordered by record number), codes are sometimes blank and
// sums sometimes fail the FOR condition.
void FillRandomFields(XDO_dBHandler& h, std::mt19937& rng) {
  std::uniform_int_distribution<int> pct(0, 99);
  std::uniform_int_distribution<int> codeNo(0, 149);
  std::string code;
  if (pct(rng) >= 5) code = "K" + std::to_string(codeNo(rng) * 7);
  std::string name;
  std::uniform_int_distribution<int> wordCount(1, 3);
  std::uniform_int_distribution<std::size_t> word(0, std::size(kWords) - 1);
  for (int n = wordCount(rng); n > 0; --n) {
    if (!name.empty()) name += ' ';
    name += kWords[word(rng)];
  }
  if (name.size() > static_cast<std::size_t>(kNameLength)) name.resize(static_cast<std::size_t>(kNameLength));
  std::uniform_int_distribution<int> quarters(-40, 200);
  h.SetRawByName("CODE", Padded(code, kCodeLength));
  h.SetRawByName("NAME", Padded(name, kNameLength));
  h.SetNumberByName("SUM", quarters(rng) * 0.25);
}

void Seal(XDO_dBHandler& h, int version) {
  h.SetNumberByName("VER", version);
  h.SetRawByName("CHK", ChecksumOfBuffer(h));
}

orvex::CreateOptions StructuralOptions() {
  orvex::CreateOptions options;
  options.StructuralIndex = true;
  return options;
}

std::string MakeTable(const TempDir& dir, int initial, std::mt19937& rng) {
  const std::string path = dir.file("plat.dbf");
  orvex::CreateTable(path,
                     {{"CODE", 'C', kCodeLength},
                      {"NAME", 'C', kNameLength},
                      {"SUM", 'N', 12, 2},
                      {"VER", 'N', 6},
                      {"CHK", 'C', 8}},
                     StructuralOptions());
  XDO_dBHandler h(path, false, true);
  std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&h, "plat.cdx", true);
  for (const TagDef& t : kTags) cdx->AddTag(t.name, t.key, false, !t.descending, t.cond);
  h.AddIndexFile(std::move(cdx));
  for (int i = 0; i < initial; ++i) {
    h.BlankRecord();
    FillRandomFields(h, rng);
    Seal(h, 0);
    h.Append();
  }
  return path;
}

// One workstation: its own handler on the shared table, the edits it made
// (versions it added, per record) and the record it holds locked for an edit
// not yet posted.
class Workstation {
 public:
  // strict: nobody else writes while this side browses, so the order and
  // the FOR condition can be checked on what it sees.
  Workstation(const std::string& path, std::uint32_t seed, const char* masterTag, bool strict)
      : h_(path, true, true), rng_(seed), strict_(strict) {
    h_.OpenIndexes("plat.cdx", masterTag);
  }

  XDO_dBHandler& Handler() { return h_; }
  int Held() const { return held_; }
  const std::map<int, int>& Edits() const { return edits_; }
  int Appended() const { return appended_; }
  int Refusals() const { return refusals_; }

  // One operation. With an edit open: post it or keep it open. Otherwise an
  // append, an edit (posted at once or left open), a delete, a recall, or a
  // look through the master tag. contested (0: none) is a record another
  // operator has open, which this one now and then tries to edit too. A
  // record whose lock is refused is left alone; refusalExpected(record) is
  // asked whether the refusal was right.
  void Step(int contested, const std::function<bool(int)>& refusalExpected) {
    std::uniform_int_distribution<int> pct(0, 99);
    if (held_ != 0) {
      if (pct(rng_) < 60) Post();
      return;
    }
    const int roll = pct(rng_);
    if (roll < 25) {
      h_.BlankRecord();
      FillRandomFields(h_, rng_);
      Seal(h_, 0);
      h_.Append();
      ++appended_;
      EXPECT_EQ(h_.RecNo(), h_.RecordCount());
      // Only a FOR condition can leave a new record outside the view.
      EXPECT_EQ(h_.OutsideView(), !ModelPasses(TagIndex(h_.MasterTagName()), h_));
      return;
    }
    if (roll < 90) {
      h_.RefreshHeader();
      std::uniform_int_distribution<int> pick(1, h_.RecordCount());
      const int r = contested != 0 && pct(rng_) < 30 ? contested : pick(rng_);
      h_.GoTo(r);
      if (!h_.LockRecord()) {
        ++refusals_;
        EXPECT_TRUE(refusalExpected(r)) << "lock of record " << r << " refused with nobody holding it";
        return;
      }
      h_.GoTo(r);  // read again under the lock: the other side may have written it
      CheckIntact(r);
      const int version = static_cast<int>(h_.NumberByName("VER")) + 1;
      if (roll < 60) {  // an edit that changes keys
        FillRandomFields(h_, rng_);
        Seal(h_, version);
        held_ = r;
        ++edits_[r];
        if (pct(rng_) < 50) Post();
        return;
      }
      Seal(h_, version);
      ++edits_[r];
      if (h_.IsDeleted()) {
        h_.RecallRecord();
      } else if (roll < 78) {
        h_.DeleteRecord();
      } else {
        h_.WriteRecord(r);  // a recall of a live record: only the version changes
      }
      h_.ReleaseLock();
      return;
    }
    Browse();
  }

  void CheckIntact(int r) {
    EXPECT_EQ(h_.RawByName("CHK"), ChecksumOfBuffer(h_)) << "record " << r << " torn";
  }

 private:
  void Post() {
    h_.WriteRecord(held_);
    h_.ReleaseLock();
    held_ = 0;
  }

  // A few steps along the master tag (or another tag, sometimes after a
  // flush that reloads the tag's path): keys never go down, and a FOR tag
  // shows only records passing it. Then a look-up of a record's code: the
  // first record holding it, as the other side may just have written it.
  void Browse() {
    std::uniform_int_distribution<std::size_t> tag(0, std::size(kTags) - 1);
    std::uniform_int_distribution<int> quarter(0, 3);
    if (quarter(rng_) == 0) h_.SelectTag(kTags[tag(rng_)].name, true);
    if (quarter(rng_) == 0) h_.Flush();
    h_.GoTo(XDO_dBaseDBF::kFirst);
    if (!strict_) {
      // Another process may be writing: just move (a record read without
      // its lock may be half written).
      for (int n = 0; n < 8 && !h_.Eof(); ++n) h_.Skip(1);
      return;
    }
    for (int n = 0; n < 8 && !h_.Eof() && !h_.Bof(); ++n) {
      const std::string before = h_.MasterTag()->CurrentKey().AsText();
      CheckIntact(h_.RecNo());
      EXPECT_FALSE(h_.IsDeleted());
      const std::size_t t = TagIndex(h_.MasterTagName());
      EXPECT_TRUE(ModelPasses(t, h_)) << h_.MasterTagName() << " shows record " << h_.RecNo();
      h_.Skip(1);
      if (h_.Eof()) break;
      const std::string after = h_.MasterTag()->CurrentKey().AsText();
      if (kTags[t].descending) {
        EXPECT_GE(before, after) << h_.MasterTagName();
      } else {
        EXPECT_LE(before, after) << h_.MasterTagName();
      }
    }

    h_.RefreshHeader();
    const int r = std::uniform_int_distribution<int>(1, h_.RecordCount())(rng_);
    h_.GoTo(r);
    const std::string code = TrimRight(h_.RawByName("CODE"));
    if (code.empty()) return;
    const std::int64_t first = h_.FindInTag("CODE", code);
    ASSERT_GE(first, 1) << code;
    ASSERT_LE(first, r) << code;
    h_.GoTo(static_cast<int>(first));
    EXPECT_EQ(TrimRight(h_.RawByName("CODE")), code) << "record " << first;
    for (int q = 1; q < first; q += 97) {  // a sample of the records before it
      h_.GoTo(q);
      EXPECT_NE(TrimRight(h_.RawByName("CODE")), code) << "record " << q << " comes first";
    }
  }

  XDO_dBHandler h_;
  std::mt19937 rng_;
  bool strict_;
  std::map<int, int> edits_;
  int held_ = 0;
  int appended_ = 0;
  int refusals_ = 0;
};

struct ModelKey {
  std::string key;
  int rec;
  bool operator<(const ModelKey& o) const { return key != o.key ? key < o.key : rec < o.rec; }
  bool operator==(const ModelKey& o) const { return key == o.key && rec == o.rec; }
};

std::ostream& operator<<(std::ostream& out, const ModelKey& k) {
  out << k.rec << ":";
  for (const char c : k.key) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
    out << hex;
  }
  return out;
}

// Everything the run must leave behind. expectedVersion: per record, the
// edits both sides made to it (absent: none); expectedCount: all records.
void VerifyFinalTable(const std::string& path, int expectedCount, const std::map<int, int>& expectedVersion) {
  XDO_dBHandler h(path, true, false);
  ASSERT_EQ(h.RecordCount(), expectedCount);
  ASSERT_EQ(h.OpenIndexes("plat.cdx", ""), 0);
  auto* cdx = dynamic_cast<XDobjCDXFile*>(h.IndexFile(1));
  ASSERT_NE(cdx, nullptr);
  EXPECT_EQ(orvex::CheckCdxFile(*cdx, h), "");

  // The model: each tag's keys from the final records, in key order.
  std::vector<ModelKey> model[std::size(kTags)];
  for (int r = 1; r <= h.RecordCount(); ++r) {
    h.GoTo(r);
    ASSERT_EQ(h.RecNo(), r);
    EXPECT_EQ(h.RawByName("CHK"), ChecksumOfBuffer(h)) << "record " << r << " torn";
    const auto it = expectedVersion.find(r);
    EXPECT_EQ(static_cast<int>(h.NumberByName("VER")), it == expectedVersion.end() ? 0 : it->second)
        << "record " << r << " lost an edit";
    for (std::size_t t = 0; t < std::size(kTags); ++t) {
      if (ModelPasses(t, h)) model[t].push_back({ModelKeyOf(t, h), r});
    }
  }
  // Numbers: the encoded keys must order as the values do.
  std::vector<std::pair<double, int>> byValue;
  for (int r = 1; r <= h.RecordCount(); ++r) {
    h.GoTo(r);
    byValue.emplace_back(h.NumberByName("SUM"), r);
  }
  std::sort(byValue.begin(), byValue.end());
  // A descending tag walks its ascending order backwards, equal keys too.
  for (std::size_t t = 0; t < std::size(kTags); ++t) {
    std::sort(model[t].begin(), model[t].end());
    if (kTags[t].descending) std::reverse(model[t].begin(), model[t].end());
  }
  for (std::size_t i = 0; i < byValue.size(); ++i) ASSERT_EQ(model[2][i].rec, byValue[i].second) << i;

  h.UseDeleted = true;
  for (std::size_t t = 0; t < std::size(kTags); ++t) {
    SCOPED_TRACE(kTags[t].name);
    h.SelectTag(kTags[t].name, false);
    std::vector<ModelKey> walked;
    for (h.GoTo(XDO_dBaseDBF::kFirst); !h.Eof() && !h.Bof(); h.GoTo(XDO_dBaseDBF::kNext)) {
      walked.push_back({h.MasterTag()->CurrentKey().AsText(), h.RecNo()});
      if (walked.size() > model[t].size()) break;
    }
    EXPECT_EQ(walked, model[t]);
    std::vector<int> backward;
    for (h.GoTo(XDO_dBaseDBF::kLast); !h.Eof() && !h.Bof(); h.GoTo(XDO_dBaseDBF::kPrevious)) {
      backward.push_back(h.RecNo());
      if (backward.size() > model[t].size()) break;
    }
    std::vector<int> expected;
    for (auto k = model[t].rbegin(); k != model[t].rend(); ++k) expected.push_back(k->rec);
    EXPECT_EQ(backward, expected);
  }
}

TEST(HandlerMixedRun, TwoHandlesInterleavedKeepTheIndexAndEveryEdit) {
  constexpr int kInitial = 300;
  constexpr int kSteps = 3000;
  TempDir dir;
  std::mt19937 rng(20261230);
  const std::string path = MakeTable(dir, kInitial, rng);
  Workstation a(path, 1, "CODE", true);
  Workstation b(path, 2, "UNAME", true);
  std::bernoulli_distribution pickA(0.5);
  for (int step = 0; step < kSteps; ++step) {
    const bool first = pickA(rng);
    Workstation& self = first ? a : b;
    const Workstation& other = first ? b : a;
    self.Step(other.Held(), [&other](int r) { return other.Held() == r; });
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "stopped at step " << step;
      return;
    }
  }
  for (Workstation* w : {&a, &b}) {
    while (w->Held() != 0) w->Step(0, [](int) { return false; });
  }
  EXPECT_GT(a.Refusals() + b.Refusals(), 0) << "no edit was ever open while the other side wanted its record";

  std::map<int, int> versions = a.Edits();
  for (const auto& [r, n] : b.Edits()) versions[r] += n;
  const int count = kInitial + a.Appended() + b.Appended();
  VerifyFinalTable(path, count, versions);
}

// --- two processes ---

using orvex::test::ExitCodeOf;
using orvex::test::Spawn;

// A child's report: appended count, then "record edits" lines.
void WriteReport(const std::string& file, const Workstation& w) {
  std::ofstream out(file);
  out << w.Appended() << "\n";
  for (const auto& [r, n] : w.Edits()) out << r << " " << n << "\n";
}

int ReadReport(const std::string& file, std::map<int, int>& versions) {
  std::ifstream in(file);
  int appended = -1;
  in >> appended;
  int r = 0;
  int n = 0;
  while (in >> r >> n) versions[r] += n;
  return appended;
}

TEST(HandlerMixedRun, TwoProcessesKeepTheIndexAndEveryEdit) {
  constexpr int kInitial = 200;
  constexpr int kStepsEach = 700;
  TempDir dir;
  std::mt19937 rng(777);
  const std::string path = MakeTable(dir, kInitial, rng);

  int startPipe[2];
  ASSERT_EQ(::pipe(startPipe), 0);
  const char* masters[] = {"SUMK", "CODE"};
  pid_t children[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    children[i] = Spawn([&, i] {
      ::close(startPipe[1]);
      Workstation w(path, static_cast<std::uint32_t>(100 + i), masters[i], false);
      char c = 0;
      if (::read(startPipe[0], &c, 1) != 0) return 4;  // released when the parent closes its end
      for (int step = 0; step < kStepsEach; ++step) {
        // Any record may be held by the other process.
        w.Step(0, [](int) { return true; });
        if (::testing::Test::HasFailure()) return 5;
        // A short pause between operations, as between an operator's
        // entries, so the two interleave rather than run in turn.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
      while (w.Held() != 0) w.Step(0, [](int) { return true; });
      WriteReport(dir.file(std::string("report") + static_cast<char>('0' + i)), w);
      return 0;
    });
    ASSERT_GT(children[i], 0);
  }
  ::close(startPipe[0]);
  ::close(startPipe[1]);  // both start now
  for (int i = 0; i < 2; ++i) ASSERT_EQ(ExitCodeOf(children[i]), 0) << "child " << i;

  std::map<int, int> versions;
  int count = kInitial;
  for (int i = 0; i < 2; ++i) {
    const int appended = ReadReport(dir.file(std::string("report") + static_cast<char>('0' + i)), versions);
    ASSERT_GE(appended, 0);
    count += appended;
  }
  VerifyFinalTable(path, count, versions);
}

}  // namespace
