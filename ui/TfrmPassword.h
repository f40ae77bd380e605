#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QString>

namespace ui {

class TBitmapButton;
class TBitmapForm;

// The archive password prompt: a skinned borderless window centred on its
// owner. Its user shows it modally and reads edtPassword when the result is
// OK. The edit shows the typed characters as they are: the user reads back
// the job's own password while typing it.
class TfrmPassword : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 400;
  static constexpr int kClientHeight = 168;

  explicit TfrmPassword(QWidget* owner = nullptr);

  QString Password() const { return edtPassword_->text(); }
  QLineEdit& edtPassword() { return *edtPassword_; }
  TBitmapButton& cbOk() { return *cbOk_; }
  TBitmapButton& cbCancel() { return *cbCancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TBitmapForm* bitmapForm1_;
  QLabel* lblMessage1_;
  QLabel* lblMessage2_;
  QLabel* lblPassword_;
  QLineEdit* edtPassword_;
  TBitmapButton* cbOk_;
  TBitmapButton* cbCancel_;
};

}  // namespace ui
