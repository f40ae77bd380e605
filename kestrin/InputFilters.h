#pragma once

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

inline constexpr int kIntervalCountLength = 5;
inline constexpr int kDeleteAfterLength = 3;
inline constexpr int kPasswordLength = 15;

}  // namespace kestrin
