// orvex-dbf check FILE: verifies the table's production index against the
// table's records through the engine's index check.
//
// Output, one line per finding, in this order:
//
//   Index file PATH is corrupted       the file cannot be read at all; nothing
//                                      else is checked
//   directory: FAULT                   the tag directory's tree is damaged or
//                                      lists another number of tags than the
//                                      file holds
//   OK TAG N                           one per sound tag, N its number of keys
//   Tag TAG: FAULT                     one per damaged tag: the first fault
//
// A tag whose tree is sound but whose keys lag behind the records (a write
// that reached the table and was cut off before its index update) reads
// "Tag TAG: the index is behind the table: ...", naming the records, and
// ends with the advice that orvex-dbf reindex rebuilds it.
//
// Every tag is checked, in the index file's tag order, even after a fault.
// The status is 1 when anything was found, else 0; a table without a
// production index has nothing to check and passes.
#include <string>
#include <vector>

#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_cdxcheck.h"
#include "engine/storage/xd6_dbf.h"
#include "platform/errors.h"
#include "tools/dbf_common.h"
#include "tools/dbf_index.h"

namespace orvex::tools {

namespace {

constexpr int kCheckPassed = 0;
constexpr int kCheckFailed = 1;

// The engine's fault texts start "Tag NAME: "; the directory has no name.
std::string DirectoryFault(const std::string& fault) {
  const std::string unnamed = "Tag : ";
  return "directory: " + (fault.rfind(unnamed, 0) == 0 ? fault.substr(unnamed.size()) : fault);
}

// The directory's tree, then whether it lists every tag the file holds.
bool CheckDirectory(XDobjCDXFile& index, XDO_dBaseDBF& table, Output& out) {
  XDobjCDXTag& directory = *index.Directory();
  const std::string fault = orvex::CheckCdxTag(directory, table);
  if (!fault.empty()) {
    out.Line(DirectoryFault(fault));
    return false;
  }
  std::int64_t listed = 0;
  try {
    listed = CountKeys(directory);
  } catch (const orvex::Error& e) {
    out.Line(std::string("directory: ") + e.what());
    return false;
  }
  if (listed != static_cast<std::int64_t>(index.TagCount())) {
    out.Line("directory: it lists " + std::to_string(listed) + " tags, the file holds " +
             std::to_string(index.TagCount()));
    return false;
  }
  return true;
}

// A tag behind its table is repaired by a rebuild; the line says so.
std::string WithRepairAdvice(const std::string& fault) {
  if (fault.find(orvex::kIndexBehindTable) == std::string::npos) return fault;
  return fault + "; orvex-dbf reindex rebuilds the index";
}

bool CheckTag(XDobjCDXTag& tag, XDO_dBaseDBF& table, Output& out) {
  std::string fault = WithRepairAdvice(orvex::CheckCdxTag(tag, table));
  std::int64_t keys = 0;
  if (fault.empty()) {
    try {
      keys = CountKeys(tag);
    } catch (const orvex::Error& e) {
      fault = "Tag " + tag.Name() + ": " + e.what();
    }
  }
  out.Line(fault.empty() ? "OK " + tag.Name() + " " + std::to_string(keys) : fault);
  return fault.empty();
}

}  // namespace

int RunCheck(const std::vector<std::string>& args, Output& out) {
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
    throw UsageError("check takes exactly one FILE");
  IndexedTable t = OpenIndexedForReading(args[0]);
  const std::string fault = IndexFault(t);
  if (!fault.empty()) {
    out.Line(fault);
    out.Flush();
    return kCheckFailed;
  }
  if (!t.index) return kCheckPassed;
  bool sound = CheckDirectory(*t.index, *t.table, out);
  for (std::size_t i = 0; i < t.index->TagCount(); ++i) {
    if (!CheckTag(*t.index->CdxTag(i), *t.table, out)) sound = false;
    out.Flush();  // a long check shows each tag as it is done
  }
  out.Flush();
  return sound ? kCheckPassed : kCheckFailed;
}

}  // namespace orvex::tools
