// libFuzzer entry of the expression target; the work is RunExprCase
// (expr_case.cpp).
#include <cstddef>
#include <cstdint>

#include "fuzz/expr_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex::fuzz::RunExprCase(data, size);
  return 0;
}
