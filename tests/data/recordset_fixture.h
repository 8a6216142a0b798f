// Tables for the record-set tests: a client table in the DOS code page with
// C, N, D, L and M fields, its CDX file with two tags, and record sets open
// on it. Rows are written through the engine directly, so the tests read
// what the table holds rather than what the record set wrote.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/Corvn6db.h"
#include "engine/query/xd6_dbsy.h"
#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_create.h"
#include "platform/codepage.h"
#include "tests/support/test_support.h"

namespace orvex::test {

struct ClientRow {
  std::string name;  // UTF-8
  std::string inn;
  double summa = 0;
  std::string date;  // yyyymmdd or blanks
  bool flag = false;
  std::string note;  // UTF-8 memo text, empty for none
};

// klient.dbf (FoxPro 2 layout with an FPT memo): NAME C20, INN C12,
// SUMMA N10.2, CNT N4, DATECR D, FLAG L, NOTE M; klient.cdx with the tags
// INN (INN) and NAME (UPPER(NAME)). CNT holds the record number.
inline std::string MakeClientTable(const TempDir& dir, const std::vector<ClientRow>& rows,
                                   const std::string& base = "klient", bool withIndex = true) {
  const std::string path = dir.file(base + ".dbf");
  CreateOptions options;
  options.Version = 0xF5;
  CreateTable(path,
              {{"NAME", 'C', 20},
               {"INN", 'C', 12},
               {"SUMMA", 'N', 10, 2},
               {"CNT", 'N', 4},
               {"DATECR", 'D', 8},
               {"FLAG", 'L', 1},
               {"NOTE", 'M', 10}},
              options);
  XDO_dBHandler h(path, false, true);
  if (withIndex) {
    std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&h, base + ".cdx", true);
    cdx->AddTag("INN", "INN", false, true, "");
    cdx->AddTag("NAME", "UPPER(NAME)", false, true, "");
    h.AddIndexFile(std::move(cdx));
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ClientRow& r = rows[i];
    h.BlankRecord();
    h.SetTextByName("NAME", Utf8ToCp866(r.name));
    h.SetTextByName("INN", r.inn);
    h.SetNumberByName("SUMMA", r.summa);
    h.SetNumberByName("CNT", static_cast<double>(i + 1));
    h.SetRawByName("DATECR", r.date.empty() ? std::string(8, ' ') : r.date);
    h.SetLogicalByName("FLAG", r.flag);
    const std::string note = Utf8ToCp866(r.note);
    if (!note.empty()) h.WriteMemo(h.FieldNumber("NOTE"), note.data(), note.size());
    h.Append();
  }
  return path;
}

inline std::vector<ClientRow> SampleClients() {
  return {
      {"Иванов", "770100000001", 100.5, "20230115", true, "Первый клиент"},
      {"Петров", "500200000002", 0, "        ", false, ""},
      {"Сидоров", "770155555555", 12.25, "00000000", true, ""},
      {"Alpha", "123456789012", 7, "19991231", false, "Latin memo"},
      {"ёжик", "990000000000", 1, "20000229", true, ""},
  };
}

// A record set on dir/<table> with the CDX opened when index is not empty.
inline std::unique_ptr<TCorvaneDataSet> OpenClients(const TempDir& dir, const std::string& table = "klient",
                                                    const std::string& index = "klient.cdx") {
  auto ds = std::make_unique<TCorvaneDataSet>();
  ds->SetDatabaseName(dir.path().string());
  ds->SetTableName(table);
  if (!index.empty()) ds->SetIndexFiles({index});
  ds->Open();
  return ds;
}

}  // namespace orvex::test
