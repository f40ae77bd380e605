#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// Stored archive passwords are scrambled with a keyed rotation of each
// byte. Texts are byte strings: a scrambled password holds arbitrary bytes
// and is stored and passed on as those exact bytes, never re-encoded.

// The key used when the registry store holds none.
inline constexpr char kDefaultPasswordKey[] = "Tq4Wm8zKp2Hr6L";
// The registry value (a string in kRegRootKey of Settings.h) that holds
// the key in force.
inline constexpr char kRegPasswordKey[] = "Password Key";

// Rotates b right by n mod 8 bits, or left when that remainder is negative.
std::uint8_t RotateByte(std::uint8_t b, int n);

// Scrambles text with key when scramble is set, and restores it when clear.
// The result has the same length; only a zero byte gives a zero byte.
std::string EncryptText(std::string_view text, std::string_view key, bool scramble);

// The key every caller passes: the registry store's value when it holds a
// non-empty text, else (missing or empty) kDefaultPasswordKey. A value of
// another type raises the store's type error, and a store file that cannot
// be read raises its error.
std::string PasswordKey();

}  // namespace core
