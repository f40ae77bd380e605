#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStringList>
#include <functional>

#include "ui/TBitmapButton.h"
#include "ui/TBitmapForm.h"

namespace console {

// The tips shown at start-up, in their order.
const QStringList& HintTexts();

// The tips dialog: one tip at a time, Next Tip to step through them, and a
// check box whose state decides whether it comes again at the next start.
class TfrmHints : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 395;
  static constexpr int kClientHeight = 277;

  // Where the first tip's index comes from: a number from 0 to the bound
  // less one. The default is seeded anew at every program start.
  using RandomSource = std::function<int(int bound)>;

  explicit TfrmHints(QWidget* owner, RandomSource random = {});

  int FTipIndex = 0;
  QStringList FTips;

  void cbNextTipClick();

  QPlainTextEdit* memoHint;
  QCheckBox* cbxShow;
  ui::TBitmapButton* cbNextTip;
  ui::TBitmapButton* cbClose;

  // Every close of the dialog passes here: the check box is stored.
  void done(int result) override;

 private:
  void ShowTip();
};

}  // namespace console
