#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace zip {

// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320). The register
// starts all ones for each entry and the final value is its complement;
// these routines work on the register itself, as the cipher needs.

// The standard 256-entry table.
extern const std::array<std::uint32_t, 256> CrcTable;

// One table step of the register with a byte.
inline std::uint32_t UpdateCrcByte(std::uint8_t byte, std::uint32_t crc) {
  return CrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// Runs the register over a block of bytes.
std::uint32_t UpdateCrcBuffer(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// The final CRC of two pieces of data one after the other, from the final
// CRC of each and the length of the second: pieces checked apart (on
// several threads) make the CRC of the whole.
std::uint32_t CombineCrc(std::uint32_t first, std::uint32_t second, std::int64_t secondLength);

inline constexpr std::uint32_t CrcInitial = 0xFFFFFFFFu;
inline std::uint32_t CrcFinal(std::uint32_t crc) {
  return ~crc;
}

}  // namespace zip
