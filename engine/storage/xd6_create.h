// Creating new tables: a DBF file with its field descriptors and no records,
// and the empty memo file that goes with it. The table engine itself only
// opens existing files; this facility is for tools that lay out a new data
// directory, and for tests.
//
// Table file written (integers little-endian):
//
//   offset            length   contents
//   0                 32       table header, below
//   32                32 x n   one descriptor per field, below
//   32 + 32n          1        0x0D, header terminator
//   33 + 32n          263      version 0x30 only: back-link area, zeros
//   header length     1        0x1A, EOF mark (there are no records)
//
// Table header (orvex::DbfHeader; byte layout in xd6_dbfhead.h):
//
//   field           value
//   Version         0x03, 0x30, 0x83 or 0xF5
//   UpdateYear ...  date of creation: year mod 100, month, day
//   RecordCount     0
//   HeaderLength    33 + 32n, or 296 + 32n for version 0x30
//   RecordLength    1 (deletion flag) + the field lengths
//   Flags           0x01 when asked for (a structural CDX of the table's
//                   name will exist), | 0x02 for a version 0x30 table with
//                   memo fields
//   LanguageDriver  0x65 code page 866 unless told otherwise
//   others          0
//
// Field descriptor (orvex::DbfFieldDescriptor):
//
//   field           value
//   Name            upper case, NUL-padded
//   Type            type letter
//   Offset          offset of the field in the record (FoxPro versions 0x30
//                   and 0xF5; 0 in the dBase versions)
//   Length          length (low byte of the length for C)
//   Decimals        decimals (high byte of the length for C)
//   Reserved18      0
//
// Memo file (only for versions 0x83 and 0xF5, and 0x30 with memo fields;
// header fields of orvex::DbtHeader and orvex::FptHeader, xd6_memo.h):
//
//   layout     size                              contents
//   .dbt 0x83  512                               NextFree 1, rest 0
//   .fpt       next free x block size (>= 512)   NextFree: the first block after
//                                                512 header bytes; BlockSize;
//                                                rest 0
//
// Field types and lengths accepted, by version (a length of 0 asks for the
// type's fixed length):
//
//   type  versions            length                  decimals
//   C     all                 1..65535                0
//   N, F  all                 1..20                   0, or 1..length-2
//   D     all                 8                       0
//   L     all                 1                       0
//   M     0x83, 0xF5, 0x30    10 (0x30: 4, binary)    0
//   G     0xF5, 0x30          10 (0x30: 4, binary)    0
//   I     0x30                4                       0
//   B     0x30                8 (double)              0
//   Y     0x30                8                       0
//   T     0x30                8                       0
//
// Field names: 1 to 10 ASCII letters, digits and underscores, the first a
// letter; unique regardless of case. Neither file may exist beforehand
// (names compared case-insensitively, as the disk layer opens them); on a
// failure nothing created is left behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/xd6_dbfhead.h"

namespace orvex {

struct FieldSpec {
  std::string Name;
  char Type = 'C';
  int Length = 0;  // 0: the type's fixed length
  int Decimals = 0;
};

struct CreateOptions {
  std::uint8_t Version = kVersionDBase3;
  // FPT memo files only; 1..65535.
  int MemoBlockSize = 64;
  // Header byte 29: 0x65 code page 866 (tables stored in the OEM code page),
  // 0xC9 code page 1251.
  std::uint8_t LanguageDriver = kLanguageDriverCp866;
  // Header flag 0x01: the table has a structural compound index (the .CDX of
  // its own name), which other programs then open with it.
  bool StructuralIndex = false;
  // Date written into header bytes 1-3, as a day number; 0 for today.
  int UpdateDay = 0;
};

// Writes the table file and, when its version has one, its empty memo file.
// The table name gets ".DBF" when it has no extension; the memo file is named
// after the table (MemoFileNameFor). Errors are ECorvaneError: "Cannot create
// table %s: <reason>", or the disk layer's messages.
void CreateTable(const std::string& tableFileName, const std::vector<FieldSpec>& fields,
                 const CreateOptions& options = {});

// The bytes CreateTable writes, without touching the disk (checks as above).
std::vector<std::uint8_t> BuildTableImage(const std::string& tableFileName,
                                          const std::vector<FieldSpec>& fields, const CreateOptions& options);
// The empty memo file of the version: a .dbt or .fpt image; empty for
// versions without memo (and for 0x30 without memo fields).
std::vector<std::uint8_t> BuildMemoImage(const std::vector<FieldSpec>& fields, const CreateOptions& options);

}  // namespace orvex
