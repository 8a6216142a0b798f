// orvex-export: writes the payment orders of a data directory to a
// client-bank exchange file, without a display. It works in DIR as the
// program does (DATA/plat.dbf, or where the DATA alias of corvane.cfg
// points) and reads the register through the data module's record set for
// shared use, as one more workstation: it takes no exclusive access and
// changes no record.
//
//   status  meaning
//   0       every chosen order was written to FILE
//   1       some orders were not written (each listed on stderr with its
//           reasons), an --ids entry was not found in the period, no order
//           was chosen, the table could not be read, or FILE could not be
//           written (FILE is then left as it was)
//   2       bad usage; the usage text on stderr
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/Corvn6db.h"
#include "data/ExchangeOrders.h"
#include "data/Udm.h"
#include "payments/ClientBankExchange.h"
#include "platform/sysutils.h"
#include "tools/tool_main.h"

namespace fs = std::filesystem;

namespace {

using orvex::tools::kExitFailure;
using orvex::tools::kExitSuccess;

const char kUsage[] =
    "usage: orvex-export DIR --from DD.MM.YYYY --to DD.MM.YYYY [--ids 1,2,...] --out FILE [--dos]\n"
    "\n"
    "Writes the payment orders of the data directory DIR (DIR/DATA/plat.dbf, or\n"
    "where the DATA alias of corvane.cfg points, as for the program started in\n"
    "DIR) dated from --from to --to (both included) to FILE, a client-bank exchange file\n"
    "(1CClientBankExchange 1.03) in the Windows code page with CR LF line ends.\n"
    "Orders that fail the checks are not written; each is listed on stderr with\n"
    "its reasons.\n"
    "\n"
    "  --from, --to DATE  the period of the order dates (DD.MM.YYYY)\n"
    "  --ids LIST         only the orders with these IDs (comma-separated)\n"
    "  --out FILE         the exchange file to write (replaced whole)\n"
    "  --dos              the DOS code page (CP866, \"Кодировка=DOS\")\n"
    "  --help, -h         this text\n"
    "\n"
    "exit status: 0 every chosen order written, 1 some orders skipped, an ID not\n"
    "found, nothing to write or a file error, 2 bad usage.\n";

using orvex::tools::UsageError;

struct Options {
  std::string dir;
  orvex::ExchangeDate from, to;
  std::vector<int> ids;
  std::string out;
  bool dos = false;
};

// DD.MM.YYYY, a real calendar date.
orvex::ExchangeDate ParseDate(const std::string& option, const std::string& text) {
  bool shaped = text.size() == 10 && text[2] == '.' && text[5] == '.';
  for (std::size_t i = 0; shaped && i < text.size(); ++i) {
    if (i != 2 && i != 5 && (text[i] < '0' || text[i] > '9')) shaped = false;
  }
  const auto number = [&](std::size_t at, std::size_t n) { return std::stoi(text.substr(at, n)); };
  if (!shaped || !orvex::IsValidDate(number(6, 4), number(3, 2), number(0, 2))) {
    throw UsageError(option + " needs a date DD.MM.YYYY, not '" + text + "'");
  }
  return {number(6, 4), number(3, 2), number(0, 2)};
}

// "1,2,17": order IDs, each a whole number.
std::vector<int> ParseIds(const std::string& text) {
  std::vector<int> ids;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string item = text.substr(start, comma - start);
    if (item.empty() || item.size() > 9 || item.find_first_not_of("0123456789") != std::string::npos) {
      throw UsageError("--ids needs IDs separated by commas, not '" + text + "'");
    }
    ids.push_back(std::stoi(item));
    start = comma + 1;
  }
  return ids;
}

bool Before(const orvex::ExchangeDate& a, const orvex::ExchangeDate& b) {
  if (a.year != b.year) return a.year < b.year;
  if (a.month != b.month) return a.month < b.month;
  return a.day < b.day;
}

const std::string& Value(const std::vector<std::string>& args, std::size_t& i) {
  if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
  return args[++i];
}

Options ParseArguments(const std::vector<std::string>& args, bool& help) {
  Options o;
  bool from = false, to = false;
  help = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      help = true;
      return o;
    } else if (a == "--from") {
      o.from = ParseDate(a, Value(args, i));
      from = true;
    } else if (a == "--to") {
      o.to = ParseDate(a, Value(args, i));
      to = true;
    } else if (a == "--ids") {
      o.ids = ParseIds(Value(args, i));
    } else if (a == "--out") {
      o.out = Value(args, i);
    } else if (a == "--dos") {
      o.dos = true;
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else if (!o.dir.empty()) {
      throw UsageError("more than one directory given");
    } else {
      o.dir = a;
    }
  }
  if (o.dir.empty()) throw UsageError("no data directory given");
  if (!from || !to) throw UsageError("both --from and --to are needed");
  if (Before(o.to, o.from)) throw UsageError("--to is before --from");
  if (o.out.empty()) throw UsageError("no --out file given");
  return o;
}

void PrintLines(std::FILE* stream, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::fprintf(stream, "%s\n", line.c_str());
}

int Export(const Options& o) {
  if (!fs::is_directory(o.dir)) {
    std::fprintf(stderr, "orvex-export: %s is not a directory\n", o.dir.c_str());
    return kExitFailure;
  }
  // DIR is the workstation's current directory, as when the program starts
  // there: the tables are in DIR/DATA unless corvane.cfg names DATA elsewhere.
  const std::string out = fs::absolute(o.out).string();
  fs::current_path(o.dir);
  orvex::LoadAliases();
  Tdm module;
  module.hdsPlat.SetReadOnly(true);  // reads only; a read-only share will do
  module.hdsPlat.Open();
  const orvex::ExchangeSelection chosen = orvex::ExchangeOrdersInPeriod(module.hdsPlat, o.from, o.to, o.ids);
  module.hdsPlat.Close();

  for (int id : chosen.missingIds) {
    std::fprintf(stderr, "orvex-export: no payment order with ID %d in the period\n", id);
  }
  if (chosen.orders.empty()) {
    std::fprintf(stderr, "orvex-export: no payment orders to write; %s left as it was\n", out.c_str());
    return kExitFailure;
  }
  orvex::ExchangeOptions options;
  options.encoding = o.dos ? orvex::ExchangeEncoding::Dos : orvex::ExchangeEncoding::Windows;
  const orvex::ExchangeResult result = orvex::WriteExchangeFile(out, chosen.orders, options);
  std::vector<std::string> report = orvex::ExchangeReport(result);
  if (!report.empty()) {
    std::fprintf(stdout, "%s\n", report.front().c_str());
    report.erase(report.begin());
  }
  PrintLines(stderr, report);
  return result.Complete() && chosen.missingIds.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return orvex::tools::RunToolMain("orvex-export", kUsage, [&] {
    bool help = false;
    const Options o = ParseArguments(args, help);
    if (!help) return Export(o);
    std::fputs(kUsage, stdout);
    return kExitSuccess;
  });
}
