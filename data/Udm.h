// The data module: every table of the program as a record set with its data
// source and its persistent fields, the opening of the start-up tables, the
// defaults of new records, the release of the table lock after a delete, and
// the grouped display text of accounts with the control-key check that feeds
// the payment order editor's warning marks.
//
// The payment order editor is not part of this library. It registers its two
// marker labels and its two account edits through RegisterEditor (a plain
// seam of callbacks, TAccountMarks) while it exists; without it the display
// text only groups the account.
//
// Identifiers of payment orders: a new order gets a provisional ID one above
// the highest ID in plat.dbf when it is inserted; when it is posted, under
// the table's header lock, it takes the next free ID instead when its own is
// no longer above every stored ID (another workstation appended meanwhile).
// Orders that reach the table by a record copy (CopyRecordTo: the import and
// the register's copy command) keep the ID they carry; the copy command gives
// its copy an ID of its own with TPlatDataSet::TakeNewID. An ID that the
// program sets itself before the post is kept.
//
// The record sets, their files, index files and persistent fields follow the
// stored layouts of data/SystemTables.h; each persistent field is of the
// class the record set gives its stored type (VIA, N of 5 digits, is an
// integer field).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "data/Corvn6db.h"
#include "platform/db_datasource.h"
#include "platform/db_fields.h"

namespace orvex {

// The payment order record set: a TCorvaneDataSet that settles the
// provisional ID of a new order when the order is posted.
class TPlatDataSet : public TCorvaneDataSet {
 public:
  ~TPlatDataSet() override;

  // The highest ID stored in the open table (deleted records included, so
  // ordinances of a deleted order never pass to a new one); 0 when empty.
  // Read through a tag whose key is the field ID when an open index file has
  // one, else by a scan of the table with read-ahead.
  int HighestStoredID();
  // In insert state: sets ID to HighestStoredID() + 1 and marks it
  // provisional, to be checked again by the post.
  void TakeProvisionalID();
  // In browse state, for an order that reached the table by a record copy
  // (the register's copy command): gives the current order the next free ID
  // and posts it, under the table lock so that no append comes between.
  void TakeNewID();
  // The provisional ID of the record being inserted, if any.
  std::optional<int> ProvisionalID() const { return provisionalID_; }

 protected:
  void InternalPost() override;
  void InternalCancel() override;
  void InternalClose() override;

 private:
  // HighestStoredID; indexesHeld: this record set's table holds its index
  // locks, which keep every writer out already (the reader's own handle
  // would only wait on them).
  int ReadHighestStoredID(bool indexesHeld);

 private:
  std::optional<int> provisionalID_;
};

// What the payment order editor lends the data module for one account: its
// warning marker label ("!") and the hint of its account edit.
struct TAccountMarks {
  std::function<void(bool visible)> SetMarkerVisible;
  std::function<void(const std::string& hint)> SetEditHint;
  std::function<void(bool show)> SetEditShowHint;
};

// The account grouped as 5.3.1.4.7 characters joined by "."; missing
// characters give empty parts (an empty account gives "....").
std::string FormatAccount(const std::string& account);

}  // namespace orvex

using orvex::FormatAccount;

class Tdm {
 public:
  // Sets up the record sets, their flags, index files and persistent fields;
  // opens nothing (dmCreate does).
  Tdm();
  ~Tdm();
  Tdm(const Tdm&) = delete;
  Tdm& operator=(const Tdm&) = delete;

  // --- record sets and their data sources ---
  orvex::TPlatDataSet hdsPlat;
  TCorvaneDataSet hdsKli;
  TCorvaneDataSet hdsPlO;
  TCorvaneDataSet hdsSDeb;
  TCorvaneDataSet hKBK;
  TCorvaneDataSet hOsn_Pl;
  TCorvaneDataSet HPlatelschik;
  TCorvaneDataSet hTip_platega;
  TCorvaneDataSet hdsImport;
  TCorvaneDataSet hdsSet;

  TDataSource dsPlat;
  TDataSource dsKli;
  TDataSource dsPlO;
  TDataSource dsSDeb;
  TDataSource dsKBK;
  TDataSource dsOsn_Pl;
  TDataSource dsPlatelschik;
  TDataSource dsTip_platega;
  TDataSource dsImport;
  TDataSource dsSet;

  // The persistent fields the handlers use (every other one by FieldByName).
  TIntegerField* hdsPlatID = nullptr;
  TDateField* hdsPlatDATECR = nullptr;
  TStringField* hdsPlatDCOUNT = nullptr;
  TStringField* hdsPlatDBBIK = nullptr;
  TStringField* hdsPlatKCOUNT = nullptr;
  TStringField* hdsPlatKBBIK = nullptr;
  TSmallintField* hdsPlatKODKLI = nullptr;
  TIntegerField* hdsPlOID = nullptr;
  TSmallintField* hdsSetKODKLI = nullptr;

  // True once dmCreate has opened all five start-up tables; never False again.
  bool TablesOpened = false;

  // --- handlers ---
  // Opens hdsSet, hKBK, hOsn_Pl, HPlatelschik and hTip_platega in this order;
  // the first failure propagates and leaves the later tables closed and
  // TablesOpened False.
  void dmCreate();
  void hdsPlatAfterInsert(TDataSet& dataSet);
  void hdsPlOAfterInsert(TDataSet& dataSet);
  void hdsPlatAfterDelete(TDataSet& dataSet);
  void hdsKliAfterDelete(TDataSet& dataSet);
  void hdsPlOAfterDelete(TDataSet& dataSet);
  void hdsSDebAfterDelete(TDataSet& dataSet);
  void hdsSetAfterDelete(TDataSet& dataSet);
  void hdsPlatDCOUNTGetText(TField& sender, std::string& text, bool displayText);
  void hdsPlatKCOUNTGetText(TField& sender, std::string& text, bool displayText);

  // --- the payment order editor's seam ---
  // The editor registers its payer marker and account edit (ChkDebet,
  // DCount) and its recipient marker and account edit (ChkKREDT, KCOUNT)
  // when it is created, and unregisters when it is destroyed.
  void RegisterEditor(orvex::TAccountMarks payer, orvex::TAccountMarks recipient);
  void UnregisterEditor();
  bool EditorRegistered() const { return editor_.has_value(); }

 private:
  struct EditorMarks {
    orvex::TAccountMarks payer;
    orvex::TAccountMarks recipient;
  };

  void AccountText(const TField& account, const TField& bank, const orvex::TAccountMarks* marks,
                   std::string& text, bool displayText) const;

  std::optional<EditorMarks> editor_;
};

// The application's data module, set by start-up.
extern Tdm* dm;
