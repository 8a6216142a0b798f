// Replays the expression texts the fuzzer found harmful (and the hostile
// shapes it is known to need a long time to reach) through the fuzz case:
// each must build, evaluate and filter without a crash, a sanitizer report or
// an exception other than the engine's own errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/expr_case.h"
#include "tests/support/test_support.h"

namespace {

std::vector<std::filesystem::path> SavedInputs() {
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(orvex::test::TestFixture("fuzz/expr"))) {
    if (entry.is_regular_file()) inputs.push_back(entry.path());
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

void Replay(const std::string& bytes) {
  orvex::fuzz::RunExprCase(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(FuzzExprRegression, SavedInputsRunClean) {
  const std::vector<std::filesystem::path> inputs = SavedInputs();
  ASSERT_FALSE(inputs.empty());
  for (const auto& path : inputs) {
    SCOPED_TRACE(path.filename().string());
    EXPECT_NO_THROW(Replay(orvex::test::ReadFile(path.string())));
  }
}

// Shapes too large to keep as files: nesting and chains far beyond the
// limits, and a text of the largest length the engine builds.
TEST(FuzzExprRegression, LargeHostileShapesRunClean) {
  std::string chain = "NOMPL";
  for (int i = 0; i < 5000; ++i) chain += "+NOMPL";
  std::string negations = "FLAG";
  for (int i = 0; i < 1000; ++i) negations += " .AND. !FLAG";
  const std::vector<std::string> shapes = {
      std::string(10000, '(') + "1" + std::string(10000, ')'),
      std::string(10000, '!') + "FLAG",
      chain,
      negations,
      "LEN(SPACE(1048576))",
  };
  for (const std::string& text : shapes) {
    SCOPED_TRACE(text.substr(0, 30));
    EXPECT_NO_THROW(Replay(text));
  }
}

}  // namespace
