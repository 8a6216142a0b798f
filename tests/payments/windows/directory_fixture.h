// A workstation for the directory window tests, in the test's own temporary
// directory (made the current one): DATA/KLIENT.DBF with KLIENT.CDX (tags INN
// and COUNT) for the data module's client table, and a bank directory in
// BANK/ written by the ED807 import from entries the test gives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/Udm.h"
#include "platform/widgets/DialogService.h"
#include "tests/support/test_support.h"

namespace orvex::test {

struct ClientRow {
  std::string inn, name, bik, count, kpp;
};

class DirectoryWindowTest : public ::testing::Test {
 protected:
  DirectoryWindowTest();
  ~DirectoryWindowTest() override;

  // Writes BANK/BNKSEEK.DBF, tnp.dbf and pzn.dbf from ED807 entries (the
  // XML of BICDirectoryEntry elements, see tests/support/ed807_files.h).
  void WriteBanks(const std::string& entries);
  // Writes DATA/KLIENT.DBF with these clients and its index file.
  void WriteClients(const std::vector<ClientRow>& rows);

  TempDir dir;
  ScriptedDialogs dialogs;
  std::unique_ptr<Tdm> module;

 private:
  std::string previousDirectory_;
};

}  // namespace orvex::test
