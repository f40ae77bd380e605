#pragma once

#include <string>
#include <string_view>

namespace platform {

// Names live in memory as UTF-8 (the "ANSI" code page). Archive headers keep
// them in the OEM code page, CP437, unless CP437 cannot hold the name: then
// the name is written in UTF-8 and flagged with general purpose bit 11.

struct OemText {
  std::string bytes;  // the encoded bytes, as they go into a header
  bool utf8 = false;  // true when bytes are UTF-8 (set bit 11)
};

// UTF-8 to CP437, or the bytes unchanged (utf8 = true) when CP437 cannot
// hold the name; a name that is not valid UTF-8 is kept as it is, too.
OemText AnsiToOem(std::string_view text);
// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF). A Linux file name need not be.
bool IsValidUtf8(std::string_view text);
// CP437 bytes to UTF-8.
std::string OemToAnsi(std::string_view oemBytes);
// What a name looks like after going into a header and back. Unchanged
// when CP437 cannot hold it, since such a name is stored as UTF-8.
std::string OemRoundTrip(std::string_view text);

}  // namespace platform
