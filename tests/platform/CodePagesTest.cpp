#include <gtest/gtest.h>

#include <string>

#include "platform/CodePages.h"

namespace platform {
namespace {

TEST(CodePages, EveryCp437ByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string ansi = OemToAnsi(all);
  const OemText back = AnsiToOem(ansi);
  EXPECT_FALSE(back.utf8);
  EXPECT_EQ(back.bytes, all);
  EXPECT_EQ(OemRoundTrip(ansi), ansi);
  // Each byte alone, so that a fault cannot hide in its neighbours.
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    SCOPED_TRACE(b);
    EXPECT_EQ(AnsiToOem(OemToAnsi(one)).bytes, one);
  }
}

TEST(CodePages, KnownCharacters) {
  const struct {
    const char* utf8;
    const char* cp437;
  } cases[] = {
      {"report.doc", "report.doc"},
      {"caf\xc3\xa9", "caf\x82"},  // é
      {"\xc3\x9c"
       "ber",
       "\x9a"
       "ber"},  // Ü
      {"\xc3\xb1"
       "and\xc3\xba",
       "\xa4"
       "and\xa3"},               // ñ, ú
      {"50\xc2\xb0", "50\xf8"},  // °
      {"\xe2\x96\x91", "\xb0"},  // light shade
      {"\xc3\x9f", "\xe1"},      // ß
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    const OemText oem = AnsiToOem(c.utf8);
    EXPECT_FALSE(oem.utf8);
    EXPECT_EQ(oem.bytes, c.cp437);
    EXPECT_EQ(OemToAnsi(c.cp437), c.utf8);
  }
}

TEST(CodePages, NamesOutsideCp437StayUtf8) {
  for (const char* name : {
           "\xe2\x82\xac"
           "uro.txt",                                   // €
           "\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82",  // Russian
           "\xe6\x97\xa5\xe6\x9c\xac.doc",              // Japanese
           "caf\xc3\xa9 \xf0\x9f\x98\x80",              // é with an emoji: one character decides
           "na\xc3\xafve\xc5\x93",                      // ï fits, œ does not
           "bad\xff\xfe"
           "bytes",  // not UTF-8 at all
           // A tag character, which iconv would drop without a word,
           // making this the same name as "a.txt".
           "a\xf3\xa0\x81\x81.txt",
       }) {
    SCOPED_TRACE(name);
    const OemText oem = AnsiToOem(name);
    EXPECT_TRUE(oem.utf8);
    EXPECT_EQ(oem.bytes, name);
    EXPECT_EQ(OemRoundTrip(name), name);
  }
  EXPECT_EQ(OemRoundTrip("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(OemRoundTrip(""), "");
}

TEST(CodePages, Utf8Validity) {
  const struct {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain.txt", true},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
      {"caf\xe9.txt", false},       // Latin-1
      {"\xc3", false},              // cut short
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong "/"
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xe2\x82", false},          // cut short
      {"\x80", false},              // a lone trail byte
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << c.text;
}

}  // namespace
}  // namespace platform
