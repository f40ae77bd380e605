#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <string>
#include <string_view>

class QLineEdit;
class QPlainTextEdit;
class QTableWidgetItem;

namespace ui {

// A file name is its bytes; Qt text is only for showing it. A list keeps
// the bytes in an item's data and shows NameText, so that a name that is
// not UTF-8, or holds a newline, is looked up and written as it is.

// The name as a list or label shows it: on one line, control characters
// and bytes that are not UTF-8 escaped (\n, \xE9, ...).
QString NameText(std::string_view bytes);
// A message or caption that may hold names: as NameText, but its own line
// breaks and tabs stay.
QString MessageText(std::string_view text);
// The bytes as item data, and back.
QVariant NameData(std::string_view bytes);
std::string NameBytes(const QVariant& data);

// An edit or a grid cell that shows a name keeps the name's bytes beside
// its text. ShownName gives those very bytes back while the text is still
// the one ShowName put there; text put in its place (typed by the user, or
// set by a caller) comes back as its UTF-8.
void ShowName(QLineEdit& edit, std::string_view bytes);
std::string ShownName(const QLineEdit& edit);
void ShowName(QTableWidgetItem& item, std::string_view bytes);
std::string ShownName(const QTableWidgetItem& item);
void ShowName(QPlainTextEdit& edit, std::string_view bytes);
std::string ShownName(const QPlainTextEdit& edit);

}  // namespace ui
