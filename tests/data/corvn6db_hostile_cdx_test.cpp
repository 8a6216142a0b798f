// The record set on hostile CDX files: a client table whose index pages were
// damaged (links that loop or repeat, counts beyond the page, roots outside
// the file, files cut short) is opened with a tag active and navigated from
// end to end both ways and searched. Each damage gives a clear error (or,
// where the walk never meets it, a normal walk), never a crash or a walk
// without end.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/storage/xd6_bytes.h"
#include "tests/data/recordset_fixture.h"
#include "tests/support/cdx_pages.h"

namespace {

using namespace orvex::test;

constexpr int kRows = 300;
// A sound walk of kRows records never takes more steps than this.
constexpr int kMaxSteps = 2 * kRows;

std::vector<ClientRow> ManyClients() {
  std::vector<ClientRow> rows;
  for (int i = 0; i < kRows; ++i) {
    const int k = (i * 37) % kRows;
    rows.push_back({"Client " + std::to_string(k), std::to_string(770100000000LL + k), k * 1.5, "20240101",
                    i % 2 == 0, ""});
  }
  return rows;
}

// The INN tag's header and root, and the root's first child.
using InnPages = orvex::test::CdxTagPages;

InnPages FindInnPages(const TempDir& dir) {
  return orvex::test::FindCdxTagPages(dir.file("klient.dbf"), "klient.cdx", "INN");
}

// Offset of the child pointer of interior entry i of the INN tag (key 12).
std::size_t ChildPointer(std::int64_t node, int i) {
  return static_cast<std::size_t>(node) + orvex::kCdxNodeHeader + static_cast<std::size_t>(i) * 20 + 16;
}

struct Damage {
  const char* what;
  std::function<void(std::string&, const InnPages&)> apply;
  bool fails;  // opening or navigating in INN order fails
};

const Damage kDamages[] = {
    {"a child pointing to its own node",
     [](std::string& b, const InnPages& p) {
       orvex::PutBE32(b.data() + ChildPointer(p.root, 1), static_cast<std::uint32_t>(p.root));
     },
     true},
    {"every child of the root sharing one chain to the first leaf",
     [](std::string& b, const InnPages& p) {
       // 40 interior pages, each with two entries to the next: 2^40 paths.
       const std::int64_t first = static_cast<std::int64_t>(b.size());
       for (int level = 0; level < 40; ++level) {
         std::string page(orvex::kCdxPageSize, ' ');
         auto* at = reinterpret_cast<std::uint8_t*>(page.data());
         const std::int64_t next = level < 39 ? first + (level + 1) * orvex::kCdxPageSize : p.firstChild;
         orvex::PutNodeHeader(at, orvex::kCdxInterior, 2, -1, -1);
         for (int e = 0; e < 2; ++e) {
           orvex::PutInteriorEntry(at, e, 12, ' ', "999999999999", 1, static_cast<std::uint32_t>(next));
         }
         b += page;
       }
       orvex::PutLE16(b.data() + p.root + 2, 2);
       for (int e = 0; e < 2; ++e) {
         orvex::PutBE32(b.data() + ChildPointer(p.root, e), static_cast<std::uint32_t>(first));
       }
     },
     true},
    {"a root key count beyond the page",
     [](std::string& b, const InnPages& p) { orvex::PutLE16(b.data() + p.root + 2, 0x7FFF); }, true},
    {"a leaf key count beyond the page",
     [](std::string& b, const InnPages& p) { orvex::PutLE16(b.data() + p.firstChild + 2, 0x7FFF); }, true},
    {"a root outside the file",
     [](std::string& b, const InnPages& p) { orvex::PutLE32(b.data() + p.header, 0x7FFFFE00u); }, true},
    {"a file cut inside the INN tree",
     [](std::string& b, const InnPages& p) { b.resize(static_cast<std::size_t>(p.root) + 100); }, true},
    {"a file cut inside its directory", [](std::string& b, const InnPages&) { b.resize(700); }, true},
    {"leaf neighbours looping back to the leaf",
     [](std::string& b, const InnPages& p) {
       orvex::PutLE32(b.data() + p.firstChild + 4, static_cast<std::uint32_t>(p.firstChild));
       orvex::PutLE32(b.data() + p.firstChild + 8, static_cast<std::uint32_t>(p.firstChild));
     },
     false},
};

// Walks the record set both ways and searches; the steps taken.
int Navigate(TCorvaneDataSet& ds) {
  int steps = 0;
  for (ds.First(); !ds.Eof() && steps < kMaxSteps; ds.Next()) ++steps;
  for (ds.Last(); !ds.Bof() && steps < 2 * kMaxSteps; ds.Prior()) ++steps;
  ds.Find("7701000001", false, true);
  ds.Find("770100000005", true, false);
  return steps;
}

TEST(RecordSetHostileCdx, DamagedIndexGivesAClearErrorAndNeverAnEndlessWalk) {
  TempDir made;
  MakeClientTable(made, ManyClients());
  const InnPages pages = FindInnPages(made);
  const std::string sound = ReadFile(made.file("klient.cdx"));
  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.what);
    TempDir dir;
    CopyInto(made.file("klient.dbf"), dir);
    CopyInto(made.file("klient.fpt"), dir);
    std::string bytes = sound;
    damage.apply(bytes, pages);
    WriteFile(dir.file("klient.cdx"), bytes);
    int steps = 0;
    const std::string error = ErrorOf([&] {
      std::unique_ptr<TCorvaneDataSet> ds = OpenClients(dir);
      ds->SetIndexName("INN");
      steps = Navigate(*ds);
      ds->SetIndexName("NAME");
      steps = Navigate(*ds);
    });
    if (damage.fails) {
      // The engine's refusal, or the record set's own message for a move
      // that failed while it fetched records.
      const std::string corrupted = "Index file " + dir.file("klient.cdx") + " is corrupted";
      EXPECT_TRUE(error == corrupted || error == "Record request beyond range of table") << error;
    } else {
      EXPECT_EQ(error, "(no error)");
      EXPECT_EQ(steps, 2 * kRows);
    }
  }
}

}  // namespace
