// orvex-ed807: brings the bank directory of a workstation up to date from
// the Bank of Russia's ED807 file (the XML, not its zip).
//
//   orvex-ed807 FILE.xml DIR
//
// writes DIR/BNKSEEK.DBF, DIR/tnp.dbf and DIR/pzn.dbf (DIR is the folder the
// settings name as RKCPATH), replacing the old files only once the new ones
// are complete. One line on stdout tells the banks written, the entries
// skipped and the banks whose settlement type is unknown; each unknown
// settlement type is named on stderr.
//
//   status  meaning
//   0       the directory was written
//   1       FILE is not a readable ED807 file (the message names the line),
//           or the files could not be written; the old files are left
//   2       bad usage; the usage text on stderr
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "payments/Ed807Import.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: orvex-ed807 FILE.xml DIR\n"
    "\n"
    "Reads the Bank of Russia's BIK directory in its ED807 form (the XML file,\n"
    "windows-1251, namespace urn:cbr-ru:ed:v2.0) and writes the bank directory\n"
    "files DIR/BNKSEEK.DBF, DIR/tnp.dbf and DIR/pzn.dbf (CP866). The old files\n"
    "are replaced only when the new ones are complete.\n"
    "\n"
    "  --help, -h  this text\n"
    "\n"
    "exit status: 0 success, 1 not an ED807 file, a broken file or files that\n"
    "could not be written (the old ones are kept), 2 bad usage.\n";

std::string Plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

int Run(const std::string& xml, const std::string& dir) {
  const orvex::Ed807ImportResult r = orvex::ImportEd807(xml, dir);
  for (const auto& [name, count] : r.unknownSettlementTypes) {
    std::fprintf(stderr, "orvex-ed807: unknown settlement type \"%s\" (%s): TNP left blank\n", name.c_str(),
                 Plural(count, "bank", "banks").c_str());
  }
  std::printf("%s written, %s skipped without ParticipantInfo, %s with an unknown settlement type\n",
              Plural(r.written, "bank", "banks").c_str(), Plural(r.skipped, "entry", "entries").c_str(),
              Plural(r.unknownSettlement, "bank", "banks").c_str());
  return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return kExitSuccess;
  }
  for (const std::string& a : args) {
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "orvex-ed807: unknown option %s\n%s", a.c_str(), kUsage);
      return kExitUsage;
    }
  }
  if (args.size() != 2 || args[0].empty() || args[1].empty()) {
    std::fprintf(stderr, "orvex-ed807: give the ED807 file and the directory folder\n%s", kUsage);
    return kExitUsage;
  }
  try {
    return Run(args[0], args[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvex-ed807: %s\n", e.what());
    return kExitFailure;
  } catch (...) {
    std::fprintf(stderr, "orvex-ed807: unexpected failure\n");
    return kExitFailure;
  }
}
