// CDX files written by another xBase program: every tag walked from top to
// bottom gives the keys of the reference dump in the same order, and the
// reference seeks give the same answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_cdxcheck.h"
#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_error.h"
#include "platform/codepage.h"
#include "platform/sysutils.h"
#include "tests/support/test_support.h"

namespace {

using orvex::test::CopyInto;
using orvex::test::ReadFile;
using orvex::test::SharedFixture;
using orvex::test::TempDir;

// One tag's section of a reference dump. The key lines stay as text, so a walk is checked by
// building the same text from the engine's record number and key.
struct DumpTag {
  std::string name, key, cond, type;
  int length = 0;
  bool descending = false, unique = false;
  std::vector<std::string> lines;  // "recno\thex"
};

// Reads the dump line by line: a TAG line opens a section, the lines after it fill that section,
// and anything before the first TAG is skipped.
std::vector<DumpTag> ReadDump(const std::string& path) {
  std::istringstream in(ReadFile(path));
  std::vector<DumpTag> tags;
  std::string line;
  DumpTag* tag = nullptr;
  // The length test matters for a line that ends at its keyword: "FOR" has 3 characters, and
  // substr(4) on it would throw, while here it gives an empty condition.
  auto value = [](const std::string& l, std::size_t n) { return l.size() > n ? l.substr(n) : std::string(); };
  while (std::getline(in, line)) {
    if (line.rfind("TAG ", 0) == 0) {
      tags.emplace_back();
      // Taken anew after each emplace_back, because growth of the vector may move its elements and
      // leave the earlier pointer dangling.
      tag = &tags.back();
      tag->name = value(line, 4);
    } else if (!tag) {
      continue;
    } else if (line.rfind("KEY ", 0) == 0) {
      tag->key = value(line, 4);
    } else if (line.rfind("FOR", 0) == 0) {
      // The prefix is matched without its blank, so a bare "FOR" line of a tag without a condition
      // is taken here too.
      tag->cond = value(line, 4);
    } else if (line.rfind("TYPE ", 0) == 0) {
      tag->type = value(line, 5);
    } else if (line.rfind("LEN ", 0) == 0) {
      tag->length = std::stoi(value(line, 4));
    } else if (line.rfind("DESCENDING ", 0) == 0) {
      tag->descending = value(line, 11) == "T";
    } else if (line.rfind("UNIQUE ", 0) == 0) {
      tag->unique = value(line, 7) == "T";
    } else if (line.rfind("END ", 0) == 0 || line.rfind("KEYCOUNT", 0) == 0) {
      continue;
    } else if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
      // Key lines have no keyword; they are known by the first digit of their record number.
      tag->lines.push_back(line);
    }
  }
  return tags;
}

// Two upper-case digits per byte. The loop variable is unsigned so that 0x8A prints as "8A"; a
// negative char would widen to a longer number and be cut by the three-byte buffer.
std::string Hex(std::string_view bytes) {
  std::string out;
  char buf[3];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", c);
    out += buf;
  }
  return out;
}

// Key bytes as the dump prints them: numeric and date keys in 8 bytes.
std::string DumpForm(const XDobjIndexTag& tag, const TxdVariant& key) {
  // The engine's keys can be shorter than the dump's, since trailing zero bytes of a stored number
  // are dropped. Padding restores them: the bytes C1 50 become "C150000000000000".
  std::string bytes(key.Bytes());
  if (tag.KeyType() != 'C') bytes.resize(8, '\0');
  return Hex(bytes);
}

// A fixture copied into its own temporary folder and opened there. The member order matters:
// destruction runs backwards, so the index goes before the table whose raw pointer it was given,
// and the folder goes last.
struct OpenTable {
  TempDir dir;
  std::unique_ptr<XDO_dBaseFld> table;
  std::unique_ptr<XDobjCDXFile> cdx;

  explicit OpenTable(const std::string& name) {
    for (const char* ext : {".dbf", ".cdx", ".fpt"}) CopyInto(SharedFixture("xbase-cdx/" + name + ext), dir);
    table = std::make_unique<XDO_dBaseFld>(dir.file(name + ".dbf"), false, false);
    cdx = XDobjCDXFile::Open(table.get(), name + ".cdx");
  }
};

class FixtureWalk : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureWalk, EveryTagWalksAsTheReferenceDump) {
  const std::string name = GetParam();
  OpenTable t(name);
  ASSERT_TRUE(t.cdx);
  ASSERT_FALSE(t.cdx->Corrupted());
  const std::vector<DumpTag> expected = ReadDump(SharedFixture("xbase-cdx/" + name + ".dump.txt"));
  // The equal count together with the lookup by name below means that a tag absent from the dump
  // is noticed as well as a missing one.
  ASSERT_EQ(t.cdx->TagCount(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const DumpTag& want = expected[i];
    SCOPED_TRACE(want.name);
    // The tag list follows the directory, which is ordered by name.
    XDobjIndexTag* tag = t.cdx->FindTag(want.name);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->KeyExpression(), want.key);
    EXPECT_EQ(tag->ForExpression(), want.cond);
    EXPECT_EQ(std::string(1, tag->KeyType()), want.type);
    EXPECT_EQ(tag->KeyLength(), want.length);
    EXPECT_EQ(tag->Descending(), want.descending);
    EXPECT_EQ(tag->Unique(), want.unique);
    std::vector<std::string> got;
    for (std::int64_t r = tag->GoToKey(XDO_dBaseDBF::kFirst); !tag->Eof();
         r = tag->GoToKey(XDO_dBaseDBF::kNext)) {
      got.push_back(std::to_string(r) + "\t" + DumpForm(*tag, tag->CurrentKey()));
      // One key too many is enough to fail the size check below, and stopping here ends the walk
      // even if damaged links lead round in a circle.
      if (got.size() > want.lines.size()) break;
    }
    // Must be fatal: the loop below indexes want.lines by positions of got.
    ASSERT_EQ(got.size(), want.lines.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
      if (got[k] != want.lines[k]) {
        ADD_FAILURE() << "key " << k << ": " << got[k] << " expected " << want.lines[k];
        // Only the first difference is reported, since one missing or extra key would shift all
        // the later ones.
        break;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureWalk, ::testing::Values("empty", "small", "clients"));

// One line of seeks.txt.
struct Seek {
  std::string key;
  bool found;
  long recno;
  bool eof;
  bool softFound;
  long softRecno;
  bool softEof;
  std::string softKey;
  bool lastFound;
  long lastRecno;
};

// Keeps empty fields, so a column's position never shifts: "a", two tabs and "b" give three parts
// with an empty one between. A line with n tabs always gives n + 1 parts.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return parts;
}

// Takes digits in pairs and ignores an odd last one: "41F" gives the single byte 0x41. Characters
// that are not hex digits at the start of a pair make stoi throw.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The search value of a seeks.txt key for a tag of the given type.
XDobjIndexKeyData SearchValue(const std::string& text, char type) {
  XDobjIndexKeyData key;
  key.RecNo = -1;
  // The prefixes are tested before the tag type, so a key written as raw bytes or as UTF-8 is
  // searched as text whatever the tag holds.
  if (text.rfind("hex:", 0) == 0) {
    key.SetText(Unhex(text.substr(4)));
  } else if (text.rfind("u:", 0) == 0) {
    key.SetText(orvex::Utf8ToCp866(text.substr(2)));
  } else if (type == 'N') {
    key.SetNumber(std::stod(text));
  } else if (type == 'D') {
    // Dates are written as YYYYMMDD, so "20240131" is split into 2024, 1 and 31. An empty text
    // stands for the blank date, day 0.
    key.SetDate(text.empty() ? 0
                             : orvex::DayFromYMD(std::stoi(text.substr(0, 4)), std::stoi(text.substr(4, 2)),
                                                 std::stoi(text.substr(6, 2))));
  } else {
    key.SetText(text);
  }
  return key;
}

// A "# table tag" line selects the tag for the seek lines that follow, up to the next such line.
// Each seek is run on that tag and compared with the columns of its line.
TEST(CdxFixtureSeek, SeeksGiveTheReferenceAnswers) {
  std::istringstream in(ReadFile(SharedFixture("xbase-cdx/seeks.txt")));
  std::map<std::string, std::unique_ptr<OpenTable>> tables;
  std::string line, table, tagName;
  int checked = 0;
  while (std::getline(in, line)) {
    if (line.rfind("# ", 0) == 0) {
      const std::size_t space = line.find(' ', 2);
      // For "# small NAME" the second blank is at 7, so the table is the 5 characters from 2 and
      // the tag is the rest from 8.
      table = line.substr(2, space - 2);
      tagName = line.substr(space + 1);
      // A table is copied and opened once, then shared by all its sections; a tag's position left
      // by one seek therefore carries over to the next.
      if (!tables.count(table)) tables[table] = std::make_unique<OpenTable>(table);
      continue;
    }
    if (line.rfind("key\t", 0) == 0 || line.empty()) continue;
    const std::vector<std::string> f = Split(line);
    // The columns used below are 0 the key; 1 and 2 whether it was found and its record; 5, 6 and
    // 7 the record, end-of-file flag and key bytes where the search came to rest; 8 and 9 whether
    // a last match exists and its record.
    ASSERT_EQ(f.size(), 11u) << line;
    XDobjCDXFile& cdx = *tables[table]->cdx;
    XDobjIndexTag* tag = cdx.FindTag(tagName);
    ASSERT_NE(tag, nullptr) << tagName;
    SCOPED_TRACE(table + " " + tagName + " [" + f[0] + "]");
    XDobjIndexKeyData key = SearchValue(f[0], tag->KeyType());
    // A blank search: the other program takes it as a beginning of every
    // key, this engine as the empty key (empty values compare first).
    const bool blank =
        key.Type() == orvex::VariantType::Text && key.AsText().find_first_not_of(' ') == std::string::npos;
    cdx.Exact = false;
    const std::int64_t r = tag->FindKey(key);
    // The search has still been run, so an exception from it would fail the test, but its answer
    // is neither compared nor counted.
    if (blank) {
      continue;
    }
    if (tag->Descending()) {
      // The first equal key in stored order is the last one walking down.
      EXPECT_EQ(r > 0, f[8] == "T");
      if (f[8] == "T") {
        EXPECT_EQ(r, std::stol(f[9]));
      }
    } else {
      EXPECT_EQ(r > 0, f[1] == "T");
      if (f[1] == "T") {
        EXPECT_EQ(r, std::stol(f[2]));
      }
      // Checked on a hit and on a miss alike: after FindKey the tag must stand where the reference
      // came to rest, or be at its end.
      EXPECT_EQ(tag->Eof(), f[6] == "T");
      if (f[6] != "T") {
        EXPECT_EQ(tag->CurrentKey().RecNo, std::stol(f[5]));
        std::string bytes(tag->CurrentKey().Bytes());
        // The same padding as in DumpForm, needed because the reference column holds full 8-byte
        // keys.
        if (tag->KeyType() != 'C') bytes.resize(8, '\0');
        EXPECT_EQ(Hex(bytes), f[7]);
      }
    }
    ++checked;
  }
  // Keeps the test from passing on a file that yields few or no comparisons.
  EXPECT_GT(checked, 100);
}

}  // namespace

namespace {

// Tags whose keys this engine computes as the other program did: UPPER()
// differs on the letter ё (see the fixtures' README).
bool SameKeysHere(const std::string& tagName) {
  return tagName != "NAME" && tagName != "NAMEFL";
}

class FixtureCheck : public ::testing::TestWithParam<const char*> {};

TEST_P(FixtureCheck, ForeignTreesPassTheCheckAndRebuildToTheSameKeys) {
  const std::string name = GetParam();
  OpenTable t(name);
  ASSERT_TRUE(t.cdx && !t.cdx->Corrupted());
  for (std::size_t i = 0; i < t.cdx->TagCount(); ++i) {
    XDobjCDXTag* tag = t.cdx->CdxTag(i);
    // In "small" every tag with matching keys is checked; in the other table only INNDT is.
    if (SameKeysHere(tag->Name()) && (name == "small" || tag->Name() == "INNDT")) {
      EXPECT_EQ(orvex::CheckCdxTag(*tag, *t.table), "");
    }
  }
  // Rebuilt by this engine, the file holds the same keys in the same order.
  t.cdx.reset();
  t.table.reset();
  for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
    // Reindex needs files it can write; the add option sets the owner's write bit and leaves the
    // other permission bits alone.
    std::filesystem::permissions(t.dir.file(name + ext), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
  }
  t.table = std::make_unique<XDO_dBaseFld>(t.dir.file(name + ".dbf"), false, true);
  t.cdx = XDobjCDXFile::Open(t.table.get(), name + ".cdx");
  t.cdx->Reindex();
  for (const DumpTag& want : ReadDump(SharedFixture("xbase-cdx/" + name + ".dump.txt"))) {
    if (!SameKeysHere(want.name)) continue;
    SCOPED_TRACE(want.name);
    XDobjIndexTag* tag = t.cdx->FindTag(want.name);
    ASSERT_NE(tag, nullptr);
    std::vector<std::string> got;
    // The bound lets in one key more than expected and then stops: with 3 lines wanted the walk
    // ends at 4 keys, so a surplus shows up and an endless walk cannot happen.
    for (std::int64_t r = tag->GoToKey(XDO_dBaseDBF::kFirst); !tag->Eof() && got.size() <= want.lines.size();
         r = tag->GoToKey(XDO_dBaseDBF::kNext)) {
      got.push_back(std::to_string(r) + "\t" + DumpForm(*tag, tag->CurrentKey()));
    }
    EXPECT_EQ(got, want.lines);
    if (name == "small") {
      EXPECT_EQ(orvex::CheckCdxTag(*static_cast<XDobjCDXTag*>(tag), *t.table), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureCheck, ::testing::Values("small", "clients"));

}  // namespace

namespace {

// Catches the engine's own error type only; another exception passes through and fails the test.
// The fixed text for no error makes a missing refusal show up as a plain mismatch.
std::string ErrorText(const std::function<void()>& action) {
  try {
    action();
  } catch (const orvex::Error& e) {
    return e.what();
  }
  return "(no error)";
}

// A tag whose header names the GENERAL collation opens, walks in stored
// order, and refuses searching, updating and rebuilding; the file stays as
// it was.
TEST(CdxFixtureGeneral, GeneralCollationTagIsKeptIntactAndRefused) {
  OpenTable t("small");
  // The header's place is asked for while the index is open, because the bytes there are changed
  // only after index and table are closed.
  const std::int64_t header = t.cdx->FindTag("NAME")->HeaderPosition();
  t.cdx.reset();
  t.table.reset();
  const std::string path = t.dir.file("small.cdx");
  std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::string bytes = ReadFile(path);
  // Copies 8 bytes for a 7-letter name, so the terminating zero is written too and nothing of an
  // earlier name can follow it.
  std::memcpy(bytes.data() + header + 494, "GENERAL", 8);
  bytes[static_cast<std::size_t>(header) + 15] = 2;
  orvex::test::WriteFile(path, bytes);

  auto table = std::make_unique<XDO_dBaseFld>(t.dir.file("small.dbf"), false, false);
  auto cdx = XDobjCDXFile::Open(table.get(), "small.cdx");
  ASSERT_TRUE(cdx);
  EXPECT_FALSE(cdx->Corrupted());
  XDobjIndexTag* tag = cdx->FindTag("NAME");
  EXPECT_TRUE(static_cast<XDobjCDXTag*>(tag)->GeneralCollation());
  EXPECT_EQ(tag->GoToKey(XDO_dBaseDBF::kFirst), 2);  // stored order still walks
  // The message carries the full path although the index is opened by its bare name.
  const std::string refusal =
      "Tag NAME of index file " + path + " uses the GENERAL collation, which cannot be searched or updated";
  XDobjIndexKeyData key;
  key.SetText("A");
  EXPECT_EQ(ErrorText([&] { tag->FindKey(key); }), refusal);
  EXPECT_EQ(ErrorText([&] { tag->SetRange("A", "B", false, false, false); }), refusal);
  // One tag that cannot be rebuilt makes the whole file's Reindex refuse, and the comparison at
  // the end shows that it did so without changing the file.
  EXPECT_EQ(ErrorText([&] { cdx->Reindex(); }), refusal);
  EXPECT_EQ(ErrorText([&] { cdx->CheckMaintainable(); }), refusal);
  // A result of 0 means not found, with no exception thrown, so the refusal is tied to the tag and
  // not to the file.
  EXPECT_EQ(cdx->FindTag("INN")->FindKey(key), 0);  // the other tags are usable
  // Closed first so that anything written on closing is part of the comparison, which is against
  // the altered bytes and not the fixture's.
  cdx.reset();
  EXPECT_EQ(ReadFile(path), bytes);
}

}  // namespace
