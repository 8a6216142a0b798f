// The work of one expression-fuzzer input (see expr_case.h) and the table it
// runs against.
//
// The table, made once per process in ScratchDir()/expr and held open:
//
//   PLAT.DBF, FoxPro 2 (0xF5) with an FPT memo, stored in code page 866
//     NAME C20, DNAME C300 (length byte + 256 x decimals byte), SUMMA N15.2,
//     NOMPL N6, KURS F12.4, DATEPL D, FLAG L, NOTE M, and INN C12, BIK C9,
//     ACCOUNT C20, DATECR D, so that the key expressions of the fixture CDX
//     files (the seeds) resolve
//   1  Cyrillic CP866 name, a CP1251 name, an amount, 2005-02-01, T, a memo
//      with CR LF
//   2  blank record (blank date, empty memo)
//   3  wildcard and quote characters, negative numbers, 1900-01-01, a memo
//      with a zero byte inside
//   4  control and 0xFF bytes, a full-width DNAME, the largest amounts,
//      9999-12-31, a 3000-byte memo, deleted
//   5  leading blanks, 0001-01-01, a tiny amount
//
// Another case of the same process may empty the scratch directory; the
// table is made again when its file is gone.
#include "fuzz/expr_case.h"

#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/query/xd6_dbsy.h"
#include "engine/query/xd6_sql.h"
#include "engine/storage/xd6_create.h"
#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_tool.h"
#include "fuzz/fuzz_support.h"
#include "platform/codepage.h"
#include "platform/errors.h"

namespace orvex::fuzz {
namespace {

// Longer inputs (twice the longest text result the engine makes) add nothing
// a shorter one cannot reach and only slow the run down.
constexpr std::size_t kMaxInput = std::size_t{1} << 21;

struct Row {
  std::string name;
  std::string dname;
  double summa;
  double nompl;
  double kurs;
  int day;
  bool flag;
  std::string note;
  bool deleted;
};

std::vector<Row> Rows() {
  std::string controls(20, '\0');
  for (std::size_t i = 0; i < controls.size(); ++i) controls[i] = static_cast<char>(i % 2 ? 0xFF : i + 1);
  std::string zeroInside = "before";
  zeroInside += '\0';
  zeroInside += "after";
  std::string longMemo;
  for (int i = 0; i < 1500; ++i) longMemo += Utf8ToCp866("Ж");
  return {
      {Utf8ToCp866("ИВАНОВ ИВАН ё"), Utf8ToCp1251("ООО «Ромашка» ё"), 1234.56, 12, 0.0001,
       DayFromYMD(2005, 2, 1), true, Utf8ToCp866("Оплата по счёту\r\nN 12"), false},
      {"", "", 0, 0, 0, 0, false, "", false},
      {"ab*?[]'\"{}()", "", -0.01, -99999, -99999.9999, DayFromYMD(1900, 1, 1), false, zeroInside, false},
      {controls, std::string(300, 'W'), 999999999999.99, 999999, 9999999.9999, DayFromYMD(9999, 12, 31), true,
       longMemo, true},
      {"  leading", Utf8ToCp866("  Пётр"), 0.005, 0, 1e-4, DayFromYMD(1, 1, 1), false, "x", false},
  };
}

std::string TablePath() {
  return ScratchDir() + "/expr/plat.dbf";
}

std::unique_ptr<XDO_dBHandler> MakeTable() {
  const std::string path = TablePath();
  std::filesystem::remove_all(ScratchDir() + "/expr");
  std::filesystem::create_directories(ScratchDir() + "/expr");
  CreateOptions options;
  options.Version = 0xF5;
  CreateTable(path,
              {{"NAME", 'C', 20},
               {"DNAME", 'C', 300},
               {"SUMMA", 'N', 15, 2},
               {"NOMPL", 'N', 6},
               {"KURS", 'F', 12, 4},
               {"DATEPL", 'D'},
               {"FLAG", 'L'},
               {"NOTE", 'M'},
               {"INN", 'C', 12},
               {"BIK", 'C', 9},
               {"ACCOUNT", 'C', 20},
               {"DATECR", 'D'}},
              options);
  auto table = std::make_unique<XDO_dBHandler>(path, true, true);
  for (const Row& r : Rows()) {
    table->BlankRecord();
    table->SetRawByName("NAME", r.name);
    table->SetRawByName("DNAME", r.dname);
    table->SetNumberByName("SUMMA", r.summa);
    table->SetNumberByName("NOMPL", r.nompl);
    table->SetNumberByName("KURS", r.kurs);
    table->SetDateByName("DATEPL", r.day);
    table->SetLogicalByName("FLAG", r.flag);
    table->SetRawByName("INN", r.name.substr(0, 12));
    table->SetRawByName("BIK", r.dname.substr(0, 9));
    table->SetDateByName("DATECR", r.day > 0 ? r.day : DayFromYMD(2000, 2, 29));
    if (!r.note.empty()) table->WriteMemo(table->FieldNumber("NOTE"), r.note.data(), r.note.size());
    table->Append();
    if (r.deleted) table->DeleteRecord();
  }
  table->SetOemTranslate(true);
  table->UseDeleted = true;
  // The memo file opens on first use: open it now, while it is there.
  table->GoTo(1);
  table->MemoSize(table->FieldNumber("NOTE"));
  return table;
}

XDO_dBHandler& Table() {
  static std::unique_ptr<XDO_dBHandler> table;
  if (!table || !std::filesystem::exists(TablePath())) {
    table.reset();
    table = MakeTable();
  }
  return *table;
}

// Reads every byte a result holds, so that a view into freed or foreign
// memory shows up under the sanitizers.
volatile unsigned sink = 0;

void Consume(std::string_view bytes) {
  unsigned sum = 0;
  for (char c : bytes) sum = sum * 31 + static_cast<unsigned char>(c);
  sink = sink + sum;
}

// What every result must be, whatever the text: a number that is finite
// (the table holds no binary fields, so only an arithmetic fault could make
// one that is not, and faults raise errors), and a text no longer than the
// engine's limit. A breach is a fault of the engine and surfaces.
void CheckResult(TxdExpType type, const ExpValue& value) {
  if (value.kind() == ExpValue::Kind::Number && !std::isfinite(value.Number())) {
    throw std::logic_error("a number result is not finite");
  }
  if (value.Text().size() > kMaxTextResult) throw std::logic_error("a text result is over the limit");
  if (type == TxdExpType::Boolean && value.kind() != ExpValue::Kind::Boolean) {
    throw std::logic_error("a logical result holds no logical value");
  }
}

void ConsumeValue(TxdExpType type, const ExpValue& value) {
  CheckResult(type, value);
  Consume(value.Text());
  sink = sink + static_cast<unsigned>(type) + (value.Boolean() ? 1u : 0u);
  const double n = value.Number();
  sink = sink + (n == n ? 1u : 0u);
}

// Reads a stored result in every form, as index keys and callers do.
void ConsumeVariant(const TxdVariant& v) {
  Consume(v.AsText());
  try {
    const double n = v.AsNumber();
    sink = sink + (n == n ? 1u : 0u);
  } catch (const Error&) {
  }
  try {
    sink = sink + static_cast<unsigned>(v.AsDate());
  } catch (const Error&) {
  }
  sink = sink + (v.AsLogical() ? 1u : 0u);
  TxdVariant upper(v);
  upper.ToUpper();
  upper.PadTo(v.AsText().size() + 3);
  Consume(upper.AsText());
}

void EvaluateOnEveryRecord(XDO_dBHandler& table, TxdExpHandler& expression) {
  for (int rec = 1; rec <= table.RecordCount(); ++rec) {
    table.GoTo(rec);
    try {
      ExpValue value;
      ConsumeValue(expression.Evaluate(value), value);
    } catch (const Error&) {
    }
    try {
      TxdVariant stored;
      expression.EvaluateTo(stored);
      ConsumeVariant(stored);
    } catch (const Error&) {
    }
  }
}

void Inspect(const TxdExpHandler& expression) {
  Consume(expression.GetExpressionText());
  Consume(expression.GetFieldNames(TxdUserDefFieldVar::kKindTableField));
  Consume(expression.GetFieldNames(16));
  sink = sink + static_cast<unsigned>(expression.OperandCount());
}

void BuildAndEvaluate(XDO_dBHandler& table, std::string_view text, bool caseInsensitive,
                      bool partialCompare) {
  TxdExpHandler expression(table.ExpLink());
  expression.CaseInsensitive = caseInsensitive;
  expression.PartialCompare = partialCompare;
  try {
    expression.SetExpression(text);
  } catch (const Error&) {
    // A failed build leaves no tree; the handler must still answer.
    Inspect(expression);
    return;
  }
  Inspect(expression);
  EvaluateOnEveryRecord(table, expression);
}

void UseAsFilter(XDO_dBHandler& table, std::string_view text) {
  try {
    table.SetFilter(text, false, true);
    table.SetFilterActive(true);
    int steps = 0;
    for (table.GoTo(XDO_dBaseFld::kFirst); !table.Eof() && !table.Bof() && steps <= table.RecordCount();
         table.GoTo(XDO_dBaseFld::kNext)) {
      ++steps;
    }
    sink = sink + static_cast<unsigned>(steps);
  } catch (const Error&) {
  }
  table.SetFilterActive(false);
  table.SetFilter("", false, true);
}

}  // namespace

void RunExprCase(const std::uint8_t* data, std::size_t size) {
  if (size > kMaxInput) return;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  XDO_dBHandler& table = Table();
  BuildAndEvaluate(table, text, false, true);
  BuildAndEvaluate(table, text, true, false);
  UseAsFilter(table, text);
}

}  // namespace orvex::fuzz
