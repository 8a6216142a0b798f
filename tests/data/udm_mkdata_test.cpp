// The data module on the data directories orvex-mkdata makes: a fresh one
// and the sample workspace open at start-up, the register's tables open on
// their layouts, and a new order takes the next free ID; every table is made
// as the one description of the system's tables says.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "data/RegisterMaintenance.h"
#include "data/SystemTables.h"
#include "data/Udm.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_dbf.h"
#include "tests/support/test_support.h"

namespace {

using orvex::test::TempDir;
namespace fs = std::filesystem;

// Runs orvex-mkdata with arguments; its exit status.
int MakeData(const std::string& arguments) {
  const std::string tool = orvex::test::BinaryDir() + "/tools/orvex-mkdata";
  // Single quotes keep a tool path with spaces as one shell word. Callers quote the workspace path
  // themselves, since arguments goes in as it stands.
  const std::string command = "'" + tool + "' " + arguments + " > /dev/null";
  // std::system returns a wait status, so the exit code has to be extracted before it can be
  // compared with 0.
  return WEXITSTATUS(std::system(command.c_str()));
}

// The bool parameter chooses between the sample and the fresh workspace. Only TEST_P bodies may
// call GetParam(); the TEST_F tests on this fixture run once, without a parameter.
class DataModuleOnMadeData : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    orvex::DatabaseAliases().Clear();
  }
  void TearDown() override {
    // The working directory and the alias list belong to the whole process, so both are put back
    // for the next test. dir_ is destroyed only after this, when the process has already left the
    // workspace.
    fs::current_path(saved_);
    orvex::DatabaseAliases().Clear();
  }
  TempDir dir_;
  fs::path saved_;
};

TEST_P(DataModuleOnMadeData, OpensEveryTableAndNumbersANewOrder) {
  const bool sample = GetParam();
  const fs::path workspace = dir_.path() / "ws";
  ASSERT_EQ(MakeData(std::string(sample ? "--sample " : "") + "'" + workspace.string() + "'"), 0);
  // This must come before dmCreate(), which looks for the settings table and DATA relative to the
  // working directory.
  fs::current_path(workspace);

  Tdm module;
  module.dmCreate();
  ASSERT_TRUE(module.TablesOpened);
  // Start-up opens only the settings and the code lists; the register's tables are opened by hand.
  module.hdsPlat.Open();
  module.hdsKli.Open();
  module.hdsPlO.Open();
  module.hdsSDeb.Open();
  EXPECT_EQ(module.hdsPlat.FieldCount(), 38);
  EXPECT_GT(module.HPlatelschik.RecordCount(), 1);  // "0" and the CSV's statuses
  if (sample) {
    EXPECT_GE(module.hdsPlat.RecordCount(), 20);
    EXPECT_GE(module.hdsKli.RecordCount(), 10);
    EXPECT_GT(module.hdsPlO.RecordCount(), 0);
  } else {
    EXPECT_EQ(module.hdsPlat.RecordCount(), 0);
  }

  // The scan takes the maximum instead of trusting the last record or the record count. In a fresh
  // workspace it stays 0, so the new order must get ID 1.
  int highest = 0;
  for (module.hdsPlat.First(); !module.hdsPlat.Eof(); module.hdsPlat.Next()) {
    highest = std::max(highest, module.hdsPlatID->AsInteger());
  }
  module.hdsPlat.Append();
  module.hdsPlat.FieldByName("NOMPL")->SetAsString("999");
  module.hdsPlat.Post();
  // The ID is read after Post() because the one given at Append() is provisional.
  EXPECT_EQ(module.hdsPlatID->AsInteger(), highest + 1);
}

INSTANTIATE_TEST_SUITE_P(FreshAndSample, DataModuleOnMadeData, ::testing::Bool());

TEST_F(DataModuleOnMadeData, StartUpStopsWhereACodeListIsMissing) {
  const fs::path workspace = dir_.path() / "ws";
  ASSERT_EQ(MakeData("'" + workspace.string() + "'"), 0);
  fs::current_path(workspace);
  for (const auto& entry : fs::directory_iterator(workspace / "DATA")) {
    // rfind with position 0 is a prefix test, so the table goes together with any companion file
    // of the same base name.
    if (entry.path().filename().string().rfind("kbk1.", 0) == 0) fs::remove(entry.path());
  }
  Tdm module;
  const std::string message = orvex::test::ErrorOf([&] { module.dmCreate(); });
  EXPECT_EQ(message.rfind("Cannot find file ", 0), 0u) << message;
  EXPECT_NE(message.find("kbk1.dbf"), std::string::npos) << message;
  EXPECT_FALSE(module.TablesOpened);
  // The settings open before the missing list and hOsn_Pl would open after it, so this pair pins
  // where start-up stopped.
  EXPECT_TRUE(module.hdsSet.Active());
  EXPECT_FALSE(module.hOsn_Pl.Active());
}

// Header byte 29 of a table file.
int LanguageDriverOf(const fs::path& table) {
  std::ifstream in(table, std::ios::binary);
  in.seekg(29);
  // get() yields 0 to 255, so 0xC9 compares as 201; an unreadable or short file yields -1, which
  // matches neither expected value.
  return in.get();
}

TEST_F(DataModuleOnMadeData, EveryTableIsMadeAsItsLayoutSays) {
  namespace tables = orvex::systables;
  const fs::path workspace = dir_.path() / "ws";
  ASSERT_EQ(MakeData("'" + workspace.string() + "'"), 0);
  const tables::TableLayout* layouts[] = {&tables::Settings(), &tables::Plat(),   &tables::Klient(),
                                          &tables::Plorder(),  &tables::Sprdeb(), &tables::Kbk(),
                                          &tables::OsnPlat(),  &tables::Platel(), &tables::TipPl()};
  for (const tables::TableLayout* t : layouts) {
    SCOPED_TRACE(t->file);
    // The alias doubles as the subdirectory name; an empty one would mean the workspace itself.
    const fs::path path = workspace / t->alias / t->file;
    const std::vector<orvex::FieldSpec> stored = orvex::StoredLayoutOf(path.string());
    // Equal sizes are required, not just expected, because the loop indexes both lists with the
    // same i.
    ASSERT_EQ(stored.size(), t->fields.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
      const orvex::FieldSpec& want = t->fields[i];
      EXPECT_EQ(stored[i].Name, want.Name);
      EXPECT_EQ(stored[i].Type, want.Type) << want.Name;
      EXPECT_EQ(stored[i].Length, want.Length) << want.Name;
      EXPECT_EQ(stored[i].Decimals, want.Decimals) << want.Name;
    }
    EXPECT_EQ(LanguageDriverOf(path), t->ansi ? 0xC9 : 0x65);
    XDO_dBaseDBF table(path.string(), true, false);
    EXPECT_EQ(table.Version(), t->version);
    // The header flag must be set exactly when the layout names an index file.
    EXPECT_EQ(table.StructuralIndex(), *t->indexFile != '\0');
    if (*t->indexFile == '\0') continue;
    std::unique_ptr<XDobjCDXFile> cdx =
        XDobjCDXFile::Open(&table, (path.parent_path() / t->indexFile).string());
    ASSERT_TRUE(cdx);
    // With equal counts, finding each wanted tag by name also rules out extra ones, while their
    // order in the file stays free.
    ASSERT_EQ(cdx->TagCount(), t->tags.size());
    for (const tables::TagLayout& tag : t->tags) {
      bool found = false;
      for (std::size_t i = 0; i < cdx->TagCount(); ++i) {
        if (cdx->TagAt(i)->Name() != tag.name) continue;
        found = true;
        EXPECT_EQ(cdx->TagAt(i)->KeyExpression(), tag.key) << tag.name;
      }
      EXPECT_TRUE(found) << tag.name;
    }
  }
  // An old register table is the head of plat.dbf as made, field for field.
  std::vector<orvex::FieldSpec> head =
      orvex::StoredLayoutOf((workspace / "DATA" / tables::Plat().file).string());
  // Cutting the list to the old length leaves the later fields of plat.dbf out of the comparison.
  head.resize(orvex::OldRegisterLayout().size());
  EXPECT_EQ(orvex::OldLayoutMismatch(head, "PLATEG.DBF"), "");
}

}  // namespace
