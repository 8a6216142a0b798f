// The table handler: one DBF table together with its open index files, the
// master tag that gives the current order, the record filter, the key range
// of the master tag and a read-ahead window for natural-order scans.
//
// What a navigation shows: a record reached by a navigation code (first,
// last, next, previous, current) is acceptable only when it is not deleted
// (unless UseDeleted), IsVisible() accepts it, it lies in the master tag's
// range and FOR condition (the tag only holds such keys), and, with the
// filter active, its number is in the filter set. A record asked for by its
// number is always read; OutsideView() then tells whether the current view
// would have shown it.
//
// State:
//
//   item            meaning
//   index slots     1..63, each empty or one open index file owned here
//   master tag      a tag of an open file, or null (natural order)
//   read-ahead      a window of whole records (32768 bytes rounded down to a
//                   multiple of the record length, at least one record) with
//                   the file offsets of its first byte (-1 when empty) and
//                   of its end
//   filter          text, its expression on the table's link, the filter set
//                   (record numbers that passed when the set was built or
//                   the record was last written here), requested, active
//   Find            exact and near flags (set by the caller), found flag
//   positioned      the last navigation ended on a record
//   outside view    the current record is not reachable in the current view
//
// Invariants: FilterActive() implies a filter expression with operands and a
// filter set; the master tag, when set, belongs to a file in a slot; the
// window, when not empty, holds exactly the file bytes [start, end) as of
// its last fill plus every write made through this handler since.
//
// Bof()/Eof() of this class are the handler's view of the ends and override
// the table's own; they agree with the table's after every read of the table
// and differ only where a navigation through a tag or the filter set ran off
// an end without reading.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_indx.h"
#include "engine/storage/xd6_tool.h"
#include "platform/scope_guard.h"

class TxdExpHandler;

class XDO_dBHandler : public XDO_dBaseFld {
 public:
  static constexpr int kMaxIndexFiles = 63;
  static constexpr std::size_t kReadAheadBytes = 32768;

  // Opens the table as XDO_dBaseFld does; no index files, no master tag, no
  // filter, read-ahead off but allowed.
  XDO_dBHandler(const std::string& name, bool shared, bool readWrite, const std::string& password = "");
  // Frees the filter, every index file and the window, then the table.
  ~XDO_dBHandler() override;

  // --- overrides, in their inherited order ---
  // Served from the read-ahead window when it is on (record offsets only).
  std::size_t ReadAt(std::int64_t offset, void* buffer, std::size_t length) override;
  // Renames the table, its memo and every index file of the table's name.
  bool RenameTo(const std::string& newName) override;
  // Writes to the file and keeps the window's copy in step.
  void WriteAt(std::int64_t offset, const void* buffer, std::size_t length) override;
  // The table's Append with every index file locked around it.
  void Append() override;
  // kStatusAfterWrite keeps the filter set, the index files and the view
  // flags in step; kStatusFlushed rereads the master tag's path after a flush.
  void StatusNotify(int code, int recordNumber) override;
  // Navigation through the master tag, the filter set and the deleted-record
  // rule (see the file comment).
  void GoTo(int n) override;
  // The table's WriteRecord with every index file locked around it.
  void WriteRecord(int n) override;
  // Also sets the protocol of every open index file.
  void SetLockProtocol(TxdLokProtocol protocol) override;
  // True when index slot 1 holds a file.
  bool HasIndexes() override;

  // --- added virtual operations, in their fixed order ---
  // Searches the master tag for key (stored code page) with the exact and
  // near flags; true when found.
  virtual bool Find(std::string_view key);
  // The record number of key in the named tag (exact search), 0 when absent,
  // -1 when no open index file holds the tag. Moves nothing.
  virtual std::int64_t FindInTag(std::string_view tagName, std::string_view key);
  // Moves n records in the current view (0: the current record again).
  virtual void Skip(int n);
  // Extra visibility test for navigation; true here.
  virtual bool IsVisible();
  // Locks every open index file in slot order; when one refuses, the ones
  // already locked are released and "Could not lock indexes for Table %s"
  // is raised. True otherwise.
  virtual bool LockIndexes();
  // Tables of this system are not encrypted: an empty password on a plain
  // table changes nothing; anything else raises ECorvaneEncryption.
  virtual void SetPassword(const std::string& password);

  // --- records and navigation ---
  // Unlocks every open index file once.
  void ReleaseIndexes();
  // On: when allowed and not yet on, allocate the window, empty. Off: free it.
  void SetReadAhead(bool on);
  bool ReadAhead() const { return readAheadOn_; }
  bool ReadAheadAllowed = true;
  // Copies the current record into other's record buffer (the record
  // lengths must agree), carries every non-empty memo text over into
  // other's memo file, then appends the record to other.
  void CopyRecordTo(XDO_dBaseFld& other);

  // The handler's ends (see the file comment).
  bool Bof() const override { return bof_; }
  bool Eof() const override { return eof_; }
  bool Positioned() const { return positioned_; }
  bool OutsideView() const { return outside_; }

  // --- index files and order ---
  // Closes every index file, opens the listed ones (separated by "," or ";"
  // outside double quotes) and selects tagName keeping the position. 1 for
  // an empty list, else the last OpenIndexFile result.
  int OpenIndexes(std::string_view list, std::string_view tagName);
  // 0 opened, -1 already open. "File %s could not be found" (also for
  // formats other than CDX), "Index file %s is corrupted".
  int OpenIndexFile(std::string_view name);
  // The table's directory for a name without one, ".ndx" for a name
  // without an extension.
  std::string IndexFileName(std::string_view name) const;
  // The slot of the open file of that full name (case-insensitive), or 0.
  int FindIndexFile(const std::string& fullName) const;
  // Puts file into the first free slot and returns it; -1 (file dropped)
  // when all 63 are taken.
  int AddIndexFile(std::unique_ptr<XDobjIndexFile> file);
  // Frees every index file; natural order.
  void CloseIndexes();
  // The n-th tag over all open files in slot order (from 1), or null.
  XDobjIndexTag* TagByNumber(int n) const;
  // Makes the named tag (case-insensitive) the master tag; an empty name
  // gives natural order. Returns the slot of its file (0 for natural
  // order). "Cannot find index tag %s".
  int SelectTag(std::string_view name, bool keepPosition);
  // Rebuilds every open index file; the table is in natural order after a
  // failure.
  void ReindexAll();
  // Limits the master tag to the keys from low to high (an empty text is no
  // bound); the options go to the tag unchanged. True when the range changed.
  bool SetRange(std::string_view low, std::string_view high, bool partialHigh, bool highEqualTested,
                bool lowIncluded);
  void ClearRange();

  XDobjIndexFile* IndexFile(int slot) const;
  XDobjIndexTag* MasterTag() const { return master_; }
  const std::string& MasterTagName() const { return masterName_; }

  // Find options (set by the caller before Find) and its result.
  bool Exact = false;
  bool Near = false;
  bool Found() const { return found_; }

  // --- filter ---
  // Sets the filter text (stored code page) and builds its set; an empty
  // text removes the filter. "Filter expression must return boolean result".
  void SetFilter(std::string_view text, bool caseInsensitive, bool partialCompare);
  void SetFilterActive(bool on);
  // Rebuilds the filter set (only while the filter is active).
  void RefreshFilter();
  const std::string& FilterText() const { return filterText_; }
  bool FilterRequested() const { return filterRequested_; }
  bool FilterActive() const { return filterActive_; }
  const TxdHugeSet* FilterSet() const { return filterSet_.get(); }
  // How many times the filter set was built (by SetFilter or RefreshFilter).
  int FilterBuilds() const { return filterBuilds_; }

  // --- search by field values ---
  // Finds a record whose listed fields (";"-separated) hold the values,
  // through a tag whose key is made of those fields when there is one and
  // start is 0, else by a scan from start (0: the first record).
  bool Locate(std::string_view fieldList, const orvex::FieldValues& values, int start, bool partial,
              bool caseInsensitive);

 private:
  // Navigation
  bool GoToNaturalOrTag(int target);
  int ContinuationCode(int target) const;
  int StepMasterTag(int code, int continuation);
  int StepFilterSet(int code);
  bool Acceptable();
  void CheckPositionInView();
  void SyncUnderIndexLock();
  void CheckForeignIndexChanges();
  void TakeTableFlags();
  void SkipDirect(int n);

  // Read-ahead window
  void SwitchReadAhead(bool on);
  // A guard that puts the read-ahead state of now back when its scope ends.
  auto ReadAheadKept() {
    return orvex::ScopeExit([this, was = readAheadOn_] { SwitchReadAhead(was); });
  }
  void FillWindow(std::int64_t offset);

  // Writes
  void AfterRecordWritten(int recordNumber);
  void AfterFlush();
  void CheckIndexesWritable();

  // Filter
  bool FilterAccepts();
  void BuildFilterSet(bool setMasterAside);

  // Indexes
  std::unique_ptr<XDobjIndexFile> OpenIndexFormat(const std::string& fullName);
  XDobjIndexTag* FindTagInFiles(std::string_view name, int* slot) const;
  bool FindKeyValue(const XDobjIndexKeyData& key);
  void PassHiddenRecords();
  bool MatchesCurrentKey(const XDobjIndexKeyData& key);

  // Locate
  XDobjIndexTag* TagForFields(const std::string& wanted) const;
  bool LocateByScan(const std::vector<std::string>& names, std::string& image, int start, bool partial,
                    bool caseInsensitive);

  // The open index files, index 0 is slot 1: files are only ever added
  // behind the last and closed all at once, so the slots in use are always
  // the first ones and a table without index files loops over none.
  std::vector<std::unique_ptr<XDobjIndexFile>> slots_;
  XDobjIndexTag* master_ = nullptr;
  std::string masterName_;

  bool readAheadOn_ = false;
  std::vector<char> window_;
  std::int64_t windowStart_ = -1;
  std::int64_t windowEnd_ = -1;

  std::string filterText_;
  std::unique_ptr<TxdExpHandler> filterExp_;
  std::unique_ptr<TxdHugeSet> filterSet_;
  bool filterBuilt_ = false;  // the held text's expression was built and checked
  bool filterRequested_ = false;
  bool filterActive_ = false;
  int filterBuilds_ = 0;

  bool found_ = false;
  bool positioned_ = false;
  bool outside_ = false;
  bool bof_ = false;
  bool eof_ = false;
};
