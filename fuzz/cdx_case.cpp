// One input of the CDX fuzz target: the table handler with the index file
// (every tag walked both ways, searched, then records edited, appended and
// deleted so that key insertion, removal and splits meet the file's pages),
// the index check, a rebuild and its check, and the index file opened on
// its own and walked.
#include "fuzz/cdx_case.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/query/xd6_dbsy.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_cdxcheck.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_error.h"
#include "fuzz/fuzz_support.h"

namespace orvex::fuzz {
namespace {

// Enough to cross several leaves of a small tree both ways; a walk of a
// damaged file that goes on longer is stopped here and left to the tools'
// tests, which walk to the end.
constexpr int kMaxSteps = 300;
constexpr int kMaxTags = 16;

// Runs one step of the case; the engine's refusal of a bad file ends the
// step, anything else ends the case.
template <typename Step>
void Try(Step&& step) {
  try {
    step();
  } catch (const orvex::Error&) {
    // The expected outcome for a damaged file.
  }
}

std::vector<std::string> WalkHandler(XDO_dBHandler& table, int first, int next) {
  std::vector<std::string> keys;
  int steps = 0;
  for (table.GoTo(first); !table.Eof() && !table.Bof() && steps < kMaxSteps; table.GoTo(next), ++steps) {
    if (XDobjIndexTag* tag = table.MasterTag()) {
      if (keys.size() < 4) keys.push_back(tag->CurrentKey().AsText());
    }
  }
  return keys;
}

void SeekKeys(XDO_dBHandler& table, const std::vector<std::string>& seen) {
  std::vector<std::string> wanted = seen;
  for (const std::string& key : seen) wanted.push_back(key.substr(0, key.size() / 2));
  wanted.insert(wanted.end(), {"", "0", "100.5", "20000229", "\xFF\xFF\xFF\xFF", "A"});
  for (const std::string& key : wanted) {
    for (int mode = 0; mode < 3; ++mode) {
      Try([&] {
        table.Exact = mode == 1;
        table.Near = mode == 2;
        table.Find(key);
        if (!table.Eof()) table.GoTo(XDO_dBaseDBF::kNext);
      });
    }
  }
  table.Exact = false;
  table.Near = false;
  if (!seen.empty()) {
    Try([&] {
      table.SetRange(seen.front(), seen.back(), true, false, true);
      WalkHandler(table, XDO_dBaseDBF::kFirst, XDO_dBaseDBF::kNext);
      WalkHandler(table, XDO_dBaseDBF::kLast, XDO_dBaseDBF::kPrevious);
    });
    Try([&] { table.ClearRange(); });
  }
}

// A value for field n that differs from the one the record holds.
void ChangeField(XDO_dBHandler& table, int n, int salt) {
  switch (table.FieldType(n)) {
    case 'C':
      if (salt == 3) {
        // As wide as the field and after every letter and digit: in a tag of
        // long keys it lands at the end of the last leaf, whole.
        table.SetTextByNumber(n,
                              std::string(static_cast<std::size_t>(std::max(table.FieldLength(n), 0)), '~'));
      } else {
        table.SetTextByNumber(n, salt % 2 ? "ZZZ" + std::to_string(salt) : "aa" + std::to_string(salt));
      }
      break;
    case 'N':
    case 'F':
      table.SetNumberByNumber(n, salt % 2 ? -1.5 * salt : 1000.25 * salt);
      break;
    case 'D':
      table.SetDateByNumber(n, 2451604 + salt);
      break;
    case 'L':
      table.SetLogicalByNumber(n, salt % 2 != 0);
      break;
    default:
      break;
  }
}

void ChangeRecord(XDO_dBHandler& table, int salt) {
  for (int n = 1; n <= table.FieldCount(); ++n) Try([&] { ChangeField(table, n, salt); });
}

void UpdateRecords(XDO_dBHandler& table) {
  Try([&] {
    table.GoTo(XDO_dBaseDBF::kFirst);
    if (table.Eof() || table.Bof() || table.RecNo() < 1) return;
    const int r = table.RecNo();
    ChangeRecord(table, 1);
    table.WriteRecord(r);
  });
  Try([&] {
    table.BlankRecord();
    ChangeRecord(table, 2);
    table.Append();
  });
  Try([&] {
    table.GoTo(XDO_dBaseDBF::kLast);
    if (table.Eof() || table.Bof() || table.RecNo() < 1) return;
    table.DeleteRecord();
  });
  Try([&] {
    if (table.RecordCount() < 1) return;
    table.GoTo(1);
    ChangeRecord(table, 3);
    table.WriteRecord(1);
  });
}

void RunHandler(const std::string& dbf) {
  XDO_dBHandler table(dbf, false, true);
  table.OpenIndexFile("t.cdx");
  std::vector<std::string> names;
  for (int n = 1; n <= kMaxTags; ++n) {
    if (XDobjIndexTag* tag = table.TagByNumber(n)) names.push_back(tag->Name());
  }
  for (const std::string& name : names) {
    Try([&] {
      table.SelectTag(name, false);
      const std::vector<std::string> seen = WalkHandler(table, XDO_dBaseDBF::kFirst, XDO_dBaseDBF::kNext);
      WalkHandler(table, XDO_dBaseDBF::kLast, XDO_dBaseDBF::kPrevious);
      SeekKeys(table, seen);
      UpdateRecords(table);
      WalkHandler(table, XDO_dBaseDBF::kFirst, XDO_dBaseDBF::kNext);
    });
  }
  Try([&] {
    if (auto* cdx = dynamic_cast<XDobjCDXFile*>(table.IndexFile(1))) orvex::CheckCdxFile(*cdx, table);
  });
  // The rebuild, over whatever the updates left, and the check of its pages.
  Try([&] {
    table.ReindexAll();
    if (auto* cdx = dynamic_cast<XDobjCDXFile*>(table.IndexFile(1))) orvex::CheckCdxFile(*cdx, table);
  });
}

void WalkTag(XDobjIndexTag& tag, int first, int next) {
  int steps = 0;
  for (tag.GoToKey(first); !tag.Eof() && !tag.Bof() && steps < kMaxSteps; tag.GoToKey(next)) ++steps;
}

void RunIndexFile(const std::string& dbf) {
  XDO_dBaseFld table(dbf, false, false);
  std::unique_ptr<XDobjCDXFile> file = XDobjCDXFile::Open(&table, "t.cdx");
  if (!file || file->Corrupted()) return;
  for (std::size_t i = 0; i < file->TagCount() && i < kMaxTags; ++i) {
    XDobjIndexTag* tag = file->TagAt(i);
    Try([&] { WalkTag(*tag, XDO_dBaseDBF::kFirst, XDO_dBaseDBF::kNext); });
    Try([&] { WalkTag(*tag, XDO_dBaseDBF::kLast, XDO_dBaseDBF::kPrevious); });
    Try([&] {
      XDobjIndexKeyData key;
      key.SetText("M");
      key.RecNo = -1;
      tag->FindKey(key);
      tag->GoToKey(XDO_dBaseDBF::kNext);
    });
  }
  Try([&] { WalkTag(*file->Directory(), XDO_dBaseDBF::kFirst, XDO_dBaseDBF::kNext); });
}

}  // namespace

void RunCdxCase(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> parts = SplitParts(data, size);
  if (parts.size() < 2) return;
  ClearScratch();
  const std::string dbf = WriteScratch("t.dbf", parts[0]);
  WriteScratch("t.cdx", parts[1]);
  Try([&] { RunHandler(dbf); });
  Try([&] { RunIndexFile(dbf); });
}

}  // namespace orvex::fuzz
