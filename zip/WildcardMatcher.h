#pragma once

#include <string_view>

namespace zip {

// Wildcard patterns of the zip engine: "*" any run, "?" any one character,
// "<...>" a set of characters ("<!...>" or "<^...>" negated, "a-z" ranges,
// a leading "-" literal), "*<...>" a run of characters from a set. Square
// brackets are ordinary characters. ASCII letters match without regard to
// case; everything else by byte value.

// Reason codes of MatchWildcard; only wmMatch is a match.
enum TWildcardResult : int {
  wmMatch = 1,
  wmPatternEnded = 2,  // the pattern ended while text was left
  wmTextEnded = 3,     // the text ended while pattern was left, or no run of a "*" led to a match
  wmSetFailed = 4,     // a set did not accept the character
  wmLiteralFailed = 5,
  wmMalformed = 6,
};

// A text equal to the pattern always matches, so that a name holding
// "<", ">", "*" or "?" can still be selected by itself. Time is bounded by
// the pattern's length times the text's length.
int MatchWildcard(std::string_view pattern, std::string_view text);
bool MatchesWildcard(std::string_view pattern, std::string_view text);

}  // namespace zip
