// Verification of CDX tags against their tables; see xd6_cdxcheck.h.
#include "engine/storage/xd6_cdxcheck.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_guard.h"

namespace {

// Depth counts from 0 at the root, so levels 0 to 63 pass and a node at depth 64 is a fault. The
// limit bounds the recursion of Visit, since its depth is dictated by pointers read from the file.
constexpr int kMaxDepth = 64;

using Entry = std::pair<std::string, std::int64_t>;  // key bytes, record number

// Walks one tag's tree page by page.
class TreeWalker {
 public:
  // One walker serves one walk: the visited pages, levels, leaf depth, keys and fault text gather
  // in the members and are not reset, so a second Run would find its root already visited.
  explicit TreeWalker(XDobjCDXTag& tag) : tag_(tag), file_(*tag.File()) {}

  // "" or the first structural fault.
  std::string Run() {
    // The tag headers are counted too, so this is an upper bound on the nodes one tree can have,
    // not an exact number.
    pageLimit_ = file_.Disk().FileSize() / orvex::kCdxPageSize;
    XDobjIndexKeyData last;
    // The order matters. The links can be judged only when Visit has recorded every level, and the
    // key order only when it has collected every leaf. Each step stops the run at its first fault.
    if (!Visit(tag_.HeldRootPosition(), 0, true, last)) return fault_;
    if (!CheckLinks()) return fault_;
    CheckOrder();
    return fault_;
  }

  // Filled leaf by leaf from left to right. After a Run without a fault the list ascends by key
  // bytes and then record number, which CompareWithRecords relies on.
  const std::vector<Entry>& Keys() const { return keys_; }

 private:
  // Keeps the first text only and returns false in every case, so a caller can leave with "return
  // Fail(...)" and the callers above it can pass the false upwards without replacing the message.
  bool Fail(std::string text) {
    if (fault_.empty()) fault_ = "Tag " + tag_.Name() + ": " + std::move(text);
    return false;
  }
  static std::string Pos(std::int64_t p) { return std::to_string(p); }

  // Checks one node and then its children in depth-first order. On success lastOut holds the last
  // key and record number of the subtree, which the parent compares with its own entry. An empty
  // root leaves lastOut untouched.
  bool Visit(std::int64_t position, int depth, bool isRoot, XDobjIndexKeyData& lastOut) {
    if (depth >= kMaxDepth) return Fail("the tree is deeper than " + std::to_string(kMaxDepth) + " levels");
    // The insert comes before any descent, so a pointer back to an ancestor or across to a
    // sibling's child is caught here and is not followed again.
    if (!visited_.insert(position).second) return Fail("page " + Pos(position) + " is reached twice");
    if (static_cast<std::int64_t>(visited_.size()) > pageLimit_)
      return Fail("more nodes than pages in the file");
    XDobjIndexKey node;
    // The page is needed twice: decoded as a node for its entries, and as raw bytes for the
    // attributes and the leaf header that the checks below test against them.
    std::uint8_t page[orvex::kCdxPageSize];
    try {
      tag_.ReadNode(position, node);
    } catch (const orvex::Error& e) {
      return Fail("page " + Pos(position) + ": " + e.what());
    }
    if (!file_.ReadPage(position, page, sizeof page)) return Fail("page " + Pos(position) + " is cut short");
    const int attributes = orvex::CdxNodeHeader::DecodeFrom(page).Attributes;
    // Bit 0 marks the root. It has to be set exactly when this is the starting node, so both a
    // missing and a surplus bit are faults.
    if (((attributes & 1) != 0) != isRoot) {
      return Fail("page " + Pos(position) +
                  (isRoot ? " is the root without the root bit" : " has the root bit"));
    }
    if (static_cast<int>(levels_.size()) <= depth) levels_.resize(static_cast<std::size_t>(depth) + 1);
    // Children are visited in entry order, so nodes of one depth are appended from left to right
    // even though the walk goes down before it goes across. CheckLinks depends on that order.
    levels_[static_cast<std::size_t>(depth)].push_back({position, {node.Left, node.Right}});
    if (node.Count() == 0 && !isRoot) return Fail("page " + Pos(position) + " is an empty node");
    if (node.IsLeaf()) return VisitLeaf(node, page, depth, lastOut);
    for (const XDobjIndexKeyData* entry : node) {
      XDobjIndexKeyData childLast;
      if (!Visit(entry->Pointer, depth + 1, false, childLast)) return false;
      // An interior entry repeats the greatest key below it, with its record number. If a child
      // ends with key "M" of record 7, its entry must read "M", 7; an entry "M", 8 is a fault
      // although the key bytes agree.
      if (childLast.Bytes() != entry->Bytes() || childLast.RecNo != entry->RecNo) {
        return Fail("interior key at page " + Pos(position) + " differs from the last key of page " +
                    Pos(entry->Pointer));
      }
      // Overwritten by each child in turn, so after the loop it holds the last key of the
      // rightmost one.
      lastOut.AssignEntry(childLast);
    }
    return true;
  }

  bool VisitLeaf(const XDobjIndexKey& node, const std::uint8_t* page, int depth, XDobjIndexKeyData& lastOut) {
    // The first leaf reached sets the depth, and every later leaf has to match it.
    if (leafDepth_ < 0) leafDepth_ = depth;
    if (leafDepth_ != depth) return Fail("leaves lie at different depths");
    const orvex::CdxLeafHeader header = orvex::CdxLeafHeader::DecodeFrom(page);
    const int bytesPerEntry = header.Layout.BytesPerEntry;
    const int recordBits = header.Layout.RecordBits;
    const int duplicateBits = header.Layout.DuplicateBits;
    int used = 0;
    // Recomputes the space the leaf uses from its packed entries. Each entry costs its own bytes
    // plus the key bytes that are really stored, that is the key length less those shared with the
    // previous key and the trailing ones left out.
    for (std::size_t i = 0; i < node.Count(); ++i) {
      std::uint64_t value = 0;
      const std::uint8_t* at = page + orvex::kCdxLeafKeyArea + i * static_cast<std::size_t>(bytesPerEntry);
      // Entries are little-endian, with the record number in the low bits, then the duplicate
      // count, then the trailing count. With 16, 4 and 4 bits, the bytes 05 00 21 give 0x210005:
      // record 5, duplicate 1, trailing 2.
      for (int b = 0; b < bytesPerEntry; ++b) value |= static_cast<std::uint64_t>(at[b]) << (8 * b);
      const int duplicate = static_cast<int>((value >> recordBits) & header.Layout.DuplicateMask);
      const int trailing =
          static_cast<int>((value >> (recordBits + duplicateBits)) & header.Layout.TrailingMask);
      // With a key length of 10, 3 duplicate and 2 trailing bytes and 3-byte entries, one entry
      // uses 10 - 3 - 2 + 3 = 8 bytes, so a leaf holding it alone must state 488 - 8 = 480 free.
      used += tag_.KeyLength() - duplicate - trailing + bytesPerEntry;
    }
    if (header.FreeBytes != orvex::kCdxLeafFreeEmpty - used) {
      return Fail("free bytes of leaf " + Pos(node.Position) + " are " + std::to_string(header.FreeBytes) +
                  ", the keys leave " + std::to_string(orvex::kCdxLeafFreeEmpty - used));
    }
    // The bytes are copied into strings because node belongs to the Visit call and is gone before
    // the keys are compared.
    for (const XDobjIndexKeyData* entry : node) keys_.emplace_back(std::string(entry->Bytes()), entry->RecNo);
    if (const XDobjIndexKeyData* last = node.Last()) lastOut.AssignEntry(*last);
    return true;
  }

  bool CheckLinks() {
    for (std::size_t level = 0; level < levels_.size(); ++level) {
      const auto& nodes = levels_[level];
      for (std::size_t i = 0; i < nodes.size(); ++i) {
        // The expected neighbours are the nodes recorded before and after this one at the same
        // depth, with -1 where there is none. A level of one node, such as the root's, needs -1 on
        // both sides.
        const std::int64_t wantLeft = i == 0 ? -1 : nodes[i - 1].first;
        const std::int64_t wantRight = i + 1 == nodes.size() ? -1 : nodes[i + 1].first;
        if (nodes[i].second.first != wantLeft || nodes[i].second.second != wantRight) {
          return Fail("neighbours of page " + Pos(nodes[i].first) + " are " + Pos(nodes[i].second.first) +
                      " and " + Pos(nodes[i].second.second) + ", expected " + Pos(wantLeft) + " and " +
                      Pos(wantRight));
        }
      }
    }
    return true;
  }

  void CheckOrder() {
    for (std::size_t i = 1; i < keys_.size(); ++i) {
      // Compares neighbours across leaf borders as well, since keys_ is one list for the whole
      // tree. Bytes compare as unsigned values. Equal keys need a strictly rising record number,
      // so the same entry stored twice is out of order too.
      const int c = keys_[i - 1].first.compare(keys_[i].first);
      if (c > 0 || (c == 0 && keys_[i - 1].second >= keys_[i].second)) {
        Fail("keys out of order at key " + std::to_string(i + 1) + " (record " + Pos(keys_[i].second) + ")");
        return;
      }
      if (c == 0 && tag_.Unique() && !tag_.IsDirectory()) {
        Fail("unique tag holds the key of record " + Pos(keys_[i].second) + " twice");
        return;
      }
    }
  }

  XDobjCDXTag& tag_;
  XDobjIndexFile& file_;
  std::int64_t pageLimit_ = 0;
  std::set<std::int64_t> visited_;
  // Indexed by depth; each item is a page position with its left and right neighbour as the page
  // states them.
  std::vector<std::vector<std::pair<std::int64_t, std::pair<std::int64_t, std::int64_t>>>> levels_;
  int leafDepth_ = -1;
  std::vector<Entry> keys_;
  std::string fault_;
};

// Key bytes may be binary, so anything outside printable ASCII is shown as two hex digits: the
// byte 0x1F becomes \x1F.
std::string Printable(const std::string& key) {
  std::string out;
  for (unsigned char c : key) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return "\"" + out + "\"";
}

// "record 5", "records 5, 9", the first few numbers when there are many.
std::string RecordList(const std::set<std::int64_t>& records) {
  // Twelve records are listed as the ten lowest numbers followed by "and 2 more"; the set supplies
  // them in ascending order.
  constexpr std::size_t kListed = 10;
  std::string text = records.size() == 1 ? "record " : "records ";
  std::size_t listed = 0;
  for (const std::int64_t r : records) {
    if (listed == kListed) break;
    if (listed++ > 0) text += ", ";
    text += std::to_string(r);
  }
  if (records.size() > kListed) text += " and " + std::to_string(records.size() - kListed) + " more";
  return text;
}

// A record with several entries in the list is named once.
std::set<std::int64_t> RecordsOf(const std::vector<Entry>& entries) {
  std::set<std::int64_t> records;
  for (const Entry& e : entries) records.insert(e.second);
  return records;
}

// The tag disagrees with records that are all in the table: writes reached
// the table and not (yet) the tag. A record in both lists holds another key
// than the tag has for it (a key change that did not reach the tag), one
// only missing has no key (an append that did not), one only stale is held
// under a key it no longer has.
std::string BehindTableReport(const std::vector<Entry>& missing, const std::vector<Entry>& stale) {
  // Splits the records by the lists they occur in. If records 5 and 7 are missing and 5 and 9 are
  // stale, 5 goes to changed, 7 to unkeyed and 9 to gone.
  const std::set<std::int64_t> lacking = RecordsOf(missing);
  const std::set<std::int64_t> held = RecordsOf(stale);
  std::set<std::int64_t> changed;
  std::set<std::int64_t> unkeyed;
  std::set<std::int64_t> gone;
  for (const std::int64_t r : lacking) (held.count(r) ? changed : unkeyed).insert(r);
  for (const std::int64_t r : held) {
    if (!lacking.count(r)) gone.insert(r);
  }
  std::vector<std::string> parts;
  if (!changed.empty()) parts.push_back("the tag holds the old key of " + RecordList(changed));
  if (!unkeyed.empty()) {
    parts.push_back(RecordList(unkeyed) + (unkeyed.size() == 1 ? " has" : " have") + " no key in the tag");
  }
  if (!gone.empty()) {
    parts.push_back("the tag holds a key that " + RecordList(gone) + " no longer " +
                    (gone.size() == 1 ? "has" : "have"));
  }
  std::string text(orvex::kIndexBehindTable);
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? ": " : "; ") + parts[i];
  return text;
}

// Expects stored to have passed the walker's order check. It computes the key of each record anew,
// as the tag would, and reports entries that do not agree.
std::string CompareWithRecords(XDobjCDXTag& tag, XDO_dBaseDBF& table, const std::vector<Entry>& stored) {
  const std::string prefix = "Tag " + tag.Name() + ": ";
  std::vector<Entry> expected;
  {
    // The table's current record and buffer come back when the check ends.
    const orvex::RecordKeeper restore(table);
    for (int r = 1; r <= table.RecordCount(); ++r) {
      // The qualified call runs this class's own GoTo even if a derived class overrides it.
      // Records are taken by number, and nothing here leaves out deleted ones: only the FOR
      // condition excludes a record.
      table.XDO_dBaseDBF::GoTo(r);
      if (tag.HasFor() && !tag.EvaluateFor()) continue;
      XDobjIndexKeyData key;
      bool ok = false;
      key.SetText("");
      tag.EvaluateKey(key, ok);
      tag.EncodeKey(key, true);
      expected.emplace_back(std::string(key.Bytes()), r);
    }
  }
  // Pairs sort by key bytes and then record number, the order CheckOrder has established for
  // stored; set_difference needs both lists in the same order.
  std::sort(expected.begin(), expected.end());
  for (const Entry& e : stored) {
    // Has to precede the reports below, whose wording is meant for records that are in the table.
    if (e.second < 1 || e.second > table.RecordCount()) {
      return prefix + "key " + Printable(e.first) + " names record " + std::to_string(e.second) +
             ", which is not in the table";
    }
  }
  if (tag.Unique()) {
    // Each key held by a record that has it (twice is caught above). A key
    // some record has may be absent: a unique tag keeps the first record of a
    // key, and when that record's key changes the key leaves the tag even if
    // other records still have it, until the tag is rebuilt.
    std::set<Entry> all(expected.begin(), expected.end());
    std::vector<Entry> stale;
    for (const Entry& e : stored) {
      if (!all.count(e)) stale.push_back(e);
    }
    // With no missing list passed, every stale record is reported as one that no longer has the
    // key, even if its key merely changed.
    return stale.empty() ? std::string() : prefix + BehindTableReport({}, stale);
  }
  // Both lists are sorted: what one holds and the other lacks is the
  // difference between the tag and the records.
  std::vector<Entry> missing;
  std::vector<Entry> stale;
  std::set_difference(expected.begin(), expected.end(), stored.begin(), stored.end(),
                      std::back_inserter(missing));
  std::set_difference(stored.begin(), stored.end(), expected.begin(), expected.end(),
                      std::back_inserter(stale));
  if (missing.empty() && stale.empty()) return {};
  return prefix + BehindTableReport(missing, stale);
}

}  // namespace

namespace orvex {

std::string CheckCdxTag(XDobjCDXTag& tag, XDO_dBaseDBF& table) {
  if (table.IsShared()) table.RefreshHeader();  // records other workstations appended
  TreeWalker walker(tag);
  std::string fault;
  // Reading a page or evaluating an expression may throw. The error becomes the tag's fault text,
  // so CheckCdxFile can return it like any other fault.
  try {
    fault = walker.Run();
    // A structural fault ends the check, because comparing keys makes sense only for a sound,
    // ordered tree. The directory's keys are tag names, so there are no records to compare them
    // with.
    if (!fault.empty() || tag.IsDirectory()) return fault;
    if (tag.GeneralCollation()) return {};  // stored keys cannot be recomputed
    return CompareWithRecords(tag, table, walker.Keys());
  } catch (const orvex::Error& e) {
    return "Tag " + tag.Name() + ": " + e.what();
  }
}

std::string CheckCdxFile(XDobjCDXFile& file, XDO_dBaseDBF& table) {
  if (file.Corrupted() || !file.Directory()) return "Index file " + file.Disk().FileName() + " is corrupted";
  for (std::size_t i = 0; i < file.TagCount(); ++i) file.TagAt(i)->ReleasePath();
  file.Directory()->ReleasePath();
  TreeWalker directory(*file.Directory());
  std::string fault = directory.Run();
  if (!fault.empty()) return "Tag directory: " + fault;
  // One number comes from the pages just walked, the other from the list of tags in memory.
  if (directory.Keys().size() != file.TagCount()) {
    return "Tag directory: it lists " + std::to_string(directory.Keys().size()) + " tags, the file holds " +
           std::to_string(file.TagCount());
  }
  for (std::size_t i = 0; i < file.TagCount(); ++i) {
    XDobjCDXTag* tag = file.CdxTag(i);
    fault = CheckCdxTag(*tag, table);
    if (!fault.empty()) return fault;
  }
  return {};
}

}  // namespace orvex
