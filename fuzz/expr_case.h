// One input of the expression fuzzer: the input is an expression text, built
// and evaluated against a small table the case makes once per process. Shared
// by the fuzz target and the regression test that replays saved inputs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orvex::fuzz {

// Builds the expression with both comparison settings, asks for its text,
// field names and operand count, evaluates it on every record of the table
// (into a value holder and into a TxdVariant, read back in every form) and
// sets it as the table handler's filter. The engine's and the platform's
// errors (orvex::Error) are the expected outcome of hostile texts and are
// swallowed; anything else (std::bad_alloc, std::length_error, a logic
// error) propagates, and so do sanitizer reports.
void RunExprCase(const std::uint8_t* data, std::size_t size);

}  // namespace orvex::fuzz
