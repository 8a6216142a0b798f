// The client-bank exchange writer on its own: the checks of an order (one
// case per rule), the keys of plain and tax orders read back by the tests'
// own reader, text that needs care (quotes, "=", line breaks, characters the
// code page lacks), the DOS code page, and the file written whole or not at
// all.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "payments/ClientBankExchange.h"
#include "platform/codepage.h"
#include "tests/support/exchange_reader.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace orvex::test {
namespace {

// A sound order: both accounts carry the right control key for their BIK
// (the recipient's bank is a settlement centre).
ExchangeOrder SoundOrder() {
  // Callers get their own copy by value, so a test can spoil one field without touching another
  // test's order. The fields not set here, code and tax among them, keep their defaults, which
  // makes this a plain order: its Код comes out as "0" and no budget keys are written.
  ExchangeOrder o;
  o.id = 7;
  o.number = "15";
  o.date = {2026, 12, 30};
  o.amount = 1220;
  // The ninth digit, 5, is the control key for BIK 041234567. Its digits 5, 6, 7 weighted 7, 1, 3
  // leave last digits 5+6+1 = 12, the account with its key set to 0 gives 23, and 35 ends in 5; 5
  // times 3 is 15, so the key is 5. Changing the account or the BIK alone breaks this match and
  // raises PayerKey.
  o.payer = {"7701991232",
             "770101001",
             "ООО \"Северный ветер\"",
             "40702810500000000001",
             "АО \"БАНК ПРИМЕРНЫЙ\" г.МОСКВА",
             "041234567",
             "30101810300000000567"};
  // BIK digits 7-8 are "00", so the key 8 of this account follows the settlement-centre rule. The
  // last field, the correspondent account, is empty, and the order must still pass the checks.
  o.recipient = {
      "7727406020", "770801001", "УФК по г. Москве", "40101810800000010001", "ГУ БАНКА РОССИИ г.МОСКВА",
      "041234000",  ""};
  o.paymentKind = "Электронный";
  o.operation = "01";
  o.priority = "5";
  o.term = {2026, 12, 31};
  // The line break is deliberate: a record keeps one value per line, so the composed file must
  // show a single space here.
  o.purpose = "Оплата по счету № 19\r\nБез НДС";
  return o;
}

// The creation date and time are pinned so that the header can be compared with fixed text,
// 30.12.2026 and 10:15:00, whatever the clock says.
ExchangeOptions FixedOptions(ExchangeEncoding encoding = ExchangeEncoding::Windows) {
  ExchangeOptions options;
  options.encoding = encoding;
  options.createdDate = {2026, 12, 30};
  options.createdHour = 10;
  options.createdMinute = 15;
  return options;
}

// Reduces the faults to the set of rules that raised them, so order and repeats do not matter to a
// comparison. It also requires a message in each fault, since the rule alone would tell the user
// nothing.
std::set<ExchangeRule> RulesOf(const ExchangeOrder& o) {
  std::set<ExchangeRule> rules;
  for (const ExchangeFault& f : CheckExchangeOrder(o)) {
    EXPECT_FALSE(f.text.empty());
    rules.insert(f.rule);
  }
  return rules;
}

// One row of the table: change is applied to a fresh sound order, and expected is the complete set
// of rules that must then fire. A rule that fires in addition fails the case just as a missing one
// does.
struct CheckCase {
  const char* what;
  std::function<void(ExchangeOrder&)> change;
  std::set<ExchangeRule> expected;  // empty: the order stays sound
};

TEST(ExchangeCheck, EachRuleRefusesItsFaultAndNothingElse) {
  using R = ExchangeRule;
  // Several rows work in pairs that fix a limit from both sides: 0.004 is refused because it comes
  // to no whole kopeck, while 0.01 passes. A malformed account or BIK is expected to raise its own
  // rule without the key rule, so the key is compared only when both are well formed. With BIK
  // 041234568 the bank sum is 5+6+4 = 15, the total 38 and the key 4, not the stored 5, hence
  // PayerKey alone.
  const std::vector<CheckCase> cases = {
      {"sound", [](ExchangeOrder&) {}, {}},
      {"no number", [](ExchangeOrder& o) { o.number = ""; }, {R::Number}},
      {"number 0", [](ExchangeOrder& o) { o.number = "0"; }, {R::Number}},
      {"number 000", [](ExchangeOrder& o) { o.number = "000"; }, {R::Number}},
      {"number 10", [](ExchangeOrder& o) { o.number = "10"; }, {}},
      {"no date", [](ExchangeOrder& o) { o.date = {}; }, {R::Date}},
      {"amount 0", [](ExchangeOrder& o) { o.amount = 0; }, {R::Amount}},
      {"negative amount", [](ExchangeOrder& o) { o.amount = -5; }, {R::Amount}},
      {"below a kopeck", [](ExchangeOrder& o) { o.amount = 0.004; }, {R::Amount}},
      {"one kopeck", [](ExchangeOrder& o) { o.amount = 0.01; }, {}},
      {"NaN amount", [](ExchangeOrder& o) { o.amount = std::nan(""); }, {R::Amount}},
      {"payer account of 19", [](ExchangeOrder& o) { o.payer.account.pop_back(); }, {R::PayerAccount}},
      {"payer account with a letter", [](ExchangeOrder& o) { o.payer.account[19] = 'A'; }, {R::PayerAccount}},
      {"payer BIK of 8", [](ExchangeOrder& o) { o.payer.bik = "41234567"; }, {R::PayerBik}},
      {"payer INN of 11", [](ExchangeOrder& o) { o.payer.inn = "77019912321"; }, {R::PayerInn}},
      {"payer INN empty", [](ExchangeOrder& o) { o.payer.inn = ""; }, {R::PayerInn}},
      {"payer INN of 12", [](ExchangeOrder& o) { o.payer.inn = "770199123212"; }, {}},
      {"payer INN 0", [](ExchangeOrder& o) { o.payer.inn = "0"; }, {}},
      {"payer KPP of 8", [](ExchangeOrder& o) { o.payer.kpp = "77010100"; }, {R::PayerKpp}},
      {"payer KPP empty beside INN of 10", [](ExchangeOrder& o) { o.payer.kpp = ""; }, {R::PayerKpp}},
      {"payer KPP 0", [](ExchangeOrder& o) { o.payer.kpp = "0"; }, {}},
      {"payer KPP with letters", [](ExchangeOrder& o) { o.payer.kpp = "7701AB001"; }, {}},
      {"payer KPP with letters elsewhere",
       [](ExchangeOrder& o) { o.payer.kpp = "77AB01001"; },
       {R::PayerKpp}},
      {"person without KPP",
       [](ExchangeOrder& o) {
         // The INN has to change together with the KPP: an empty KPP is accepted beside twelve
         // digits but refused beside ten, as an earlier row shows.
         o.payer.inn = "770199123212";
         o.payer.kpp = "";
       },
       {}},
      {"payer name blank", [](ExchangeOrder& o) { o.payer.name = " \r\n "; }, {R::PayerName}},
      {"payer key wrong", [](ExchangeOrder& o) { o.payer.account[8] = '0'; }, {R::PayerKey}},
      {"payer key against another BIK", [](ExchangeOrder& o) { o.payer.bik = "041234568"; }, {R::PayerKey}},
      {"recipient account empty", [](ExchangeOrder& o) { o.recipient.account = ""; }, {R::RecipientAccount}},
      {"recipient BIK empty", [](ExchangeOrder& o) { o.recipient.bik = ""; }, {R::RecipientBik}},
      {"recipient INN with a letter",
       [](ExchangeOrder& o) { o.recipient.inn = "772740602O"; },
       {R::RecipientInn}},
      {"recipient KPP of 10", [](ExchangeOrder& o) { o.recipient.kpp = "7708010010"; }, {R::RecipientKpp}},
      {"recipient name empty", [](ExchangeOrder& o) { o.recipient.name = ""; }, {R::RecipientName}},
      {"recipient key wrong", [](ExchangeOrder& o) { o.recipient.account[8] = '1'; }, {R::RecipientKey}},
      {"treasury account, key not tested",
       [](ExchangeOrder& o) { o.recipient.account = "03100643000000018500"; },
       {}},
      {"purpose empty", [](ExchangeOrder& o) { o.purpose = ""; }, {R::Purpose}},
      {"purpose only a line break", [](ExchangeOrder& o) { o.purpose = "\r\n"; }, {R::Purpose}},
      {"several faults at once",
       [](ExchangeOrder& o) {
         // Three unrelated faults must all come back from one call, so the check may not stop at
         // the first. The BIK has eight digits, which raises RecipientBik but not RecipientKey.
         o.number = "";
         o.amount = 0;
         o.recipient.bik = "04123400";
       },
       {R::Number, R::Amount, R::RecipientBik}},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The order is rebuilt for each row; a shared one would carry the faults of earlier rows into
    // later ones.
    ExchangeOrder o = SoundOrder();
    c.change(o);
    EXPECT_EQ(RulesOf(o), c.expected);
  }
}

TEST(ExchangeCheck, AKeyFaultNamesTheAccountTheBikCallsFor) {
  ExchangeOrder o = SoundOrder();
  // Only the key differs from the sound account: 0 is stored where BIK 041234567 calls for 5. The
  // message must quote the corrected account and the BIK, so that the user can see which of the
  // two to mend.
  o.payer.account = "40702810000000000001";
  const std::vector<ExchangeFault> faults = CheckExchangeOrder(o);
  // This has to be fatal, because faults[0] is read below and an empty vector would make that
  // undefined behaviour.
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].text.find("40702810500000000001"), std::string::npos) << faults[0].text;
  EXPECT_NE(faults[0].text.find("041234567"), std::string::npos) << faults[0].text;
}

// Composes the orders with the fixed options and parses the bytes again, so tests compare decoded
// values instead of raw text. CheckExchangeOrder is not called here. A parse problem is recorded
// as a non-fatal failure, and the caller still gets whatever was read.
ExchangeFileRead Compose(const std::vector<ExchangeOrder>& orders,
                         ExchangeEncoding encoding = ExchangeEncoding::Windows) {
  const ExchangeFileRead r = ReadExchangeFile(ComposeExchange(orders, FixedOptions(encoding)));
  EXPECT_EQ(r.problem, "");
  return r;
}

TEST(ExchangeCompose, APlainOrderHasEveryKeyOfItsRecord) {
  const ExchangeFileRead f = Compose({SoundOrder()});
  EXPECT_EQ(f.header.Get("ВерсияФормата"), "1.03");
  EXPECT_EQ(f.header.Get("Кодировка"), "Windows");
  EXPECT_EQ(f.header.Get("Отправитель"), "Orvex 1.0");
  EXPECT_EQ(f.header.Get("Получатель"), "");
  EXPECT_EQ(f.header.Get("ДатаСоздания"), "30.12.2026");
  EXPECT_EQ(f.header.Get("ВремяСоздания"), "10:15:00");
  // With a single order both ends of the period are that order's date.
  EXPECT_EQ(f.header.Get("ДатаНачала"), "30.12.2026");
  EXPECT_EQ(f.header.Get("ДатаКонца"), "30.12.2026");
  // All collects the values of a key that may repeat in the header, so comparing with a
  // one-element vector also proves that the account is listed once.
  EXPECT_EQ(f.header.All("РасчСчет"), std::vector<std::string>{"40702810500000000001"});
  EXPECT_EQ(f.header.All("Документ"), std::vector<std::string>{"Платежное поручение"});
  ASSERT_EQ(f.accounts.size(), 1u);
  EXPECT_EQ(f.accounts[0].Get("РасчСчет"), "40702810500000000001");
  EXPECT_EQ(f.accounts[0].Get("ДатаНачала"), "30.12.2026");
  ASSERT_EQ(f.documents.size(), 1u);
  const ExchangeBlock& d = f.documents[0];
  // The comparison below covers keys, values and their order, so a new, missing or moved key fails
  // it. Keys with an empty value, such as ПлательщикБанк2, are part of the record and must be
  // written. Плательщик joins "ИНН", the number and the name, while Плательщик1 holds the name
  // alone.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Номер", "15"},
      {"Дата", "30.12.2026"},
      {"Сумма", "1220.00"},
      {"ПлательщикСчет", "40702810500000000001"},
      {"Плательщик", "ИНН 7701991232 ООО \"Северный ветер\""},
      {"ПлательщикИНН", "7701991232"},
      {"ПлательщикКПП", "770101001"},
      {"Плательщик1", "ООО \"Северный ветер\""},
      {"ПлательщикРасчСчет", "40702810500000000001"},
      {"ПлательщикБанк1", "АО \"БАНК ПРИМЕРНЫЙ\" г.МОСКВА"},
      {"ПлательщикБанк2", ""},
      {"ПлательщикБИК", "041234567"},
      {"ПлательщикКорсчет", "30101810300000000567"},
      {"ПолучательСчет", "40101810800000010001"},
      {"Получатель", "ИНН 7727406020 УФК по г. Москве"},
      {"ПолучательИНН", "7727406020"},
      {"ПолучательКПП", "770801001"},
      {"Получатель1", "УФК по г. Москве"},
      {"ПолучательРасчСчет", "40101810800000010001"},
      {"ПолучательБанк1", "ГУ БАНКА РОССИИ г.МОСКВА"},
      {"ПолучательБанк2", ""},
      {"ПолучательБИК", "041234000"},
      {"ПолучательКорсчет", ""},
      {"ВидПлатежа", "электронно"},
      {"ВидОплаты", "01"},
      {"Код", "0"},
      {"Очередность", "5"},
      {"СрокПлатежа", "31.12.2026"},
      {"НазначениеПлатежа", "Оплата по счету № 19 Без НДС"},
  };
  EXPECT_EQ(d.kind, "Платежное поручение");
  EXPECT_EQ(d.values, expected);
}

TEST(ExchangeCompose, ATaxOrderAddsTheBudgetKeysInTheirPlace) {
  ExchangeOrder o = SoundOrder();
  // The values stand in the order in which their keys are written, from СтатусСоставителя to
  // ПоказательТипа. The last is left empty to show that its key is still written once a status is
  // present.
  o.tax = {"01", "18201061201010000510", "45379000", "ТП", "МС.12.2026", "0", "0", ""};
  o.code = "18209965265265265265";
  const ExchangeBlock d = Compose({o}).documents.at(0);
  EXPECT_EQ(d.Get("Код"), "18209965265265265265");
  std::vector<std::string> keys;
  for (const auto& kv : d.values) keys.push_back(kv.first);
  // Counting from the end skips the keys of the two parties. The thirteen are the five closing
  // keys of a plain order with the eight budget keys inserted between Код and Очередность.
  const std::vector<std::string> tail(keys.end() - 13, keys.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"ВидОплаты", "Код", "СтатусСоставителя", "ПоказательКБК", "ОКАТО",
                                            "ПоказательОснования", "ПоказательПериода", "ПоказательНомера",
                                            "ПоказательДаты", "ПоказательТипа", "Очередность", "СрокПлатежа",
                                            "НазначениеПлатежа"}));
  EXPECT_EQ(d.Get("СтатусСоставителя"), "01");
  EXPECT_EQ(d.Get("ПоказательКБК"), "18201061201010000510");
  EXPECT_EQ(d.Get("ОКАТО"), "45379000");
  EXPECT_EQ(d.Get("ПоказательОснования"), "ТП");
  EXPECT_EQ(d.Get("ПоказательПериода"), "МС.12.2026");
  EXPECT_EQ(d.Get("ПоказательНомера"), "0");
  EXPECT_EQ(d.Get("ПоказательДаты"), "0");
  EXPECT_EQ(d.Get("ПоказательТипа"), "");

  // Without a status none of them is written, and no term means no СрокПлатежа.
  o.tax.status = "";
  o.term = {};
  // The other tax fields still hold their values, so the missing keys show that the status alone
  // decides whether the group is written.
  const ExchangeBlock plain = Compose({o}).documents.at(0);
  // Has is needed here: ПоказательТипа was present with an empty value above, so an empty result
  // from Get would not prove that the key is gone.
  for (const char* key : {"СтатусСоставителя", "ПоказательКБК", "ОКАТО", "ПоказательТипа", "СрокПлатежа"}) {
    EXPECT_FALSE(plain.Has(key)) << key;
  }
}

TEST(ExchangeCompose, TextKeepsQuotesAndEqualSignsAndLosesItsLineBreaks) {
  ExchangeOrder o = SoundOrder();
  // The name contains an equal sign of its own, so only the first one on the line may separate key
  // from value.
  o.recipient.name = "ИП Иванов И.И. \"Ромашка\" = 'лавка'";
  // A run of line breaks becomes one space, whether it is \r\n twice or a lone \n, and the break
  // at the end leaves nothing behind.
  o.purpose = "Строка 1\r\n\r\nСтрока 2\nСтрока 3\r";
  const ExchangeBlock d = Compose({o}).documents.at(0);
  EXPECT_EQ(d.Get("Получатель1"), "ИП Иванов И.И. \"Ромашка\" = 'лавка'");
  EXPECT_EQ(d.Get("НазначениеПлатежа"), "Строка 1 Строка 2 Строка 3");
}

TEST(ExchangeCompose, AmountsDatesAndKindsOfPayment) {
  // The sum 0.1 + 0.2 is slightly more than 0.3 in binary, so this row checks rounding to two
  // decimals; 1234.5 checks that the second decimal is filled in.
  const std::vector<std::pair<double, std::string>> amounts = {{1220, "1220.00"},
                                                               {1234.5, "1234.50"},
                                                               {33333.33, "33333.33"},
                                                               {0.1 + 0.2, "0.30"},
                                                               {999999999.99, "999999999.99"},
                                                               {0.01, "0.01"}};
  for (const auto& [amount, text] : amounts) EXPECT_EQ(ExchangeAmountText(amount), text) << amount;
  EXPECT_EQ(ExchangeDateText({2026, 1, 5}), "05.01.2026");
  EXPECT_EQ(ExchangeDateText({}), "");
  // Letter case is ignored, and different stored forms lead to one written word. A blank or
  // unknown kind gives an empty value and is not copied through.
  const std::vector<std::pair<std::string, std::string>> kinds = {{"Почтой", "почтой"},
                                                                  {"Телеграф", "телеграфом"},
                                                                  {"Электронный", "электронно"},
                                                                  {"ЭЛЕКТРОННО", "электронно"},
                                                                  {"срочно", "срочно"},
                                                                  {"", ""},
                                                                  {"  ", ""},
                                                                  {"Курьером", ""}};
  for (const auto& [stored, written] : kinds) EXPECT_EQ(ExchangePaymentKind(stored), written) << stored;
}

TEST(ExchangeCompose, SeveralPayerAccountsGetABlockAndAPeriodEach) {
  // Orders a and c share an account and b has another. The earliest date belongs to b, in the
  // middle, so a period taken from the first and last orders would be wrong.
  ExchangeOrder a = SoundOrder(), b = SoundOrder(), c = SoundOrder();
  b.payer.account = "40702810600000000002";
  b.date = {2026, 11, 3};
  c.date = {2027, 1, 9};
  const ExchangeFileRead f = Compose({a, b, c});
  EXPECT_EQ(f.header.Get("ДатаНачала"), "03.11.2026");
  EXPECT_EQ(f.header.Get("ДатаКонца"), "09.01.2027");
  // Accounts appear once each, in the order in which the orders first use them.
  EXPECT_EQ(f.header.All("РасчСчет"),
            (std::vector<std::string>{"40702810500000000001", "40702810600000000002"}));
  ASSERT_EQ(f.accounts.size(), 2u);
  // Each block's period covers its own orders only: 30.12.2026 to 09.01.2027 for a and c, and the
  // single day 03.11.2026 for b. The header's period spans all three.
  EXPECT_EQ(f.accounts[0].Get("ДатаНачала"), "30.12.2026");
  EXPECT_EQ(f.accounts[0].Get("ДатаКонца"), "09.01.2027");
  EXPECT_EQ(f.accounts[1].Get("ДатаНачала"), "03.11.2026");
  EXPECT_EQ(f.accounts[1].Get("ДатаКонца"), "03.11.2026");
  EXPECT_EQ(f.documents.size(), 3u);
}

TEST(ExchangeCompose, TheDosCodePageCarriesTheSameValues) {
  ExchangeOrder o = SoundOrder();
  const std::string bytes = ComposeExchange({o}, FixedOptions(ExchangeEncoding::Dos));
  EXPECT_NE(bytes.find(Utf8ToCp866("Кодировка=DOS\r\n")), std::string::npos);
  // Searching for the CP1251 bytes of a common key word catches a file that announces DOS but is
  // still partly written in the Windows page.
  EXPECT_EQ(bytes.find(Utf8ToCp1251("Плательщик")), std::string::npos);
  const ExchangeFileRead dos = ReadExchangeFile(bytes);
  ASSERT_EQ(dos.problem, "");
  EXPECT_EQ(dos.codePage, "DOS");
  const ExchangeFileRead windows = Compose({o});
  // Equality holds because both reads are decoded from their own page and the sound order uses
  // only characters that both pages have, № included.
  EXPECT_EQ(dos.documents.at(0).values, windows.documents.at(0).values);
}

TEST(ExchangeCompose, CharactersThePageLacksBecomeQuestionMarksAndAreReported) {
  ExchangeOrder o = SoundOrder();
  o.recipient.name = "ООО «Ёлка» ✓";  // « » are in CP1251 but not in CP866; ✓ in neither
  // This question mark was typed by the user. It must come through unchanged and must not be
  // reported as a replacement, which is why one entry is expected below.
  o.purpose = "Оплата? Да";
  std::vector<ReplacedText> replaced;
  const ExchangeFileRead windows =
      ReadExchangeFile(ComposeExchange({o}, FixedOptions(ExchangeEncoding::Windows), &replaced));
  EXPECT_EQ(windows.documents.at(0).Get("Получатель1"), "ООО «Ёлка» ?");
  EXPECT_EQ(windows.documents.at(0).Get("НазначениеПлатежа"), "Оплата? Да");
  ASSERT_EQ(replaced.size(), 1u);
  // The name is written under two keys, yet it is one text, so it makes one entry that lists both
  // keys.
  EXPECT_EQ(replaced[0].keys, (std::vector<std::string>{"Получатель", "Получатель1"}));

  // Emptied first, so that the count below belongs to the next call alone.
  replaced.clear();
  const ExchangeFileRead dos =
      ReadExchangeFile(ComposeExchange({o}, FixedOptions(ExchangeEncoding::Dos), &replaced));
  // Three characters are lost here, both quotation marks and the tick, but the report still counts
  // texts and not characters.
  EXPECT_EQ(dos.documents.at(0).Get("Получатель1"), "ООО ?Ёлка? ?");
  ASSERT_EQ(replaced.size(), 1u);

  replaced.clear();
  ComposeExchange({SoundOrder()}, FixedOptions(), &replaced);
  EXPECT_TRUE(replaced.empty());
}

// Sorted because directory iteration has no defined order. Comparing the whole listing reveals any
// temporary file left beside the target.
std::vector<std::string> Listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ExchangeFile, SoundOrdersAreWrittenAndTheOthersReported) {
  TempDir dir;
  ExchangeOrder bad = SoundOrder();
  bad.number = "0";
  bad.id = 9;
  ExchangeOrder second = SoundOrder();
  second.number = "16";
  const std::string path = dir.file("to-bank.txt");
  const ExchangeResult r = WriteExchangeFile(path, {SoundOrder(), bad, second}, FixedOptions());
  EXPECT_TRUE(r.fileWritten) << r.fileError;
  EXPECT_FALSE(r.Complete());
  // These are positions in the vector passed in, not order IDs: the refused order at 1 leaves a
  // gap. Complete() is false for the same reason, although the file itself was written.
  EXPECT_EQ(r.written, (std::vector<std::size_t>{0, 2}));
  ASSERT_EQ(r.skipped.size(), 1u);
  EXPECT_EQ(r.skipped[0].index, 1u);
  EXPECT_EQ(r.skipped[0].title, "П/П № 0 от 30.12.2026 (ID 9)");
  const ExchangeFileRead f = ReadExchangeFile(ReadFile(path));
  ASSERT_EQ(f.problem, "");
  ASSERT_EQ(f.documents.size(), 2u);
  EXPECT_EQ(f.documents[0].Get("Номер"), "15");
  EXPECT_EQ(f.documents[1].Get("Номер"), "16");
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"to-bank.txt"});

  const std::vector<std::string> report = ExchangeReport(r);
  // Fatal, because report[2] is read below.
  ASSERT_GE(report.size(), 3u);
  EXPECT_EQ(report[0], "Выгружено платежных поручений: 2.");
  EXPECT_NE(report[2].find("П/П № 0 от 30.12.2026 (ID 9): номер не может быть равен 0"), std::string::npos)
      << report[2];
}

TEST(ExchangeFile, AFailureLeavesTheOldFileAndNoHalfFile) {
  TempDir dir;
  const std::string path = dir.file("to-bank.txt");
  // Known old content lets the test tell an untouched file from one that was truncated or
  // rewritten.
  WriteFile(path, "old");

  // No order passes: nothing is written.
  ExchangeOrder bad = SoundOrder();
  bad.amount = 0;
  ExchangeResult r = WriteExchangeFile(path, {bad}, FixedOptions());
  EXPECT_FALSE(r.fileWritten);
  EXPECT_FALSE(r.fileError.empty());
  EXPECT_TRUE(r.written.empty());
  EXPECT_EQ(ReadFile(path), "old");

  // The target is a directory: the rename fails, the new file is removed.
  fs::create_directory(dir.file("folder"));
  r = WriteExchangeFile(dir.file("folder"), {SoundOrder()}, FixedOptions());
  EXPECT_FALSE(r.fileWritten);
  EXPECT_NE(r.fileError.find(dir.file("folder")), std::string::npos) << r.fileError;
  // The order passed its checks, but it may not count as written when the file never reached its
  // place.
  EXPECT_TRUE(r.written.empty());
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"folder", "to-bank.txt"}));
  EXPECT_TRUE(fs::is_empty(dir.file("folder")));

  // The folder is missing.
  r = WriteExchangeFile(dir.file("missing/to-bank.txt"), {SoundOrder()}, FixedOptions());
  EXPECT_FALSE(r.fileWritten);
  EXPECT_FALSE(r.fileError.empty());

  // A sound run replaces the old file whole.
  r = WriteExchangeFile(path, {SoundOrder()}, FixedOptions());
  EXPECT_TRUE(r.Complete()) << r.fileError;
  // rfind with position 0 can match only at the very start, so this tests the prefix: the format's
  // signature line must come first, with nothing of the old text before it.
  EXPECT_EQ(ReadFile(path).rfind("1CClientBankExchange\r\n", 0), 0u);
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"folder", "to-bank.txt"}));
}

}  // namespace
}  // namespace orvex::test
