// The stored layouts of the program's own tables (see SystemTables.h).
#include "data/SystemTables.h"

namespace orvex::systables {

namespace {

constexpr std::uint8_t kDBase3 = kVersionDBase3;
constexpr std::uint8_t kFoxPro2Memo = kVersionFoxMemo;
constexpr std::uint8_t kDriverCp866 = kLanguageDriverCp866;
constexpr std::uint8_t kDriverCp1251 = kLanguageDriverCp1251;

// Builds the layout of a code list: VALUE, as wide as the caller asks, then NAME of 254
// characters, with CP1251 text. An empty indexFile gives a table without tags, for which Options()
// leaves StructuralIndex false.
TableLayout CodeList(const char* file, const char* indexFile, int valueWidth) {
  std::vector<TagLayout> tags;
  // The tag is tied to the index file: Tdm selects VALUE by name for the three lists that have
  // one, while kbk1.dbf has neither file nor tag and is read in record order.
  if (*indexFile != '\0') tags.push_back({"VALUE", "VALUE"});
  return {"DATA", file, indexFile, {{"VALUE", 'C', valueWidth}, {"NAME", 'C', 254}}, tags, kDBase3, true};
}

}  // namespace

CreateOptions TableLayout::Options() const {
  CreateOptions o;
  o.Version = version;
  // The data module derives its text translation from the same ansi flag, so the driver byte in
  // the header and the conversion on reading stay in step.
  o.LanguageDriver = ansi ? kDriverCp1251 : kDriverCp866;
  // Tests the first character, so indexFile must be "" and not null for a table without an index.
  o.StructuralIndex = *indexFile != '\0';
  return o;
}

// The function-local static is built on the first call, so other static data may use it in any
// order; the reference stays valid until the program's statics are destroyed.
const TableLayout& Settings() {
  static const TableLayout t = {
      "",
      "SET.DBF",
      "",
      {
          {"DATAPATH", 'C', 100}, {"RKCPATH", 'C', 100}, {"SENDPATH", 'C', 100}, {"MONEYDELI", 'C', 2},
          {"FIRST", 'C', 40},     {"FIO1", 'C', 40},     {"SECOND", 'C', 40},    {"FIO2", 'C', 40},
          {"INN", 'C', 12},       {"PRINTER", 'N', 4},   {"BIK", 'C', 9},        {"COUNTBL", 'N', 10},
          {"KODKLI", 'N', 4},     {"PASSW", 'C', 20},    {"NAMEKLI", 'C', 254},  {"INNKLI", 'C', 12},
          {"WRAP", 'L', 1},       {"DATEFORM", 'C', 10}, {"DATEHEAD", 'L', 1},   {"DATE2", 'L', 1},
          {"NAMEREQ", 'C', 20},   {"NUMPP", 'N', 10},    {"NUM_ABS", 'N', 10},   {"NUM_PROB", 'N', 10},
          {"NUM_EVTR", 'N', 10},  {"NUM_SBER", 'N', 10}, {"NUM_CPP", 'N', 4},    {"ACCOUNT", 'C', 20},
      },
      {},
      kDBase3,
      false};
  return t;
}

// Field order matters here: the first 27 entries, ID to INN2DEB, are also the old register's
// layout, so a field added or moved before IFINQP would break the byte-for-byte import. The ID tag
// lets TPlatDataSet read the highest ID from one end of the index instead of scanning the table.
// DTOS turns a date into YYYYMMDD text, so that key order is date order.
const TableLayout& Plat() {
  static const TableLayout t = {
      "DATA",
      "plat.dbf",
      "plat.CDX",
      {
          {"ID", 'N', 10},       {"DATECR", 'D', 8},     {"NOMPL", 'C', 6},     {"DATEPL", 'D', 8},
          {"SUMMA", 'N', 15, 2}, {"DINN", 'C', 12},      {"DCOUNT", 'C', 20},   {"DNAME", 'C', 240},
          {"DBBIK", 'C', 9},     {"DBKS", 'C', 20},      {"DBNAME", 'C', 250},  {"KINN", 'C', 12},
          {"KCOUNT", 'C', 20},   {"KNAME", 'C', 240},    {"KBBIK", 'C', 9},     {"KBKS", 'C', 20},
          {"KBNAME", 'C', 250},  {"VID", 'C', 2},        {"SHIFT", 'C', 2},     {"DATE", 'D', 8},
          {"DEST", 'M', 10},     {"VIDPL", 'C', 20},     {"VIA", 'N', 5},       {"KODKLI", 'N', 4},
          {"DATEBL", 'D', 8},    {"NOMBL", 'N', 4},      {"INN2DEB", 'C', 11},  {"IFINQP", 'L', 1},
          {"DKPP", 'C', 9},      {"KKPP", 'C', 9},       {"N1KBK", 'C', 20},    {"N2OKATO", 'C', 11},
          {"N3OSN_PL", 'C', 2},  {"N4NAL_PER", 'C', 10}, {"N5NOM_ND", 'C', 15}, {"N6DATA_ND", 'C', 10},
          {"N7TIP_PL", 'C', 2},  {"N8STATUS_S", 'C', 2},
      },
      {{"ID", "ID"}, {"DATEPL", "DTOS(DATEPL)"}, {"NOMPL", "NOMPL"}, {"KBBIK", "KBBIK"}},
      kFoxPro2Memo,
      false};
  return t;
}

const TableLayout& Klient() {
  static const TableLayout t = {
      "DATA",
      "KLIENT.DBF",
      "KLIENT.CDX",
      {{"INN", 'C', 12}, {"NAME", 'C', 200}, {"BIK", 'C', 9}, {"COUNT", 'C', 20}, {"KPP", 'C', 9}},
      {{"INN", "INN"}, {"COUNT", "COUNT"}},
      kDBase3,
      false};
  return t;
}

// ID is not this table's own number: Tdm fills it in a new record from the current order of
// plat.dbf, or with 0 when there is none.
const TableLayout& Plorder() {
  static const TableLayout t = {"DATA",
                                "PLORDER.DBF",
                                "PLORDER.CDX",
                                {{"ID", 'N', 10},
                                 {"NOMPPL", 'C', 5},
                                 {"KODPLD", 'C', 10},
                                 {"NOMPLD", 'C', 10},
                                 {"DATEPLD", 'D', 8},
                                 {"SUMMAOST", 'N', 15, 2},
                                 {"SODOP", 'C', 160}},
                                {{"ID", "ID"}},
                                kDBase3,
                                false};
  return t;
}

const TableLayout& Sprdeb() {
  static const TableLayout t = {
      "DATA",           "sprdeb.DBF", "SPRDEB.CDX", {{"BIK", 'C', 9}, {"NAME", 'C', 80}},
      {{"BIK", "BIK"}}, kDBase3,      false};
  return t;
}

const TableLayout& Kbk() {
  static const TableLayout t = CodeList("kbk1.dbf", "", 20);
  return t;
}

const TableLayout& OsnPlat() {
  static const TableLayout t = CodeList("Osn_Plat.dbf", "osn_plat.CDX", 2);
  return t;
}

const TableLayout& Platel() {
  static const TableLayout t = CodeList("platel.dbf", "platel.CDX", 2);
  return t;
}

const TableLayout& TipPl() {
  static const TableLayout t = CodeList("Tip_pl.dbf", "tip_pl.CDX", 2);
  return t;
}

// Copies entries 0 to 26 of Plat().fields, which must therefore hold at least
// kOldRegisterFieldCount entries, or the range would run past its end. Calling Plat() here also
// ensures its layout is built before it is copied.
const std::vector<FieldSpec>& OldRegisterFields() {
  static const std::vector<FieldSpec> fields(Plat().fields.begin(),
                                             Plat().fields.begin() + kOldRegisterFieldCount);
  return fields;
}

}  // namespace orvex::systables
