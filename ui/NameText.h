#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <string>
#include <string_view>

namespace ui {

// A file name is its bytes; Qt text is only for showing it. A list keeps
// the bytes in an item's data and shows NameText, so that a name that is
// not UTF-8, or holds a newline, is looked up and written as it is.

// The name as a list or label shows it: on one line, control characters
// and bytes that are not UTF-8 escaped (\n, \xE9, ...).
QString NameText(std::string_view bytes);
// The bytes as item data, and back.
QVariant NameData(std::string_view bytes);
std::string NameBytes(const QVariant& data);

}  // namespace ui
