// JSON text for the tools' line-per-object output.
//
// JsonString quotes UTF-8 text as a JSON string: '"' and '\' are escaped,
// control characters (and DEL) become \n \t \r \b \f or \u00XX (0x1A is
// \u001a), everything else is copied unchanged. The input must be valid UTF-8 (the
// code page conversions always produce it), so the output is valid JSON.
#pragma once

#include <string>
#include <string_view>

namespace orvex::tools {

void AppendJsonString(std::string& out, std::string_view utf8);
std::string JsonString(std::string_view utf8);

}  // namespace orvex::tools
