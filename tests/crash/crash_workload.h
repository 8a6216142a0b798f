// The work a crash-test writer does on a data directory made by orvex-mkdata,
// and the journal it keeps of it: payment orders (keys, amounts, memo texts)
// and clients appended, edited, deleted and recalled through the table
// handler, each operation announced in the journal before it starts and
// confirmed after it returned. A reader of the journal thus knows every
// committed state and the one operation that may have been cut off.
//
// Journal lines (one write() each, so a line survives the writer's kill):
//
//   I SEQ TABLE OP REC DEL V1 .. Vn MEMO   intent: operation SEQ on TABLE
//                                          (0 orders, 1 clients), OP one of
//                                          A(ppend) E(dit keys) M(emo) D(elete
//                                          or recall); REC 0 for an append
//   C SEQ REC                              SEQ returned; REC the record
//
// In an intent, DEL is 0 or 1, each value is the field's stored text without
// its padding ("-" for none), MEMO is "-" (no text) or KEY:LENGTH (the text
// MemoText gives); "=" in any of these places means "as before".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvex::crash {

struct TableLayout {
  const char* file;   // relative to the data directory
  const char* index;  // its CDX
  std::vector<std::string> fields;
  const char* memo;  // the memo field, or null
};

// The orders and the clients tables of the data module.
const std::vector<TableLayout>& Tables();

constexpr char kUnchanged[] = "=";
constexpr char kNone[] = "-";

// The text a memo token stands for: "" for "-", else LENGTH bytes made from KEY.
std::string MemoText(const std::string& token);

// A record as the journal describes it.
struct RecordState {
  bool deleted = false;
  std::vector<std::string> values;  // trimmed stored texts, "" for none
  std::string memo = kNone;         // memo token
  bool operator==(const RecordState&) const = default;
};

struct Intent {
  std::int64_t seq = 0;
  int table = 0;
  char op = 'A';
  int record = 0;
  std::string deleted;
  std::vector<std::string> values;
  std::string memo;
  // before with the intent's changes made.
  RecordState Applied(const RecordState& before) const;
};

// What a journal says: the committed operations in order (with the record
// each one reached) and the operation announced last and never confirmed.
struct JournalRead {
  std::vector<std::pair<Intent, int>> committed;
  std::optional<Intent> inFlight;
  std::size_t consumed = 0;  // bytes of whole lines read
};

// Reads the journal's lines from byte offset on; a line cut short by the
// kill is not read.
JournalRead ReadJournal(const std::string& path, std::size_t offset);

// The writer's body: opens both tables of the data directory workspace (as
// orvex-mkdata makes it) shared, with their indexes, writes one byte to
// readyFd, then works until it is killed, numbering its operations from
// firstSeq. Returns only on failure (the exception passes).
void RunWriter(const std::string& workspace, const std::string& journalPath, std::uint32_t seed,
               std::int64_t firstSeq, int readyFd);

}  // namespace orvex::crash
