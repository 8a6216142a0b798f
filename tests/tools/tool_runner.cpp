/*
 * Builds a shell command that runs a program under the timeout utility, with both output streams
 * sent to files in a temporary folder. The files are read back before that folder's object goes
 * out of scope.
 */
#include "tests/tools/tool_runner.h"

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/test_support.h"

namespace orvex::test {

namespace {

// Inside single quotes the shell leaves everything alone but the quote itself, which has to close
// the string, be escaped and reopen it: a'b becomes 'a'\''b'. An empty argument stays an argument,
// ''.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

ToolResult RunTool(const std::string& tool, const std::vector<std::string>& args, int timeLimitSeconds) {
  TempDir dir;
  std::string command =
      "timeout -s KILL " + std::to_string(timeLimitSeconds) + " " + Quoted(BinaryDir() + "/tools/" + tool);
  for (const std::string& a : args) command += " " + Quoted(a);
  command += " > " + Quoted(dir.file("out")) + " 2> " + Quoted(dir.file("err"));
  const int raw = std::system(command.c_str());
  ToolResult r;
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ReadFile(dir.file("out"));
  r.err = ReadFile(dir.file("err"));
  return r;
}

ToolResult RunOrvexDbf(const std::vector<std::string>& args, int timeLimitSeconds) {
  return RunTool("orvex-dbf", args, timeLimitSeconds);
}

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace orvex::test
