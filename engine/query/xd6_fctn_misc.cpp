// Built-in functions on dates, the logical choice IIF, and the functions that
// compare values of any type: BETWEEN, INLIST, MAX, MIN, EMPTY and DESCEND.
//
// Dates are day numbers held as doubles (xd6_date.h): 0 is the empty date of
// a blank field, 1e100 (kEmptyDate) the empty date CTOD('') yields; both
// print as blanks.
//
// Ordering of two values of one type (BETWEEN, MAX, MIN): numbers and dates
// by value, texts by unsigned bytes (a prefix before the longer text), false
// before true.
#include <string>
#include <string_view>

#include "engine/query/xd6_fctn.h"
#include "engine/storage/xd6_date.h"
#include "platform/blanks.h"

namespace {

// DESCEND's mirror for day numbers.
constexpr double kDescendDateBase = 5231808;

bool IsTextType(TxdExpType type) {
  return type == TxdExpType::Text || type == TxdExpType::Memo;
}

int Sign(double d) {
  return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// a against b, both of type `type`.
int CompareValues(TxdExpType type, const orvex::ExpValue& a, const orvex::ExpValue& b) {
  if (orvex::IsNumericType(type)) return Sign(a.Number() - b.Number());
  if (type == TxdExpType::Boolean) return static_cast<int>(a.Boolean()) - static_cast<int>(b.Boolean());
  if (IsTextType(type)) return Sign(a.Text().compare(b.Text()));
  return 0;
}

// INLIST's equality: texts byte for byte, numbers and dates by value,
// logical values; values of different kinds are never equal.
bool ValuesEqual(TxdExpType typeA, std::string_view textA, const orvex::ExpValue& a, TxdExpType typeB,
                 const orvex::ExpValue& b) {
  if (IsTextType(typeA) && IsTextType(typeB)) return textA == b.Text();
  if (orvex::IsNumericType(typeA) && orvex::IsNumericType(typeB)) return a.Number() == b.Number();
  if (typeA == TxdExpType::Boolean && typeB == TxdExpType::Boolean) return a.Boolean() == b.Boolean();
  return false;
}

bool IsEmptyDate(double day) {
  return day == 0 || day == orvex::kEmptyDate;
}

// An argument that must be there, of any type.
TxdExpType RequiredAny(TxdExpFunction& node, int index) {
  const TxdExpType type = ArgValue(node, index, node.ArgSlot(index), TxdExpType::Any);
  if (type == TxdExpType::Empty) {
    orvex::RaiseExpression("%s needed for Argument %d of %s",
                           {orvex::ExpTypeName(TxdExpType::Any), index + 1, node.Function()->GetName()});
  }
  return type;
}

void ReturnBoolean(orvex::ExpValue& value, TxdExpType& type, bool b) {
  value.SetBoolean(b);
  type = TxdExpType::Boolean;
}

void ReturnText(orvex::ExpValue& value, TxdExpType& type, const std::string& text) {
  value.SetText(text);
  type = TxdExpType::Text;
}

// "yyyymmdd" of a day number, 8 blanks for the empty date; days outside the
// years 1 to 9999 (refused by TextDateArg) take the general conversion.
void StorageTextInto(std::string& out, int day) {
  int y = 0, m = 0, d = 0;
  DBFDate().DecodeDay(day, y, m, d);
  if (day <= 0 || y < 0 || y > 9999) {
    out = DBFDate().ToStorageText(day);
    return;
  }
  out.resize(8);
  const int parts[3][2] = {{y, 4}, {m, 2}, {d, 2}};
  std::size_t end = 0;
  for (const auto& [number, width] : parts) {
    end += static_cast<std::size_t>(width);
    int rest = number;
    for (std::size_t i = end; i > end - static_cast<std::size_t>(width); --i) {
      out[i - 1] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    }
  }
}

// The day of a date argument that DTOS and DTOC turn into text: the empty
// date (0), or a day of the years 1 to 9999; any other day number (reached
// by date arithmetic) has no text of the date's width and is refused.
int TextDateArg(TxdExpFunction& node, const char* function) {
  const int day = orvex::DayOf(orvex::DateArg(node, 0));
  if (day != 0 && !orvex::IsCalendarDay(day)) {
    orvex::RaiseArgumentRange(function, "a date of the years 1 to 9999");
  }
  return day;
}

// Eight digits that are no calendar date.
bool IsImpossibleStorageDate(std::string_view text) {
  const std::string_view t = orvex::TrimRight(text);
  if (t.size() != 8) return false;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
  }
  const auto digits = [&](std::size_t from, std::size_t count) {
    int v = 0;
    for (std::size_t i = from; i < from + count; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  return !orvex::IsValidYMD(digits(0, 4), digits(4, 2), digits(6, 2));
}

}  // namespace

// '' is the empty-date value; blanks and 00000000 the blank date (0);
// eight digits yyyymmdd (0 when impossible); else the short date format.
void TxdUDFCTOD::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const std::string_view text = orvex::TextArg(node, 0);
  double day = orvex::kEmptyDate;
  if (!text.empty()) day = IsImpossibleStorageDate(text) ? 0 : DBFDate().FromText(text);
  value.SetNumber(day);
  type = TxdExpType::Date;
}

void TxdUDFDate::Evaluate(TxdExpFunction&, orvex::ExpValue& value, TxdExpType& type) {
  value.SetNumber(DBFDate().TodayDay());
  type = TxdExpType::Date;
}

void TxdUDFDOW::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  value.SetNumber(DBFDate().WeekDay(orvex::DayOf(orvex::DateArg(node, 0))));
  type = TxdExpType::Number;
}

void TxdUDFDTOC::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const int day = TextDateArg(node, "DTOC");
  double form = 0;
  const bool storage = orvex::OptionalNumber(node, 1, form) && orvex::RoundedOf(form) == 1;
  ReturnText(value, type, storage ? DBFDate().ToStorageText(day) : DBFDate().ToDisplayText(day));
}

// Index keys call this once per record: the digits go straight into the
// result's store.
void TxdUDFDTOS::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  StorageTextInto(value.Store(), TextDateArg(node, "DTOS"));
  value.UseStore();
  type = TxdExpType::Text;
}

void TxdUDFDescend::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  orvex::ExpValue& slot = node.ArgSlot(0);
  const TxdExpType got = ArgValue(node, 0, slot, TxdExpType::Any);
  if (got == TxdExpType::Date) {
    const double d = slot.Number();
    value.SetNumber(d == orvex::kEmptyDate ? d : kDescendDateBase - d);
    type = got;
  } else if (orvex::IsNumericType(got)) {
    const double n = slot.Number();
    value.SetNumber(n == 0 ? 0.0 : -n);
    type = got;
  } else if (got == TxdExpType::Text) {
    const std::string_view text = slot.Text();
    std::string& out = value.Store();
    out.resize(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      out[i] = static_cast<char>((256 - static_cast<unsigned char>(text[i])) & 0xFF);
    }
    value.UseStore();
    type = got;
  } else if (got == TxdExpType::Boolean) {
    ReturnBoolean(value, type, !slot.Boolean());
  } else {
    ReturnBoolean(value, type, false);
  }
}

void TxdUDFEmpty::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  orvex::ExpValue& slot = node.ArgSlot(0);
  const TxdExpType got = ArgValue(node, 0, slot, TxdExpType::Any);
  bool empty = false;
  if (got == TxdExpType::Date) {
    empty = IsEmptyDate(slot.Number());
  } else if (orvex::IsNumericType(got)) {
    empty = slot.Number() == 0;
  } else if (IsTextType(got)) {
    empty = orvex::TrimRight(slot.Text()).empty();
  } else if (got == TxdExpType::Boolean) {
    empty = !slot.Boolean();
  }
  ReturnBoolean(value, type, empty);
}

// Only the chosen argument is evaluated.
void TxdUDFIIF::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const int chosen = orvex::BooleanArg(node, 0) ? 1 : 2;
  orvex::ExpValue& slot = node.ArgSlot(chosen);
  type = ArgValue(node, chosen, slot, TxdExpType::Any);
  if (type == TxdExpType::Empty) {
    value.SetNull();
    return;
  }
  value.Borrow(slot);
}

// The candidates are evaluated in order until one matches.
void TxdUDFInlist::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  orvex::ExpValue& subject = node.ArgSlot(0);
  const TxdExpType subjectType = ArgValue(node, 0, subject, TxdExpType::Any);
  bool found = false;
  if (subjectType != TxdExpType::Empty) {
    const std::string_view subjectText = orvex::TrimRight(subject.Text());
    for (int i = 1; i < node.ArgCount() && !found; ++i) {
      orvex::ExpValue& candidate = node.ArgSlot(i);
      const TxdExpType candidateType = ArgValue(node, i, candidate, TxdExpType::Any);
      found = ValuesEqual(subjectType, subjectText, subject, candidateType, candidate);
    }
  }
  ReturnBoolean(value, type, found);
}

// lo <= x <= hi; lo and hi must agree with the type of x.
void TxdUDFBetween::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  const TxdExpType subjectType = RequiredAny(node, 0);
  ArgValue(node, 1, node.ArgSlot(1), subjectType);
  ArgValue(node, 2, node.ArgSlot(2), subjectType);
  const orvex::ExpValue& x = node.ArgSlot(0);
  const bool inside = CompareValues(subjectType, node.ArgSlot(1), x) <= 0 &&
                      CompareValues(subjectType, x, node.ArgSlot(2)) <= 0;
  ReturnBoolean(value, type, inside);
}

// Every argument is evaluated; the earliest of equal extremes wins.
void orvex::ExtremeFunction::Evaluate(TxdExpFunction& node, orvex::ExpValue& value, TxdExpType& type) {
  if (node.ArgCount() == 0) orvex::RaiseExpression("A value is required for %s", {MessageName()});
  const TxdExpType first = ArgValue(node, 0, node.ArgSlot(0), TxdExpType::Any);
  int best = 0;
  for (int i = 1; i < node.ArgCount(); ++i) {
    if (ArgValue(node, i, node.ArgSlot(i), TxdExpType::Any) != first) {
      orvex::RaiseExpression("All arguments for %s must be of the same type", {MessageName()});
    }
    if (Replaces(CompareValues(first, node.ArgSlot(i), node.ArgSlot(best)))) best = i;
  }
  value.Borrow(node.ArgSlot(best));
  type = first;
}
