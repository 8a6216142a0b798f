// Verification of CDX files, for the administrator's check command: a tag's
// tree is walked page by page, independently of the cursor machinery, and
// its keys are compared with the keys the table's records give.
//
// What is verified, in this order (the first fault found is reported):
//   1. every page is a multiple of 512 inside the file, decodes without
//      running outside its 512 bytes, and is reached once only;
//   2. attributes: the root carries the root bit, no other node does; all
//      leaves lie at one depth; only the root may be empty;
//   3. each leaf's free-byte field equals 488 less its entries and key bytes;
//   4. each interior key equals the last key (and record number) of its
//      child's subtree;
//   5. the nodes of each level are joined left to right by their neighbour
//      fields, with -1 at both ends;
//   6. keys ascend, equal keys by record number; a unique tag has no two
//      equal keys;
//   7. the keys are exactly those of the records passing the FOR condition
//      (for a unique tag: each distinct key once, held by a record having
//      it), each with its record's number. A tag that differs from records
//      all in the table is reported as behind the table (kIndexBehindTable),
//      naming the records whose keys it lacks or holds stale: what a write
//      interrupted between the record and its index update leaves.
// Walks are bounded by a visited-page set and a depth limit, so damaged files
// never make the check loop or recurse without end.
#pragma once

#include <string>
#include <string_view>

class XDO_dBaseDBF;
class XDobjCDXFile;
class XDobjCDXTag;

namespace orvex {

// The words of a fault that a rebuild of the tag from its records repairs.
inline constexpr std::string_view kIndexBehindTable = "the index is behind the table";

// The first fault of tag against table, "" when none. The table's current
// record and buffer are restored afterwards.
std::string CheckCdxTag(XDobjCDXTag& tag, XDO_dBaseDBF& table);
// The tag directory (structure and names), then every tag in list order.
std::string CheckCdxFile(XDobjCDXFile& file, XDO_dBaseDBF& table);

}  // namespace orvex
