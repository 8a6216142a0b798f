// Reading payment orders for the client-bank exchange file (see
// ExchangeOrders.h). Field to value:
//
//   NOMPL number   DATEPL date    SUMMA amount   VIDPL paymentKind
//   VID operation  SHIFT priority DATE term      DEST purpose
//   DINN DKPP DNAME DCOUNT DBNAME DBBIK DBKS     payer
//   KINN KKPP KNAME KCOUNT KBNAME KBBIK KBKS     recipient
//   N8STATUS_S N1KBK N2OKATO N3OSN_PL N4NAL_PER N5NOM_ND N6DATA_ND N7TIP_PL  tax
//
// The table holds no payment identifier: code stays empty.
#include "data/ExchangeOrders.h"

#include <algorithm>
#include <string>
#include <tuple>

#include "platform/db_datetime.h"
#include "platform/db_fields.h"
#include "platform/scope_guard.h"

namespace orvex {

namespace {

std::string Text(const TDataSet& ds, const char* name) {
  return ds.FieldByName(name)->AsString();
}

ExchangeDate Date(const TDataSet& ds, const char* name) {
  const TField* f = ds.FieldByName(name);
  if (f->IsNull()) return {};
  const DateParts d = DecodeDate(f->AsDateTime());
  return {d.year, d.month, d.day};
}

ExchangeParty Party(const TDataSet& ds, char side) {
  const std::string s(1, side);
  auto t = [&](const char* suffix) { return Text(ds, (s + suffix).c_str()); };
  return {t("INN"), t("KPP"), t("NAME"), t("COUNT"), t("BNAME"), t("BBIK"), t("BKS")};
}

bool Within(const ExchangeDate& d, const ExchangeDate& from, const ExchangeDate& to) {
  const auto key = [](const ExchangeDate& x) { return std::tie(x.year, x.month, x.day); };
  return d.IsSet() && key(from) <= key(d) && key(d) <= key(to);
}

// Walks the set with its controls disabled and returns to where it was.
template <class Body>
void WalkKeepingPlace(TDataSet& ds, Body body) {
  const TBookmark place = ds.GetBookmark();
  ds.DisableControls();
  {
    // Back where it was, controls on again, when the walk fails.
    const orvex::OnFailure back([&ds, &place] {
      if (!place.empty() && ds.BookmarkValid(place)) ds.GotoBookmark(place);
      ds.EnableControls();
    });
    body();
  }
  if (!place.empty()) ds.GotoBookmark(place);
  ds.EnableControls();
}

}  // namespace

ExchangeOrder ExchangeOrderOfRecord(const TDataSet& ds) {
  ExchangeOrder o;
  o.id = ds.FieldByName("ID")->AsInteger();
  o.number = Text(ds, "NOMPL");
  o.date = Date(ds, "DATEPL");
  o.amount = ds.FieldByName("SUMMA")->AsFloat();
  o.payer = Party(ds, 'D');
  o.recipient = Party(ds, 'K');
  o.paymentKind = Text(ds, "VIDPL");
  o.operation = Text(ds, "VID");
  o.priority = Text(ds, "SHIFT");
  o.term = Date(ds, "DATE");
  o.purpose = Text(ds, "DEST");
  o.tax = {Text(ds, "N8STATUS_S"), Text(ds, "N1KBK"),    Text(ds, "N2OKATO"),   Text(ds, "N3OSN_PL"),
           Text(ds, "N4NAL_PER"),  Text(ds, "N5NOM_ND"), Text(ds, "N6DATA_ND"), Text(ds, "N7TIP_PL")};
  return o;
}

std::vector<ExchangeOrder> ExchangeOrdersAt(TDataSet& ds, const std::vector<TBookmark>& bookmarks) {
  std::vector<ExchangeOrder> orders;
  WalkKeepingPlace(ds, [&] {
    for (const TBookmark& b : bookmarks) {
      ds.GotoBookmark(b);
      orders.push_back(ExchangeOrderOfRecord(ds));
    }
  });
  return orders;
}

ExchangeSelection ExchangeOrdersInPeriod(TDataSet& ds, const ExchangeDate& from, const ExchangeDate& to,
                                         const std::vector<int>& ids) {
  ExchangeSelection selection;
  std::vector<int> found;
  WalkKeepingPlace(ds, [&] {
    for (ds.First(); !ds.Eof(); ds.Next()) {
      if (!Within(Date(ds, "DATEPL"), from, to)) continue;
      const int id = ds.FieldByName("ID")->AsInteger();
      if (!ids.empty() && std::find(ids.begin(), ids.end(), id) == ids.end()) continue;
      selection.orders.push_back(ExchangeOrderOfRecord(ds));
      found.push_back(id);
    }
  });
  for (int id : ids) {
    const bool seen = std::find(found.begin(), found.end(), id) != found.end();
    const bool listed =
        std::find(selection.missingIds.begin(), selection.missingIds.end(), id) != selection.missingIds.end();
    if (!seen && !listed) selection.missingIds.push_back(id);
  }
  return selection;
}

}  // namespace orvex
