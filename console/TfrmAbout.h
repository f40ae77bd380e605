#pragma once

#include <QDialog>
#include <QLabel>

#include "ui/TBitmapButton.h"

namespace console {

// The About box: the product picture and a link to the maker's web site.
class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 281;
  static constexpr int kClientHeight = 209;

  explicit TfrmAbout(QWidget* owner = nullptr);

  void blURLClickClick();

  QLabel* blURLClick;
  ui::TBitmapButton* cbOk;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace console
