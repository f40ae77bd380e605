#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zip {

// The traditional PKWARE stream cipher: three 32-bit keys driven by the
// plain bytes. The reader decrypts with it and the writer encrypts; both
// start from InitCipherKeys with the archive password.
class TZipCipher {
 public:
  // The size of the encryption header in front of every encrypted entry.
  static constexpr std::size_t HeaderSize = 12;

  void InitCipherKeys(std::string_view password);
  void UpdateCipherKeys(std::uint8_t plain);
  std::uint8_t CipherStreamByte() const;

  std::uint8_t DecryptByte(std::uint8_t cipher) {
    const std::uint8_t plain = cipher ^ CipherStreamByte();
    UpdateCipherKeys(plain);
    return plain;
  }
  std::uint8_t EncryptByte(std::uint8_t plain) {
    const std::uint8_t cipher = plain ^ CipherStreamByte();
    UpdateCipherKeys(plain);
    return cipher;
  }

  // In place, advancing the keys.
  void DecryptBuffer(std::span<std::uint8_t> bytes);
  void EncryptBuffer(std::span<std::uint8_t> bytes);

  // Sets the keys from the password and decrypts a copy of the 12-byte
  // header with them; returns its last byte, which the caller compares with
  // the entry's check byte. The keys are left ready for the entry's data.
  std::uint8_t CheckEncryptionHeader(std::string_view password,
                                     std::span<const std::uint8_t, HeaderSize> header);

  const std::array<std::uint32_t, 3>& Keys() const { return keys_; }

 private:
  std::array<std::uint32_t, 3> keys_{0x12345678u, 0x23456789u, 0x34567890u};
};

}  // namespace zip
