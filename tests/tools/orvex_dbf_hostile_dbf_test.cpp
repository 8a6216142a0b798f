// orvex-dbf on hostile tables and memo files: every command that takes a
// table (info, dump in its forms, check, reindex) ends normally on each one,
// within its time limit, with status 0 or 1 and, for a file the engine
// refuses, the engine's message as one line on stderr; the commands that only
// read leave the files as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/query/xd6_dbsy.h"
#include "engine/storage/xd6_cdx.h"
#include "tests/support/hostile_tables.h"
#include "tests/support/test_support.h"
#include "tests/tools/tool_runner.h"

namespace {

using namespace orvex::test;

constexpr int kTimeLimitSeconds = 30;

// The sample table with a production index on UPPER(NAME), so check and
// reindex walk the records too.
TableFiles IndexedSample(std::uint8_t version) {
  TableFiles f = MakeSampleTable(version);
  TempDir dir;
  const std::string path = WriteTableFiles(dir, f);
  {
    XDO_dBHandler h(path, false, true);
    std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&h, "sample.cdx", true);
    cdx->AddTag("NAME", "UPPER(NAME)", false, true, "");
    h.AddIndexFile(std::move(cdx));
  }
  f.table = ReadFile(path);
  f.index = ReadFile(dir.file("sample.cdx"));
  return f;
}

struct Files {
  std::string table, memo;
};

std::string Contents(const std::string& path) {
  return std::filesystem::exists(path) ? ReadFile(path) : std::string("(missing)");
}

// Runs one command and checks the outcome: expected "" asks for status 0
// and nothing on stderr (check may also report an index out of step with
// the damaged records on stdout, status 1); otherwise status 1 and exactly
// that message on stderr.
void ExpectRun(const std::vector<std::string>& args, const std::string& expected, const std::string& label) {
  const ToolResult r = RunOrvexDbf(args, kTimeLimitSeconds);
  SCOPED_TRACE(label + ": orvex-dbf " + args[0] + (args.size() > 2 ? " " + args[2] : ""));
  if (expected.empty()) {
    if (args[0] == "check") {
      EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << r.err;
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, "orvex-dbf: " + expected + "\n");
  }
}

// Every command on the files in dir; the read-only ones must not change them.
void RunEveryCommand(const TempDir& dir, const TableFiles& f, const std::string& openError,
                     const std::string& readError, const std::string& infoError, const std::string& label) {
  const std::string table = dir.file("sample.dbf");
  const std::string memo = dir.file("sample" + f.MemoExtension());
  const auto msg = [&](const std::string& m) { return WithPaths(m, table, memo); };
  const std::string dumpError = msg(openError.empty() ? readError : openError);
  const Files before{Contents(table), Contents(memo)};

  ExpectRun({"info", table}, msg(openError.empty() ? infoError : openError), label);
  ExpectRun({"dump", table}, dumpError, label);
  ExpectRun({"dump", table, "--oem"}, dumpError, label);
  ExpectRun({"dump", table, "--filter", "SUMMA<1000"}, dumpError, label);
  ExpectRun({"check", table}, msg(openError), label);
  EXPECT_EQ(Contents(table), before.table) << label << ": a read-only command changed the table";
  EXPECT_EQ(Contents(memo), before.memo) << label << ": a read-only command changed the memo file";

  ExpectRun({"reindex", table}, msg(openError), label);
  EXPECT_EQ(Contents(memo), before.memo) << label << ": reindex changed the memo file";
  const std::string after = Contents(table);
  ASSERT_EQ(after.size(), before.table.size()) << label;
  if (after.size() > 32) {
    EXPECT_EQ(after.substr(32), before.table.substr(32))
        << label << ": reindex changed more than the table header";
  }
}

const TableFiles& Sample(std::uint8_t version) {
  static const TableFiles samples[] = {IndexedSample(0xF5), IndexedSample(0x83), IndexedSample(0x8B)};
  return *std::find_if(std::begin(samples), std::end(samples),
                       [&](const TableFiles& s) { return s.version == version; });
}

class OrvexDbfHostileFile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(OrvexDbfHostileFile, EveryCommandEndsCleanly) {
  const HostileCase& c = GetParam();
  TableFiles f = Sample(c.version);
  c.damage(f);
  TempDir dir;
  WriteTableFiles(dir, f);
  // info opens the memo file to show its block size, and reads no text.
  const std::string infoError = f.memo ? "" : c.readError;
  RunEveryCommand(dir, f, c.openError, c.readError, infoError, c.name);
}

INSTANTIATE_TEST_SUITE_P(Cases, OrvexDbfHostileFile, ::testing::ValuesIn(HostileCases()),
                         [](const auto& info) { return info.param.name; });

class OrvexDbfCutTable : public ::testing::TestWithParam<std::size_t> {};

TEST_P(OrvexDbfCutTable, EveryCommandEndsCleanly) {
  const std::size_t length = GetParam();
  TableFiles f = Sample(0xF5);
  f.table.resize(length);
  TempDir dir;
  WriteTableFiles(dir, f);
  const std::string label = "cut to " + std::to_string(length);
  RunEveryCommand(dir, f, TruncationOpenError(length), "", "", label);
  if (TruncationOpenError(length).empty()) {
    const ToolResult r = RunOrvexDbf({"dump", dir.file("sample.dbf")}, kTimeLimitSeconds);
    EXPECT_EQ(TextLines(r.out).size(), static_cast<std::size_t>(TruncationRecords(length))) << label;
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, OrvexDbfCutTable, ::testing::ValuesIn(TruncationLengths()),
                         [](const auto& info) { return "cut_to_" + std::to_string(info.param); });

}  // namespace
