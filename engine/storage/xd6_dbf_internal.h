// Blank trimming shared by the DBF table and its typed field access: a blank
// is the space character only (stored field values are padded with spaces).
// Private to the DBF sources.
#pragma once

#include <string>
#include <string_view>

namespace orvex::detail {

// s without its trailing spaces.
std::string TrimRight(std::string_view s);
// s without its leading and trailing spaces.
std::string TrimBoth(std::string_view s);

}  // namespace orvex::detail
