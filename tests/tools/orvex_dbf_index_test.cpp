// orvex-dbf's index commands run as a program: keys and tags on CDX files
// other xBase programs wrote, against their reference dumps; check on sound
// files and on copies with damaged trees (every run under a time limit, so a
// loop or a crash fails the test); reindex keeping definitions, records and
// keys, and refused while another process holds the table.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_create.h"
#include "engine/storage/xd6_dbf.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace {

using orvex::test::CopyInto;
using orvex::test::ReadFile;
using orvex::test::RunOrvexDbf;
using orvex::test::SharedFixture;
using orvex::test::TempDir;
using orvex::test::TextLines;
using orvex::test::ToolResult;
using orvex::test::WriteFile;

// --- reference dumps ---------------------------------------------------------

// One tag of a *.dump.txt file: its definition and its key lines
// ("recno<TAB>hex"), in walk order.
struct DumpTag {
  std::string name, key, cond, type;
  int length = 0;
  bool descending = false;
  bool unique = false;
  std::vector<std::string> keys;
};

std::string After(const std::string& line, const std::string& label) {
  return line.size() > label.size() ? line.substr(label.size()) : std::string();
}

std::vector<DumpTag> ReadDump(const std::string& table) {
  std::vector<DumpTag> tags;
  for (const std::string& line : TextLines(ReadFile(SharedFixture("xbase-cdx/" + table + ".dump.txt")))) {
    if (line.rfind("TAG ", 0) == 0) {
      tags.emplace_back();
      tags.back().name = After(line, "TAG ");
    } else if (tags.empty() || line.rfind("END ", 0) == 0 || line.rfind("KEYCOUNT ", 0) == 0) {
      continue;
    } else if (line.rfind("KEY ", 0) == 0) {
      tags.back().key = After(line, "KEY ");
    } else if (line.rfind("FOR ", 0) == 0) {
      tags.back().cond = After(line, "FOR ");
    } else if (line.rfind("TYPE ", 0) == 0) {
      tags.back().type = After(line, "TYPE ");
    } else if (line.rfind("LEN ", 0) == 0) {
      tags.back().length = std::stoi(After(line, "LEN "));
    } else if (line.rfind("DESCENDING ", 0) == 0) {
      tags.back().descending = After(line, "DESCENDING ") == "T";
    } else if (line.rfind("UNIQUE ", 0) == 0) {
      tags.back().unique = After(line, "UNIQUE ") == "T";
    } else if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
      tags.back().keys.push_back(line);
    }
  }
  return tags;
}

// The other program's UPPER() leaves the CP866 letter ё (0xF1) in lower case
// where this program's upper-cases it: an upper-cased key holding it is not
// the key this program computes for its record.
bool KeysDifferHere(const DumpTag& tag) {
  if (tag.key.find("UPPER(") == std::string::npos) return false;
  for (const std::string& line : tag.keys) {
    const std::string hex = line.substr(line.find('\t') + 1);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      if (hex.compare(i, 2, "F1") == 0) return true;
    }
  }
  return false;
}

// --- tags output ---------------------------------------------------------------

struct TagLine {
  std::string name, key, cond, type, length, unique, descending, root;
};

// "tag N key: K for: F type: T length: L unique: U descending: D root: R";
// the fixed items are taken from the right, so expressions may hold blanks.
TagLine ParseTagLine(const std::string& line) {
  TagLine t;
  std::string rest = line;
  auto take = [&rest](const std::string& label) {
    const std::size_t at = rest.rfind(" " + label + ": ");
    if (at == std::string::npos) return std::string("(missing)");
    const std::string value = rest.substr(at + label.size() + 3);
    rest.erase(at);
    return value;
  };
  t.root = take("root");
  t.descending = take("descending");
  t.unique = take("unique");
  t.length = take("length");
  t.type = take("type");
  t.cond = take("for");
  t.key = take("key");
  t.name = rest.rfind("tag ", 0) == 0 ? rest.substr(4) : "(missing)";
  return t;
}

std::map<std::string, TagLine> Tags(const std::string& dbf) {
  const ToolResult r = RunOrvexDbf({"tags", dbf});
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, TagLine> tags;
  for (const std::string& line : TextLines(r.out)) {
    const TagLine t = ParseTagLine(line);
    tags[t.name] = t;
  }
  return tags;
}

// The lines of check output by tag: "OK NAME n" and "Tag NAME: ..." lines.
std::map<std::string, std::string> CheckLinesByTag(const std::string& out) {
  std::map<std::string, std::string> byTag;
  for (const std::string& line : TextLines(out)) {
    std::string name;
    if (line.rfind("OK ", 0) == 0) name = line.substr(3, line.rfind(' ') - 3);
    if (line.rfind("Tag ", 0) == 0) name = line.substr(4, line.find(':') - 4);
    byTag[name.empty() ? line : name] = line;
  }
  return byTag;
}

// A fixture table with its index and memo copied into a fresh directory.
struct TableCopy {
  TempDir dir;
  std::string dbf;
  explicit TableCopy(const std::string& table) {
    for (const char* ext : {".dbf", ".cdx", ".fpt"}) CopyInto(SharedFixture("xbase-cdx/" + table + ext), dir);
    dbf = dir.file(table + ".dbf");
  }
  std::string File(const std::string& ext) const { return dbf.substr(0, dbf.size() - 4) + ext; }
};

// --- keys and tags on the fixtures -----------------------------------------------

class FixtureIndex : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureIndex, KeysOfEveryTagEqualTheReferenceDump) {
  const std::string table = GetParam();
  const std::string dbf = SharedFixture("xbase-cdx/" + table + ".dbf");
  for (const DumpTag& want : ReadDump(table)) {
    SCOPED_TRACE(want.name);
    const ToolResult r = RunOrvexDbf({"keys", dbf, want.name});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(TextLines(r.out), want.keys);
  }
}

TEST_P(FixtureIndex, TagsShowTheStoredDefinitions) {
  const std::string table = GetParam();
  const std::vector<DumpTag> dump = ReadDump(table);
  const std::map<std::string, TagLine> tags = Tags(SharedFixture("xbase-cdx/" + table + ".dbf"));
  ASSERT_EQ(tags.size(), dump.size());
  for (const DumpTag& want : dump) {
    SCOPED_TRACE(want.name);
    ASSERT_TRUE(tags.count(want.name));
    const TagLine& got = tags.at(want.name);
    EXPECT_EQ(got.key, want.key);
    EXPECT_EQ(got.cond, want.cond);
    EXPECT_EQ(got.type, want.type);
    EXPECT_EQ(got.length, std::to_string(want.length));
    EXPECT_EQ(got.unique, want.unique ? "yes" : "no");
    EXPECT_EQ(got.descending, want.descending ? "yes" : "no");
    const long root = std::stol(got.root);
    EXPECT_TRUE(root >= 1024 && root % 512 == 0) << got.root;
  }
}

// Every tag is OK with the reference key count, except the upper-cased tags
// whose stored keys hold a letter this program upper-cases differently: check
// reports those, naming the tag, with status 1.
TEST_P(FixtureIndex, CheckPassesWhereThisProgramComputesTheSameKeys) {
  const std::string table = GetParam();
  const ToolResult r = RunOrvexDbf({"check", SharedFixture("xbase-cdx/" + table + ".dbf")});
  EXPECT_EQ(r.err, "");
  const std::map<std::string, std::string> lines = CheckLinesByTag(r.out);
  const std::vector<DumpTag> dump = ReadDump(table);
  EXPECT_EQ(lines.size(), dump.size()) << r.out;
  bool anyFault = false;
  for (const DumpTag& want : dump) {
    SCOPED_TRACE(want.name);
    ASSERT_TRUE(lines.count(want.name)) << r.out;
    if (KeysDifferHere(want)) {
      anyFault = true;
      EXPECT_EQ(lines.at(want.name).rfind("Tag " + want.name + ": ", 0), 0u);
    } else {
      EXPECT_EQ(lines.at(want.name), "OK " + want.name + " " + std::to_string(want.keys.size()));
    }
  }
  EXPECT_EQ(r.status, anyFault ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureIndex, ::testing::Values("empty", "small", "clients"));

// --- a table of this program's own, deep enough for interior levels ------------

constexpr int kRecords = 3000;

// t.dbf with NAME C20 (in scrambled order) and SUMMA N10.2 (negative, zero
// and positive), tags NAME on NAME and SUMMA on SUMMA FOR SUMMA>0.
void MakeTable(const TempDir& dir) {
  const std::string path = dir.file("t.dbf");
  orvex::CreateOptions options;
  options.StructuralIndex = true;
  orvex::CreateTable(path, {{"NAME", 'C', 20}, {"SUMMA", 'N', 10, 2}}, options);
  XDO_dBaseFld table(path, false, true);
  for (int i = 0; i < kRecords; ++i) {
    table.BlankRecord();
    table.SetTextByName("NAME", "NAME " + std::to_string((i * 7919) % kRecords));
    table.SetNumberByName("SUMMA", (i % 50) - 10.25);
    table.Append();
  }
  std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&table, "t.cdx", true);
  cdx->AddTag("NAME", "NAME", false, true, "");
  cdx->AddTag("SUMMA", "SUMMA", false, true, "SUMMA>0");
}

// Places in the NAME tree, found through the engine: the root, its first
// child entry, the first leaf.
struct NamePages {
  std::int64_t root = 0;
  std::size_t firstEntry = 0;  // offset of the root's first child pointer
  std::int64_t firstLeaf = 0;
};

NamePages FindNamePages(const std::string& dbf) {
  XDO_dBaseFld table(dbf, true, false);
  std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&table, "t.cdx");
  auto* tag = static_cast<XDobjCDXTag*>(cdx->FindTag("NAME"));
  NamePages pages;
  pages.root = tag->RootPosition();
  pages.firstEntry = static_cast<std::size_t>(pages.root) + orvex::kCdxNodeHeader +
                     static_cast<std::size_t>(tag->KeyLength()) + 4;
  XDobjIndexKey node;
  std::int64_t at = pages.root;
  for (tag->ReadNode(at, node); !node.IsLeaf(); tag->ReadNode(at, node)) at = node.Item(0)->Pointer;
  pages.firstLeaf = at;
  EXPECT_NE(pages.firstLeaf, pages.root) << "the NAME tree should have interior levels";
  EXPECT_NE(node.Right, -1);
  return pages;
}

struct Damage {
  const char* what;
  // Changes the CDX bytes; pages of the NAME tree are given.
  std::function<void(std::string&, const NamePages&)> apply;
  bool namesTag;     // the fault line names NAME (else any fault line)
  bool keysMayWork;  // keys NAME may still succeed
  // reindex rebuilds the file from sound tag headers, or refuses a file whose
  // tag definitions cannot be read, leaving it as it is.
  bool rebuilt;
};

void SetLE32(std::string& bytes, std::int64_t at, std::uint32_t value) {
  orvex::PutLE32(bytes.data() + at, value);
}

const Damage kDamages[] = {
    {"a flipped key byte",
     [](std::string& b, const NamePages& p) { b[static_cast<std::size_t>(p.firstLeaf) + 511] ^= 0x01; }, true,
     true, true},
    {"a broken right link",
     [](std::string& b, const NamePages& p) { SetLE32(b, p.firstLeaf + 8, orvex::kCdxNoNeighbour); }, true,
     true, true},
    {"a right link to itself",
     [](std::string& b, const NamePages& p) {
       SetLE32(b, p.firstLeaf + 8, static_cast<std::uint32_t>(p.firstLeaf));
     },
     true, true, true},
    {"a child pointing to the root",
     [](std::string& b, const NamePages& p) {
       orvex::PutBE32(b.data() + p.firstEntry, static_cast<std::uint32_t>(p.root));
     },
     true, false, true},
    {"a file cut inside its last pages", [](std::string& b, const NamePages&) { b.resize(b.size() - 700); },
     false, true, true},
    {"a file cut in half", [](std::string& b, const NamePages&) { b.resize(b.size() / 2); }, false, true,
     false},
    {"a file cut inside its directory header", [](std::string& b, const NamePages&) { b.resize(100); }, false,
     false, false},
};

bool IsFaultLine(const std::string& line) {
  return line.rfind("Tag ", 0) == 0 || line.rfind("directory: ", 0) == 0 ||
         (line.rfind("Index file ", 0) == 0 && line.find(" is corrupted") != std::string::npos);
}

TEST(IndexCheck, DamagedTreesFailNamingTheTagAndNoCommandHangs) {
  TempDir made;
  MakeTable(made);
  const ToolResult sound = RunOrvexDbf({"check", made.file("t.dbf")});
  ASSERT_EQ(sound.status, 0) << sound.out << sound.err;
  const std::vector<std::string> soundLines = TextLines(sound.out);
  ASSERT_EQ(soundLines.size(), 2u);
  EXPECT_EQ(soundLines[0], "OK NAME " + std::to_string(kRecords));
  EXPECT_EQ(soundLines[1], "OK SUMMA " + std::to_string(kRecords / 50 * 39));  // (i % 50) - 10.25 > 0
  const std::string soundNameKeys = RunOrvexDbf({"keys", made.file("t.dbf"), "NAME"}).out;
  const NamePages pages = FindNamePages(made.file("t.dbf"));

  for (const Damage& damage : kDamages) {
    SCOPED_TRACE(damage.what);
    TempDir dir;
    const std::string dbf = CopyInto(made.file("t.dbf"), dir);
    std::string bytes = ReadFile(made.file("t.cdx"));
    damage.apply(bytes, pages);
    WriteFile(dir.file("t.cdx"), bytes);

    const ToolResult check = RunOrvexDbf({"check", dbf});
    EXPECT_EQ(check.status, 1) << check.out << check.err;
    const std::map<std::string, std::string> lines = CheckLinesByTag(check.out);
    if (damage.namesTag) {
      ASSERT_TRUE(lines.count("NAME")) << check.out;
      EXPECT_TRUE(IsFaultLine(lines.at("NAME"))) << check.out;
      ASSERT_TRUE(lines.count("SUMMA")) << check.out;
      EXPECT_EQ(lines.at("SUMMA").rfind("OK SUMMA ", 0), 0u) << check.out;
    } else {
      bool anyFault = false;
      for (const std::string& line : TextLines(check.out)) anyFault = anyFault || IsFaultLine(line);
      EXPECT_TRUE(anyFault) << check.out;
    }
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"tags", dbf}, {"keys", dbf, "NAME"}, {"keys", dbf, "SUMMA"}}) {
      const ToolResult r = RunOrvexDbf(args);
      EXPECT_TRUE(r.status == 0 || r.status == 1) << args[0] << " status " << r.status << "\n" << r.err;
      if (args[0] == "keys" && args[2] == "NAME" && !damage.keysMayWork) {
        EXPECT_EQ(r.status, 1) << r.out;
      }
    }
    // A listing in a tag's order fails where the keys cannot be walked and,
    // where both succeed, lists the records of the keys in their order.
    for (const char* tag : {"NAME", "SUMMA"}) {
      SCOPED_TRACE(tag);
      const ToolResult keys = RunOrvexDbf({"keys", dbf, tag});
      const ToolResult view = RunOrvexDbf({"dump", dbf, "--tag", tag});
      EXPECT_TRUE(view.status == 0 || view.status == 1) << "dump status " << view.status << "\n" << view.err;
      if (keys.status == 1) {
        EXPECT_EQ(view.status, 1) << view.err;
      }
      if (keys.status == 0 && view.status == 0) {
        std::vector<std::string> keyRecnos, viewRecnos;
        for (const std::string& line : TextLines(keys.out))
          keyRecnos.push_back(line.substr(0, line.find('\t')));
        for (const std::string& line : TextLines(view.out)) {
          viewRecnos.push_back(line.substr(10, line.find(',') - 10));  // {"recno": N, ...
        }
        EXPECT_EQ(viewRecnos, keyRecnos);
      }
    }
    const ToolResult reindex = RunOrvexDbf({"reindex", dbf});
    if (damage.rebuilt) {
      EXPECT_EQ(reindex.status, 0) << reindex.err;
      EXPECT_EQ(RunOrvexDbf({"check", dbf}).status, 0);
      EXPECT_EQ(RunOrvexDbf({"keys", dbf, "NAME"}).out, soundNameKeys);
    } else {
      EXPECT_EQ(reindex.status, 1);
      EXPECT_NE(reindex.err.find("is corrupted"), std::string::npos) << reindex.err;
      EXPECT_EQ(ReadFile(dir.file("t.cdx")), bytes);
    }
  }
}

// --- reindex ---------------------------------------------------------------------

std::map<std::string, TagLine> TagsWithoutRoots(const std::string& dbf) {
  std::map<std::string, TagLine> tags = Tags(dbf);
  for (auto& [name, line] : tags) line.root.clear();
  return tags;
}

bool SameDefinitions(const std::map<std::string, TagLine>& a, const std::map<std::string, TagLine>& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, t] : a) {
    if (!b.count(name)) return false;
    const TagLine& u = b.at(name);
    if (t.key != u.key || t.cond != u.cond || t.type != u.type || t.length != u.length ||
        t.unique != u.unique || t.descending != u.descending) {
      return false;
    }
  }
  return true;
}

TEST(IndexReindex, RebuildKeepsDefinitionsRecordsAndKeys) {
  TableCopy copy("small");
  const std::map<std::string, TagLine> tagsBefore = TagsWithoutRoots(copy.dbf);
  const std::string dbfBefore = ReadFile(copy.dbf);
  const std::string memoBefore = ReadFile(copy.File(".fpt"));
  const std::vector<DumpTag> dump = ReadDump("small");

  const ToolResult r = RunOrvexDbf({"reindex", copy.dbf});
  ASSERT_EQ(r.status, 0) << r.err;
  std::set<std::string> reported;
  for (const std::string& line : TextLines(r.out)) reported.insert(line);
  for (const DumpTag& tag : dump) {
    EXPECT_TRUE(reported.count("reindexed " + tag.name + " " + std::to_string(tag.keys.size()))) << r.out;
  }

  EXPECT_TRUE(SameDefinitions(TagsWithoutRoots(copy.dbf), tagsBefore));
  EXPECT_EQ(ReadFile(copy.dbf), dbfBefore);
  EXPECT_EQ(ReadFile(copy.File(".fpt")), memoBefore);
  const ToolResult check = RunOrvexDbf({"check", copy.dbf});
  EXPECT_EQ(check.status, 0) << check.out;
  for (const DumpTag& tag : dump) {
    if (KeysDifferHere(tag)) continue;  // rebuilt with this program's upper case
    SCOPED_TRACE(tag.name);
    EXPECT_EQ(TextLines(RunOrvexDbf({"keys", copy.dbf, tag.name}).out), tag.keys);
  }
}

TEST(IndexReindex, RefusedWhileAnotherProcessHasTheTableOpen) {
  TableCopy copy("small");
  const std::string indexBefore = ReadFile(copy.File(".cdx"));
  {
    XDO_dBaseFld other(copy.dbf, true, false);
    const ToolResult r = RunOrvexDbf({"reindex", copy.dbf});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Access denied to file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(ReadFile(copy.File(".cdx")), indexBefore);
  EXPECT_EQ(RunOrvexDbf({"reindex", copy.dbf}).status, 0);
}

// --- files without an index, names, usage ------------------------------------------

TEST(IndexCommands, IndexFoundWhateverTheLetterCaseOfItsName) {
  TempDir dir;
  const std::string dbf = CopyInto(SharedFixture("xbase-cdx/small.dbf"), dir, "Tab.DBF");
  CopyInto(SharedFixture("xbase-cdx/small.cdx"), dir, "TAB.CDX");
  CopyInto(SharedFixture("xbase-cdx/small.fpt"), dir, "tab.fpt");
  EXPECT_EQ(Tags(dbf).size(), ReadDump("small").size());
  EXPECT_EQ(RunOrvexDbf({"keys", dbf, "inn"}).out,
            RunOrvexDbf({"keys", SharedFixture("xbase-cdx/small.dbf"), "INN"}).out);
}

// A key expression naming something this program does not know (as files of
// other programs may): the tag is still listed, its keys cannot be read, and
// check reports it while the other tags pass.
TEST(IndexCommands, TagWhoseKeyThisProgramCannotEvaluate) {
  TableCopy copy("small");
  std::int64_t header = 0;
  {
    XDO_dBaseFld table(copy.dbf, true, false);
    header = XDobjCDXFile::Open(&table, "small.cdx")->FindTag("INN")->HeaderPosition();
  }
  std::string bytes = ReadFile(copy.File(".cdx"));
  ASSERT_EQ(bytes.compare(static_cast<std::size_t>(header) + 512, 4, std::string("INN\0", 4)), 0);
  bytes.replace(static_cast<std::size_t>(header) + 512, 3, "XYZ");
  WriteFile(copy.File(".cdx"), bytes);

  const std::map<std::string, TagLine> tags = Tags(copy.dbf);
  ASSERT_TRUE(tags.count("INN"));
  EXPECT_EQ(tags.at("INN").key, "XYZ");
  EXPECT_EQ(tags.at("INN").type, "?");
  EXPECT_EQ(tags.at("BIKU").type, "C");

  const ToolResult check = RunOrvexDbf({"check", copy.dbf});
  EXPECT_EQ(check.status, 1);
  const std::map<std::string, std::string> lines = CheckLinesByTag(check.out);
  EXPECT_EQ(lines.at("INN").rfind("Tag INN: ", 0), 0u) << check.out;
  EXPECT_EQ(lines.at("BIKU"), "OK BIKU 5");

  const ToolResult keys = RunOrvexDbf({"keys", copy.dbf, "INN"});
  EXPECT_EQ(keys.status, 1);
  EXPECT_NE(keys.err.find("XYZ"), std::string::npos) << keys.err;

  const ToolResult view = RunOrvexDbf({"dump", copy.dbf, "--tag", "INN"});
  EXPECT_EQ(view.status, 1);
  EXPECT_EQ(view.out, "");
  EXPECT_NE(view.err.find("XYZ"), std::string::npos) << view.err;
  EXPECT_EQ(RunOrvexDbf({"dump", copy.dbf, "--tag", "BIKU"}).status, 0);
}

TEST(IndexCommands, StatusesForTablesWithoutIndexBadFilesAndBadUsage) {
  TempDir dir;
  const std::string plain = CopyInto(SharedFixture("xbase-cdx/dbase3.dbf"), dir);
  CopyInto(SharedFixture("xbase-cdx/dbase3.dbt"), dir);
  const std::string small = SharedFixture("xbase-cdx/small.dbf");
  WriteFile(dir.file("junk.dbf"), "not a table");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // a part of stderr ("" for none expected)
  };
  const Case cases[] = {
      {{"tags", plain}, 0, ""},
      {{"check", plain}, 0, ""},
      {{"reindex", plain}, 0, ""},
      {{"keys", plain, "INN"}, 1, "Cannot find index tag INN"},
      {{"keys", small, "NOSUCH"}, 1, "Cannot find index tag NOSUCH"},
      {{"tags", dir.file("missing.dbf")}, 1, "could not be found"},
      {{"check", dir.file("junk.dbf")}, 1, "orvex-dbf: "},
      {{"reindex", dir.file("missing.dbf")}, 1, "could not be found"},
      {{"tags"}, 2, "usage:"},
      {{"tags", small, small}, 2, "usage:"},
      {{"keys", small}, 2, "usage:"},
      {{"keys", small, "INN", "NAME"}, 2, "usage:"},
      {{"check"}, 2, "usage:"},
      {{"reindex", "--all"}, 2, "usage:"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += " " + a;
    SCOPED_TRACE(shown);
    const ToolResult r = RunOrvexDbf(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
}

}  // namespace
