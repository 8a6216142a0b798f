// Writing a whole file so that readers never see half of it: the bytes go to
// a new file beside the target (same directory, so the rename cannot cross
// file systems), are flushed to the disk, and the new file is renamed over
// the target. A failure at any step removes the new file and leaves the
// target as it was.
#pragma once

#include <string>
#include <string_view>

namespace orvex {

// Empty on success; otherwise the reason, naming the file.
std::string ReplaceFileWhole(const std::string& path, std::string_view bytes);

}  // namespace orvex
