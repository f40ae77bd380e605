#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// A date-time as the class library keeps it: days since 30 December 1899
// (the integer part) plus the fraction of the day, in local time.
using TDateTime = double;

// How dates, times and numbers are written as text. The letters follow the
// class library: d dd m mm yy yyyy for dates; h hh n nn s ss for times, with
// "mm" right after "h" or "hh" meaning minutes; "am/pm", "a/p" and "ampm"
// (the AM/PM strings below) for the 12-hour clock.
struct FormatSettings {
  std::string ShortDateFormat = "m/d/yyyy";
  std::string LongTimeFormat = "h:nn:ss AMPM";
  char DateSeparator = '/';
  char TimeSeparator = ':';
  char DecimalSeparator = '.';
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  // The "t" and "dddddd" letters and the names for mmm, mmmm, ddd, dddd
  // (days start on Sunday, as in the class library).
  std::string ShortTimeFormat = "h:nn AMPM";
  std::string LongDateFormat = "dddd, mmmm d, yyyy";
  std::array<std::string, 12> ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
  std::array<std::string, 7> ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
  // A two-digit year read from text lies in the current century; a window
  // above 0 makes it the century that puts it at most that many years back.
  int TwoDigitYearCenturyWindow = 0;
};

// The settings in force for the whole process. They start from the
// process locale (the defaults above under the C or POSIX locale).
FormatSettings CurrentFormatSettings();
// The same settings without a copy. Pinning new settings makes a new object,
// so a caller that keeps the pointer sees a change as another pointer.
std::shared_ptr<const FormatSettings> SharedFormatSettings();
// Tests and the programs' start-up pin the settings with this.
void SetFormatSettings(const FormatSettings& settings);
FormatSettings FormatSettingsFromLocale();

TDateTime Now();
TDateTime Date();  // today at midnight

TDateTime EncodeDate(int year, int month, int day);  // raises EConvertError when invalid
TDateTime EncodeTime(int hour, int minute, int second, int millisecond = 0);
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);
bool IsValidDate(int year, int month, int day);
int DaysInMonth(int year, int month);

// Conversions to and from the system clock, through local time.
TDateTime FromTimeT(std::time_t seconds);
TDateTime FromTimePoint(std::chrono::system_clock::time_point point);
std::time_t ToTimeT(TDateTime value);

// Date arithmetic as the class library does it.
TDateTime IncHour(TDateTime value, std::int64_t hours);
TDateTime IncDay(TDateTime value, std::int64_t days);
TDateTime IncWeek(TDateTime value, std::int64_t weeks);
TDateTime IncMinute(TDateTime value, std::int64_t minutes);
TDateTime IncSecond(TDateTime value, std::int64_t seconds);
TDateTime IncYear(TDateTime value, int years);
// Keeps the time of day; a day past the new month's end becomes its last day.
TDateTime IncMonth(TDateTime value, int months);

// Formatting with the letters above, in the given or the current settings.
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const FormatSettings& settings);
// Short date, a blank, long time; the time is left out at exactly midnight.
std::string DateTimeToStr(TDateTime value);
std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const FormatSettings& settings);
std::string DateToStr(TDateTime value, const FormatSettings& settings);
std::string TimeToStr(TDateTime value, const FormatSettings& settings);

// Reading text written in the short date and long time formats (or with
// only a date or only a time). Raise EConvertError with
// "'<text>' is not a valid date and time" (or date, or time).
TDateTime StrToDateTime(std::string_view text);
TDateTime StrToDateTime(std::string_view text, const FormatSettings& settings);
TDateTime StrToDate(std::string_view text);
TDateTime StrToTime(std::string_view text);
bool TryStrToDateTime(std::string_view text, TDateTime& value);
// The date's field order comes from the letters of ShortDateFormat, its
// separator is DateSeparator; a time may carry the AM/PM strings (or "AM",
// "PM") before or after it, and without them the hour counts on the 24-hour
// clock.
TDateTime StrToDate(std::string_view text, const FormatSettings& settings);
TDateTime StrToTime(std::string_view text, const FormatSettings& settings);
bool TryStrToDateTime(std::string_view text, TDateTime& value, const FormatSettings& settings);

// Numbers in the current decimal separator.
// FloatToStr writes at most 15 significant digits ("37622.5208333333"),
// switching to the exponent form ("1E-5", "1E15") as the class library does.
std::string FloatToStr(double value);
double StrToFloat(std::string_view text);  // raises EConvertError
std::string FloatToStr(double value, const FormatSettings& settings);
double StrToFloat(std::string_view text, const FormatSettings& settings);

// The form the job database stores: "YYYY-MM-DD HH:MM:SS", to the nearest second.
std::string ToIsoText(TDateTime value);
TDateTime FromIsoText(std::string_view text);  // raises EConvertError

}  // namespace platform
