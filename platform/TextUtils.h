#pragma once

#include <string>
#include <string_view>

namespace platform {

// Small text routines that every part of the suite shares.

// text between two quote characters, as log lines and messages show names.
// A NUL byte shows as \0, so that a line holding such a name stays text.
std::string Quoted(std::string_view text, char quote = '"');

// ASCII letters in lower case; every other byte as it is.
char LowerAscii(char c);
std::string LowerAscii(std::string_view text);

// Whether two texts are equal when ASCII letters are compared without
// regard to case.
bool SameTextAscii(std::string_view a, std::string_view b);

}  // namespace platform
