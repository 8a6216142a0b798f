#include "data/Udm.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "engine/query/xd6_dbsy.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_indx.h"
#include "payments/MUtils.h"
#include "payments/OrderRules.h"
#include "platform/db_datetime.h"

Tdm* dm = nullptr;

namespace orvex {

namespace {

// The persistent field classes of the layouts.
enum class Kind { Str, Int, Small, Float, Date, Bool, Memo };

struct FieldLayout {
  const char* name;
  Kind kind;
  int size;  // text fields only
};

TField* AddLayoutField(TDataSet& ds, const FieldLayout& f) {
  switch (f.kind) {
    case Kind::Str: return ds.AddField<TStringField>(f.name, f.size);
    case Kind::Int: return ds.AddField<TIntegerField>(f.name);
    case Kind::Small: return ds.AddField<TSmallintField>(f.name);
    case Kind::Float: return ds.AddField<TFloatField>(f.name);
    case Kind::Date: return ds.AddField<TDateField>(f.name);
    case Kind::Bool: return ds.AddField<TBooleanField>(f.name);
    case Kind::Memo: return ds.AddField<TMemoField>(f.name);
  }
  return nullptr;
}

template <std::size_t N>
void AddLayout(TDataSet& ds, const FieldLayout (&layout)[N], std::size_t count = N) {
  for (std::size_t i = 0; i < count && i < N; ++i) AddLayoutField(ds, layout[i]);
}

// plat.dbf; PLATEG.DBF holds the first kImportFieldCount of these.
constexpr FieldLayout kPlatLayout[] = {
    {"ID", Kind::Int, 0},         {"DATECR", Kind::Date, 0},      {"NOMPL", Kind::Str, 6},
    {"DATEPL", Kind::Date, 0},    {"SUMMA", Kind::Float, 0},      {"DINN", Kind::Str, 12},
    {"DCOUNT", Kind::Str, 20},    {"DNAME", Kind::Str, 240},      {"DBBIK", Kind::Str, 9},
    {"DBKS", Kind::Str, 20},      {"DBNAME", Kind::Str, 250},     {"KINN", Kind::Str, 12},
    {"KCOUNT", Kind::Str, 20},    {"KNAME", Kind::Str, 240},      {"KBBIK", Kind::Str, 9},
    {"KBKS", Kind::Str, 20},      {"KBNAME", Kind::Str, 250},     {"VID", Kind::Str, 2},
    {"SHIFT", Kind::Str, 2},      {"DATE", Kind::Date, 0},        {"DEST", Kind::Memo, 0},
    {"VIDPL", Kind::Str, 20},     {"VIA", Kind::Int, 0},          {"KODKLI", Kind::Small, 0},
    {"DATEBL", Kind::Date, 0},    {"NOMBL", Kind::Small, 0},      {"INN2DEB", Kind::Str, 11},
    {"IFINQP", Kind::Bool, 0},    {"DKPP", Kind::Str, 9},         {"KKPP", Kind::Str, 9},
    {"N1KBK", Kind::Str, 20},     {"N2OKATO", Kind::Str, 11},     {"N3OSN_PL", Kind::Str, 2},
    {"N4NAL_PER", Kind::Str, 10}, {"N5NOM_ND", Kind::Str, 15},    {"N6DATA_ND", Kind::Str, 10},
    {"N7TIP_PL", Kind::Str, 2},   {"N8STATUS_S", Kind::Str, 2},
};
constexpr std::size_t kImportFieldCount = 27;

constexpr FieldLayout kKliLayout[] = {
    {"INN", Kind::Str, 12}, {"NAME", Kind::Str, 200}, {"BIK", Kind::Str, 9},
    {"COUNT", Kind::Str, 20}, {"KPP", Kind::Str, 9},
};

constexpr FieldLayout kPlOLayout[] = {
    {"ID", Kind::Int, 0},        {"NOMPPL", Kind::Str, 5},     {"KODPLD", Kind::Str, 10},
    {"NOMPLD", Kind::Str, 10},   {"DATEPLD", Kind::Date, 0},   {"SUMMAOST", Kind::Float, 0},
    {"SODOP", Kind::Str, 160},
};

constexpr FieldLayout kSDebLayout[] = {{"BIK", Kind::Str, 9}, {"NAME", Kind::Str, 80}};

constexpr FieldLayout kKBKLayout[] = {{"VALUE", Kind::Str, 20}, {"NAME", Kind::Str, 254}};
constexpr FieldLayout kCodeLayout[] = {{"VALUE", Kind::Str, 2}, {"NAME", Kind::Str, 254}};

constexpr FieldLayout kSetLayout[] = {
    {"DATAPATH", Kind::Str, 100}, {"RKCPATH", Kind::Str, 100}, {"SENDPATH", Kind::Str, 100},
    {"MONEYDELI", Kind::Str, 2},  {"FIRST", Kind::Str, 40},    {"FIO1", Kind::Str, 40},
    {"SECOND", Kind::Str, 40},    {"FIO2", Kind::Str, 40},     {"INN", Kind::Str, 12},
    {"PRINTER", Kind::Small, 0},  {"BIK", Kind::Str, 9},       {"COUNTBL", Kind::Int, 0},
    {"KODKLI", Kind::Small, 0},   {"PASSW", Kind::Str, 20},    {"NAMEKLI", Kind::Str, 254},
    {"INNKLI", Kind::Str, 12},    {"WRAP", Kind::Bool, 0},     {"DATEFORM", Kind::Str, 10},
    {"DATEHEAD", Kind::Bool, 0},  {"DATE2", Kind::Bool, 0},    {"NAMEREQ", Kind::Str, 20},
    {"NUMPP", Kind::Int, 0},      {"NUM_ABS", Kind::Int, 0},   {"NUM_PROB", Kind::Int, 0},
    {"NUM_EVTR", Kind::Int, 0},   {"NUM_SBER", Kind::Int, 0},  {"NUM_CPP", Kind::Small, 0},
    {"ACCOUNT", Kind::Str, 20},
};

struct SetUp {
  const char* table;
  const char* database;
  const char* indexFile;  // empty: none
  const char* tag;        // empty: record order
  bool autoFlush;
  bool oem;
  bool codeList;  // ExactCount True, Filtered True with an empty filter
};

void Configure(TCorvaneDataSet& ds, TDataSource& source, const SetUp& s) {
  ds.SetDatabaseName(s.database);
  ds.SetTableName(s.table);
  ds.SetExclusive(false);
  ds.LargeIntegerAs = TxdIntFields::asInteger;
  ds.SetLockProtocol(TxdLokProtocol::Default);
  ds.SetUseDeleted(false);
  ds.SetUserID(0);
  ds.SetAutoFlush(s.autoFlush);
  ds.SetTranslateASCII(s.oem);
  if (*s.indexFile != '\0') ds.SetIndexFiles({s.indexFile});
  if (*s.tag != '\0') ds.SetIndexName(s.tag);
  if (s.codeList) {
    ds.ExactCount = true;
    ds.SetFiltered(true);
  }
  source.SetDataSet(&ds);
}

std::string Trimmed(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return std::string(text.substr(b, e - b));
}

bool IsIdKey(const XDobjIndexTag& tag) {
  if (tag.HasFor()) return false;
  const std::string key = Trimmed(tag.KeyExpression());
  return key.size() == 2 && std::toupper(static_cast<unsigned char>(key[0])) == 'I' &&
         std::toupper(static_cast<unsigned char>(key[1])) == 'D';
}

int StoredID(XDO_dBHandler& h, int idField) {
  return static_cast<int>(h.NumberByNumber(idField));
}

// Takes the header lock of the table, waiting as an append does.
void LockHeaderWaiting(XDO_dBaseDBF& table) {
  for (int attempt = 0; attempt < XDO_DiskFile::kLockAttempts; ++attempt) {
    if (table.LockHeader()) return;
    std::this_thread::sleep_for(XDO_DiskFile::kLockPause);
  }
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

TPlatDataSet::~TPlatDataSet() { Close(); }

// A handle of its own reads the table, so the record set's position and
// buffers stay as they are; opened afresh, it counts the records from the
// file and so sees what other workstations appended.
int TPlatDataSet::HighestStoredID() { return ReadHighestStoredID(false); }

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
    if (!indexesHeld) reader.LockIndexes();
    int highest = 0;
    try {
      reader.GoTo(tag->Descending() ? XDO_dBaseDBF::kFirst : XDO_dBaseDBF::kLast);
      if (!reader.Bof() && !reader.Eof()) highest = std::max(0, StoredID(reader, idField));
    } catch (...) {
      if (!indexesHeld) reader.ReleaseIndexes();
      throw;
    }
    if (!indexesHeld) reader.ReleaseIndexes();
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
  bool locked = false;
  for (int attempt = 0; attempt < XDO_DiskFile::kLockAttempts && !locked; ++attempt) {
    table.LockIndexes();
    locked = table.LockTable();
    if (!locked) {
      table.ReleaseIndexes();
      std::this_thread::sleep_for(XDO_DiskFile::kLockPause);
    }
  }
  if (!locked) throw ECorvaneError(FileMessage("Can not Lock file %s", table.FileName()));
  try {
    const int id = ReadHighestStoredID(true) + 1;
    Edit();
    FieldByName("ID")->SetAsInteger(id);
    Post();
  } catch (...) {
    if (State() == TDataSetState::Edit) Cancel();
    table.ReleaseLock();
    table.ReleaseIndexes();
    throw;
  }
  table.ReleaseLock();
  table.ReleaseIndexes();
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
  table.LockIndexes();
  try {
    LockHeaderWaiting(table);
  } catch (...) {
    table.ReleaseIndexes();
    throw;
  }
  try {
    TField* id = FieldByName("ID");
    if (id->AsInteger() == *provisionalID_) {
      const int highest = ReadHighestStoredID(true);
      if (*provisionalID_ <= highest) id->SetAsInteger(highest + 1);
    }
    TCorvaneDataSet::InternalPost();
  } catch (...) {
    table.ReleaseLock();
    table.ReleaseIndexes();
    throw;
  }
  table.ReleaseLock();
  table.ReleaseIndexes();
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

using orvex::SetUp;

Tdm::Tdm() {
  using namespace orvex;
  //                            table            database  index file     tag      flush  OEM    list
  Configure(hdsPlat, dsPlat, {"plat.dbf", "DATA", "plat.CDX", "", false, true, false});
  Configure(hdsKli, dsKli, {"KLIENT.DBF", "DATA", "KLIENT.CDX", "INN", false, true, false});
  Configure(hdsPlO, dsPlO, {"PLORDER.DBF", "DATA", "PLORDER.CDX", "ID", false, true, false});
  Configure(hdsSDeb, dsSDeb, {"sprdeb.DBF", "DATA", "SPRDEB.CDX", "BIK", false, true, false});
  Configure(hKBK, dsKBK, {"kbk1.dbf", "DATA", "", "", true, false, true});
  Configure(hOsn_Pl, dsOsn_Pl, {"Osn_Plat.dbf", "DATA", "osn_plat.CDX", "VALUE", true, false, true});
  Configure(HPlatelschik, dsPlatelschik, {"platel.dbf", "DATA", "platel.CDX", "VALUE", true, false, true});
  Configure(hTip_platega, dsTip_platega, {"Tip_pl.dbf", "DATA", "tip_pl.CDX", "VALUE", true, false, true});
  Configure(hdsImport, dsImport, {"PLATEG.DBF", "DATA", "", "", true, true, true});
  Configure(hdsSet, dsSet, {"set.DBF", "", "", "", false, true, false});

  AddLayout(hdsPlat, kPlatLayout);
  AddLayout(hdsImport, kPlatLayout, kImportFieldCount);
  AddLayout(hdsKli, kKliLayout);
  AddLayout(hdsPlO, kPlOLayout);
  AddLayout(hdsSDeb, kSDebLayout);
  AddLayout(hKBK, kKBKLayout);
  AddLayout(hOsn_Pl, kCodeLayout);
  AddLayout(HPlatelschik, kCodeLayout);
  AddLayout(hTip_platega, kCodeLayout);
  AddLayout(hdsSet, kSetLayout);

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

void Tdm::hdsPlatAfterDelete(TDataSet&) { hdsPlat.ReleaseLock(); }
void Tdm::hdsKliAfterDelete(TDataSet&) { hdsKli.ReleaseLock(); }
void Tdm::hdsPlOAfterDelete(TDataSet&) { hdsPlO.ReleaseLock(); }
void Tdm::hdsSDebAfterDelete(TDataSet&) { hdsSDeb.ReleaseLock(); }
void Tdm::hdsSetAfterDelete(TDataSet&) { hdsSet.ReleaseLock(); }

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
      if (marks->SetEditHint) marks->SetEditHint("Ошибка контрольного разряда \r\n" + FormatAccount(computed));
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

void Tdm::UnregisterEditor() { editor_.reset(); }
