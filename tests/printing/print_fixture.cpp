// The print workspace: orvex-mkdata, the data module, orders and ordinances.
#include "tests/printing/print_fixture.h"

#include <sys/wait.h>

#include <cstdlib>

#include "platform/db_fields.h"
#include "platform/sysutils.h"
#include "printing/FormFonts.h"
#include "printing/ReportJobs.h"
#include "printing/uPrnPlat.h"

namespace orvex::test {

// Builds the data a print test runs on: SetUp creates a workspace with orvex-mkdata, makes it the
// working directory, opens the data module and points the globals dm and PrintDataSet at it;
// AddOrder and AddOrdinance then post records field by field. FullOrder is the starting record,
// given as text that SetFields hands to the fields, with a line break in its purpose. The working
// directory, the globals and the print hooks outlive a test, so TearDown restores or clears them.
FieldValues FullOrder() {
  return {
      {"NOMPL", "154"},
      {"DATEPL", "05.01.2003"},
      {"SUMMA", "1234.5"},
      {"DINN", "7701234567"},
      {"DKPP", "770101001"},
      {"DCOUNT", "40702810900000001234"},
      {"DNAME", "ООО \"Ромашка\""},
      {"DBBIK", "044525225"},
      {"DBKS", "30101810400000000225"},
      {"DBNAME", "ПАО Сбербанк г. Москва"},
      {"KINN", "7707083893"},
      {"KKPP", "773601001"},
      {"KCOUNT", "40101810800000010041"},
      {"KNAME", "УФК по г. Москве (ИФНС России № 1 по г. Москве)"},
      {"KBBIK", "044583001"},
      {"KBKS", "30101810500000000653"},
      {"KBNAME", "ГУ Банка России по ЦФО"},
      {"VID", "01"},
      {"SHIFT", "5"},
      {"DATE", "10.01.2003"},
      {"DEST", "Налог на прибыль за 4 квартал 2002 г.\r\nБез НДС"},
      {"VIDPL", "Электронный"},
      {"N8STATUS_S", "01"},
      {"N1KBK", "18210101011011000110"},
      {"N2OKATO", "45286555000"},
      {"N3OSN_PL", "ТП"},
      {"N4NAL_PER", "КВ.04.2002"},
      {"N5NOM_ND", "0"},
      {"N6DATA_ND", "0"},
      {"N7TIP_PL", "НС"},
  };
}

namespace {

int MakeData(const std::filesystem::path& workspace) {
  // The quotes hold paths with blanks together. The tool's exit code is passed on, and SetUp stops
  // the test unless it is 0.
  const std::string tool = BinaryDir() + "/tools/orvex-mkdata";
  const std::string command = "'" + tool + "' '" + workspace.string() + "' > /dev/null";
  return WEXITSTATUS(std::system(command.c_str()));
}

// An empty value clears the field instead of storing an empty string, while blanks are stored as
// they are. Fields that values does not name are left untouched.
void SetFields(TDataSet& set, const FieldValues& values) {
  for (const auto& [name, value] : values) {
    TField* field = set.FieldByName(name);
    if (value.empty())
      field->Clear();
    else
      field->SetAsString(value);
  }
}

}  // namespace

void PrintWorkspace::SetUp() {
  ASSERT_TRUE(RegisterFormFonts());
  ResetPrintHooks();
  saved_ = std::filesystem::current_path();
  workspace_ = dir_.path() / "ws";
  ASSERT_EQ(MakeData(workspace_), 0);
  std::filesystem::current_path(workspace_);
  // Emptied before the module is created, so no alias from another workspace is in place when the
  // tables are opened.
  DatabaseAliases().Clear();
  // Set anew for each test, because one test of the order form changes both and leaves them
  // changed.
  ShortDateFormat = "dd.mm.yyyy";
  DateSeparator = '.';
  module_ = std::make_unique<Tdm>();
  module_->dmCreate();
  ASSERT_TRUE(module_->TablesOpened);
  module_->hdsPlO.Open();
  module_->hdsPlat.Open();
  // Plain pointers into module_, which stays the owner; TearDown clears them before it destroys
  // the module.
  dm = module_.get();
  PrintDataSet = &module_->hdsPlat;
}

void PrintWorkspace::TearDown() {
  dm = nullptr;
  PrintDataSet = nullptr;
  module_.reset();
  ResetPrintHooks();
  std::filesystem::current_path(saved_);
  DatabaseAliases().Clear();
}

void PrintWorkspace::AddOrder(const FieldValues& values) {
  module_->hdsPlat.Append();
  SetFields(module_->hdsPlat, values);
  module_->hdsPlat.Post();
}

void PrintWorkspace::AddOrdinance(const FieldValues& values) {
  module_->hdsPlO.Append();
  SetFields(module_->hdsPlO, values);
  module_->hdsPlO.Post();
}

void PrintWorkspace::SelectOrdinances() {
  TCorvaneDataSet& plo = module_->hdsPlO;
  // The filter is off while its text is replaced, and First then moves to a record that passes the
  // new one. The ID is read once from the current order, so after a change of order this has to be
  // called again.
  plo.SetFiltered(false);
  plo.SetFilter("ID=" + std::to_string(module_->hdsPlatID->AsInteger()));
  plo.SetFiltered(true);
  plo.First();
}

void PrintWorkspace::SetSetting(const std::string& field, const std::string& value) {
  module_->hdsSet.Edit();
  module_->hdsSet.FieldByName(field)->SetAsString(value);
  module_->hdsSet.Post();
}

}  // namespace orvex::test
