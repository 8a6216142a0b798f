// orvex-print: renders one payment order (form 0401060) or its payment
// ordinance (form 0401066) of a workspace to a PDF file, with the same
// templates the workstation prints, and without a display.
//
// DIR is a workspace as the workstation runs in it: SET.DBF in DIR, the
// tables where the DATA alias points (DIR/DATA unless corvane.cfg says
// otherwise). Nothing in the workspace is written.
//
//   status  meaning
//   0       the PDF was written; one line on stdout says what it holds
//   1       no such workspace or order, several orders match, an amount that
//           cannot be spelled, a file that cannot be written
//   2       bad usage; the usage text on stderr
#include <QApplication>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/Corvn6db.h"
#include "data/Udm.h"
#include "platform/blanks.h"
#include "platform/db_datetime.h"
#include "platform/db_fields.h"
#include "platform/sysutils.h"
#include "printing/FormFonts.h"
#include "printing/uPrnPlat.h"
#include "printing/uQrplo.h"

namespace fs = std::filesystem;

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: orvex-print DIR (--order ID | --number NOMPL) [--date DD.MM.YYYY]\n"
    "                   [--ordinance] --pdf OUT.pdf\n"
    "\n"
    "Writes one payment order of the workspace DIR to OUT.pdf as the workstation\n"
    "prints it (form 0401060), or with --ordinance its payment ordinance (form\n"
    "0401066, the first ordinance of the order; its own fields stay empty when\n"
    "the order has none). The text in the PDF is real text with its fonts\n"
    "embedded. No display is needed; the workspace is only read.\n"
    "\n"
    "  --order ID        the order with this ID\n"
    "  --number NOMPL    the order with this number\n"
    "  --date DD.MM.YYYY only the orders of this date (when a number or an ID\n"
    "                    is used more than once)\n"
    "  --ordinance       the payment ordinance instead of the order\n"
    "  --pdf OUT.pdf     the file to write (replaced whole when it exists)\n"
    "  --help, -h        this text\n"
    "\n"
    "DIR holds SET.DBF; the tables are where the workstation finds them (DIR/DATA\n"
    "unless corvane.cfg names another DATA directory).\n"
    "\n"
    "exit status: 0 written, 1 no such workspace or order, several orders match,\n"
    "an amount that cannot be spelled or a file that cannot be written, 2 bad usage.\n";

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string dir;
  std::optional<int> id;
  std::optional<std::string> number;
  std::optional<orvex::DateParts> date;
  std::string dateText;
  bool ordinance = false;
  std::string pdf;
  bool help = false;
};

int ParseId(const std::string& text) {
  std::size_t used = 0;
  int value = 0;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size())
    throw UsageError("--order wants a whole number, not \"" + text + "\"");
  return value;
}

orvex::DateParts ParseDate(const std::string& text) {
  int d = 0, m = 0, y = 0;
  char tail = 0;
  if (text.size() != 10 || std::sscanf(text.c_str(), "%2d.%2d.%4d%c", &d, &m, &y, &tail) != 3 ||
      text[2] != '.' || text[5] != '.' || !orvex::IsValidDate(y, m, d))
    throw UsageError("--date wants a date DD.MM.YYYY, not \"" + text + "\"");
  return {y, m, d};
}

Options ParseArguments(int argc, char** argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](const char* option) -> std::string {
      if (i + 1 >= argc) throw UsageError(std::string(option) + " wants a value");
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--order") {
      if (o.id || o.number) throw UsageError("give one of --order and --number, once");
      o.id = ParseId(value("--order"));
    } else if (a == "--number") {
      if (o.id || o.number) throw UsageError("give one of --order and --number, once");
      o.number = value("--number");
    } else if (a == "--date") {
      o.dateText = value("--date");
      o.date = ParseDate(o.dateText);
    } else if (a == "--ordinance") {
      o.ordinance = true;
    } else if (a == "--pdf") {
      o.pdf = value("--pdf");
    } else if (!a.empty() && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else {
      positional.push_back(a);
    }
  }
  if (o.help) return o;
  if (positional.size() != 1) throw UsageError("give exactly one workspace directory DIR");
  o.dir = positional[0];
  if (!o.id && !o.number) throw UsageError("choose the order with --order ID or --number NOMPL");
  if (o.pdf.empty()) throw UsageError("name the PDF file with --pdf OUT.pdf");
  return o;
}

// The workstation's date format from the settings record, as the register
// window applies it at start-up.
void ApplyDateFormat(const Tdm& module) {
  const TField* format = module.hdsSet.IsEmpty() ? nullptr : module.hdsSet.FindField("DATEFORM");
  if (format == nullptr) return;
  const std::string text = format->AsString();
  if (text.empty()) return;
  orvex::ShortDateFormat = text;
  if (text.size() > 3) orvex::DateSeparator = text[2];
}

std::string Describe(const Options& o) {
  std::string what = o.id ? "with ID " + std::to_string(*o.id) : "with number " + *o.number;
  if (o.date) what += " of " + o.dateText;
  return what;
}

bool Matches(const Options& o, TDataSet& plat) {
  if (o.id && plat.FieldByName("ID")->AsInteger() != *o.id) return false;
  if (o.number && orvex::Trim(plat.FieldByName("NOMPL")->AsString()) != orvex::Trim(*o.number)) return false;
  if (o.date) {
    const TField* date = plat.FieldByName("DATEPL");
    if (date->IsNull() || date->AsDateTime() != orvex::EncodeDate(o.date->year, o.date->month, o.date->day))
      return false;
  }
  return true;
}

// Stands hdsPlat on the one order the options choose.
void GoToOrder(const Options& o, TDataSet& plat) {
  std::vector<int> found;
  std::string dates;
  for (plat.First(); !plat.Eof(); plat.Next()) {
    if (!Matches(o, plat)) continue;
    found.push_back(plat.RecNo());
    if (!dates.empty()) dates += ", ";
    dates += plat.FieldByName("DATEPL")->AsString();
  }
  if (found.empty()) throw Failure("no payment order " + Describe(o));
  if (found.size() > 1)
    throw Failure(std::to_string(found.size()) + " payment orders " + Describe(o) + " (dates " + dates + ")" +
                  (o.date ? "" : "; choose one with --date"));
  plat.SetRecNo(found.front());
}

// The ordinances of the order, the first current, as the workstation's
// selection makes them, but without adding one when there is none.
void SelectOrdinances(Tdm& module) {
  module.hdsPlO.Open();
  module.hdsPlO.SetFiltered(false);
  module.hdsPlO.SetFilter("ID=" + std::to_string(module.hdsPlatID->AsInteger()));
  module.hdsPlO.SetFiltered(true);
  module.hdsPlO.First();
}

int Run(const Options& o) {
  if (!orvex::RegisterFormFonts())
    throw Failure("the Liberation fonts are missing (Debian package fonts-liberation2)");
  const fs::path dir = fs::absolute(o.dir);
  if (!fs::is_directory(dir)) throw Failure(o.dir + ": no such directory");
  if (!orvex::FileExistsAnyCase((dir / "SET.DBF").string()))
    throw Failure(o.dir + ": no SET.DBF, not a workspace");
  const fs::path pdf = fs::absolute(o.pdf);
  fs::current_path(dir);
  orvex::LoadAliases();

  Tdm module;
  module.dmCreate();
  dm = &module;
  ApplyDateFormat(module);
  module.hdsPlat.Open();
  GoToOrder(o, module.hdsPlat);
  PrintDataSet = &module.hdsPlat;
  const QString out = QString::fromStdString(pdf.string());
  if (o.ordinance) {
    SelectOrdinances(module);
    TQRPlOrd report;
    report.ExportPdf(out);
  } else {
    TqrPlatForm form;
    form.ExportPdf(out);
  }
  std::printf("%s: payment %s %s of %s (ID %d)\n", pdf.string().c_str(), o.ordinance ? "ordinance" : "order",
              std::string(orvex::Trim(module.hdsPlat.FieldByName("NOMPL")->AsString())).c_str(),
              module.hdsPlat.FieldByName("DATEPL")->AsString().c_str(), module.hdsPlatID->AsInteger());
  dm = nullptr;
  PrintDataSet = nullptr;
  return kExitSuccess;
}

}  // namespace

// Qt's own notes on its environment (a missing runtime directory of the
// offscreen platform) are no news for the user of a batch tool; everything
// else Qt reports goes to stderr as usual.
void QuietQtNotes(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  if (message.startsWith(QStringLiteral("QStandardPaths:"))) return;
  std::fprintf(stderr, "orvex-print: %s\n", message.toLocal8Bit().constData());
}

int main(int argc, char** argv) {
  Options options;
  try {
    options = ParseArguments(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "orvex-print: %s\n\n%s", e.what(), kUsage);
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return kExitSuccess;
  }
  // The forms are drawn for a file: no window system is needed or used.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler(QuietQtNotes);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  try {
    return Run(options);
  } catch (const std::exception& e) {
    dm = nullptr;
    PrintDataSet = nullptr;
    std::fprintf(stderr, "orvex-print: %s\n", e.what());
    return kExitFailure;
  }
}
