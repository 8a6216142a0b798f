// The DBF table header and field descriptor codecs; the byte layouts are in
// xd6_dbfhead.h.
#include "engine/storage/xd6_dbfhead.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/xd6_bytes.h"

namespace orvex {

namespace {

// N is deduced from the array member, so the member's declared size sets how many bytes are
// copied, and resizing a reserved field would shift its copy over its neighbours.
template <std::size_t N>
void CopyIn(std::array<std::uint8_t, N>& to, const std::uint8_t* from) {
  std::memcpy(to.data(), from, N);
}

template <std::size_t N>
void CopyOut(const std::array<std::uint8_t, N>& from, std::uint8_t* to) {
  std::memcpy(to, from.data(), N);
}

}  // namespace

// Goes member by member at fixed offsets, so struct padding and host byte order don't matter.
// Nothing is validated here; b must have 32 readable bytes.
DbfHeader DbfHeader::DecodeFrom(const std::uint8_t* b) {
  DbfHeader h;
  h.Version = b[0];
  h.UpdateYear = b[1];
  h.UpdateMonth = b[2];
  h.UpdateDay = b[3];
  h.RecordCount = GetLE32(b + 4);
  h.HeaderLength = GetLE16(b + 8);
  h.RecordLength = GetLE16(b + 10);
  CopyIn(h.Reserved12, b + 12);
  h.Transaction = b[14];
  h.Encryption = b[15];
  h.UpdateStamp = GetLE32(b + 16);
  h.UserID = GetLE32(b + 20);
  CopyIn(h.Reserved24, b + 24);
  h.Flags = b[28];
  h.LanguageDriver = b[29];
  CopyIn(h.Reserved30, b + 30);
  return h;
}

void DbfHeader::EncodeTo(std::uint8_t* b) const {
  b[0] = Version;
  b[1] = UpdateYear;
  b[2] = UpdateMonth;
  b[3] = UpdateDay;
  PutLE32(b + 4, RecordCount);
  PutLE16(b + 8, HeaderLength);
  PutLE16(b + 10, RecordLength);
  CopyOut(Reserved12, b + 12);
  b[14] = Transaction;
  b[15] = Encryption;
  PutLE32(b + 16, UpdateStamp);
  PutLE32(b + 20, UserID);
  CopyOut(Reserved24, b + 24);
  b[28] = Flags;
  b[29] = LanguageDriver;
  CopyOut(Reserved30, b + 30);
}

DbfFieldDescriptor DbfFieldDescriptor::DecodeFrom(const std::uint8_t* b) {
  DbfFieldDescriptor d;
  // Takes all 11 bytes, including any after the first NUL, so encoding restores them unchanged.
  CopyIn(d.Name, b);
  d.Type = b[11];
  d.Offset = GetLE32(b + 12);
  d.Length = b[16];
  d.Decimals = b[17];
  CopyIn(d.Reserved18, b + 18);
  return d;
}

void DbfFieldDescriptor::EncodeTo(std::uint8_t* b) const {
  CopyOut(Name, b);
  b[11] = Type;
  PutLE32(b + 12, Offset);
  b[16] = Length;
  b[17] = Decimals;
  CopyOut(Reserved18, b + 18);
}

// The scan is bounded because a 10-character name may have no NUL among its first ten bytes.
std::string DbfFieldDescriptor::NameText() const {
  const auto* first = reinterpret_cast<const char*>(Name.data());
  return std::string(first, strnlen(first, kMaxNameLength));
}

void DbfFieldDescriptor::SetName(const std::string& name) {
  // Clearing first removes the tail of a longer old name and keeps the eleventh byte NUL.
  Name.fill(0);
  std::memcpy(Name.data(), name.data(), std::min<std::size_t>(name.size(), kMaxNameLength));
}

// A C field with Length 44 and Decimals 1 is 44 + 256 = 300 bytes long.
int DbfFieldDescriptor::FieldLength() const {
  return Type == 'C' ? Length + 256 * Decimals : Length;
}

int DbfFieldDescriptor::FieldDecimals() const {
  return Type == 'C' ? 0 : Decimals;
}

void DbfFieldDescriptor::SetLengthAndDecimals(int length, int decimals) {
  if (Type == 'C') {
    // Length 300 (0x12C) splits into 44 here and 1 in Decimals; the decimals argument is ignored.
    Length = static_cast<std::uint8_t>(length & 0xFF);
    Decimals = static_cast<std::uint8_t>(length >> 8);
  } else {
    // The casts keep only the low 8 bits, so a length of 256 would be stored as 0.
    Length = static_cast<std::uint8_t>(length);
    Decimals = static_cast<std::uint8_t>(decimals);
  }
}

}  // namespace orvex
