// The payment orders of the register as values for the exchange file: the
// walks over the record set choose by period, IDs and bookmarks, skip
// deleted orders and leave the set on the record that was current.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "data/ExchangeOrders.h"
#include "data/Udm.h"
#include "tests/support/test_support.h"

namespace {

using orvex::ExchangeOrder;
using orvex::test::TempDir;

std::vector<int> Ids(const std::vector<ExchangeOrder>& orders) {
  std::vector<int> ids;
  for (const ExchangeOrder& o : orders) ids.push_back(o.id);
  return ids;
}

class ExchangeOrdersOfTheRegister : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string ws = dir_.file("ws");
    const std::string command =
        "'" + orvex::test::BinaryDir() + "/tools/orvex-mkdata' --sample '" + ws + "' > /dev/null";
    ASSERT_EQ(WEXITSTATUS(std::system(command.c_str())), 0);
    orvex::DatabaseAliases().Clear();
    orvex::DatabaseAliases().Add("DATA", ws + "/DATA");
    module_.hdsPlat.Open();
  }
  void TearDown() override {
    module_.hdsPlat.Close();
    orvex::DatabaseAliases().Clear();
  }
  // Makes the record with this ID current.
  void GoToId(int id) { ASSERT_TRUE(module_.hdsPlat.Locate("ID", orvex::Variant(id), {})); }

  TempDir dir_;
  Tdm module_;
};

TEST_F(ExchangeOrdersOfTheRegister, APeriodAndIdsChooseTheOrdersAndThePlaceStays) {
  GoToId(5);
  const auto december = orvex::ExchangeOrdersInPeriod(module_.hdsPlat, {2026, 12, 1}, {2026, 12, 2}, {});
  EXPECT_EQ(Ids(december.orders), (std::vector<int>{12, 13}));
  EXPECT_TRUE(december.missingIds.empty());
  EXPECT_EQ(module_.hdsPlatID->AsInteger(), 5);

  const auto chosen =
      orvex::ExchangeOrdersInPeriod(module_.hdsPlat, {2026, 11, 1}, {2026, 12, 31}, {14, 40, 3});
  EXPECT_EQ(Ids(chosen.orders), (std::vector<int>{3, 14}));
  EXPECT_EQ(chosen.missingIds, std::vector<int>{40});
  EXPECT_EQ(module_.hdsPlatID->AsInteger(), 5);

  // A deleted order is no longer there to be sent.
  GoToId(12);
  module_.hdsPlat.Delete();
  GoToId(5);
  const auto after = orvex::ExchangeOrdersInPeriod(module_.hdsPlat, {2026, 12, 1}, {2026, 12, 2}, {});
  EXPECT_EQ(Ids(after.orders), std::vector<int>{13});
}

TEST_F(ExchangeOrdersOfTheRegister, BookmarksGiveTheirOrdersInTheOrderGiven) {
  GoToId(7);
  const TBookmark seventh = module_.hdsPlat.GetBookmark();
  GoToId(3);
  const TBookmark third = module_.hdsPlat.GetBookmark();
  GoToId(9);
  const std::vector<ExchangeOrder> orders = orvex::ExchangeOrdersAt(module_.hdsPlat, {seventh, third});
  EXPECT_EQ(Ids(orders), (std::vector<int>{7, 3}));
  EXPECT_EQ(module_.hdsPlatID->AsInteger(), 9);

  // The tax order, read whole: its purpose keeps the line break before the
  // VAT text, its term and its budget fields are there.
  const ExchangeOrder& tax = orders[1];
  EXPECT_EQ(tax.number, "103");
  EXPECT_EQ(tax.purpose, "Единый налоговый платеж\r\nБез НДС");
  EXPECT_EQ(tax.date.year, 2026);
  EXPECT_EQ(tax.date.month, 11);
  EXPECT_EQ(tax.date.day, 5);
  EXPECT_TRUE(tax.term.IsSet());
  EXPECT_EQ(tax.tax.status, "01");
  EXPECT_EQ(tax.tax.kbk, "18201061201010000510");
  EXPECT_EQ(tax.payer.name, "ООО \"Северный ветер\"");
  EXPECT_TRUE(orders[0].tax.status.empty());
  EXPECT_DOUBLE_EQ(orders[0].amount, 560000.00);
}

}  // namespace
