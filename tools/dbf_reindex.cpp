// orvex-dbf reindex FILE: rebuilds every tag of the table's production index
// from the records, through the table handler as the workstation's re-index
// command does.
//
// The table is opened for exclusive use, read-write: while another process
// has it open the open fails ("Access denied to file %s") and nothing is
// touched. The rebuild keeps each tag's name, key and FOR expressions,
// unique and descending options; the records are only read. An index file
// that cannot be read (too short to hold a tag directory, a damaged
// directory or tag header) cannot tell its tag definitions and is refused
// ("Index file %s is corrupted") without a write; damaged trees under sound
// headers are rebuilt.
//
// Output: one line "reindexed TAG N" per tag, N its number of keys after
// the rebuild. A table without a production index has nothing to rebuild.
#include <memory>
#include <string>
#include <vector>

#include "engine/query/xd6_dbsy.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_disk.h"
#include "engine/storage/xd6_error.h"
#include "tools/dbf_common.h"
#include "tools/dbf_index.h"

namespace orvex::tools {

int RunReindex(const std::vector<std::string>& args, Output& out) {
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
    throw UsageError("reindex takes exactly one FILE");
  auto table = std::make_unique<XDO_dBHandler>(args[0], false, true);
  if (!ProductionIndexExists(*table)) return 0;
  const std::string path = ProductionIndexName(*table);
  if (!HoldsDirectory(path)) throw ECorvaneError(orvex::FileMessage("Index file %s is corrupted", path));
  table->OpenIndexFile(path);
  table->ReindexAll();
  auto& index = static_cast<XDobjCDXFile&>(*table->IndexFile(1));
  for (std::size_t i = 0; i < index.TagCount(); ++i) {
    XDobjCDXTag& tag = *index.CdxTag(i);
    out.Line("reindexed " + tag.Name() + " " + std::to_string(CountKeys(tag)));
  }
  out.Flush();
  return 0;
}

}  // namespace orvex::tools
