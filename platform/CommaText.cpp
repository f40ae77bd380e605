#include "platform/CommaText.h"

namespace platform {
namespace {

// Blanks and control characters; a NUL ends the text, as it ends the
// class library's strings.
bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= ' ' && c != '\0';
}

// Reads a quoted item that starts at text[pos]; a doubled quote stands for
// one, and an item whose closing quote is missing runs to the end.
std::string TakeQuoted(std::string_view text, std::size_t& pos, char quote) {
  std::string item;
  ++pos;
  while (pos < text.size() && text[pos] != '\0') {
    if (text[pos] == quote) {
      if (pos + 1 < text.size() && text[pos + 1] == quote) {
        item += quote;
        pos += 2;
        continue;
      }
      ++pos;
      return item;
    }
    item += text[pos++];
  }
  return item;
}

}  // namespace

std::vector<std::string> SplitDelimitedText(std::string_view text, char delimiter, char quote) {
  const auto end = text.find('\0');
  if (end != std::string_view::npos) text = text.substr(0, end);
  std::vector<std::string> items;
  std::size_t pos = 0;
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  while (pos < text.size()) {
    if (text[pos] == quote) {
      items.push_back(TakeQuoted(text, pos, quote));
    } else {
      const std::size_t start = pos;
      while (pos < text.size() && !IsBlank(text[pos]) && text[pos] != delimiter) ++pos;
      items.emplace_back(text.substr(start, pos - start));
    }
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (pos < text.size() && text[pos] == delimiter) {
      // A delimiter that ends the text still ends an (empty) item.
      if (pos + 1 == text.size()) items.emplace_back();
      do {
        ++pos;
      } while (pos < text.size() && IsBlank(text[pos]));
    }
  }
  return items;
}

std::vector<std::string> SplitCommaText(std::string_view text) {
  return SplitDelimitedText(text, ',', '"');
}

std::string JoinCommaText(const std::vector<std::string>& items) {
  constexpr char kQuote = '"';
  if (items.size() == 1 && items[0].empty()) return {kQuote, kQuote};
  std::string result;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) result += ',';
    const std::string& item = items[i];
    bool needsQuotes = false;
    for (char c : item) {
      if (static_cast<unsigned char>(c) <= ' ' || c == kQuote || c == ',') {
        needsQuotes = true;
        break;
      }
    }
    if (!needsQuotes) {
      result += item;
      continue;
    }
    result += kQuote;
    for (char c : item) {
      if (c == kQuote) result += kQuote;
      result += c;
    }
    result += kQuote;
  }
  return result;
}

}  // namespace platform
