/*
 * Converts a GUID to and from its 38-character braced text,
 * {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}. Output uses upper-case hex; input accepts either case
 * but must match the layout exactly, or nullopt results.
 */
#include "platform/Guid.h"

#include <cstdio>

namespace platform {
namespace {

// The value of one hex digit in either case, -1 for any other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads digits hex digits at text[at]; nullopt when one is not a hex digit.
std::optional<std::uint32_t> ReadHex(std::string_view text, size_t at, size_t digits) {
  // Digits are read high first, each shifting the value four bits: "1A" gives 1*16 + 10 = 26. The
  // text must hold digits characters from at; StringToGuid checks the length first.
  std::uint32_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int digit = HexValue(text[at + i]);
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  return value;
}

}  // namespace

std::string GuidToString(const GUID& guid) {
  // 38 characters and the terminating zero.
  char text[39];
  // The first two Data4 bytes come before the last dash and the other six after it.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
  return text;
}

std::optional<GUID> StringToGuid(std::string_view text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}' || text[9] != '-' ||
      text[14] != '-' || text[19] != '-' || text[24] != '-')
    return std::nullopt;
  GUID guid;
  const auto data1 = ReadHex(text, 1, 8);
  const auto data2 = ReadHex(text, 10, 4);
  const auto data3 = ReadHex(text, 15, 4);
  if (!data1 || !data2 || !data3) return std::nullopt;
  guid.Data1 = *data1;
  guid.Data2 = static_cast<std::uint16_t>(*data2);
  guid.Data3 = static_cast<std::uint16_t>(*data3);
  // Where each Data4 byte's two digits start: 20 and 22 before the dash at 24, then every second
  // position from 25 to 35.
  static constexpr size_t kData4At[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (size_t i = 0; i < 8; ++i) {
    const auto byte = ReadHex(text, kData4At[i], 2);
    if (!byte) return std::nullopt;
    guid.Data4[i] = static_cast<std::uint8_t>(*byte);
  }
  return guid;
}

}  // namespace platform
