// Scratch files for the fuzz targets; see fuzz_support.h.
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace orvex::fuzz {
namespace {

// The newlines at both ends belong to the separator, so "A\n--ORVEX-PART--\nB" splits into "A" and
// "B" with no stray line breaks.
constexpr std::string_view kSeparator = "\n--ORVEX-PART--\n";

struct Scratch {
  std::string path;
  Scratch() {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path base = tmp && *tmp ? tmp : "/tmp";
    // The process id keeps fuzz processes running side by side out of each other's files.
    path = (base / ("orvex-fuzz-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(path);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::string& ScratchDir() {
  // Built on the first call and removed by the destructor at normal exit; a crash leaves the
  // directory behind.
  static Scratch scratch;
  return scratch.path;
}

std::string WriteScratch(const std::string& name, std::string_view bytes) {
  std::string path = ScratchDir() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

void ClearScratch() {
  std::error_code ignored;
  // Empties the directory but keeps it, since ScratchDir creates it only once per process.
  for (const auto& entry : std::filesystem::directory_iterator(ScratchDir(), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}

// The views point into data, which must outlive them. The result holds at least one part, even for
// empty input, so RunDbfCase may take parts[0] unchecked.
std::vector<std::string_view> SplitParts(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = rest.find(kSeparator);
    if (at == std::string_view::npos) break;
    parts.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kSeparator.size());
  }
  parts.push_back(rest);
  return parts;
}

}  // namespace orvex::fuzz
