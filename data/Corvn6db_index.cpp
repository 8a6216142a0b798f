// TCorvaneDataSet: index files and the selected tag, index definitions,
// Find, ranges, the record filter, the master-detail link, Locate and Lookup,
// and the table-wide operations (Reindex, CopyRecordTo, the tag list).
//
// Every text that goes to the handler here (keys, bounds, filter text,
// located values) is first brought from UTF-8 into the stored code page;
// keys built from a master record are already in stored form.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "data/Corvn6db.h"
#include "engine/query/xd6_sql.h"
#include "engine/storage/xd6_guard.h"
#include "platform/codepage.h"

namespace msg = orvex::dbmsg;
namespace fs = std::filesystem;

namespace {

std::string Upper(std::string s) {
  // The cast matters: toupper takes only unsigned char values and EOF, and a byte of 0x80 or above
  // can be negative as a plain char.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The names come back in upper case, so whoever compares with them must bring the other side to
// upper case too, as IsIndexField does.
std::vector<std::string> SplitFieldNames(const std::string& names) {
  std::vector<std::string> out;
  for (const std::string& n : orvex::SplitNames(names)) out.push_back(Upper(n));
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Index files

std::string TCorvaneDataSet::IndexFileFullName(const std::string& entry,
                                               const std::string& defaultExtension) const {
  std::string name = entry;
  // Backslashes go first, because on a POSIX system the path class takes them for ordinary
  // characters and would see no directory part. With the default extension .ndx, "sub\ORDERS"
  // becomes "sub/ORDERS.ndx" and stays relative as given, while "ORDERS" becomes the database path
  // followed by "ORDERS.ndx". No separator is added between the two.
  std::replace(name.begin(), name.end(), '\\', '/');
  fs::path path(name);
  if (path.extension().empty()) name += defaultExtension;
  if (!path.has_parent_path()) name = GetDatabasePath() + name;
  return name;
}

// Replaces the open index files by those of the list, in list order. A missing file raises at its
// turn, so the files before it are open by then. failWhenOpen decides whether a result of -1 from
// OpenIndexFile raises or is passed over.
void TCorvaneDataSet::OpenListedIndexFiles(const std::string& defaultExtension, bool failWhenOpen) {
  table_->CloseIndexes();
  for (const std::string& entry : indexFiles_.Items()) {
    if (orvex::SplitNames(entry).empty()) continue;
    const std::string name = IndexFileFullName(entry, defaultExtension);
    if (!orvex::FileExistsAnyCase(name)) msg::DatabaseError("Cannot find file %s", {name});
    if (table_->OpenIndexFile(name) == -1 && failWhenOpen)
      msg::DatabaseError("Index file %s already open", {name});
  }
}

void TCorvaneDataSet::SetIndexFiles(const std::vector<std::string>& files) {
  IndexDefs().Clear();
  indexFiles_.Assign(files);
  if (files.empty() || !table_) return;
  OpenListedIndexFiles(".ndx", false);
  UpdateIndexDefs();
  // Opening the listed files began by closing all indexes, so the order has to be selected again
  // by its name.
  table_->SelectTag(indexName_, false);
  CursorPosChanged();
}

// Brings the table and the index definitions in line with a changed file list. The definitions are
// read from open index files, so a closed set is opened for the time of the work and closed again
// at the end.
void TCorvaneDataSet::IndexFilesChanged() {
  const bool wasActive = Active();
  if (!wasActive) {
    try {
      Open();
    } catch (const std::exception&) {
      // Opening is only tried here; a set that cannot open keeps its list.
    }
    if (!Active()) return;
  }
  {
    // When a step below raises, a set that was opened only for this work is closed again; one that
    // was active before stays open.
    const orvex::OnFailure close([this, wasActive] {
      if (!wasActive) Close();
    });
    table_->CloseIndexes();
    if (indexFiles_.Count() == 0) {
      // Without index files there is no tag the stored name could refer to.
      indexName_.clear();
    } else {
      OpenListedIndexFiles(".NDX", true);
      if (wasActive) table_->SelectTag(indexName_, true);
    }
    IndexDefs().Clear();
    UpdateIndexDefs();
  }
  CursorPosChanged();
  if (!wasActive) Close();
}

// Stores the name even when no table is open. With an open table it selects the tag, sets the
// master range anew and then shows either the kept record or the first one.
void TCorvaneDataSet::SetIndexName(const std::string& name) {
  indexName_ = name;
  if (!table_) return;
  if (Active()) {
    CheckBrowseMode();
    if (!IsEmpty()) UpdateCursorPos();
  }
  // There is a record to keep only if the table's cursor stands on one, not before the first or
  // after the last.
  const bool keep = Active() && !table_->Bof() && !table_->Eof();
  table_->SelectTag(name, keep);
  CursorPosChanged();
  // The master's key is built from the key fields of the selected tag, so a range made for the
  // former tag does not fit the new one. It has to be set before the check below, which asks
  // whether the record is outside the view.
  ApplyMasterRangeDirect();
  if (!Active()) return;
  try {
    if (table_->OutsideView() || table_->Bof() || table_->Eof() || table_->RecNo() < 1) {
      First();
    } else {
      ResyncAfterMove();
    }
  } catch (const std::exception&) {
    // The order is selected; a record that cannot be shown is left for the next move.
  }
  DoAfterScroll();
}

void TCorvaneDataSet::UpdateIndexDefs() {
  if (!table_) return;
  // While this is set, AcceptsFilterRecord lets records through without asking the filter. It must
  // be reset at the end, or the filter would have no effect afterwards.
  skipVisibility_ = true;
  IndexDefs().Clear();
  for (int n = 1; table_->TagByNumber(n) != nullptr; ++n) {
    const XDobjIndexTag* tag = table_->TagByNumber(n);
    const std::string key = tag->KeyExpression();
    // A key with a parenthesis is a function call and is kept as an expression with no field list.
    // A plain key is turned into a list: "NAME + CITY" loses its blanks and becomes "NAME;CITY".
    if (key.find('(') != std::string::npos) {
      TIndexOptions options;
      options.Expression = true;
      IndexDefs().Add(tag->Name(), "", options).Expression = key;
    } else {
      std::string fields;
      for (char c : key) {
        if (c == '+' || c == '-') {
          fields += ';';
        } else if (c != ' ') {
          fields += c;
        }
      }
      IndexDefs().Add(tag->Name(), fields);
    }
  }
  skipVisibility_ = false;
}

// Tags are numbered from 1 without gaps as far as this count goes: it ends at the first number
// that has no tag.
int TCorvaneDataSet::IndexTagCount() const {
  CheckActive();
  int n = 0;
  while (table_->TagByNumber(n + 1) != nullptr) ++n;
  return n;
}

// A number without a tag gives an empty name, not an error.
std::string TCorvaneDataSet::GetIndexTagName(int n) const {
  CheckActive();
  const XDobjIndexTag* tag = table_->TagByNumber(n);
  return tag ? tag->Name() : std::string();
}

std::string TCorvaneDataSet::GetIndexTagKey(int n) const {
  CheckActive();
  const XDobjIndexTag* tag = table_->TagByNumber(n);
  return tag ? tag->KeyExpression() : std::string();
}

// The fields the selected tag's key is made of, in upper case. MasterKey pairs them by position
// with the fields of the master link, so their order counts. No table, no tag or no evaluator
// gives an empty list.
std::vector<std::string> TCorvaneDataSet::MasterTagFieldNames() const {
  const XDobjIndexTag* tag = table_ ? table_->MasterTag() : nullptr;
  if (tag == nullptr || tag->KeyEvaluator() == nullptr) return {};
  return SplitFieldNames(tag->KeyEvaluator()->GetFieldNames(TxdUserDefFieldVar::kKindTableField));
}

// Under a tag the record numbers do not follow the order shown, and a filter leaves gaps in them,
// so they serve as positions only without both.
bool TCorvaneDataSet::IsSequenced() const {
  return (!table_ || table_->MasterTag() == nullptr) && !Filtered();
}

bool TCorvaneDataSet::IsIndexField(const TField* field) const {
  const std::vector<std::string> names = MasterTagFieldNames();
  return std::find(names.begin(), names.end(), Upper(field->FieldName())) != names.end();
}

// ---------------------------------------------------------------------------
// Find and ranges

bool TCorvaneDataSet::Find(const std::string& key, bool exact, bool nearKey) {
  CheckBrowseMode();
  eofMark_ = false;
  if (table_->MasterTag() == nullptr) msg::DatabaseError("No index is assigned for Find operation");
  if (StoredRecordCount() == 0 || RecNo() == 0 || ActiveBuffer() == nullptr) return false;
  DoBeforeScroll();
  CursorPosChanged();
  // Both settings stay on the table object after a search, so they are set anew before each call.
  table_->Exact = exact;
  table_->Near = nearKey;
  std::string stored = ToStored(key);
  // The limit is applied after the conversion and so counts stored bytes. In a single-byte code
  // page 200 Cyrillic letters take 200 bytes and pass whole, though they are 400 bytes in UTF-8.
  if (stored.size() > 255) stored.resize(255);
  const bool found = table_->Find(stored);
  // A near search that stops on a following record shows that record but still returns false. With
  // nothing to stop on, the set goes to its last record.
  if (found || (nearKey && !table_->Eof())) {
    ResyncAfterMove();
    DoAfterScroll();
  } else {
    Last();
  }
  return found;
}

void TCorvaneDataSet::SetRange(const std::string& low, const std::string& high) {
  CheckBrowseMode();
  if (table_->SetRange(ToStored(low), ToStored(high), false, true, true)) First();
}

// Takes bounds already in stored form, such as those of MasterKey, and converts nothing; SetRange
// is the way in for UTF-8 text. It moves to the first record whatever the table returns.
void TCorvaneDataSet::ApplyRange(const std::string& low, const std::string& high, bool option1, bool option2,
                                 bool option3) {
  CheckBrowseMode();
  table_->SetRange(low, high, option1, option2, option3);
  First();
}

// ---------------------------------------------------------------------------
// Filter

void TCorvaneDataSet::ApplyFilterToTable() {
  table_->SetFilterActive(true);
  table_->SetFilter(ToStored(Filter()), FilterOptions().CaseInsensitive, !FilterOptions().NoPartialCompare);
  CursorPosChanged();
}

// The text is kept in any case, but reaches the table only while the set is open and filtered.
// SetFiltered hands it over later, when filtering is switched on.
void TCorvaneDataSet::SetFilter(const std::string& text) {
  StoreFilter(text);
  if (!Active() || !Filtered()) return;
  CheckBrowseMode();
  ApplyFilterToTable();
  First();
}

void TCorvaneDataSet::SetFilterOptions(TFilterOptions options) {
  StoreFilterOptions(options);
  if (!Active() || !Filtered()) return;
  CheckBrowseMode();
  ApplyFilterToTable();
  First();
}

void TCorvaneDataSet::SetFiltered(bool filtered) {
  if (!Active()) {
    StoreFiltered(filtered);
    return;
  }
  CheckBrowseMode();
  if (filtered != Filtered()) {
    StoreFiltered(filtered);
    table_->SetFilterActive(filtered);
    // Text and options may have changed while filtering was off, when their setters do not pass
    // them on, so switching on hands over both.
    if (filtered) ApplyFilterToTable();
    CursorPosChanged();
  }
  First();
}

// ---------------------------------------------------------------------------
// Master-detail

std::string TCorvaneDataSet::MasterKey() {
  XDobjIndexTag* tag = table_->MasterTag();
  if (tag == nullptr) msg::DatabaseError("Master/Detail relation failed, no index open for %s", {tableName_});
  TDataSet* master = masterLink_.DataSet();
  // The one-byte text 01 is a mark, not a key: both callers compare with it and then leave the
  // range as it is.
  if (master->State() == TDataSetState::Insert) return std::string(1, '\x01');
  const std::vector<std::string> names = orvex::SplitNames(masterLink_.FieldNames());
  const std::vector<std::string> keyFields = MasterTagFieldNames();
  if (keyFields.size() < names.size())
    msg::DatabaseError("Master/Detail relation failed, field missmatch for %s", {tableName_});
  bool allText = true;
  int textSize = 0;
  // The master's values are put into a blank record image of this table and the tag's own
  // evaluator makes the key from it. The key thus gets the same form as the keys in the index, and
  // the active buffer stays untouched.
  std::string image(static_cast<std::size_t>(recordSize_), ' ');
  TxdVariant key;
  {
    const orvex::RecordImageScope use(*table_, image.data());
    table_->BlankRecord();
    for (std::size_t i = 0; i < names.size(); ++i) {
      TField* field = master->FieldByName(names[i]);
      table_->SetTextByName(keyFields[i], ToStored(field->AsString()));
      if (field->DataType() == TFieldType::String) {
        textSize += field->Size();
      } else {
        allText = false;
      }
    }
    tag->KeyEvaluator()->EvaluateTo(key);
  }
  std::string text = key.AsText();
  // A link may cover only the first fields of the key. If the key is CUST+ITEM with 6 and 10
  // characters and the link gives CUST alone, the 16 characters are cut to 6, and the blanks of
  // ITEM do not take part. With a field that is not text, its size does not tell its width in the
  // key, so nothing is cut.
  if (allText && textSize < static_cast<int>(text.size())) text.resize(static_cast<std::size_t>(textSize));
  return text;
}

// Sets the range on the table alone, without leaving an edit or moving to a record; SetIndexName
// does that itself around the call. MasterChanged is the counterpart that also moves the set.
void TCorvaneDataSet::ApplyMasterRangeDirect() {
  if (!table_ || !masterLink_.Active() || masterLink_.DataSet() == nullptr) return;
  if (masterLink_.DataSet()->IsEmpty()) {
    table_->SetRange("\xFF", "\xFF", false, false, false);
    return;
  }
  const std::string key = MasterKey();
  if (key != "\x01") table_->SetRange(key, key, true, true, true);
}

void TCorvaneDataSet::MasterChanged() {
  if (!Active() || masterLink_.DataSet() == nullptr || !masterLink_.DataSet()->Active()) return;
  CheckBrowseMode();
  // With no master record the former master's range must not stay, or its detail records would
  // still be shown.
  if (masterLink_.DataSet()->IsEmpty()) {
    ApplyRange("\xFF", "\xFF", false, false, false);
    return;
  }
  const std::string key = MasterKey();
  if (key == "\x01") return;
  const int keyLength = table_->MasterTag()->KeyLength();
  // The first option is set only for a key shorter than the tag's, for example 6 of 16 characters;
  // a key of full length goes without it.
  ApplyRange(key, key, static_cast<int>(key.size()) < keyLength, true, true);
}

void TCorvaneDataSet::MasterDisabled() {
  if (Active()) SetRange("", "");
}

// ---------------------------------------------------------------------------
// Locate and Lookup

bool TCorvaneDataSet::SearchTable(const std::string& keyFields, const orvex::Variant& keyValues, bool partial,
                                  bool caseInsensitive) {
  orvex::FieldValues values;
  values.IsArray = keyValues.IsArray();
  for (const orvex::Variant& v : keyValues.Items()) {
    if (v.IsNull()) {
      // A null is passed as a missing value, so that the handler can tell it from an empty text.
      values.Items.emplace_back(std::nullopt);
    } else {
      // The handler takes ANSI text and brings it to OEM itself.
      values.Items.emplace_back(orvex::Utf8ToCp1251(v.AsString()));
    }
  }
  CursorPosChanged();
  return table_->Locate(keyFields, values, 0, partial, caseInsensitive);
}

bool TCorvaneDataSet::Locate(const std::string& keyFields, const orvex::Variant& keyValues,
                             TLocateOptions options) {
  CheckActive();
  CheckBrowseMode();
  const int saved = RecNo();
  eofMark_ = false;
  if (SearchTable(keyFields, keyValues, options.PartialKey, options.CaseInsensitive)) {
    DoBeforeScroll();
    ResyncAfterMove();
    DoAfterScroll();
    return true;
  }
  // The failed search has moved the table's cursor, so it goes back to the record shown. Number 0,
  // as for a new record or an empty set, has no place to return to.
  if (saved >= 1 && saved <= StoredRecordCount()) GoToOwn(saved);
  return false;
}

// Reads the found record into a temporary buffer, so the record shown does not change and no
// scroll events are raised here. The table's cursor does move, and is put back at the end. Without
// a match the result is an empty variant.
orvex::Variant TCorvaneDataSet::Lookup(const std::string& keyFields, const orvex::Variant& keyValues,
                                       const std::string& resultFields) {
  CheckActive();
  const std::vector<TField*> results = GetFieldList(resultFields);
  const int saved = table_->RecNo();
  const bool found = SearchTable(keyFields, keyValues, false, false);
  orvex::Variant value;
  if (found) {
    TRecordBuffer temp = TempBuffer();
    ReadRecordInto(temp, table_->RecNo());
    StoreRecordNumber(temp, table_->RecNo());
    SetBookmarkFlag(temp, TBookmarkFlag::Current);
    CalculateFields(temp);
    // In this state FieldBufferForRead gives the calculation buffer instead of the active one, so
    // the values below come from the found record. The guard restores the state even when reading
    // a value raises.
    const TDataSetState state = SetTempState(TDataSetState::CalcFields);
    const orvex::ScopeExit restore([this, state] { RestoreState(state); });
    if (results.size() == 1) {
      value = results[0]->Value();
    } else {
      std::vector<orvex::Variant> items;
      for (TField* f : results) items.push_back(f->Value());
      value = orvex::Variant::ArrayOf(items);
    }
  }
  if (saved >= 1 && saved <= StoredRecordCount()) table_->GoTo(saved);
  CursorPosChanged();
  return value;
}

// ---------------------------------------------------------------------------
// Table-wide operations

void TCorvaneDataSet::Reindex() {
  CheckBrowseMode();
  table_->ReindexAll();
  CursorPosChanged();
}

// Appends the record in the table's current image as a new one. Each memo is read, its block
// number cleared and the text written again, so that the copy gets blocks of its own and a later
// change to one record's memo does not reach the other. The image must be a separate one, since
// its block numbers are overwritten.
void TCorvaneDataSet::DuplicateCurrentRecord() {
  for (int n = 1; table_->HasMemo() && n <= table_->FieldCount(); ++n) {
    if (table_->MemoFileOf(n) == nullptr) continue;
    std::string text(table_->MemoSize(n), '\0');
    if (!text.empty()) text.resize(table_->ReadMemo(n, text.data(), text.size()));
    if (table_->Version() == orvex::kVersionVisualFox) {
      table_->SetNumberByNumber(n, 0);
    } else {
      table_->SetRawByNumber(n, std::string_view(""));
    }
    if (!text.empty()) table_->WriteMemo(n, text.data(), text.size());
  }
  table_->Append();
}

void TCorvaneDataSet::CopyRecordTo(TCorvaneDataSet& target) {
  CheckBrowseMode();
  if (!target.table_) msg::DatabaseError(msg::kDataSetClosed);
  TRecordBuffer buffer = ActiveBuffer();
  if (buffer == nullptr) msg::DatabaseError(msg::kDataSetEmpty);
  // The handler copies between two record buffers; a copy into the same
  // table object goes through a separate image, so that clearing the copy's
  // memo block numbers does not clear the source's before they are read.
  std::string image;
  if (&target == this) image.assign(buffer, static_cast<std::size_t>(recordSize_));
  {
    const orvex::RecordImageScope use(*table_, &target == this ? image.data() : buffer);
    if (&target == this) {
      DuplicateCurrentRecord();
    } else {
      table_->CopyRecordTo(*target.table_);
    }
  }
  target.SetRecNo(target.table_->RecNo());
  Refresh();
}
