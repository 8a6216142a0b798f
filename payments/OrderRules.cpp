// The payment order editor's rules without a window (see OrderRules.h).
#include "payments/OrderRules.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

#include "platform/blanks.h"

namespace orvex::order {

namespace {

// Holds the text and table rules that the payment order editor applies: measuring, cutting,
// splitting and joining the purpose and VAT description, writing VAT amounts, cleaning names, and
// telling what a tax field needs for a basis of payment. Lengths rest on skipping UTF-8
// continuation bytes, so cuts fall between characters. The guidance functions look the basis up in
// constant tables and turn the row found into a Guidance. For a tax period the caller first asks
// PeriodMiddleQuestion, hands the answer to PeriodMiddlePart and joins the parts with
// ComposeTaxPeriod.
bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Byte offset of the n-th character (or the size when there are fewer).
std::size_t OffsetOfChar(std::string_view s, std::size_t n) {
  // Counts the first bytes of characters and returns at the one with index n: in "НДС", two bytes
  // a letter, n = 1 gives offset 2. Returning on a first byte keeps a cut between characters.
  std::size_t i = 0;
  for (std::size_t seen = 0; i < s.size(); ++i) {
    if (!IsContinuation(static_cast<unsigned char>(s[i]))) {
      if (seen == n) return i;
      ++seen;
    }
  }
  return s.size();
}

Guidance Message(const char* text) {
  Guidance g;
  g.message = text;
  return g;
}

Guidance MessageThenValue(const char* text, const char* value) {
  Guidance g = Message(text);
  g.value = value;
  return g;
}

struct BasisRow {
  const char* basis;
  const char* message;
  const char* value;  // null: none
};

// The first row whose basis is the given one (compared case and all).
const BasisRow* FindRow(const BasisRow* rows, std::size_t count, std::string_view basis) {
  for (std::size_t i = 0; i < count; ++i) {
    if (basis == rows[i].basis) return &rows[i];
  }
  return nullptr;
}

// ЗД is the one basis here that also writes a value, "0", into the date; the other nine show a
// message and leave the field to the operator.
const BasisRow kDocDateRows[] = {
    {"ТП",
     "Введите в показатель (\"Дата НД\") дату декларации (расчета), представленной в налоговый орган, а "
     "именно дату подписи декларации налогоплательщиком (уполномоченным лицом).",
     nullptr},
    {"ЗД",
     "В случае добровольного погашения задолженности по истекшим налоговым периодам при отсутствии "
     "требования об уплате налогов (сборов) от налогового органа (\"ЗД\"), в показателе (\"Дата НД\") "
     "проставляется ноль (\"0\").",
     "0"},
    {"ТР",
     "Введите в показатель (\"Дата НД\") дату требования об уплате налогов (сборов) от налогового органа.",
     nullptr},
    {"РС", "Введите в показатель (\"Дата НД\") дату решения о рассрочке.", nullptr},
    {"ОТ", "Введите в показатель (\"Дата НД\") дату решения о отсрочке.", nullptr},
    {"ВУ",
     "Введите в показатель (\"Дата НД\") дату принятия арбитражным судом решения о введении внешнего "
     "управления.",
     nullptr},
    {"РТ", "Введите в показатель (\"Дата НД\") дату решения о реструктуризации.", nullptr},
    {"ПР", "Введите в показатель (\"Дата НД\") дату решения о приостановлении взыскания.", nullptr},
    {"АП", "Введите в показатель (\"Дата НД\") дату акта проверки.", nullptr},
    {"АР",
     "Введите в показатель (\"Дата НД\") дату вынесения исполнительного документа и возбужденного на его "
     "основании исполнительного производства.",
     nullptr},
};

const char* const kDocNumberZeroMessage =
    "При уплате текущих платежей (\"ТП\") или добровольном погашении задолженности при отсутствии "
    "требования об уплате налогов (сборов) от налогового орагана (\"ЗД\") в показателе (\"Номер НД\") "
    "проставляется ноль (\"0\").";

const BasisRow kDocNumberRows[] = {
    {"ТР",
     "Введите в показатель (\"Номер НД\") номер требовния об уплате налогов (сборов) от налогового органа.",
     nullptr},
    {"РС", "Введите в показатель (\"Номер НД\") номер решения о рассрочке.", nullptr},
    {"ОТ", "Введите в показатель (\"Номер НД\") номер решения об отсрочке.", nullptr},
    {"РТ", "Введите в показатель (\"Номер НД\") номер решения о реструктуризации.", nullptr},
    {"ПР", "Введите в показатель (\"Номер НД\") номер решения о приостановлении взыскания.", nullptr},
    {"ВУ", "Введите в показатель (\"Номер НД\") номер дела или материала, рассмотренного арбитражным судом.",
     nullptr},
    {"АП", "Введите в показатель (\"Номер НД\") номер атка проверки.", nullptr},
    {"АР",
     "Введите в показатель (\"Номер НД\") номер исполнительного документа и возбужденного на основании его "
     "исполнительного производства.",
     nullptr},
    {"ТП", kDocNumberZeroMessage, "0"},
    {"ЗД", kDocNumberZeroMessage, "0"},
};

const char* const kPeriodZeroMessage =
    "Если платеж осуществляется с целью погашения задолженности по акту проведенной проверки (\"АП\") или "
    "исполнительному документу (\"АР\"), то в показателе налогового периода проставляется ноль (\"0\").";

// ТП and ЗД have no row here, so TaxPeriodGuidance opens the period dialog for them, as it does
// for an empty or unknown basis. Adding a row would replace that dialog with a message.
const BasisRow kTaxPeriodRows[] = {
    {"АП", kPeriodZeroMessage, "0"},
    {"АР", kPeriodZeroMessage, "0"},
    {"ТР",
     "Введите в показатель (\"Налогового периода\") срок уплаты, установленный в требовании об уплате "
     "налогов (сборов) от налогового органа. (например \"05.09.2003\")",
     nullptr},
    {"РС",
     "Введите в показатель (\"Налогового периода\") дату уплаты части рассроченной суммы налога в "
     "соответствии с установленным графиком рассрочки. (например \"05.09.2003\")",
     nullptr},
    {"ОТ",
     "Введите в показатель (\"Налогового периода\") дату завершения отсрочки. (например \"05.09.2003\")",
     nullptr},
    {"РТ",
     "Введите в показатель (\"Налогового периода\") дату уплаты части реструктурируемой задолженности в "
     "соответствии с графиком реструктуризации. (например \"05.09.2003\")",
     nullptr},
    {"ВУ",
     "Введите в показатель (\"Налогового периода\") дату завершения внешнего управления. (например "
     "\"05.09.2003\")",
     nullptr},
    {"ПР",
     "Введите в показатель (\"Налогового периода\") дату завершения приостановления взыскания. (например "
     "\"05.09.2003\")",
     nullptr},
};

// A row without a value leaves Guidance::value unset, which the editor takes as "keep the field";
// an empty string in its place would clear the field.
Guidance FromRow(const BasisRow* row) {
  if (row == nullptr) return {};
  return row->value ? MessageThenValue(row->message, row->value) : Message(row->message);
}

}  // namespace

const char* const kDestTooLongMessage =
    "Суммарная длина полей \"Назначение платежа\" и \"Описание НДС\" превышает 210 символов. Исправьте "
    "пожалуйста.";

std::size_t CharCount(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += !IsContinuation(static_cast<unsigned char>(c));
  return n;
}

std::string FirstChars(std::string_view utf8, std::size_t n) {
  return std::string(utf8.substr(0, OffsetOfChar(utf8, n)));
}

int DestTotal(std::string_view purpose, std::string_view vat) {
  // The break counts even when both texts are empty, because JoinDest writes it regardless: two
  // empty texts give 2 and leave 208 characters.
  return static_cast<int>(CharCount(purpose) + kDestBreak.size() + CharCount(vat));
}

int DestCharsLeft(std::string_view purpose, std::string_view vat) {
  return kDestLimit - DestTotal(purpose, vat);
}

std::string DestCaption(std::string_view purpose, std::string_view vat) {
  return " Назначение платежа (" + std::to_string(DestCharsLeft(purpose, vat)) + ")";
}

bool DestRefusesTypedChar(std::string_view purpose, std::string_view vat) {
  return DestTotal(purpose, vat) >= kDestLimit;
}

std::string CutPurpose(std::string_view purpose, std::string_view vat) {
  std::string p(purpose);
  // The step is fixed before the loop and is at least 2, so the loop ends. A purpose of 205
  // characters with a VAT description of 10 totals 217; the step of 12 leaves 193, a total of 205.
  const std::size_t step = CharCount(vat) + kDestBreak.size();
  while (!p.empty() && DestTotal(p, vat) > kDestLimit) {
    const std::size_t length = CharCount(p);
    // The comparison comes first because the lengths are unsigned: subtracting a larger step would
    // wrap to a huge count and keep the whole purpose.
    p = FirstChars(p, length > step ? length - step : 0);
  }
  return p;
}

DestParts SplitDest(std::string_view dest) {
  // Later breaks stay in the VAT part, so a purpose that held CR LF would come back from JoinDest
  // and SplitDest cut at that point.
  const std::size_t at = dest.find(kDestBreak);
  if (at == std::string_view::npos) return {std::string(dest), {}};
  return {std::string(dest.substr(0, at)), std::string(dest.substr(at + kDestBreak.size()))};
}

std::string JoinDest(std::string_view purpose, std::string_view vat) {
  std::string s(purpose);
  s += kDestBreak;
  s += vat;
  return s;
}

std::string VatAmountText(double amount, int rate) {
  // NaN and infinities stop here, since converting them to an integer further down has no defined
  // result.
  if (!std::isfinite(amount)) return "0-00";
  // Whole kopecks of the amount, then V in kopecks rounded half away from zero.
  const long double kopecks = std::round(static_cast<long double>(amount) * 100.0L);
  const bool negative = kopecks < 0;
  const long double k = negative ? -kopecks : kopecks;
  long double v = 0;
  if (rate > 0) {
    const long double num = k * rate;
    const long double den = 100.0L + rate;
    // For 50.00 at 10% this is 50000 / 110, floored to 454; the remainder 60 doubled is 120, not
    // below 110, so V becomes 455, "4-55". For 100.00 the remainder is 10 and V stays 909, "9-09".
    v = std::floor(num / den);
    // Remainder from the exact quotient, so a half is a half.
    const long double rest = num - v * den;
    if (rest * 2 >= den) v += 1;
  }
  const auto whole = static_cast<std::uint64_t>(v);
  char buf[48];
  // The minus is left out when V rounds to zero, so "-0-00" cannot appear. The kopecks are padded
  // to two digits: 5 kopecks read "0-05".
  std::snprintf(buf, sizeof buf, "%s%llu-%02llu", negative && whole != 0 ? "-" : "",
                static_cast<unsigned long long>(whole / 100), static_cast<unsigned long long>(whole % 100));
  return buf;
}

std::string VatText(double amount, int rate) {
  if (rate == 0) return "Без НДС";
  return "В т.ч. НДС - " + std::to_string(rate) + "% - " + VatAmountText(amount, rate);
}

std::string LineBreaksToBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // A CR LF pair is one break, so the index steps over its LF. CR LF followed by another LF
      // therefore gives two blanks.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

std::string FlattenName(std::string_view text) {
  return std::string(Trim(LineBreaksToBlanks(text)));
}

std::string ReplaceNumeroSign(std::string_view text) {
  static constexpr std::string_view kNumero = "№";
  std::string out(text);
  for (std::size_t at = out.find(kNumero); at != std::string::npos; at = out.find(kNumero, at + 1)) {
    out.replace(at, kNumero.size(), "N");
  }
  return out;
}

bool IsTreasuryAccount(std::string_view account) {
  return account.substr(0, 2) == "03";
}

bool GoesIntoClientDirectory(std::string_view inn, std::string_view account, std::string_view bik) {
  return CharCount(inn) >= 9 && CharCount(account) == 20 && CharCount(bik) == 9;
}

bool KbkEditAccepts(char32_t typed) {
  return (typed >= U'0' && typed <= U'9') || typed == U'\b';
}

bool StatusEnablesTaxBlock(std::string_view shownStatus) {
  return !shownStatus.empty() && shownStatus != "0";
}

std::string CodeListName(std::string_view value, std::string_view description) {
  std::string s(value);
  s += "  ";
  s += description;
  return s;
}

Guidance DocDateGuidance(std::string_view basis) {
  return FromRow(FindRow(kDocDateRows, std::size(kDocDateRows), basis));
}

Guidance DocNumberGuidance(std::string_view basis) {
  return FromRow(FindRow(kDocNumberRows, std::size(kDocNumberRows), basis));
}

Guidance TaxPeriodGuidance(std::string_view basis) {
  const BasisRow* row = FindRow(kTaxPeriodRows, std::size(kTaxPeriodRows), basis);
  if (row == nullptr) {
    Guidance g;
    g.periodDialog = true;
    return g;
  }
  Guidance g = FromRow(row);
  // With the present rows this is true for АП and АР: their "0" goes into the field before the
  // message shows, while date and number guidance store theirs after it.
  g.valueBeforeMessage = g.value.has_value();
  return g;
}

const char* const kPeriodTypePrompt =
    "Введите тип платежа :\r\nГД   Годовые платежи\r\nД1   Платеж за первую декаду месяца\r\nД2   Платеж за "
    "вторую декаду месяца\r\nД3   Платеж за третью декаду месяца\r\nКВ   Квартальные платежи\r\nМС   "
    "Месячные "
    "платежи\r\nПЛ   Полугодовые платежи\r\n";

const char* const kPeriodYearPrompt = "Введите номер года платежа :";

PeriodQuestion PeriodMiddleQuestion(std::string_view type, int currentMonth) {
  if (type == "ГД") return {};
  if (type == "КВ") return {true, "Введите номер квартала платежа (01-04) :", "01"};
  if (type == "ПЛ") return {true, "Введите номер полугодия (01 или 02) :", "01"};
  // Types other than the three above, among them Д1, Д2, Д3, МС and an empty or mistyped one, get
  // the month question; March is offered as "03".
  char month[8];
  std::snprintf(month, sizeof month, "%02d", currentMonth);
  return {true, "Введите номер месяца платежа (01-12) :", month};
}

std::string PeriodMiddlePart(std::string_view type, std::string_view answer) {
  if (type == "ГД") return "00";
  // A month answer is cut to two characters, quarter and half-year answers are taken whole. A
  // single character gets a leading zero ("3" gives "03"); an empty answer stays empty.
  std::string part = (type == "КВ" || type == "ПЛ") ? std::string(answer) : FirstChars(answer, 2);
  if (CharCount(part) == 1) part.insert(0, "0");
  return part;
}

std::string ComposeTaxPeriod(std::string_view type, std::string_view middle, std::string_view year) {
  std::string s(type);
  s += '.';
  s += middle;
  s += '.';
  s += year;
  // Parts of 2, 2 and 4 characters and two points fill exactly 10: "МС.05.2003". With longer parts
  // it is the end of the text, the year, that is lost.
  return FirstChars(s, 10);
}

const char* const kEnpRecipientMissingMessage =
    "В справочнике клиентов нет получателя единого налогового платежа (счет 03100643000000018500). "
    "Добавьте его в справочник или заполните получателя вручную.";

const char* const kEnpZeroFields[5] = {"N2OKATO", "N3OSN_PL", "N4NAL_PER", "N5NOM_ND", "N6DATA_ND"};

std::string EnpFieldValue(std::string_view current) {
  const std::string value(Trim(current));
  // Blanks are ignored for the test alone: " 0 " becomes "0", while " 12" comes back with its
  // blank.
  return value.empty() || value == "0" ? std::string("0") : std::string(current);
}

bool IsEnpKbk(std::string_view kbk) {
  return Trim(kbk) == kEnpKbk;
}

}  // namespace orvex::order
