/*
 * Reads and writes the 16- and 32-bit fields of ZIP records one byte at a time, low byte first, so
 * the result is the same on any host byte order and needs no aligned pointer.
 */
#pragma once

#include <cstdint>

namespace zip {

// Multi-byte fields of ZIP records are little-endian whatever the host.

inline std::uint16_t GetLE16(const std::uint8_t* p) {
  // Both bytes are promoted to int before the shift; bytes 0x34, 0x12 give 0x1234.
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t GetLE32(const std::uint8_t* p) {
  // Each byte is widened to 32 bits before it is shifted, so p[3] << 24 stays in unsigned
  // arithmetic.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void PutLE16(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutLE32(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
  p[2] = static_cast<std::uint8_t>(value >> 16);
  p[3] = static_cast<std::uint8_t>(value >> 24);
}

}  // namespace zip
