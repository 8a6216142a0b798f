// The checks a payment order passes before it goes into a client-bank
// exchange file. Each failed check gives one reason; an order with reasons is
// left out of the file. Lengths are counted on the values as given (trailing
// blanks already removed by the caller).
//
//   value             accepted
//   number            not empty, not made of zeros only
//   date              set
//   amount            at least one kopeck once rounded to kopecks
//   account           20 digits
//   BIK               9 digits
//   INN               10 or 12 digits, or "0"
//   KPP               "0", or 9 characters: 4 digits, 2 digits or capital
//                     Latin letters, 3 digits; empty only beside an INN of
//                     12 digits or "0" (a person has no KPP)
//   name, purpose     not empty
//   control key       GetAccountWithKey gives the account back unchanged;
//                     treasury accounts (beginning "03") are not tested, and
//                     the key is tested only once account and BIK are sound
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "payments/ClientBankExchange.h"
#include "payments/ExchangeText.h"
#include "payments/MUtils.h"

namespace orvex {

namespace {

bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool Digits(std::string_view s, std::size_t n) {
  return s.size() == n && AllDigits(s);
}

bool InnSound(std::string_view inn) {
  return inn == "0" || Digits(inn, 10) || Digits(inn, 12);
}

bool KppSound(std::string_view kpp, std::string_view inn) {
  if (kpp == "0") return true;
  if (kpp.empty()) return inn == "0" || Digits(inn, 12);
  if (kpp.size() != 9) return false;
  for (std::size_t i = 0; i < 9; ++i) {
    const char c = kpp[i];
    const bool digit = c >= '0' && c <= '9';
    const bool letter = c >= 'A' && c <= 'Z';
    if (!(digit || ((i == 4 || i == 5) && letter))) return false;
  }
  return true;
}

bool NumberSound(std::string_view number) {
  return !number.empty() && number.find_first_not_of('0') != std::string_view::npos;
}

// The rules of one side, in the order of ExchangeRule.
struct SideRules {
  ExchangeRule account, bik, inn, kpp, name, key;
  const char* whose;  // "плательщика" / "получателя"
};

constexpr SideRules kPayerRules = {
    ExchangeRule::PayerAccount, ExchangeRule::PayerBik, ExchangeRule::PayerInn, ExchangeRule::PayerKpp,
    ExchangeRule::PayerName,    ExchangeRule::PayerKey, "плательщика"};
constexpr SideRules kRecipientRules = {ExchangeRule::RecipientAccount,
                                       ExchangeRule::RecipientBik,
                                       ExchangeRule::RecipientInn,
                                       ExchangeRule::RecipientKpp,
                                       ExchangeRule::RecipientName,
                                       ExchangeRule::RecipientKey,
                                       "получателя"};

void CheckSide(const ExchangeParty& p, const SideRules& r, std::vector<ExchangeFault>& faults) {
  const std::string whose = r.whose;
  const bool accountSound = Digits(p.account, 20);
  const bool bikSound = Digits(p.bik, 9);
  if (!accountSound) faults.push_back({r.account, "счет " + whose + " должен состоять из 20 цифр"});
  if (!bikSound) faults.push_back({r.bik, "БИК банка " + whose + " должен состоять из 9 цифр"});
  if (!InnSound(p.inn)) {
    faults.push_back({r.inn, "ИНН " + whose + " должен состоять из 10 или 12 цифр или быть равен 0"});
  }
  if (!KppSound(p.kpp, p.inn)) {
    faults.push_back({r.kpp, "КПП " + whose + " должен состоять из 9 знаков или быть равен 0"});
  }
  if (ExchangeValue(p.name).empty()) faults.push_back({r.name, "не указано наименование " + whose});
  if (accountSound && bikSound && !IsTreasuryAccount(p.account)) {
    const std::string keyed = GetAccountWithKey(p.account, p.bik).value_or("");
    if (keyed != p.account) {
      faults.push_back({r.key, "ошибка контрольного разряда счета " + whose + ": по БИК " + p.bik +
                                   " счет должен быть " + keyed});
    }
  }
}

}  // namespace

bool IsTreasuryAccount(std::string_view account) {
  return account.substr(0, 2) == "03";
}

bool AmountSound(double amount) {
  return std::isfinite(amount) && amount < kExchangeAmountLimit && std::llround(amount * 100) > 0;
}

std::vector<ExchangeFault> CheckExchangeOrder(const ExchangeOrder& order) {
  std::vector<ExchangeFault> faults;
  if (order.number.empty()) {
    faults.push_back({ExchangeRule::Number, "не указан номер"});
  } else if (!NumberSound(order.number)) {
    faults.push_back({ExchangeRule::Number, "номер не может быть равен 0"});
  }
  if (!order.date.IsSet()) faults.push_back({ExchangeRule::Date, "не указана дата"});
  if (!AmountSound(order.amount)) faults.push_back({ExchangeRule::Amount, "сумма должна быть больше 0"});
  CheckSide(order.payer, kPayerRules, faults);
  CheckSide(order.recipient, kRecipientRules, faults);
  if (ExchangeValue(order.purpose).empty()) {
    faults.push_back({ExchangeRule::Purpose, "не указано назначение платежа"});
  }
  return faults;
}

}  // namespace orvex
