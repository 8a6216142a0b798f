// Limits the index framework's sources share (xd6_indx.cpp, the cursor in
// xd6_indx_cursor.cpp, the file in xd6_indx_file.cpp); not part of its interface.
#pragma once

#include <cstdint>

namespace orvex::detail {

// Deeper paths than this can only come from node links that form a cycle.
inline constexpr int kMaxPathDepth = 64;
// Page writes drop the kept copies of the pages they touch, taken in units of
// the smallest node.
inline constexpr std::int64_t kPageUnit = 512;

}  // namespace orvex::detail
