#pragma once

#include <QWidget>

#include "ui/TBitmapForm.h"

namespace console {

// The window shown while the console starts: a skinned picture that cannot
// be dragged.
class TfrmSplash : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 423;
  static constexpr int kClientHeight = 105;

  TfrmSplash();

  ui::TBitmapForm& Skin() { return *bitmapForm1_; }

 private:
  ui::TBitmapForm* bitmapForm1_;
};

}  // namespace console
