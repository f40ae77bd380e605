#pragma once

#include <QString>
#include <string_view>

namespace kestrin {

// The class library's date and time format letters in Qt's form.
QString QtDateTimeFormat(std::string_view format);

}  // namespace kestrin
