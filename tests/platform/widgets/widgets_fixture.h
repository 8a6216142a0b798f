// A memory data set of numbered records for the widget tests, counting the
// records it reads, with a data source the controls bind to.
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "platform/db_datasource.h"
#include "tests/platform/db_memory_dataset.h"

namespace orvex::test {

class CountingDataSet : public TMemoryDataSet {
 public:
  using TMemoryDataSet::TMemoryDataSet;
  long long reads = 0;

 protected:
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) override {
    ++reads;
    return TMemoryDataSet::GetRecord(buffer, mode, doCheck);
  }
};

// Records N=1..count: NUM integer, NAME "name N", DONE logical (odd N), CODE "Cn".
struct NumberedTable {
  explicit NumberedTable(int count);
  CountingDataSet set;
  TDataSource source{&set};
};

// Two-column code list: VALUE, NAME.
struct CodeList {
  CodeList();
  TMemoryDataSet set;
  TDataSource source{&set};
};

}  // namespace orvex::test
