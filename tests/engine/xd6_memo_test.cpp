// Memo files of the three layouts: reading the texts other xBase programs
// wrote, block allocation when writing and rewriting, the dBase IV free chain,
// the memo lock between handles and processes, and bad files.
#include "engine/storage/xd6_memo.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_error.h"
#include "platform/codepage.h"
#include "platform/sysutils.h"
#include "tests/support/test_support.h"

namespace {

using orvex::test::CopyInto;
using orvex::test::ReadFile;
using orvex::test::SharedFixture;
using orvex::test::TempDir;
using orvex::test::WriteFile;

// --- reference data -------------------------------------------------------

// The memo block number of every record of a dBase-style table, read straight
// from the DBF bytes: header length at 8-9, record length at 10-11, 32-byte
// field descriptors from 32 up to 0x0D (name 0-10, type 11, length 16).
std::vector<std::int64_t> MemoBlocksOf(const std::string& dbfPath) {
  const std::string dbf = ReadFile(dbfPath);
  const std::size_t headerLength = orvex::GetLE16(dbf.data() + 8);
  const std::size_t recordLength = orvex::GetLE16(dbf.data() + 10);
  // Fields start at byte 1 because byte 0 of a record is its deletion mark.
  std::size_t offset = 1;
  std::size_t memoOffset = 0;
  std::size_t memoLength = 0;
  // A 0x0D byte where the next descriptor would begin ends the field list. The bound d + 32 keeps
  // the loop inside the header when that byte is absent.
  for (std::size_t d = 32; d + 32 <= headerLength && dbf[d] != 0x0D; d += 32) {
    const std::size_t length = static_cast<unsigned char>(dbf[d + 16]);
    // The first memo field wins: once memoLength is set, later M fields are passed over. At this
    // point offset is 1 plus the lengths of the fields before it.
    if (dbf[d + 11] == 'M' && memoLength == 0) {
      memoOffset = offset;
      memoLength = length;
    }
    offset += length;
  }
  std::vector<std::int64_t> blocks;
  // Asking for a whole record leaves out an end-of-file byte or a cut-off record after the last
  // full one.
  for (std::size_t r = headerLength; r + recordLength <= dbf.size(); r += recordLength) {
    const std::string digits = dbf.substr(r + memoOffset, memoLength);
    const std::size_t start = digits.find_first_not_of(' ');
    // A blank field means the record has no memo and becomes block 0. It needs its own branch
    // because std::stoll throws when given no digits.
    blocks.push_back(start == std::string::npos ? 0 : std::stoll(digits.substr(start)));
  }
  return blocks;
}

// Appends the UTF-8 form of code point cp.
void AppendUtf8(std::string& out, unsigned cp) {
  // Handles code points up to 0xFFFF, the most that the four hex digits read by JsonString can
  // give. U+041F takes the two-byte branch: 0x41F >> 6 is 0x10, giving 0xD0, and the low six bits
  // 0x1F give 0x9F.
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes the JSON string literal starting at json[pos] (the opening quote).
std::string JsonString(const std::string& json, std::size_t pos) {
  std::string out;
  // The first quote met here ends the literal. An escaped quote cannot, because the ++i below has
  // already consumed it together with its backslash.
  for (std::size_t i = pos + 1; i < json.size() && json[i] != '"'; ++i) {
    if (json[i] != '\\') {
      out += json[i];
      continue;
    }
    const char e = json[++i];
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u':
        // i stands on the 'u', so the digits are at i + 1 to i + 4. Adding 4 leaves i on the last
        // digit, and the loop's own step moves past it.
        AppendUtf8(out, static_cast<unsigned>(std::stoul(json.substr(i + 1, 4), nullptr, 16)));
        i += 4;
        break;
      default:
        out += e;
        break;  // \" \\ \/
    }
  }
  return out;
}

// The memo values (CP866, as stored) of the fixture's reference reader: every
// `"field": "..."` between `"dbfread"` and the next reader; null counts as "".
std::vector<std::string> JsonMemoTexts(const std::string& jsonPath, const std::string& field) {
  const std::string json = ReadFile(jsonPath);
  const std::size_t begin = json.find("\"dbfread\"");
  // If no later reader follows, end is npos and the search runs to the end of the file. The loop
  // condition still stops it, since a failed find returns npos, which is not below end.
  const std::size_t end = json.find("\"python3-dbf\"", begin);
  const std::string key = "\"" + field + "\": ";
  std::vector<std::string> texts;
  for (std::size_t at = json.find(key, begin); at < end; at = json.find(key, at + 1)) {
    const std::size_t value = at + key.size();
    // The JSON is UTF-8 while ReadMemoText returns the stored bytes, so the expected value is
    // converted to CP866 before the two are compared.
    texts.push_back(json[value] == '"' ? orvex::Utf8ToCp866(JsonString(json, value)) : std::string());
  }
  return texts;
}

// Turns two hex digits at a time into one byte, so "1A41" gives 0x1A and 'A'. An empty string
// gives an empty text, and an odd last digit is ignored. Writing the bound as i + 1 keeps it from
// wrapping around on empty input.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Returns one part more than there are tabs, so empty columns keep their place: "a", tab, tab, "b"
// gives "a", "" and "b", and an empty line gives one empty part. DataTxtMemoTexts depends on this
// to find the memo by column number.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    parts.push_back(line.substr(start, tab - start));
  }
  parts.push_back(line.substr(start));
  return parts;
}

// CRC-32 (IEEE 802.3, reflected, as zlib computes it).
std::uint32_t Crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : bytes) {
    crc ^= c;
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // mixed in without a branch. For an empty text no step runs and the final complement gives 0,
    // which Digest writes as "0:00000000".
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The form clients.data.txt gives its memos in: "length:CRC32" in upper-case hex.
std::string Digest(const std::string& text) {
  // Eight hex digits and the terminating zero.
  char crc[9];
  std::snprintf(crc, sizeof crc, "%08X", Crc32(text));
  return std::to_string(text.size()) + ":" + crc;
}

// The memo column of a *.data.txt reference: the FIELDS line names it; each
// record line is number, deletion mark, then the fields. The column holds the
// text in hex, or (clients) its Digest, which is returned as it stands.
std::vector<std::string> DataTxtMemoTexts(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> fields = SplitTabs(line);
  std::size_t column = 0;
  for (std::size_t i = 1; i < fields.size(); ++i) {
    // The FIELDS line has one item before its fields and a record line has two, so field item i is
    // found at i + 1 in a record. A memo that is the first field is item 1 here and part 2 there.
    if (fields[i].find(":M:") != std::string::npos) column = i + 1;  // after number and mark
  }
  std::vector<std::string> texts;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> parts = SplitTabs(line);
    // A line that ends before the memo column counts as a record with an empty text, which keeps
    // the texts in step with the records.
    const std::string value = column < parts.size() ? parts[column] : std::string();
    // Hex digits contain no colon, so a colon is enough to tell a digest from a text.
    texts.push_back(value.find(':') != std::string::npos ? value : FromHex(value));
  }
  return texts;
}

// Unpacks through the gzip program and a shell. The path stands in single quotes, so it must not
// contain one itself. When the pipe cannot be opened the result is empty; that yields no texts,
// and the caller's record count comparison fails for a table that has records.
std::string Gunzip(const std::string& path) {
  FILE* pipe = ::popen(("gzip -dc '" + path + "'").c_str(), "r");
  if (pipe == nullptr) return std::string();
  std::string out;
  char buffer[65536];
  // Appending by count keeps zero bytes, which a C string append would stop at.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// --- memo files made for a test ------------------------------------------

std::string FptHeader(std::uint32_t nextFree, std::uint16_t blockSize) {
  // The FoxPro header keeps its numbers big-endian: the next free block at 0-3 and the block size
  // at 6-7. It is 512 bytes long, so with 64-byte blocks it covers blocks 0-7 and the first text
  // goes to block 8.
  std::string h(512, '\0');
  orvex::PutBE32(h.data(), nextFree);
  orvex::PutBE16(h.data() + 6, blockSize);
  return h;
}

// The dBase III header fills block 0 of 512 bytes, with the next free block little-endian at 0-3;
// a file without texts therefore has 1 there. Byte 16 is set to a nonzero value so that a test can
// see whether a write keeps it.
std::string Dbt3Header(std::uint32_t nextFree) {
  std::string h(512, '\0');
  orvex::PutLE32(h.data(), nextFree);
  h[16] = 0x03;
  return h;
}

// The dBase IV header takes one whole block, whatever the block size, and states that size at
// 20-23. Bytes 0-3 hold the head of the free chain; when nothing is free this is the block number
// at the end of the file, so Dbt4Header(1, 512) describes a file without texts.
std::string Dbt4Header(std::uint32_t firstFree, std::uint32_t blockSize) {
  std::string h(blockSize, '\0');
  orvex::PutLE32(h.data(), firstFree);
  orvex::PutLE32(h.data() + 20, blockSize);
  return h;
}

// Block 0 means the record has no current text. The result is the block where the text now starts;
// it can differ from the one passed in, so a caller has to keep it.
std::int64_t Write(XDobjMemo& memo, const std::string& text, std::int64_t block = 0) {
  return memo.WriteMemoAt(text.data(), block, text.size());
}

std::string Text(std::size_t n, char c) {
  return std::string(n, c);
}

// Reads the file afresh at each call, so the checks see what has reached the file and not what an
// open handle remembers.
std::uint32_t FileLE32(const std::string& path, std::size_t at) {
  return orvex::GetLE32(ReadFile(path).data() + at);
}
std::uint32_t FileBE32(const std::string& path, std::size_t at) {
  return orvex::GetBE32(ReadFile(path).data() + at);
}

using orvex::test::ErrorOf;

// --- reading the fixtures ------------------------------------------------

struct FixtureCase {
  const char* table;
  // Used just to check the name found: the memo file is opened through the table's path.
  const char* memo;
  // The table's version byte, from which CreateMemoFile chooses the layout: 0xF5 for FoxPro, 0x83
  // for dBase III.
  std::uint8_t version;
  const char* reference;  // *.json (values), *.data.txt (hex), *.data.txt.gz (digests)
};

// Takes the block numbers from the table bytes and the texts from the reference, then compares
// them record by record. Neither side comes from the memo code under test.
TEST(MemoFixtures, ReadsEveryTextOtherProgramsWrote) {
  const FixtureCase cases[] = {
      {"dbf-memo/fp_memo.dbf", "dbf-memo/fp_memo.fpt", 0xF5, "dbf-memo/fp_memo.json"},
      {"dbf-memo/db3_memo.dbf", "dbf-memo/db3_memo.dbt", 0x83, "dbf-memo/db3_memo.json"},
      {"xbase-cdx/small.dbf", "xbase-cdx/small.fpt", 0xF5, "xbase-cdx/small.data.txt"},
      {"xbase-cdx/dbase3.dbf", "xbase-cdx/dbase3.dbt", 0x83, "xbase-cdx/dbase3.data.txt"},
      {"xbase-cdx/clients.dbf", "xbase-cdx/clients.fpt", 0xF5, "xbase-cdx/clients.data.txt.gz"},
  };
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string reference = c.reference;
    std::vector<std::string> expected;
    if (reference.ends_with(".json")) {
      expected = JsonMemoTexts(SharedFixture(reference), c.version == 0x83 ? "MEMO" : "NOTE");
    } else if (reference.ends_with(".gz")) {
      expected = DataTxtMemoTexts(Gunzip(SharedFixture(reference)));
    } else {
      expected = DataTxtMemoTexts(ReadFile(SharedFixture(reference)));
    }
    const std::vector<std::int64_t> blocks = MemoBlocksOf(SharedFixture(c.table));
    // Has to stop the test when it fails, because the loop below uses one index for both vectors.
    ASSERT_EQ(blocks.size(), expected.size());

    std::unique_ptr<XDobjMemo> memo =
        orvex::CreateMemoFile(c.version, SharedFixture(c.table), true, false, TxdLokProtocol::Default);
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->FileName(), orvex::ExpandFileName(SharedFixture(c.memo)));
    const bool digests = reference.ends_with(".gz");
    for (std::size_t r = 0; r < blocks.size(); ++r) {
      SCOPED_TRACE(r + 1);
      const std::string text = memo->ReadMemoText(blocks[r]);
      // Covers records without a memo too: block 0 must give length 0 and an empty text.
      EXPECT_EQ(memo->TextLengthAt(blocks[r]), static_cast<std::int64_t>(text.size()));
      ASSERT_EQ(digests ? Digest(text) : text, expected[r]);
    }
  }
}

TEST(MemoFixtures, ReadsNoMoreThanAskedAndNothingForBlockZero) {
  XDobjFXMemo20 memo(SharedFixture("dbf-memo/fp_memo.fpt"), true, false, TxdLokProtocol::Default);
  EXPECT_EQ(memo.BlockSize(), 64);
  // Filled with 'x' so that any byte written beyond the requested count shows.
  char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(memo.ReadMemoAt(buffer, 0, sizeof buffer), 0u);
  EXPECT_EQ(memo.MemoLengthAt(0), 0);
  EXPECT_EQ(memo.ReadMemoAt(buffer, 9, 5), 5u);  // the 470-byte text
  // Block 9 starts at 9 * 64 = 576 and its text follows an 8-byte block header, at 584. The three
  // 'x' left over show that no terminator is added after the five bytes.
  EXPECT_EQ(std::string(buffer, 8),
            ReadFile(SharedFixture("dbf-memo/fp_memo.fpt")).substr(9 * 64 + 8, 5) + "xxx");
  // MemoLengthAt includes the block header, giving 478 here, while TextLengthAt counts the text
  // alone.
  EXPECT_EQ(memo.MemoLengthAt(9), 470 + 8);
}

// --- writing ---------------------------------------------------------------

TEST(MemoFoxPro, FitsInPlaceOrMovesToTheEndAtTheBlockBoundary) {
  TempDir dir;
  const std::string path = CopyInto(SharedFixture("dbf-memo/empty_memo.fpt"), dir);
  XDobjFXMemo20 memo(path, true, true, TxdLokProtocol::Default);
  // The block numbers expected below all follow from this start: 512 header bytes make 8 blocks of
  // 64.
  ASSERT_EQ(FileBE32(path, 0), 8u);

  const std::string t56 = Text(56, 'a'), t57 = Text(57, 'b');
  EXPECT_EQ(Write(memo, t56), 8);  // 8 + 56 = 64: one block
  EXPECT_EQ(FileBE32(path, 0), 9u);
  EXPECT_EQ(Write(memo, t57), 9);  // 8 + 57 = 65: two blocks
  EXPECT_EQ(FileBE32(path, 0), 11u);

  EXPECT_EQ(Write(memo, Text(56, 'c'), 8), 8);   // same size: in place
  EXPECT_EQ(Write(memo, Text(120, 'd'), 9), 9);  // 8 + 120 = 128 still fits two blocks
  // Needs 65 bytes where block 8 has 64, so the text moves to blocks 11-12 and the next free block
  // becomes 13. The caller's old block number no longer leads to the current text.
  EXPECT_EQ(Write(memo, t57, 8), 11);            // outgrows its block: to the end
  EXPECT_EQ(FileBE32(path, 0), 13u);
  EXPECT_EQ(Write(memo, "x"), 13);  // block 8 is not reused

  const std::string file = ReadFile(path);
  // Blocks 0-7 are the header, then come 8, 9-10, 11-12 and 13, which makes 14. The one-byte text
  // at 13 is written out to a full block, so the file ends on a block boundary.
  ASSERT_EQ(file.size(), 14u * 64);
  // The block header is big-endian: type 1, then the text length 0x39 = 57 without the header's
  // own 8 bytes.
  EXPECT_EQ(file.substr(11 * 64, 8), std::string("\0\0\0\1\0\0\0\x39", 8));
  EXPECT_EQ(file.substr(11 * 64 + 8, 57), t57);
  // Header and text take 65 of the 128 bytes in two blocks, so 63 are left to be zero-filled.
  EXPECT_EQ(file.substr(11 * 64 + 65, 63), std::string(63, '\0'));
  EXPECT_EQ(memo.ReadMemoText(9), Text(120, 'd'));
  EXPECT_EQ(memo.ReadMemoText(11), t57);
  EXPECT_EQ(memo.ReadMemoText(13), "x");
}

TEST(MemoFoxPro, EmptyTextsAndForeignHeaderBytes) {
  TempDir dir;
  const std::string path = CopyInto(SharedFixture("xbase-cdx/clients.fpt"), dir);
  const std::string before = ReadFile(path);
  XDobjFXMemo20 memo(path, false, true, TxdLokProtocol::Default);

  EXPECT_EQ(Write(memo, ""), 0);  // no text, no current text: nothing stored
  EXPECT_EQ(ReadFile(path), before);

  const std::int64_t end = FileBE32(path, 0);
  // The next free block must lie exactly at the end of the file, so that the new text goes behind
  // the old bytes and the comparison at the end covers them in full.
  ASSERT_EQ(end * 64, static_cast<std::int64_t>(before.size()));
  EXPECT_EQ(Write(memo, "note"), end);
  // A text that already has a block keeps it when emptied: the result is that block and not 0, and
  // its 8-byte header remains with length 0.
  EXPECT_EQ(Write(memo, "", end), end);  // emptied in place
  EXPECT_EQ(memo.ReadMemoText(end), "");
  EXPECT_EQ(memo.MemoLengthAt(end), 8);
  // Bytes 0-3 are left out of the comparison because the next free block has gone up by one.
  const std::string after = ReadFile(path);
  EXPECT_EQ(FileBE32(path, 0), end + 1);
  // The writing program's header bytes, its free list in 512-1023 and every stored text kept.
  EXPECT_EQ(after.substr(4, before.size() - 4), before.substr(4));
}

TEST(MemoDbase3, BlockCountCountsBothEndMarks) {
  TempDir dir;
  const std::string path = dir.file("t.dbt");
  WriteFile(path, Dbt3Header(1));
  XDobjMemo memo(path, true, true, TxdLokProtocol::Default);

  const std::string t510 = Text(510, 'a'), t511 = Text(511, 'b');
  EXPECT_EQ(Write(memo, t510), 1);  // 510 + 2 marks = 512: one block
  EXPECT_EQ(FileLE32(path, 0), 2u);
  EXPECT_EQ(Write(memo, t511), 2);  // 511 + 2 = 513: two blocks
  EXPECT_EQ(FileLE32(path, 0), 4u);
  EXPECT_EQ(Write(memo, Text(510, 'c'), 1), 1);  // rewritten in place
  // Emptying keeps the two blocks already held and writes just the end marks at their start.
  EXPECT_EQ(Write(memo, Text(0, 'c'), 2), 2);
  EXPECT_EQ(Write(memo, t511, 1), 4);  // outgrows block 1
  EXPECT_EQ(FileLE32(path, 0), 6u);

  const std::string file = ReadFile(path);
  // Block 0 is the header, followed by 1, 2-3 and 4-5.
  ASSERT_EQ(file.size(), 6u * 512);
  EXPECT_EQ(file.substr(512, 512), Text(510, 'c') + "\x1A\x1A");
  EXPECT_EQ(file.substr(1024, 4), std::string("\x1A\x1A\0\0", 4));  // emptied text, zero-filled
  // The end marks straddle a block boundary: 511 bytes of text put the first mark in the last byte
  // of block 4 and the second in the first byte of block 5, followed by 511 zeros.
  EXPECT_EQ(file.substr(4 * 512 + 511, 513), "\x1A\x1A" + std::string(511, '\0'));
  EXPECT_EQ(static_cast<unsigned char>(file[16]), 0x03u);  // header bytes past 0-3 kept
  EXPECT_EQ(memo.ReadMemoText(1), Text(510, 'c'));
  EXPECT_EQ(memo.ReadMemoText(2), "");
  EXPECT_EQ(memo.ReadMemoText(4), t511);
  EXPECT_EQ(memo.TextLengthAt(4), 511);
}

TEST(MemoDbase3, LengthLimitAndForeignFiles) {
  TempDir dir;
  // A text without any 0x1A reads as the longest text the layout has.
  const std::string open = dir.file("open.dbt");
  // 199 blocks are 101,888 bytes, well above the limit of 65,519, so the length found comes from
  // the limit and not from the end of the file.
  WriteFile(open, Dbt3Header(200) + Text(199 * 512, 'x'));
  XDobjMemo unterminated(open, false, true, TxdLokProtocol::Default);
  EXPECT_EQ(unterminated.TextLengthAt(1), XDobjMemo::kDbt3MaxText);
  EXPECT_EQ(unterminated.ReadMemoText(1), Text(65519, 'x'));
  const std::string tooLong = Text(65520, 'y');
  EXPECT_EQ(ErrorOf([&] { Write(unterminated, tooLong); }),
            "Memo text of 65520 bytes is too long for " + unterminated.FileName());

  // Another writer's texts end in one 0x1A and are not padded, and its header
  // was left behind at block 2: a rewrite must not spill over into the next
  // text, nor a new text overwrite the last one.
  const std::string foreign = dir.file("foreign.dbt");
  // The first text and its single mark fill block 1 exactly, 511 + 1 = 512. "next" stands in block
  // 2, although the header calls block 2 free.
  WriteFile(foreign, Dbt3Header(2) + Text(511, 'p') + "\x1A" + "next\x1A");
  XDobjMemo memo(foreign, false, true, TxdLokProtocol::Default);
  // With two marks the rewrite needs 513 bytes, so it cannot stay in block 1. The file is 1,029
  // bytes long, which reaches into block 2, so the new text starts at block 3 despite the header.
  // It takes two blocks, and the header then says 5.
  EXPECT_EQ(Write(memo, Text(511, 'q'), 1), 3);
  EXPECT_EQ(memo.ReadMemoText(2), "next");
  EXPECT_EQ(memo.ReadMemoText(3), Text(511, 'q'));
  EXPECT_EQ(FileLE32(foreign, 0), 5u);
}

// Follows the free chain step by step. Bytes 0-3 of the file point to the first free chunk; a free
// chunk starts with the next chunk's number and its own length in blocks, and the chain ends at
// the block number where the file ends. A rewrite frees the old blocks before it looks for room,
// so a text that still fits gets its old block back.
TEST(MemoDbase4, FreeChainReturnsReplacedBlocks) {
  TempDir dir;
  const std::string path = dir.file("t.dbt");
  WriteFile(path, Dbt4Header(1, 512).substr(0, 32));  // short file: completed at open
  XDobjMemo4 memo(path, true, true, TxdLokProtocol::Default);
  EXPECT_EQ(memo.BlockSize(), 512);
  EXPECT_EQ(ReadFile(path).size(), 512u);

  EXPECT_EQ(Write(memo, Text(100, 'a')), 1);
  EXPECT_EQ(Write(memo, Text(600, 'b')), 2);  // 608 bytes: blocks 2-3
  EXPECT_EQ(FileLE32(path, 0), 4u);
  EXPECT_EQ(Write(memo, Text(100, 'c'), 1), 1);  // freed, then taken back from the head
  EXPECT_EQ(Write(memo, Text(50, 'd'), 2), 2);   // chunk 2-3 split: 3 stays free
  EXPECT_EQ(FileLE32(path, 0), 3u);
  EXPECT_EQ(FileLE32(path, 3 * 512), 4u);      // chunk 3: next 4 (the end)
  EXPECT_EQ(FileLE32(path, 3 * 512 + 4), 1u);  // one block long
  // Takes chunk 3 whole, so the head moves on to that chunk's next, 4, which is the end of the
  // file.
  EXPECT_EQ(Write(memo, Text(60, 'e')), 3);
  EXPECT_EQ(Write(memo, Text(510, 'f')), 4);  // nothing free: the end
  EXPECT_EQ(FileLE32(path, 0), 6u);
  EXPECT_EQ(Write(memo, Text(10, 'g'), 4), 4);  // frees 4-5, takes 4, 5 stays free
  // 708 bytes need two blocks and chunk 5 has one. The file grows to block 8, so chunk 5's link,
  // which was 6 as the old end, must become 8 or the chain would run into the new text.
  EXPECT_EQ(Write(memo, Text(700, 'h')), 6);    // chunk 5 too short: passed, relinked to the new end
  EXPECT_EQ(FileLE32(path, 0), 5u);
  EXPECT_EQ(FileLE32(path, 5 * 512), 8u);

  const std::string file = ReadFile(path);
  // The length is little-endian and includes the 8 header bytes, 0x6C = 108 for 100 bytes of text;
  // the FoxPro layout stores the text length alone.
  EXPECT_EQ(file.substr(1 * 512, 8), std::string("\xFF\xFF\x08\0\x6C\0\0\0", 8));  // 100 + 8
  EXPECT_EQ(file.substr(1 * 512 + 108, 404), std::string(404, '\0'));
  EXPECT_EQ(memo.ReadMemoText(1), Text(100, 'c'));
  EXPECT_EQ(memo.ReadMemoText(2), Text(50, 'd'));
  EXPECT_EQ(memo.ReadMemoText(3), Text(60, 'e'));
  EXPECT_EQ(memo.ReadMemoText(4), Text(10, 'g'));
  EXPECT_EQ(memo.ReadMemoText(6), Text(700, 'h'));
  EXPECT_EQ(memo.TextLengthAt(6), 700);
}

// --- bad files ------------------------------------------------------------

TEST(MemoErrors, BadBlocksAndHeadersAreReportedNeverRead) {
  TempDir dir;
  struct BadCase {
    const char* name;
    std::uint8_t version;
    std::string bytes;
    // The block that is first read and then rewritten.
    std::int64_t block;
    const char* message;  // %s: the memo file
  };
  // Byte 512 is the start of block 8, where the type is set to 2 in place of the 1 that text
  // blocks carry.
  std::string typeTwo = FptHeader(9, 64) + std::string(64, '\0');
  orvex::PutBE32(typeTwo.data() + 512, 2);
  std::string longText = FptHeader(9, 64) + std::string(64, '\0');
  orvex::PutBE32(longText.data() + 512, 1);
  orvex::PutBE32(longText.data() + 516, 57);  // 8 + 57 bytes, but the file ends after 64
  std::string noSignature = Dbt4Header(2, 512) + std::string(512, 'z');
  std::string loop = Dbt4Header(1, 512) + std::string(512, '\0');  // chunk 1: next 1, length 0
  // Chunk 1 names itself as the next one, and its length 0 is too short for any text, so a search
  // without a check would not come to an end.
  orvex::PutLE32(loop.data() + 512, 1);
  const BadCase cases[] = {
      {"past.fpt", 0xF5, FptHeader(9, 64) + std::string(64, '\0'), 9, "Memo record is bad in %s"},
      {"past.dbt", 0x83, Dbt3Header(2) + "ab\x1A\x1A", 2, "Memo record is bad in %s"},
      {"past4.dbt", 0x8B, Dbt4Header(1, 512), 1, "Memo record is bad in %s"},
      {"type2.fpt", 0xF5, typeTwo, 8, "Memo record is bad in %s"},
      {"long.fpt", 0xF5, longText, 8, "Memo record is bad in %s"},
      {"nosig.dbt", 0x8B, noSignature, 1, "Memo record is bad in %s"},
      {"zero.fpt", 0xF5, FptHeader(8, 0) + std::string(64, '\0'), 8, "Invalid block size in memo file %s"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    WriteFile(path, c.bytes);
    // Opening succeeds in each case, even with block size 0; the error comes when a block is read
    // or written.
    std::unique_ptr<XDobjMemo> memo =
        orvex::CreateMemoFile(c.version, path, true, true, TxdLokProtocol::Default);
    const std::string message = orvex::Format(c.message, {memo->FileName()});
    char buffer[16];
    EXPECT_EQ(ErrorOf([&] { memo->ReadMemoAt(buffer, c.block, sizeof buffer); }), message);
    // A rewrite looks at the old text before it changes anything, so it fails with the same
    // message as the read.
    EXPECT_EQ(ErrorOf([&] { Write(*memo, "new", c.block); }), message);
    EXPECT_EQ(ReadFile(path), c.bytes);  // a refused write changes nothing
    // The failed write must also give back the memo lock, or later writers would wait for it in
    // vain.
    EXPECT_EQ(memo->LockCount(), 0);
  }

  // A free chain that loops is a bad file, not an endless walk.
  const std::string loopPath = dir.file("loop.dbt");
  WriteFile(loopPath, loop);
  XDobjMemo4 looping(loopPath, true, true, TxdLokProtocol::Default);
  EXPECT_EQ(ErrorOf([&] { Write(looping, "text"); }), "Memo record is bad in " + looping.FileName());
  EXPECT_EQ(looping.LockCount(), 0);

  const std::string missing = dir.file("missing.fpt");
  EXPECT_EQ(ErrorOf([&] { XDobjFXMemo20 m(missing, true, true, TxdLokProtocol::Default); }),
            "File " + missing + " could not be found");
}

// --- locking ---------------------------------------------------------------

TEST(MemoLock, AWriteWaitsForTheMemoLockThenGivesUp) {
  TempDir dir;
  const std::string path = CopyInto(SharedFixture("dbf-memo/fp_memo.fpt"), dir);
  const std::string before = ReadFile(path);
  // Two handles in one process: the lock has to keep these apart as well, not just separate
  // processes.
  XDobjFXMemo20 holder(path, true, true, TxdLokProtocol::Default);
  XDobjFXMemo20 writer(path, true, true, TxdLokProtocol::Default);
  EXPECT_EQ(holder.MemoLock().offset, 0x7FFFFFFD);
  holder.LockMemo();

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] { Write(writer, "text"); }), "Can not Lock file " + writer.FileName());
  // Shows that the writer kept trying for at least 4.5 seconds and did not give up at the first
  // refusal; the test takes that long to run.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4500));
  EXPECT_EQ(ReadFile(path), before);

  holder.Unlock();
  // Succeeds on the same handle that gave up before, and the LockCount check shows that the write
  // released the lock it took.
  EXPECT_EQ(Write(writer, "text"), 24);
  EXPECT_EQ(writer.LockCount(), 0);
  // Another protocol locks another byte, so it does not meet the held lock.
  holder.LockMemo();
  writer.SetLockProtocol(TxdLokProtocol::DB4Lock);
  EXPECT_EQ(writer.MemoLock().offset, 0xEFFFFFFE);
  EXPECT_EQ(writer.MemoLock().length, 2);
  EXPECT_EQ(Write(writer, "more"), 25);
  holder.Unlock();
}

// Each process appends (and rewrites) its own texts on its own handle; the
// memo lock keeps their blocks apart.
int AppendInChild(std::uint8_t version, const std::string& table, char tag, const std::string& report) {
  // Runs in the forked child and answers with an exit status: 0 when every text reads back, 2 when
  // one differs, 3 on an exception. Catching the exception here keeps it from unwinding into the
  // test framework copied by the fork.
  try {
    std::unique_ptr<XDobjMemo> memo =
        orvex::CreateMemoFile(version, table, true, true, TxdLokProtocol::Default);
    // The current block and text of each number j; a rewrite replaces both.
    std::map<int, std::pair<std::int64_t, std::string>> mine;
    for (int j = 0; j < 60; ++j) {
      // The lengths vary so that texts take different numbers of blocks. For j = 10 the tail is 1
      // + 970 % 900 = 71 letters, and with the tag and "10" the text has 74 bytes.
      const std::string text = std::string(1, tag) + std::to_string(j) + Text(1 + (j * 97) % 900, tag);
      mine[j] = {Write(*memo, text), text};
      if (j % 3 == 2) {  // rewrite an earlier text with another size
        // References into the map, so a text that moves has its new block recorded. At j = 2 text
        // 0, three bytes long, becomes 3 + 106 = 109 bytes; other rewrites shrink their text, so
        // both directions occur.
        auto& [block, old] = mine[j - 2];
        const std::string replaced = old.substr(0, 5) + Text((j * 53) % 1200, static_cast<char>(tag + 1));
        block = Write(*memo, replaced, block);
        old = replaced;
      }
    }
    std::ofstream out(report);
    for (const auto& [j, entry] : mine) {
      // Checked after this process's last write, so damage done to an earlier text by either
      // process up to then is noticed.
      if (memo->ReadMemoText(entry.first) != entry.second) return 2;
      out << entry.first << ' ' << entry.second.size() << '\n';
    }
    return 0;
  } catch (const std::exception&) {
    return 3;
  }
}

TEST(MemoLock, TwoProcessesAppendingNeverShareBlocks) {
  const std::pair<std::uint8_t, std::string> layouts[] = {
      {0xF5, FptHeader(8, 64)}, {0x83, Dbt3Header(1)}, {0x8B, Dbt4Header(1, 512)}};
  for (const auto& [version, header] : layouts) {
    SCOPED_TRACE(static_cast<int>(version));
    TempDir dir;
    const std::string table = dir.file("t.dbf");
    // The memo file alone is created; the table name serves just to derive its name.
    WriteFile(orvex::MemoFileNameFor(version, table), header);
    std::vector<pid_t> children;
    for (char tag : {'a', 'x'}) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      // _exit ends the child without running destructors. A normal return would run the rest of
      // the test in the child as well and destroy its copy of the TempDir that the parent still
      // uses.
      if (pid == 0) ::_exit(AppendInChild(version, table, tag, dir.file(std::string(1, tag) + ".txt")));
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      // A child killed by a signal has no exit status to compare, so this is checked first.
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    // The blocks each process's final texts hold never overlap.
    std::unique_ptr<XDobjMemo> memo =
        orvex::CreateMemoFile(version, table, true, false, TxdLokProtocol::Default);
    std::set<std::int64_t> used;
    int texts = 0;
    for (char tag : {'a', 'x'}) {
      std::ifstream in(dir.file(std::string(1, tag) + ".txt"));
      for (std::int64_t block, length; in >> block >> length; ++texts) {
        EXPECT_EQ(memo->TextLengthAt(block), length);
        // What a text takes besides its own bytes: the block header, and in the dBase III layout
        // the two end marks.
        const std::int64_t head = memo->BlockHeaderSize() + (version == 0x83 ? 2 : 0);
        // Goes through the blocks that the text touches. With 64-byte blocks, a text of 57 bytes
        // at block 8 ends at 512 + 65 = 577, so blocks 8 and 9 count and block 10, at 640, does
        // not.
        for (std::int64_t b = block; b * memo->BlockSize() < block * memo->BlockSize() + length + head; ++b) {
          EXPECT_TRUE(used.insert(b).second) << "block " << b << " shared";
        }
      }
    }
    // 60 texts from each of the two processes; a missing or short report would otherwise pass
    // unnoticed.
    EXPECT_EQ(texts, 120);
  }
}

// --- naming ----------------------------------------------------------------

TEST(MemoNames, LayoutByVersionAndRenameWithTable) {
  TempDir dir;
  // The upper-case name tests that the memo file is found from "plat.dbf" whatever its case.
  WriteFile(dir.file("PLAT.FPT"), FptHeader(8, 64));
  WriteFile(dir.file("old.dbt"), Dbt3Header(1));
  WriteFile(dir.file("four.dbt"), Dbt4Header(1, 512));

  auto fpt = orvex::CreateMemoFile(0x30, dir.file("plat.dbf"), false, true, TxdLokProtocol::Default);
  EXPECT_NE(dynamic_cast<XDobjFXMemo20*>(fpt.get()), nullptr);
  // The name keeps the spelling found on disk, not the one derived from the table.
  EXPECT_EQ(fpt->FileName(), dir.file("PLAT.FPT"));
  EXPECT_NE(
      dynamic_cast<XDobjMemo4*>(
          orvex::CreateMemoFile(0x8B, dir.file("four.dbf"), false, true, TxdLokProtocol::Default).get()),
      nullptr);
  // Version 0x03 has no memo file, so the result is null even though PLAT.FPT lies beside the
  // table.
  EXPECT_EQ(orvex::CreateMemoFile(0x03, dir.file("plat.dbf"), false, true, TxdLokProtocol::Default), nullptr);
  EXPECT_EQ(ErrorOf([&] {
              orvex::CreateMemoFile(0xF5, dir.file("none.dbf"), false, true, TxdLokProtocol::Default);
            }),
            "File " + dir.file("none.fpt") + " could not be found");

  const std::string fptBefore = ReadFile(dir.file("PLAT.FPT"));
  EXPECT_TRUE(fpt->RenameWithTable(dir.file("pay.dbf")));
  // The base name comes from the new table name, while the extension keeps its old upper-case
  // spelling.
  EXPECT_EQ(fpt->FileName(), dir.file("pay.FPT"));
  EXPECT_EQ(ReadFile(dir.file("pay.FPT")), fptBefore);

  auto dbt = orvex::CreateMemoFile(0x83, dir.file("old.dbf"), false, true, TxdLokProtocol::Default);
  // Raises the next free block to 2, the value expected in the header after the rename.
  EXPECT_EQ(Write(*dbt, "kept"), 1);
  EXPECT_TRUE(dbt->RenameWithTable(dir.file("averylongname.dbf")));
  const std::string header = ReadFile(dir.file("averylongname.dbt")).substr(0, 17);
  // A dBase III file carries its name in the header, so the rename changes bytes there, unlike the
  // FoxPro file above. Bytes 8-15 take the first eight characters, "averylon", without the
  // extension; byte 16, which Dbt3Header set to 0x03, is expected to be zero afterwards.
  EXPECT_EQ(header, std::string("\2\0\0\0\0\0\0\0averylon\0", 17));
  EXPECT_EQ(dbt->ReadMemoText(1), "kept");
}

}  // namespace
