/*
 * Builds the files the directory windows read, inside the test's temporary directory, and puts a
 * fresh data module on top of them. The constructor makes that directory current before anything
 * else, because DATA and BANK are created by relative path, and starts with an empty client table.
 * Each later call of WriteClients replaces table, index and module together, so pointers into the
 * earlier module must not be kept.
 */
#include "tests/payments/windows/directory_fixture.h"

#include <unistd.h>

#include <filesystem>

#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_create.h"
#include "engine/storage/xd6_dbf.h"
#include "payments/Ed807Import.h"
#include "platform/codepage.h"
#include "printing/FormFonts.h"
#include "tests/support/ed807_files.h"

namespace fs = std::filesystem;

namespace orvex::test {

DirectoryWindowTest::DirectoryWindowTest() {
  RegisterFormFonts();
  previousDirectory_ = fs::current_path().string();
  fs::current_path(dir.path());
  fs::create_directories("DATA");
  fs::create_directories("BANK");
  WriteClients({});
}

DirectoryWindowTest::~DirectoryWindowTest() {
  // The global is cleared only if it still points to this fixture's module, which is about to be
  // destroyed.
  if (dm == module.get()) dm = nullptr;
  module.reset();
  fs::current_path(previousDirectory_);
}

void DirectoryWindowTest::WriteBanks(const std::string& entries) {
  WriteEd807(dir.file("banks.xml"), Ed807Root(entries));
  ImportEd807(dir.file("banks.xml"), dir.file("BANK"));
}

void DirectoryWindowTest::WriteClients(const std::vector<ClientRow>& rows) {
  const std::string path = dir.file("DATA/KLIENT.DBF");
  fs::remove(path);
  fs::remove(dir.file("DATA/KLIENT.CDX"));
  CreateOptions options;
  options.StructuralIndex = true;
  CreateTable(path,
              {{"INN", 'C', 12}, {"NAME", 'C', 200}, {"BIK", 'C', 9}, {"COUNT", 'C', 20}, {"KPP", 'C', 9}},
              options);
  XDO_dBaseFld t(path, false, true);
  for (const ClientRow& r : rows) {
    t.BlankRecord();
    t.SetTextByName("INN", r.inn);
    // The name is converted because the table holds it in code page 866; the other fields are
    // written as given.
    t.SetTextByName("NAME", Utf8ToCp866(r.name));
    t.SetTextByName("BIK", r.bik);
    t.SetTextByName("COUNT", r.count);
    t.SetTextByName("KPP", r.kpp);
    t.Append();
  }
  std::unique_ptr<XDobjCDXFile> cdx = XDobjCDXFile::Open(&t, dir.file("DATA/KLIENT.CDX"), true, true);
  cdx->AddTag("INN", "INN", false, true, "");
  cdx->AddTag("COUNT", "COUNT", false, true, "");
  cdx.reset();
  t.Flush();
  module = std::make_unique<Tdm>();
  dm = module.get();
}

}  // namespace orvex::test
