#include "data/Udm.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "data/SystemTables.h"
#include "engine/query/xd6_dbsy.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_guard.h"
#include "engine/storage/xd6_indx.h"
#include "payments/MUtils.h"
#include "payments/OrderRules.h"
#include "platform/blanks.h"
#include "platform/db_datetime.h"

Tdm* dm = nullptr;

namespace orvex {

namespace {

namespace tables = systables;

// The persistent field of a stored field: of the class the record set gives
// the field when it opens the table, so that the two always agree.
TField* AddLayoutField(TCorvaneDataSet& ds, const FieldSpec& field, std::uint8_t version) {
  TxdDBFFields stored;
  stored.Name = field.Name;
  stored.Type = field.Type;
  stored.Length = field.Length;
  stored.Decimals = field.Decimals;
  const char* name = field.Name.c_str();
  switch (ds.FieldTypeOf(stored, version)) {
    case TFieldType::String:
      return ds.AddField<TStringField>(name, field.Length);
    case TFieldType::Integer:
      return ds.AddField<TIntegerField>(name);
    case TFieldType::Smallint:
      return ds.AddField<TSmallintField>(name);
    case TFieldType::Float:
      return ds.AddField<TFloatField>(name);
    case TFieldType::Date:
      return ds.AddField<TDateField>(name);
    case TFieldType::Boolean:
      return ds.AddField<TBooleanField>(name);
    case TFieldType::Memo:
      return ds.AddField<TMemoField>(name);
    default:
      throw std::logic_error("no persistent field class for " + field.Name);
  }
}

void AddLayout(TCorvaneDataSet& ds, const std::vector<FieldSpec>& fields, std::uint8_t version) {
  for (const FieldSpec& f : fields) AddLayoutField(ds, f, version);
}

// How the data module opens a table; its file, alias, index file and code
// page come from the table's layout.
struct SetUp {
  const char* tag;  // empty: record order
  bool autoFlush;
  bool codeList;  // ExactCount True, Filtered True with an empty filter
  // The name the data module opens the file by, where it spells it in
  // another case than the file is made with; null: the layout's.
  const char* tableName = nullptr;
};

void Configure(TCorvaneDataSet& ds, TDataSource& source, const tables::TableLayout& t, const SetUp& s) {
  ds.SetDatabaseName(t.alias);
  ds.SetTableName(s.tableName != nullptr ? s.tableName : t.file);
  ds.SetExclusive(false);
  ds.LargeIntegerAs = TxdIntFields::asInteger;
  ds.SetLockProtocol(TxdLokProtocol::Default);
  ds.SetUseDeleted(false);
  ds.SetUserID(0);
  ds.SetAutoFlush(s.autoFlush);
  ds.SetTranslateASCII(!t.ansi);
  if (*t.indexFile != '\0') ds.SetIndexFiles({t.indexFile});
  if (*s.tag != '\0') ds.SetIndexName(s.tag);
  if (s.codeList) {
    ds.ExactCount = true;
    ds.SetFiltered(true);
  }
  source.SetDataSet(&ds);
  AddLayout(ds, t.fields, t.version);
}

// The old register (PLATEG.DBF): the first fields of plat.dbf, CP866 text, no
// index; the import sets its folder.
tables::TableLayout OldRegister() {
  return {"DATA", "PLATEG.DBF", "", tables::OldRegisterFields(), {}, tables::Plat().version, false};
}

bool IsIdKey(const XDobjIndexTag& tag) {
  if (tag.HasFor()) return false;
  // Trimmed as the expression's tokenizer reads it.
  const std::string_view key = orvex::Trim(tag.KeyExpression(), orvex::IsSpaceOrControl);
  return key.size() == 2 && std::toupper(static_cast<unsigned char>(key[0])) == 'I' &&
         std::toupper(static_cast<unsigned char>(key[1])) == 'D';
}

int StoredID(XDO_dBHandler& h, int idField) {
  return static_cast<int>(h.NumberByNumber(idField));
}

// Takes the header lock of the table, waiting as an append does.
void LockHeaderWaiting(XDO_dBaseDBF& table) {
  if (orvex::RetryLock([&] { return table.LockHeader(); })) return;
  throw ECorvaneError(FileMessage("Can not Lock file %s", table.FileName()));
}

}  // namespace

std::string FormatAccount(const std::string& account) {
  auto part = [&](std::size_t from, std::size_t length) -> std::string {
    if (from >= account.size()) return {};
    return account.substr(from, length);
  };
  return part(0, 5) + "." + part(5, 3) + "." + part(8, 1) + "." + part(9, 4) + "." + part(13, 7);
}

// ---------------------------------------------------------------------------
// TPlatDataSet
// ---------------------------------------------------------------------------

TPlatDataSet::~TPlatDataSet() {
  Close();
}

// A handle of its own reads the table, so the record set's position and
// buffers stay as they are; opened afresh, it counts the records from the
// file and so sees what other workstations appended.
int TPlatDataSet::HighestStoredID() {
  return ReadHighestStoredID(false);
}

int TPlatDataSet::ReadHighestStoredID(bool indexesHeld) {
  CheckActive();
  DBFObject* own = Table();
  XDO_dBHandler reader(own->FileName(), true, false);
  reader.UseDeleted = true;
  const int idField = reader.FieldNumber("ID");
  if (idField < 1) return 0;
  if (reader.RecordCount() == 0) return 0;

  for (int n = 1; const XDobjIndexTag* tag = own->TagByNumber(n); ++n) {
    if (!IsIdKey(*tag) || tag->File() == nullptr) continue;
    reader.OpenIndexFile(tag->File()->IndexFileName());
    reader.SelectTag(tag->Name(), false);
    // Under the index lock no writer is halfway through the tag's pages.
    orvex::IndexesLockScope locks(reader, !indexesHeld);
    int highest = 0;
    reader.GoTo(tag->Descending() ? XDO_dBaseDBF::kFirst : XDO_dBaseDBF::kLast);
    if (!reader.Bof() && !reader.Eof()) highest = std::max(0, StoredID(reader, idField));
    locks.Release();
    return highest;
  }

  int highest = 0;
  reader.SetReadAhead(true);
  for (reader.GoTo(XDO_dBaseDBF::kFirst); !reader.Eof(); reader.GoTo(XDO_dBaseDBF::kNext)) {
    highest = std::max(highest, StoredID(reader, idField));
  }
  return highest;
}

void TPlatDataSet::TakeProvisionalID() {
  if (State() != TDataSetState::Insert) return;
  const int id = HighestStoredID() + 1;
  FieldByName("ID")->SetAsInteger(id);
  provisionalID_ = id;
}

void TPlatDataSet::TakeNewID() {
  CheckActive();
  CheckBrowseMode();
  if (IsEmpty()) return;
  DBFObject& table = *Table();
  // The index locks come before the table lock, in the order of every
  // append; the table lock is only tried while they are held, and they are
  // let go between the attempts, so that no workstation waits for this one
  // while it waits for the table.
  const bool locked = orvex::RetryLock([&] {
    table.LockIndexes();
    if (table.LockTable()) return true;
    table.ReleaseIndexes();
    return false;
  });
  if (!locked) throw ECorvaneError(FileMessage("Can not Lock file %s", table.FileName()));
  orvex::ReleaseAtExit indexes([&table] { table.ReleaseIndexes(); });
  orvex::ReleaseAtExit lock([&table] { table.ReleaseLock(); });
  {
    const orvex::OnFailure cancel([this] {
      if (State() == TDataSetState::Edit) Cancel();
    });
    const int id = ReadHighestStoredID(true) + 1;
    Edit();
    FieldByName("ID")->SetAsInteger(id);
    Post();
  }
  lock.Release();
  indexes.Release();
}

void TPlatDataSet::InternalPost() {
  const bool settle = State() == TDataSetState::Insert && provisionalID_.has_value();
  if (!settle) {
    TCorvaneDataSet::InternalPost();
    return;
  }
  // The append takes the header lock once more, so no workstation can append
  // between the check and this record. The index locks are taken before the
  // header lock, in the order of every append (the table handler's), so that
  // this post and another workstation's append or record copy never each
  // hold one and wait for the other.
  DBFObject& table = *Table();
  orvex::IndexesLockScope indexes(table);
  LockHeaderWaiting(table);
  orvex::ReleaseAtExit lock([&table] { table.ReleaseLock(); });
  TField* id = FieldByName("ID");
  if (id->AsInteger() == *provisionalID_) {
    const int highest = ReadHighestStoredID(true);
    if (*provisionalID_ <= highest) id->SetAsInteger(highest + 1);
  }
  TCorvaneDataSet::InternalPost();
  lock.Release();
  indexes.Release();
  provisionalID_.reset();
}

void TPlatDataSet::InternalCancel() {
  provisionalID_.reset();
  TCorvaneDataSet::InternalCancel();
}

void TPlatDataSet::InternalClose() {
  provisionalID_.reset();
  TCorvaneDataSet::InternalClose();
}

}  // namespace orvex

// ---------------------------------------------------------------------------
// Tdm
// ---------------------------------------------------------------------------

Tdm::Tdm() {
  using namespace orvex;
  //                                                        tag      flush  list
  Configure(hdsPlat, dsPlat, tables::Plat(), {"", false, false});
  Configure(hdsKli, dsKli, tables::Klient(), {"INN", false, false});
  Configure(hdsPlO, dsPlO, tables::Plorder(), {"ID", false, false});
  Configure(hdsSDeb, dsSDeb, tables::Sprdeb(), {"BIK", false, false});
  Configure(hKBK, dsKBK, tables::Kbk(), {"", true, true});
  Configure(hOsn_Pl, dsOsn_Pl, tables::OsnPlat(), {"VALUE", true, true});
  Configure(HPlatelschik, dsPlatelschik, tables::Platel(), {"VALUE", true, true});
  Configure(hTip_platega, dsTip_platega, tables::TipPl(), {"VALUE", true, true});
  Configure(hdsImport, dsImport, OldRegister(), {"", true, true});
  Configure(hdsSet, dsSet, tables::Settings(), {"", false, false, "set.DBF"});

  hdsPlatID = static_cast<TIntegerField*>(hdsPlat.FieldByName("ID"));
  hdsPlatDATECR = static_cast<TDateField*>(hdsPlat.FieldByName("DATECR"));
  hdsPlatDCOUNT = static_cast<TStringField*>(hdsPlat.FieldByName("DCOUNT"));
  hdsPlatDBBIK = static_cast<TStringField*>(hdsPlat.FieldByName("DBBIK"));
  hdsPlatKCOUNT = static_cast<TStringField*>(hdsPlat.FieldByName("KCOUNT"));
  hdsPlatKBBIK = static_cast<TStringField*>(hdsPlat.FieldByName("KBBIK"));
  hdsPlatKODKLI = static_cast<TSmallintField*>(hdsPlat.FieldByName("KODKLI"));
  hdsPlOID = static_cast<TIntegerField*>(hdsPlO.FieldByName("ID"));
  hdsSetKODKLI = static_cast<TSmallintField*>(hdsSet.FieldByName("KODKLI"));

  hdsPlat.AfterInsert = [this](TDataSet& ds) { hdsPlatAfterInsert(ds); };
  hdsPlat.AfterDelete = [this](TDataSet& ds) { hdsPlatAfterDelete(ds); };
  hdsPlatDCOUNT->OnGetText = [this](TField& f, std::string& text, bool display) {
    hdsPlatDCOUNTGetText(f, text, display);
  };
  hdsPlatKCOUNT->OnGetText = [this](TField& f, std::string& text, bool display) {
    hdsPlatKCOUNTGetText(f, text, display);
  };
  hdsKli.AfterDelete = [this](TDataSet& ds) { hdsKliAfterDelete(ds); };
  hdsPlO.AfterInsert = [this](TDataSet& ds) { hdsPlOAfterInsert(ds); };
  hdsPlO.AfterDelete = [this](TDataSet& ds) { hdsPlOAfterDelete(ds); };
  hdsSDeb.AfterDelete = [this](TDataSet& ds) { hdsSDebAfterDelete(ds); };
  hdsSet.AfterDelete = [this](TDataSet& ds) { hdsSetAfterDelete(ds); };
}

Tdm::~Tdm() {
  if (dm == this) dm = nullptr;
}

void Tdm::dmCreate() {
  hdsSet.Open();
  hKBK.Open();
  hOsn_Pl.Open();
  HPlatelschik.Open();
  hTip_platega.Open();
  TablesOpened = true;
}

void Tdm::hdsPlatAfterInsert(TDataSet&) {
  hdsPlatDATECR->SetAsDateTime(orvex::Today());
  hdsPlatKODKLI->SetAsInteger(hdsSet.Active() ? hdsSetKODKLI->AsInteger() : 0);
  hdsPlat.TakeProvisionalID();
}

void Tdm::hdsPlOAfterInsert(TDataSet&) {
  const bool hasOrder = hdsPlat.Active() && !hdsPlat.IsEmpty();
  hdsPlOID->SetAsInteger(hasOrder ? hdsPlatID->AsInteger() : 0);
}

void Tdm::hdsPlatAfterDelete(TDataSet&) {
  hdsPlat.ReleaseLock();
}
void Tdm::hdsKliAfterDelete(TDataSet&) {
  hdsKli.ReleaseLock();
}
void Tdm::hdsPlOAfterDelete(TDataSet&) {
  hdsPlO.ReleaseLock();
}
void Tdm::hdsSDebAfterDelete(TDataSet&) {
  hdsSDeb.ReleaseLock();
}
void Tdm::hdsSetAfterDelete(TDataSet&) {
  hdsSet.ReleaseLock();
}

void Tdm::hdsPlatDCOUNTGetText(TField& sender, std::string& text, bool displayText) {
  AccountText(sender, *hdsPlatDBBIK, editor_ ? &editor_->payer : nullptr, text, displayText);
}

void Tdm::hdsPlatKCOUNTGetText(TField& sender, std::string& text, bool displayText) {
  AccountText(sender, *hdsPlatKBBIK, editor_ ? &editor_->recipient : nullptr, text, displayText);
}

void Tdm::AccountText(const TField& account, const TField& bank, const orvex::TAccountMarks* marks,
                      std::string& text, bool displayText) const {
  const std::string stored = account.AsString();
  text = stored;
  if (!displayText || !TablesOpened) return;
  if (marks != nullptr) {
    const std::string computed = GetAccountWithKey(stored, bank.AsString()).value_or(std::string());
    // Treasury accounts ("03...") carry no key a bank code validates.
    const bool wrong = computed != stored && !orvex::order::IsTreasuryAccount(stored);
    if (marks->SetMarkerVisible) marks->SetMarkerVisible(wrong);
    if (wrong) {
      if (marks->SetEditHint)
        marks->SetEditHint("Ошибка контрольного разряда \r\n" + FormatAccount(computed));
      if (marks->SetEditShowHint) marks->SetEditShowHint(true);
    } else if (marks->SetEditShowHint) {
      marks->SetEditShowHint(false);
    }
  }
  text = FormatAccount(stored);
}

void Tdm::RegisterEditor(orvex::TAccountMarks payer, orvex::TAccountMarks recipient) {
  editor_ = EditorMarks{std::move(payer), std::move(recipient)};
}

void Tdm::UnregisterEditor() {
  editor_.reset();
}
