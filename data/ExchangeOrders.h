// The payment orders of a record set over plat.dbf as the plain values the
// client-bank exchange writer takes (payments/ClientBankExchange.h): one
// ExchangeOrder per record, read by field name, text as displayed (UTF-8,
// trailing blanks removed), DEST whole with its line breaks.
//
// The functions that walk the set bring it back to the record that was
// current and keep its controls quiet meanwhile, so the register's grid does
// not move; they never change a record.
#pragma once

#include <vector>

#include "payments/ClientBankExchange.h"
#include "platform/db_dataset.h"

namespace orvex {

// The current record of the set.
ExchangeOrder ExchangeOrderOfRecord(const TDataSet& plat);

// The records at these bookmarks, in the order given; a bookmark that no
// longer leads to a record raises the set's "Record not found".
std::vector<ExchangeOrder> ExchangeOrdersAt(TDataSet& plat, const std::vector<TBookmark>& bookmarks);

// What a walk over the set chose.
struct ExchangeSelection {
  std::vector<ExchangeOrder> orders;  // in the set's order
  std::vector<int> missingIds;        // asked for but not found in the period
};

// The records dated from..to (DATEPL, both ends included), in the set's
// order; when ids is not empty, only the records with those IDs.
ExchangeSelection ExchangeOrdersInPeriod(TDataSet& plat, const ExchangeDate& from, const ExchangeDate& to,
                                         const std::vector<int>& ids);

}  // namespace orvex
