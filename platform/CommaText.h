#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The class library's CommaText: items are separated by commas or by
// blanks (and other control characters); an item in double quotes may hold
// either, with "" standing for one quote.
std::vector<std::string> SplitCommaText(std::string_view text);
std::string JoinCommaText(const std::vector<std::string>& items);

// DelimitedText with a chosen delimiter and quote character, same rules.
std::vector<std::string> SplitDelimitedText(std::string_view text, char delimiter,
                                            char quote = '"');

}  // namespace platform
