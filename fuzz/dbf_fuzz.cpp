// libFuzzer entry of the DBF table target: the engine's work is in
// dbf_case.cpp (replayed by the engine tests); the record set's walk over
// the same files is here, since the engine tests do not link the record set.
#include <cstddef>
#include <cstdint>

#include "data/Corvn6db.h"
#include "engine/storage/xd6_error.h"
#include "fuzz/dbf_case.h"
#include "fuzz/fuzz_support.h"
#include "platform/db_common.h"

namespace {

// Records read from each end.
constexpr int kRecordsRead = 16;

// Every field of the current record as text; a field the record set
// refuses raises its own error or the engine's.
void ReadFields(TCorvaneDataSet& ds) {
  for (int i = 0; i < ds.FieldCount(); ++i) {
    try {
      ds.Fields()[i]->AsString();
    } catch (const EDatabaseError&) {
    } catch (const ECorvaneError&) {
    }
  }
}

// The record set on the files the case left behind (written, so the table
// is opened after the engine's own edits too), deleted records shown.
void WalkRecordSet() {
  try {
    TCorvaneDataSet ds;
    ds.SetDatabaseName(orvex::fuzz::ScratchDir());
    ds.SetTableName("t.dbf");
    ds.SetUseDeleted(true);
    ds.SetReadOnly(true);
    ds.Open();
    ds.First();
    for (int i = 0; i < kRecordsRead && !ds.Eof(); ++i, ds.Next()) ReadFields(ds);
    ds.Last();
    for (int i = 0; i < kRecordsRead && !ds.Bof(); ++i, ds.Prior()) ReadFields(ds);
  } catch (const EDatabaseError&) {
  } catch (const ECorvaneError&) {
  } catch (const ECorvaneEncryption&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  orvex::fuzz::RunDbfCase(data, size);
  WalkRecordSet();
  return 0;
}
