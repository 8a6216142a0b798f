// The tables of the widget tests.
#include "tests/platform/widgets/widgets_fixture.h"

namespace orvex::test {

// Fills in-memory data sets with predictable rows but does not open them, so a test opens the set
// when it is ready.
NumberedTable::NumberedTable(int count)
    : set({{"NUM", TFieldType::Integer, 0},
           {"NAME", TFieldType::String, 30},
           {"DONE", TFieldType::Boolean, 0},
           {"CODE", TFieldType::String, 4},
           {"NOTE", TFieldType::Memo, 0}}) {
  for (int n = 1; n <= count; ++n) {
    // n = 4 gives "name 4", false, "C1" and an empty memo.
    set.LoadRow({n, "name " + std::to_string(n), n % 2 == 1, "C" + std::to_string(n % 3), {}});
  }
}

CodeList::CodeList() : set({{"VALUE", TFieldType::String, 4}, {"NAME", TFieldType::String, 30}}) {
  set.LoadRow({"C0", "zero"});
  set.LoadRow({"C1", "one"});
  set.LoadRow({"C2", "two"});
}

}  // namespace orvex::test
