#pragma once

#include <QDialog>
#include <QPlainTextEdit>

#include "ui/TBitmapButton.h"
#include "ui/TBitmapForm.h"

namespace sorvane {

// The list of a restore run's errors and warnings: a skinned window with a
// read-only memo that the wizard fills, and a Close button.
class TfrmErrors : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 520;
  static constexpr int kClientHeight = 340;

  explicit TfrmErrors(QWidget* owner = nullptr);

  QPlainTextEdit& Memo() { return *memoErrors_; }
  ui::TBitmapButton& CloseButton() { return *cbClose_; }

 private:
  ui::TBitmapForm* bitmapForm_;
  QPlainTextEdit* memoErrors_;
  ui::TBitmapButton* cbClose_;
};

}  // namespace sorvane
