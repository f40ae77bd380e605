/*
 * Checks that SplitCommaText and SplitDelimitedText break text into items with the quoting and
 * blank rules tabled below, and that JoinCommaText writes text that splits back into the same
 * list. Each table case is traced by its input text, so a failure names the case that broke.
 */
#include <gtest/gtest.h>

#include "platform/CommaText.h"

namespace platform {
namespace {

using Items = std::vector<std::string>;

TEST(CommaText, SplitsAsTheClassLibraryDoes) {
  const struct {
    std::string_view text;
    Items items;
  } cases[] = {
      {"doc,txt", {"doc", "txt"}},
      {"doc, txt", {"doc", "txt"}},
      // Blanks outside quotes end an item too.
      {"doc txt  xls", {"doc", "txt", "xls"}},
      {"*.doc , .TXT,DOC", {"*.doc", ".TXT", "DOC"}},
      {"\"my doc\",txt", {"my doc", "txt"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"\"a,b\"", {"a,b"}},
      {"\"ab\"cd", {"ab", "cd"}},
      {"\"open end", {"open end"}},
      {"a,,b", {"a", "", "b"}},
      {",a", {"", "a"}},
      {"a,", {"a", ""}},
      {"a, ", {"a"}},
      {"\t a\r\n,b\n", {"a", "b"}},
      {"", {}},
      {"   ", {}},
      {"\"\"", {""}},
      {"caf\xc3\xa9,x", {"caf\xc3\xa9", "x"}},
      {std::string_view("a,b\0c", 5), {"a", "b"}},
      // The watcher's stamp once its first blank became a comma.
      {"3-14-2003,9-05-07 PM", {"3-14-2003", "9-05-07", "PM"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    // The whole vectors are compared, so an extra or missing empty item fails too. Note that "a,"
    // yields a trailing empty item while "a, " does not, and the length-5 view drops everything
    // from the embedded NUL on.
    EXPECT_EQ(SplitCommaText(c.text), c.items);
  }
}

TEST(CommaText, OtherDelimitersAndQuotes) {
  // The third argument replaces the quote character, so 'd;e' stays one item; a blank still ends
  // an item, as "b c" shows.
  EXPECT_EQ(SplitDelimitedText("a;b c;'d;e'", ';', '\''), (Items{"a", "b", "c", "d;e"}));
  EXPECT_EQ(SplitDelimitedText("10|20||30", '|'), (Items{"10", "20", "", "30"}));
}

TEST(CommaText, JoinedTextSplitsBackIntoTheSameItems) {
  const Items lists[] = {
      {"doc", "txt"}, {"my doc", "a,b", "say \"hi\"", "", "tab\there"}, {""}, {"", ""}, {},
  };
  for (const auto& items : lists) {
    const std::string text = JoinCommaText(items);
    SCOPED_TRACE(text);
    EXPECT_EQ(SplitCommaText(text), items);
  }
  EXPECT_EQ(JoinCommaText({"doc", "txt"}), "doc,txt");
  EXPECT_EQ(JoinCommaText({"my doc", "x"}), "\"my doc\",x");
  // A single empty item is written as a pair of quotes, because empty text splits into no items at
  // all.
  EXPECT_EQ(JoinCommaText({""}), "\"\"");
}

}  // namespace
}  // namespace platform
