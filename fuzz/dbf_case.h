// One input of the DBF table fuzzer: a table file and, optionally, its memo
// file, opened, read, navigated and lightly written through the engine.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvex::fuzz {

// The first part of the input is the table, the second (optional) the memo
// file, written under both memo names (.dbt and .fpt) so whichever the
// version byte asks for is there. Swallows the engine's own errors (a clear
// message for a bad file) and lets everything else escape, so the fuzzer
// reports it. Throws std::logic_error when a read-only pass changed the
// files or the write pass grew one far past its end.
void RunDbfCase(const std::uint8_t* data, std::size_t size);

}  // namespace orvex::fuzz
