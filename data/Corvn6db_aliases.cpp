// The database alias list of the record sets and the small INI reader it is
// loaded with. The list is filled once when the program starts, from the
// [Alias] section of corvane.cfg in the configuration directory; record sets
// add name=name entries for names they are given that have no alias.
#include <cstdlib>
#include <fstream>

#include "data/Corvn6db.h"
#include "platform/blanks.h"
#include "platform/db_fielddefs.h"

namespace orvex {

namespace {

// Loads the list before main runs, as the unit did when the program started.
struct AliasLoader {
  AliasLoader() { LoadAliases(); }
} const aliasLoader;

}  // namespace

std::string AliasList::Value(const std::string& name) const {
  for (const auto& [key, value] : entries_) {
    if (SameName(key, name)) return value;
  }
  return "";
}

AliasList& DatabaseAliases() {
  static AliasList list;
  return list;
}

std::string ConfigDirectory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config";
}

std::vector<std::pair<std::string, std::string>> ReadIniSection(const std::string& fileName,
                                                                const std::string& section) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return entries;
  bool inSection = false;
  std::string line;
  while (std::getline(in, line)) {
    // Lines of a text file: a CR of a CR LF line end and tabs are trimmed too.
    const std::string text(Trim(line, IsAsciiSpace));
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    if (text.front() == '[') {
      const std::size_t close = text.find(']');
      inSection =
          close != std::string::npos && SameName(Trim(text.substr(1, close - 1), IsAsciiSpace), section);
      continue;
    }
    if (!inSection) continue;
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) continue;
    std::string name(Trim(text.substr(0, eq), IsAsciiSpace));
    if (!name.empty())
      entries.emplace_back(std::move(name), std::string(Trim(text.substr(eq + 1), IsAsciiSpace)));
  }
  return entries;
}

void LoadAliases() {
  AliasList& list = DatabaseAliases();
  list.Clear();
  std::string dir = ConfigDirectory();
  if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += '/';
  for (auto& [name, value] : ReadIniSection(dir + "corvane.cfg", "Alias")) list.Add(name, value);
}

// --- TCVStringList ---

void TCVStringList::Add(const std::string& s) {
  items_.push_back(s);
  Changed();
}

void TCVStringList::Delete(int i) {
  items_.erase(items_.begin() + i);
  Changed();
}

void TCVStringList::Set(int i, const std::string& s) {
  items_.at(static_cast<std::size_t>(i)) = s;
  Changed();
}

void TCVStringList::Clear() {
  items_.clear();
  Changed();
}

}  // namespace orvex
