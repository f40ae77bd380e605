#include "core/Scrambler.h"

#include "core/Settings.h"
#include "platform/Exception.h"
#include "platform/Registry.h"
#include "platform/RegistryStore.h"

namespace core {

std::uint8_t RotateByte(std::uint8_t b, int n) {
  // The remainder keeps the sign of n, so it lies in -7..7.
  const int r = n % 8;
  if (r == 0) return b;
  const unsigned value = b;
  if (r < 0) return static_cast<std::uint8_t>((value << -r) | (value >> (8 + r)));
  return static_cast<std::uint8_t>((value >> r) | (value << (8 - r)));
}

std::string EncryptText(std::string_view text, std::string_view key, bool scramble) {
  int keySum = 0;
  for (const char c : key) keySum += static_cast<unsigned char>(c);
  const int direction = scramble ? -1 : 1;

  std::string result(text);
  std::size_t j = 0;
  for (std::size_t i = 0; i < result.size(); ++i) {
    const std::size_t position = i + 1;
    // With an empty key the position itself is the rotation; only its
    // remainder by 8 matters, which keeps the sum small for long texts.
    const int k = key.empty() ? static_cast<int>(position % 8) : static_cast<unsigned char>(key[j]);
    const int amount = k + keySum;
    const int n = (position % 2 == 1) ? -direction * amount : direction * amount;
    result[i] = static_cast<char>(RotateByte(static_cast<std::uint8_t>(result[i]), n));
    if (!key.empty() && ++j == key.size()) j = 0;
  }
  return result;
}

EPasswordKeyUnknown::EPasswordKeyUnknown(const std::string& storeProblem)
    : platform::ERegistryException(storeProblem + " (" + kPasswordKeyUnknown + ")") {}

std::string PasswordKey() {
  // A value of another type, or a store that cannot be read, raises: any
  // key but the one the user set would scramble and unscramble passwords
  // that then fit no archive. A store file the suite cannot read may hold
  // the user's key, which the settings kept in memory meanwhile do not.
  try {
    platform::ReadRegistryStore(platform::RegistryStorePath());
  } catch (const platform::ERegistryException& error) {
    throw EPasswordKeyUnknown(error.Message());
  }
  platform::Registry registry;
  if (registry.OpenKey(kRegRootKey, false) && registry.ValueExists(kRegPasswordKey)) {
    std::string key = registry.ReadString(kRegPasswordKey);
    if (!key.empty()) return key;
  }
  return kDefaultPasswordKey;
}

std::string ScramblePassword(std::string_view plain) {
  return plain.empty() ? std::string() : EncryptText(plain, PasswordKey(), true);
}

std::string UnscramblePassword(std::string_view stored) {
  return stored.empty() ? std::string() : EncryptText(stored, PasswordKey(), false);
}

}  // namespace core
