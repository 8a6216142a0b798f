// Hostile tables and memo files for the tool and record-set tests: a small
// table of each memo layout written through the engine (so the memo files
// are the engine's own), and the ways a file from another workstation, an
// old directory or a failing share can be broken: cut short, with oversized
// or zero counts and lengths in the table header and descriptors, memo
// pointers past the memo file, memo block lengths and block sizes that make
// no sense, a dBase IV free chain that loops, a FoxPro next-free pointer far
// past the file, and no memo file at all.
//
// Each case names the message opening the table raises and the message
// reading every record and memo raises ("" when the files stay usable).
// Messages use {T} for the table's path and {M} for the memo file's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/storage/xd6_bytes.h"
#include "engine/storage/xd6_dbf.h"
#include "tests/engine/dbf_bytes.h"
#include "tests/support/test_support.h"

namespace orvex::test {

struct TableFiles {
  std::uint8_t version = 0xF5;
  std::string table;
  std::optional<std::string> memo;   // nullopt: the memo file is missing
  std::optional<std::string> index;  // the production index (.cdx), when any

  std::string MemoExtension() const { return version == 0xF5 || version == 0x30 ? ".fpt" : ".dbt"; }
};

// Where the fields and records of the sample tables lie.
inline constexpr int kSampleHeaderLength = 32 + 5 * 32 + 1;
inline constexpr int kSampleRecordLength = 1 + 12 + 10 + 8 + 1 + 10;
inline constexpr int kSampleNoteOffset = 1 + 12 + 10 + 8 + 1;
inline constexpr int kSampleRecords = 3;

// sample.dbf with NAME C12, SUMMA N10.2, DATECR D, FLAG L, NOTE M and three
// records (the second deleted): memos of 10 and 600 bytes and an empty one.
// dBase IV memo files get 64-byte blocks.
inline TableFiles MakeSampleTable(std::uint8_t version) {
  TempDir dir;
  DbfImage image(
      version,
      {{"NAME", 'C', 12}, {"SUMMA", 'N', 10, 2}, {"DATECR", 'D', 8}, {"FLAG", 'L', 1}, {"NOTE", 'M', 10}});
  image.Add({"Alpha", "     12.50", "20240131", "T", ""});
  image.Add({"Beta", "     -3.00", "        ", "F", ""}, true);
  image.Add({"Gamma", "", "", "?", ""});
  const std::string path = dir.file("sample.dbf");
  WriteFile(path, image.Bytes());
  std::string memo = EmptyMemoFile(version);
  if (version == 0x8B) {
    memo.resize(64);
    orvex::PutLE32(memo.data() + 20, 64);
  }
  const std::string memoPath = dir.file(version == 0xF5 ? "sample.fpt" : "sample.dbt");
  WriteFile(memoPath, memo);
  {
    XDO_dBaseFld t(path, false, true);
    const std::string texts[] = {"first memo", std::string(600, 'x')};
    for (int r = 1; r <= 2; ++r) {
      t.GoTo(r);
      t.WriteMemo(5, texts[r - 1].data(), texts[r - 1].size());
      t.WriteRecord(r);
    }
  }
  TableFiles files;
  files.version = version;
  files.table = ReadFile(path);
  files.memo = ReadFile(memoPath);
  return files;
}

struct HostileCase {
  std::string name;
  std::uint8_t version;
  std::function<void(TableFiles&)> damage;
  std::string openError;  // raised by opening the table; "" when it opens
  std::string readError;  // raised by reading every record and memo
};

// Test names and failure messages show the case by its name.
inline void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

inline void PutTableByte(TableFiles& f, std::size_t at, std::uint8_t value) {
  f.table[at] = static_cast<char>(value);
}
inline void PutTable16(TableFiles& f, std::size_t at, std::uint16_t value) {
  orvex::PutLE16(reinterpret_cast<std::uint8_t*>(f.table.data() + at), value);
}
inline void PutTable32(TableFiles& f, std::size_t at, std::uint32_t value) {
  orvex::PutLE32(reinterpret_cast<std::uint8_t*>(f.table.data() + at), value);
}
// The NOTE field of record r (1 upward) as stored text.
inline void PutNote(TableFiles& f, int r, const std::string& text) {
  std::string field(10 - std::min<std::size_t>(text.size(), 10), ' ');
  field += text.substr(0, 10);
  f.table.replace(
      static_cast<std::size_t>(kSampleHeaderLength + kSampleRecordLength * (r - 1) + kSampleNoteOffset), 10,
      field);
}
inline int NoteBlock(const TableFiles& f, int r) {
  return std::stoi(f.table.substr(
      static_cast<std::size_t>(kSampleHeaderLength + kSampleRecordLength * (r - 1) + kSampleNoteOffset), 10));
}
inline void PutMemo32(TableFiles& f, std::size_t at, std::uint32_t value, bool bigEndian) {
  auto* p = reinterpret_cast<std::uint8_t*>(f.memo->data() + at);
  if (bigEndian) {
    orvex::PutBE32(p, value);
  } else {
    orvex::PutLE32(p, value);
  }
}

inline constexpr const char* kHeaderInvalid = "Table Header for {T} is invalid";
inline constexpr const char* kReadFailed = "Error on Read of file {T}";
inline constexpr const char* kMemoBad = "Memo record is bad in {M}";
inline constexpr const char* kMemoBlockSize = "Invalid block size in memo file {M}";

inline std::vector<HostileCase> HostileCases() {
  const std::size_t descriptor2 = 32 + 32;  // SUMMA
  return {
      // --- the table header ---
      {"record_count_four_billion", 0xF5, [](TableFiles& f) { PutTable32(f, 4, 0xFFFFFFFF); }, "", ""},
      {"header_length_65535", 0xF5, [](TableFiles& f) { PutTable16(f, 8, 0xFFFF); }, kHeaderInvalid, ""},
      {"header_length_zero", 0xF5, [](TableFiles& f) { PutTable16(f, 8, 0); }, kHeaderInvalid, ""},
      {"header_length_inside_fixed_header", 0x83, [](TableFiles& f) { PutTable16(f, 8, 20); }, kHeaderInvalid,
       ""},
      {"record_length_zero", 0xF5, [](TableFiles& f) { PutTable16(f, 10, 0); }, kHeaderInvalid, ""},
      {"record_length_shorter_than_fields", 0xF5, [](TableFiles& f) { PutTable16(f, 10, 5); }, kHeaderInvalid,
       ""},
      {"record_length_65535", 0xF5, [](TableFiles& f) { PutTable16(f, 10, 0xFFFF); }, "", ""},
      {"unknown_version", 0xF5, [](TableFiles& f) { PutTableByte(f, 0, 0x02); }, kHeaderInvalid, ""},
      {"version_30_without_back_link_area", 0xF5, [](TableFiles& f) { PutTableByte(f, 0, 0x30); },
       kHeaderInvalid, ""},
      {"encrypted", 0xF5, [](TableFiles& f) { PutTableByte(f, 15, 1); }, "No Password for encrypted file {T}",
       ""},
      // --- the field descriptors ---
      {"field_length_255", 0x83, [=](TableFiles& f) { PutTableByte(f, descriptor2 + 16, 255); },
       kHeaderInvalid, ""},
      {"char_field_length_high_byte", 0x83, [](TableFiles& f) { PutTableByte(f, 32 + 17, 0xFF); },
       kHeaderInvalid, ""},
      // The fields after SUMMA move up by its 10 bytes: NOTE reads the date.
      {"field_length_zero", 0x83, [=](TableFiles& f) { PutTableByte(f, descriptor2 + 16, 0); }, "",
       "Invalid numeric value in field SAMPLE->NOTE (020240131T)"},
      {"descriptor_name_without_terminator", 0xF5,
       [](TableFiles& f) { f.table.replace(32 + 3 * 32, 11, "ABCDEFGHIJK"); }, "", ""},
      // --- memo pointers and memo files ---
      {"memo_pointer_past_memo_file", 0xF5, [](TableFiles& f) { PutNote(f, 1, "999999"); }, "", kMemoBad},
      {"memo_pointer_4_billion", 0x83, [](TableFiles& f) { PutNote(f, 1, "4294967295"); }, "", kMemoBad},
      {"memo_pointer_not_a_number", 0x83, [](TableFiles& f) { PutNote(f, 1, "12ab"); }, "",
       "Invalid numeric value in field SAMPLE->NOTE (      12ab)"},
      {"fpt_pointer_into_file_header", 0xF5, [](TableFiles& f) { PutNote(f, 1, "3"); }, "", kMemoBad},
      {"fpt_block_length_huge", 0xF5,
       [](TableFiles& f) {
         PutMemo32(f, static_cast<std::size_t>(NoteBlock(f, 2)) * 64 + 4, 0xFFFFFFF0, true);
       },
       "", kMemoBad},
      {"fpt_block_type_2", 0xF5,
       [](TableFiles& f) { PutMemo32(f, static_cast<std::size_t>(NoteBlock(f, 1)) * 64, 2, true); }, "",
       kMemoBad},
      {"fpt_block_size_zero", 0xF5, [](TableFiles& f) { (*f.memo)[6] = (*f.memo)[7] = 0; }, "",
       kMemoBlockSize},
      {"fpt_next_free_garbage", 0xF5, [](TableFiles& f) { PutMemo32(f, 0, 0x01000000, true); }, "", ""},
      {"fpt_cut_inside_text", 0xF5,
       [](TableFiles& f) { f.memo->resize(static_cast<std::size_t>(NoteBlock(f, 2)) * 64 + 100); }, "",
       kMemoBad},
      {"fpt_empty_file", 0xF5, [](TableFiles& f) { f.memo->clear(); }, "", kMemoBlockSize},
      {"dbt3_text_without_end_marks", 0x83,
       [](TableFiles& f) {
         for (char& c : *f.memo)
           if (c == '\x1A') c = 'z';
       },
       "", ""},
      {"dbt4_block_length_huge", 0x8B,
       [](TableFiles& f) {
         PutMemo32(f, static_cast<std::size_t>(NoteBlock(f, 2)) * 64 + 4, 0xFFFFFFF0, false);
       },
       "", kMemoBad},
      {"dbt4_block_without_signature", 0x8B,
       [](TableFiles& f) { (*f.memo)[static_cast<std::size_t>(NoteBlock(f, 1)) * 64] = 0; }, "", kMemoBad},
      {"dbt4_block_size_zero", 0x8B, [](TableFiles& f) { PutMemo32(f, 20, 0, false); }, "", kMemoBlockSize},
      {"dbt4_free_chain_loops", 0x8B,
       [](TableFiles& f) {
         // The first text's block becomes a free chunk too small for any
         // text, linking to itself: a writer walking the chain never leaves it.
         const auto block = static_cast<std::uint32_t>(NoteBlock(f, 1));
         PutMemo32(f, 0, block, false);
         PutMemo32(f, block * 64, block, false);
         PutMemo32(f, block * 64 + 4, 0, false);
         PutNote(f, 1, "");
       },
       "", ""},
      {"dbt4_free_chain_into_stored_text", 0x8B,
       [](TableFiles& f) { PutMemo32(f, 0, static_cast<std::uint32_t>(NoteBlock(f, 2)), false); }, "", ""},
      {"memo_file_missing", 0xF5, [](TableFiles& f) { f.memo.reset(); }, "", "File {M} could not be found"},
  };
}

// The lengths a table is cut to: inside the fixed header, inside the
// descriptors, at the end of the header and inside each record.
inline std::vector<std::size_t> TruncationLengths() {
  return {0,
          1,
          8,
          31,
          32,
          33,
          64,
          100,
          kSampleHeaderLength - 1,
          kSampleHeaderLength,
          kSampleHeaderLength + 1,
          kSampleHeaderLength + kSampleRecordLength / 2,
          kSampleHeaderLength + kSampleRecordLength + 7,
          kSampleHeaderLength + kSampleRecords * kSampleRecordLength};
}

// What opening a table cut to length raises ("" when it opens), and how
// many records it then holds.
inline std::string TruncationOpenError(std::size_t length) {
  if (length < 32) return kReadFailed;
  if (length < static_cast<std::size_t>(kSampleHeaderLength)) return kHeaderInvalid;
  return "";
}
inline int TruncationRecords(std::size_t length) {
  return length < static_cast<std::size_t>(kSampleHeaderLength)
             ? 0
             : static_cast<int>((length - kSampleHeaderLength) / kSampleRecordLength);
}

// msg with {T} and {M} replaced.
inline std::string WithPaths(std::string msg, const std::string& table, const std::string& memo) {
  for (auto [key, value] : {std::pair<std::string, std::string>{"{T}", table}, {"{M}", memo}}) {
    for (std::size_t at; (at = msg.find(key)) != std::string::npos;) msg.replace(at, key.size(), value);
  }
  return msg;
}

// Writes the files into dir as <base>.dbf and its memo file; returns the
// table's path.
inline std::string WriteTableFiles(const TempDir& dir, const TableFiles& f,
                                   const std::string& base = "sample") {
  const std::string path = dir.file(base + ".dbf");
  WriteFile(path, f.table);
  if (f.memo) WriteFile(dir.file(base + f.MemoExtension()), *f.memo);
  if (f.index) WriteFile(dir.file(base + ".cdx"), *f.index);
  return path;
}

}  // namespace orvex::test
