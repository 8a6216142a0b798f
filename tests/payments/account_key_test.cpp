// Tests of GetAccountWithKey: the control key of an account against its BIK,
// the settlement-centre rule, the repair of short or damaged input, and the
// "no result" cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "payments/MUtils.h"

namespace {

struct KeyCase {
  const char* account;
  const char* bik;
  const char* expected;
};

class AccountKeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(AccountKeyTable, ComputesKey) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(GetAccountWithKey(c.account, c.bik), std::optional<std::string>(c.expected))
      << "account " << c.account << ", BIK " << c.bik;
}

// Worked examples of the procedure, checked by hand with the weights 7, 1, 3.
// clang-format off
INSTANTIATE_TEST_SUITE_P(WorkedExamples, AccountKeyTable, ::testing::Values(
    // Settlement centre (BIK digits 7-8 "00"): bank digits 0, 3, 4.
    KeyCase{"40101810800000010001", "041234000", "40101810800000010001"},
    // Credit institution: bank digits 5, 6, 7; bank sum 12, account sum 23, key 5.
    KeyCase{"40702810000000000001", "041234567", "40702810500000000001"},
    KeyCase{"40101810800000010001", "041234567", "40101810900000010001"},
    // Only "00" in digits 7-8 marks a settlement centre; one zero does not.
    KeyCase{"40702810000000000001", "041234056", "40702810800000000001"},
    KeyCase{"40702810000000000001", "041234507", "40702810700000000001"},
    // Eight-character BIK: its lost leading zero is put back.
    KeyCase{"40702810500000000001", "41234567", "40702810500000000001"},
    // A short account is filled with zeros to 20 digits.
    KeyCase{"123", "041234567", "12300000000000000000"}));
// clang-format on

// Accounts of real banks: every stored key is right, so the result is the account.
// clang-format off
INSTANTIATE_TEST_SUITE_P(RealAccounts, AccountKeyTable, ::testing::Values(
    KeyCase{"40702810900000002851", "044030827", "40702810900000002851"},
    KeyCase{"40602810700000000025", "049805746", "40602810700000000025"},
    // A bank's correspondent account (30101) is keyed with its settlement
    // centre's digits ("0" and BIK digits 5-6), whether the BIK beside it is
    // the centre's or the bank's own; a wrong key is still found.
    KeyCase{"30101810400000000225", "044525000", "30101810400000000225"},
    KeyCase{"30101810400000000225", "044525225", "30101810400000000225"},
    KeyCase{"30101810000000000225", "044525225", "30101810400000000225"}));
// clang-format on

// Damaged input: non-digits in the first twenty positions read as "0" (a
// Cyrillic letter is one position), the rest of the account comes back as it
// was, without trailing blanks; missing or non-digit BIK positions read as "0".
// clang-format off
INSTANTIATE_TEST_SUITE_P(DamagedInput, AccountKeyTable, ::testing::Values(
    KeyCase{"4070281050000000000A", "041234567", "40702810200000000000"},
    KeyCase{"40702 810500000000 01 7", "041234567", "407020815500000000001 7"},
    // Ж (two bytes) is the 8th position: the digits after it keep their places.
    KeyCase{"4070281Ж500000000001", "041234567", "40702810500000000001"},
    KeyCase{"40702810500000000001Ёж x  ", "041234567", "40702810500000000001Ёж x"},
    KeyCase{"40702810500000000001   ", "041234567", "40702810500000000001"},
    KeyCase{"4070281", "041234567", "40702810200000000000"},
    // BIK of fewer than eight characters: the missing positions are zeros, so
    // "0412" is 041200000, a settlement centre with region digits 0, 0.
    KeyCase{"40702810500000000001", "0412", "40702810900000000001"},
    KeyCase{"40702810500000000001", "7", "40702810900000000001"},
    // A Cyrillic letter in the BIK is one position that reads as "0".
    KeyCase{"40702810000000000001", "04123456Я", "40702810200000000001"}));
// clang-format on

TEST(AccountKey, EmptyArgumentGivesNoResult) {
  EXPECT_EQ(GetAccountWithKey("40702810500000000001", ""), std::nullopt);
  EXPECT_EQ(GetAccountWithKey("", "041234567"), std::nullopt);
  EXPECT_EQ(GetAccountWithKey("", ""), std::nullopt);
  // A blank account is not empty: it becomes twenty zeros with their key.
  EXPECT_EQ(GetAccountWithKey(" ", "041234567"), std::optional<std::string>("00000000600000000000"));
}

TEST(AccountKey, StoredKeyNeverInfluencesResult) {
  for (char key = '0'; key <= '9'; ++key) {
    std::string account = "40702810000000000001";
    account[8] = key;
    EXPECT_EQ(GetAccountWithKey(account, "041234567"), std::optional<std::string>("40702810500000000001"))
        << account;
  }
}

TEST(AccountKey, EightCharacterBikEqualsBikWithLeadingZero) {
  const char* const accounts[] = {"40702810900000002851", "30101810400000000225", "123"};
  const char* const biks[] = {"44030827", "44525000", "49805746", "41234000"};
  for (const char* account : accounts) {
    for (const char* bik : biks) {
      EXPECT_EQ(GetAccountWithKey(account, bik), GetAccountWithKey(account, std::string("0") + bik))
          << account << " / " << bik;
    }
  }
}

// Each account digit changes the key by its own weight: walking one digit
// through 0-9 must walk the key through ten distinct values when the weight is
// 1, 3 or 7 (all prime to 10), so a single mistyped digit is always caught.
TEST(AccountKey, SingleDigitChangeAlwaysChangesKey) {
  for (std::size_t position = 0; position < 20; ++position) {
    if (position == 8) continue;
    std::string seen;
    for (char digit = '0'; digit <= '9'; ++digit) {
      std::string account = "40702810000000000001";
      account[position] = digit;
      seen += GetAccountWithKey(account, "041234567")->at(8);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, "0123456789") << "position " << position + 1;
  }
}

}  // namespace
