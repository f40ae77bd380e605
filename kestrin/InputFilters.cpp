/*
 * Qt validators and a memo subclass that hold the wizard's text fields to character rules and
 * length limits. The three plain validators judge the whole text and answer only Invalid or
 * Acceptable, so a rejected edit is simply not applied. TTypedLimit wraps an optional rule of that
 * kind and follows the field's text through textChanged. It can then tell a user's edit, which
 * sets the modified flag, from text the program sets, and it trims only the user's edit.
 * TDescriptionMemo applies the same limit to key presses, input method commits and pastes, and
 * turns their line breaks into blanks through OneLine.
 */
#include "kestrin/InputFilters.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <algorithm>

namespace kestrin {

// A single refused character anywhere makes the whole text Invalid; an empty text is Acceptable.
QValidator::State TPrefixValidator::validate(QString& input, int&) const {
  static const QString refused = QStringLiteral("\\/:*?\"<>|");
  for (const QChar c : input)
    if (refused.contains(c)) return Invalid;
  return Acceptable;
}

TCountValidator::TCountValidator(int maxLength, QObject* parent)
    : QValidator(parent), maxLength_(maxLength) {}

// Empty text passes every check and is Acceptable. With maxLength 5, "120" is Acceptable, "012"
// and "12a" are Invalid, and "123456" is Invalid by length.
QValidator::State TCountValidator::validate(QString& input, int&) const {
  if (input.size() > maxLength_) return Invalid;
  for (const QChar c : input)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return Invalid;
  // A lone "0" is refused as well, so the smallest count accepted is 1.
  if (input.startsWith(QLatin1Char('0'))) return Invalid;
  return Acceptable;
}

// Only ASCII letters and digits pass. Text longer than kPasswordLength is refused before any
// character is looked at.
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

namespace {

// Line breaks of pasted text turn into blanks: a description is one line.
QString OneLine(QString text) {
  // CRLF is replaced first, so a Windows line break becomes one blank rather than two.
  text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  for (const QChar brk :
       {QChar(u'\r'), QChar(u'\n'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
    text.replace(brk, QLatin1Char(' '));
  return text;
}

}  // namespace

// The field is the parent, so the limit lives as long as the field; shown_ starts with the field's
// current text.
TTypedLimit::TTypedLimit(QLineEdit* field, int limit, QValidator* rule)
    : QValidator(field), field_(field), limit_(limit), rule_(rule), shown_(field->text()) {
  // Reparenting makes this validator own rule, so rule is deleted along with it.
  if (rule_ != nullptr) rule_->setParent(this);
  // shown_ follows every change, both accepted edits and program-set text, so when validate runs
  // it holds the text as it was before the edit.
  connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { shown_ = text; });
}

QValidator::State TTypedLimit::validate(QString& input, int& pos) const {
  // The character rule is asked first. Only its Invalid rejects; an Intermediate answer falls
  // through to the length check.
  if (rule_ != nullptr && rule_->validate(input, pos) == Invalid) return Invalid;
  // Setting the text clears the field's modified flag before the text is
  // judged; any edit of the user's has set it by then.
  if (!field_->isModified()) return Acceptable;
  // The ceiling is the larger of the limit and the shown text. A longer program-set value may
  // therefore stay or shrink but never grow. E.g. limit 10, shown 8 characters, 5 pasted at the
  // end: input 13, pos 13, excess 3. Characters 10 to 12 are removed and pos becomes 10.
  const qsizetype allowed = std::max<qsizetype>(limit_, shown_.size());
  const qsizetype excess = input.size() - allowed;
  if (excess <= 0) return Acceptable;
  // An edit ends at the cursor: what does not fit is the end of what was
  // inserted.
  if (pos < excess) return Invalid;
  QString fitted = input;
  fitted.remove(pos - excess, excess);
  // If trimming leaves the shown text unchanged, nothing inserted fits and the edit is refused.
  if (fitted == shown_) return Invalid;
  input = fitted;
  pos -= static_cast<int>(excess);
  return Acceptable;
}

// The field is the new limit's parent, so no caller needs to delete it.
void LimitTyped(QLineEdit* field, int limit, QValidator* rule) {
  field->setValidator(new TTypedLimit(field, limit, rule));
}

TDescriptionMemo::TDescriptionMemo(int limit, QWidget* parent)
    : QPlainTextEdit(parent), limit_(limit) {}

// The selection counts as room, since typed text replaces it, and the result is never negative.
// E.g. limit 255, length 250, 3 selected: kept is 247, room is 8.
qsizetype TDescriptionMemo::Room() const {
  const qsizetype length = toPlainText().size();
  const qsizetype kept = length - textCursor().selectedText().size();
  return std::max<qsizetype>(0, std::max<qsizetype>(limit_, length) - kept);
}

void TDescriptionMemo::keyPressEvent(QKeyEvent* event) {
  // Return and Enter are swallowed so the memo stays one paragraph.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return;
  const QString text = event->text();
  // Only printable text is measured. Keys that carry no printable text, such as Backspace or the
  // arrows, always reach the base class.
  const bool typing = !text.isEmpty() && text.front().isPrint();
  if (typing && text.size() > Room()) return;
  QPlainTextEdit::keyPressEvent(event);
}

// A commit that is unchanged and fits goes through as it is. Otherwise a copy with the flattened,
// cut commit string and the same preedit is handed on.
void TDescriptionMemo::inputMethodEvent(QInputMethodEvent* event) {
  const QString commit = OneLine(event->commitString());
  if (commit == event->commitString() && commit.size() <= Room()) {
    QPlainTextEdit::inputMethodEvent(event);
    return;
  }
  QInputMethodEvent fitted(event->preeditString(), event->attributes());
  fitted.setCommitString(commit.left(Room()), event->replacementStart(),
                         event->replacementLength());
  QPlainTextEdit::inputMethodEvent(&fitted);
}

// Data without text is dropped whole; text is flattened and cut to the room before the base class
// inserts it.
void TDescriptionMemo::insertFromMimeData(const QMimeData* source) {
  if (!source->hasText()) return;
  QMimeData fitted;
  fitted.setText(OneLine(source->text()).left(Room()));
  QPlainTextEdit::insertFromMimeData(&fitted);
}

}  // namespace kestrin
