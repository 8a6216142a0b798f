// Helpers shared by the fuzz targets: a private scratch directory per process
// (the engine works on real files, so every input is written out first) and
// the splitting of one input into the several files a case needs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::fuzz {

// A directory under $TMPDIR made once per process and removed at exit.
const std::string& ScratchDir();

// Writes bytes to ScratchDir()/name, replacing what was there; returns the path.
std::string WriteScratch(const std::string& name, std::string_view bytes);

// Removes every file of the scratch directory (between cases).
void ClearScratch();

// Splits an input into parts at the separator "\n--ORVEX-PART--\n"; a missing
// separator yields one part. The seed scripts join files the same way.
std::vector<std::string_view> SplitParts(const std::uint8_t* data, std::size_t size);

}  // namespace orvex::fuzz
