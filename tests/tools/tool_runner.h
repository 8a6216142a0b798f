// Runs a built tool (orvex-dbf, orvex-mkdata) as a separate program under a time limit, so a
// test sees its exit status and both output streams, and a hanging or
// crashing run shows up as a status other than 0, 1 and 2.
#pragma once

#include <string>
#include <vector>

namespace orvex::test {

struct ToolResult {
  int status = -1;  // the exit status; 137 (killed) after the time limit
  std::string out;
  std::string err;
};

// tool is the program's name in the build's tools folder.
ToolResult RunTool(const std::string& tool, const std::vector<std::string>& args, int timeLimitSeconds = 120);
ToolResult RunOrvexDbf(const std::vector<std::string>& args, int timeLimitSeconds = 120);

// The lines of text, without their line ends.
std::vector<std::string> TextLines(const std::string& text);

}  // namespace orvex::test
