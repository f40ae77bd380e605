#include "zip/WildcardMatcher.h"

#include <bitset>
#include <string>
#include <vector>

#include "platform/TextUtils.h"

namespace zip {

namespace {

using platform::LowerAscii;

struct CharSet {
  std::bitset<256> accepted;
  bool negated = false;
  bool Accepts(unsigned char c) const { return accepted.test(c) != negated; }
};

enum class Kind { Literal, AnyOne, Set, Malformed, Run, SetRun };

struct Element {
  Kind kind;
  unsigned char literal = 0;
  CharSet set;
  bool setEmpty = false;  // a SetRun whose items accept nothing
};

// Reads a set starting just after its "<". In a plain set a range that ends
// in ">" or at the end of the pattern is malformed; in the set of a run it
// counts as a reversed range (accepting nothing) and the set goes on after
// that ">". Returns false for a malformed set; 'end' is just after the ">".
bool ParseSet(std::string_view p, std::size_t pos, bool afterRun, CharSet& set, std::size_t& end,
              bool& terminated) {
  terminated = false;
  if (pos < p.size() && (p[pos] == '!' || p[pos] == '^')) {
    set.negated = true;
    ++pos;
  }
  bool first = true;
  bool any = false;
  while (pos < p.size() && p[pos] != '>') {
    const auto low = static_cast<unsigned char>(p[pos]);
    if (!(first && low == '-') && pos + 1 < p.size() && p[pos + 1] == '-') {
      if (pos + 2 >= p.size() || (p[pos + 2] == '>' && !afterRun)) {
        end = p.size();
        return false;
      }
      const auto high = static_cast<unsigned char>(p[pos + 2]);
      for (unsigned c = low; c <= high; ++c) set.accepted.set(c);
      pos += 3;
    } else {
      set.accepted.set(low);
      ++pos;
    }
    first = false;
    any = true;
  }
  if (pos >= p.size()) {
    end = p.size();
    return false;
  }
  terminated = true;
  end = pos + 1;
  return any;
}

std::vector<Element> Parse(std::string_view p) {
  std::vector<Element> elements;
  std::size_t pos = 0;
  while (pos < p.size()) {
    Element e{};
    const char c = p[pos];
    if (c == '?') {
      e.kind = Kind::AnyOne;
      ++pos;
    } else if (c == '*' && pos + 1 < p.size() && p[pos + 1] == '<') {
      e.kind = Kind::SetRun;
      bool terminated = false;
      const bool ok = ParseSet(p, pos + 2, true, e.set, pos, terminated);
      e.setEmpty = !ok || e.set.accepted.none();
    } else if (c == '*') {
      e.kind = Kind::Run;
      ++pos;
    } else if (c == '<') {
      bool terminated = false;
      e.kind = ParseSet(p, pos + 1, false, e.set, pos, terminated) ? Kind::Set : Kind::Malformed;
    } else {
      e.kind = Kind::Literal;
      e.literal = static_cast<unsigned char>(c);
      ++pos;
    }
    elements.push_back(e);
  }
  return elements;
}

// When the text is used up, what is left of the pattern matches only when
// it is nothing or a single plain "*".
bool RestMatchesEmptyText(const std::vector<Element>& elements, std::size_t from) {
  return from == elements.size() ||
         (from + 1 == elements.size() && elements[from].kind == Kind::Run);
}

// Whether elements[from..] match text[start..], by dynamic programming from
// the end of the pattern: column i holds, for every text position j,
// whether elements[i..] match text[j..].
bool MatchesFrom(const std::vector<Element>& elements, std::size_t from, std::string_view text,
                 std::size_t start) {
  const std::size_t n = text.size();
  std::vector<char> next(n + 1, 0), current(n + 1, 0);
  next[n] = 1;  // an empty pattern matches only the empty rest
  for (std::size_t j = 0; j < n; ++j) next[j] = 0;
  for (std::size_t i = elements.size(); i-- > from;) {
    const Element& e = elements[i];
    current[n] = RestMatchesEmptyText(elements, i) ? 1 : 0;
    switch (e.kind) {
      case Kind::Literal:
        for (std::size_t j = start; j < n; ++j)
          current[j] = static_cast<unsigned char>(text[j]) == e.literal && next[j + 1];
        break;
      case Kind::AnyOne:
        for (std::size_t j = start; j < n; ++j) current[j] = next[j + 1];
        break;
      case Kind::Set:
        for (std::size_t j = start; j < n; ++j)
          current[j] = e.set.Accepts(static_cast<unsigned char>(text[j])) && next[j + 1];
        break;
      case Kind::Malformed:
        for (std::size_t j = start; j < n; ++j) current[j] = 0;
        break;
      case Kind::Run: {
        // Some end of the run at or after j: a suffix "or".
        char any = next[n];
        for (std::size_t j = n; j-- > start;) {
          any = any || next[j];
          current[j] = any;
        }
        break;
      }
      case Kind::SetRun: {
        if (e.setEmpty) {
          for (std::size_t j = start; j < n; ++j) current[j] = 0;
          break;
        }
        // The run ends at j, or takes text[j] and goes on.
        char reach = next[n];
        for (std::size_t j = n; j-- > start;) {
          reach = next[j] || (e.set.Accepts(static_cast<unsigned char>(text[j])) && reach);
          current[j] = reach;
        }
        break;
      }
    }
    std::swap(next, current);
  }
  return next[start] != 0;
}

}  // namespace

int MatchWildcard(std::string_view patternText, std::string_view textText) {
  const std::string pattern = LowerAscii(patternText);
  const std::string text = LowerAscii(textText);
  if (pattern == "*" || pattern == text) return wmMatch;

  const std::vector<Element> elements = Parse(pattern);
  std::size_t i = 0, j = 0;
  // Up to the first run the pattern is walked element by element, which
  // gives the precise reason for a failure; from a run on only match or
  // no match is left to tell.
  while (i < elements.size()) {
    if (j == text.size()) return RestMatchesEmptyText(elements, i) ? wmMatch : wmTextEnded;
    const Element& e = elements[i];
    const auto c = static_cast<unsigned char>(text[j]);
    switch (e.kind) {
      case Kind::AnyOne:
        break;
      case Kind::Literal:
        if (c != e.literal) return wmLiteralFailed;
        break;
      case Kind::Set:
        if (!e.set.Accepts(c)) return wmSetFailed;
        break;
      case Kind::Malformed:
        return wmMalformed;
      case Kind::Run:
      case Kind::SetRun:
        return MatchesFrom(elements, i, text, j) ? wmMatch : wmTextEnded;
    }
    ++i;
    ++j;
  }
  return j == text.size() ? wmMatch : wmPatternEnded;
}

bool MatchesWildcard(std::string_view pattern, std::string_view text) {
  return MatchWildcard(pattern, text) == wmMatch;
}

}  // namespace zip
