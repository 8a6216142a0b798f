// The database alias list of the record sets and the small INI reader it is
// loaded with. The list is filled once when the program starts, from the
// [Alias] section of corvane.cfg in the configuration directory; record sets
// add name=name entries for names they are given that have no alias.
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "data/Corvn6db.h"
#include "platform/db_fielddefs.h"

namespace orvex {

namespace {

std::string Trimmed(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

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
    const std::string text = Trimmed(line);
    if (text.empty() || text[0] == ';' || text[0] == '#') continue;
    if (text.front() == '[') {
      const std::size_t close = text.find(']');
      inSection = close != std::string::npos && SameName(Trimmed(text.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection) continue;
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) continue;
    std::string name = Trimmed(text.substr(0, eq));
    if (!name.empty()) entries.emplace_back(std::move(name), Trimmed(text.substr(eq + 1)));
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
