#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QValidator>

namespace kestrin {

// The wizard's input filters. They judge the field's whole text, so that
// pasted text obeys the same rules as typed keys.

// An archive name prefix: none of \ / : * ? " < > |.
class TPrefixValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

// A count of at most maxLength digits that does not start with 0.
class TCountValidator : public QValidator {
 public:
  TCountValidator(int maxLength, QObject* parent);
  State validate(QString& input, int& pos) const override;

 private:
  int maxLength_;
};

// A password of at most 15 letters A to Z, a to z and digits.
class TPasswordValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

// Holds what the user types or pastes into field to limit characters, while
// a value the program puts there (a chosen folder, a stored job) is kept
// whole: such a value can be shortened, never lengthened. rule, when given,
// judges the characters as well. A paste that goes beyond the limit keeps
// what fits.
class TTypedLimit : public QValidator {
 public:
  TTypedLimit(QLineEdit* field, int limit, QValidator* rule = nullptr);
  State validate(QString& input, int& pos) const override;

 private:
  QLineEdit* field_;
  int limit_;
  QValidator* rule_;
  QString shown_;  // the field's text before the edit being judged
};

// Sets up field to take at most limit typed characters, as TTypedLimit
// does; rule becomes a child of the limit.
void LimitTyped(QLineEdit* field, int limit, QValidator* rule = nullptr);

// A description memo: one paragraph, whose typed and pasted text is held to
// a limit as TTypedLimit holds a field's. Enter starts no new line, and a
// line break in pasted text becomes a blank.
class TDescriptionMemo : public QPlainTextEdit {
 public:
  TDescriptionMemo(int limit, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  // The characters that may still be added in place of the selection.
  qsizetype Room() const;

  int limit_;
};

inline constexpr int kJobNameLength = 50;
inline constexpr int kDescriptionLength = 255;
inline constexpr int kPrefixLength = 50;
inline constexpr int kReuseNameLength = 25;
inline constexpr int kExtensionListLength = 255;
inline constexpr int kIntervalCountLength = 5;
inline constexpr int kDeleteAfterLength = 3;
inline constexpr int kPasswordLength = 15;

}  // namespace kestrin
