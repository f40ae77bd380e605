/*
 * Checks the platform date and time routines: TDateTime as a day count from 30 December 1899 with
 * the time of day as a fraction, encoding and decoding, text in and out under a FormatSettings,
 * format letters, calendar steps, database ISO text, number text, clock conversions, and settings
 * read from the system locale. Most calls take explicit settings. The short forms without them
 * read the process-wide settings, so the fixtures that change those settings save and restore
 * them. The helper At builds the reference value every expectation is compared with.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>

#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "support/TestSupport.h"

namespace platform {
namespace {

// United States settings as the class library has them, and a 24-hour
// European form with other separators.
FormatSettings UsSettings() {
  // The text tests show these defaults print 3/14/2003 9:05:07 PM.
  return FormatSettings{};
}

FormatSettings GermanSettings() {
  // Day first with dots, a 24-hour clock with empty AM and PM strings, and a comma as the decimal
  // separator.
  FormatSettings s;
  s.ShortDateFormat = "dd/mm/yyyy";
  s.LongTimeFormat = "hh:nn:ss";
  s.ShortTimeFormat = "hh:nn";
  s.DateSeparator = '.';
  s.TimeSeparator = ':';
  s.DecimalSeparator = ',';
  s.TimeAMString = "";
  s.TimePMString = "";
  return s;
}

// Before day 0 the time of day counts away from zero, as in the class library.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  const TDateTime date = EncodeDate(y, mo, d);
  const TDateTime time = EncodeTime(h, mi, s, ms);
  // Worked example: At(1899, 12, 29, 6) is -1 - 0.25 = -1.25, the value used in
  // DatesBeforeDayZeroKeepTheirTimeOfDay.
  return date >= 0 ? date + time : date - time;
}

// Keeps the process-wide settings of one test away from the next.
class PinnedSettings : public ::testing::Test {
 protected:
  // The settings are saved in SetUp and restored in TearDown, so they come back even after a
  // failed assertion.
  void SetUp() override { saved_ = CurrentFormatSettings(); }
  void TearDown() override { SetFormatSettings(saved_); }

 private:
  FormatSettings saved_;
};

TEST(DateTime, DayCountsFromThirtiethOfDecember1899) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  // Day 0 is 30 December 1899, so 1 January 1900 is day 2, and days before it are negative.
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
  EXPECT_EQ(EncodeDate(1899, 12, 29), -1.0);
  EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465.0);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);

  const TDateTime halfPastTwelve = At(2003, 1, 1, 12, 30);
  // 12:30 is 12.5 / 24 = 0.5208333 of a day. FloatToStr prints 15 significant digits with the
  // settings' decimal separator.
  EXPECT_NEAR(halfPastTwelve, 37622.520833333333, 1e-9);
  EXPECT_EQ(FloatToStr(halfPastTwelve, UsSettings()), "37622.5208333333");
  EXPECT_EQ(FloatToStr(halfPastTwelve, GermanSettings()), "37622,5208333333");
}

TEST(DateTime, DecodesWhatItEncodes) {
  struct Case {
    int y, mo, d, h, mi, s, ms;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0},  {1900, 2, 28, 23, 59, 59, 999}, {2000, 2, 29, 12, 0, 0, 0},
      {2004, 12, 31, 6, 7, 8, 9},  {1, 1, 1, 0, 0, 0, 1},          {9999, 12, 31, 23, 59, 59, 0},
      {1850, 6, 15, 18, 30, 0, 0}, {2026, 12, 11, 16, 20, 13, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi
                                    << ":" << c.s << "." << c.ms);
    // The cases include a negative day (1850) and millisecond times. Decoding must undo the
    // away-from-zero time and recover milliseconds without drift.
    const TDateTime value = At(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms);
    int y, mo, d, h, mi, s, ms;
    DecodeDate(value, y, mo, d);
    DecodeTime(value, h, mi, s, ms);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(mo, c.mo);
    EXPECT_EQ(d, c.d);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(mi, c.mi);
    EXPECT_EQ(s, c.s);
    EXPECT_EQ(ms, c.ms);
  }
}

TEST(DateTime, RefusesDatesAndTimesThatDoNotExist) {
  // 2003 and 1900 are no leap years, while 2000 is, being divisible by 400. Years 0 and 10000,
  // month 13, hour 24 and minute 60 are out of range too.
  EXPECT_THROW(EncodeDate(2003, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(1900, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(2003, 13, 1), EConvertError);
  EXPECT_THROW(EncodeDate(0, 1, 1), EConvertError);
  EXPECT_THROW(EncodeDate(10000, 1, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0), EConvertError);
  EXPECT_NO_THROW(EncodeDate(2000, 2, 29));
  EXPECT_EQ(DaysInMonth(2004, 2), 29);
  EXPECT_EQ(DaysInMonth(2100, 2), 28);
}

struct TextCase {
  TDateTime value;
  const char* text;
};

TEST(DateTime, DateTimeTextBothWaysOnThe12HourClock) {
  const FormatSettings us = UsSettings();
  const TextCase cases[] = {
      {At(2003, 3, 14, 21, 5, 7), "3/14/2003 9:05:07 PM"},
      {At(2003, 3, 14, 12, 0, 0), "3/14/2003 12:00:00 PM"},  // noon
      {At(2003, 3, 14, 0, 0, 1), "3/14/2003 12:00:01 AM"},   // just after midnight
      {At(2003, 3, 14, 0, 30, 0), "3/14/2003 12:30:00 AM"},
      {At(2003, 3, 14, 12, 59, 59), "3/14/2003 12:59:59 PM"},
      {At(2003, 3, 14, 11, 59, 59), "3/14/2003 11:59:59 AM"},
      {At(2003, 3, 14, 23, 59, 59), "3/14/2003 11:59:59 PM"},
      {At(2003, 3, 14), "3/14/2003"},  // midnight: the time is left out
      {At(1999, 12, 31, 1, 2, 3), "12/31/1999 1:02:03 AM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // On the 12-hour clock hour 0 shows as 12 AM and hour 12 as 12 PM. The hour is not padded, and
    // an exact midnight leaves the time out.
    EXPECT_EQ(DateTimeToStr(c.value, us), c.text);
    // 1e-9 of a day is under a tenth of a millisecond, so the parsed text must match the value to
    // the second.
    EXPECT_NEAR(StrToDateTime(c.text, us), c.value, 1e-9);
  }
}

TEST(DateTime, DateTimeTextBothWaysOnThe24HourClock) {
  const FormatSettings de = GermanSettings();
  const TextCase cases[] = {
      {At(2003, 3, 14, 21, 5, 7), "14.03.2003 21:05:07"},
      {At(2003, 3, 14, 12, 0, 0), "14.03.2003 12:00:00"},
      {At(2003, 3, 14, 0, 0, 1), "14.03.2003 00:00:01"},
      {At(2003, 3, 14, 0, 30, 0), "14.03.2003 00:30:00"},
      {At(2003, 3, 14), "14.03.2003"},
      {At(2026, 1, 2, 23, 59, 59), "02.01.2026 23:59:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DateTimeToStr(c.value, de), c.text);
    EXPECT_NEAR(StrToDateTime(c.text, de), c.value, 1e-9);
  }
}

// "mm" directly after "hh" means minutes. Quoted text is copied as it stands. In "Ready", "d"
// gives the day 11 and "y" the two-digit year 26, while the other letters are kept.
TEST(DateTime, FormatLetters) {
  const FormatSettings us = UsSettings();
  const TDateTime afternoon = At(2026, 12, 11, 16, 20, 13, 45);
  const TDateTime morning = At(2003, 1, 5, 0, 4, 9);
  const struct {
    const char* format;
    TDateTime value;
    const char* expected;
  } cases[] = {
      // "mm" right after "hh" is minutes; "am/pm" keeps the format's letters.
      {"mm-dd-yy hh-mm-ss am/pm", afternoon, "12-11-26 04-20-13 pm"},
      {"mm-dd-yy hh-mm-ss am/pm", morning, "01-05-03 12-04-09 am"},
      {"mm-dd-yy hh-nn-ss AM/PM", afternoon, "12-11-26 04-20-13 PM"},
      {"hh:mmam/pm", afternoon, "04:20pm"},
      {"h:nn:ss ampm", afternoon, "4:20:13 PM"},
      {"h:nn:ss AMPM", morning, "12:04:09 AM"},
      {"h:nn a/p", afternoon, "4:20 p"},
      {"h:nn A/P", morning, "12:04 A"},
      // Some locales put AM/PM first.
      {"ampm h:nn", afternoon, "PM 4:20"},
      {"am/pm hh:nn", morning, "am 12:04"},
      // Without an AM/PM group the hour is on the 24-hour clock.
      {"hh:nn:ss", afternoon, "16:20:13"},
      {"h:n:s.zzz", morning, "0:4:9.000"},
      {"hh:nn:ss.zzz", afternoon, "16:20:13.045"},
      {"m/d/yyyy", morning, "1/5/2003"},
      {"mm/dd/yy", morning, "01/05/03"},
      {"yyyy-mm-dd", afternoon, "2026-12-11"},
      {"ddd, mmm d", afternoon, "Fri, Dec 11"},
      {"dddd d mmmm yyyy", morning, "Sunday 5 January 2003"},
      {"ddddd", afternoon, "12/11/2026"},
      {"dddddd", afternoon, "Friday, December 11, 2026"},
      {"t", afternoon, "4:20 PM"},
      {"tt", afternoon, "4:20:13 PM"},
      {"c", afternoon, "12/11/2026 4:20:13 PM"},
      {"", morning, "1/5/2003 12:04:09 AM"},
      {"\"day\" d 'at' h", afternoon, "day 11 at 16"},
      {"m 'mm' h", afternoon, "12 mm 16"},
      // Letters outside quotes are format letters, even inside words.
      {"\"Logged\" (hh)", afternoon, "Logged (16)"},
      {"Ready", afternoon, "Rea1126"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(FormatDateTime(c.format, c.value, us), c.expected);
  }

  FormatSettings dashed = us;
  dashed.DateSeparator = '-';
  dashed.TimeSeparator = '.';
  dashed.TimeAMString = "vorm.";
  dashed.TimePMString = "nachm.";
  // "/" and ":" in a format stand for DateSeparator and TimeSeparator, and "ampm" prints
  // TimeAMString or TimePMString.
  EXPECT_EQ(FormatDateTime("m/d/yy h:nn ampm", afternoon, dashed), "12-11-26 4.20 nachm.");
  EXPECT_EQ(FormatDateTime("h:nn ampm", morning, dashed), "12.04 vorm.");
}

TEST(DateTime, WatcherStampReadsBackThroughTheSameSettings) {
  // The watcher writes the date-time text with "/" and ":" turned into "-"
  // and later reads the date and the time back separately.
  const FormatSettings us = UsSettings();
  std::string stamp = DateTimeToStr(At(2003, 3, 14, 21, 5, 7), us);
  for (char& c : stamp) {
    if (c == '/' || c == ':') c = '-';
  }
  EXPECT_EQ(stamp, "3-14-2003 9-05-07 PM");
  // With no AM/PM marker the hour is read on the 24-hour clock, so 9:05:07 is morning.
  EXPECT_NEAR(StrToDateTime("3/14/2003 9:05:07", us), At(2003, 3, 14, 9, 5, 7), 1e-9);
}

TEST(DateTime, ReadsTextTheClassLibraryAccepts) {
  const FormatSettings us = UsSettings();
  int thisYear, month, day;
  DecodeDate(Now(), thisYear, month, day);
  // Two-digit years and a missing year are filled in from the current date. For example, in 2026
  // the century is 2000, so "03" reads as 2003 and "99" as 2099.
  const int century = thisYear / 100 * 100;
  // Accepted: blanks around the text and around separators, lower-case pm, missing seconds or
  // minutes, PM before the time, milliseconds, and a time alone, which gives day 0.
  const TextCase cases[] = {
      {At(2003, 3, 14, 21, 5, 7), "  3/14/2003   9:05:07 pm  "},
      {At(2003, 3, 14, 21, 5, 7), "3 / 14 / 2003 21:05:07"},
      {At(2003, 3, 14, 21, 5, 0), "3/14/2003 9:05 PM"},
      {At(2003, 3, 14, 21, 0, 0), "3/14/2003 9 PM"},
      {At(2003, 3, 14, 21, 0, 0), "3/14/2003 PM 9:00"},
      {At(2003, 3, 14, 9, 5, 7, 250), "3/14/2003 9:05:07.250"},
      {At(century + 3, 3, 14), "3/14/03"},
      {At(century + 99, 3, 14), "03/14/99"},
      {At(thisYear, 3, 14), "3/14"},
      {EncodeTime(13, 5, 0), "13:05"},
      {EncodeTime(0, 5, 0), "12:05 AM"},
      {At(1850, 6, 15), "6/15/1850"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_NEAR(StrToDateTime(c.text, us), c.value, 1e-9);
  }
}

TEST(DateTime, RefusesTextThatIsNoDateOrTime) {
  const FormatSettings us = UsSettings();
  // Refused: a separator other than the settings' '/', an hour outside 1 to 12 next to AM/PM, hour
  // 24, minute 60, trailing words, a dangling colon and an unknown marker. The message quotes the
  // input.
  for (const char* text :
       {"", "   ", "yesterday", "2/30/2003", "13/1/2003", "3-14-2003", "3/14/2003 13:00 PM",
        "3/14/2003 0:30 AM", "3/14/2003 24:00", "3/14/2003 9:60", "3/14/2003 9:05:07 PM later",
        "3/14/2003 9:", "9:05:07 XM"}) {
    SCOPED_TRACE(text);
    TDateTime value = 0;
    EXPECT_FALSE(TryStrToDateTime(text, value, us));
    try {
      StrToDateTime(text, us);
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(text) + "' is not a valid date and time");
    }
  }
  // StrToDate refuses a time part and StrToTime refuses a date, and each has its own message.
  EXPECT_THROW(StrToDate("3/14/2003 9:05", us), EConvertError);
  EXPECT_THROW(StrToTime("3/14/2003", us), EConvertError);
  try {
    StrToDate("x", us);
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x' is not a valid date");
  }
  try {
    StrToTime("x", us);
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'x' is not a valid time");
  }
}

TEST(DateTime, DateOrderFollowsTheShortDateFormat) {
  FormatSettings iso;
  iso.ShortDateFormat = "yyyy/mm/dd";
  iso.DateSeparator = '-';
  // The field order comes from ShortDateFormat, but the separator read is DateSeparator, so
  // "yyyy/mm/dd" with '-' reads "2003-03-14".
  EXPECT_EQ(StrToDate("2003-03-14", iso), At(2003, 3, 14));
  EXPECT_EQ(DateToStr(At(2003, 3, 4), iso), "2003-03-04");
  const FormatSettings de = GermanSettings();
  EXPECT_EQ(StrToDate("4.3.2003", de), At(2003, 3, 4));
  // The log writer reads "mm-dd-yy" whatever the user's settings are.
  FormatSettings logNames;
  logNames.ShortDateFormat = "mm/dd/yy";
  logNames.DateSeparator = '-';
  int thisYear, month, day;
  DecodeDate(Now(), thisYear, month, day);
  // For example, "12-11-26" is 11 December of the current century's year 26.
  EXPECT_EQ(StrToDate("12-11-26", logNames), At(thisYear / 100 * 100 + 26, 12, 11));
}

TEST(DateTime, TwoDigitYearsWithACenturyWindow) {
  FormatSettings us;
  us.TwoDigitYearCenturyWindow = 50;
  int thisYear, month, day;
  DecodeDate(Now(), thisYear, month, day);
  // With a window of 50, the year must fall from 50 years before now to just under 50 years after.
  // In 2026 that is 1976 to 2075, so 99 reads as 1999 and 75 as 2075.
  for (int twoDigits : {0, 25, 49, 50, 75, 99}) {
    SCOPED_TRACE(twoDigits);
    int year, m, d;
    DecodeDate(StrToDate("1/1/" + std::to_string(twoDigits), us), year, m, d);
    EXPECT_EQ(year % 100, twoDigits);
    EXPECT_GE(year, thisYear - 50);
    EXPECT_LT(year, thisYear + 50);
  }
}

TEST(DateTime, CalendarSteps) {
  const struct {
    TDateTime from;
    int months;
    TDateTime to;
  } cases[] = {
      {At(2003, 3, 31, 10), 1, At(2003, 4, 30, 10)},
      {At(2004, 2, 29), 12, At(2005, 2, 28)},
      {At(2004, 1, 31, 23, 59, 59), 1, At(2004, 2, 29, 23, 59, 59)},
      {At(2003, 1, 31), 1, At(2003, 2, 28)},
      {At(2003, 3, 31), -1, At(2003, 2, 28)},
      {At(2003, 12, 15, 6), 1, At(2004, 1, 15, 6)},
      {At(2003, 1, 15), -1, At(2002, 12, 15)},
      {At(2003, 1, 15), -25, At(2000, 12, 15)},
      {At(2003, 5, 10, 12), 0, At(2003, 5, 10, 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FormatDateTime("yyyy-mm-dd hh:nn:ss", c.from) + " + " + std::to_string(c.months));
    // IncMonth clamps the day to the new month's length and keeps the time: 31 March + 1 gives 30
    // April, and 29 February 2004 + 12 gives 28 February 2005. Negative steps cross years: -25
    // from January 2003 is December 2000.
    EXPECT_NEAR(IncMonth(c.from, c.months), c.to, 1e-9);
  }
  EXPECT_NEAR(IncYear(At(2004, 2, 29), 1), At(2005, 2, 28), 1e-9);
  EXPECT_NEAR(IncYear(At(2004, 2, 29), -4), At(2000, 2, 29), 1e-9);

  const TDateTime start = At(2003, 3, 14, 23, 30);
  EXPECT_NEAR(IncHour(start, 1), At(2003, 3, 15, 0, 30), 1e-9);
  EXPECT_NEAR(IncHour(start, -24), At(2003, 3, 13, 23, 30), 1e-9);
  EXPECT_NEAR(IncMinute(start, 45), At(2003, 3, 15, 0, 15), 1e-9);
  EXPECT_NEAR(IncSecond(start, 300), At(2003, 3, 14, 23, 35), 1e-9);
  EXPECT_NEAR(IncDay(start, -30), At(2003, 2, 12, 23, 30), 1e-9);
  EXPECT_NEAR(IncWeek(start, 2), At(2003, 3, 28, 23, 30), 1e-9);
  // Many small steps still land on whole seconds when shown.
  TDateTime ticking = start;
  // 3600 steps of one second from 23:30 must show as 00:30:00 the next day, not 00:29:59.
  for (int i = 0; i < 3600; ++i) ticking = IncSecond(ticking, 1);
  EXPECT_EQ(FormatDateTime("hh:nn:ss", ticking), "00:30:00");
}

TEST(DateTime, DatesBeforeDayZeroKeepTheirTimeOfDay) {
  const FormatSettings us = UsSettings();
  // 29 December 1899, 06:00, as the class library counts it.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -1.25, us), "1899-12-29 06:00");
  EXPECT_EQ(DateTimeToStr(StrToDateTime("12/29/1899 6:00:00 AM", us), us), "12/29/1899 6:00:00 AM");
  EXPECT_NEAR(StrToDateTime("12/29/1899 6:00:00 AM", us), -1.25, 1e-9);
  // IncMonth moves the date and keeps 06:00, so the result lies after day 0 with 0.25 added.
  EXPECT_NEAR(IncMonth(-1.25, 1), EncodeDate(1900, 1, 29) + 0.25, 1e-9);
}

TEST(DateTime, DatabaseText) {
  const TextCase cases[] = {
      {At(2003, 1, 1, 12, 30), "2003-01-01 12:30:00"},
      {At(1899, 12, 30), "1899-12-30 00:00:00"},
      {At(9999, 12, 31, 23, 59, 59), "9999-12-31 23:59:59"},
      {At(2026, 2, 28, 0, 0, 1), "2026-02-28 00:00:01"},
      {At(1850, 6, 15, 18, 30, 5), "1850-06-15 18:30:05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The text is fixed-width "yyyy-mm-dd hh:nn:ss" rounded to the second, so text order equals
    // value order, as the 9 < 10 month case shows.
    EXPECT_EQ(ToIsoText(c.value), c.text);
    EXPECT_NEAR(FromIsoText(c.text), c.value, 1e-9);
  }
  // To the nearest second, carrying into the next day.
  EXPECT_EQ(ToIsoText(At(2003, 12, 31, 23, 59, 59, 600)), "2004-01-01 00:00:00");
  EXPECT_EQ(ToIsoText(At(2003, 12, 31, 23, 59, 59, 400)), "2003-12-31 23:59:59");
  // Order of the texts is the order of the values.
  EXPECT_LT(ToIsoText(At(2003, 9, 1)), ToIsoText(At(2003, 10, 1)));
  // What SQLite's own date functions write reads too.
  EXPECT_NEAR(FromIsoText("2003-01-01"), At(2003, 1, 1), 1e-9);
  EXPECT_NEAR(FromIsoText("2003-01-01 12:30"), At(2003, 1, 1, 12, 30), 1e-9);
  EXPECT_NEAR(FromIsoText("2003-01-01T12:30:15.250"), At(2003, 1, 1, 12, 30, 15, 250), 1e-9);
  // Refused: unpadded fields, a date that does not exist, hour 24, missing minutes, trailing blank
  // or characters, and text in the locale's form.
  for (const char* bad :
       {"", "2003", "2003-1-01 00:00:00", "2003-02-30 00:00:00", "2003-01-01 24:00:00",
        "2003-01-01 12", "2003-01-01 12:30:00 ", "01/01/2003", "2003-01-01 12:30:00x"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(FromIsoText(bad), EConvertError);
  }
}

TEST(DateTime, NumbersAsText) {
  const FormatSettings us = UsSettings();
  const FormatSettings de = GermanSettings();
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {100, "100"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.3"},
      {1e15, "1E15"},
      {1e-5, "1E-5"},
      {1.5e-7, "1.5E-7"},
      {0.0001, "0.0001"},
      {123456789012345.0, "123456789012345"},
      {2.0 / 3.0, "0.666666666666667"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Up to 15 significant digits: 0.1 + 0.2 prints as 0.3 and 2/3 as 0.666666666666667. 1e15 and
    // 1e-5 switch to exponent form, but 0.0001 does not.
    EXPECT_EQ(FloatToStr(c.value, us), c.text);
    EXPECT_DOUBLE_EQ(StrToFloat(FloatToStr(c.value, us), us), std::stod(c.text));
  }
  EXPECT_EQ(StrToFloat(" 2.8 ", us), 2.8);
  EXPECT_EQ(StrToFloat("2,8", de), 2.8);
  EXPECT_EQ(StrToFloat("-1,5e3", de), -1500.0);
  EXPECT_EQ(StrToFloat(".5", us), 0.5);
  // The US decimal point refuses "2,8". Blanks inside, hex, inf and nan are refused too, while
  // outer blanks are allowed, as " 2.8 " shows.
  for (const char* bad : {"", "2,8", "2.8.1", "e5", "1e", "abc", "1 2", "0x10", "inf", "nan"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(StrToFloat(bad, us), EConvertError);
  }
  try {
    StrToFloat("2.8", de);
    ADD_FAILURE() << "no error";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'2.8' is not a valid floating point value");
  }
}

TEST(DateTime, ClockConversionsUseLocalTime) {
  testsupport::ScopedEnv tz("TZ", "EST5EDT,M3.2.0,M11.1.0");
  // tzset makes the C library reread TZ after ScopedEnv set it.
  tzset();
  // The Unix epoch was 19:00 on 31 December 1969 in New York.
  EXPECT_NEAR(FromTimeT(0), At(1969, 12, 31, 19), 1e-9);
  EXPECT_EQ(ToTimeT(At(1969, 12, 31, 19)), 0);
  // Summer time: 12:30 on 1 July 2003 was 16:30 UTC.
  const std::time_t summer = 1057077000;
  EXPECT_NEAR(FromTimeT(summer), At(2003, 7, 1, 12, 30), 1e-9);
  EXPECT_EQ(ToTimeT(At(2003, 7, 1, 12, 30)), summer);
  const auto point =
      std::chrono::system_clock::from_time_t(summer) + std::chrono::milliseconds(250);
  EXPECT_NEAR(FromTimePoint(point), At(2003, 7, 1, 12, 30, 0, 250), 1e-9);
  const TDateTime now = Now();
  // Now must agree with time() to within two seconds, and Date must be the whole-day part of Now.
  EXPECT_LE(std::fabs(now - FromTimeT(std::time(nullptr))), 2.0 / 86400);
  EXPECT_EQ(Date(), std::trunc(now));
}

TEST_F(PinnedSettings, TheCLocaleGivesUnitedStatesFormats) {
  for (const char* name : {"C", "POSIX", "C.UTF-8"}) {
    SCOPED_TRACE(name);
    // LC_ALL overrides every other locale variable. PinnedSettings restores the process settings
    // afterwards.
    testsupport::ScopedEnv all("LC_ALL", name);
    const FormatSettings s = FormatSettingsFromLocale();
    EXPECT_EQ(s.ShortDateFormat, "m/d/yyyy");
    EXPECT_EQ(s.LongTimeFormat, "h:nn:ss AMPM");
    EXPECT_EQ(s.DateSeparator, '/');
    EXPECT_EQ(s.TimeSeparator, ':');
    EXPECT_EQ(s.DecimalSeparator, '.');
    EXPECT_EQ(s.TimeAMString, "AM");
    EXPECT_EQ(s.TimePMString, "PM");
  }
}

// Compiles a few locales of the system's locale sources into a temporary
// folder, so that the test does not depend on which ones are installed.
class LocaleDefaults : public ::testing::Test {
 protected:
  // Returns false (and the test skips) where the sources are missing.
  bool Build(std::initializer_list<const char*> names) {
    if (!testsupport::HaveProgram("localedef")) {
      skipReason_ = "localedef is not installed";
      return false;
    }
    std::string command;
    for (const char* name : names) {
      // The localedef runs are started in the background with "&", and the trailing "wait" returns
      // only once all have finished. Each output path is quoted for the shell.
      command += "localedef -i " + std::string(name) + " -f UTF-8 " +
                 testsupport::ShellQuote((dir_ / (std::string(name) + ".UTF-8")).string()) + " & ";
    }
    command += "wait";
    testsupport::RunCommand(command);
    // Success is judged by the compiled locale folder existing, not by the command's result.
    for (const char* name : names) {
      if (!std::filesystem::exists(dir_ / (std::string(name) + ".UTF-8"))) {
        skipReason_ = std::string("the locale sources for ") + name + " are not installed";
        return false;
      }
    }
    return true;
  }
  std::string skipReason_;

  FormatSettings For(const char* name) {
    // LOCPATH points the C library at the compiled locales and LC_ALL picks one. Both are restored
    // when For returns, after FormatSettingsFromLocale has read them.
    testsupport::ScopedEnv path("LOCPATH", dir_.path().string());
    testsupport::ScopedEnv all("LC_ALL", name);
    return FormatSettingsFromLocale();
  }

 private:
  testsupport::TempDir dir_;
};

TEST_F(LocaleDefaults, FormatsComeFromTheLocale) {
  if (!Build({"en_US", "de_DE", "fi_FI"})) GTEST_SKIP() << skipReason_;
  const TDateTime evening = At(2003, 3, 14, 21, 5, 7);
  const struct {
    const char* locale;
    const char* shortDate;
    const char* longTime;
    char dateSeparator, timeSeparator, decimalSeparator;
    const char* text;
  } cases[] = {
      {"en_US.UTF-8", "mm/dd/yyyy", "hh:nn:ss AMPM", '/', ':', '.', "03/14/2003 09:05:07 PM"},
      {"de_DE.UTF-8", "dd/mm/yyyy", "hh:nn:ss", '.', ':', ',', "14.03.2003 21:05:07"},
      {"fi_FI.UTF-8", "dd/mm/yyyy", "hh:nn:ss", '.', '.', ',', "14.03.2003 21.05.07"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    const FormatSettings s = For(c.locale);
    EXPECT_EQ(s.ShortDateFormat, c.shortDate);
    EXPECT_EQ(s.LongTimeFormat, c.longTime);
    EXPECT_EQ(s.DateSeparator, c.dateSeparator);
    EXPECT_EQ(s.TimeSeparator, c.timeSeparator);
    EXPECT_EQ(s.DecimalSeparator, c.decimalSeparator);
    EXPECT_EQ(DateTimeToStr(evening, s), c.text);
    EXPECT_NEAR(StrToDateTime(c.text, s), evening, 1e-9);
    // Noon is written and read back under each locale, which checks 12 PM on the 12-hour clock and
    // 12 on the 24-hour clock.
    EXPECT_NEAR(StrToDateTime(DateTimeToStr(At(2003, 3, 14, 12), s), s), At(2003, 3, 14, 12), 1e-9);
  }
  EXPECT_EQ(For("de_DE.UTF-8").LongMonthNames[2], "M\xc3\xa4rz");
  EXPECT_EQ(For("en_US.UTF-8").ShortTimeFormat, "hh:nn AMPM");
}

TEST_F(LocaleDefaults, WordsBetweenTheFields) {
  // Korean writes its own words after the fields.
  if (!Build({"ko_KR"})) GTEST_SKIP() << skipReason_;
  const FormatSettings s = For("ko_KR.UTF-8");
  EXPECT_EQ(FormatDateTime("tt", At(2003, 3, 14, 21, 5, 7), s),
            "21\xec\x8b\x9c 05\xeb\xb6\x84 07\xec\xb4\x88");
  EXPECT_EQ(FormatDateTime("ddddd", At(2003, 3, 14), s),
            "2003\xeb\x85\x84 03\xec\x9b\x94 14\xec\x9d\xbc");
}

TEST_F(PinnedSettings, CurrentSettingsServeTheShortForms) {
  // The short forms without a settings argument use whatever was last set, so switching the
  // settings changes every call below.
  SetFormatSettings(GermanSettings());
  EXPECT_EQ(DateTimeToStr(At(2003, 3, 14, 21, 5, 7)), "14.03.2003 21:05:07");
  EXPECT_EQ(DateToStr(At(2003, 3, 14, 21, 5, 7)), "14.03.2003");
  EXPECT_EQ(TimeToStr(At(2003, 3, 14, 21, 5, 7)), "21:05:07");
  EXPECT_EQ(FormatDateTime("c", At(2003, 3, 14)), "14.03.2003");
  EXPECT_NEAR(StrToDateTime("14.03.2003 21:05:07"), At(2003, 3, 14, 21, 5, 7), 1e-9);
  EXPECT_EQ(StrToDate("14.03.2003"), At(2003, 3, 14));
  EXPECT_NEAR(StrToTime("21:05"), EncodeTime(21, 5, 0), 1e-9);
  EXPECT_EQ(FloatToStr(2.5), "2,5");
  EXPECT_EQ(StrToFloat("2,5"), 2.5);
  TDateTime value = 0;
  // The German order is day first, so "1.2.2003" is 1 February.
  EXPECT_TRUE(TryStrToDateTime("1.2.2003", value));
  EXPECT_EQ(value, At(2003, 2, 1));
  // Setting the US form again takes effect at once for the next call.
  SetFormatSettings(UsSettings());
  EXPECT_EQ(DateTimeToStr(At(2003, 3, 14, 21, 5, 7)), "3/14/2003 9:05:07 PM");
}

}  // namespace
}  // namespace platform
