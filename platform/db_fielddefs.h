// Field and index definitions: what a data set's storage says its records
// hold (name, type, size, position) and which orders it offers. The data set
// fills FieldDefs when it opens (or when asked for the definitions while
// closed); fields bind to definitions by name.
//
// Invariant: FieldNo of the n-th definition is n (from 1), so it is the field's
// position in the stored record layout.
#pragma once

#include <string>
#include <vector>

#include "platform/db_common.h"

struct TFieldDef {
  std::string Name;
  TFieldType DataType = TFieldType::Unknown;
  int Size = 0;       // characters of a string field; 0 for fixed-size types
  int Precision = 0;  // decimals of a numeric field
  bool Required = false;
  int FieldNo = 0;
};

class TFieldDefs {
 public:
  // Appends a definition numbered after the last one.
  TFieldDef& Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
  void Clear() { defs_.clear(); }
  int Count() const { return static_cast<int>(defs_.size()); }
  const TFieldDef& operator[](int i) const { return defs_.at(static_cast<std::size_t>(i)); }
  // Case-insensitive; -1 when absent.
  int IndexOf(const std::string& name) const;
  // "Field '%s' not found" when absent.
  const TFieldDef& Find(const std::string& name) const;

 private:
  std::vector<TFieldDef> defs_;
};

struct TIndexOptions {
  bool Primary = false;
  bool Unique = false;
  bool Descending = false;
  bool CaseInsensitive = false;
  bool Expression = false;  // the key is an expression, not a field list
};

struct TIndexDef {
  std::string Name;
  std::string Fields;  // field names separated by ";"
  std::string Expression;
  TIndexOptions Options;
};

class TIndexDefs {
 public:
  TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options = {});
  void Clear() { defs_.clear(); }
  int Count() const { return static_cast<int>(defs_.size()); }
  const TIndexDef& operator[](int i) const { return defs_.at(static_cast<std::size_t>(i)); }
  TIndexDef& operator[](int i) { return defs_.at(static_cast<std::size_t>(i)); }
  int IndexOf(const std::string& name) const;  // case-insensitive; -1 when absent
  // "Index '%s' not found" when absent.
  const TIndexDef& Find(const std::string& name) const;

 private:
  std::vector<TIndexDef> defs_;
};

namespace orvex {
// ASCII case-insensitive equality of names (field and index names are Latin).
bool SameName(std::string_view a, std::string_view b);
// Splits a ";"-separated list, trimming blanks and dropping empty entries.
std::vector<std::string> SplitNames(std::string_view list);
}  // namespace orvex
