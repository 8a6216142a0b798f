// orvex-dbf: the administrators' look into DBF tables and their production
// CDX index, through the table engine exactly as the workstation uses them:
// every command but reindex opens the table shared and read-only; reindex
// opens it for exclusive use and rewrites only the index file.
//
// The command table maps each command name to one function; a command gets
// its arguments and the output for stdout, and returns the exit status.
//
//   status  meaning
//   0       success
//   1       a file the engine refuses, its message on stderr; or a fault
//           check found, its line on stdout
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
    {"info", RunInfo}, {"dump", RunDump},   {"tags", RunTags},
    {"keys", RunKeys}, {"check", RunCheck}, {"reindex", RunReindex},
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
    "       [--tag NAME] [--filter EXPR] [--range LOW HIGH]\n"
    "                             the records in a tag's order, filtered, or\n"
    "                             within a key range\n"
    "  tags FILE                  the tags of the table's index file (FILE.cdx)\n"
    "  keys FILE TAG              every key of one tag, in the tag's order\n"
    "  check FILE                 every tag verified against the records\n"
    "  reindex FILE               every tag rebuilt (needs the table exclusively)\n"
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
    "dump with --tag or --filter lists the records as the table handler shows\n"
    "them with deleted records not skipped, in the same form:\n"
    "  --tag NAME        in the order of that tag of the production index (a\n"
    "                    descending tag from its highest key; a tag with a FOR\n"
    "                    condition lists only its records)\n"
    "  --range LOW HIGH  with --tag only: the records whose key lies from LOW to\n"
    "                    HIGH, both included, compared as stored: no case folding,\n"
    "                    no prefix match; an empty bound (\"\") leaves that side\n"
    "                    open. A numeric tag takes decimals such as 18106.2 or -5,\n"
    "                    a date tag YYYYMMDD; any other bound is bad usage\n"
    "  --filter EXPR     the records for which the expression is true; texts are\n"
    "                    compared case-sensitively, a \"*\" at either end of the\n"
    "                    right-hand text is a wildcard: UPPER(NAME)='ООО*' keeps\n"
    "                    the names holding ООО\n"
    "EXPR, LOW and HIGH are UTF-8, translated to the table's code page (--oem or\n"
    "--ansi; a character it lacks becomes \"?\"). An unknown tag, a table without\n"
    "a production index and a bad expression are status 1 with the message on\n"
    "stderr; a view that holds no record prints nothing and succeeds.\n"
    "\n"
    "The index commands work on the table's production index: the file with\n"
    "the table's name and the extension .cdx (any letter case). Without one,\n"
    "tags, check and reindex print nothing and succeed.\n"
    "\n"
    "tags prints one line per tag, in the index file's tag order:\n"
    "  tag NAME key: EXPR for: EXPR type: C length: N unique: no descending: no root: N\n"
    "key and for are the stored expressions (for: is followed by nothing without a\n"
    "FOR condition); type is C, N or D (? when the expression cannot be evaluated\n"
    "here); unique and descending are yes or no; root is the root node's position.\n"
    "The items from type: on have fixed forms: split a line from its right end.\n"
    "\n"
    "keys prints one line per key, from the tag's first key to its last (a\n"
    "descending tag from its highest key), deleted records included:\n"
    "  RECNO<TAB>KEY\n"
    "KEY in upper-case hexadecimal: character keys without trailing blanks (a\n"
    "blank key prints nothing after the tab), numeric and date keys as their 8\n"
    "stored bytes.\n"
    "\n"
    "check prints \"OK TAG N\" (N keys) per sound tag, \"Tag TAG: FAULT\" per damaged\n"
    "tag with the first fault found, \"directory: FAULT\" for a damaged tag\n"
    "directory, or \"Index file PATH is corrupted\"; status 1 on any fault.\n"
    "\n"
    "reindex opens the table for exclusive use and rebuilds every tag from the\n"
    "records, keeping every tag's definition; it prints \"reindexed TAG N\" per tag.\n"
    "\n"
    "exit status: 0 success, 1 a bad file (message on stderr) or a fault check\n"
    "found, 2 bad usage.\n";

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
