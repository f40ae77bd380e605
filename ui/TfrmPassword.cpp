/*
 * Builds the password prompt by hand: a fixed-size skinned window, labels at fixed pixel
 * positions, an edit that fills the row after its label, and two skinned buttons. OK, Return in
 * the edit, and Cancel end the dialog through accept or reject. The showEvent override puts focus
 * in the edit each time the dialog appears.
 */
#include "ui/TfrmPassword.h"

#include "ui/Skin.h"
#include "ui/TBitmapButton.h"
#include "ui/TBitmapForm.h"
#include "ui/WindowPlacement.h"

namespace ui {

namespace {

QLabel* SkinLabel(const QString& text, QWidget* parent, int left, int top, int width) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(SkinLabelStyle());
  // The 18-pixel height matches the spacing of the two message rows, whose tops are 20 and 38.
  label->setGeometry(left, top, width, 18);
  // The skin beneath drags the window.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

}  // namespace

TfrmPassword::TfrmPassword(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Backup Password"));
  setFixedSize(kClientWidth, kClientHeight);
  setModal(true);
  bitmapForm1_ = SkinWindow(*this);

  lblMessage1_ =
      SkinLabel(QStringLiteral("This archive is password protected. The backup job password "),
                this, 20, 20, kClientWidth - 40);
  lblMessage2_ = SkinLabel(QStringLiteral("is required to restore files from it"), this, 20, 38,
                           kClientWidth - 40);
  // Given width 0 here; adjustSize below fits the label to its text so the edit can start after
  // it.
  lblPassword_ = SkinLabel(QStringLiteral("Backup Password:"), this, 20, 78, 0);
  lblPassword_->setStyleSheet(SkinLabelStyle(kSkinTextColor, true));
  lblPassword_->adjustSize();
  // adjustSize may change the height as well, so it is pinned back to 18.
  lblPassword_->setFixedHeight(18);

  edtPassword_ = new QLineEdit(this);
  // right() is the label's last pixel column. If it is 130, the edit starts at 142 and is 400 - 20
  // - 142 = 238 pixels wide.
  const int editLeft = lblPassword_->geometry().right() + 12;
  edtPassword_->setGeometry(editLeft, 74, kClientWidth - 20 - editLeft, 24);
  // What is typed shows as typed.
  edtPassword_->setEchoMode(QLineEdit::Normal);
  lblPassword_->setBuddy(edtPassword_);

  // With a client width of 400, the buttons sit at x 188 and 288, both at top 118.
  cbOk_ = SkinnedButton(this, QStringLiteral("OK"), kClientWidth - 212, 118);
  cbCancel_ = SkinnedButton(this, QStringLiteral("Cancel"), kClientWidth - 112, 118);
  cbOk_->setDefault(true);
  connect(cbOk_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cbCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(edtPassword_, &QLineEdit::returnPressed, this, &QDialog::accept);
  // Tab goes from the edit to OK, then to Cancel.
  setTabOrder(edtPassword_, cbOk_);
  setTabOrder(cbOk_, cbCancel_);
  PlaceCentred(*this, owner);
}

void TfrmPassword::showEvent(QShowEvent* event) {
  // Focus is set on every showing, so a dialog that is shown again starts in the edit.
  edtPassword_->setFocus();
  QDialog::showEvent(event);
}

}  // namespace ui
