#include "platform/scope_guard.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace orvex {
namespace {

struct Boom : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST(ScopeGuard, RestoreValueGivesTheSavedValueBackOnEveryWayOut) {
  std::string value = "saved";
  {
    const RestoreValue guard(value, std::string("scoped"));
    EXPECT_EQ(value, "scoped");
    EXPECT_EQ(guard.Saved(), "saved");
  }
  EXPECT_EQ(value, "saved");
  try {
    const RestoreValue guard(value);
    value = "changed";
    throw Boom("body");
  } catch (const Boom&) {
  }
  EXPECT_EQ(value, "saved");
}

TEST(ScopeGuard, ScopeExitRunsOnNormalExitAndOnException) {
  int runs = 0;
  {
    const ScopeExit guard([&] { ++runs; });
  }
  EXPECT_THROW(
      {
        const ScopeExit guard([&] { ++runs; });
        throw Boom("body");
      },
      Boom);
  EXPECT_EQ(runs, 2);
}

// The undo runs only when an exception leaves the scope, and then the
// scope's exception is the one the caller sees even when the undo fails.
TEST(ScopeGuard, OnFailureUndoesOnlyAFailedScope) {
  struct Case {
    const char* name;
    bool bodyThrows;
    bool undoThrows;
    bool commit;
    int undos;
  };
  const Case cases[] = {
      {"normal exit", false, false, false, 0},
      {"failure", true, false, false, 1},
      {"failure, undo fails too", true, true, false, 1},
      {"committed, then failure", true, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int undos = 0;
    std::string caught;
    try {
      OnFailure undo([&] {
        ++undos;
        if (c.undoThrows) throw std::runtime_error("undo");
      });
      if (c.commit) undo.Commit();
      if (c.bodyThrows) throw Boom("body");
    } catch (const std::exception& e) {
      caught = e.what();
    }
    EXPECT_EQ(undos, c.undos);
    EXPECT_EQ(caught, c.bodyThrows ? "body" : "");
  }
}

// A release that fails is raised by Release() in the normal flow, and is
// dropped when the destructor lets go during another exception.
TEST(ScopeGuard, ReleaseAtExitRaisesItsFailureOnlyFromRelease) {
  int releases = 0;
  auto failing = [&] {
    ++releases;
    throw std::runtime_error("release");
  };
  try {
    ReleaseAtExit lock(failing);
    lock.Release();
    FAIL() << "Release() must raise the release's failure";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "release");
  }
  EXPECT_EQ(releases, 1);  // not tried again by the destructor

  releases = 0;
  try {
    ReleaseAtExit lock(failing);
    throw Boom("body");
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "body");
  }
  EXPECT_EQ(releases, 1);

  releases = 0;
  {
    ReleaseAtExit lock([&] { ++releases; }, false);  // nothing was taken
    lock.Release();
    EXPECT_FALSE(lock.Armed());
  }
  EXPECT_EQ(releases, 0);
}

}  // namespace
}  // namespace orvex
