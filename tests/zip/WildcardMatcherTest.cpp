#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "zip/WildcardMatcher.h"

namespace {

using zip::MatchesWildcard;
using zip::MatchWildcard;

struct MatchCase {
  const char* pattern;
  const char* text;
  int result;
};

class WildcardTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(WildcardTable, AnswersTheReasonCode) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(MatchWildcard(c.pattern, c.text), c.result)
      << "pattern \"" << c.pattern << "\" text \"" << c.text << "\"";
  EXPECT_EQ(MatchesWildcard(c.pattern, c.text), c.result == zip::wmMatch);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WildcardTable,
    ::testing::Values(
        MatchCase{"*", "", 1}, MatchCase{"", "", 1}, MatchCase{"", "a", 2},
        MatchCase{"*.txt", "README.TXT", 1}, MatchCase{"README.*", "readme.txt", 1},
        MatchCase{"?", "", 3}, MatchCase{"abc*", "abc", 1}, MatchCase{"abc**", "abc", 3},
        MatchCase{"abc**", "abcd", 1}, MatchCase{"a*c", "ac", 1}, MatchCase{"a*c", "abbbc", 1},
        MatchCase{"a*c", "abbbd", 3}, MatchCase{"<a-c>x", "bx", 1}, MatchCase{"<a-c>x", "dx", 4},
        MatchCase{"<!a-c>x", "dx", 1}, MatchCase{"<^a-c>x", "ax", 4}, MatchCase{"<c-a>", "b", 4},
        MatchCase{"<c-a>", "c", 4}, MatchCase{"<>", "a", 6}, MatchCase{"<!>", "a", 6},
        MatchCase{"<a-c", "a", 6}, MatchCase{"<a->", "a", 6}, MatchCase{"<-a>", "-", 1},
        MatchCase{"*<0-9>.txt", "123.txt", 1}, MatchCase{"*<0-9>.txt", ".txt", 1},
        MatchCase{"*<0-9>.txt", "1.2.txt", 3}, MatchCase{"*<0-9>.txt", "12a.txt", 3},
        MatchCase{"*<!.>", "readme", 1}, MatchCase{"*<!.>", "read.me", 3},
        MatchCase{"*<c-a>", "abc", 3}, MatchCase{"[ab]", "[ab]", 1}, MatchCase{"[ab]", "a", 5},
        MatchCase{"abc", "abd", 5}, MatchCase{"abc", "ab", 3}, MatchCase{"ab", "abc", 2},
        MatchCase{"a>b", "a>b", 1}, MatchCase{"*?", "", 3}, MatchCase{"*?", "x", 1},
        MatchCase{"a*?b", "ab", 3}, MatchCase{"a*?b", "axb", 1},
        // Letters outside ASCII match only themselves.
        MatchCase{"\xc3\xa9*", "\xc3\x89t\xc3\xa9", 5},
        // A malformed set after a run cannot match anything.
        MatchCase{"a*<>", "ab", 3}, MatchCase{"*<>x", "ax", 3},
        // A name that holds pattern characters selects itself.
        MatchCase{"report<1>.txt", "report<1>.txt", 1}, MatchCase{"what?.txt", "WHAT?.TXT", 1},
        MatchCase{"a*b", "a*b", 1}, MatchCase{"<x>", "<x>", 1}));

TEST(Wildcard, PathologicalPatternsAnswerAtOnce) {
  const std::string text(20000, 'a');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(MatchesWildcard("*a*a*a*a*a*a*a*a*a*a*a*a*b", text));
  EXPECT_FALSE(MatchesWildcard("*<a>*<a>*<a>*<a>*<a>*<a>*<a>*b", text));
  EXPECT_TRUE(MatchesWildcard("*a*a*a*a*a*a*a*a*a*a*a*a*", text));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Exponential matching would take years here; a generous bound keeps
  // this meaningful under sanitizers without timing anything finely.
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

}  // namespace
