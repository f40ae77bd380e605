#include "platform/TextUtils.h"

#include <algorithm>

#include "platform/CodePages.h"

namespace platform {

// Only NUL is escaped; the quote character itself is not. Each NUL takes two bytes, so the reserve
// can be outgrown.
std::string Quoted(std::string_view text, char quote) {
  std::string result;
  result.reserve(text.size() + 2);
  result.push_back(quote);
  for (const char c : text) {
    if (c == '\0')
      result.append("\\0");
    else
      result.push_back(c);
  }
  result.push_back(quote);
  return result;
}

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The high nibble comes first: byte 0x1B gives \x1B.
void AppendHexByte(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

void AppendCodePoint(std::string& out, unsigned value) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0x0F];
}

// The length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // Lead bytes 0x80 to 0xBF give 0, so a stray continuation byte is escaped. The length only picks
  // how many bytes IsValidUtf8 then checks.
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || i + length > text.size()) return 0;
  return IsValidUtf8(text.substr(i, length)) ? length : 0;
}

// Whether bytes hold no control character and are plain ASCII, the common case.
bool PlainAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x7F;
  });
}

// Whether byte is a line break or tab that a message keeps as its layout.
bool LayoutByte(unsigned char byte) {
  return byte == '\n' || byte == '\r' || byte == '\t';
}

void AppendEscaped(std::string& out, std::string_view text, bool keepLayout) {
  // Any tab, line break or byte of 0x80 and up fails this test, so layout and UTF-8 always take
  // the slow walk.
  if (PlainAscii(text)) {
    out.append(text);
    return;
  }
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (keepLayout && LayoutByte(byte)) {
        out += static_cast<char>(byte);
      } else if (byte == '\n') {
        out += "\\n";
      } else if (byte == '\r') {
        out += "\\r";
      } else if (byte == '\t') {
        out += "\\t";
      } else if (byte < 0x20 || byte == 0x7F) {
        AppendHexByte(out, byte);
      } else {
        out += static_cast<char>(byte);
      }
      ++i;
      continue;
    }
    const std::size_t length = SequenceLength(text, i);
    if (length == 0) {
      AppendHexByte(out, byte);
      ++i;
      continue;
    }
    unsigned value = 0;
    if (length == 2) {
      value = (byte & 0x1Fu) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
    } else if (length == 3) {
      value = (byte & 0x0Fu) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
              (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    }
    // C1 controls and the separators that text views break lines at.
    if ((value >= 0x80 && value <= 0x9F) || value == 0x2028 || value == 0x2029) {
      AppendCodePoint(out, value);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
}

}  // namespace

void AppendPrintable(std::string& out, std::string_view text) {
  AppendEscaped(out, text, false);
}

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendPrintable(out, text);
  return out;
}

std::string PrintableMessage(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendEscaped(out, text, true);
  return out;
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = LowerAscii(c);
  return result;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  // The four-iterator std::equal answers false when the lengths differ, before any letter is
  // compared.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

}  // namespace platform
