// Inputs the DBF table fuzzer found harmful, replayed through the same case
// the fuzzer runs (fuzz/dbf_case.cpp): each must now end with at most the
// engine's own error, leave the read-only passes without effect on the
// files, and stay fast. One file per fault, named after it, in
// tests/fixtures/fuzz/dbf/.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "fuzz/dbf_case.h"
#include "tests/support/test_support.h"

namespace {

using namespace orvex::test;

TEST(FuzzDbfRegression, SavedInputsEndWithTheEngineMessage) {
  const std::filesystem::path folder = TestFixture("fuzz/dbf");
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::string bytes = ReadFile(entry.path().string());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(
        orvex::fuzz::RunDbfCase(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    ++replayed;
  }
  EXPECT_GT(replayed, 0) << "no saved inputs in " << folder;
}

}  // namespace
