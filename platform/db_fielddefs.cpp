// Field and index definition lists, and the name helpers they share.
#include "platform/db_fielddefs.h"

#include "platform/blanks.h"

namespace orvex {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::vector<std::string> SplitNames(std::string_view list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string_view::npos) end = list.size();
    std::string_view item = list.substr(start, end - start);
    item = Trim(item);
    if (!item.empty()) names.emplace_back(item);
    start = end + 1;
  }
  return names;
}

}  // namespace orvex

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
  TFieldDef def;
  def.Name = name;
  def.DataType = type;
  def.Size = size;
  def.Required = required;
  def.FieldNo = Count() + 1;
  defs_.push_back(def);
  return defs_.back();
}

int TFieldDefs::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    if (orvex::SameName(defs_[static_cast<std::size_t>(i)].Name, name)) return i;
  }
  return -1;
}

const TFieldDef& TFieldDefs::Find(const std::string& name) const {
  const int i = IndexOf(name);
  if (i < 0) orvex::dbmsg::DatabaseError(orvex::dbmsg::kFieldNotFound, {name});
  return defs_[static_cast<std::size_t>(i)];
}

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options) {
  TIndexDef def;
  def.Name = name;
  def.Fields = fields;
  def.Options = options;
  defs_.push_back(def);
  return defs_.back();
}

int TIndexDefs::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    if (orvex::SameName(defs_[static_cast<std::size_t>(i)].Name, name)) return i;
  }
  return -1;
}

const TIndexDef& TIndexDefs::Find(const std::string& name) const {
  const int i = IndexOf(name);
  if (i < 0) orvex::dbmsg::DatabaseError("Index '%s' not found", {name});
  return defs_[static_cast<std::size_t>(i)];
}
