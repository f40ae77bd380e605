#include <gtest/gtest.h>

#include <bitset>
#include <ostream>
#include <random>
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

// Names the case in test listings by its texts, not by its bytes.
void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << '"' << c.pattern << "\" vs \"" << c.text << "\" -> " << c.result;
}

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
        MatchCase{"<c-a>", "a", 4}, MatchCase{"*<!.>", "readme", 1},
        MatchCase{"*<!.>", "read.me", 3}, MatchCase{"*<c-a>", "abc", 3},
        MatchCase{"[ab]", "[ab]", 1}, MatchCase{"[ab]", "a", 5}, MatchCase{"[ab]?", "[AB]x", 1},
        MatchCase{"*]", "[ab]", 1}, MatchCase{"abc", "abd", 5}, MatchCase{"abc", "ab", 3},
        MatchCase{"ab", "abc", 2}, MatchCase{"a>b", "a>b", 1}, MatchCase{"*?", "", 3},
        MatchCase{"*?", "x", 1}, MatchCase{"a*?b", "ab", 3}, MatchCase{"a*?b", "axb", 1},
        // Letters outside ASCII match only themselves.
        MatchCase{"\xc3\xa9*", "\xc3\x89t\xc3\xa9", 5},
        // A malformed set after a run cannot match anything.
        MatchCase{"a*<>", "ab", 3}, MatchCase{"*<>x", "ax", 3},
        // A name that holds pattern characters selects itself.
        MatchCase{"report<1>.txt", "report<1>.txt", 1}, MatchCase{"what?.txt", "WHAT?.TXT", 1},
        MatchCase{"a*b", "a*b", 1}, MatchCase{"<x>", "<x>", 1}));

// The matcher as the rules read, trying every end of every run in turn:
// exponential, but plain enough to trust, and fine for short texts.
namespace naive {

struct Set {
  std::bitset<256> accepted;
  bool negated = false;
  bool Accepts(char c) const { return accepted.test(static_cast<unsigned char>(c)) != negated; }
};

// Reads a set from just after "<"; false when it is malformed. After a
// run, a range ending in ">" is reversed and the set goes on.
bool ReadSet(const std::string& p, std::size_t& pos, bool afterRun, Set& set) {
  if (pos < p.size() && (p[pos] == '!' || p[pos] == '^')) {
    set.negated = true;
    ++pos;
  }
  bool items = false;
  for (; pos < p.size() && p[pos] != '>'; items = true) {
    const auto low = static_cast<unsigned char>(p[pos]);
    const bool range = !(low == '-' && !items) && pos + 1 < p.size() && p[pos + 1] == '-';
    if (!range) {
      set.accepted.set(low);
      ++pos;
      continue;
    }
    if (pos + 2 >= p.size() || (p[pos + 2] == '>' && !afterRun)) return false;
    for (unsigned c = low; c <= static_cast<unsigned char>(p[pos + 2]); ++c) set.accepted.set(c);
    pos += 3;
  }
  if (pos >= p.size() || !items) return false;
  ++pos;
  return true;
}

int Walk(const std::string& p, std::size_t i, const std::string& t, std::size_t j);

int AfterStar(const std::string& p, std::size_t i, const std::string& t, std::size_t j,
              const Set* set) {
  for (std::size_t end = j; end <= t.size(); ++end) {
    if (set && end > j && !set->Accepts(t[end - 1])) break;
    if (Walk(p, i, t, end) == 1) return 1;
  }
  return 3;
}

int Walk(const std::string& p, std::size_t i, const std::string& t, std::size_t j) {
  while (i < p.size()) {
    if (j == t.size()) return p.substr(i) == "*" ? 1 : 3;
    if (p[i] == '*') {
      if (i + 1 < p.size() && p[i + 1] == '<') {
        Set set;
        std::size_t after = i + 2;
        if (!ReadSet(p, after, true, set) || set.accepted.none()) return 3;
        return AfterStar(p, after, t, j, &set);
      }
      return AfterStar(p, i + 1, t, j, nullptr);
    }
    if (p[i] == '<') {
      Set set;
      ++i;
      if (!ReadSet(p, i, false, set)) return 6;
      if (!set.Accepts(t[j])) return 4;
    } else if (p[i] != '?' && p[i] != t[j]) {
      return 5;
    } else {
      ++i;
    }
    ++j;
  }
  return j == t.size() ? 1 : 2;
}

int Match(std::string p, std::string t) {
  for (std::string* s : {&p, &t})
    for (char& c : *s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (p == "*" || p == t) return 1;
  return Walk(p, 0, t, 0);
}

}  // namespace naive

// Short random patterns over the characters that matter, against the
// plain reading above: every reason code must agree.
TEST(Wildcard, AgreesWithThePlainReadingOnRandomPatterns) {
  std::mt19937 random(20261212);
  const std::string patternChars = "ab*?<>!^-.A";
  const std::string textChars = "ab.-<>*?B";
  for (int round = 0; round < 200000; ++round) {
    std::string pattern, text;
    for (auto n = random() % 8; n > 0; --n) pattern += patternChars[random() % patternChars.size()];
    for (auto n = random() % 7; n > 0; --n) text += textChars[random() % textChars.size()];
    ASSERT_EQ(MatchWildcard(pattern, text), naive::Match(pattern, text))
        << "pattern \"" << pattern << "\" text \"" << text << "\"";
  }
}

// Patterns that a backtracking matcher needs exponential time for. They
// must still get the right answer; if matching were exponential this test
// would never finish (their speed is measured in bench/).
TEST(Wildcard, PathologicalPatternsGetTheirAnswer) {
  const std::string text(20000, 'a');
  EXPECT_FALSE(MatchesWildcard("*a*a*a*a*a*a*a*a*a*a*a*a*b", text));
  EXPECT_FALSE(MatchesWildcard("*<a>*<a>*<a>*<a>*<a>*<a>*<a>*b", text));
  EXPECT_TRUE(MatchesWildcard("*a*a*a*a*a*a*a*a*a*a*a*a*", text));
  EXPECT_TRUE(MatchesWildcard("*a*a*a*a*a*a*a*a*a*a*a*a*?", text + "b"));
}

}  // namespace
