// The work of one input of the CDX fuzz target, shared with the regression
// test that replays saved inputs: a table and its compound index, opened and
// walked, searched and updated through the table handler, checked, and then
// opened and walked directly as an index file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvex::fuzz {

// The first part of the input is the DBF file, the second the CDX file
// (SplitParts).
// The engine's own errors (orvex::Error) are the expected outcome of a bad
// file and are swallowed; anything else leaves this function.
void RunCdxCase(const std::uint8_t* data, std::size_t size);

}  // namespace orvex::fuzz
