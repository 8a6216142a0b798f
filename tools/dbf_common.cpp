// Shared pieces of orvex-dbf; see dbf_common.h.
#include "tools/dbf_common.h"

#include "engine/storage/xd6_dbf.h"
#include "platform/codepage.h"
#include "platform/errors.h"

namespace orvex::tools {

namespace {
// 65,536 bytes: shorter texts gather in pending_ until this size is reached.
constexpr std::size_t kFlushThreshold = 1 << 16;
}

// An exception leaving a destructor would end the program, so a failed write is swallowed here.
Output::~Output() {
  try {
    Flush();
  } catch (const std::exception&) {
    // Flushed explicitly on every path that reports; nothing to add here.
  }
}

void Output::Write(std::string_view text) {
  pending_.append(text);
  if (pending_.size() >= kFlushThreshold) Flush();
}

void Output::Line(std::string_view text) {
  Write(text);
  Write("\n");
}

void Output::Flush() {
  if (!pending_.empty()) {
    const std::size_t written = std::fwrite(pending_.data(), 1, pending_.size(), stream_);
    const bool complete = written == pending_.size();
    // Emptied before the throw, so that the destructor's Flush does not write the same text a
    // second time.
    pending_.clear();
    if (!complete) throw orvex::Error("Error writing to standard output");
  }
  // Runs even with nothing pending: fwrite may only have filled the stream's own buffer, and the
  // error then appears here.
  if (std::fflush(stream_) != 0) throw orvex::Error("Error writing to standard output");
}

std::string StoredToUtf8(std::string_view stored, CodePage page) {
  return page == CodePage::Oem ? Cp866ToUtf8(stored) : Cp1251ToUtf8(stored);
}

std::unique_ptr<XDO_dBaseFld> OpenTableForReading(const std::string& fileName) {
  return std::make_unique<XDO_dBaseFld>(fileName, true, false);
}

}  // namespace orvex::tools
