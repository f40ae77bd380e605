#pragma once

#include <QWidget>

#include "core/ui/TBitmapForm.h"

namespace console {

// The window shown while the console starts: a skinned picture that cannot
// be dragged.
class TfrmSplash : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 423;
  static constexpr int kClientHeight = 105;

  TfrmSplash();

  core::ui::TBitmapForm& Skin() { return *bitmapForm1_; }

 private:
  core::ui::TBitmapForm* bitmapForm1_;
};

}  // namespace console
