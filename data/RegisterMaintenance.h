// The two whole-table operations of the payment order register: rebuilding
// the tags of plat.CDX under exclusive use, and copying the orders of an old
// register table (PLATEG.DBF, the layout before the tax fields) into
// plat.dbf. No Qt: the register window drives them and shows their progress.
//
// The old register layout, field by field (names compared without regard to
// case, types, lengths and decimals exactly, in this order):
//
//   #   field    type len dec    #   field    type len dec
//   1   ID       N    10  0      15  KBBIK    C    9   0
//   2   DATECR   D    8   0      16  KBKS     C    20  0
//   3   NOMPL    C    6   0      17  KBNAME   C    250 0
//   4   DATEPL   D    8   0      18  VID      C    2   0
//   5   SUMMA    N    15  2      19  SHIFT    C    2   0
//   6   DINN     C    12  0      20  DATE     D    8   0
//   7   DCOUNT   C    20  0      21  DEST     M    10  0
//   8   DNAME    C    240 0      22  VIDPL    C    20  0
//   9   DBBIK    C    9   0      23  VIA      N    5   0
//   10  DBKS     C    20  0      24  KODKLI   N    4   0
//   11  DBNAME   C    250 0      25  DATEBL   D    8   0
//   12  KINN     C    12  0      26  NOMBL    N    4   0
//   13  KCOUNT   C    20  0      27  INN2DEB  C    11  0
//   14  KNAME    C    240 0
//
// These are the first 27 fields of plat.dbf (taken from its layout in
// data/SystemTables.h), so a record of the old table is
// the first 1,224 bytes (deletion flag included) of a record of plat.dbf and
// the import can copy it byte for byte; the memo field holds a ten-character
// block number (dBase III/IV .dbt or FoxPro 2 .fpt memo files).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "data/Corvn6db.h"
#include "engine/storage/xd6_create.h"

namespace orvex {

// The stored layout of the old register, in field order.
const std::vector<FieldSpec>& OldRegisterLayout();

// The fields of a table as its header describes them.
std::vector<FieldSpec> StoredLayoutOf(const std::string& tableFileName);

// Compares a table's fields with the old register layout. Empty when they
// agree; otherwise a message in Russian naming the first field that differs
// (a field of another name, type, length or decimals, a missing field or one
// too many). tableName is the file's name as the operator chose it.
std::string OldLayoutMismatch(const std::vector<FieldSpec>& fields, const std::string& tableName);

// --- re-indexing ---------------------------------------------------------------

// Turns the status reports of a tag rebuild into a percentage of the whole
// run over tagCount tags. Each tag reports two phases, reading the records
// and writing the sorted keys, each opened by (kReportPhaseStart, phase,
// count) and advanced by (kReportRecordRead or kReportKeyWritten, position,
// 0), the codes of XDO_DiskFile::StatusReport; every phase weighs the same.
class ReindexProgress {
 public:
  explicit ReindexProgress(int tagCount) : tagCount_(tagCount < 1 ? 1 : tagCount) {}
  void Report(int code, int position, int total);
  // 0..100, never falling.
  int Percent() const { return percent_; }

 private:
  int tagCount_;
  int phasesStarted_ = 0;
  int phaseTotal_ = 0;
  int percent_ = 0;
};

// Rebuilds every tag of the register's index files: closes plat, opens it for
// exclusive use, re-indexes, and opens it shared again. percent, when set,
// receives the progress (0..100) each time it changes. Any error from the
// exclusive open to the shared reopen (another workstation has the table
// open, above all) only makes the result false: the set is then closed and
// opened shared again, so it is never left exclusive. In both cases the set
// ends on its last record. An error of that last shared open propagates.
bool ReindexRegister(TCorvaneDataSet& plat, const std::function<void(int percent)>& percent = {});

// --- import of the old register ----------------------------------------------

// A chosen file name split at its last separator ("/" or "\\") into the
// directory, for DatabaseName, and the file name, for TableName. A file in
// the root directory keeps the separator as its directory ("/plateg.dbf"
// gives "/" and "plateg.dbf"); a bare name gives an empty directory.
std::pair<std::string, std::string> SplitTableFileName(const std::string& fileName);

struct ImportResult {
  int copied = 0;          // orders appended to plat.dbf
  bool cancelled = false;  // progress asked to stop before the end
};

// Called with the count copied so far and the number of visible records of
// the old table: once before the first record and after each one. Returning
// false stops the import before the next record.
using ImportProgress = std::function<bool(int copied, int total)>;

// Copies every visible record of the old register table fileName, in record
// order, into plat through importSet (its fields: the old layout), each order
// with the ID, dates, numbers and memo text it had. Fields of plat beyond the
// old layout are left blank. The table's layout is checked first: a mismatch
// raises EDatabaseError with OldLayoutMismatch's message before plat is
// touched. An error while copying ends the import and propagates; what was
// copied stays. importSet is closed in every case; plat stands on the last
// order copied.
ImportResult ImportOldRegister(TCorvaneDataSet& importSet, TCorvaneDataSet& plat, const std::string& fileName,
                               const ImportProgress& progress = {});

}  // namespace orvex
