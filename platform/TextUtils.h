#pragma once

#include <string>
#include <string_view>

namespace platform {

// Small text routines that every part of the suite shares.

// text between two quote characters, as log lines and messages show names.
// A NUL byte shows as \0, so that a line holding such a name stays text.
std::string Quoted(std::string_view text, char quote = '"');

// A name or other outside text as it may be shown or logged on one line:
// control characters (C0, DEL, C1 and the Unicode line and paragraph
// separators) escaped as \n, \r, \t, \xNN or \uNNNN, and every byte that
// is not part of well-formed UTF-8 as \xNN, so that a Latin-1 name shows
// its bytes. Everything else stays as it is. Only for showing: a name is
// looked up and written by its bytes.
std::string PrintableText(std::string_view text);
// The same, appended to out.
void AppendPrintable(std::string& out, std::string_view text);
// A message of several lines that may hold names: as PrintableText, but
// its line breaks and tabs stay, since they are the message's own layout.
std::string PrintableMessage(std::string_view text);

// ASCII letters in lower case; every other byte as it is.
char LowerAscii(char c);
std::string LowerAscii(std::string_view text);

// Whether two texts are equal when ASCII letters are compared without
// regard to case.
bool SameTextAscii(std::string_view a, std::string_view b);

}  // namespace platform
