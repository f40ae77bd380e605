#include <gtest/gtest.h>

#include "core/Scrambler.h"
#include "core/Settings.h"
#include "platform/Registry.h"
#include "support/TestSupport.h"

namespace core {
namespace {

std::string Bytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(Scrambler, RotatesBytesByTheSignedRemainder) {
  struct Case {
    unsigned char byte;
    int n;
    unsigned char expected;
  };
  const Case
      cases[] =
          {
              {0x81, 1, 0xC0},    {0x81, -1, 0x03}, {0x01, 3, 0x20}, {0x01, -3, 0x08},
              {0x81, 8, 0x81},    {0x81, -8, 0x81}, {0x81, 0, 0x81}, {0x81, 9, 0xC0},
              {0x81, -15, 0xC0},   // -15 leaves -7: seven to the left is one to the right
              {0x96, 1260, 0x69},  // 1260 mod 8 = 4
          };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.byte) << " by " << c.n);
    EXPECT_EQ(RotateByte(c.byte, c.n), c.expected);
  }
}

// The key's letters sum to 1176, a multiple of 8, so each position rotates
// by its key letter mod 8: T 4, q 1, 4 4, W 7, m 5, 8 0, ... Odd positions
// go right and even ones left when scrambling.
TEST(Scrambler, ScramblesAsWorkedOutByHand) {
  struct Case {
    const char* name;
    std::string plain;
    std::string key;
    std::string scrambled;
  };
  const Case cases[] = {
      // s>>4 e<<1 c>>4 r<<7 e>>5 t<<0
      {"secret", "secret", kDefaultPasswordKey, Bytes({0x37, 0xCA, 0x36, 0x39, 0x2B, 0x74})},
      // Without a key each position rotates by itself: >>1 <<2 >>3 <<4 >>5 <<6.
      {"empty key", "secret", "", Bytes({0xB9, 0x95, 0x6C, 0x27, 0x2B, 0x1D})},
      {"position 8 of an empty key", "ABCDEFGHI", "",
       Bytes({0xA0, 0x09, 0x68, 0x44, 0x2A, 0x91, 0x8E, 0x48, 0xA4})},
      // Position 15 starts the key again: 'O' >>4 (T) and 'P' <<1 (q).
      {"longer than the key", "ABCDEFGHIJKLMNOP", kDefaultPasswordKey,
       Bytes({0x14, 0x84, 0x34, 0x22, 0x2A, 0x46, 0xD1, 0x42, 0x49, 0x29, 0x4B, 0x31, 0x35, 0xE4,
              0xF4, 0xA0})},
      {"zero and high bytes", Bytes({0x00, 0xFF, 0x80, 0x01}), kDefaultPasswordKey,
       Bytes({0x00, 0xFF, 0x08, 0x80})},
      {"empty text", "", kDefaultPasswordKey, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncryptText(c.plain, c.key, true), c.scrambled);
    EXPECT_EQ(EncryptText(c.scrambled, c.key, false), c.plain);
  }
}

TEST(Scrambler, RestoresEveryByteAtEveryKeyPosition) {
  const std::string keys[] = {kDefaultPasswordKey, "", "k", "\xFF\x80z"};
  for (const std::string& key : keys) {
    // An empty key repeats its rotations every 8 positions.
    const std::size_t period = key.empty() ? 8 : key.size();
    for (std::size_t offset = 0; offset < period; ++offset) {
      std::string plain(offset, 'x');
      for (int value = 0; value < 256; ++value) {
        plain.push_back(static_cast<char>(value));
        plain.append(period - 1, 'y');  // keeps every value on the same key position
      }
      const std::string scrambled = EncryptText(plain, key, true);
      ASSERT_EQ(scrambled.size(), plain.size());
      for (std::size_t i = 0; i < plain.size(); ++i)
        ASSERT_EQ(scrambled[i] == '\0', plain[i] == '\0') << "key " << key << " at " << i;
      ASSERT_EQ(EncryptText(scrambled, key, false), plain) << "key " << key << " offset " << offset;
    }
  }
}

TEST(Scrambler, TakesTheKeyFromTheRegistryStore) {
  testsupport::TempDir temp;
  testsupport::ScopedEnv store("HARNET_REGISTRY", (temp / "registry.reg").string());
  EXPECT_EQ(PasswordKey(), kDefaultPasswordKey);

  struct Case {
    const char* name;
    bool asNumber;
    const char* stored;
    std::string expected;
  };
  const Case cases[] = {
      {"own key", false, "An0therKey", "An0therKey"},
      {"empty text", false, "", kDefaultPasswordKey},
      {"a number", true, "", ""},  // the store's type error
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      platform::Registry registry;
      ASSERT_TRUE(registry.OpenKey(kRegRootKey, true));
      if (c.asNumber)
        registry.WriteInteger(kRegPasswordKey, 7);
      else
        registry.WriteString(kRegPasswordKey, c.stored);
    }
    if (c.asNumber) {
      // Never the built-in key in place of the one the user meant.
      EXPECT_EQ(testsupport::ErrorMessage<platform::Exception>([] { PasswordKey(); }),
                "Invalid data type for 'Password Key'");
    } else {
      EXPECT_EQ(PasswordKey(), c.expected);
    }
  }
}

}  // namespace
}  // namespace core
