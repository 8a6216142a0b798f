// The table handler's index files, finds and key ranges, record filter and
// locate (see xd6_dbsy.h for the state it owns and its invariants).
#include <algorithm>
#include <cassert>
#include <limits>

#include "engine/query/xd6_dbsy.h"
#include "engine/query/xd6_sql.h"
#include "engine/query/xd6_trans.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_guard.h"
#include "platform/ansi_locale.h"
#include "platform/blanks.h"
#include "platform/sysutils.h"

namespace orvex {
namespace {

// The slash stays in the result, so a bare file name can be appended to it directly:
// "/data/cust.dbf" gives "/data/", and a path without a slash gives an empty text.
std::string DirectoryPart(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string UpperExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a directory, so "/a.b/cust" has no extension. The dot
  // itself is part of the result, as in ".CDX".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return AnsiUpperCase(path.substr(dot));
}

// Index file names of a list: "," and ";" separate names outside double
// quotes, the quotes themselves are dropped, every name is trimmed and
// empty names are passed over.
std::vector<std::string> SplitIndexList(std::string_view list) {
  // For example, the list [a.cdx; "b,c.cdx" ,] loses its trailing blank and comma here and then
  // yields the two names a.cdx and b,c.cdx, because the comma between the quotes does not
  // separate.
  const std::size_t end = list.find_last_not_of(" ,;");
  list = end == std::string_view::npos ? std::string_view() : list.substr(0, end + 1);
  std::vector<std::string> names;
  std::string current;
  bool quoted = false;
  auto take = [&]() {
    std::string name(Trim(current));
    if (!name.empty()) names.push_back(std::move(name));
    current.clear();
  };
  for (const char c : list) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == ',' || c == ';')) {
      take();
    } else {
      current += c;
    }
  }
  // The last name has no separator behind it, so it is taken after the loop.
  take();
  return names;
}

// Field names of a ";"-separated list, trimmed, empty ones passed over.
std::vector<std::string> SplitFieldList(std::string_view list) {
  std::vector<std::string> names;
  std::size_t pos = 0;
  // A missing ";" makes end the list's length, and pos then becomes that length plus 1, which ends
  // the loop. "A;B" runs with pos 0 and 2 and stops at 4; an empty list gives one empty piece,
  // which is passed over.
  while (pos <= list.size()) {
    const std::size_t end = std::min(list.find(';', pos), list.size());
    std::string name(Trim(list.substr(pos, end - pos)));
    if (!name.empty()) names.push_back(std::move(name));
    pos = end + 1;
  }
  return names;
}

}  // namespace
}  // namespace orvex

using orvex::FileMessage;
using orvex::Format;

// ---------------------------------------------------------------------------
// Index files
// ---------------------------------------------------------------------------

XDobjIndexFile* XDO_dBHandler::IndexFile(int slot) const {
  if (slot < 1 || static_cast<std::size_t>(slot) > slots_.size()) return nullptr;
  return slots_[static_cast<std::size_t>(slot - 1)].get();
}

std::string XDO_dBHandler::IndexFileName(std::string_view name) const {
  std::string full(orvex::Trim(name));
  // Only a name without any separator is placed beside the table; one with a directory, even a
  // relative one, is expanded as it stands.
  if (full.find_first_of("/\\") == std::string::npos) full = orvex::DirectoryPart(FileName()) + full;
  return orvex::DefaultExtension(orvex::ExpandFileName(full), ".ndx");
}

int XDO_dBHandler::FindIndexFile(const std::string& fullName) const {
  // Whole names are compared, so the caller passes the result of IndexFileName; a bare name would
  // not match a file that is already open.
  const std::string wanted = orvex::AnsiUpperCase(fullName);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i] && orvex::AnsiUpperCase(slots_[i]->Disk().FileName()) == wanted)
      return static_cast<int>(i) + 1;
  }
  return 0;
}

int XDO_dBHandler::AddIndexFile(std::unique_ptr<XDobjIndexFile> file) {
  // On refusal the file is still owned by the parameter and is freed on return. On success the new
  // size is also the slot number, because slots count from 1.
  if (slots_.size() >= static_cast<std::size_t>(kMaxIndexFiles)) return -1;
  slots_.push_back(std::move(file));
  return static_cast<int>(slots_.size());
}

std::unique_ptr<XDobjIndexFile> XDO_dBHandler::OpenIndexFormat(const std::string& fullName) {
  if (orvex::UpperExtension(fullName) == ".CDX") return XDobjCDXFile::Open(this, fullName);
  return nullptr;  // NTX, MDX and NDX files are not read by this engine
}

int XDO_dBHandler::OpenIndexFile(std::string_view name) {
  const std::string full = IndexFileName(name);
  // This test comes before the file is opened. The same file in two slots would be given every key
  // update twice, since a write calls UpdateKeys on each slot.
  if (FindIndexFile(full) > 0) return -1;
  std::unique_ptr<XDobjIndexFile> file = OpenIndexFormat(full);
  if (!file) throw ECorvaneError(FileMessage("File %s could not be found", full));
  if (file->Corrupted()) throw ECorvaneError(FileMessage("Index file %s is corrupted", full));
  // The file keeps a pointer to this handler's exact flag, so it must not outlive the handler;
  // ownership by a slot ensures that. The next line copies the flag's present value as well.
  file->TableExact = &Exact;
  file->Exact = Exact;
  // A later change of protocol reaches only files already in a slot, so a new file takes over the
  // current one here.
  file->SetLockProtocol(LockProtocol());
  if (AddIndexFile(std::move(file)) < 0) {
    throw ECorvaneError(FileMessage("Too many index files are open for Table %s", FileName()));
  }
  return 0;
}

int XDO_dBHandler::OpenIndexes(std::string_view list, std::string_view tagName) {
  CloseIndexes();
  const std::vector<std::string> names = orvex::SplitIndexList(list);
  if (names.empty()) return 1;
  int result = 1;
  for (const std::string& name : names) {
    result = OpenIndexFile(name);
    // A name that is already open ends the list: with "a.cdx;a.cdx;b.cdx" the first file stays
    // open, b.cdx is not opened, no tag is selected and -1 is returned.
    if (result == -1) break;
  }
  if (result == 0) SelectTag(tagName, true);
  return result;
}

void XDO_dBHandler::CloseIndexes() {
  // The master tag belongs to one of the files freed below, so the pointer is dropped first. The
  // current record is not read again.
  master_ = nullptr;
  masterName_.clear();
  slots_.clear();
}

XDobjIndexTag* XDO_dBHandler::TagByNumber(int n) const {
  if (n <= 0) return nullptr;
  // What is left of n after passing the earlier files: with files of 3 and 2 tags, n = 4 leaves 1
  // for the second file, which is its tag at index 0.
  std::size_t left = static_cast<std::size_t>(n);
  for (const auto& file : slots_) {
    if (!file) continue;
    if (left <= file->TagCount()) return file->TagAt(left - 1);
    left -= file->TagCount();
  }
  return nullptr;
}

XDobjIndexTag* XDO_dBHandler::FindTagInFiles(std::string_view name, int* slot) const {
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i]) continue;
    // When two files hold a tag of the same name, the one in the lower slot wins.
    if (XDobjIndexTag* tag = slots_[i]->FindTag(name)) {
      if (slot) *slot = static_cast<int>(i) + 1;
      return tag;
    }
  }
  return nullptr;
}

int XDO_dBHandler::SelectTag(std::string_view name, bool keepPosition) {
  const std::string trimmed(orvex::Trim(name));
  if (trimmed.empty()) {
    // The range belongs to the tag, so it is cleared while master_ still points to the old one;
    // otherwise the tag would still be limited when it is selected again.
    ClearRange();
    if (master_) master_->ReleasePath();
    master_ = nullptr;
    masterName_.clear();
    SwitchReadAhead(true);
    if (!keepPosition) GoTo(kFirst);
    return 0;
  }
  const std::string upper = orvex::AnsiUpperCase(trimmed);
  int slot = 0;
  XDobjIndexTag* tag = FindTagInFiles(upper, &slot);
  // Nothing has been changed up to here, so an unknown name leaves the old order, range and
  // position in force.
  if (!tag) throw ECorvaneError(Format("Cannot find index tag %s", {std::string(name)}));
  ClearRange();
  if (master_) master_->ReleasePath();
  SwitchReadAhead(false);
  masterName_ = upper;
  master_ = tag;
  master_->ReloadPath(orvex::ReloadMode::FollowRecord);
  if (keepPosition && RecNo() >= 1) {
    // Going to the record by its number also sets outside_ when the new tag does not show it, for
    // instance because its FOR condition leaves the record out. In that case the position cannot
    // be kept and the first record is taken.
    GoTo(RecNo());
    if (!outside_) return slot;
  }
  GoTo(kFirst);
  return slot;
}

void XDO_dBHandler::ReindexAll() {
  XDobjIndexTag* const master = master_;
  const bool readAhead = readAheadOn_;
  master_ = nullptr;
  // In any state but the normal one GoTo passes straight to the table, so records are reached
  // without regard to tag, filter or deleted marks while the files are rebuilt.
  SetTableState(kStateReindexing);
  SwitchReadAhead(true);
  {
    // Guards end in reverse order: the table state and read-ahead come back first, on success and
    // failure alike. After a failure the name is then cleared too, and master_ stays null because
    // the assignment below is not reached.
    const orvex::OnFailure forget([this] { masterName_.clear(); });
    const orvex::ScopeExit normal([this, readAhead] {
      SetTableState(kStateNormal);
      SwitchReadAhead(readAhead);
    });
    for (auto& file : slots_) {
      if (file) file->Reindex();
    }
  }
  // The pointer saved before the rebuild is used again, so Reindex must leave the tag objects in
  // place.
  master_ = master;
  if (master_) master_->ReloadPath(orvex::ReloadMode::FirstKey);
  GoTo(kFirst);
}

// ---------------------------------------------------------------------------
// Find and ranges
// ---------------------------------------------------------------------------

bool XDO_dBHandler::Find(std::string_view key) {
  XDobjIndexKeyData value;
  value.SetText(key);
  value.RecNo = -1;
  return FindKeyValue(value);
}

bool XDO_dBHandler::FindKeyValue(const XDobjIndexKeyData& key) {
  found_ = false;
  // The record count held here may be out of date when another workstation has appended the first
  // records, so the header is read again before the table is taken as empty.
  if (RecordCount() == 0) RefreshHeader();
  if (RecordCount() == 0) return false;
  const bool clip = LockProtocol() == TxdLokProtocol::ClipLock;
  orvex::IndexesLockScope locks(*this, clip);
  if (!master_) {
    GoTo(kLast);
    // GoTo clears both end flags at its start, so EOF has to be set after it. A failed search thus
    // ends with the last record in the buffer and EOF true.
    eof_ = true;
  } else {
    const std::int64_t r = master_->FindKey(key);
    if (r > 0 && r <= std::numeric_limits<int>::max()) {
      // The table's own GoTo reads the record and leaves the master tag on the key just found. It
      // does not touch the handler's flags, so they are set by hand below.
      XDO_dBaseFld::GoTo(static_cast<int>(r));
      TakeTableFlags();
      outside_ = false;
      positioned_ = !bof_ && !eof_;
      PassHiddenRecords();
      // The key is compared again because hidden records may have been passed. If SMITH stands on
      // deleted record 4 and on record 9, the search moves to 9 and still succeeds; if the next
      // shown key is SMYTH, it fails, and only Near keeps the position there.
      if (!eof_) found_ = MatchesCurrentKey(key);
      if (!found_ && !Near) {
        GoTo(kLast);
        eof_ = true;
      }
    } else if (master_->Eof() || !Near) {
      GoTo(kLast);
      eof_ = true;
    } else {
      // The key is absent but a later one exists, so Near takes the record the tag now stands on.
      // A number outside the valid range becomes 0, which blanks the buffer. found_ stays false.
      const std::int64_t next = master_->GoToKey(kCurrent);
      GoTo(next >= 1 && next <= std::numeric_limits<int>::max() ? static_cast<int>(next) : 0);
      PassHiddenRecords();
    }
  }
  locks.Release();
  return found_;
}

// A search ends on the first record at or after its key that the view
// shows: deleted records (unless shown), records IsVisible refuses and, with
// the filter active, records outside the filter set are passed over.
void XDO_dBHandler::PassHiddenRecords() {
  assert(!filterActive_ || (filterExp_ && filterExp_->OperandCount() > 0 && filterSet_));
  // The ends are tested first, since at an end there is no record to judge. Each step goes forward
  // in the current order, so the loop ends at EOF at the latest.
  while (
      !eof_ && !bof_ &&
      ((IsDeleted() && !UseDeleted) || !IsVisible() || (filterActive_ && !filterSet_->Contains(RecNo())))) {
    Skip(1);
  }
}

// The search key in the tag's key form against the tag's current key: equal,
// or (exact flag clear) a proper beginning of it.
bool XDO_dBHandler::MatchesCurrentKey(const XDobjIndexKeyData& key) {
  XDobjIndexKeyData search;
  // A copy is encoded, so the caller's key keeps its plain form. With the exact flag clear, "SMI"
  // matches a current key "SMITH"; with it set, it does not.
  search.AssignEntry(key);
  master_->EncodeKey(search, true);
  return search.Compare(master_->CurrentKey(), nullptr, nullptr, Exact ? -1 : 0) == 0;
}

std::int64_t XDO_dBHandler::FindInTag(std::string_view tagName, std::string_view key) {
  const bool clip = LockProtocol() == TxdLokProtocol::ClipLock;
  orvex::IndexesLockScope locks(*this, clip);
  std::int64_t result = -1;
  if (XDobjIndexTag* tag = FindTagInFiles(orvex::Trim(tagName), nullptr)) {
    XDobjIndexKeyData value;
    value.SetText(key);
    value.RecNo = -1;
    result = tag->LookupKey(value);
  }
  locks.Release();
  return result;
}

bool XDO_dBHandler::SetRange(std::string_view low, std::string_view high, bool partialHigh,
                             bool highEqualTested, bool lowIncluded) {
  if (!master_) return false;
  const bool changed = master_->SetRange(low, high, partialHigh, highEqualTested, lowIncluded);
  if (changed) GoTo(kFirst);
  // At BOF the buffer may still hold the record read before the move, so it is blanked to keep
  // those values from being taken for a record of the range.
  if (bof_) BlankRecord();
  return changed;
}

void XDO_dBHandler::ClearRange() {
  // Two empty texts mean no bounds. No record is read here; the callers navigate afterwards.
  if (master_) master_->SetRange({}, {}, false, false, false);
}

// ---------------------------------------------------------------------------
// Filter
// ---------------------------------------------------------------------------

bool XDO_dBHandler::FilterAccepts() {
  orvex::ExpValue value;
  // A result of another type counts as a refusal and raises no error.
  return filterExp_->Evaluate(value) == TxdExpType::Boolean && value.Boolean();
}

void XDO_dBHandler::SetFilterActive(bool on) {
  filterRequested_ = on;
  // The request is kept even when there is no usable filter yet. SetFilter passes it in again at
  // its end, so a filter switched on before its text was set becomes active then.
  filterActive_ = on && filterExp_ && filterExp_->OperandCount() > 0 && filterSet_;
}

void XDO_dBHandler::SetFilter(std::string_view text, bool caseInsensitive, bool partialCompare) {
  const bool requested = filterRequested_;
  // The filter must be off while its set is built, or the scan would be limited by the old or
  // half-filled set. An exception below also leaves it off.
  filterActive_ = false;
  if (!filterSet_) filterSet_ = std::make_unique<TxdHugeSet>();
  if (text.empty()) {
    filterExp_.reset();
    filterText_.clear();
    filterBuilt_ = false;
  } else {
    if (!filterExp_) filterExp_ = std::make_unique<TxdExpHandler>(ExpLink());
    // The same text with the same options keeps the existing set without a scan. Records changed
    // elsewhere since then are taken in by RefreshFilter.
    const bool same = filterBuilt_ && text == filterText_ && caseInsensitive == filterExp_->CaseInsensitive &&
                      partialCompare == filterExp_->PartialCompare;
    if (!same) {
      // A failure below leaves the text held but not built, so the same
      // text set again is built (and refused) again.
      filterText_ = text;
      filterBuilt_ = false;
      filterSet_->ClearAll();
      filterExp_->CaseInsensitive = caseInsensitive;
      filterExp_->PartialCompare = partialCompare;
      filterExp_->SetExpression(text);
      orvex::ExpValue probe;
      // One trial evaluation on the current buffer refuses an expression such as a plain character
      // field before the whole table is read.
      if (filterExp_->Evaluate(probe) != TxdExpType::Boolean) {
        throw ECorvaneError("Filter expression must return boolean result");
      }
      BuildFilterSet(true);
      filterBuilt_ = true;
    }
  }
  SetFilterActive(requested);
}

void XDO_dBHandler::RefreshFilter() {
  if (!filterActive_) return;
  filterActive_ = false;
  filterSet_->ClearAll();
  BuildFilterSet(false);
  SetFilterActive(true);
}

// Evaluates the filter on every record the view (without the filter)
// shows: in natural order through the read-ahead window, or in the master
// tag's order when it has a range (setMasterAside false: whenever there is
// a master tag). Returns to the record that was current.
void XDO_dBHandler::BuildFilterSet(bool setMasterAside) {
  const int saved = RecNo();
  {
    // The master tag and read-ahead state come back when the scan ends.
    const auto readAhead = ReadAheadKept();
    const orvex::RestoreValue master(master_);
    if (!master_ || (setMasterAside && !master_->HasRange())) {
      master_ = nullptr;
      SwitchReadAhead(true);
    }
    ++filterBuilds_;
    // The scan obeys the deleted-record rule, so a deleted record enters the set only when
    // UseDeleted is on.
    GoTo(kFirst);
    while (!eof_ && !bof_) {
      if (FilterAccepts()) filterSet_->Include(RecNo());
      GoTo(kNext);
    }
  }
  // This comes after the guards have ended, so the record is located in the restored master tag
  // and outside_ is judged by that order. The filter is still off at this point.
  GoTo(saved);
}

// ---------------------------------------------------------------------------
// Locate
// ---------------------------------------------------------------------------

// The first tag whose key is made of the wanted fields in their order: the
// master tag first, then every tag without a FOR condition.
XDobjIndexTag* XDO_dBHandler::TagForFields(const std::string& wanted) const {
  auto fits = [&wanted](XDobjIndexTag* tag) {
    if (!tag || !tag->KeyEvaluator()) return false;
    if (auto* cdx = dynamic_cast<XDobjCDXTag*>(tag); cdx && cdx->GeneralCollation()) return false;
    std::string names = tag->KeyEvaluator()->GetFieldNames(TxdUserDefFieldVar::kKindTableField);
    if (names.empty() || names.back() != ';') names += ';';
    std::replace(names.begin(), names.end(), '+', ';');
    std::replace(names.begin(), names.end(), '-', ';');
    // Only the beginning has to agree: wanted "CITY;" fits a key of "CITY;NAME;". The closing ";"
    // keeps it from fitting a field called CITYCODE.
    return orvex::AnsiUpperCase(names.substr(0, wanted.size())) == wanted;
  };
  if (fits(master_)) return master_;
  for (int n = 1;; ++n) {
    XDobjIndexTag* tag = TagByNumber(n);
    if (!tag) return nullptr;
    // A tag with a FOR condition lacks some records, and a search through it could miss a match.
    // The master tag is exempt because its condition is already part of the view.
    if (!tag->HasFor() && fits(tag)) return tag;
  }
}

bool XDO_dBHandler::Locate(std::string_view fieldList, const orvex::FieldValues& values, int start,
                           bool partial, bool caseInsensitive) {
  GoTo(kFirst);
  if (bof_) return false;
  std::string image;
  FillFromValues(image, fieldList, values);
  const std::vector<std::string> names = orvex::SplitFieldList(fieldList);
  if (names.empty()) return false;
  // A master tag with a range is the view being searched: its order and
  // range are scanned. Otherwise a tag of the searched fields, when there is
  // one, is searched instead of the table.
  const bool ranged = master_ && master_->HasRange();
  XDobjIndexTag* chosen = nullptr;
  if (!ranged) {
    std::string wanted;
    for (const std::string& name : names) wanted += orvex::AnsiUpperCase(name) + ";";
    chosen = TagForFields(wanted);
  }
  bool found = false;
  {
    // The master tag and read-ahead state come back when the scan ends.
    const auto readAhead = ReadAheadKept();
    const orvex::RestoreValue master(master_);
    // With no fitting tag this sets natural order for the scan.
    if (!ranged) master_ = chosen;
    if (chosen && start == 0) {
      TxdVariant key;
      {
        // The tag's own key expression is evaluated over the image of the wanted values instead of
        // the current record, so the search key is formed just as the stored keys are.
        const orvex::RecordImageScope use(*this, image.data());
        chosen->KeyEvaluator()->EvaluateTo(key);
      }
      XDobjIndexKeyData search;
      search.Assign(key);
      search.RecNo = -1;
      Exact = !partial;
      Near = false;
      found = FindKeyValue(search);
    } else {
      found = LocateByScan(names, image, start, partial, caseInsensitive);
    }
  }
  // The record was found in a borrowed order. Going to it by number places the restored master tag
  // on it and tells whether the caller's view shows it.
  if (found) GoTo(RecNo());
  return found;
}

bool XDO_dBHandler::LocateByScan(const std::vector<std::string>& names, std::string& image, int start,
                                 bool partial, bool caseInsensitive) {
  if (!master_ || !master_->HasRange()) {
    master_ = nullptr;
    SwitchReadAhead(true);
  }
  auto form = [&](std::string text) { return caseInsensitive ? OemUpper(text, OemTranslate()) : text; };
  std::vector<std::string> wanted;
  {
    // The wanted values are read back through TextByName, so both sides of the comparison have the
    // same text form. The scope must end before the scan, which reads the table's records.
    const orvex::RecordImageScope use(*this, image.data());
    for (const std::string& name : names) wanted.push_back(form(TextByName(name)));
  }
  if (start != 0) {
    GoTo(start);
    // The scan begins behind start, so a caller can continue from its last hit: in natural order,
    // start 7 tests record 8 first.
    GoTo(kNext);
  } else {
    GoTo(kFirst);
  }
  while (!eof_ && !bof_) {
    bool all = true;
    for (std::size_t i = 0; all && i < names.size(); ++i) {
      const std::string text = form(TextByName(names[i]));
      // A partial match applies to the last field alone. Wanted ROME and SM accept ROME with SMITH
      // but refuse ROMEO with SMITH; an empty last value accepts any text.
      if (partial && i + 1 == names.size()) {
        all = text.size() >= wanted[i].size() && text.compare(0, wanted[i].size(), wanted[i]) == 0;
      } else {
        all = text == wanted[i];
      }
    }
    if (all) return true;
    GoTo(kNext);
  }
  return false;
}
