/*
 * Turns a date-time pattern into the format string Qt's date and time classes take; the pattern's
 * letters are case-blind, n stands for minutes, and quotes and am/pm markers are allowed. One pass
 * maps each run of a letter to its Qt token and gathers every other character in a literal buffer,
 * which is written quoted just before the next token or at the end. / and : become the current
 * date and time separators.
 */
#include "kestrin/DateTimeFormat.h"

#include <algorithm>
#include <cctype>

#include "platform/DateTime.h"

namespace kestrin {

namespace {

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString QtDateTimeFormat(std::string_view format) {
  const platform::FormatSettings settings = platform::CurrentFormatSettings();
  QString result;
  QString literal;
  auto flushLiteral = [&] {
    if (literal.isEmpty()) return;
    result += QLatin1Char('\'') + literal + QLatin1Char('\'');
    literal.clear();
  };
  auto lower = [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  };
  auto startsWith = [&](std::size_t i, std::string_view word) {
    if (format.size() - i < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
      if (lower(format[i + k]) != word[k]) return false;
    return true;
  };
  bool afterHour = false;
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    const char l = lower(c);
    // Tried before letter runs so its a and p never become literals: am/pm and a/p in lower case
    // give ap, ampm in any case gives AP.
    if (startsWith(i, "am/pm") || startsWith(i, "ampm") || startsWith(i, "a/p")) {
      flushLiteral();
      result += std::islower(static_cast<unsigned char>(c)) && !startsWith(i, "ampm")
                    ? QStringLiteral("ap")
                    : QStringLiteral("AP");
      i += startsWith(i, "am/pm") ? 5 : startsWith(i, "ampm") ? 4 : 3;
      continue;
    }
    // The run ignores case: "Dd" counts as two d's.
    std::size_t run = 1;
    while (i + run < format.size() && lower(format[i + run]) == l) ++run;
    if (c == '\'' || c == '"') {
      // A quote with no closing partner takes the rest of the pattern as literal text.
      const std::size_t end = format.find(c, i + 1);
      const std::size_t stop = end == std::string_view::npos ? format.size() : end;
      literal += Q(format.substr(i + 1, stop - i - 1));
      i = stop == format.size() ? stop : stop + 1;
      continue;
    }
    QString piece;
    switch (l) {
      case 'd':
        piece = QString(std::min<std::size_t>(run, 4), QLatin1Char('d'));
        break;
      case 'y':
        piece = run <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        break;
      // After an hour, m or mm means minutes: "hh:mm" gives hh:mm and "dd/mm" gives dd/MM. Three
      // or more m's are always months.
      case 'm':
        piece = afterHour && run <= 2 ? QString(run, QLatin1Char('m'))
                                      : QString(std::min<std::size_t>(run, 4), QLatin1Char('M'));
        break;
      case 'h':
        piece = QString(std::min<std::size_t>(run, 2), QLatin1Char('h'));
        break;
      case 'n':
        piece = QString(std::min<std::size_t>(run, 2), QLatin1Char('m'));
        break;
      case 's':
        piece = QString(std::min<std::size_t>(run, 2), QLatin1Char('s'));
        break;
      case 'z':
        piece = run >= 3 ? QStringLiteral("zzz") : QStringLiteral("z");
        break;
      default:
        break;
    }
    if (!piece.isEmpty()) {
      flushLiteral();
      result += piece;
      // Only h sets it and z leaves it as it is, while any other token clears it: in "hh:mm mm"
      // the second run gives MM.
      afterHour =
          l == 'h' || (afterHour && (l != 'm' && l != 'n' && l != 's' && l != 'd' && l != 'y'));
      if (l == 'm' || l == 'n') afterHour = false;
      i += run;
      continue;
    }
    // Characters that are not tokens go into the quoted literal, so Qt never reads them as its own
    // letters.
    if (c == '/')
      literal += QLatin1Char(settings.DateSeparator);
    else if (c == ':')
      literal += QLatin1Char(settings.TimeSeparator);
    else
      literal += QLatin1Char(c);
    ++i;
  }
  flushLiteral();
  return result;
}

}  // namespace kestrin
