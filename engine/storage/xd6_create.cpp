// Creating new tables and their empty memo files; the layouts are described
// in xd6_create.h.
#include "engine/storage/xd6_create.h"

#include <cstdio>
#include <set>

#include "engine/storage/xd6_date.h"
#include "engine/storage/xd6_dbf.h"
#include "engine/storage/xd6_disk.h"
#include "engine/storage/xd6_error.h"
#include "engine/storage/xd6_memo.h"
#include "platform/scope_guard.h"
#include "platform/sysutils.h"

namespace orvex {

namespace {

constexpr int kMaxNameLength = 10;
constexpr int kMaxNumericLength = 20;
constexpr int kMaxRecordLength = 65535;
constexpr int kMaxHeaderLength = 65535;
constexpr int kFptHeaderBytes = 512;
constexpr int kDbtBlockSize = 512;
constexpr int kMaxFptBlockSize = 65535;

// True for the two versions whose descriptors carry a field offset and which may hold G fields.
bool IsFoxPro(std::uint8_t version) {
  return version == kVersionVisualFox || version == kVersionFoxMemo;
}

// A field of either type makes a Visual FoxPro table need a memo file; the other versions decide
// that by version alone.
bool IsMemoType(char type) {
  return type == 'M' || type == 'G';
}

// Every refusal to create a table ends here as an exception, so the checks that call it need no
// return value and the code after them can count on a valid definition.
[[noreturn]] void Fail(const std::string& table, const std::string& reason) {
  throw ECorvaneError(Format("Cannot create table %s: %s", {table, reason}));
}

std::string VersionText(std::uint8_t version) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(version));
  return text;
}

// The types a version stores, and the fixed length of each fixed-size type
// (0 for the types whose length the caller chooses).
bool TypeAllowed(std::uint8_t version, char type) {
  switch (type) {
    case 'C':
    case 'N':
    case 'F':
    case 'D':
    case 'L':
      return true;
    case 'M':
      // Version 0x03 has no memo file, so it cannot store M fields; the memo variant of the same
      // format can.
      return version != kVersionDBase3;
    case 'G':
      return IsFoxPro(version);
    case 'I':
    case 'B':
    case 'Y':
    case 'T':
      return version == kVersionVisualFox;
    default:
      return false;
  }
}

int FixedLength(std::uint8_t version, char type) {
  switch (type) {
    case 'D':
    case 'B':
    case 'Y':
    case 'T':
      return 8;
    case 'L':
      return 1;
    case 'I':
      return 4;
    case 'M':
    case 'G':
      // Visual FoxPro keeps the memo block number as a 4-byte binary integer, the older formats as
      // ten characters of text.
      return version == kVersionVisualFox ? 4 : 10;
    default:
      return 0;
  }
}

bool ValidName(const std::string& name) {
  // Ten characters is the longest name a descriptor holds, as its 11-byte name area ends with a
  // zero.
  if (name.empty() || name.size() > kMaxNameLength) return false;
  // The ranges are spelled out so that the result does not depend on the locale: accented letters
  // are refused under any setting.
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (!letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
  }
  return true;
}

std::string UpperName(const std::string& name) {
  std::string upper = name;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// A field as it goes into its descriptor.
struct Column {
  std::string Name;  // upper case
  char Type;
  int Length;
  int Decimals;
  // Position within the record. It stays 0 until CheckLayout, which knows the fields before this
  // one, sets it.
  int Offset;
};

// Validates one field by itself and returns it with its name in upper case and its length settled.
// Duplicate names and the record's total length need the other fields and are left to CheckLayout.
Column CheckField(const std::string& table, std::uint8_t version, const FieldSpec& field) {
  if (!ValidName(field.Name)) Fail(table, Format("field name \"%s\" is invalid", {field.Name}));
  Column c{UpperName(field.Name), field.Type, field.Length, field.Decimals, 0};
  if (!TypeAllowed(version, c.Type)) {
    Fail(table, Format("field %s: type %s is not stored by version %s",
                       {c.Name, std::string(1, c.Type), VersionText(version)}));
  }
  const int fixed = FixedLength(version, c.Type);
  if (fixed > 0) {
    // A length of 0 asks for the type's own length: a D field given as 0 becomes 8, one given as 8
    // is accepted, and one given as 10 is refused.
    if (c.Length == 0) c.Length = fixed;
    if (c.Length != fixed) Fail(table, Format("field %s: length %d is invalid", {c.Name, field.Length}));
    if (c.Decimals != 0) Fail(table, Format("field %s: decimals %d are invalid", {c.Name, field.Decimals}));
  } else if (c.Type == 'C') {
    // One byte of the record is kept for the deletion mark, hence the limit of 65534 for a
    // character field.
    if (c.Length < 1 || c.Length > kMaxRecordLength - 1) {
      Fail(table, Format("field %s: length %d is invalid", {c.Name, field.Length}));
    }
    if (c.Decimals != 0) Fail(table, Format("field %s: decimals %d are invalid", {c.Name, field.Decimals}));
  } else {  // N, F
    if (c.Length < 1 || c.Length > kMaxNumericLength) {
      Fail(table, Format("field %s: length %d is invalid", {c.Name, field.Length}));
    }
    // Decimals need room for the point and at least one digit before it: a length of 5 allows up
    // to 3 decimals, and a length of 1 or 2 allows only 0.
    if (c.Decimals < 0 || (c.Decimals > 0 && c.Decimals > c.Length - 2)) {
      Fail(table, Format("field %s: decimals %d are invalid", {c.Name, field.Decimals}));
    }
  }
  return c;
}

struct Layout {
  std::vector<Column> Columns;
  int HeaderLength = 0;
  int RecordLength = 0;
  bool HasMemoFile = false;
};

// Everything that can be wrong with a definition is checked here, before an image is built or a
// file touched. The image functions take the resulting Layout as valid and do not check again.
Layout CheckLayout(const std::string& table, const std::vector<FieldSpec>& fields,
                   const CreateOptions& options) {
  const std::uint8_t v = options.Version;
  if (v != kVersionDBase3 && v != kVersionVisualFox && v != kVersionDBase3Memo && v != kVersionFoxMemo) {
    Fail(table, Format("version %s is not supported", {VersionText(v)}));
  }
  if (fields.empty()) Fail(table, "a table needs at least one field");
  Layout layout;
  std::set<std::string> names;
  // Fields start at 1 because byte 0 of each record is the deletion mark. A C field of 10 and an N
  // field of 5 get the offsets 1 and 11 and a record length of 16.
  int offset = 1;
  bool memoFields = false;
  for (const FieldSpec& field : fields) {
    Column c = CheckField(table, v, field);
    // Compares the upper-case names, so "Name" and "NAME" count as the same field.
    if (!names.insert(c.Name).second) Fail(table, Format("field name %s occurs twice", {c.Name}));
    c.Offset = offset;
    offset += c.Length;
    if (offset > kMaxRecordLength + 1) Fail(table, "the record is longer than 65535 bytes");
    memoFields = memoFields || IsMemoType(c.Type);
    layout.Columns.push_back(c);
  }
  // Header, one descriptor per field, the terminator byte and, for Visual FoxPro, the back-link
  // area. With the format's 32-byte header and descriptors, two fields without a back link give 32
  // + 64 + 1 = 97.
  const long header = kHeaderSize + kDescriptorSize * static_cast<long>(fields.size()) + 1 +
                      (v == kVersionVisualFox ? kBackLinkSize : 0);
  if (header > kMaxHeaderLength) Fail(table, "too many fields");
  layout.HeaderLength = static_cast<int>(header);
  layout.RecordLength = offset;
  // The two memo versions promise a memo file by their version byte and get one even without a
  // memo field; Visual FoxPro gets one only when a field needs it.
  layout.HasMemoFile =
      v == kVersionDBase3Memo || v == kVersionFoxMemo || (v == kVersionVisualFox && memoFields);
  const bool fpt = v == kVersionFoxMemo || v == kVersionVisualFox;
  // The block size matters only for FPT files. MemoImage uses a fixed size for the dBASE III
  // format and ignores the option there.
  if (layout.HasMemoFile && fpt && (options.MemoBlockSize < 1 || options.MemoBlockSize > kMaxFptBlockSize)) {
    Fail(table, Format("memo block size %d is invalid", {options.MemoBlockSize}));
  }
  return layout;
}

void PutHeader(std::uint8_t* h, const Layout& layout, const CreateOptions& options) {
  const TxdDBFDate& dates = DBFDate();
  int year = 0, month = 0, day = 0;
  // A given day number is used as it stands and anything else means today, so a caller who needs
  // the same bytes on every run must set UpdateDay.
  dates.DecodeDay(options.UpdateDay > 0 ? options.UpdateDay : dates.TodayDay(), year, month, day);
  DbfHeader header;
  header.Version = options.Version;
  // The header has one byte for the year and keeps its last two digits: 2024 is stored as 24.
  header.UpdateYear = static_cast<std::uint8_t>(year % 100);
  header.UpdateMonth = static_cast<std::uint8_t>(month);
  header.UpdateDay = static_cast<std::uint8_t>(day);
  header.RecordCount = 0;
  header.HeaderLength = static_cast<std::uint16_t>(layout.HeaderLength);
  header.RecordLength = static_cast<std::uint16_t>(layout.RecordLength);
  std::uint8_t flags = options.StructuralIndex ? kFlagStructuralIndex : 0;
  // Only Visual FoxPro marks the memo file in the flags; the other versions show it by the version
  // byte.
  if (options.Version == kVersionVisualFox && layout.HasMemoFile) flags |= kFlagMemo;
  header.Flags = flags;
  header.LanguageDriver = options.LanguageDriver;
  header.EncodeTo(h);
}

void PutDescriptor(std::uint8_t* d, const Column& c, std::uint8_t version) {
  DbfFieldDescriptor descriptor;
  descriptor.SetName(c.Name);
  descriptor.Type = static_cast<std::uint8_t>(c.Type);
  // In the other versions the descriptor's offset keeps its default, and a reader derives
  // positions by adding up the lengths.
  if (IsFoxPro(version)) descriptor.Offset = static_cast<std::uint32_t>(c.Offset);
  descriptor.SetLengthAndDecimals(c.Length, c.Decimals);
  descriptor.EncodeTo(d);
}

std::vector<std::uint8_t> TableImage(const Layout& layout, const CreateOptions& options) {
  // One byte more than the header, for the end-of-file mark. Starting from zeros settles every
  // byte that is not written below.
  std::vector<std::uint8_t> image(static_cast<std::size_t>(layout.HeaderLength) + 1, 0);
  PutHeader(image.data(), layout, options);
  std::size_t at = kHeaderSize;
  for (const Column& c : layout.Columns) {
    PutDescriptor(image.data() + at, c, options.Version);
    at += kDescriptorSize;
  }
  image[at] = kHeaderTerminator;  // the back-link area of 0x30 that follows stays zero
  // The mark stands right after the header, where the first record would begin, because the table
  // has none yet.
  image[static_cast<std::size_t>(layout.HeaderLength)] = kEofMark;
  return image;
}

std::vector<std::uint8_t> MemoImage(const Layout& layout, const CreateOptions& options) {
  if (!layout.HasMemoFile) return {};
  // A dBASE III memo file begins with one header block, number 0, so the first free block is 1.
  if (options.Version == kVersionDBase3Memo) {
    std::vector<std::uint8_t> image(kDbtBlockSize, 0);
    DbtHeader header;
    header.NextFree = 1;
    header.EncodeTo(image.data());
    return image;
  }
  const int blockSize = options.MemoBlockSize;
  // The header's 512 bytes rounded up to whole blocks. A block size of 64 gives 8 blocks and a
  // 512-byte file; a size of 1000 gives 1 block and a 1000-byte file.
  const int nextFree = (kFptHeaderBytes + blockSize - 1) / blockSize;
  std::vector<std::uint8_t> image(static_cast<std::size_t>(nextFree) * static_cast<std::size_t>(blockSize),
                                  0);
  FptHeader header;
  header.NextFree = static_cast<std::uint32_t>(nextFree);
  header.BlockSize = static_cast<std::uint16_t>(blockSize);
  header.EncodeTo(image.data());
  return image;
}

// Writes a new file; refuses one that exists under any spelling of its name,
// and removes what it created when the write fails.
void WriteNewFile(const std::string& table, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  XDO_DiskFile file(name, false, true);
  if (file.Exists()) Fail(table, Format("file %s already exists", {file.FileName()}));
  file.CreateFile();
  // Set up only after CreateFile has succeeded, so a file that was there before, or could not be
  // created, is not deleted. It closes the file before removing it.
  const orvex::OnFailure discard([&file] {
    file.CloseFile();
    std::remove(file.FileName().c_str());
  });
  file.WriteAt(0, bytes.data(), bytes.size());
  // Flushed while the guard is still in force, so an error that shows up only here also removes
  // the file.
  file.Flush();
  file.CloseFile();
}

bool HasUpperCaseExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // A dot followed by a slash belongs to a directory, as in "data.v1/orders", and does not start
  // an extension.
  if (dot == std::string::npos || name.find('/', dot) != std::string::npos) return false;
  // Looks only for lower-case letters, so ".DBF" and ".D01" count as upper case and ".Dbf" does
  // not.
  return name.find_first_of("abcdefghijklmnopqrstuvwxyz", dot) == std::string::npos;
}

// The memo file beside the table; its extension in upper case when the
// table's is, so that programs on case-sensitive file systems find it.
std::string MemoNameBeside(std::uint8_t version, const std::string& tableName) {
  std::string memo = MemoFileNameFor(version, tableName);
  if (HasUpperCaseExtension(tableName)) {
    const std::size_t dot = memo.rfind('.');
    for (std::size_t i = dot + 1; i < memo.size(); ++i) {
      if (memo[i] >= 'a' && memo[i] <= 'z') memo[i] = static_cast<char>(memo[i] - 'a' + 'A');
    }
  }
  return memo;
}

}  // namespace

// Returns the bytes CreateTable would write for the table, after the same checks but without
// touching the disk.
std::vector<std::uint8_t> BuildTableImage(const std::string& tableFileName,
                                          const std::vector<FieldSpec>& fields,
                                          const CreateOptions& options) {
  return TableImage(CheckLayout(tableFileName, fields, options), options);
}

std::vector<std::uint8_t> BuildMemoImage(const std::vector<FieldSpec>& fields, const CreateOptions& options) {
  return MemoImage(CheckLayout("", fields, options), options);
}

// Checks the definition, builds both images in memory and only then writes, the memo file first
// and the table last, so a table does not appear before the memo file it refers to.
void CreateTable(const std::string& tableFileName, const std::vector<FieldSpec>& fields,
                 const CreateOptions& options) {
  // The default extension is in upper case, so a name given without one also gets an upper-case
  // memo extension from MemoNameBeside.
  const std::string tableName = ExpandFileName(DefaultExtension(tableFileName, ".DBF"));
  const Layout layout = CheckLayout(tableName, fields, options);
  const std::vector<std::uint8_t> table = TableImage(layout, options);
  const std::vector<std::uint8_t> memo = MemoImage(layout, options);
  const std::string memoName = layout.HasMemoFile ? MemoNameBeside(options.Version, tableName) : "";

  // Both names are checked before anything is written, so a clash leaves
  // the directory as it was.
  if (XDO_DiskFile(tableName, false, false).Exists()) Fail(tableName, "the file already exists");
  if (!memoName.empty() && XDO_DiskFile(memoName, false, false).Exists()) {
    Fail(tableName, Format("file %s already exists", {memoName}));
  }
  if (!memoName.empty()) WriteNewFile(tableName, memoName, memo);
  // Follows the memo file's own write, which cleans up after itself. From here on, a table that
  // cannot be written takes the new memo file with it, and no half of the pair is left behind.
  const orvex::OnFailure discardMemo([&memoName] {
    if (!memoName.empty()) std::remove(memoName.c_str());
  });
  WriteNewFile(tableName, tableName, table);
}

}  // namespace orvex
