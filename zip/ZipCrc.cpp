#include "zip/ZipCrc.h"

#include <zlib.h>

namespace zip {

namespace {

constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

}  // namespace

const std::array<std::uint32_t, 256> CrcTable = MakeTable();

std::uint32_t UpdateCrcBuffer(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
  // zlib computes the same CRC-32 several bytes at a time; it keeps the
  // complemented value, so the register is complemented on the way in and out.
  // Blocks are at most 32 KB, well inside zlib's length type.
  const auto* data = bytes.data();
  std::size_t left = bytes.size();
  uLong value = ~crc & 0xFFFFFFFFu;
  while (left > 0) {
    const auto piece = static_cast<uInt>(left > (1u << 30) ? (1u << 30) : left);
    value = crc32(value, data, piece);
    data += piece;
    left -= piece;
  }
  return ~static_cast<std::uint32_t>(value);
}

std::uint32_t CombineCrc(std::uint32_t first, std::uint32_t second, std::int64_t secondLength) {
  return static_cast<std::uint32_t>(crc32_combine64(first, second, secondLength));
}

}  // namespace zip
