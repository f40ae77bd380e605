#include "platform/TextUtils.h"

#include <algorithm>

namespace platform {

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

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = LowerAscii(c);
  return result;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

}  // namespace platform
