// A small reader of client-bank exchange files for the tests, written from
// the file's description and sharing nothing with the writer: it splits the
// bytes at CR LF, finds the code page from the "Кодировка" line, and collects
// the header, the account blocks and the document blocks as key/value lists.
// Anything out of shape (a bare CR or LF, a missing end line, a line outside
// a block, a key twice in one block) is reported in problem.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"

namespace orvex::test {

struct ExchangeBlock {
  std::string kind;  // the value of "СекцияДокумент=" ("" for account blocks)
  std::vector<std::pair<std::string, std::string>> values;

  std::optional<std::string> Get(const std::string& key) const {
    for (const auto& [k, v] : values) {
      if (k == key) return v;
    }
    return std::nullopt;
  }
  bool Has(const std::string& key) const { return Get(key).has_value(); }
  std::vector<std::string> All(const std::string& key) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : values) {
      if (k == key) out.push_back(v);
    }
    return out;
  }
};

struct ExchangeFileRead {
  std::string codePage;  // "Windows" or "DOS"
  ExchangeBlock header;
  std::vector<ExchangeBlock> accounts;
  std::vector<ExchangeBlock> documents;
  std::string problem;  // empty when the file is well formed
};

inline ExchangeFileRead ReadExchangeFile(const std::string& bytes) {
  ExchangeFileRead r;
  // Lines, each ended by CR LF.
  std::vector<std::string> raw;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      r.problem = "the last line has no CR LF";
      return r;
    }
    raw.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  for (const std::string& line : raw) {
    if (line.find_first_of("\r\n") != std::string::npos) {
      r.problem = "a bare CR or LF inside a line";
      return r;
    }
  }
  // The code page is the one that reads the header's line as "Кодировка=...".
  for (const std::string& line : raw) {
    if (line == Utf8ToCp1251("Кодировка=Windows")) r.codePage = "Windows";
    if (line == Utf8ToCp866("Кодировка=DOS")) r.codePage = "DOS";
  }
  if (r.codePage.empty()) {
    r.problem = "no code page line";
    return r;
  }
  std::vector<std::string> lines;
  for (const std::string& line : raw) {
    lines.push_back(r.codePage == "DOS" ? Cp866ToUtf8(line) : Cp1251ToUtf8(line));
  }
  if (lines.empty() || lines.front() != "1CClientBankExchange") {
    r.problem = "the first line is not 1CClientBankExchange";
    return r;
  }
  if (lines.back() != "КонецФайла") {
    r.problem = "the last line is not КонецФайла";
    return r;
  }
  ExchangeBlock* block = &r.header;
  enum class In { Header, Account, Document } in = In::Header;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t eq = line.find('=');
    const std::string key = eq == std::string::npos ? line : line.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
    if (line == "СекцияРасчСчет" && in != In::Document) {
      r.accounts.emplace_back();
      block = &r.accounts.back();
      in = In::Account;
    } else if (line == "КонецРасчСчет" && in == In::Account) {
      block = nullptr;
      in = In::Header;
    } else if (key == "СекцияДокумент" && eq != std::string::npos && in != In::Document) {
      r.documents.push_back({value, {}});
      block = &r.documents.back();
      in = In::Document;
    } else if (line == "КонецДокумента" && in == In::Document) {
      block = nullptr;
      in = In::Header;
    } else if (eq == std::string::npos || block == nullptr) {
      // Keys belong to the header or to a block; none come between blocks.
      r.problem = "line " + std::to_string(i + 1) + " out of place: " + line;
      return r;
    } else if (block->Has(key) && key != "РасчСчет" && key != "Документ") {
      r.problem = "key twice in one block: " + key;
      return r;
    } else {
      block->values.emplace_back(key, value);
    }
  }
  if (in != In::Header) r.problem = "a block is not closed";
  return r;
}

}  // namespace orvex::test
