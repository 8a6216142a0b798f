// libFuzzer entry of the CDX target; the work is RunCdxCase (cdx_case.cpp).
#include <cstddef>
#include <cstdint>

#include "fuzz/cdx_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex::fuzz::RunCdxCase(data, size);
  return 0;
}
