// Composition of the client-bank exchange file and the operator's report
// (the file's shape is described in ClientBankExchange.h).
//
// Keys of one document block, in the order written:
//
//   Номер Дата Сумма
//   ПлательщикСчет Плательщик ПлательщикИНН ПлательщикКПП Плательщик1
//   ПлательщикРасчСчет ПлательщикБанк1 ПлательщикБанк2 ПлательщикБИК ПлательщикКорсчет
//   ПолучательСчет ... ПолучательКорсчет          (the same ten for the recipient)
//   ВидПлатежа ВидОплаты Код
//   СтатусСоставителя ПоказательКБК ОКАТО ПоказательОснования ПоказательПериода
//   ПоказательНомера ПоказательДаты ПоказательТипа   (only when the status is set)
//   Очередность СрокПлатежа (only when the term is set) НазначениеПлатежа
//
// "Плательщик"/"Получатель" hold the older form "ИНН <inn> <name>" for old
// readers. The order's bank name is the full name with its place, so it goes
// whole into Банк1 and Банк2 (the place alone) stays empty.
#include "payments/ClientBankExchange.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "payments/ExchangeFile.h"
#include "payments/ExchangeText.h"
#include "platform/blanks.h"
#include "platform/codepage.h"

namespace orvex {

namespace {

// Turns payment orders into the bytes of an exchange file and into report lines for the operator.
// HeaderLines and DocumentLines build key and value pairs in UTF-8; EmitLines then cleans the
// values, converts them to the code page and ends the lines. WriteExchangeFile sits on top: it
// filters the orders through CheckExchangeOrder, has ComposeExchange build the text in memory and
// passes the bytes to ReplaceFileWhole. Its result refers to orders by their position in the
// caller's list, and ExchangeReport words that result.
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kDocumentKind = "Платежное поручение";

using Line = std::pair<std::string, std::string>;  // key, value; empty key: a bare keyword

// Strict order by year, then month, then day; equal dates give false, so Period keeps the one it
// already has.
bool Earlier(const ExchangeDate& a, const ExchangeDate& b) {
  if (a.year != b.year) return a.year < b.year;
  if (a.month != b.month) return a.month < b.month;
  return a.day < b.day;
}

// The first and the last date of the orders (only set dates count).
struct Period {
  ExchangeDate first, last;
  void Add(const ExchangeDate& d) {
    // An empty date has year 0 and would compare earlier than real dates, so it would wipe out
    // first.
    if (!d.IsSet()) return;
    // Both tests run for a date, so a single order sets first and last alike. After 05.03.2026,
    // adding 09.01.2026 moves first and leaves last.
    if (!first.IsSet() || Earlier(d, first)) first = d;
    if (!last.IsSet() || Earlier(last, d)) last = d;
  }
};

// The payer accounts in the order they first appear, with their periods.
std::vector<std::pair<std::string, Period>> PayerAccounts(const std::vector<ExchangeOrder>& orders) {
  // A vector searched from the front keeps the order of first appearance, which a sorted map would
  // lose.
  std::vector<std::pair<std::string, Period>> accounts;
  for (const ExchangeOrder& o : orders) {
    auto it = std::find_if(accounts.begin(), accounts.end(),
                           [&](const auto& a) { return a.first == o.payer.account; });
    // Inserting may move the elements, so the iterator is taken anew from insert; the next line
    // then serves new and known accounts alike.
    if (it == accounts.end()) it = accounts.insert(accounts.end(), {o.payer.account, Period{}});
    it->second.Add(o.date);
  }
  return accounts;
}

std::string TwoDigits(int n) {
  char buf[16];
  // The width pads but does not cut: 5 gives "05", while 123 would stay "123".
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// ДатаСоздания and ВремяСоздания: the options' moment, else now.
std::pair<std::string, std::string> CreationStamp(const ExchangeOptions& options) {
  ExchangeDate date = options.createdDate;
  int h = options.createdHour, m = options.createdMinute, s = options.createdSecond;
  // The date decides for the whole stamp: without createdDate, the hour, minute and second of the
  // options are ignored too. The clock is read once, so date and time agree even around midnight.
  if (!date.IsSet()) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900 and tm_mon from 0.
    date = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    h = local.tm_hour;
    m = local.tm_min;
    s = local.tm_sec;
  }
  return {ExchangeDateText(date), TwoDigits(h) + ":" + TwoDigits(m) + ":" + TwoDigits(s)};
}

std::vector<Line> HeaderLines(const std::vector<ExchangeOrder>& orders, const ExchangeOptions& options) {
  Period all;
  for (const ExchangeOrder& o : orders) all.Add(o.date);
  const auto [createdDate, createdTime] = CreationStamp(options);
  // Values go in uncleaned here; EmitLines removes line breaks from them. With no dated order the
  // period values come out empty, but their lines are still written.
  std::vector<Line> lines = {
      {"", "1CClientBankExchange"},
      {"ВерсияФормата", "1.03"},
      {"Кодировка", options.encoding == ExchangeEncoding::Dos ? "DOS" : "Windows"},
      {"Отправитель", options.sender},
      {"Получатель", options.receiver},
      {"ДатаСоздания", createdDate},
      {"ВремяСоздания", createdTime},
      {"ДатаНачала", ExchangeDateText(all.first)},
      {"ДатаКонца", ExchangeDateText(all.last)},
  };
  // One list feeds both the account lines and the account blocks, so the two agree in order and
  // number.
  const auto accounts = PayerAccounts(orders);
  for (const auto& a : accounts) lines.push_back({"РасчСчет", a.first});
  lines.push_back({"Документ", kDocumentKind});
  // With orders from account A on 10 and 12 March and from B on 11 March, the file's period is 10
  // to 12, A's block says 10 to 12 and B's 11 to 11.
  for (const auto& [account, period] : accounts) {
    lines.push_back({"", "СекцияРасчСчет"});
    lines.push_back({"ДатаНачала", ExchangeDateText(period.first)});
    lines.push_back({"ДатаКонца", ExchangeDateText(period.last)});
    lines.push_back({"РасчСчет", account});
    lines.push_back({"", "КонецРасчСчет"});
  }
  return lines;
}

// Builds the keys from side as a prefix, so payer and recipient get the same ten keys in the same
// order.
void AddParty(std::vector<Line>& lines, const std::string& side, const ExchangeParty& p) {
  // Cleaned before it is joined to the INN: a blank or line break at its start would otherwise end
  // up inside the combined value, where trimming the ends cannot reach it.
  const std::string name = ExchangeValue(p.name);
  lines.push_back({side + "Счет", p.account});
  // An INN of "0" counts as present and gives "ИНН 0 " before the name; an empty INN leaves the
  // name alone.
  lines.push_back({side, p.inn.empty() ? name : "ИНН " + p.inn + " " + name});
  lines.push_back({side + "ИНН", p.inn});
  lines.push_back({side + "КПП", p.kpp});
  lines.push_back({side + "1", name});
  lines.push_back({side + "РасчСчет", p.account});
  lines.push_back({side + "Банк1", p.bankName});
  lines.push_back({side + "Банк2", ""});
  lines.push_back({side + "БИК", p.bik});
  lines.push_back({side + "Корсчет", p.bankAccount});
}

void AddTax(std::vector<Line>& lines, const ExchangeTax& t) {
  // Tested on the cleaned value, so a status of nothing but line breaks counts as unset. Once the
  // status is set, the other seven lines follow even when their values are empty.
  if (ExchangeValue(t.status).empty()) return;
  lines.push_back({"СтатусСоставителя", t.status});
  lines.push_back({"ПоказательКБК", t.kbk});
  lines.push_back({"ОКАТО", t.okato});
  lines.push_back({"ПоказательОснования", t.basis});
  lines.push_back({"ПоказательПериода", t.period});
  lines.push_back({"ПоказательНомера", t.docNumber});
  lines.push_back({"ПоказательДаты", t.docDate});
  lines.push_back({"ПоказательТипа", t.type});
}

// The order of these lines is the order in the file, since EmitLines writes them as they come.
// Nothing is checked here: an unset date gives "Дата=" with no value.
std::vector<Line> DocumentLines(const ExchangeOrder& o) {
  std::vector<Line> lines = {
      {"СекцияДокумент", kDocumentKind},
      {"Номер", o.number},
      {"Дата", ExchangeDateText(o.date)},
      {"Сумма", ExchangeAmountText(o.amount)},
  };
  AddParty(lines, "Плательщик", o.payer);
  AddParty(lines, "Получатель", o.recipient);
  lines.push_back({"ВидПлатежа", ExchangePaymentKind(o.paymentKind)});
  lines.push_back({"ВидОплаты", o.operation});
  // A code that is empty after cleaning is written as "0", so this key does not go out without a
  // value.
  lines.push_back({"Код", ExchangeValue(o.code).empty() ? "0" : o.code});
  AddTax(lines, o.tax);
  lines.push_back({"Очередность", o.priority});
  if (o.term.IsSet()) lines.push_back({"СрокПлатежа", ExchangeDateText(o.term)});
  lines.push_back({"НазначениеПлатежа", o.purpose});
  lines.push_back({"", "КонецДокумента"});
  return lines;
}

// Appends the lines in the code page; the keys whose values lost characters
// go to lostKeys.
void EmitLines(const std::vector<Line>& lines, ExchangeEncoding encoding, std::string& out,
               std::vector<std::string>& lostKeys) {
  for (const auto& [key, value] : lines) {
    bool lost = false;
    // This is the common point where line breaks leave the values; one left in would split a value
    // into two lines of the file. A bare keyword is written without "=".
    const std::string text = key.empty() ? ExchangeValue(value) : key + "=" + ExchangeValue(value);
    out += EncodeExchangeText(text, encoding, lost);
    out += kLineEnd;
    if (lost) lostKeys.push_back(key.empty() ? value : key);
  }
}

// Lower-case Cyrillic and Latin letters of UTF-8 text (А-Я, Ё, A-Z).
std::string LowerCase(std::string_view text) {
  // Works on UTF-8 bytes. Cyrillic capitals start with 0xD0, but the small letters from р on start
  // with 0xD1, so the lead byte may change along with the second.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c + 32);
    } else if ((c == 0xD0) && i + 1 < text.size()) {
      // Advancing i takes the second byte of the pair, so the loop does not see it again.
      const auto d = static_cast<unsigned char>(text[++i]);
      if (d >= 0x90 && d <= 0x9F) {  // А-П -> а-п
        // А is D0 90 and becomes D0 B0.
        out += '\xD0';
        out += static_cast<char>(d + 0x20);
      } else if (d >= 0xA0 && d <= 0xAF) {  // Р-Я -> р-я
        // Р is D0 A0 and becomes D1 80: the second byte drops by 0x20 as the lead byte moves on.
        out += '\xD1';
        out += static_cast<char>(d - 0x20);
      } else if (d == 0x81) {  // Ё -> ё
        out += "\xD1\x91";
      } else {
        // Other letters under 0xD0, such as a small а (D0 B0), are copied unchanged.
        out += static_cast<char>(c);
        out += static_cast<char>(d);
      }
    } else {
      // Takes other bytes as they are, including a 0xD0 cut off at the end of the text. Bytes of
      // longer characters are 0x80 or above, so they are not mistaken for A-Z.
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr stops at the end of the text, so a text shorter than the prefix compares unequal
  // instead of throwing.
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string ExchangeValue(std::string_view text) {
  std::string out;
  bool inBreak = false;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      // One blank per run of CR and LF: "a\r\n\r\nb" becomes "a b". Blanks beside a break are
      // kept, so "a \nb" has two.
      if (!inBreak) out += ' ';
      inBreak = true;
    } else {
      out += c;
      inBreak = false;
    }
  }
  // Trimming comes last, when breaks at either end have already turned into blanks.
  return std::string(Trim(out));
}

// Sets lost afresh on each call, so the caller must read it before the next one. In CP866, "€5?"
// becomes "?5?": two question marks against one, hence a loss. Counting bytes in the UTF-8 text is
// sound because no multi-byte character contains the byte of "?".
std::string EncodeExchangeText(std::string_view utf8, ExchangeEncoding encoding, bool& lost) {
  std::string bytes = encoding == ExchangeEncoding::Dos ? Utf8ToCp866(utf8) : Utf8ToCp1251(utf8);
  // Every character the page holds, "?" included, gives one byte other than
  // "?" unless it is "?" itself: more "?" than the text had means a loss.
  lost = std::count(bytes.begin(), bytes.end(), '?') > std::count(utf8.begin(), utf8.end(), '?');
  return bytes;
}

std::string ExchangeDateText(const ExchangeDate& date) {
  if (!date.IsSet()) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", date.day, date.month, date.year);
  return buf;
}

std::string ExchangeAmountText(double amount) {
  // Must come before llround, whose result is unspecified for NaN, infinity or values beyond long
  // long. Such amounts are written as "0.00".
  if (!std::isfinite(amount) || std::fabs(amount) >= kExchangeAmountLimit) return "0.00";
  const long long kopecks = std::llround(amount * 100);
  // Holds kopecks without their sign, which is printed separately: for -0.05 the rouble part is 0
  // and could not carry the minus. An amount of -0.004 rounds to 0 and gets no sign.
  const long long whole = std::llabs(kopecks);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", kopecks < 0 ? "-" : "", whole / 100, whole % 100);
  return buf;
}

// Matches by the start of the word, so "Телеграф" gives "телеграфом" and "Электронный" gives
// "электронно". The prefixes must be lower case, as LowerCase runs first.
std::string ExchangePaymentKind(std::string_view stored) {
  const std::string kind = LowerCase(ExchangeValue(stored));
  if (kind.empty()) return {};
  if (StartsWith(kind, "почт")) return "почтой";
  if (StartsWith(kind, "телеграф")) return "телеграфом";
  if (StartsWith(kind, "электрон")) return "электронно";
  if (StartsWith(kind, "срочн")) return "срочно";
  return {};
}

// Skipped orders are titled too, and they may lack the number or the date, so both have a
// fallback.
std::string ExchangeOrderTitle(const ExchangeOrder& order) {
  std::string title = "П/П № " + (order.number.empty() ? std::string("(без номера)") : order.number);
  if (order.date.IsSet()) title += " от " + ExchangeDateText(order.date);
  return title + " (ID " + std::to_string(order.id) + ")";
}

std::string ComposeExchange(const std::vector<ExchangeOrder>& orders, const ExchangeOptions& options,
                            std::vector<ReplacedText>* replaced) {
  std::string out;
  // Needed for the call but not passed on: replaced lists orders, and header values belong to
  // none.
  std::vector<std::string> headerLost;
  EmitLines(HeaderLines(orders, options), options.encoding, out, headerLost);
  for (std::size_t i = 0; i < orders.size(); ++i) {
    std::vector<std::string> lost;
    EmitLines(DocumentLines(orders[i]), options.encoding, out, lost);
    if (!lost.empty() && replaced) replaced->push_back({i, ExchangeOrderTitle(orders[i]), lost});
  }
  std::vector<std::string> unused;
  EmitLines({{"", "КонецФайла"}}, options.encoding, out, unused);
  return out;
}

ExchangeResult WriteExchangeFile(const std::string& path, const std::vector<ExchangeOrder>& orders,
                                 const ExchangeOptions& options) {
  ExchangeResult result;
  result.encoding = options.encoding;
  std::vector<ExchangeOrder> sound;
  for (std::size_t i = 0; i < orders.size(); ++i) {
    std::vector<ExchangeFault> faults = CheckExchangeOrder(orders[i]);
    if (faults.empty()) {
      // written and sound grow together, so sound[k] is orders[written[k]]; the index mapping
      // further down relies on it.
      result.written.push_back(i);
      sound.push_back(orders[i]);
    } else {
      result.skipped.push_back({i, ExchangeOrderTitle(orders[i]), std::move(faults)});
    }
  }
  // Returns before path is touched, so an existing file stays as it was.
  if (sound.empty()) {
    result.fileError = orders.empty() ? "Нет платежных поручений для выгрузки"
                                      : "Ни одно платежное поручение не прошло проверку; файл не записан";
    return result;
  }
  std::vector<ReplacedText> replaced;
  const std::string bytes = ComposeExchange(sound, options, &replaced);
  // ComposeExchange counts positions in sound. If order 1 of 0 to 2 was skipped, written is {0,
  // 2}, and index 1 becomes 2. This must run before written may be cleared.
  for (ReplacedText& r : replaced) r.index = result.written[r.index];
  result.fileError = ReplaceFileWhole(path, bytes);
  result.fileWritten = result.fileError.empty();
  // An empty fileError means success. On failure no order counts as written and losses are
  // dropped, while the skipped orders keep their reasons.
  if (result.fileWritten) {
    result.replaced = std::move(replaced);
  } else {
    result.written.clear();
  }
  return result;
}

std::vector<std::string> ExchangeReport(const ExchangeResult& result) {
  std::vector<std::string> lines;
  lines.push_back("Выгружено платежных поручений: " + std::to_string(result.written.size()) + ".");
  // The full stop is added here, so the error and fault texts are expected without one.
  if (!result.fileError.empty()) lines.push_back(result.fileError + ".");
  if (!result.skipped.empty()) {
    lines.push_back("Не выгружено: " + std::to_string(result.skipped.size()) + ".");
    for (const SkippedOrder& s : result.skipped) {
      std::string line = s.title + ": ";
      // The separator goes before all faults but the first, which leaves none at the end.
      for (std::size_t i = 0; i < s.faults.size(); ++i) line += (i ? "; " : "") + s.faults[i].text;
      lines.push_back(line + ".");
    }
  }
  const std::string page = result.encoding == ExchangeEncoding::Dos ? "DOS" : "Windows";
  for (const ReplacedText& r : result.replaced) {
    std::string line = r.title + ": знаки, которых нет в кодировке " + page + ", заменены на \"?\" в ";
    for (std::size_t i = 0; i < r.keys.size(); ++i) line += (i ? ", " : "") + r.keys[i];
    lines.push_back(line + ".");
  }
  return lines;
}

}  // namespace orvex
