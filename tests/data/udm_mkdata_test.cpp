// The data module on the data directories orvex-mkdata makes: a fresh one
// and the sample workspace open at start-up, the register's tables open on
// their layouts, and a new order takes the next free ID.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "data/Udm.h"
#include "tests/support/test_support.h"

namespace {

using orvex::test::TempDir;
namespace fs = std::filesystem;

// Runs orvex-mkdata with arguments; its exit status.
int MakeData(const std::string& arguments) {
  const std::string tool = orvex::test::BinaryDir() + "/tools/orvex-mkdata";
  const std::string command = "'" + tool + "' " + arguments + " > /dev/null";
  return WEXITSTATUS(std::system(command.c_str()));
}

class DataModuleOnMadeData : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    saved_ = fs::current_path();
    orvex::DatabaseAliases().Clear();
  }
  void TearDown() override {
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
  fs::current_path(workspace);

  Tdm module;
  module.dmCreate();
  ASSERT_TRUE(module.TablesOpened);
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

  int highest = 0;
  for (module.hdsPlat.First(); !module.hdsPlat.Eof(); module.hdsPlat.Next()) {
    highest = std::max(highest, module.hdsPlatID->AsInteger());
  }
  module.hdsPlat.Append();
  module.hdsPlat.FieldByName("NOMPL")->SetAsString("999");
  module.hdsPlat.Post();
  EXPECT_EQ(module.hdsPlatID->AsInteger(), highest + 1);
}

INSTANTIATE_TEST_SUITE_P(FreshAndSample, DataModuleOnMadeData, ::testing::Bool());

TEST_F(DataModuleOnMadeData, StartUpStopsWhereACodeListIsMissing) {
  const fs::path workspace = dir_.path() / "ws";
  ASSERT_EQ(MakeData("'" + workspace.string() + "'"), 0);
  fs::current_path(workspace);
  for (const auto& entry : fs::directory_iterator(workspace / "DATA")) {
    if (entry.path().filename().string().rfind("kbk1.", 0) == 0) fs::remove(entry.path());
  }
  Tdm module;
  const std::string message = orvex::test::ErrorOf([&] { module.dmCreate(); });
  EXPECT_EQ(message.rfind("Cannot find file ", 0), 0u) << message;
  EXPECT_NE(message.find("kbk1.dbf"), std::string::npos) << message;
  EXPECT_FALSE(module.TablesOpened);
  EXPECT_TRUE(module.hdsSet.Active());
  EXPECT_FALSE(module.hOsn_Pl.Active());
}

}  // namespace
