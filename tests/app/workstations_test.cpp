// Two workstations on one workspace: the other process holds an order in
// edit, this register's edit of it shows "Record is locked by another user"
// and both go on; the order this register posts reaches the other one.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/umain.h"
#include "data/Udm.h"
#include "platform/widgets/ErrorBox.h"
#include "tests/app/app_fixture.h"

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

bool WaitFor(const char* file) {
  for (int i = 0; i < 1000; ++i) {
    if (fs::exists(file)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class WorkstationsTest : public AppTest {
 protected:
  void SetUp() override {
    startAtSetUp = false;
    AppTest::SetUp();
  }
};

// The other workstation: its own data module, no windows (no Qt in a fork).
int OtherWorkstation() {
  Tdm other;
  other.dmCreate();
  other.hdsPlat.Open();
  other.hdsPlat.Last();
  const int count = other.hdsPlat.RecordCount();
  other.hdsPlat.Edit();
  WriteFile("locked", "");
  if (!WaitFor("posted")) return 2;
  other.hdsPlat.Cancel();
  // The order the register posted: counted from the file, shown after a reread.
  if (other.hdsPlat.RecordCount() != count + 1) return 3;
  other.hdsPlat.Refresh();
  other.hdsPlat.Last();
  if (other.hdsPlat.FieldByName("NOMPL")->AsString() != "777") return 4;
  return 0;
}

TEST_F(WorkstationsTest, LockedOrderIsRefusedAndBothGoOn) {
  const pid_t child = Spawn(OtherWorkstation);
  ASSERT_TRUE(WaitFor("locked"));
  Start();
  TDataSet& plat = dm->hdsPlat;
  plat.Last();
  EXPECT_FALSE(RunHandler([&] { plat.Edit(); }));
  ASSERT_EQ(dialogs->Errors().size(), 1u);
  EXPECT_EQ(dialogs->Errors()[0], "Record is locked by another user");
  EXPECT_EQ(plat.State(), TDataSetState::Browse);

  // This workstation goes on: a new order is posted while the other edits.
  StandInForTheEditor();
  fPlat->cmNewPP->trigger();
  plat.Edit();
  plat.FieldByName("NOMPL")->SetAsString("777");
  plat.Post();
  EXPECT_EQ(dialogs->Errors().size(), 1u);
  WriteFile("posted", "");
  EXPECT_EQ(ExitCodeOf(child), 0);
}

}  // namespace
}  // namespace orvex::test
