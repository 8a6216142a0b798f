// orvex-dbf dump --filter with hostile expressions: nesting far beyond the
// limit, texts that would take gigabytes, arithmetic faults, dates past the
// calendar, unclosed literals and bytes that are no expression. Each ends
// within the time limit with status 1 and the engine's message alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace {

using orvex::test::CopyInto;
using orvex::test::SharedFixture;
using orvex::test::TempDir;

std::string Repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(DumpHostileFilter, EndsWithTheEngineMessage) {
  TempDir dir;
  const std::string dbf = CopyInto(SharedFixture("xbase-cdx/small.dbf"), dir);
  CopyInto(SharedFixture("xbase-cdx/small.fpt"), dir);

  struct Case {
    std::string filter;
    std::string message;
  };
  // Shared tail of the three messages about a single oversized text; 1048576 is 1024 x 1024.
  const std::string textLimit = " is longer than 1048576 characters";
  // The LEN(SPACE(1000000)) sum aims at the total, not at one text: each piece stays below
  // 1048576, 16 of them make 16000000 characters, still within 16777216, and the 17th brings
  // 17000000. The chain of 600 additions holds no parentheses, so depth has to be limited for
  // operators as well.
  const std::vector<Case> cases = {
      {Repeated("(", 300) + "SUMMA > 0" + Repeated(")", 300), "Expression is nested too deeply"},
      {"SUMMA" + Repeated(" + SUMMA", 600) + " > 0", "Expression is nested too deeply"},
      {Repeated("UPPER(", 200) + "NAME" + Repeated(")", 200) + " = 'A'", "Expression is nested too deeply"},
      {"LEN(SPACE(2^40)) > 0", "Text result of SPACE" + textLimit},
      {"PADL(NAME, 10^18) = 'x'", "Text result of PADL" + textLimit},
      {"LEN(STR(SUMMA, 10^12, 10^12)) > 0", "Text result of STR" + textLimit},
      {Repeated("LEN(SPACE(1000000)) + ", 17) + "0 > 0",
       "Expression makes more than 16777216 characters of text"},
      {"SUMMA / 0 > 1", "Floating point division by zero"},
      {"MOD(1, 0) = 1", "Division by zero"},
      {"SUMMA * 10^400 > 0", "Floating point overflow"},
      {"DTOS(DATECR + 3000000) > '2000'", "Argument for DTOS must be a date of the years 1 to 9999"},
      {"CTOD('31.02.2005') = DATECR", "'31.02.2005' is not a valid date"},
      {"UPPER(NAME = 'x'", "Missing closing parentheses"},
      {"NAME = 'x", "Missing closing \"'\" on literal"},
      {"\x01\x02 ) ((", "Syntax Error in expression \"\x01\x02 ) ((\""},
  };
  for (const Case& c : cases) {
    // A filter here can run to thousands of characters, so the trace keeps the first 60; for the
    // first case these are opening parentheses alone.
    SCOPED_TRACE(c.filter.substr(0, 60));
    const orvex::test::ToolResult r = orvex::test::RunOrvexDbf({"dump", dbf, "--filter", c.filter}, 60);
    EXPECT_EQ(r.status, 1) << r.err;
    // Nothing may be printed ahead of the message, even where the fault depends on a record's
    // value, as in SUMMA / 0.
    EXPECT_EQ(r.out, "");
    // The whole of stderr is compared, so a second message or a missing newline fails too.
    EXPECT_EQ(r.err, "orvex-dbf: " + c.message + "\n");
  }
}

}  // namespace
