/*
 * Converts values between the window's Qt types and the engine's strings, date-times and integers.
 */
#include "kestrin/WizardText.h"

#include <charconv>

#include "platform/Exception.h"

namespace kestrin::wizardtext {

QString TrimText(const QString& text) {
  qsizetype first = 0;
  qsizetype last = text.size();
  while (first < last && text[first].unicode() <= ' ') ++first;
  while (last > first && text[last - 1].unicode() <= ' ') --last;
  return text.mid(first, last - first);
}

std::string FolderOf(std::string_view path) {
  // Only '/' counts as a separator: "a/b/c.txt" gives "a/b/" and "c.txt"; a bare "c.txt" gives ""
  // and "c.txt".
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}
std::string NameOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

platform::TDateTime ToDateTime(const QDate& date) {
  return platform::EncodeDate(date.year(), date.month(), date.day());
}
platform::TDateTime ToTime(const QTime& time) {
  return platform::EncodeTime(time.hour(), time.minute(), time.second());
}
QDate ToQDate(platform::TDateTime value) {
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(value, year, month, day);
  // A decoded value outside QDate's rules gives an invalid date, which LoadExistingJob checks with
  // isValid.
  return QDate(year, month, day);
}
QTime ToQTime(platform::TDateTime value) {
  int hour = 0, minute = 0, second = 0, ms = 0;
  platform::DecodeTime(value, hour, minute, second, ms);
  // Milliseconds are dropped.
  return QTime(hour, minute, second);
}

bool ToInteger(const QString& text, std::int64_t& value) {
  const std::string digits = S(text);
  const char* end = digits.data() + digits.size();
  const char* begin = digits.data();
  // from_chars accepts '-' but not '+', so a leading plus is skipped here; "+" alone then fails
  // because begin equals end.
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  // Blanks or anything after the digits fail, since from_chars neither skips them nor stops at the
  // end: " 12" and "12a" give false, as does a value too large for int64.
  return ec == std::errc() && ptr == end && begin != end;
}

std::int64_t FolderIdOf(const QString& id) {
  std::int64_t number = 0;
  if (!ToInteger(id, number))
    throw platform::Exception("'" + S(id) + "' is not a valid integer value");
  return number;
}

}  // namespace kestrin::wizardtext
