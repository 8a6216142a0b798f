// Key and condition expressions as another xBase program stored them in its
// CDX files: each must parse, and evaluated on every record of the table it
// must give the key that program wrote (its dump lists the keys per tag) and
// select the records that program indexed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/query/xd6_sql.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_tool.h"
#include "tests/support/test_support.h"

namespace {

// Checks the expression engine against the keys and record choices stored in index dumps. ReadDump
// turns a dump into a list of tags, and CheckTable builds one handler for each tag's key and one
// for its condition, then walks the table with both. Both handlers read the table through the one
// shared link, so GoTo must make a record current before either is evaluated. Text keys are
// compared as hex, dates and numbers after NumericKey has decoded them.
struct DumpedTag {
  std::string name, key, condition;
  char type = 'C';
  bool unique = false;
  std::map<int, std::string> keys;  // record -> key in hex
};

std::vector<DumpedTag> ReadDump(const std::string& path) {
  std::ifstream in(path);
  std::vector<DumpedTag> tags;
  std::string line;
  DumpedTag* tag = nullptr;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    if (line.rfind("TAG ", 0) == 0) {
      tags.emplace_back();
      // The pointer is taken again after each emplace_back, since growing the vector may move the
      // earlier tags.
      tag = &tags.back();
      tag->name = line.substr(4);
    } else if (tag == nullptr) {
      continue;
    } else if (line.rfind("KEY ", 0) == 0) {
      tag->key = line.substr(4);
    } else if (line.rfind("FOR ", 0) == 0) {
      tag->condition = line.substr(4);
    } else if (line.rfind("TYPE ", 0) == 0) {
      tag->type = line[5];
    } else if (line.rfind("UNIQUE ", 0) == 0) {
      tag->unique = line[7] == 'T';
    } else if (tab != std::string::npos && !line.empty() &&
               std::isdigit(static_cast<unsigned char>(line[0]))) {
      tag->keys[std::stoi(line.substr(0, tab))] = line.substr(tab + 1);
    }
  }
  return tags;
}

std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    // Without the cast a byte such as 0xF1 could be negative and index before the digits; with it
    // the byte gives F, then 1.
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

bool HoldsByte(const std::string& hex, const char* byte) {
  // Steps by whole bytes, so F1 is not found in 0F10, where it only straddles two of them.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    if (hex.compare(i, 2, byte) == 0) return true;
  }
  return false;
}

// The number of an 8-byte order-preserving numeric key (hex).
double NumericKey(const std::string& hex) {
  std::uint64_t bits = std::stoull(hex, nullptr, 16);
  // A set top bit marks a number that is not negative and is just cleared; otherwise all bits are
  // flipped. BFF0000000000000 gives 1.0 and 400FFFFFFFFFFFFF gives -1.0.
  bits = (bits & (std::uint64_t{1} << 63)) != 0 ? bits & ~(std::uint64_t{1} << 63) : ~bits;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void CheckTable(const std::string& name) {
  orvex::test::TempDir dir;
  const std::string path =
      orvex::test::CopyInto(orvex::test::SharedFixture("xbase-cdx/" + name + ".dbf"), dir);
  orvex::test::CopyInto(orvex::test::SharedFixture("xbase-cdx/" + name + ".fpt"), dir);
  XDO_dBaseFld table(path, true, false);
  TxdExpUserLink& link = *table.ExpLink();
  const std::vector<DumpedTag> tags = ReadDump(orvex::test::SharedFixture("xbase-cdx/" + name + ".dump.txt"));
  ASSERT_EQ(tags.size(), 13u);

  for (const DumpedTag& tag : tags) {
    SCOPED_TRACE(name + " tag " + tag.name + ": " + tag.key + " FOR " + tag.condition);
    TxdExpHandler key(&link, tag.key);
    TxdExpHandler condition(&link, tag.condition);
    std::set<int> selected;
    int mismatches = 0;
    TxdVariant value;
    for (int r = 1; r <= table.RecordCount(); ++r) {
      table.GoTo(r);
      // An empty FOR leaves no tree, and then the record counts as selected.
      if (condition.Root() != nullptr) {
        orvex::ExpValue v;
        ASSERT_EQ(condition.Evaluate(v), TxdExpType::Boolean);
        if (!v.Boolean()) continue;
      }
      selected.insert(r);
      const auto dumped = tag.keys.find(r);
      // A selected record without a dumped key has nothing to compare. The set comparison below
      // reports it, except for a unique tag, whose index leaves out records that repeat a key.
      if (dumped == tag.keys.end()) continue;
      const TxdExpType type = key.EvaluateTo(value);
      if (tag.type == 'C') {
        ASSERT_EQ(type, TxdExpType::Text);
        std::string text = value.AsText();
        // For text that is all blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole text is erased.
        text.erase(text.find_last_not_of(' ') + 1);
        // The other program leaves "ё" (0xF1) in lower case in UPPER().
        const bool knownDifference =
            tag.key.find("UPPER") != std::string::npos && HoldsByte(dumped->second, "F1");
        // The increment stands last so that it counts real mismatches only; it goes on counting
        // past the three that are printed.
        if (!knownDifference && Hex(text) != dumped->second && ++mismatches <= 3) {
          ADD_FAILURE() << "record " << r << ": " << Hex(text) << " != " << dumped->second;
        }
      } else if (tag.type == 'D') {
        ASSERT_EQ(type, TxdExpType::Date);
        EXPECT_EQ(value.AsDate(), NumericKey(dumped->second)) << "record " << r;
      } else {
        ASSERT_EQ(type, TxdExpType::Number);
        EXPECT_EQ(value.AsNumber(), NumericKey(dumped->second)) << "record " << r;
      }
    }
    EXPECT_EQ(mismatches, 0);
    if (!tag.unique) {
      std::set<int> listed;
      for (const auto& [record, hex] : tag.keys) listed.insert(record);
      EXPECT_EQ(selected, listed);
    }
  }
}

TEST(ExprStoredInCdx, SmallTableKeysAndConditions) {
  CheckTable("small");
}

TEST(ExprStoredInCdx, ClientsTableKeysAndConditions) {
  CheckTable("clients");
}

}  // namespace
