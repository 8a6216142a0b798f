// A workspace made by orvex-mkdata with the data module open on it, orders
// and ordinances added field by field, and the forms rendered to PDF.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "data/Udm.h"
#include "tests/support/test_support.h"

namespace orvex::test {

using FieldValues = std::map<std::string, std::string>;

// Fields of a complete order with an originator status, for the cases to
// change one by one.
FieldValues FullOrder();

class PrintWorkspace : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Appends an order to hdsPlat with these values (SUMMA and dates as text:
  // "1234.5", "05.01.2003"), posts it and stays on it.
  void AddOrder(const FieldValues& values);
  // Appends an ordinance of the current order (ID taken from it).
  void AddOrdinance(const FieldValues& values);
  // Selects the ordinances of the current order in hdsPlO, the first current.
  void SelectOrdinances();
  void SetSetting(const std::string& field, const std::string& value);

  QString PdfPath(const std::string& name) const { return QString::fromStdString(dir_.file(name)); }

  TempDir dir_;
  std::filesystem::path workspace_;
  std::filesystem::path saved_;
  std::unique_ptr<Tdm> module_;
};

}  // namespace orvex::test
