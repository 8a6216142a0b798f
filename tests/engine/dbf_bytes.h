// Small DBF tables for tests, written byte by byte so that a test can make
// exactly the header it needs, including broken ones.
//
// DbfImage lays out: 32-byte header, 32-byte descriptors, (263 zero bytes for
// version 0x30), terminator 0x0D, the records, and the EOF mark 0x1A. Every
// header field can be overridden after the layout is computed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/xd6_bytes.h"

namespace orvex::test {

struct FieldSpec {
  std::string name;
  char type;
  int length;
  int decimals = 0;
};

class DbfImage {
 public:
  DbfImage(std::uint8_t version, std::vector<FieldSpec> fields)
      : version_(version), fields_(std::move(fields)) {
    recordLength = 1;
    for (const FieldSpec& f : fields_) recordLength += f.length;
    headerLength = 32 + 32 * static_cast<int>(fields_.size()) + (version == 0x30 ? 263 : 0) + 1;
  }

  // A record: deletion flag followed by the field values, each padded
  // (left-aligned) or cut to its field length.
  DbfImage& Add(const std::vector<std::string>& values, bool deleted = false) {
    std::string r(1, deleted ? '*' : ' ');
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      std::string v = i < values.size() ? values[i] : std::string();
      v.resize(static_cast<std::size_t>(fields_[i].length), ' ');
      r += v;
    }
    records_.push_back(r);
    return *this;
  }
  // A record given as its raw bytes (flag included).
  DbfImage& AddRaw(const std::string& record) {
    records_.push_back(record);
    return *this;
  }

  std::string Bytes() const {
    std::string out(32, '\0');
    auto* h = reinterpret_cast<std::uint8_t*>(out.data());
    h[0] = version_;
    h[1] = 99;
    h[2] = 12;
    h[3] = 31;
    orvex::PutLE32(h + 4, storedCount >= 0 ? static_cast<std::uint32_t>(storedCount)
                                           : static_cast<std::uint32_t>(records_.size()));
    orvex::PutLE16(h + 8, static_cast<std::uint16_t>(headerLength));
    orvex::PutLE16(h + 10, static_cast<std::uint16_t>(recordLength));
    h[15] = encrypted ? 1 : 0;
    h[28] = flags;
    for (const auto& [offset, value] : headerBytes) h[offset] = value;
    for (const FieldSpec& f : fields_) {
      std::string d(32, '\0');
      d.replace(0, std::min<std::size_t>(f.name.size(), 11), f.name.substr(0, 11));
      d[11] = f.type;
      if (f.type == 'C') {
        d[16] = static_cast<char>(f.length & 0xFF);
        d[17] = static_cast<char>(f.length >> 8);
      } else {
        d[16] = static_cast<char>(f.length);
        d[17] = static_cast<char>(f.decimals);
      }
      out += d;
    }
    if (version_ == 0x30) out += std::string(263, '\0');
    out += '\x0D';
    // Pad or cut the header area to the header length the test asked for.
    out.resize(static_cast<std::size_t>(std::max(headerLength, 0)), '\0');
    for (const std::string& r : records_) out += r;
    if (eofMark) out += '\x1A';
    return out;
  }

  int headerLength;
  int recordLength;
  int storedCount = -1;    // bytes 4-7; -1: the real count
  std::uint8_t flags = 0;  // byte 28
  bool encrypted = false;
  bool eofMark = true;
  std::vector<std::pair<int, std::uint8_t>> headerBytes;  // raw overrides

 private:
  std::uint8_t version_;
  std::vector<FieldSpec> fields_;
  std::vector<std::string> records_;
};

// An empty memo file of the layout a table version names: the 512-byte
// dBase III header (next free block 1), a dBase IV header block (first free
// block 1, block size 512), or the 512-byte FoxPro header (next free block 8,
// block size 64).
inline std::string EmptyMemoFile(std::uint8_t version) {
  std::string h(512, '\0');
  switch (version) {
    case 0x83:
      orvex::PutLE32(h.data(), 1);
      break;
    case 0x8B:
      orvex::PutLE32(h.data(), 1);
      orvex::PutLE32(h.data() + 20, 512);
      break;
    default:
      orvex::PutBE32(h.data(), 8);
      orvex::PutBE16(h.data() + 6, 64);
      break;
  }
  return h;
}

}  // namespace orvex::test
