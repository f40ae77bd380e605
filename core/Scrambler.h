#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Exception.h"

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

// Raised where a stored password must be scrambled or unscrambled and the
// key is not known: the registry store file that holds it cannot be read.
// The message is the store's problem followed by kPasswordKeyUnknown in
// brackets.
inline constexpr char kPasswordKeyUnknown[] =
    "the key that scrambles stored passwords is not known";
class EPasswordKeyUnknown : public platform::ERegistryException {
 public:
  explicit EPasswordKeyUnknown(const std::string& storeProblem);
};

// The key every caller passes: the registry store's value when it holds a
// non-empty text, else (missing or empty) kDefaultPasswordKey. A value of
// another type raises the store's type error, and a store file that cannot
// be read raises EPasswordKeyUnknown.
std::string PasswordKey();

// A password in its stored (scrambled) form and back, with the key in
// force. An empty password stays empty and needs no key, so that a job or a
// run without one never fails on a key that is not known (a settings store
// that cannot be read holds it).
std::string ScramblePassword(std::string_view plain);
std::string UnscramblePassword(std::string_view stored);

}  // namespace core
