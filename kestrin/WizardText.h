#pragma once

#include <QDate>
#include <QString>
#include <QTime>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "platform/DateTime.h"

// Values as the job wizard's window shows and stores them: text between the
// engine's UTF-8 strings and Qt's, the class library's trimming and integer
// reading, and dates between the pickers and the stored date-time. Shared by
// the files of the window only.
namespace kestrin::wizardtext {

// The id cell of a row added in this wizard run and not yet stored.
inline const QString kNewId = QStringLiteral("New");
// What a loaded job's password field shows in place of its password.
inline const QString kPasswordPlaceholder = QStringLiteral("***************");

inline QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string S(const QString& text) {
  return text.toStdString();
}

inline std::string ErrorText(const std::exception& error) {
  return error.what();
}

// Trim as the class library does: blanks and control characters at both ends.
QString TrimText(const QString& text);

// The folder part of a path with its trailing separator, and the bare name.
std::string FolderOf(std::string_view path);
std::string NameOf(std::string_view path);

platform::TDateTime ToDateTime(const QDate& date);
platform::TDateTime ToTime(const QTime& time);
QDate ToQDate(platform::TDateTime value);
QTime ToQTime(platform::TDateTime value);

// The class library's StrToInt: decimal digits with an optional sign.
bool ToInteger(const QString& text, std::int64_t& value);

// A stored folder row's id: the database's number.
std::int64_t FolderIdOf(const QString& id);

}  // namespace kestrin::wizardtext
