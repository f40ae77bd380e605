#pragma once

#include <cstdint>

namespace zip {

// The three record signatures: "PK" followed by 1,2 (central header),
// 3,4 (local header) and 5,6 (end of central directory).
inline constexpr std::uint32_t StandardCentralSignature = 0x02014b50;
inline constexpr std::uint32_t StandardLocalSignature = 0x04034b50;
inline constexpr std::uint32_t StandardEndSignature = 0x06054b50;

// The signatures in force. SetSignatures is called once at start-up, before
// any archive is touched; zero selects the standard value.
void SetSignatures(std::uint32_t central, std::uint32_t local, std::uint32_t end);
std::uint32_t CentralSignature();
std::uint32_t LocalSignature();
std::uint32_t EndSignature();
// The local signature byte by byte and the end signature's first byte, for
// byte-wise scans.
std::uint8_t LocalSignatureByte(int index);
std::uint8_t EndSignatureFirstByte();

}  // namespace zip
