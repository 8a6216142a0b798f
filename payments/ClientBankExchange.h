// The client-bank exchange file ("1CClientBankExchange", format 1.03): the
// text file in which payment orders are handed to a bank's client system.
//
// This unit owns the file's content and its writing; it knows nothing of
// tables. A caller fills one ExchangeOrder per payment order (the plain
// values of the order, UTF-8 text, trailing blanks already removed), and
// WriteExchangeFile checks every order, writes the sound ones and reports the
// others with their reasons.
//
// Shape of the file (every line ends in CR LF; the code page is the one the
// header names: CP1251 for "Кодировка=Windows", CP866 for "Кодировка=DOS"):
//
//   1CClientBankExchange
//   ВерсияФормата=1.03, Кодировка, Отправитель, Получатель,
//   ДатаСоздания, ВремяСоздания, ДатаНачала, ДатаКонца,
//   РасчСчет=...                one line per payer account
//   Документ=Платежное поручение
//   СекцияРасчСчет ... КонецРасчСчет        one block per payer account
//   СекцияДокумент=Платежное поручение ... КонецДокумента   one per order
//   КонецФайла
//
// Invariants: a value never holds a line break (line breaks inside a text
// become one blank); keys keep the order the common accounting programs use;
// the period of the file and of each account block is the first and the last
// date of the orders written under it. A file is written beside its target
// and renamed over it, so the target is either the old file or the whole new
// one; nothing is written when no order passes the checks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// A calendar date; year 0 is the empty date.
struct ExchangeDate {
  int year = 0;
  int month = 0;
  int day = 0;
  bool IsSet() const { return year != 0; }
};

// One side of a payment: the payer (D* fields) or the recipient (K* fields).
struct ExchangeParty {
  std::string inn;          // DINN / KINN
  std::string kpp;          // DKPP / KKPP
  std::string name;         // DNAME / KNAME
  std::string account;      // DCOUNT / KCOUNT
  std::string bankName;     // DBNAME / KBNAME
  std::string bik;          // DBBIK / KBBIK
  std::string bankAccount;  // DBKS / KBKS, the bank's correspondent account
};

// The budget fields 101 and 104-110 of a tax payment.
struct ExchangeTax {
  std::string status;     // 101, N8STATUS_S; the fields are written when it is set
  std::string kbk;        // 104, N1KBK
  std::string okato;      // 105, N2OKATO
  std::string basis;      // 106, N3OSN_PL
  std::string period;     // 107, N4NAL_PER
  std::string docNumber;  // 108, N5NOM_ND
  std::string docDate;    // 109, N6DATA_ND (text, as stored)
  std::string type;       // 110, N7TIP_PL
};

// The values of one payment order.
struct ExchangeOrder {
  int id = 0;          // ID, for the operator's report only
  std::string number;  // NOMPL
  ExchangeDate date;   // DATEPL
  double amount = 0;   // SUMMA, roubles
  ExchangeParty payer;
  ExchangeParty recipient;
  std::string paymentKind;  // VIDPL: "Почтой", "Телеграф", "Электронный", ...
  std::string operation;    // VID, "01" for a payment order
  std::string priority;     // SHIFT
  ExchangeDate term;        // DATE, the payment term; may be empty
  std::string code;         // payment identifier; empty when there is none
  std::string purpose;      // DEST, may hold line breaks
  ExchangeTax tax;
};

// The checks an order must pass before it is written.
enum class ExchangeRule {
  Number,        // number not empty and not zero
  Date,          // date set
  Amount,        // amount above 0 (in whole kopecks)
  PayerAccount,  // 20 digits
  PayerBik,      // 9 digits
  PayerInn,      // 10 or 12 digits, or "0"
  PayerKpp,      // 9 characters, or "0"
  PayerName,     // not empty
  PayerKey,      // control key of the account against the BIK
  RecipientAccount,
  RecipientBik,
  RecipientInn,
  RecipientKpp,
  RecipientName,
  RecipientKey,
  Purpose,  // not empty
};

struct ExchangeFault {
  ExchangeRule rule;
  std::string text;  // the reason for the operator, in Russian
};

// Every check the order fails, in the order of the list above; empty when
// the order may be written.
std::vector<ExchangeFault> CheckExchangeOrder(const ExchangeOrder& order);

enum class ExchangeEncoding {
  Windows,  // CP1251
  Dos,      // CP866
};

struct ExchangeOptions {
  ExchangeEncoding encoding = ExchangeEncoding::Windows;
  std::string sender = "Orvex 1.0";  // Отправитель
  std::string receiver;              // Получатель, may be empty
  ExchangeDate createdDate;          // ДатаСоздания; empty: now, local time
  int createdHour = 0;               // ВремяСоздания, used with createdDate
  int createdMinute = 0;
  int createdSecond = 0;
};

// An order that was not written, with every reason.
struct SkippedOrder {
  std::size_t index;  // position in the caller's list
  std::string title;  // "П/П № 15 от 30.12.2026 (ID 7)"
  std::vector<ExchangeFault> faults;
};

// An order written with characters the code page lacks, each now "?".
struct ReplacedText {
  std::size_t index;
  std::string title;
  std::vector<std::string> keys;  // the keys whose values lost characters
};

struct ExchangeResult {
  std::vector<std::size_t> written;  // positions of the orders written
  std::vector<SkippedOrder> skipped;
  std::vector<ReplacedText> replaced;
  ExchangeEncoding encoding = ExchangeEncoding::Windows;
  bool fileWritten = false;
  std::string fileError;  // why the file was not written; empty on success

  // All of the orders written and the file in place.
  bool Complete() const { return fileWritten && skipped.empty(); }
};

// The text of the file for these orders, all of which are written (checked
// or not), as bytes of the chosen code page with CR LF line ends.
// replaced, when given, receives the orders whose text lost characters
// (index: position in orders).
std::string ComposeExchange(const std::vector<ExchangeOrder>& orders, const ExchangeOptions& options,
                            std::vector<ReplacedText>* replaced = nullptr);

// Checks the orders, composes the file of those that pass and writes it to
// path (beside it first, then renamed over it). Throws nothing: a file
// failure is reported in fileError and leaves no file behind; when no order
// passes, no file is written either and fileError says so.
ExchangeResult WriteExchangeFile(const std::string& path, const std::vector<ExchangeOrder>& orders,
                                 const ExchangeOptions& options);

// "П/П № <number> от <date> (ID <id>)": how reports name an order.
std::string ExchangeOrderTitle(const ExchangeOrder& order);

// The result as lines for the operator: how many were written, then each
// skipped order with its reasons and each order whose text lost characters.
std::vector<std::string> ExchangeReport(const ExchangeResult& result);

// DD.MM.YYYY; the empty text for the empty date.
std::string ExchangeDateText(const ExchangeDate& date);
// The amount in whole kopecks, rounded half away from zero, written with
// "." and two decimals ("1234.50").
std::string ExchangeAmountText(double amount);
// ВидПлатежа for the stored kind of transfer: "почтой", "телеграфом",
// "электронно", "срочно", or empty for an empty or unknown kind.
std::string ExchangePaymentKind(std::string_view stored);

}  // namespace orvex
