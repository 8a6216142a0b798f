// Edits through the record set of a table whose index another program wrote
// with the longest keys a CDX allows (long240: NAME C240, tag NAME on
// UPPER(NAME), two entries per interior node, leaves of up to a dozen keys).
// Ordinary edits, a run of records given one long name, then one name
// greater than all: that last write cuts the tag's last leaf into dozens of
// pieces under an interior node of two entries. The foreign tree must come
// out holding exactly the keys the edits leave, in order both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/xd6_cdxcheck.h"
#include "platform/codepage.h"
#include "tests/data/recordset_fixture.h"

namespace {

using namespace orvex::test;

using Keys = std::vector<std::pair<std::string, std::int64_t>>;

// The NAME tag's keys walked from its first key, or from its last key back
// (then listed in ascending order too).
Keys WalkName(const std::string& dbf, bool backward) {
  XDO_dBaseFld table(dbf, false, false);
  std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&table, "long240.cdx");
  EXPECT_FALSE(cdx->Corrupted());
  XDobjIndexTag* tag = cdx->FindTag("NAME");
  Keys out;
  for (std::int64_t r = tag->GoToKey(backward ? -4 : -3); !tag->Eof() && !tag->Bof();
       r = tag->GoToKey(backward ? -2 : -1)) {
    out.emplace_back(std::string(tag->CurrentKey().Bytes()), r);
  }
  if (backward) std::reverse(out.begin(), out.end());
  return out;
}

std::string CheckOf(const std::string& dbf) {
  XDO_dBaseFld table(dbf, false, false);
  std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&table, "long240.cdx");
  return orvex::CheckCdxFile(*cdx, table);
}

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The stored (code page 866) names of the records, trimmed.
std::vector<std::string> StoredNames(const std::string& dbf) {
  XDO_dBaseFld table(dbf, false, false);
  std::vector<std::string> names(1);
  for (int r = 1; r <= table.RecordCount(); ++r) {
    table.GoTo(r);
    names.push_back(TrimRight(table.TextByName("NAME")));
  }
  return names;
}

TEST(RecordSetLongKeys, EditsOfAForeign240ByteTagKeepItExact) {
  TempDir dir;
  const std::string dbf = CopyInto(SharedFixture("xbase-cdx/long240.dbf"), dir);
  CopyInto(SharedFixture("xbase-cdx/long240.cdx"), dir);
  const std::vector<std::string> stored = StoredNames(dbf);
  const int count = static_cast<int>(stored.size()) - 1;
  ASSERT_EQ(count, 4000);
  Keys model = WalkName(dbf, false);
  ASSERT_EQ(model.size(), 4000u);
  // Names holding ё have keys the other program upper-cased differently: the
  // check names them before any edit, and must name nothing else after.
  const std::string before = CheckOf(dbf);

  // Records whose stored key is the one this program computes (no ё): those
  // the edits take.
  std::vector<int> plain;
  for (const auto& [key, r] : model) {
    const std::string& name = stored[static_cast<std::size_t>(r)];
    if (!name.empty() && name.find('\xF1') == std::string::npos) {
      plain.push_back(static_cast<int>(r));
    }
  }
  std::sort(plain.begin(), plain.end());
  ASSERT_GT(plain.size(), 200u);

  // (record, new name in code page 866): a name beside its neighbour in the
  // middle of the tree, a few blank ones, then 90 records of one long name
  // at the end of the tag and the name that follows them all.
  std::vector<std::pair<int, std::string>> edits;
  std::vector<std::string> keys;  // the key of each edit's new name
  for (std::size_t i = 0; i < 10; ++i) {
    const int source = plain[i + 10];
    edits.emplace_back(plain[i], stored[static_cast<std::size_t>(source)].substr(0, 200) + " 2");
    const auto at =
        std::find_if(model.begin(), model.end(), [source](const auto& k) { return k.second == source; });
    keys.push_back(at->first.substr(0, 200) + " 2");
  }
  for (std::size_t i = 20; i < 25; ++i) edits.emplace_back(plain[i], "");
  const std::string ya(240, '\x9F');      // Я
  const std::string numero(240, '\xFC');  // №, after every letter
  for (std::size_t i = 30; i < 120; ++i) edits.emplace_back(plain[i], ya);
  edits.emplace_back(plain[150], numero);

  {
    auto ds = OpenClients(dir, "long240", "long240.cdx");
    ds->SetIndexName("NAME");
    for (const auto& [r, name] : edits) {
      ds->SetRecNo(r);
      ds->Edit();
      ds->FieldByName("NAME")->SetAsString(orvex::Cp866ToUtf8(name));
      ds->Post();
    }
    ds->Last();
    EXPECT_EQ(ds->RecNo(), plain[150]);
    ds->Close();
  }

  for (std::size_t i = keys.size(); i < edits.size(); ++i) keys.push_back(edits[i].second);
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const int r = edits[i].first;
    const auto old = std::find_if(model.begin(), model.end(), [r](const auto& k) { return k.second == r; });
    ASSERT_NE(old, model.end());
    model.erase(old);
    model.emplace_back(keys[i], r);
  }
  std::sort(model.begin(), model.end());
  EXPECT_EQ(WalkName(dbf, false), model);
  EXPECT_EQ(WalkName(dbf, true), model);
  EXPECT_EQ(CheckOf(dbf), before);
}

}  // namespace
