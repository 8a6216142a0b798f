// What the index commands of orvex-dbf share: finding and opening a table's
// production index (the CDX file with the table's base name), finding a tag,
// and walking a tag's keys in stored order through the engine's node reader.
//
// The walk never follows neighbour links: it descends from the root through
// the interior entries, as the tag's cursor does, and reads every page at
// most once and at most kMaxWalkDepth levels deep. A damaged tree (a page
// reached twice, a child pointing upward, a page beyond the end of the file)
// therefore ends the walk with "Index file %s is corrupted" instead of
// looping; the number of pages read is bounded by the pages in the file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class XDO_dBaseDBF;
class XDO_dBaseFld;
class XDobjCDXFile;
class XDobjCDXTag;
class XDobjIndexKeyData;

namespace orvex::tools {

constexpr int kMaxWalkDepth = 64;

// The full path of the table's production index: its own path with the
// extension .cdx, matched case-insensitively like every file of the engine.
std::string ProductionIndexName(const XDO_dBaseDBF& table);
bool ProductionIndexExists(const XDO_dBaseDBF& table);

// Whether the index file at path is long enough to hold a tag directory. The
// engine takes a shorter file for a new one and writes an empty directory
// into it; the tool never does: such a file has lost its tag definitions.
bool HoldsDirectory(const std::string& path);

// A table opened shared and read-only with its production index, when it has
// one. index is null when there is none and when it holds no directory
// (fault then says so); an index that was read may be marked corrupted.
struct IndexedTable {
  std::unique_ptr<XDO_dBaseFld> table;
  std::unique_ptr<XDobjCDXFile> index;
  std::string fault;
};
IndexedTable OpenIndexedForReading(const std::string& fileName);

// "Index file %s is corrupted" when the index cannot be read, else "".
std::string IndexFault(const IndexedTable& opened);
// Raises IndexFault's message when there is one.
void RequireIntact(const IndexedTable& opened);
// The tag of that name (case-insensitive); "Cannot find index tag %s".
XDobjCDXTag& RequireTag(XDobjCDXFile* index, const std::string& name);

// The leaf pages of tag from its first stored key to its last.
std::vector<std::int64_t> LeafPages(XDobjCDXTag& tag);

// Every key of tag in the order the tag is walked from its first key to its
// last: stored order, reversed for a descending tag.
void ForEachKey(XDobjCDXTag& tag, const std::function<void(const XDobjIndexKeyData&)>& visit);
std::int64_t CountKeys(XDobjCDXTag& tag);

// A key as the key listing prints it, in upper-case hexadecimal: character
// keys without trailing blanks, numeric and date keys as their 8 stored bytes.
std::string KeyHex(const XDobjCDXTag& tag, const XDobjIndexKeyData& key);

}  // namespace orvex::tools
