// The fixed parts of a DBF file: the 32-byte table header and the 32-byte
// field descriptors, each with one codec (DecodeFrom / EncodeTo), and the
// version bytes and marks that frame them. Every reader and writer of these
// bytes (the table, table creation, the tools) goes through these types.
//
// A codec keeps every byte of its part: the bytes this engine does not
// interpret have fields of their own, so EncodeTo(DecodeFrom(b)) gives b
// back for any 32 bytes, and a header rewritten from what was read keeps the
// bytes other writers put there. Integers are little-endian.
//
// Table header (DbfHeader):
//
//   bytes  width  field            meaning
//   0      u8     Version          version byte (kVersion... below)
//   1-3    u8 x3  UpdateYear,      date of last update: year mod 100 (some
//                 UpdateMonth,     writers store year - 1900), month, day
//                 UpdateDay
//   4-7    u32    RecordCount      record count as stored
//   8-9    u16    HeaderLength     offset of record 1
//   10-11  u16    RecordLength     record length, deletion flag included
//   12-13  u8 x2  Reserved12       not interpreted
//   14     u8     Transaction      incomplete-transaction flag, not interpreted
//   15     u8     Encryption       encryption flag (non-zero: encrypted)
//   16-19  u32    UpdateStamp      ((h*64+m)*64+s)*1024+ms of the last write
//   20-23  u32    UserID           user identifier of the last writer
//   24-27  u8 x4  Reserved24       not interpreted
//   28     u8     Flags            0x01 structural CDX, 0x02 memo (0x30),
//                                  0x04 database container
//   29     u8     LanguageDriver   code page mark (0x65 866, 0xC9 1251, ...)
//   30-31  u8 x2  Reserved30       not interpreted
//
// Field descriptor (DbfFieldDescriptor):
//
//   bytes  width   field       meaning
//   0-10   u8 x11  Name        name, at most 10 characters, NUL-padded
//   11     u8      Type        type letter
//   12-15  u32     Offset      offset of the field in the record (FoxPro
//                              versions); not interpreted when read
//   16     u8      Length      length; for C the low byte of the length
//   17     u8      Decimals    decimals; for C the high byte of the length
//   18-31  u8 x14  Reserved18  not interpreted
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace orvex {

// Version bytes and fixed sizes of the layout above, shared by the table and
// by table creation.
inline constexpr std::uint8_t kVersionDBase3 = 0x03;
inline constexpr std::uint8_t kVersionDBase4 = 0x04;
inline constexpr std::uint8_t kVersionVisualFox = 0x30;
inline constexpr std::uint8_t kVersionDBase3Memo = 0x83;
inline constexpr std::uint8_t kVersionDBase4Memo = 0x8B;
inline constexpr std::uint8_t kVersionFoxMemo = 0xF5;
inline constexpr int kHeaderSize = 32;
inline constexpr int kDescriptorSize = 32;
inline constexpr int kBackLinkSize = 263;
// The byte after the last descriptor, and the byte after the last record.
inline constexpr std::uint8_t kHeaderTerminator = 0x0D;
inline constexpr std::uint8_t kEofMark = 0x1A;
// Values of DbfHeader::LanguageDriver: code page 866 (tables stored in the
// OEM code page) and code page 1251.
inline constexpr std::uint8_t kLanguageDriverCp866 = 0x65;
inline constexpr std::uint8_t kLanguageDriverCp1251 = 0xC9;
// Bits of DbfHeader::Flags.
inline constexpr std::uint8_t kFlagStructuralIndex = 0x01;
inline constexpr std::uint8_t kFlagMemo = 0x02;
inline constexpr std::uint8_t kFlagDatabaseContainer = 0x04;

struct DbfHeader {
  std::uint8_t Version = 0;
  std::uint8_t UpdateYear = 0;
  std::uint8_t UpdateMonth = 0;
  std::uint8_t UpdateDay = 0;
  std::uint32_t RecordCount = 0;
  std::uint16_t HeaderLength = 0;
  std::uint16_t RecordLength = 0;
  std::array<std::uint8_t, 2> Reserved12{};
  std::uint8_t Transaction = 0;
  std::uint8_t Encryption = 0;
  std::uint32_t UpdateStamp = 0;
  std::uint32_t UserID = 0;
  std::array<std::uint8_t, 4> Reserved24{};
  std::uint8_t Flags = 0;
  std::uint8_t LanguageDriver = 0;
  std::array<std::uint8_t, 2> Reserved30{};

  // From kHeaderSize bytes at b.
  static DbfHeader DecodeFrom(const std::uint8_t* b);
  // Writes all kHeaderSize bytes at b.
  void EncodeTo(std::uint8_t* b) const;
};

struct DbfFieldDescriptor {
  static constexpr int kNameBytes = 11;
  static constexpr int kMaxNameLength = 10;

  std::array<std::uint8_t, kNameBytes> Name{};
  std::uint8_t Type = 0;
  std::uint32_t Offset = 0;
  std::uint8_t Length = 0;
  std::uint8_t Decimals = 0;
  std::array<std::uint8_t, 14> Reserved18{};

  // From kDescriptorSize bytes at b.
  static DbfFieldDescriptor DecodeFrom(const std::uint8_t* b);
  // Writes all kDescriptorSize bytes at b.
  void EncodeTo(std::uint8_t* b) const;

  // The name up to its first NUL, at most kMaxNameLength characters.
  std::string NameText() const;
  // Stores name (at most kMaxNameLength characters taken), NUL-padded.
  void SetName(const std::string& name);
  // The field's length and decimals: a C field's length takes both bytes
  // (Length + 256 x Decimals) and it has no decimals.
  int FieldLength() const;
  int FieldDecimals() const;
  // Stores length and decimals by the same rule, for the Type already set.
  void SetLengthAndDecimals(int length, int decimals);
};

}  // namespace orvex
