// orvex-mkdata: lays out the data directory of a new installation, the way
// the workstation expects to find it when started with DIR as its current
// directory:
//
//   DIR/SET.DBF              the settings record (OEM)
//   DIR/DATA/plat.dbf        payment orders, FoxPro table with plat.FPT (DEST)
//   DIR/DATA/KLIENT.DBF      clients, tags INN and COUNT; always holds the
//                            recipient of the single tax payment (ЕНП)
//   DIR/DATA/PLORDER.DBF     partial-payment ordinances, tag ID
//   DIR/DATA/sprdeb.DBF      payer banks of the register filter, tag BIK
//   DIR/DATA/kbk1.dbf        budget classification codes (no index)
//   DIR/DATA/Osn_Plat.dbf    bases of payment, tag VALUE
//   DIR/DATA/platel.dbf      originator statuses, tag VALUE
//   DIR/DATA/Tip_pl.dbf      payment types, tag VALUE
//   DIR/BANK/                the bank directory (RKCPATH): BNKSEEK.DBF (no bank
//                            without --sample), tnp.dbf, pzn.dbf
//
// Every table but the code lists holds CP866 text; the code lists hold
// CP1251. The code lists are filled from the CSV files of the data folder
// (--data-dir). With --sample the directory also gets a made-up company, a
// bank directory (BNKSEEK.DBF, tnp.dbf, pzn.dbf), clients and orders.
//
//   status  meaning
//   0       success; what was made is listed on stdout
//   1       the directory exists (without --force), the CSV files are
//           missing or unreadable, or a file could not be written
//   2       bad usage; the usage text on stderr
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/SystemTables.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_create.h"
#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_memo.h"
#include "payments/BankDirectory.h"
#include "payments/MUtils.h"
#include "payments/OrderRules.h"
#include "platform/codepage.h"
#include "tools/tool_main.h"

#ifndef ORVEX_MKDATA_DATA_DIR
#define ORVEX_MKDATA_DATA_DIR "data"
#endif

namespace fs = std::filesystem;

namespace {

using orvex::tools::kExitFailure;
using orvex::tools::kExitSuccess;

const char kUsage[] =
    "usage: orvex-mkdata [--sample] [--sample-orders N] [--force] [--data-dir PATH] DIR\n"
    "\n"
    "Creates DIR as the data directory of a new installation: DIR/SET.DBF with\n"
    "one settings record, DIR/DATA/ with every table of the program, its index\n"
    "and memo files, and the bank directory DIR/BANK/ (BNKSEEK.DBF without banks\n"
    "until the Bank of Russia's directory is loaded, tnp.dbf, pzn.dbf). The four\n"
    "tax code lists are filled from the CSV files of the data folder; the client\n"
    "directory holds the recipient of the single tax payment (ENP).\n"
    "\n"
    "  --sample         also a made-up company in the settings, banks in the bank\n"
    "                   directory, clients and payment orders to explore\n"
    "  --sample-orders N  the sample with N payment orders (the sample's own,\n"
    "                   then more like them on earlier days), to try a large register\n"
    "  --force          write into DIR although it exists (the files made here\n"
    "                   are replaced; nothing else is touched)\n"
    "  --data-dir PATH  the folder of status101.csv, osn106.csv, tip110.csv and\n"
    "                   kbk.csv (default: " ORVEX_MKDATA_DATA_DIR
    ",\n"
    "                   or ../share/orvex/data beside an installed orvex-mkdata)\n"
    "  --help, -h       this text\n"
    "\n"
    "exit status: 0 success (each file made is listed), 1 DIR exists without\n"
    "--force, missing code lists or a file that could not be written, 2 bad usage.\n";

using orvex::tools::UsageError;

class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& m) : std::runtime_error(m) {}
};

// The folder of the code lists: the build's, or for an installed tool the
// one installed beside it (../share/orvex/data from the tool's directory).
std::string DefaultDataDir() {
  std::error_code ec;
  if (fs::is_directory(ORVEX_MKDATA_DATA_DIR, ec)) return ORVEX_MKDATA_DATA_DIR;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path installed = exe.parent_path().parent_path() / "share" / "orvex" / "data";
    if (fs::is_directory(installed, ec)) return installed.string();
  }
  return ORVEX_MKDATA_DATA_DIR;
}

struct Options {
  bool sample = false;
  long sampleOrders = 0;  // 0: the sample's own orders
  bool force = false;
  std::string dataDir = DefaultDataDir();
  std::string dir;
};

Options ParseArguments(const std::vector<std::string>& args, bool& help) {
  Options o;
  help = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      help = true;
      return o;
    } else if (a == "--sample") {
      o.sample = true;
    } else if (a == "--sample-orders") {
      if (i + 1 >= args.size()) throw UsageError("--sample-orders needs a number");
      const std::string& n = args[++i];
      char* end = nullptr;
      const long count = std::strtol(n.c_str(), &end, 10);
      if (n.empty() || *end != '\0' || count < 1 || count > 10000000) {
        throw UsageError("--sample-orders takes a number from 1 to 10000000");
      }
      o.sample = true;
      o.sampleOrders = count;
    } else if (a == "--force") {
      o.force = true;
    } else if (a == "--data-dir") {
      if (i + 1 >= args.size()) throw UsageError("--data-dir needs a path");
      o.dataDir = args[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else if (!o.dir.empty()) {
      throw UsageError("more than one directory given");
    } else {
      o.dir = a;
    }
  }
  if (o.dir.empty()) throw UsageError("no directory given");
  return o;
}

// --- the code lists ---------------------------------------------------------

struct CodeEntry {
  std::string value;  // UTF-8
  std::string name;   // UTF-8, the description alone
};

// One CSV record: fields separated by commas, a field in double quotes may
// hold commas, and "" inside quotes is one quote.
std::vector<std::string> SplitCsvLine(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

std::vector<CodeEntry> ReadCodeList(const std::string& dataDir, const std::string& fileName) {
  const std::string path = (fs::path(dataDir) / fileName).string();
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot read the code list " + path);
  std::vector<CodeEntry> entries;
  std::string line;
  bool header = true;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (header) {
      if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
      if (line != "VALUE,NAME") throw Failure(path + ": the first line is not VALUE,NAME");
      header = false;
      continue;
    }
    if (line.empty()) continue;
    std::vector<std::string> f = SplitCsvLine(line);
    if (f.size() != 2 || f[0].empty()) {
      throw Failure(path + ":" + std::to_string(lineNumber) + ": not a VALUE,NAME row");
    }
    entries.push_back({f[0], f[1]});
  }
  if (header) throw Failure(path + " is empty");
  return entries;
}

struct CodeLists {
  std::vector<CodeEntry> status101, osn106, tip110, kbk;
};

CodeLists ReadCodeLists(const std::string& dataDir) {
  return {ReadCodeList(dataDir, "status101.csv"), ReadCodeList(dataDir, "osn106.csv"),
          ReadCodeList(dataDir, "tip110.csv"), ReadCodeList(dataDir, "kbk.csv")};
}

// --- writing ------------------------------------------------------------------

using orvex::systables::TableLayout;
using orvex::systables::TagLayout;

// Where the table is made, relative to DIR: in the folder of its alias.
std::string RelativeName(const TableLayout& t) {
  return *t.alias == '\0' ? std::string(t.file) : std::string(t.alias) + "/" + t.file;
}

std::string Oem(const std::string& utf8) {
  return orvex::Utf8ToCp866(utf8);
}

int Day(int y, int m, int d) {
  return orvex::DayFromYMD(y, m, d);
}

// Removes the entries of folder whose names match name regardless of case.
void RemoveCaseInsensitive(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::string wanted = lower(name);
  std::vector<fs::path> found;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
    if (lower(e.path().filename().string()) == wanted) found.push_back(e.path());
  }
  for (const fs::path& p : found) fs::remove(p);
}

class Maker {
 public:
  Maker(const fs::path& dir, std::FILE* out) : dir_(dir), out_(out) {}

  // Creates the table (and its memo file), replacing an earlier one when
  // replace is set, and returns it opened for exclusive writing.
  std::unique_ptr<XDO_dBaseFld> Create(const TableLayout& t, bool replace) {
    const fs::path path = dir_ / RelativeName(t);
    const std::string stem = path.stem().string();
    if (replace) {
      RemoveCaseInsensitive(path.parent_path(), path.filename().string());
      for (const char* ext : {".fpt", ".dbt", ".cdx"}) RemoveCaseInsensitive(path.parent_path(), stem + ext);
    }
    orvex::CreateTable(path.string(), t.fields, t.Options());
    return std::make_unique<XDO_dBaseFld>(path.string(), false, true);
  }

  // Writes the table's CDX from its records and reports what was made.
  void Finish(const TableLayout& t, std::unique_ptr<XDO_dBaseFld> table) {
    const int records = table->RecordCount();
    const std::string index = t.indexFile;
    if (!index.empty()) {
      std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(table.get(), index, true, true);
      if (!cdx) throw Failure("cannot create " + index);
      for (const TagLayout& tag : t.tags) cdx->AddTag(tag.name, tag.key, false, true, "");
      cdx.reset();
    }
    table->Flush();
    table.reset();
    std::string line = (dir_ / RelativeName(t)).string() + ": " + std::to_string(records) +
                       (records == 1 ? " record" : " records");
    const std::string memo = orvex::MemoFileNameFor(t.version, (dir_ / RelativeName(t)).string());
    if (!memo.empty() && fs::exists(memo)) line += ", memo " + fs::path(memo).filename().string();
    if (!index.empty()) {
      line += ", index " + index + " (tags";
      for (const TagLayout& tag : t.tags) line += std::string(" ") + tag.name;
      line += ")";
    }
    std::fprintf(out_, "%s\n", line.c_str());
  }

 private:
  fs::path dir_;
  std::FILE* out_;
};

// --- layouts --------------------------------------------------------------------

// The program's own tables are laid out as data/SystemTables.h describes them.

// Bank of Russia directory layouts: the ones the bank directory window reads.
TableLayout BankTable(const char* file, const std::vector<orvex::FieldSpec>& fields) {
  return {"BANK", file, "", fields, {}, orvex::bankdir::TableOptions().Version, false};
}
TableLayout BnkseekTable() {
  return BankTable(orvex::bankdir::kBnkseekFile, orvex::bankdir::BnkseekFields());
}
TableLayout TnpTable() {
  return BankTable(orvex::bankdir::kTnpFile, orvex::bankdir::TnpFields());
}
TableLayout PznTable() {
  return BankTable(orvex::bankdir::kPznFile, orvex::bankdir::PznFields());
}

// --- contents -------------------------------------------------------------------

// The NAME of a code list entry as the editor writes a new one: the code, two
// blanks, the description, in CP1251, cut to the field.
std::string CodeName(const CodeEntry& e) {
  std::string s = orvex::Utf8ToCp1251(e.value + "  " + e.name);
  if (s.size() > 254) s.resize(254);
  return s;
}

void FillCodeList(XDO_dBaseFld& t, const std::vector<CodeEntry>& entries, bool switchOff) {
  if (switchOff) {
    t.BlankRecord();
    t.SetTextByName("VALUE", "0");
    t.SetTextByName("NAME", "0");
    t.Append();
  }
  for (const CodeEntry& e : entries) {
    t.BlankRecord();
    t.SetTextByName("VALUE", orvex::Utf8ToCp1251(e.value));
    t.SetTextByName("NAME", CodeName(e));
    t.Append();
  }
}

struct Bank {
  const char* bik;
  const char* name;
  const char* tnp;
  const char* city;
  const char* index;
  const char* address;
  const char* region;
  const char* phone;
  const char* regn;
  const char* pzn = "20";    // participant type (pzn.dbf)
  const char* ks = nullptr;  // correspondent account; null: 30101... keyed
};

// Made-up banks; correspondent accounts are derived from the BIK with their
// control key computed.
const Bank kBanks[] = {
    {"044525901", "АО \"БАНК ПРИМЕРНЫЙ\"", "1", "МОСКВА", "101000", "УЛ.МЯСНИЦКАЯ,11", "45", "495-1230101",
     "9901"},
    {"044525917", "ПАО \"СТОЛИЧНЫЙ КРЕДИТ\"", "1", "МОСКВА", "119019", "УЛ.ВОЛХОНКА,3", "45", "495-2340202",
     "9902"},
    {"044030911", "АО \"НЕВСКИЙ РАСЧЕТНЫЙ БАНК\"", "1", "САНКТ-ПЕТЕРБУРГ", "191186", "НЕВСКИЙ ПР.,20", "40",
     "812-3450303", "9903"},
    {"046577922", "ООО \"УРАЛЬСКИЙ ТРАСТ\"", "1", "ЕКАТЕРИНБУРГ", "620014", "УЛ.ЛЕНИНА,25", "65",
     "343-4560404", "9904"},
    {"045004933", "АО \"СИБИРСКИЙ ПРОМБАНК\"", "1", "НОВОСИБИРСК", "630099", "КРАСНЫЙ ПР.,30", "50",
     "383-5670505", "9905"},
    {"046015944", "ООО \"ДОНСКОЙ БАНК\"", "5", "СТАРОЧЕРКАССКАЯ", "346720", "УЛ.ОКТЯБРЬСКАЯ,7", "60",
     "863-6780606", "9906"},
    {"044525955", "АО \"ПОДМОСКОВНЫЙ\"", "7", "ДУБРОВИЦЫ", "142100", "УЛ.САДОВАЯ,1", "46", "496-7890707",
     "9907"},
    // The bank of the single tax account: a division of the Bank of Russia
    // whose correspondent account is the Treasury's single account 40102...
    {"017003983", "ОТДЕЛЕНИЕ ТУЛА БАНКА РОССИИ", "1", "ТУЛА", "300041", "ПР.ЛЕНИНА,22", "70", "4872-360000",
     "", "10", "40102810445370000059"},
};

// Treasury accounts ("03...") carry no control key and stay as they are.
std::string WithKey(const std::string& account, const std::string& bik) {
  if (orvex::order::IsTreasuryAccount(account)) return account;
  return ::GetAccountWithKey(account, bik).value_or(account);
}

std::string CorrespondentAccount(const std::string& bik) {
  return WithKey("301018100" + std::string("00000000") + bik.substr(6, 3), bik);
}

std::string BankKs(const Bank& b) {
  return b.ks ? std::string(b.ks) : CorrespondentAccount(b.bik);
}

const Bank& BankByBik(const std::string& bik) {
  for (const Bank& b : kBanks) {
    if (bik == b.bik) return b;
  }
  throw std::logic_error("no bank " + bik);
}

// The full bank name as the register writes it into an order.
std::string FullBankName(const Bank& b) {
  const auto t = static_cast<std::size_t>(b.tnp[0] - '1');
  return std::string(b.name) + " " + orvex::bankdir::SettlementTypes().at(t).shortName + "." + b.city;
}

// The ten-digit INN of a legal entity with its check digit.
std::string InnWithCheck(const std::string& nine) {
  static const int w[] = {2, 4, 10, 3, 5, 9, 4, 6, 8};
  int sum = 0;
  for (int i = 0; i < 9; ++i) sum += (nine[static_cast<std::size_t>(i)] - '0') * w[i];
  return nine + static_cast<char>('0' + sum % 11 % 10);
}

struct Client {
  const char* name;
  const char* inn9;  // the INN without its check digit
  const char* kpp;
  const char* bik;
  const char* account;  // the key position is recomputed
};

const Client kCompany = {"ООО \"Северный ветер\"", "770199123", "770101001", "044525901",
                         "40702810000000001234"};

const Client kClients[] = {
    {"ООО \"Ромашка\"", "771234567", "771201001", "044525917", "40702810000000000101"},
    {"АО \"Стройдеталь\"", "780112345", "780101001", "044030911", "40702810000000000202"},
    {"ООО \"Уральские самоцветы\"", "667012345", "667001001", "046577922", "40702810000000000303"},
    {"ЗАО \"Сибирский лес\"", "540612345", "540601001", "045004933", "40702810000000000404"},
    {"ООО \"Донские зори\"", "610212345", "610201001", "046015944", "40702810000000000505"},
    {"ООО \"Подмосковные огороды\"", "504712345", "504701001", "044525955", "40702810000000000606"},
    {"АО \"Типография Слово\"", "770512345", "770501001", "044525901", "40702810000000000707"},
    {"ООО \"Быстрая доставка\"", "772812345", "772801001", "044525917", "40702810000000000808"},
    {"ООО \"Канцтовары на Неве\"", "781012345", "781001001", "044030911", "40702810000000000909"},
    {"ООО \"Теплосеть-Сервис\"", "770312345", "770301001", "044525955", "40702810000000001010"},
    {"АО \"Связь-Телеком\"", "771012345", "771001001", "044525901", "40702810000000001111"},
};

// The recipient of the single tax payment (ЕНП): the Treasury's requisites,
// put into every new client directory so that the editor's ЕНП command finds
// them there; the operator keeps them up to date in the directory.
const Client kTaxOffice = {"Казначейство России (ФНС России)", "772740602", "770801001", "017003983",
                           "03100643000000018500"};
// A made-up budget recipient of the sample's other tax payments.
const Client kSocialFund = {"УФК по г. Москве (ОСФР по г. Москве и Московской области)", "770199555",
                            "770101001", "044525955", "03100643000000017300"};

void FillSettings(XDO_dBaseFld& t, bool sample) {
  t.BlankRecord();
  t.SetTextByName("DATAPATH", "DATA/");
  t.SetTextByName("RKCPATH", "BANK/");
  t.SetTextByName("MONEYDELI", "-");
  t.SetTextByName("DATEFORM", "dd.mm.yyyy");
  t.SetNumberByName("PRINTER", 0);
  t.SetNumberByName("KODKLI", 1);
  t.SetNumberByName("NUM_CPP", 1);
  t.SetLogicalByName("WRAP", true);
  t.SetLogicalByName("DATEHEAD", false);
  t.SetLogicalByName("DATE2", false);
  if (sample) {
    const Bank& bank = BankByBik(kCompany.bik);
    t.SetTextByName("FIRST", Oem("Генеральный директор"));
    t.SetTextByName("FIO1", Oem("Иванов И.И."));
    t.SetTextByName("SECOND", Oem("Главный бухгалтер"));
    t.SetTextByName("FIO2", Oem("Петрова А.С."));
    t.SetTextByName("BIK", bank.bik);
    t.SetTextByName("INN", InnWithCheck("770990123"));
    t.SetTextByName("NAMEKLI", Oem(kCompany.name));
    t.SetTextByName("INNKLI", InnWithCheck(kCompany.inn9));
    t.SetTextByName("ACCOUNT", WithKey(kCompany.account, kCompany.bik));
  }
  t.Append();
}

void FillBanks(XDO_dBaseFld& t) {
  int vkey = 1;
  for (const Bank& b : kBanks) {
    t.BlankRecord();
    char key[16];
    std::snprintf(key, sizeof key, "%08d", vkey++);
    t.SetTextByName("VKEY", key);
    t.SetTextByName("PZN", b.pzn);
    t.SetTextByName("UER", "3");
    t.SetTextByName("RGN", b.region);
    t.SetTextByName("IND", b.index);
    t.SetTextByName("TNP", b.tnp);
    t.SetTextByName("NNP", Oem(b.city));
    t.SetTextByName("ADR", Oem(b.address));
    t.SetTextByName("NAMEP", Oem(b.name));
    t.SetTextByName("NAMEN", Oem(b.name).substr(0, 30));
    t.SetTextByName("NEWNUM", b.bik);
    t.SetTextByName("TELEF", b.phone);
    t.SetTextByName("REGN", b.regn);
    t.SetTextByName("KSNP", BankKs(b));
    t.SetDateByName("DATE_IN", Day(2010, 3, 1));
    t.SetDateByName("DT_IZM", Day(2026, 12, 1));
    t.Append();
  }
}

void PutClient(XDO_dBaseFld& t, const Client& c) {
  t.BlankRecord();
  t.SetTextByName("INN", InnWithCheck(c.inn9));
  t.SetTextByName("NAME", Oem(c.name));
  t.SetTextByName("BIK", c.bik);
  t.SetTextByName("COUNT", WithKey(c.account, c.bik));
  t.SetTextByName("KPP", c.kpp);
  t.Append();
}

void FillClients(XDO_dBaseFld& t) {
  PutClient(t, kCompany);
  for (const Client& c : kClients) PutClient(t, c);
  PutClient(t, kSocialFund);
}

struct Tax {
  const Client* recipient;
  const char* kbk;
  const char* okato;
  const char* basis;
  const char* period;
  const char* status;
};

struct Order {
  int id;
  int month, day;
  double amount;
  int client;  // index into kClients; ignored for tax payments
  const char* purpose;
  const Tax* tax;
  int ordinances;  // partial payments recorded against it
};

// The ЕНП carries "0" in fields 105-109.
const Tax kEnp = {&kTaxOffice, "18201061201010000510", "0", "0", "0", "01"};
const Tax kInjury = {&kSocialFund, "79710212000061000160", "45379000", "0", "0", "08"};

const Order kOrders[] = {
    {1, 11, 2, 125000.00, 0, "Оплата по счету № 15 от 28.10.2026 за канцелярские товары", nullptr, 0},
    {2, 11, 3, 48750.50, 1, "Оплата по договору поставки № 7-П от 01.09.2026", nullptr, 2},
    {3, 11, 5, 312400.00, -1, "Единый налоговый платеж", &kEnp, 0},
    {4, 11, 9, 15600.00, 2, "Предоплата по счету № 231 от 05.11.2026", nullptr, 0},
    {5, 11, 12, 87000.00, 3, "Оплата за пиломатериалы по счету № 88", nullptr, 1},
    {6, 11, 16, 2450.75, 4, "Оплата услуг связи за октябрь 2026 г.", nullptr, 0},
    {7, 11, 17, 560000.00, 5, "Оплата по договору аренды № 3 от 10.01.2026 за ноябрь", nullptr, 3},
    {8, 11, 20, 4380.00, -1, "Страховые взносы от несчастных случаев на производстве за ноябрь 2026 г.",
     &kInjury, 0},
    {9, 11, 23, 19990.00, 6, "Оплата типографских услуг по счету № 412", nullptr, 0},
    {10, 11, 26, 7350.00, 7, "Оплата доставки по счету № 97 от 20.11.2026", nullptr, 0},
    {11, 11, 30, 23100.00, 8, "Оплата канцтоваров по счету № 1024", nullptr, 0},
    {12, 12, 1, 98765.43, 9, "Оплата тепловой энергии за ноябрь 2026 г.", nullptr, 2},
    {13, 12, 2, 12000.00, 10, "Абонентская плата за декабрь 2026 г.", nullptr, 0},
    {14, 12, 4, 275300.00, -1, "Единый налоговый платеж", &kEnp, 0},
    {15, 12, 7, 64000.00, 0, "Оплата по счету № 19 от 01.12.2026", nullptr, 0},
    {16, 12, 9, 150000.00, 1, "Оплата по договору поставки № 7-П от 01.09.2026, второй этап", nullptr, 0},
    {17, 12, 11, 33333.33, 2, "Оплата по счету № 260 от 08.12.2026", nullptr, 0},
    {18, 12, 14, 3900.00, 4, "Оплата услуг связи за ноябрь 2026 г.", nullptr, 0},
    {19, 12, 16, 560000.00, 5, "Оплата по договору аренды № 3 от 10.01.2026 за декабрь", nullptr, 0},
    {20, 12, 18, 4380.00, -1, "Страховые взносы от несчастных случаев на производстве за декабрь 2026 г.",
     &kInjury, 0},
    {21, 12, 21, 41200.00, 3, "Оплата за пиломатериалы по счету № 102", nullptr, 0},
    {22, 12, 23, 8800.00, 7, "Оплата доставки по счету № 131", nullptr, 0},
    {23, 12, 25, 105000.00, 9, "Оплата тепловой энергии, аванс за декабрь 2026 г.", nullptr, 0},
    {24, 12, 28, 17500.00, 6, "Оплата по счету № 455 за бланки", nullptr, 0},
};

// The sample's orders; count above their number repeats them with further
// IDs, on days ever earlier and with other amounts, without ordinances.
void FillOrders(XDO_dBaseFld& plat, XDO_dBaseFld& plorder, long count) {
  const Bank& payerBank = BankByBik(kCompany.bik);
  const long own = static_cast<long>(std::size(kOrders));
  if (count <= 0) count = own;
  for (long i = 0; i < count; ++i) {
    Order o = kOrders[i % own];
    const long round = i / own;
    o.id = static_cast<int>(i + 1);
    if (round > 0) {
      o.ordinances = 0;
      o.amount = static_cast<double>(static_cast<long long>(o.amount * (100 + (round * 37) % 90))) / 100;
    }
    const Client& k = o.tax ? *o.tax->recipient : kClients[o.client];
    const Bank& kBank = BankByBik(k.bik);
    const int date = Day(2026, o.month, o.day) - static_cast<int>(round % 3650);
    plat.BlankRecord();
    plat.SetNumberByName("ID", o.id);
    plat.SetDateByName("DATECR", date);
    plat.SetTextByName("NOMPL", std::to_string(100 + o.id));
    plat.SetDateByName("DATEPL", date);
    plat.SetNumberByName("SUMMA", o.amount);
    plat.SetTextByName("DINN", InnWithCheck(kCompany.inn9));
    plat.SetTextByName("DCOUNT", WithKey(kCompany.account, kCompany.bik));
    plat.SetTextByName("DNAME", Oem(kCompany.name));
    plat.SetTextByName("DBBIK", payerBank.bik);
    plat.SetTextByName("DBKS", BankKs(payerBank));
    plat.SetTextByName("DBNAME", Oem(FullBankName(payerBank)));
    plat.SetTextByName("KINN", InnWithCheck(k.inn9));
    plat.SetTextByName("KCOUNT", WithKey(k.account, k.bik));
    plat.SetTextByName("KNAME", Oem(k.name));
    plat.SetTextByName("KBBIK", kBank.bik);
    plat.SetTextByName("KBKS", BankKs(kBank));
    plat.SetTextByName("KBNAME", Oem(FullBankName(kBank)));
    plat.SetTextByName("VID", "01");
    plat.SetTextByName("SHIFT", "5");
    plat.SetDateByName("DATE", date);
    // Purpose, a line break, the VAT text: the form the editor writes.
    const bool noVat = o.tax || o.id % 3 == 0;
    const std::string dest = std::string(o.purpose) + "\r\n" +
                             (noVat ? std::string("Без НДС") : orvex::order::VatText(o.amount, 22));
    plat.SetTextByName("DEST", Oem(dest));
    plat.SetTextByName("VIDPL", Oem("Электронный"));
    plat.SetNumberByName("VIA", o.id % 5 == 0 ? 1 : 0);
    plat.SetNumberByName("KODKLI", 1);
    plat.SetLogicalByName("IFINQP", false);
    plat.SetTextByName("DKPP", kCompany.kpp);
    plat.SetTextByName("KKPP", k.kpp);
    if (o.tax) {
      plat.SetTextByName("N1KBK", o.tax->kbk);
      plat.SetTextByName("N2OKATO", o.tax->okato);
      plat.SetTextByName("N3OSN_PL", Oem(o.tax->basis));
      plat.SetTextByName("N4NAL_PER", Oem(o.tax->period));
      plat.SetTextByName("N5NOM_ND", "0");
      plat.SetTextByName("N6DATA_ND", "0");
      plat.SetTextByName("N8STATUS_S", o.tax->status);
    }
    plat.Append();
    double left = o.amount;
    for (int p = 1; p <= o.ordinances; ++p) {
      const double part =
          static_cast<double>(static_cast<long long>(o.amount * 100 / (o.ordinances + 1))) / 100;
      left -= part;
      plorder.BlankRecord();
      plorder.SetNumberByName("ID", o.id);
      plorder.SetTextByName("NOMPPL", std::to_string(p));
      plorder.SetTextByName("KODPLD", "01");
      plorder.SetTextByName("NOMPLD", std::to_string(100 + o.id));
      plorder.SetDateByName("DATEPLD", date);
      plorder.SetNumberByName("SUMMAOST", left);
      plorder.SetTextByName("SODOP", Oem("Частичная оплата, платеж " + std::to_string(p)));
      plorder.Append();
    }
  }
}

// --- the run ----------------------------------------------------------------------

// Whether folder holds name in any letter case (as the disk layer finds it).
bool HasFileIgnoringCase(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (strcasecmp(entry.path().filename().c_str(), name.c_str()) == 0) return true;
  }
  return false;
}

int Make(const Options& o) {
  namespace tables = orvex::systables;
  const CodeLists lists = ReadCodeLists(o.dataDir);
  const fs::path dir(o.dir);
  std::error_code ec;
  if (fs::exists(dir, ec) && !o.force) {
    throw Failure(o.dir + " already exists; give --force to write into it");
  }
  fs::create_directories(dir);
  fs::create_directories(dir / "DATA");
  Maker m(dir, stdout);
  const bool replace = o.force;

  {
    const TableLayout& t = tables::Settings();
    auto table = m.Create(t, replace);
    FillSettings(*table, o.sample);
    m.Finish(t, std::move(table));
  }
  {
    const TableLayout& t = tables::Plat();
    const TableLayout& p = tables::Plorder();
    auto plat = m.Create(t, replace);
    auto plorder = m.Create(p, replace);
    if (o.sample) FillOrders(*plat, *plorder, o.sampleOrders);
    m.Finish(t, std::move(plat));
    m.Finish(p, std::move(plorder));
  }
  {
    const TableLayout& t = tables::Klient();
    auto table = m.Create(t, replace);
    PutClient(*table, kTaxOffice);
    if (o.sample) FillClients(*table);
    m.Finish(t, std::move(table));
  }
  {
    const TableLayout& t = tables::Sprdeb();
    auto table = m.Create(t, replace);
    if (o.sample) {
      const Bank& b = BankByBik(kCompany.bik);
      table->BlankRecord();
      table->SetTextByName("BIK", b.bik);
      table->SetTextByName("NAME", Oem(b.name));
      table->Append();
    }
    m.Finish(t, std::move(table));
  }
  struct ListTable {
    const TableLayout& layout;
    const std::vector<CodeEntry>* entries;
    bool switchOff;
  };
  const ListTable listTables[] = {
      {tables::Kbk(), &lists.kbk, false},
      {tables::OsnPlat(), &lists.osn106, false},
      {tables::Platel(), &lists.status101, true},
      {tables::TipPl(), &lists.tip110, false},
  };
  for (const ListTable& l : listTables) {
    auto table = m.Create(l.layout, replace);
    FillCodeList(*table, *l.entries, l.switchOff);
    m.Finish(l.layout, std::move(table));
  }
  // A new directory gets the bank directory's tables too, with no bank until
  // the Bank of Russia's directory is loaded (orvex-ed807 or the bank
  // directory window): a new order then finds no bank instead of failing on
  // a missing file.
  // A bank directory already there came from outside: only the sample
  // replaces it.
  fs::create_directories(dir / "BANK");
  const TableLayout b = BnkseekTable(), t = TnpTable(), p = PznTable();
  if (o.sample || !HasFileIgnoringCase(dir / "BANK", b.file)) {
    auto bnk = m.Create(b, replace);
    if (o.sample) FillBanks(*bnk);
    m.Finish(b, std::move(bnk));
  }
  if (o.sample || !HasFileIgnoringCase(dir / "BANK", t.file)) {
    auto tnp = m.Create(t, replace);
    orvex::bankdir::FillTnp(*tnp);
    m.Finish(t, std::move(tnp));
  }
  if (o.sample || !HasFileIgnoringCase(dir / "BANK", p.file)) {
    auto pzn = m.Create(p, replace);
    orvex::bankdir::FillPzn(*pzn);
    m.Finish(p, std::move(pzn));
  }
  return kExitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return orvex::tools::RunToolMain("orvex-mkdata", kUsage, [&] {
    bool help = false;
    const Options o = ParseArguments(args, help);
    if (!help) return Make(o);
    std::fputs(kUsage, stdout);
    return kExitSuccess;
  });
}
