#include "kestrin/InputFilters.h"

namespace kestrin {

QValidator::State TPrefixValidator::validate(QString& input, int&) const {
  static const QString refused = QStringLiteral("\\/:*?\"<>|");
  for (const QChar c : input)
    if (refused.contains(c)) return Invalid;
  return Acceptable;
}

TCountValidator::TCountValidator(int maxLength, QObject* parent)
    : QValidator(parent), maxLength_(maxLength) {}

QValidator::State TCountValidator::validate(QString& input, int&) const {
  if (input.size() > maxLength_) return Invalid;
  for (const QChar c : input)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return Invalid;
  if (input.startsWith(QLatin1Char('0'))) return Invalid;
  return Acceptable;
}

QValidator::State TPasswordValidator::validate(QString& input, int&) const {
  if (input.size() > kPasswordLength) return Invalid;
  for (const QChar c : input) {
    const bool letterOrDigit = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                               (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                               (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
    if (!letterOrDigit) return Invalid;
  }
  return Acceptable;
}

}  // namespace kestrin
