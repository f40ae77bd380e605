#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/TextUtils.h"

namespace {

TEST(PrintableText, ShowsEveryNameOnOneLineWithItsBytesVisible) {
  struct Case {
    std::string name;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"report.doc", "report.doc"},
      {"  blanks  ", "  blanks  "},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80.txt",
       "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80.txt"},
      // Latin-1 from an old disk: the bytes, not a replacement character.
      {"r\xe9sum\xe9.txt", "r\\xE9sum\\xE9.txt"},
      {"new\nline\r\ttab", "new\\nline\\r\\ttab"},
      {"esc\x1b[31mred\x7f", "esc\\x1B[31mred\\x7F"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      // C1 controls and the separators a text view breaks lines at.
      {"c1\xc2\x85x\xe2\x80\xa8y\xe2\x80\xa9", "c1\\u0085x\\u2028y\\u2029"},
      // Malformed UTF-8: overlong, surrogate, cut short, stray trail byte.
      {"\xc0\xaf\xed\xa0\x80\x80", "\\xC0\\xAF\\xED\\xA0\\x80\\x80"},
      {"end\xe2\x82", "end\\xE2\\x82"},
      // A backslash is a character of a name like any other.
      {"a\\b", "a\\b"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::PrintableText(c.name), c.shown) << c.shown;
  }
}

// A message keeps its own layout; a name inside it still shows its bytes.
TEST(PrintableMessage, KeepsLineBreaksAndTabsAndEscapesTheRest) {
  EXPECT_EQ(platform::PrintableMessage("Date: 1\r\n\tStatus:\n\rr\xe9sum\xe9\x1b\x7f\xc2\x85"),
            "Date: 1\r\n\tStatus:\n\rr\\xE9sum\\xE9\\x1B\\x7F\\u0085");
  EXPECT_EQ(platform::PrintableMessage(std::string("a\0b", 3)), "a\\x00b");
}

}  // namespace
