// Explicit little- and big-endian integer access on byte pointers.
//
// Every file format of the engine (DBF and DBT headers, FPT headers and block
// headers, CDX pages and keys) is read and written field by field through these
// helpers; no structure is ever laid over file bytes. The pointers may have any
// alignment and any byte type; each helper touches exactly the bytes its width
// names, starting at the pointer:
//
//   helper          bytes  order          value
//   GetLE16/PutLE16   2    low byte first  u16
//   GetLE32/PutLE32   4    low byte first  u32
//   GetLE64/PutLE64   8    low byte first  u64
//   GetBE16/PutBE16   2    high byte first u16
//   GetBE32/PutBE32   4    high byte first u32
//   GetLEDouble/...   8    low byte first  IEEE 754 binary64
//
// Callers check that the bytes lie inside their buffer before calling.
#pragma once

#include <bit>
#include <cstdint>

namespace orvex {

namespace bytes_detail {
inline const std::uint8_t* At(const void* p) {
  return static_cast<const std::uint8_t*>(p);
}
inline std::uint8_t* At(void* p) {
  return static_cast<std::uint8_t*>(p);
}
}  // namespace bytes_detail

inline std::uint16_t GetLE16(const void* p) {
  const std::uint8_t* b = bytes_detail::At(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

inline std::uint32_t GetLE32(const void* p) {
  const std::uint8_t* b = bytes_detail::At(p);
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

inline std::uint64_t GetLE64(const void* p) {
  const std::uint8_t* b = bytes_detail::At(p);
  return static_cast<std::uint64_t>(GetLE32(b)) | (static_cast<std::uint64_t>(GetLE32(b + 4)) << 32);
}

inline std::uint16_t GetBE16(const void* p) {
  const std::uint8_t* b = bytes_detail::At(p);
  return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

inline std::uint32_t GetBE32(const void* p) {
  const std::uint8_t* b = bytes_detail::At(p);
  return (static_cast<std::uint32_t>(b[0]) << 24) | (static_cast<std::uint32_t>(b[1]) << 16) |
         (static_cast<std::uint32_t>(b[2]) << 8) | static_cast<std::uint32_t>(b[3]);
}

inline void PutLE16(void* p, std::uint16_t v) {
  std::uint8_t* b = bytes_detail::At(p);
  b[0] = static_cast<std::uint8_t>(v);
  b[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void PutLE32(void* p, std::uint32_t v) {
  std::uint8_t* b = bytes_detail::At(p);
  b[0] = static_cast<std::uint8_t>(v);
  b[1] = static_cast<std::uint8_t>(v >> 8);
  b[2] = static_cast<std::uint8_t>(v >> 16);
  b[3] = static_cast<std::uint8_t>(v >> 24);
}

inline void PutLE64(void* p, std::uint64_t v) {
  std::uint8_t* b = bytes_detail::At(p);
  PutLE32(b, static_cast<std::uint32_t>(v));
  PutLE32(b + 4, static_cast<std::uint32_t>(v >> 32));
}

inline void PutBE16(void* p, std::uint16_t v) {
  std::uint8_t* b = bytes_detail::At(p);
  b[0] = static_cast<std::uint8_t>(v >> 8);
  b[1] = static_cast<std::uint8_t>(v);
}

inline void PutBE32(void* p, std::uint32_t v) {
  std::uint8_t* b = bytes_detail::At(p);
  b[0] = static_cast<std::uint8_t>(v >> 24);
  b[1] = static_cast<std::uint8_t>(v >> 16);
  b[2] = static_cast<std::uint8_t>(v >> 8);
  b[3] = static_cast<std::uint8_t>(v);
}

inline double GetLEDouble(const void* p) {
  return std::bit_cast<double>(GetLE64(p));
}

inline void PutLEDouble(void* p, double v) {
  PutLE64(p, std::bit_cast<std::uint64_t>(v));
}

}  // namespace orvex
