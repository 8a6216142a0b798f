// Layouts and fixed rows of the bank directory files (see BankDirectory.h).
#include "payments/BankDirectory.h"

#include <cstdio>

#include "engine/storage/xd6_dbf.h"
#include "platform/codepage.h"

namespace orvex::bankdir {

// Supplies the column layouts, table options and fixed rows from which the bank directory tables
// are built. The layout and row functions return references to function-local statics, built on
// the first call and shared by later callers. A caller creates a table from a layout and
// TableOptions, opens it and hands it to FillTnp or FillPzn, which walk the row lists and append
// one record per row. Row text stays UTF-8 in the lists and becomes CP866 as it is stored.
const std::vector<FieldSpec>& BnkseekFields() {
  static const std::vector<FieldSpec> fields = {
      {"VKEY", 'C', 8},   {"REAL", 'C', 4},    {"PZN", 'C', 2},    {"UER", 'C', 1},    {"RGN", 'C', 2},
      {"IND", 'C', 6},    {"TNP", 'C', 1},     {"NNP", 'C', 25},   {"ADR", 'C', 30},   {"RKC", 'C', 9},
      {"NAMEP", 'C', 45}, {"NAMEN", 'C', 30},  {"NEWNUM", 'C', 9}, {"NEWKS", 'C', 9},  {"PERMFO", 'C', 6},
      {"SROK", 'C', 2},   {"AT1", 'C', 7},     {"AT2", 'C', 7},    {"TELEF", 'C', 25}, {"REGN", 'C', 9},
      {"OKPO", 'C', 8},   {"DT_IZM", 'D'},     {"CKS", 'C', 6},    {"KSNP", 'C', 20},  {"DATE_IN", 'D'},
      {"DATE_CH", 'D'},   {"VKEYDEL", 'C', 8}, {"DT_IZMR", 'D'},
  };
  return fields;
}

const std::vector<FieldSpec>& TnpFields() {
  // The widths count CP866 bytes, one per letter: "ст-ца" fills SHORTNAME's 5 exactly, though it
  // takes 9 bytes in UTF-8.
  static const std::vector<FieldSpec> fields = {
      {"VKEY", 'C', 2}, {"TNP", 'C', 1}, {"FULLNAME", 'C', 25}, {"SHORTNAME", 'C', 5}};
  return fields;
}

const std::vector<FieldSpec>& PznFields() {
  // The longest name in ParticipantTypes has 50 characters, so it fits the 60 of NAME once
  // converted to CP866.
  static const std::vector<FieldSpec> fields = {
      {"VKEY", 'C', 2}, {"PZN", 'C', 2}, {"IMY", 'C', 4}, {"NAME", 'C', 60}};
  return fields;
}

CreateOptions TableOptions() {
  CreateOptions o;
  o.Version = kVersionDBase3;
  // Must agree with the Utf8ToCp866 calls that produce the stored text; changing one without the
  // other makes Cyrillic unreadable.
  o.LanguageDriver = kLanguageDriverCp866;
  o.StructuralIndex = false;
  return o;
}

const std::vector<SettlementType>& SettlementTypes() {
  // Ed807SettlementCode compares lower-cased input without its final dot to shortName, so short
  // names must be lower case and carry no dot at the end.
  static const std::vector<SettlementType> rows = {
      {"1", "Город", "г"},
      {"2", "Поселок", "п"},
      {"3", "Село", "с"},
      {"4", "Поселок городского типа", "пгт"},
      {"5", "Станица", "ст-ца"},
      {"6", "Аул", "аул"},
      {"7", "Рабочий поселок", "рп"},
  };
  return rows;
}

const std::vector<ParticipantType>& ParticipantTypes() {
  static const std::vector<ParticipantType> rows = {
      {"00", "ГУ", "Главное управление Банка России"},
      {"10", "РКЦ", "Расчетно-кассовый центр"},
      {"12", "ОТД", "Отделение Банка России"},
      {"15", "СПЦА", "Подразделение центрального аппарата Банка России"},
      {"16", "КЦ", "Кассовый центр"},
      {"20", "КО", "Кредитная организация"},
      {"30", "ФКО", "Филиал кредитной организации"},
      {"40", "ПУ", "Полевое учреждение Банка России"},
      {"51", "ФК", "Федеральное казначейство"},
      {"52", "ТОФК", "Территориальный орган Федерального казначейства"},
      {"60", "ИКО", "Иностранная кредитная организация"},
      {"65", "ИЦБ", "Иностранный центральный (национальный) банк"},
      {"71", "ККО", "Клиент кредитной организации, косвенный участник"},
      {"75", "КлО", "Клиринговая организация"},
      {"78", "ВПС", "Внешняя платежная система"},
      {"90", "КУ", "Конкурсный управляющий (ликвидатор)"},
      {"99", "КБР", "Клиент Банка России, не участник платежной системы"},
  };
  return rows;
}

namespace {

std::string TwoDigits(int n) {
  // The remainder keeps the key within VKEY's two characters: 7 gives "07", but 100 would give
  // "00".
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", n % 100);
  return buf;
}

}  // namespace

void FillTnp(XDO_dBaseFld& table) {
  for (const SettlementType& s : SettlementTypes()) {
    table.BlankRecord();
    table.SetTextByName("VKEY", std::string("0") + s.code);
    table.SetTextByName("TNP", s.code);
    table.SetTextByName("FULLNAME", Utf8ToCp866(s.fullName));
    table.SetTextByName("SHORTNAME", Utf8ToCp866(s.shortName));
    table.Append();
  }
}

void FillPzn(XDO_dBaseFld& table) {
  // Keys number the rows by position, apart from PZN: code "10" stands second and gets "02".
  // Inserting a row shifts the keys after it.
  int key = 1;
  for (const ParticipantType& p : ParticipantTypes()) {
    table.BlankRecord();
    table.SetTextByName("VKEY", TwoDigits(key++));
    table.SetTextByName("PZN", p.code);
    table.SetTextByName("IMY", Utf8ToCp866(p.shortName));
    table.SetTextByName("NAME", Utf8ToCp866(p.name));
    table.Append();
  }
}

}  // namespace orvex::bankdir
