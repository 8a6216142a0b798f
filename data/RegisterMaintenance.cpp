// Re-indexing of plat.dbf and the import of the old register table; see the
// header for the old layout and the contracts.
#include "data/RegisterMaintenance.h"

#include <algorithm>
#include <exception>

#include "data/SystemTables.h"
#include "engine/storage/xd6_dbf.h"
#include "platform/db_common.h"
#include "platform/db_fielddefs.h"
#include "platform/scope_guard.h"

namespace orvex {

namespace {

// "SUMMA N(15,2)", "NOMPL C(6)".
std::string Describe(const FieldSpec& f) {
  std::string text = f.Name + " " + std::string(1, f.Type) + "(" + std::to_string(f.Length);
  if (f.Decimals != 0) text += "," + std::to_string(f.Decimals);
  return text + ")";
}

bool SameField(const FieldSpec& a, const FieldSpec& b) {
  return SameName(a.Name, b.Name) && a.Type == b.Type && a.Length == b.Length && a.Decimals == b.Decimals;
}

// Restores a record set's OnStatus when the operation leaves, however.
class StatusHook {
 public:
  StatusHook(TCorvaneDataSet& set, TxdStatusReport hook) : set_(set), saved_(set.OnStatus) {
    if (hook) set_.OnStatus = std::move(hook);
  }
  ~StatusHook() { set_.OnStatus = saved_; }
  StatusHook(const StatusHook&) = delete;
  StatusHook& operator=(const StatusHook&) = delete;

 private:
  TCorvaneDataSet& set_;
  TxdStatusReport saved_;
};

// The exclusive phase of the re-indexing: open for exclusive use, rebuild,
// close. Errors pass to the caller.
void RebuildExclusively(TCorvaneDataSet& plat, const std::function<void(int)>& percent) {
  plat.SetExclusive(true);
  plat.Open();
  ReindexProgress progress(plat.IndexTagCount());
  TxdStatusReport report;
  if (percent) {
    report = [&progress, &percent](int code, int position, int total) {
      const int before = progress.Percent();
      progress.Report(code, position, total);
      if (progress.Percent() != before) percent(progress.Percent());
    };
  }
  {
    StatusHook hook(plat, report);
    plat.Reindex();
  }
  plat.Close();
}

// Closes the set when it is open; a failure to close is of no interest to a
// caller that is about to open it again.
void CloseQuietly(TCorvaneDataSet& set) noexcept {
  try {
    set.Close();
  } catch (const std::exception&) {
  }
}

void CopyAll(TCorvaneDataSet& importSet, TCorvaneDataSet& plat, const ImportProgress& progress,
             ImportResult& result) {
  const int total = importSet.RecordCount();
  for (importSet.First(); !importSet.Eof(); importSet.Next()) {
    if (progress && !progress(result.copied, total)) {
      result.cancelled = true;
      return;
    }
    importSet.CopyRecordTo(plat);
    ++result.copied;
  }
  if (progress) progress(result.copied, total);
}

}  // namespace

const std::vector<FieldSpec>& OldRegisterLayout() {
  return systables::OldRegisterFields();
}

std::vector<FieldSpec> StoredLayoutOf(const std::string& tableFileName) {
  if (!FileExistsAnyCase(tableFileName)) dbmsg::DatabaseError("Cannot find file %s", {tableFileName});
  const XDO_dBaseDBF table(tableFileName, true, false);
  std::vector<FieldSpec> fields;
  for (int n = 1; n <= table.FieldCount(); ++n) {
    const TxdDBFFields* f = table.Field(n);
    // The engine takes every 32 bytes up to the header length for a field;
    // some writers leave a back-link area behind the terminator (0x0D) of
    // tables of other versions than 0x30 too. Its zero bytes are no fields.
    if (!f->Name.empty() && f->Name[0] == static_cast<char>(orvex::kHeaderTerminator)) break;
    fields.push_back({f->Name, f->Type, f->Length, f->Decimals});
  }
  return fields;
}

std::string OldLayoutMismatch(const std::vector<FieldSpec>& fields, const std::string& tableName) {
  const std::vector<FieldSpec>& old = OldRegisterLayout();
  const std::string lead = "Файл " + tableName + " не в формате старой базы платежек: ";
  const std::string tail = ". Импорт не выполнен.";
  const std::size_t common = std::min(fields.size(), old.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (!SameField(fields[i], old[i])) {
      return lead + "поле " + std::to_string(i + 1) + " должно быть " + Describe(old[i]) +
             ", а в файле оно " + Describe(fields[i]) + tail;
    }
  }
  if (fields.size() < old.size()) {
    return lead + "нет поля " + std::to_string(fields.size() + 1) + " " + Describe(old[fields.size()]) + tail;
  }
  if (fields.size() > old.size()) {
    return lead + "лишнее поле " + std::to_string(old.size() + 1) + " " + Describe(fields[old.size()]) + tail;
  }
  return "";
}

// --- ReindexProgress ---

void ReindexProgress::Report(int code, int position, int total) {
  if (code == XDO_DiskFile::kReportPhaseStart) {
    ++phasesStarted_;
    phaseTotal_ = total;
    position = 0;
  } else if (code != XDO_DiskFile::kReportRecordRead && code != XDO_DiskFile::kReportKeyWritten) {
    return;  // kReportPhaseEnd closes a phase; the next opening moves on
  }
  if (phasesStarted_ == 0) return;
  const double within =
      phaseTotal_ > 0 ? std::clamp(static_cast<double>(position) / phaseTotal_, 0.0, 1.0) : 1.0;
  const double done = (phasesStarted_ - 1 + within) / (2.0 * tagCount_);
  const int percent = std::clamp(static_cast<int>(done * 100.0), 0, 100);
  percent_ = std::max(percent_, percent);
}

// --- re-indexing ---

bool ReindexRegister(TCorvaneDataSet& plat, const std::function<void(int percent)>& percent) {
  plat.Close();
  bool done = true;
  try {
    RebuildExclusively(plat, percent);
  } catch (const std::exception&) {
    // Left open for exclusive use after a failed rebuild, the table would
    // lock every other workstation out until this one closed it.
    CloseQuietly(plat);
    done = false;
  }
  plat.SetExclusive(false);
  plat.Open();
  plat.Last();
  return done;
}

// --- import ---

std::pair<std::string, std::string> SplitTableFileName(const std::string& fileName) {
  const std::size_t slash = fileName.find_last_of("/\\");
  if (slash == std::string::npos) return {"", fileName};
  const std::string directory = slash == 0 ? fileName.substr(0, 1) : fileName.substr(0, slash);
  return {directory, fileName.substr(slash + 1)};
}

ImportResult ImportOldRegister(TCorvaneDataSet& importSet, TCorvaneDataSet& plat, const std::string& fileName,
                               const ImportProgress& progress) {
  const auto [directory, table] = SplitTableFileName(fileName);
  importSet.Close();
  importSet.SetDatabaseName(directory);
  importSet.SetTableName(table);
  const std::string mismatch = OldLayoutMismatch(StoredLayoutOf(importSet.GetDatabasePath() + table), table);
  if (!mismatch.empty()) throw EDatabaseError(mismatch);

  ImportResult result;
  {
    const orvex::OnFailure close([&importSet] { CloseQuietly(importSet); });
    importSet.Open();
    CopyAll(importSet, plat, progress, result);
  }
  importSet.Close();
  return result;
}

}  // namespace orvex
