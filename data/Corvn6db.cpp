// TCorvaneDataSet: construction, properties, the path of the table file,
// opening and closing the table object, the field definitions made from the
// table's descriptors, and the text translation between UTF-8 and the stored
// code page. DBFObject, the table object, is here too.
#include "data/Corvn6db.h"

#include <filesystem>
#include <system_error>

#include "engine/query/xd6_trans.h"
#include "platform/codepage.h"

namespace msg = orvex::dbmsg;
namespace fs = std::filesystem;

namespace {

bool HasSeparatorAtEnd(const std::string& s) {
  return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

std::string WithSlashes(std::string s) {
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

std::string ExecutableDirectory() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

}  // namespace

bool orvex::FileExistsAnyCase(const std::string& name) {
  std::error_code ec;
  const fs::path path(WithSlashes(name));
  if (fs::is_regular_file(path, ec)) return true;
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const std::string wanted = path.filename().string();
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (orvex::SameName(it->path().filename().string(), wanted) && it->is_regular_file(ec)) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// DBFObject

DBFObject::DBFObject(TCorvaneDataSet& owner, const std::string& name, bool shared, bool readWrite,
                     const std::string& password)
    : XDO_dBHandler(name, shared, readWrite, password), owner_(owner) {}

bool DBFObject::IsVisible() {
  if (!owner_.AcceptsFilterRecord()) return false;
  return XDO_dBHandler::IsVisible();
}

void DBFObject::StatusReport(int code, std::int64_t position, std::int64_t total) {
  if (owner_.OnStatus) owner_.OnStatus(code, static_cast<int>(position), static_cast<int>(total));
}

// ---------------------------------------------------------------------------
// Construction and properties

TCorvaneDataSet::TCorvaneDataSet() : masterLink_(*this) {
  indexFiles_.OnChange = [this] { IndexFilesChanged(); };
  masterLink_.OnMasterChange = [this](TMasterDataLink&) { MasterChanged(); };
  masterLink_.OnMasterDisable = [this](TMasterDataLink&) { MasterDisabled(); };
}

TCorvaneDataSet::~TCorvaneDataSet() {
  try {
    Close();
  } catch (...) {
    // A failing close must not end the program; the table object goes anyway.
  }
  table_.reset();
}

std::string TCorvaneDataSet::About() const {
  return "TCorvaneDataSet: DBF record set over the Orvex table engine, version 6";
}

void TCorvaneDataSet::SetAutoFlush(bool value) {
  autoFlush_ = value;
  if (table_) table_->AutoFlush = value;
}

void TCorvaneDataSet::SetDatabaseName(const std::string& value) {
  if (value == databaseName_) return;
  std::string name = value;
  if (!orvex::SameName(name, kDefaultDirectory)) {
    if (HasSeparatorAtEnd(name)) name.pop_back();
    if (orvex::DatabaseAliases().Value(name).empty()) orvex::DatabaseAliases().Add(name, name);
  }
  CheckInactive();
  databaseName_ = name;
}

void TCorvaneDataSet::SetEncryptionKey(const std::string& value) {
  CheckInactive();
  encryptionKey_ = value;
}

void TCorvaneDataSet::SetExclusive(bool value) {
  CheckInactive();
  exclusive_ = value;
}

void TCorvaneDataSet::SetLockProtocol(TxdLokProtocol value) {
  lockProtocol_ = value;
  if (table_) table_->SetLockProtocol(value);
}

void TCorvaneDataSet::SetReadOnly(bool value) {
  // An open table that could only be opened for reading stays read-only.
  readOnly_ = value || (table_ && !table_->IsReadWrite());
}

void TCorvaneDataSet::SetTableName(const std::string& value) {
  CheckInactive();
  if (value == tableName_) return;
  tableName_ = value;
  indexFiles_.Assign({});
}

void TCorvaneDataSet::SetTranslateASCII(bool value) {
  translateASCII_ = value;
  if (table_) table_->SetOemTranslate(value);
}

void TCorvaneDataSet::SetUseDeleted(bool value) {
  useDeleted_ = value;
  if (table_) table_->UseDeleted = value;
}

void TCorvaneDataSet::SetUserID(int value) {
  userID_ = value;
  if (table_) table_->SetUserID(static_cast<std::uint32_t>(value));
}

void TCorvaneDataSet::SetMasterSource(TDataSource* source) {
  if (source != nullptr && IsLinkedTo(source)) msg::DatabaseError(msg::kCircularDataLink);
  masterLink_.SetDataSource(source);
}

// ---------------------------------------------------------------------------
// Paths

std::string TCorvaneDataSet::GetDatabasePath() const {
  std::string dir;
  if (orvex::SameName(databaseName_, kDefaultDirectory)) {
    dir = ExecutableDirectory();
  } else {
    dir = orvex::DatabaseAliases().Value(databaseName_);
    if (dir.empty()) dir = databaseName_;
  }
  if (!dir.empty() && !HasSeparatorAtEnd(dir)) dir += '/';
  return dir;
}

std::string TCorvaneDataSet::FullTableName() {
  if (tableName_.empty()) msg::DatabaseError("Table name missing");
  if (fs::path(WithSlashes(tableName_)).extension().empty()) tableName_ += ".DBF";
  return GetDatabasePath() + tableName_;
}

// ---------------------------------------------------------------------------
// Opening and closing

void TCorvaneDataSet::OpenTableObject() {
  const std::string name = FullTableName();
  if (!orvex::FileExistsAnyCase(name)) msg::DatabaseError("Cannot find file %s", {name});
  table_ = std::make_unique<DBFObject>(*this, name, !exclusive_, !readOnly_, encryptionKey_);
  table_->SetOemTranslate(translateASCII_);
}

void TCorvaneDataSet::PassPropertiesToTable() {
  table_->AutoFlush = autoFlush_;
  table_->UseDeleted = useDeleted_;
  table_->SetReadAhead(false);
  table_->SetLockProtocol(lockProtocol_);
  table_->SetUserID(static_cast<std::uint32_t>(userID_));
  table_->SetOemTranslate(translateASCII_);
}

void TCorvaneDataSet::InternalOpen() {
  OpenTableObject();
  PassPropertiesToTable();
  FillFieldDefs(*table_);
  if (DefaultFields()) CreateFields();
  BindFields(true);
  recordSize_ = table_->RecordLength() + 1;
  SetBookmarkSize(kBookmarkSize);
  if (Filtered()) ApplyFilterToTable();
  bofMark_ = true;
  eofMark_ = false;
  if (indexFiles_.Count() > 0) {
    OpenListedIndexFiles(".ndx", false);
    UpdateIndexDefs();
  }
  table_->SelectTag(indexName_, false);
  editing_ = false;
  recordLocked_ = false;
  memoError_.clear();
  ApplyMasterRangeDirect();
}

void TCorvaneDataSet::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  recordLocked_ = false;
  editing_ = false;
  table_.reset();
}

// ---------------------------------------------------------------------------
// Field definitions

TFieldType TCorvaneDataSet::FieldTypeOf(const TxdDBFFields& f, std::uint8_t version) const {
  switch (f.Type) {
    case 'C':
      return TFieldType::String;
    case 'D':
      return TFieldType::Date;
    case 'N':
    case 'F':
      if (f.Decimals > 0) return TFieldType::Float;
      if (f.Length <= 4) return TFieldType::Smallint;
      if (f.Length <= 9) return TFieldType::Integer;
      if (LargeIntegerAs == TxdIntFields::asLargeInt) return TFieldType::LargeInt;
      if (LargeIntegerAs == TxdIntFields::asFloat) return TFieldType::Float;
      return TFieldType::Integer;
    case 'I':
      return TFieldType::Integer;
    case 'L':
      return TFieldType::Boolean;
    case 'M':
      return TFieldType::Memo;
    case 'B':
      // In a version 0x30 table B holds a binary double, not a memo block.
      return version == orvex::kVersionVisualFox ? TFieldType::Float : TFieldType::Blob;
    case 'G':
      return TFieldType::Blob;
    case 'T':
      return TFieldType::DateTime;
    case 'Y':
      return TFieldType::Currency;
    default:
      return TFieldType::Unknown;
  }
}

void TCorvaneDataSet::FillFieldDefs(XDO_dBaseFld& table) {
  FieldDefs().Clear();
  tableFieldOf_.clear();
  for (int n = 1; n <= table.FieldCount(); ++n) {
    const TxdDBFFields& f = *table.Field(n);
    const TFieldType type = FieldTypeOf(f, table.Version());
    if (type == TFieldType::Unknown) continue;
    TFieldDef& def = FieldDefs().Add(f.Name, type, type == TFieldType::String ? f.Length : 0);
    def.Precision = f.Decimals;
    tableFieldOf_.push_back(n);
  }
}

void TCorvaneDataSet::InternalInitFieldDefs() {
  if (table_) {
    FillFieldDefs(*table_);
    return;
  }
  const std::string name = FullTableName();
  if (!orvex::FileExistsAnyCase(name)) msg::DatabaseError("Cannot find file %s", {name});
  DBFObject table(*this, name, true, false, encryptionKey_);
  FillFieldDefs(table);
}

int TCorvaneDataSet::TableFieldNo(const TField* field) const {
  const int i = field->FieldNo() - 1;
  if (i < 0 || i >= static_cast<int>(tableFieldOf_.size())) return 0;
  return tableFieldOf_[static_cast<std::size_t>(i)];
}

// ---------------------------------------------------------------------------
// Text

std::string TCorvaneDataSet::ToStored(std::string_view utf8) const {
  const std::string ansi = orvex::Utf8ToCp1251(utf8);
  return translateASCII_ ? AnsiToOemStr(ansi) : ansi;
}

std::string TCorvaneDataSet::FromStored(std::string_view stored) const {
  return orvex::Cp1251ToUtf8(translateASCII_ ? OemToAnsiStr(stored) : std::string(stored));
}

std::string TCorvaneDataSet::Translate(std::string_view source, bool toStored) {
  return toStored ? ToStored(source) : FromStored(source);
}
