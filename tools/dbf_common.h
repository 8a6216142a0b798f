// What the commands of orvex-dbf share: the usage error, the output sink,
// opening a table through the engine, and stored text to UTF-8.
//
// Exit statuses of the tool: 0 success, 1 a file the engine refuses (its
// message on stderr) or a fault check found (its line on stdout), 2 bad
// usage. Commands raise UsageError for bad usage and let the engine's errors
// pass; main turns them into the status.
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class XDO_dBaseFld;

namespace orvex::tools {

class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// Collects output and writes it to a stream in large pieces; a failed write
// raises orvex::Error ("Error writing to standard output").
class Output {
 public:
  explicit Output(std::FILE* stream) : stream_(stream) {}
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Write(std::string_view text);
  void Line(std::string_view text);
  void Flush();

 private:
  std::FILE* stream_;
  std::string pending_;
};

// The code page the table's text is stored in.
enum class CodePage { Oem, Ansi };

// Stored bytes straight to UTF-8 by the code page's own table (CP866 or
// CP1251); every byte has a character, so nothing is lost.
std::string StoredToUtf8(std::string_view stored, CodePage page);

// Opens the table shared and read-only, as another workstation would.
std::unique_ptr<XDO_dBaseFld> OpenTableForReading(const std::string& fileName);

// A command: its arguments after the command name, the output for stdout.
using CommandFunction = int (*)(const std::vector<std::string>& args, Output& out);

int RunInfo(const std::vector<std::string>& args, Output& out);
int RunDump(const std::vector<std::string>& args, Output& out);
int RunTags(const std::vector<std::string>& args, Output& out);
int RunKeys(const std::vector<std::string>& args, Output& out);
int RunCheck(const std::vector<std::string>& args, Output& out);
int RunReindex(const std::vector<std::string>& args, Output& out);

}  // namespace orvex::tools
