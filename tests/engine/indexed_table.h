// A table that keeps its CDX file in step the way the table handler does:
// every write and append runs UpdateKeys under the index lock. Tests set cdx
// once the index file is open.
#pragma once

#include <string>

#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_dbf.h"

namespace orvex::test {

class IndexedTable : public XDO_dBaseFld {
 public:
  explicit IndexedTable(const std::string& name, bool shared = false) : XDO_dBaseFld(name, shared, true) {}
  void StatusNotify(int code, int recordNumber) override {
    if (code == kStatusAfterWrite && cdx) {
      cdx->LockIndex();
      try {
        cdx->UpdateKeys(recordNumber == 0 ? RecNo() : recordNumber, recordNumber == 0);
      } catch (...) {
        cdx->UnlockIndex();
        throw;
      }
      cdx->UnlockIndex();
    }
    XDO_dBaseFld::StatusNotify(code, recordNumber);
  }
  bool HasIndexes() override { return cdx != nullptr; }
  XDobjCDXFile* cdx = nullptr;
};

}  // namespace orvex::test
