// orvex-dbf tags FILE and keys FILE TAG: the tags of the table's production
// index and the keys of one tag.
//
// tags prints one line per tag in the index file's tag order:
//
//   tag INN key: INN for: !DELETED() type: C length: 12 unique: no descending: no root: 1536
//
//   item         meaning
//   tag          the tag name
//   key, for     the key and FOR expressions as stored (read as CP866); for:
//                is followed by nothing when the tag has no FOR condition
//   type         C, N or D, the type of the key expression's value; ? when
//                this program cannot evaluate the expression
//   length       the key length in bytes
//   unique       yes or no
//   descending   yes or no
//   root         the position of the tag's root node in the index file
//
// A table without a production index prints nothing.
//
// keys prints every key of the tag, one line each, in the order the tag is
// walked from its first key to its last (a descending tag from its highest
// key), keys of deleted records included:
//
//   <record number> TAB <key in upper-case hexadecimal>
//
// Character keys lose their trailing blanks (a blank key prints nothing after
// the tab); numeric and date keys print their 8 stored bytes.
#include <string>
#include <vector>

#include "engine/storage/xd6_cdx.h"
#include "engine/storage/xd6_dbf.h"
#include "platform/codepage.h"
#include "platform/errors.h"
#include "tools/dbf_common.h"
#include "tools/dbf_index.h"

namespace orvex::tools {

namespace {

std::string YesNo(bool value) {
  return value ? "yes" : "no";
}

// The key type, or "?" when the key expression cannot be evaluated here (an
// unknown function, a field the table does not have).
std::string KeyTypeText(XDobjCDXTag& tag) {
  try {
    tag.EnsureKeyType();
  } catch (const orvex::Error&) {
    return "?";
  }
  return std::string(1, tag.KeyType());
}

std::string TagLine(XDobjCDXTag& tag) {
  return "tag " + StoredToUtf8(tag.Name(), CodePage::Oem) +
         " key: " + StoredToUtf8(tag.KeyExpression(), CodePage::Oem) +
         " for: " + StoredToUtf8(tag.HasFor() ? tag.ForExpression() : std::string(), CodePage::Oem) +
         " type: " + KeyTypeText(tag) + " length: " + std::to_string(tag.KeyLength()) +
         " unique: " + YesNo(tag.Unique()) + " descending: " + YesNo(tag.Descending()) +
         " root: " + std::to_string(tag.RootPosition());
}

}  // namespace

int RunTags(const std::vector<std::string>& args, Output& out) {
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-')
    throw UsageError("tags takes exactly one FILE");
  IndexedTable t = OpenIndexedForReading(args[0]);
  RequireIntact(t);
  if (!t.index) return 0;
  for (std::size_t i = 0; i < t.index->TagCount(); ++i) out.Line(TagLine(*t.index->CdxTag(i)));
  out.Flush();
  return 0;
}

int RunKeys(const std::vector<std::string>& args, Output& out) {
  if (args.size() != 2 || args[0].empty() || args[0][0] == '-' || args[1].empty())
    throw UsageError("keys takes exactly one FILE and one TAG");
  IndexedTable t = OpenIndexedForReading(args[0]);
  RequireIntact(t);
  XDobjCDXTag& tag = RequireTag(t.index.get(), orvex::Utf8ToCp866(args[1]));
  ForEachKey(tag, [&](const XDobjIndexKeyData& key) {
    out.Line(std::to_string(key.RecNo) + "\t" + KeyHex(tag, key));
  });
  out.Flush();
  return 0;
}

}  // namespace orvex::tools
