// Opening a table's production index and walking tags; see dbf_index.h.
#include "tools/dbf_index.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_disk.h"
#include "engine/storage/xd6_error.h"
#include "platform/blanks.h"
#include "platform/sysutils.h"
#include "tools/dbf_common.h"

namespace orvex::tools {

namespace {

// Numeric and date keys are doubles: their stored form is 8 bytes, of which
// a leaf keeps only those before the trailing zero fill.
constexpr std::size_t kNumericKeyBytes = 8;

struct PendingNode {
  std::int64_t position;
  int depth;
};

}  // namespace

std::string ProductionIndexName(const XDO_dBaseDBF& table) {
  return orvex::ResolveFileName(orvex::ReplaceExtension(table.FileName(), ".cdx"));
}

bool ProductionIndexExists(const XDO_dBaseDBF& table) {
  const XDO_DiskFile probe(ProductionIndexName(table), true, false);
  return probe.Exists();
}

bool HoldsDirectory(const std::string& path) {
  XDO_DiskFile file(path, true, false);
  file.OpenFile();
  return file.FileSize() > orvex::kCdxPageSize;
}

IndexedTable OpenIndexedForReading(const std::string& fileName) {
  IndexedTable opened;
  opened.table = OpenTableForReading(fileName);
  if (!ProductionIndexExists(*opened.table)) return opened;
  const std::string path = ProductionIndexName(*opened.table);
  if (!HoldsDirectory(path)) {
    opened.fault = orvex::FileMessage("Index file %s is corrupted", path);
    return opened;
  }
  opened.index = XDobjCDXFile::Open(opened.table.get(), path);
  return opened;
}

std::string IndexFault(const IndexedTable& opened) {
  if (!opened.fault.empty()) return opened.fault;
  if (opened.index && (opened.index->Corrupted() || !opened.index->Directory())) {
    return orvex::FileMessage("Index file %s is corrupted", opened.index->Disk().FileName());
  }
  return {};
}

void RequireIntact(const IndexedTable& opened) {
  const std::string fault = IndexFault(opened);
  if (!fault.empty()) throw ECorvaneError(fault);
}

XDobjCDXTag& RequireTag(XDobjCDXFile* index, const std::string& name) {
  XDobjIndexTag* tag = index ? index->FindTag(name) : nullptr;
  if (!tag) throw ECorvaneError(orvex::Format("Cannot find index tag %s", {name}));
  return static_cast<XDobjCDXTag&>(*tag);
}

std::vector<std::int64_t> LeafPages(XDobjCDXTag& tag) {
  std::vector<std::int64_t> leaves;
  std::set<std::int64_t> visited;
  std::vector<PendingNode> pending{{tag.RootPosition(), 0}};
  XDobjIndexKey node;
  while (!pending.empty()) {
    const PendingNode next = pending.back();
    pending.pop_back();
    if (next.depth >= kMaxWalkDepth || !visited.insert(next.position).second) tag.File()->RaiseCorrupted();
    tag.ReadNode(next.position, node);
    if (node.IsLeaf()) {
      leaves.push_back(next.position);
      continue;
    }
    // Children go on the stack last first, so the first child is read next.
    for (std::size_t i = node.Count(); i-- > 0;) pending.push_back({node.Item(i)->Pointer, next.depth + 1});
  }
  return leaves;
}

void ForEachKey(XDobjCDXTag& tag, const std::function<void(const XDobjIndexKeyData&)>& visit) {
  std::vector<std::int64_t> leaves = LeafPages(tag);
  const bool descending = tag.Descending();
  if (descending) std::reverse(leaves.begin(), leaves.end());
  XDobjIndexKey node;
  for (const std::int64_t position : leaves) {
    tag.ReadNode(position, node);
    if (descending) {
      for (std::size_t i = node.Count(); i-- > 0;) visit(*node.Item(i));
    } else {
      for (const XDobjIndexKeyData* entry : node) visit(*entry);
    }
  }
}

std::int64_t CountKeys(XDobjCDXTag& tag) {
  std::int64_t count = 0;
  XDobjIndexKey node;
  for (const std::int64_t position : LeafPages(tag)) {
    tag.ReadNode(position, node);
    count += static_cast<std::int64_t>(node.Count());
  }
  return count;
}

std::string KeyHex(const XDobjCDXTag& tag, const XDobjIndexKeyData& key) {
  std::string bytes(key.Bytes());
  if (tag.KeyType() == 'C') {
    bytes.resize(TrimRight(bytes).size());
  } else if (bytes.size() < kNumericKeyBytes) {
    bytes.resize(kNumericKeyBytes, '\0');
  }
  std::string hex;
  hex.reserve(bytes.size() * 2);
  char digits[3];
  for (const unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", c);
    hex += digits;
  }
  return hex;
}

}  // namespace orvex::tools
