/*
 * Converts between TDateTime values (whole days since 30 December 1899 plus a fraction of a day)
 * and calendar fields, text and time_t, following the class library's conventions. Decode rounds a
 * value to its day and millisecond and turns the day into a proleptic Gregorian date; the
 * formatters, month arithmetic and ISO writer all start from those Parts. Formatting and parsing
 * share one FormatSettings snapshot kept under a mutex. It is built lazily from the process locale
 * by translating the locale's strftime formats into the class library's letters, and
 * SetFormatSettings replaces it for later callers while snapshots already handed out stay as they
 * were. AppendFormat walks format letters and recurses into the named short and long formats,
 * Scanner reads dates and times back in the field order the short date format implies, and
 * ToIsoText and FromIsoText give the fixed text that sorts in time order.
 */
#include "platform/DateTime.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/Exception.h"
#include "platform/TextUtils.h"

namespace platform {
namespace {

// Milliseconds in one day (24 * 60 * 60 * 1000), the unit into which Split rounds every value.
constexpr std::int64_t kMSecsPerDay = 86400000;
// Days from 1 January 1970 back to 30 December 1899, day 0 of TDateTime.
constexpr std::int64_t kUnixEpochDay = 25569;

// ---------------------------------------------------------------------------
// Calendar arithmetic

bool IsLeapYear(int year) {
  // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Days since 1 January 1970 of a proleptic Gregorian date (H. Hinnant's
// algorithm), and back.
std::int64_t DaysFromCivil(int year, int month, int day) {
  // Counts from March, so January and February belong to the previous year and the leap day falls
  // at the end of the year; 15 February 2024 is handled as month 11 of 2023.
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  // Floor division for negative years, so every era is a whole 400-year cycle of 146097 days.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // (153 * m + 2) / 5 is the number of days before March-based month m, because the month lengths
  // from March repeat 31, 30, 31, 30, 31; 1 March gives doy 0.
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Worked for 1 January 1970: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 +
  // 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  // Inverse of DaysFromCivil: shifts day 0 to 1 March of year 0, then peels off the era, the year
  // of the era and the March-based month.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Divides by 365 after taking out the leap days the era has had so far (one per 1460 days, none
  // per 36524, one back at the era's last day).
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // March-based months 10 and 11 are January and February of the following calendar year, hence
  // the year correction on the next line.
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// Seconds stop at 59, so a leap second is refused; milliseconds must be below 1000.
bool IsValidTime(int hour, int minute, int second, int millisecond) {
  return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
         millisecond >= 0 && millisecond < 1000;
}

// Before day 0 the class library keeps the time of day as a positive
// fraction of a negative day count: -1.25 is 29 December 1899, 06:00.
TDateTime Combine(TDateTime date, TDateTime time) {
  // For a negative date the time is subtracted: Combine(-1, 0.25) gives -1.25, which Split reads
  // back as day -1 at 06:00.
  return date >= 0 ? date + time : date - time;
}

// A date-time split into its whole day and the milliseconds of that day,
// rounded to the nearest millisecond as the class library does.
struct DayAndTime {
  std::int64_t day;
  std::int64_t msec;
};

DayAndTime Split(TDateTime value) {
  // Values that are not finite or lie outside plus or minus three million days raise EConvertError
  // before the product is rounded into an int64.
  if (!std::isfinite(value) || std::fabs(value) > 3.0e6) {
    throw EConvertError("Invalid argument to date encode");
  }
  // Rounds the magnitude, so a negative value splits like its positive counterpart: -1.25 gives
  // total 108000000, day -1 and msec 21600000; a value within half a millisecond of midnight rolls
  // into the next day.
  const std::int64_t total = std::llround(std::fabs(value) * kMSecsPerDay);
  std::int64_t day = total / kMSecsPerDay;
  if (value < 0) day = -day;
  return {day, total % kMSecsPerDay};
}

struct Parts {
  int year, month, day, hour, minute, second, msec, dayOfWeek;  // dayOfWeek: 0 = Sunday
};

Parts Decode(TDateTime value) {
  const DayAndTime dt = Split(value);
  Parts p{};
  CivilFromDays(dt.day - kUnixEpochDay, p.year, p.month, p.day);
  p.hour = static_cast<int>(dt.msec / 3600000);
  p.minute = static_cast<int>(dt.msec / 60000 % 60);
  p.second = static_cast<int>(dt.msec / 1000 % 60);
  p.msec = static_cast<int>(dt.msec % 1000);
  // 30 December 1899 was a Saturday.
  p.dayOfWeek = static_cast<int>(((dt.day + 6) % 7 + 7) % 7);
  return p;
}

TDateTime TimeOfDay(TDateTime value) {
  // Always non-negative, the time part without the sign, as Combine expects.
  return static_cast<double>(Split(value).msec) / kMSecsPerDay;
}

// ---------------------------------------------------------------------------
// Settings from the locale

bool IsCLocaleName(const char* name) {
  // A missing or empty name counts as the C locale, so FormatSettingsFromLocale keeps its default
  // formats and names.
  if (name == nullptr || *name == '\0') return true;
  const std::string_view n(name);
  return n == "C" || n == "POSIX" || n.starts_with("C.");
}

const char* LocaleNameFor(const char* category) {
  // The POSIX order: LC_ALL overrides the category, LANG is the fallback, and variables set to an
  // empty value are skipped.
  for (const char* var : {"LC_ALL", category, "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

void AppendLiteral(std::string& out, char c) {
  // Letters mean something in the class library's formats; keep the
  // locale's literal ones literal.
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\'') {
    // A letter goes inside double quotes so that, for example, a literal "h" in a locale format is
    // not taken for an hour by AppendFormat; a double quote itself goes inside single quotes.
    out += '"';
    out += c;
    out += '"';
  } else if (c == '"') {
    out += "'\"'";
  } else {
    out += c;
  }
}

std::string Trimmed(std::string text) {
  // Only blanks are trimmed; text of blanks alone becomes empty, which the caller treats as no
  // format at all.
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Turns a strftime format of the locale into the class library's letters.
// The first punctuation between date (or time) fields becomes the date (or
// time) separator and is written as "/" (or ":"), as the class library
// keeps its formats.
std::string TranslateStrftime(std::string_view in, locale_t loc, char& dateSep, char& timeSep,
                              int depth = 0) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c != '%') {
      // Anything that is not a letter, digit, blank or byte from 0x80 up counts as punctuation and
      // may become a separator.
      const bool punct = !(std::isalnum(static_cast<unsigned char>(c)) || c == ' ' ||
                           static_cast<unsigned char>(c) >= 0x80);
      // Only punctuation after some written field can be a separator; a leading mark stays
      // literal.
      if (punct && !out.empty()) {
        // Decide by the field just written whether this separates date or time parts.
        const char last = [&] {
          for (auto it = out.rbegin(); it != out.rend(); ++it) {
            if (std::isalpha(static_cast<unsigned char>(*it))) return *it;
          }
          return '\0';
        }();
        const bool timeField = last == 'h' || last == 'n' || last == 's';
        const bool dateField = last == 'd' || last == 'm' || last == 'y';
        // Only the first mark seen after a time field becomes the separator, and a different mark
        // later stays literal: "%H.%M" sets timeSep to '.' and still writes "hh:nn".
        if (timeField && (timeSep == 0 || timeSep == c)) {
          timeSep = c;
          out += ':';
          continue;
        }
        if (dateField && (dateSep == 0 || dateSep == c)) {
          dateSep = c;
          out += '/';
          continue;
        }
      }
      AppendLiteral(out, c);
      continue;
    }
    // A lone '%' at the end of the format is dropped.
    if (++i >= in.size()) break;
    c = in[i];
    // glibc's flags: "-" drops the padding, "_" and "0" choose it.
    bool unpadded = false;
    // Skips any run of glibc flags and modifiers, of which only '-' changes the output; the bound
    // stops at the last character, which is then read as the conversion.
    while ((c == '-' || c == '_' || c == '0' || c == '^' || c == '#' || c == 'E' || c == 'O') &&
           i + 1 < in.size()) {
      if (c == '-') unpadded = true;
      c = in[++i];
    }
    switch (c) {
      case 'd':
        out += unpadded ? "d" : "dd";
        break;
      case 'e':
        // %e pads the day with a blank, which the class library's letters cannot show, so it
        // becomes the unpadded day.
        out += "d";
        break;
      case 'm':
        out += unpadded ? "m" : "mm";
        break;
      case 'y':
        out += "yy";
        break;
      case 'Y':
        out += "yyyy";
        break;
      case 'b':
      case 'h':
        out += "mmm";
        break;
      case 'B':
        out += "mmmm";
        break;
      case 'a':
        out += "ddd";
        break;
      case 'A':
        out += "dddd";
        break;
      case 'H':
      case 'I':
        out += unpadded ? "h" : "hh";
        break;
      case 'k':
      case 'l':
        out += "h";
        break;
      case 'M':
        out += unpadded ? "n" : "nn";
        break;
      case 'S':
        out += unpadded ? "s" : "ss";
        break;
      case 'p':
        // "AMPM" is filled from TimeAMString and TimePMString, while "%P" becomes the group
        // "am/pm" that writes its own letters in lower case.
        out += "AMPM";
        break;
      case 'P':
        out += "am/pm";
        break;
      case 'n':
      case 't':
        out += ' ';
        break;
      case '%':
        out += '%';
        break;
      case 'D':
        // Composite conversions are expanded by translating their strftime equivalent, sharing the
        // separators found so far.
        out += TranslateStrftime("%m/%d/%y", loc, dateSep, timeSep, depth + 1);
        break;
      case 'F':
        out += TranslateStrftime("%Y-%m-%d", loc, dateSep, timeSep, depth + 1);
        break;
      case 'T':
        out += TranslateStrftime("%H:%M:%S", loc, dateSep, timeSep, depth + 1);
        break;
      case 'R':
        out += TranslateStrftime("%H:%M", loc, dateSep, timeSep, depth + 1);
        break;
      case 'r':
        // The locale's own formats may name one another; after two levels of nesting the field is
        // dropped and the recursion ends.
        if (depth < 2) {
          out +=
              TranslateStrftime(nl_langinfo_l(T_FMT_AMPM, loc), loc, dateSep, timeSep, depth + 1);
        }
        break;
      case 'x':
        if (depth < 2) {
          out += TranslateStrftime(nl_langinfo_l(D_FMT, loc), loc, dateSep, timeSep, depth + 1);
        }
        break;
      case 'X':
        if (depth < 2) {
          out += TranslateStrftime(nl_langinfo_l(T_FMT, loc), loc, dateSep, timeSep, depth + 1);
        }
        break;
      // Conversions with no equivalent, such as %Z or %j, write nothing.
      default:
        break;  // fields the class library's formats cannot show
    }
  }
  return out;
}

// Removes the first ":ss" or ":s": "hh:nn:ss AMPM" gives "hh:nn AMPM"; a format without seconds
// comes back unchanged.
std::string ShortFromLongTime(std::string longTime) {
  // The short time is the long one without its seconds.
  for (const char* seconds : {":ss", ":s"}) {
    const auto at = longTime.find(seconds);
    if (at != std::string::npos) return longTime.erase(at, std::string_view(seconds).size());
  }
  return longTime;
}

// Owns a locale_t from newlocale and frees it once at the end of scope; copying is deleted so no
// second owner can free it again.
class LocaleHandle {
 public:
  explicit LocaleHandle(locale_t loc) : loc_(loc) {}
  ~LocaleHandle() {
    if (loc_ != nullptr) freelocale(loc_);
  }
  LocaleHandle(const LocaleHandle&) = delete;
  LocaleHandle& operator=(const LocaleHandle&) = delete;
  locale_t get() const { return loc_; }

 private:
  locale_t loc_;
};

// Readers take a snapshot, so that formatting a log line does not copy
// every month name.
std::mutex gSettingsMutex;
std::shared_ptr<const FormatSettings> gSettings;

// Builds the settings from the locale on first use, under the lock; callers keep the returned
// pointer, so a later SetFormatSettings leaves a snapshot in use untouched.
std::shared_ptr<const FormatSettings> Current() {
  std::lock_guard lock(gSettingsMutex);
  if (!gSettings) gSettings = std::make_shared<const FormatSettings>(FormatSettingsFromLocale());
  return gSettings;
}

// ---------------------------------------------------------------------------
// Formatting

void AppendNumber(std::string& out, int value, int digits) {
  // digits is a minimum width: month 3 gives "03" with 2 and "3" with 1; wider values are written
  // in full.
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*d", digits, value);
  out += buffer;
}

bool StartsWithNoCase(std::string_view text, std::size_t at, std::string_view word) {
  // The length test comes first, so no character past the end is read; at must not exceed
  // text.size(), which every caller in this file keeps.
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[at + i])) !=
        std::toupper(static_cast<unsigned char>(word[i]))) {
      return false;
    }
  }
  return true;
}

bool IsAmPmGroup(std::string_view format, std::size_t at) {
  return StartsWithNoCase(format, at, "am/pm") || StartsWithNoCase(format, at, "a/p") ||
         StartsWithNoCase(format, at, "ampm");
}

// Whether the hour whose letters span [start, end) of format is on the
// 12-hour clock. As in the class library, the first "a" after it (outside
// quotes, before another "h") decides: it must begin an AM/PM group. When
// nothing after the hour decides, an AM/PM group before it counts too, as
// some locales put AM/PM first ("%p %I").
bool TwelveHourClock(std::string_view format, std::size_t start, std::size_t end) {
  char quote = 0;
  // Looks forward from the end of the hour letters, skipping quoted text.
  for (std::size_t i = end; i < format.size(); ++i) {
    const char c = format[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == 'a' || c == 'A') {
      // The first unquoted 'a' decides: "hh:nn am/pm" is on the 12-hour clock, "hh:nn aaa" (a day
      // name) is not.
      return IsAmPmGroup(format, i);
    } else if (c == 'h' || c == 'H') {
      // Another hour field before any 'a' leaves this hour on the 24-hour clock.
      return false;
    }
  }
  quote = 0;
  // Fallback for AM/PM written first, as in "AMPM h:nn" translated from "%p %I:%M".
  for (std::size_t i = 0; i < start; ++i) {
    const char c = format[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if ((c == 'a' || c == 'A') && IsAmPmGroup(format, i)) {
      return true;
    }
  }
  return false;
}

void AppendFormat(std::string& out, std::string_view format, const Parts& p,
                  const FormatSettings& s, int level) {
  // Levels 0 to 2 are allowed, so "ddddd" inside a short date format that names itself stops
  // instead of recursing forever.
  if (level > 2) return;  // nested formats that name themselves
  // The last letter token seen; non-letters such as ':' leave it unchanged, so the "mm" of "hh:mm"
  // is read as minutes.
  char lastToken = ' ';
  std::size_t i = 0;
  while (i < format.size()) {
    const char starter = format[i];
    char token = static_cast<char>(std::toupper(static_cast<unsigned char>(starter)));
    if (token >= 'A' && token <= 'Z') {
      if (token == 'M' && lastToken == 'H') token = 'N';
      lastToken = token;
    }
    std::size_t count = 1;
    auto takeCount = [&] {
      count = 1;
      while (i + count < format.size() && format[i + count] == starter) ++count;
    };
    switch (token) {
      case 'Y':
        takeCount();
        // One or two letters give the year within its century, three or more the full year: 2024
        // gives "24" or "2024".
        if (count <= 2) {
          AppendNumber(out, p.year % 100, 2);
        } else {
          AppendNumber(out, p.year, 4);
        }
        i += count;
        break;
      case 'M':
        takeCount();
        // "m" and "mm" are numbers, "mmm" the short name, four or more the long name.
        if (count == 1) {
          AppendNumber(out, p.month, 1);
        } else if (count == 2) {
          AppendNumber(out, p.month, 2);
        } else if (count == 3) {
          out += s.ShortMonthNames[p.month - 1];
        } else {
          out += s.LongMonthNames[p.month - 1];
        }
        i += count;
        break;
      case 'D':
        takeCount();
        // "d" gives "5", "dd" "05", "ddd" and "dddd" the day names, "ddddd" the short date format
        // and six or more the long date format.
        if (count <= 2) {
          AppendNumber(out, p.day, static_cast<int>(count));
        } else if (count == 3) {
          out += s.ShortDayNames[p.dayOfWeek];
        } else if (count == 4) {
          out += s.LongDayNames[p.dayOfWeek];
        } else if (count == 5) {
          AppendFormat(out, s.ShortDateFormat, p, s, level + 1);
        } else {
          AppendFormat(out, s.LongDateFormat, p, s, level + 1);
        }
        i += count;
        break;
      case 'H': {
        takeCount();
        int hour = p.hour;
        // On the 12-hour clock 0 becomes 12, 13 to 23 become 1 to 11, and 12 stays 12.
        if (TwelveHourClock(format, i, i + count)) {
          if (hour == 0) {
            hour = 12;
          } else if (hour > 12) {
            hour -= 12;
          }
        }
        AppendNumber(out, hour, count >= 2 ? 2 : 1);
        i += count;
        break;
      }
      case 'N':
        takeCount();
        AppendNumber(out, p.minute, count >= 2 ? 2 : 1);
        i += count;
        break;
      case 'S':
        takeCount();
        AppendNumber(out, p.second, count >= 2 ? 2 : 1);
        i += count;
        break;
      case 'Z':
        takeCount();
        // "z" is at least one digit, "zz" two, three or more letters always three: 7 ms with "zzz"
        // gives "007".
        AppendNumber(out, p.msec, count > 2 ? 3 : static_cast<int>(count));
        i += count;
        break;
      case 'T':
        takeCount();
        // "t" gives the short time format; "tt" or longer the long time format.
        AppendFormat(out, count == 1 ? s.ShortTimeFormat : s.LongTimeFormat, p, s, level + 1);
        i += count;
        break;
      case 'C':
        takeCount();
        AppendFormat(out, s.ShortDateFormat, p, s, level + 1);
        // The time is left out only at a whole midnight; milliseconds are not looked at.
        if (p.hour != 0 || p.minute != 0 || p.second != 0) {
          out += ' ';
          AppendFormat(out, s.LongTimeFormat, p, s, level + 1);
        }
        i += count;
        break;
      case 'A': {
        const bool pm = p.hour >= 12;
        if (StartsWithNoCase(format, i, "am/pm")) {
          // The letters come from the format, so "am/pm" writes "pm".
          out += format.substr(i + (pm ? 3 : 0), 2);
          i += 5;
        } else if (StartsWithNoCase(format, i, "a/p")) {
          // Writes the 'a' or the 'p' of the format, keeping its case.
          out += format[i + (pm ? 2 : 0)];
          i += 3;
        } else if (StartsWithNoCase(format, i, "ampm")) {
          out += pm ? s.TimePMString : s.TimeAMString;
          i += 4;
        } else if (StartsWithNoCase(format, i, "aaaa")) {
          out += s.LongDayNames[p.dayOfWeek];
          i += 4;
        } else if (StartsWithNoCase(format, i, "aaa")) {
          out += s.ShortDayNames[p.dayOfWeek];
          i += 3;
        } else {
          // An 'a' that begins none of the groups is copied as it stands.
          out += starter;
          ++i;
        }
        break;
      }
      case '/':
        // '/' and ':' in a format stand for the separators of the settings, not for themselves.
        out += s.DateSeparator;
        ++i;
        break;
      case ':':
        out += s.TimeSeparator;
        ++i;
        break;
      case '\'':
      case '"': {
        // Text between matching quotes is copied as it is; a quote never closed takes the rest of
        // the format.
        const auto close = format.find(starter, i + 1);
        const auto end = close == std::string_view::npos ? format.size() : close;
        out += format.substr(i + 1, end - i - 1);
        i = close == std::string_view::npos ? format.size() : close + 1;
        break;
      }
      default:
        // Any other character, unknown letters included, is copied as it stands.
        out += starter;
        ++i;
        break;
    }
  }
}

// ---------------------------------------------------------------------------
// Reading text

class Scanner {
 public:
  // Reads fields from text at pos_ with the separators of the settings. A failed Date or Time can
  // leave pos_ part way through, which is why TryStrToDateTime starts a new Scanner for its
  // time-only attempt.
  Scanner(std::string_view text, const FormatSettings& s) : text_(text), s_(s) {}

  bool AtEnd() {
    SkipBlanks();
    return pos_ >= text_.size();
  }
  std::size_t pos() const { return pos_; }
  void set_pos(std::size_t pos) { pos_ = pos; }

  bool Number(int& value, int& digits) {
    SkipBlanks();
    std::size_t i = pos_;
    int n = 0;
    // Four digits at most, as for a year.
    while (i < text_.size() && text_[i] >= '0' && text_[i] <= '9' && n < 1000) {
      n = n * 10 + (text_[i] - '0');
      ++i;
    }
    if (i == pos_) return false;
    digits = static_cast<int>(i - pos_);
    pos_ = i;
    value = n;
    return true;
  }

  // Blanks before the character are skipped only when it matches; otherwise pos_ stays where it
  // was.
  bool Char(char c) {
    std::size_t i = pos_;
    while (i < text_.size() && text_[i] == ' ') ++i;
    if (i < text_.size() && text_[i] == c) {
      pos_ = i + 1;
      return true;
    }
    return false;
  }

  bool Word(std::string_view word) {
    if (word.empty()) return false;
    SkipBlanks();
    if (!StartsWithNoCase(text_, pos_, word)) return false;
    pos_ += word.size();
    return true;
  }

  bool Date(TDateTime& result) {
    int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
    if (!(Number(n1, l1) && Char(s_.DateSeparator) && Number(n2, l2))) return false;
    int year = 0, month = 0, day = 0;
    // With short date format "dd/mm/yyyy" the order is 'D', so "5/3/2024" reads as 5 March 2024.
    const char order = DateOrder();
    if (Char(s_.DateSeparator)) {
      if (!Number(n3, l3)) return false;
      int yearLength = l3;
      if (order == 'Y') {
        year = n1, yearLength = l1, month = n2, day = n3;
      } else if (order == 'D') {
        year = n3, month = n2, day = n1;
      } else {
        year = n3, month = n1, day = n2;
      }
      // Only a year of one or two digits is widened: "24" goes through WidenYear, while "0024"
      // stays the year 24.
      if (yearLength <= 2) year = WidenYear(year);
    } else {
      // Two numbers alone are a day and month in the current year, in the order the short date
      // format gives.
      year = CurrentYear();
      if (order == 'D') {
        day = n1, month = n2;
      } else {
        month = n1, day = n2;
      }
    }
    // One trailing separator is accepted, as in "5/3/".
    Char(s_.DateSeparator);
    SkipBlanks();
    if (!IsValidDate(year, month, day)) return false;
    result = EncodeDate(year, month, day);
    return true;
  }

  bool Time(TDateTime& result) {
    // An AM or PM marker may stand before the time or, when it does not, after it.
    int baseHour = AmPm();
    int hour = 0, minute = 0, second = 0, msec = 0, digits = 0;
    if (!Number(hour, digits)) return false;
    if (Char(s_.TimeSeparator)) {
      if (!Number(minute, digits)) return false;
      if (Char(s_.TimeSeparator)) {
        if (!Number(second, digits)) return false;
        // After the seconds, the decimal separator of the settings introduces the digits read as
        // milliseconds.
        if (Char(s_.DecimalSeparator) && !Number(msec, digits)) return false;
      }
    }
    if (baseHour < 0) baseHour = AmPm();
    if (baseHour >= 0) {
      // With a marker the hour must be 1 to 12: 12 AM gives 0, 12 PM gives 12 and 3 PM gives 15.
      if (hour == 0 || hour > 12) return false;
      if (hour == 12) hour = 0;
      hour += baseHour;
    }
    SkipBlanks();
    if (!IsValidTime(hour, minute, second, msec)) return false;
    result = EncodeTime(hour, minute, second, msec);
    return true;
  }

 private:
  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  // 0 for AM, 12 for PM, -1 when neither stands here.
  int AmPm() {
    if (Word(s_.TimeAMString) || Word("AM")) return 0;
    if (Word(s_.TimePMString) || Word("PM")) return 12;
    return -1;
  }

  // The order of the fields in the short date format: by the first of its
  // letters y, m, d.
  char DateOrder() const {
    for (char c : s_.ShortDateFormat) {
      const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (u == 'Y' || u == 'M' || u == 'D') return u;
    }
    // A short date format without y, m or d falls back to month first.
    return 'M';
  }

  static int CurrentYear() {
    int year, month, day;
    DecodeDate(Now(), year, month, day);
    return year;
  }

  int WidenYear(int year) const {
    // Worked with the current year 2024 and window 50: base 1974, century 1900, so "30" becomes
    // 1930 and then, being before 1974, 2030, while "80" stays 1980; a window of 0 puts every
    // two-digit year in the current century.
    const int base = CurrentYear() - s_.TwoDigitYearCenturyWindow;
    year += base / 100 * 100;
    if (s_.TwoDigitYearCenturyWindow > 0 && year < base) year += 100;
    return year;
  }

  std::string_view text_;
  const FormatSettings& s_;
  std::size_t pos_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Settings

FormatSettings FormatSettingsFromLocale() {
  FormatSettings s;
  // "" builds the locale from the environment; when that fails the defaults of FormatSettings are
  // returned unchanged.
  LocaleHandle loc(newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr)));
  if (loc.get() == nullptr) return s;

  // For a C locale the default formats and names stay, though the decimal separator is still read
  // below.
  if (!IsCLocaleName(LocaleNameFor("LC_TIME"))) {
    // Both translations share these separators, so the date format sets dateSep and the time
    // format sets timeSep.
    char dateSep = 0, timeSep = 0;
    const std::string shortDate =
        Trimmed(TranslateStrftime(nl_langinfo_l(D_FMT, loc.get()), loc.get(), dateSep, timeSep));
    const std::string longTime =
        Trimmed(TranslateStrftime(nl_langinfo_l(T_FMT, loc.get()), loc.get(), dateSep, timeSep));
    // An empty translation keeps the default format.
    if (!shortDate.empty()) s.ShortDateFormat = shortDate;
    if (!longTime.empty()) {
      s.LongTimeFormat = longTime;
      s.ShortTimeFormat = ShortFromLongTime(longTime);
    }
    if (dateSep != 0) s.DateSeparator = dateSep;
    if (timeSep != 0) s.TimeSeparator = timeSep;
    s.TimeAMString = nl_langinfo_l(AM_STR, loc.get());
    s.TimePMString = nl_langinfo_l(PM_STR, loc.get());
    for (int m = 0; m < 12; ++m) {
      s.ShortMonthNames[m] = nl_langinfo_l(static_cast<nl_item>(ABMON_1 + m), loc.get());
      s.LongMonthNames[m] = nl_langinfo_l(static_cast<nl_item>(MON_1 + m), loc.get());
    }
    for (int d = 0; d < 7; ++d) {
      s.ShortDayNames[d] = nl_langinfo_l(static_cast<nl_item>(ABDAY_1 + d), loc.get());
      s.LongDayNames[d] = nl_langinfo_l(static_cast<nl_item>(DAY_1 + d), loc.get());
    }
  }
  const char* radix = nl_langinfo_l(RADIXCHAR, loc.get());
  // Only a one-byte radix is taken; a longer one keeps the default separator.
  if (radix != nullptr && radix[0] != '\0' && radix[1] == '\0') s.DecimalSeparator = radix[0];
  return s;
}

FormatSettings CurrentFormatSettings() {
  // A copy for callers that change it; SharedFormatSettings hands out the shared snapshot instead.
  return *Current();
}

std::shared_ptr<const FormatSettings> SharedFormatSettings() {
  return Current();
}

void SetFormatSettings(const FormatSettings& settings) {
  // The copy is made before the lock is taken, so the mutex is held only for the swap.
  auto pinned = std::make_shared<const FormatSettings>(settings);
  std::lock_guard lock(gSettingsMutex);
  gSettings = std::move(pinned);
}

// ---------------------------------------------------------------------------
// Encoding and decoding

bool IsValidDate(int year, int month, int day) {
  // Years 1 to 9999 only, and the day must exist in that month.
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  // February 2024 gives 29, February 1900 gives 28.
  return kDays[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

TDateTime EncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) throw EConvertError("Invalid argument to date encode");
  // 1 January 1970 gives 0 + 25569 = 25569; 30 December 1899 gives 0, and earlier dates give
  // negative values.
  return static_cast<double>(DaysFromCivil(year, month, day) + kUnixEpochDay);
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
  if (!IsValidTime(hour, minute, second, millisecond)) {
    throw EConvertError("Invalid argument to time encode");
  }
  // Worked: 06:00 gives 21600000 ms, which is 0.25 of a day.
  const std::int64_t msec = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
  return static_cast<double>(msec) / kMSecsPerDay;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
  const Parts p = Decode(value);
  year = p.year;
  month = p.month;
  day = p.day;
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
  const Parts p = Decode(value);
  hour = p.hour;
  minute = p.minute;
  second = p.second;
  millisecond = p.msec;
}

TDateTime FromTimeT(std::time_t seconds) {
  std::tm local{};
  // Local time of the host's time zone; a leap second 60 is clamped to 59 below so that EncodeTime
  // accepts it.
  if (localtime_r(&seconds, &local) == nullptr) {
    throw EConvertError("Invalid argument to date encode");
  }
  return Combine(EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
                 EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59)));
}

TDateTime FromTimePoint(std::chrono::system_clock::time_point point) {
  const auto since = point.time_since_epoch();
  // floor rather than truncation, so instants before 1970 still leave a non-negative millisecond
  // remainder.
  auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const auto msec = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds).count();
  const TDateTime whole = FromTimeT(static_cast<std::time_t>(seconds.count()));
  // The time of day of the whole second plus the milliseconds, joined to the day with Combine so
  // negative values keep their encoding.
  return Combine(std::trunc(whole), TimeOfDay(whole) + static_cast<double>(msec) / kMSecsPerDay);
}

std::time_t ToTimeT(TDateTime value) {
  const Parts p = Decode(value);
  std::tm local{};
  local.tm_year = p.year - 1900;
  local.tm_mon = p.month - 1;
  local.tm_mday = p.day;
  local.tm_hour = p.hour;
  local.tm_min = p.minute;
  local.tm_sec = p.second;
  local.tm_isdst = -1;  // let the time zone say whether summer time applies
  // mktime answers -1 for a moment it cannot represent.
  return std::mktime(&local);
}

TDateTime Now() {
  return FromTimePoint(std::chrono::system_clock::now());
}

TDateTime Date() {
  // trunc moves toward zero, which for negative values also just drops the time part of the
  // encoding.
  return std::trunc(Now());
}

// ---------------------------------------------------------------------------
// Arithmetic

TDateTime IncHour(TDateTime value, std::int64_t hours) {
  return value + static_cast<double>(hours) / 24.0;
}

TDateTime IncMinute(TDateTime value, std::int64_t minutes) {
  return value + static_cast<double>(minutes) / 1440.0;
}

TDateTime IncSecond(TDateTime value, std::int64_t seconds) {
  return value + static_cast<double>(seconds) / 86400.0;
}

TDateTime IncDay(TDateTime value, std::int64_t days) {
  return value + static_cast<double>(days);
}

TDateTime IncWeek(TDateTime value, std::int64_t weeks) {
  return value + static_cast<double>(weeks) * 7.0;
}

TDateTime IncMonth(TDateTime value, int months) {
  const Parts p = Decode(value);
  // Months counted from year 0, so crossing a year boundary is plain division: 31 January 2024
  // plus 1 gives month February 2024, and the day is cut to 29.
  const std::int64_t index = static_cast<std::int64_t>(p.year) * 12 + (p.month - 1) + months;
  // Floor division for a negative index, so the month computed next stays in 1 to 12.
  const int year = static_cast<int>(index >= 0 ? index / 12 : (index - 11) / 12);
  const int month = static_cast<int>(index - static_cast<std::int64_t>(year) * 12) + 1;
  const int day = std::min(p.day, DaysInMonth(year, month));
  // The time of day is kept through the change of date.
  return Combine(EncodeDate(year, month, day), TimeOfDay(value));
}

TDateTime IncYear(TDateTime value, int years) {
  return IncMonth(value, years * 12);
}

// ---------------------------------------------------------------------------
// Text

std::string FormatDateTime(std::string_view format, TDateTime value,
                           const FormatSettings& settings) {
  std::string out;
  // An empty format means "c": the short date, plus the long time unless it is midnight.
  AppendFormat(out, format.empty() ? std::string_view("c") : format, Decode(value), settings, 0);
  return out;
}

std::string FormatDateTime(std::string_view format, TDateTime value) {
  return FormatDateTime(format, value, *Current());
}

std::string DateTimeToStr(TDateTime value, const FormatSettings& settings) {
  return FormatDateTime("c", value, settings);
}
std::string DateToStr(TDateTime value, const FormatSettings& settings) {
  // "ddddd" is the short date format and "tt" the long time format of the settings.
  return FormatDateTime("ddddd", value, settings);
}
std::string TimeToStr(TDateTime value, const FormatSettings& settings) {
  return FormatDateTime("tt", value, settings);
}
std::string DateTimeToStr(TDateTime value) {
  return DateTimeToStr(value, *Current());
}
std::string DateToStr(TDateTime value) {
  return DateToStr(value, *Current());
}
std::string TimeToStr(TDateTime value) {
  return TimeToStr(value, *Current());
}

bool TryStrToDateTime(std::string_view text, TDateTime& value, const FormatSettings& settings) {
  Scanner date(text, settings);
  TDateTime day = 0;
  if (date.Date(day)) {
    TDateTime time = 0;
    // A date must be followed by the end or by a time and then the end; a date with trailing text
    // is refused and never retried as a time.
    if (date.AtEnd() || (date.Time(time) && date.AtEnd())) {
      value = Combine(day, time);
      return true;
    }
    return false;
  }
  // A new Scanner, since the failed date attempt may have moved the first one.
  Scanner time(text, settings);
  TDateTime t = 0;
  if (time.Time(t) && time.AtEnd()) {
    // A time alone is a value from 0 to below 1, on day 0.
    value = t;
    return true;
  }
  return false;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value) {
  return TryStrToDateTime(text, value, *Current());
}

TDateTime StrToDateTime(std::string_view text, const FormatSettings& settings) {
  TDateTime value = 0;
  if (!TryStrToDateTime(text, value, settings)) {
    throw EConvertError(Quoted(text, '\'') + " is not a valid date and time");
  }
  return value;
}

TDateTime StrToDateTime(std::string_view text) {
  return StrToDateTime(text, *Current());
}

TDateTime StrToDate(std::string_view text, const FormatSettings& settings) {
  Scanner scan(text, settings);
  TDateTime value = 0;
  if (!scan.Date(value) || !scan.AtEnd()) {
    throw EConvertError(Quoted(text, '\'') + " is not a valid date");
  }
  return value;
}

TDateTime StrToTime(std::string_view text, const FormatSettings& settings) {
  Scanner scan(text, settings);
  TDateTime value = 0;
  if (!scan.Time(value) || !scan.AtEnd()) {
    throw EConvertError(Quoted(text, '\'') + " is not a valid time");
  }
  return value;
}

TDateTime StrToDate(std::string_view text) {
  return StrToDate(text, *Current());
}
TDateTime StrToTime(std::string_view text) {
  return StrToTime(text, *Current());
}

std::string FloatToStr(double value, const FormatSettings& settings) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buffer[40];
  // Fifteen significant digits, trailing zeros dropped and an exponent for very large or small
  // values.
  std::snprintf(buffer, sizeof buffer, "%.15G", value);
  std::string text(buffer);
  // "1E-05" and "1E+15" become "1E-5" and "1E15".
  const auto e = text.find('E');
  if (e != std::string::npos) {
    std::string exponent = text.substr(e + 1);
    std::string sign;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
      if (exponent[0] == '-') sign = "-";
      exponent.erase(0, 1);
    }
    // Leading zeros of the exponent go but one digit stays: "05" becomes "5", "00" becomes "0".
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    text = text.substr(0, e) + "E" + sign + exponent;
  }
  const auto dot = text.find('.');
  // Only the decimal point changes; no thousands separators are written.
  if (dot != std::string::npos) text[dot] = settings.DecimalSeparator;
  return text;
}

double StrToFloat(std::string_view text, const FormatSettings& settings) {
  // Blanks around the number, a sign, digits with at most one decimal
  // separator, an optional exponent: nothing else.
  std::string_view t = text;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  std::string normal;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    // A '+' is left out of the normalised text because std::from_chars refuses a leading plus.
    if (t[i] == '-') normal += '-';
    ++i;
  }
  // At least one digit must appear before or after the separator; the separator alone is no
  // number.
  bool digits = false;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') normal += t[i++], digits = true;
  if (i < t.size() && t[i] == settings.DecimalSeparator) {
    normal += '.';
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') normal += t[i++], digits = true;
  }
  bool valid = digits;
  if (valid && i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    normal += 'e';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) normal += t[i++];
    bool exponentDigits = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') normal += t[i++], exponentDigits = true;
    valid = exponentDigits;
  }
  double value = 0;
  if (valid && i == t.size()) {
    const auto [end, error] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    // Results out of range and infinities are refused, so every value returned is finite.
    if (error == std::errc() && end == normal.data() + normal.size() && std::isfinite(value)) {
      return value;
    }
  }
  throw EConvertError(Quoted(text, '\'') + " is not a valid floating point value");
}

std::string FloatToStr(double value) {
  return FloatToStr(value, *Current());
}
double StrToFloat(std::string_view text) {
  return StrToFloat(text, *Current());
}

std::string ToIsoText(TDateTime value) {
  // Round to the second first, so that 23:59:59.7 becomes the next day.
  const TDateTime seconds = std::round(std::fabs(value) * 86400.0) / 86400.0;
  const Parts p = Decode(value < 0 ? -seconds : seconds);
  char buffer[32];
  // Fixed widths, so for years 1 to 9999 the text always has the same length and sorts like the
  // moments.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                p.hour, p.minute, p.second);
  return buffer;
}

TDateTime FromIsoText(std::string_view text) {
  // "YYYY-MM-DD", optionally followed by " HH:MM", ":SS" and ".fff" (or a
  // "T" in place of the blank, as SQLite's own date functions accept).
  int field[7] = {0, 0, 0, 0, 0, 0, 0};
  static constexpr struct {
    char before;
    int digits;
  } kLayout[7] = {{0, 4}, {'-', 2}, {'-', 2}, {' ', 2}, {':', 2}, {':', 2}, {'.', 3}};
  std::size_t pos = 0;
  int parsed = 0;
  for (int f = 0; f < 7; ++f) {
    if (f > 0) {
      if (pos >= text.size()) break;
      const char c = text[pos];
      // Reading ends at the first missing separator; parsed counts the fields read so far.
      if (!(c == kLayout[f].before || (f == 3 && c == 'T'))) break;
      ++pos;
    }
    int digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' &&
           (digits < kLayout[f].digits || f == 6)) {
      if (digits < kLayout[f].digits) field[f] = field[f] * 10 + (text[pos] - '0');
      ++digits;
      ++pos;
    }
    if (f == 6) {
      for (int d = digits; d < 3; ++d) field[f] *= 10;
    }
    // Fields before the fraction need their exact digit count, so "2024-3-05" is refused.
    if (digits == 0 || (f < 6 && digits != kLayout[f].digits)) {
      throw EConvertError(Quoted(text, '\'') + " is not a valid date and time");
    }
    parsed = f + 1;
  }
  // Either a date alone (3 fields) or at least hours and minutes (5 or more): "2024-03-05 10" is
  // refused, and so is any trailing text.
  if (pos != text.size() || (parsed != 3 && parsed < 5) ||
      !IsValidDate(field[0], field[1], field[2]) ||
      !IsValidTime(field[3], field[4], field[5], field[6])) {
    throw EConvertError(Quoted(text, '\'') + " is not a valid date and time");
  }
  // Combine matters for dates before 30 December 1899, whose day counts are negative.
  return Combine(EncodeDate(field[0], field[1], field[2]),
                 EncodeTime(field[3], field[4], field[5], field[6]));
}

}  // namespace platform
