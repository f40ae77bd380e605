#pragma once

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>

#include "ui/TBitmapButton.h"
#include "ui/TBitmapForm.h"

namespace pendrick {

// The scheduler's status window: a skinned, frameless window with the
// current status line and the running job's progress. Closing it only
// hides it; the scheduler shows the same window again.
class TfrmStatus : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 362;
  static constexpr int kClientHeight = 134;
  static constexpr ui::TColor kSkinTransparentColor = 6641987;
  static constexpr ui::TColor kBarColor = 65280;  // lime

  TfrmStatus();

  QLabel& StatusLine() { return *lblStatus_; }
  QProgressBar& ProgressBar() { return *pbStatus_; }
  ui::TBitmapButton& CloseButton() { return *cbClose_; }
  ui::TBitmapForm& Skin() { return *bitmapForm1_; }

  void SetStatus(const QString& text) { lblStatus_->setText(text); }
  void SetProgress(int value) { pbStatus_->setValue(value); }

 private:
  void CloseClicked();

  ui::TBitmapForm* bitmapForm1_;
  QLabel* label2_;
  QLabel* lblStatus_;
  QProgressBar* pbStatus_;
  ui::TBitmapButton* cbClose_;
};

// The scheduler's own pictures (status window skin, tray icons); call once
// before the first window is made.
void InitSchedulerPictures();
QImage StatusSkin();
QIcon TrayIconOne();
QIcon TrayIconTwo();

}  // namespace pendrick
