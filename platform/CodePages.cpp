#include "platform/CodePages.h"

#include <iconv.h>

#include <cerrno>
#include <optional>

#include "platform/Exception.h"

namespace platform {
namespace {

// One iconv conversion descriptor. iconv keeps state in it, so each thread
// has its own.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw Exception(std::string("The code page conversion from ") + from + " to " + to +
                      " is not available");
    }
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // The converted text, or nothing when a character of the input cannot
  // be converted (or the input is not valid in its code page).
  std::optional<std::string> Convert(std::string_view input) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a failed call may leave a state behind
    std::string output(input.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    while (inLeft > 0) {
      if (iconv(cd_, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1)) continue;
      if (errno != E2BIG) return std::nullopt;
      const std::size_t done = output.size() - outLeft;
      output.resize(output.size() * 2);
      out = output.data() + done;
      outLeft = output.size() - done;
    }
    output.resize(output.size() - outLeft);
    return output;
  }

 private:
  iconv_t cd_;
};

constexpr const char* kOem = "CP437";
constexpr const char* kAnsi = "UTF-8";

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

OemText AnsiToOem(std::string_view text) {
  // ASCII is the same in both pages; most names need no conversion at all.
  if (IsAscii(text)) return {std::string(text), false};
  thread_local Iconv toOem(kOem, kAnsi);
  // iconv drops some characters silently (the Unicode tag characters), so
  // a conversion counts only when it comes back as the same name; else two
  // names could be stored as one.
  if (auto oem = toOem.Convert(text); oem && OemToAnsi(*oem) == text)
    return {std::move(*oem), false};
  // CP437 cannot hold the name (or it is not valid UTF-8, as a Linux file
  // name may be): keep its bytes exactly, so that it comes back unchanged.
  return {std::string(text), true};
}

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int trail = 0;
    unsigned char low = 0x80;  // the range of the first trail byte
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      trail = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trail = 2;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trail = 3;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
      return false;
    }
    if (text.size() - i <= static_cast<std::size_t>(trail)) return false;
    for (int k = 1; k <= trail; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return false;
    }
    i += static_cast<std::size_t>(trail) + 1;
  }
  return true;
}

std::string OemToAnsi(std::string_view oemBytes) {
  if (IsAscii(oemBytes)) return std::string(oemBytes);
  thread_local Iconv toAnsi(kAnsi, kOem);
  // Every one of the 256 CP437 bytes has a character, so this cannot fail.
  if (auto ansi = toAnsi.Convert(oemBytes)) return std::move(*ansi);
  throw Exception("The name cannot be converted from the OEM code page");
}

std::string OemRoundTrip(std::string_view text) {
  const OemText oem = AnsiToOem(text);
  return oem.utf8 ? oem.bytes : OemToAnsi(oem.bytes);
}

}  // namespace platform
