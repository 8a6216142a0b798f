// orvex-dbf: the administrators' look into DBF tables, read through the
// table engine exactly as the workstation reads them (shared, read-only).
//
// The command table maps each command name to one function; a command gets
// its arguments and the output for stdout, and returns the exit status.
//
//   status  meaning
//   0       success
//   1       a file the engine refuses; its message on stderr
//   2       bad usage; the usage text on stderr
//
// No other status is ever returned, whatever a file holds.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/dbf_common.h"

namespace orvex::tools {
namespace {

struct Command {
  const char* name;
  CommandFunction run;
};

const Command kCommands[] = {
    {"info", RunInfo},
    {"dump", RunDump},
};

constexpr int kExitSuccess = 0;
constexpr int kExitBadFile = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: orvex-dbf COMMAND ARGUMENTS\n"
    "\n"
    "commands:\n"
    "  info FILE                  the table header and field descriptors\n"
    "  dump FILE [--oem|--ansi]   every record as one JSON object per line\n"
    "  help                       this text (also --help, -h)\n"
    "\n"
    "info prints one \"name: value\" item per line, in this order:\n"
    "  file: PATH\n"
    "  version: 0xHH                  header byte 0\n"
    "  last update: YYYY-MM-DD        header bytes 1-3; a year byte of 100 or more\n"
    "                                 is 1900+yy, below 80 20yy, else 19yy\n"
    "  record count (file size): N    whole records between header and file end\n"
    "  record count (header): N       header bytes 4-7\n"
    "  header length: N\n"
    "  record length: N\n"
    "  flags: 0xHH                    header byte 28\n"
    "  language driver: 0xHH          header byte 29\n"
    "  memo file: PATH | none\n"
    "  memo block size: N             only with a memo file\n"
    "  fields: N\n"
    "  field I: NAME TYPE LENGTH DECIMALS offset OFFSET   one line per field\n"
    "\n"
    "dump prints every record in record order, deleted ones included:\n"
    "  {\"recno\": 7, \"deleted\": false, \"fields\": {\"NAME\": \"...\", ...}}\n"
    "Every value is a JSON string: C without trailing blanks; N and F the stored\n"
    "digits without surrounding blanks; D the stored YYYYMMDD, \"\" when blank;\n"
    "L \"T\" or \"F\"; M the memo text exactly. Version 0x30 binary fields: I in\n"
    "decimal, B as a double, Y with 4 decimals, T as YYYYMMDDhhmmss. Text is read\n"
    "as CP866 (--oem, the default) or CP1251 (--ansi) and printed as UTF-8.\n"
    "\n"
    "exit status: 0 success, 1 a bad file (message on stderr), 2 bad usage.\n";

const Command* FindCommand(const std::string& name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

int UsageFailure(const std::string& problem) {
  std::fprintf(stderr, "orvex-dbf: %s\n%s", problem.c_str(), kUsage);
  return kExitUsage;
}

int BadFile(const char* message) {
  std::fprintf(stderr, "orvex-dbf: %s\n", message);
  return kExitBadFile;
}

int Run(const std::vector<std::string>& words) {
  if (words.empty()) return UsageFailure("no command given");
  const std::string& name = words[0];
  if (name == "help" || name == "--help" || name == "-h") {
    Output out(stdout);
    out.Write(kUsage);
    out.Flush();
    return kExitSuccess;
  }
  const Command* command = FindCommand(name);
  if (!command) return UsageFailure("unknown command " + name);
  Output out(stdout);
  const std::vector<std::string> args(words.begin() + 1, words.end());
  return command->run(args, out);
}

}  // namespace
}  // namespace orvex::tools

int main(int argc, char** argv) {
  using namespace orvex::tools;
  // A closed pipe is a failed write (status 1), not a killed process.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& e) {
    return UsageFailure(e.what());
  } catch (const std::exception& e) {
    return BadFile(e.what());
  } catch (...) {
    return BadFile("unexpected failure");
  }
}
