// orvex-dbf's index commands on hostile CDX files made here from a small
// table of this program's own: files cut at many lengths, node links that
// loop or repeat, key counts and key lengths beyond their page, roots and
// tag headers outside the file, garbage in the tag directory, expressions
// that do not compile. Every command that reads the index runs under a time
// limit and must end normally, with the tool's status and a clear message
// (or succeed where the damage leaves the keys readable); reindex may repair
// the pages, after which check passes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_create.h"
#include "engine/storage/xd6_dbf.h"
#include "tests/support/cdx_pages.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace {

using orvex::test::CopyInto;
using orvex::test::ReadFile;
using orvex::test::RunOrvexDbf;
using orvex::test::TempDir;
using orvex::test::ToolResult;
using orvex::test::WriteFile;

constexpr int kRecords = 400;
constexpr int kTimeLimit = 60;

// t.dbf with NAME C10 and SUMMA N10.2; t.cdx with NAME (NAME, two levels)
// and SUMMA (SUMMA FOR SUMMA>0).
void MakeTable(const TempDir& dir) {
  const std::string path = dir.file("t.dbf");
  orvex::CreateOptions options;
  options.StructuralIndex = true;
  orvex::CreateTable(path, {{"NAME", 'C', 10}, {"SUMMA", 'N', 10, 2}}, options);
  XDO_dBaseFld table(path, false, true);
  for (int i = 0; i < kRecords; ++i) {
    table.BlankRecord();
    table.SetTextByName("NAME", "N" + std::to_string((i * 7919) % kRecords));
    table.SetNumberByName("SUMMA", (i % 20) - 5.5);
    table.Append();
  }
  std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&table, "t.cdx", true);
  cdx->AddTag("NAME", "NAME", false, true, "");
  cdx->AddTag("SUMMA", "SUMMA", false, true, "SUMMA>0");
}

// Places of the NAME tag (its root is interior; firstChild is a leaf).
using Places = orvex::test::CdxTagPages;

Places FindPlaces(const std::string& dbf) {
  return orvex::test::FindCdxTagPages(dbf, "t.cdx", "NAME");
}

// Offsets inside an interior node of NAME (key length 10).
std::size_t ChildPointer(std::int64_t node, int entry) {
  return static_cast<std::size_t>(node) + orvex::kCdxNodeHeader + static_cast<std::size_t>(entry) * 18 + 14;
}

void SetLE16(std::string& b, std::int64_t at, std::uint16_t v) {
  orvex::PutLE16(b.data() + at, v);
}
void SetLE32(std::string& b, std::int64_t at, std::uint32_t v) {
  orvex::PutLE32(b.data() + at, v);
}
void SetBE32(std::string& b, std::size_t at, std::uint32_t v) {
  orvex::PutBE32(b.data() + at, v);
}

// Appends a chain of interior nodes, each with two entries pointing to the
// next, the last one's to leaf: 2^depth paths end at that one leaf. The
// chain's first page.
std::uint32_t AppendSharedChain(std::string& b, std::int64_t leaf, int depth) {
  const std::int64_t first = static_cast<std::int64_t>(b.size());
  for (int level = 0; level < depth; ++level) {
    std::string page(orvex::kCdxPageSize, ' ');
    const std::uint32_t next = level + 1 < depth
                                   ? static_cast<std::uint32_t>(first + (level + 1) * orvex::kCdxPageSize)
                                   : static_cast<std::uint32_t>(leaf);
    auto* p = reinterpret_cast<std::uint8_t*>(page.data());
    orvex::PutNodeHeader(p, orvex::kCdxInterior, 2, -1, -1);
    orvex::PutInteriorEntry(p, 0, 10, ' ', "N99", 1, next);
    orvex::PutInteriorEntry(p, 1, 10, ' ', "N99", 1, next);
    b += page;
  }
  return static_cast<std::uint32_t>(first);
}

struct Hostile {
  const char* what;
  std::function<void(std::string&, const Places&)> apply;
  // keys NAME must fail with "Index file ... is corrupted"; else it may also
  // succeed (the damage lies where a walk does not look).
  bool walkFails;
  // reindex rebuilds the pages (sound tag headers), after which check passes;
  // otherwise it refuses the file with status 1 and leaves it as it was.
  bool repaired;
};

// Damage to the nodes of the NAME tree.
const Hostile kHostileNodes[] = {
    {"a leaf whose right neighbour is itself",
     [](std::string& b, const Places& p) {
       SetLE32(b, p.firstChild + 8, static_cast<std::uint32_t>(p.firstChild));
     },
     false, true},
    {"leaves whose neighbours loop between two pages",
     [](std::string& b, const Places& p) {
       SetLE32(b, p.firstChild + 4, static_cast<std::uint32_t>(p.firstChild + 512));
       SetLE32(b, p.firstChild + 8, static_cast<std::uint32_t>(p.firstChild + 512));
     },
     false, true},
    {"a root whose child is the root itself",
     [](std::string& b, const Places& p) {
       SetBE32(b, ChildPointer(p.root, 1), static_cast<std::uint32_t>(p.root));
     },
     true, true},
    {"a root whose children all lead to one leaf through a long shared chain",
     [](std::string& b, const Places& p) {
       const std::uint32_t chain = AppendSharedChain(b, p.firstChild, 40);
       SetBE32(b, ChildPointer(p.root, 0), chain);
     },
     true, true},
    {"a child pointer outside the file",
     [](std::string& b, const Places& p) { SetBE32(b, ChildPointer(p.root, 1), 0x7FFFFE00u); }, true, true},
    {"a child pointer that is not a page position",
     [](std::string& b, const Places& p) {
       SetBE32(b, ChildPointer(p.root, 1), static_cast<std::uint32_t>(p.root + 3));
     },
     true, true},
    {"an interior key count larger than the page",
     [](std::string& b, const Places& p) { SetLE16(b, p.root + 2, 0xFFFF); }, true, true},
    {"a leaf key count larger than the page",
     [](std::string& b, const Places& p) { SetLE16(b, p.firstChild + 2, 0xFFFF); }, true, true},
    {"a leaf with zero bytes per entry",
     [](std::string& b, const Places& p) { b[static_cast<std::size_t>(p.firstChild) + 23] = 0; }, true, true},
    {"leaf counts that claim more bytes than the key holds",
     [](std::string& b, const Places& p) {
       b[static_cast<std::size_t>(p.firstChild) + 18] = '\xFF';  // duplicate mask
       b[static_cast<std::size_t>(p.firstChild) + 19] = '\xFF';  // trailing mask
       b[static_cast<std::size_t>(p.firstChild) + 21] = 0;       // duplicate bits
     },
     false, true},
    {"node attributes beyond the four kinds",
     [](std::string& b, const Places& p) { SetLE16(b, p.firstChild, 0x1234); }, true, true},
};

// Damage to tag headers and the tag directory.
const Hostile kHostileHeaders[] = {
    {"a root outside the file", [](std::string& b, const Places& p) { SetLE32(b, p.header, 0x7FFFFE00u); },
     true, false},
    {"a root that is not a page position",
     [](std::string& b, const Places& p) { SetLE32(b, p.header, static_cast<std::uint32_t>(p.root + 6)); },
     true, false},
    {"a key length beyond the largest a tag may have",
     [](std::string& b, const Places& p) { SetLE16(b, p.header + 12, 241); }, true, false},
    {"a key length of zero", [](std::string& b, const Places& p) { SetLE16(b, p.header + 12, 0); }, true,
     false},
    {"a tag header position outside the file in the directory",
     [](std::string& b, const Places&) {
       // The directory's root leaf at 1024: first entry (3 bytes, record
       // number in the low 16 bits) names the header; a page far beyond.
       b[1024 + 24] = '\x00';
       b[1024 + 25] = '\xFE';
     },
     true, false},
    {"a tag header position inside the directory header",
     [](std::string& b, const Places&) {
       b[1024 + 24] = '\x00';
       b[1024 + 25] = '\x00';
     },
     true, false},
    {"a directory leaf key count larger than the page",
     [](std::string& b, const Places&) { SetLE16(b, 1024 + 2, 0x4000); }, true, false},
    {"a directory root outside the file", [](std::string& b, const Places&) { SetLE32(b, 0, 0x00FFFE00u); },
     true, false},
    {"garbage tag names in the directory",
     [](std::string& b, const Places&) {
       for (std::size_t i = 1024 + 500; i < 1024 + 512; ++i) b[i] = '\x01';
     },
     false, true},
    {"a key expression that does not compile",
     [](std::string& b, const Places& p) {
       const std::string expr = "NAME+(";
       std::copy(expr.begin(), expr.end(), b.begin() + p.header + 512);
       b[static_cast<std::size_t>(p.header) + 512 + expr.size()] = '\0';
     },
     false, false},
    {"a key expression of garbage bytes",
     [](std::string& b, const Places& p) {
       for (std::size_t i = 0; i < 40; ++i)
         b[static_cast<std::size_t>(p.header) + 512 + i] = static_cast<char>(0x80 + i);
     },
     false, false},
};

bool Ended(const ToolResult& r) {
  return r.status == 0 || r.status == 1;
}

// The message of a refused file: the tool's prefix and a sentence.
bool ClearRefusal(const ToolResult& r) {
  return r.err.rfind("orvex-dbf: ", 0) == 0 && r.err.size() > std::string("orvex-dbf: ").size() + 10;
}

bool IsCheckFault(const std::string& out) {
  return out.find("Tag ") != std::string::npos || out.find("directory: ") != std::string::npos ||
         out.find(" is corrupted") != std::string::npos;
}

// Runs every command that reads the index on dbf and checks how each ended.
void RunIndexCommands(const std::string& dbf) {
  const std::vector<std::vector<std::string>> commands = {
      {"tags", dbf},
      {"keys", dbf, "NAME"},
      {"keys", dbf, "SUMMA"},
      {"dump", dbf, "--tag", "NAME"},
      {"dump", dbf, "--tag", "NAME", "--range", "N1", "N3"},
      {"dump", dbf, "--tag", "SUMMA", "--range", "1", "7"},
  };
  for (const std::vector<std::string>& args : commands) {
    const ToolResult r = RunOrvexDbf(args, kTimeLimit);
    SCOPED_TRACE(args[0] + (args.size() > 2 ? " " + args[2] : ""));
    EXPECT_TRUE(Ended(r)) << "status " << r.status << "\n" << r.err;
    if (r.status == 1) {
      EXPECT_TRUE(ClearRefusal(r)) << r.err;
    }
  }
  const ToolResult check = RunOrvexDbf({"check", dbf}, kTimeLimit);
  EXPECT_TRUE(Ended(check)) << "check status " << check.status << "\n" << check.err;
  if (check.status == 1) {
    EXPECT_TRUE(IsCheckFault(check.out) || ClearRefusal(check)) << check.out << check.err;
  }
}

class HostileCdx : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    made_ = new TempDir;
    MakeTable(*made_);
    places_ = FindPlaces(made_->file("t.dbf"));
  }
  static void TearDownTestSuite() {
    delete made_;
    made_ = nullptr;
  }
  // A copy of the table with the index bytes given; the table's path.
  static std::string Install(const TempDir& dir, const std::string& cdx) {
    const std::string dbf = CopyInto(made_->file("t.dbf"), dir);
    WriteFile(dir.file("t.cdx"), cdx);
    return dbf;
  }
  static void RunAll(const Hostile* begin, const Hostile* end);
  static TempDir* made_;
  static Places places_;
};

TempDir* HostileCdx::made_ = nullptr;
Places HostileCdx::places_;

// Runs the commands on each damaged copy; then reindex repairs the copy or
// refuses it unchanged.
void HostileCdx::RunAll(const Hostile* begin, const Hostile* end) {
  const std::string sound = ReadFile(made_->file("t.cdx"));
  for (const Hostile* it = begin; it != end; ++it) {
    const Hostile& hostile = *it;
    SCOPED_TRACE(hostile.what);
    TempDir dir;
    std::string bytes = sound;
    hostile.apply(bytes, places_);
    const std::string dbf = Install(dir, bytes);
    RunIndexCommands(dbf);
    if (hostile.walkFails) {
      const ToolResult keys = RunOrvexDbf({"keys", dbf, "NAME"}, kTimeLimit);
      EXPECT_EQ(keys.status, 1) << keys.out;
      EXPECT_NE(keys.err.find("Index file " + dir.file("t.cdx") + " is corrupted"), std::string::npos)
          << keys.err;
    }
    const ToolResult reindex = RunOrvexDbf({"reindex", dbf}, kTimeLimit);
    if (hostile.repaired) {
      EXPECT_EQ(reindex.status, 0) << reindex.err;
      const ToolResult check = RunOrvexDbf({"check", dbf}, kTimeLimit);
      EXPECT_EQ(check.status, 0) << check.out;
    } else {
      EXPECT_EQ(reindex.status, 1) << reindex.out;
      EXPECT_TRUE(ClearRefusal(reindex)) << reindex.err;
      EXPECT_TRUE(ReadFile(dir.file("t.cdx")) == bytes)
          << "a refused reindex must leave the file as it was: " << reindex.err;
    }
  }
}

TEST_F(HostileCdx, DamagedNodesEndEveryCommandWithAClearMessage) {
  RunAll(std::begin(kHostileNodes), std::end(kHostileNodes));
}

TEST_F(HostileCdx, DamagedHeadersAndDirectoryEndEveryCommandWithAClearMessage) {
  RunAll(std::begin(kHostileHeaders), std::end(kHostileHeaders));
}

TEST_F(HostileCdx, FilesCutAtAnyLengthEndEveryCommandWithAClearMessage) {
  const std::string sound = ReadFile(made_->file("t.cdx"));
  const std::size_t size = sound.size();
  const std::size_t root = static_cast<std::size_t>(places_.root);
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{511}, std::size_t{512},
                             std::size_t{513}, std::size_t{1023}, std::size_t{1100}, std::size_t{1536},
                             std::size_t{2600}, root, root + 300, size / 2, size - 512, size - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    TempDir dir;
    const std::string bytes = sound.substr(0, length);
    const std::string dbf = Install(dir, bytes);
    RunIndexCommands(dbf);
    const ToolResult reindex = RunOrvexDbf({"reindex", dbf}, kTimeLimit);
    EXPECT_TRUE(Ended(reindex)) << "status " << reindex.status << "\n" << reindex.err;
    if (reindex.status == 0) {
      EXPECT_EQ(RunOrvexDbf({"check", dbf}, kTimeLimit).status, 0);
    } else {
      EXPECT_TRUE(ClearRefusal(reindex)) << reindex.err;
      EXPECT_TRUE(ReadFile(dir.file("t.cdx")) == bytes);
    }
  }
}

}  // namespace
