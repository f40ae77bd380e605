/*
 * Keeps the three cipher keys and steps them once per plain byte, so encrypting and decrypting
 * stay in step when both start from the same password.
 */
#include "zip/ZipCipher.h"

#include "zip/ZipCrc.h"

namespace zip {

void TZipCipher::InitCipherKeys(std::string_view password) {
  keys_ = {0x12345678u, 0x23456789u, 0x34567890u};
  for (const char c : password) UpdateCipherKeys(static_cast<std::uint8_t>(c));
}

void TZipCipher::UpdateCipherKeys(std::uint8_t plain) {
  keys_[0] = UpdateCrcByte(plain, keys_[0]);
  // Unsigned arithmetic wraps, so the product is taken modulo 2^32.
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  keys_[2] = UpdateCrcByte(static_cast<std::uint8_t>(keys_[1] >> 24), keys_[2]);
}

std::uint8_t TZipCipher::CipherStreamByte() const {
  const std::uint32_t temp = (keys_[2] & 0xFFFF) | 2;
  return static_cast<std::uint8_t>(((temp * (temp ^ 1)) >> 8) & 0xFF);
}

void TZipCipher::DecryptBuffer(std::span<std::uint8_t> bytes) {
  for (auto& b : bytes) b = DecryptByte(b);
}

void TZipCipher::EncryptBuffer(std::span<std::uint8_t> bytes) {
  for (auto& b : bytes) b = EncryptByte(b);
}

std::uint8_t TZipCipher::CheckEncryptionHeader(std::string_view password,
                                               std::span<const std::uint8_t, HeaderSize> header) {
  InitCipherKeys(password);
  std::uint8_t last = 0;
  // Every header byte is decrypted, not only the last, because each one advances the keys the data
  // needs next.
  for (const std::uint8_t b : header) last = DecryptByte(b);
  return last;
}

}  // namespace zip
