#include "ui/TfrmPassword.h"

#include <QGuiApplication>
#include <QScreen>

#include "ui/Skin.h"
#include "ui/TBitmapButton.h"
#include "ui/TBitmapForm.h"

namespace ui {

namespace {

QLabel* SkinLabel(const QString& text, QWidget* parent, int left, int top, int width) {
  auto* label = new QLabel(text, parent);
  label->setStyleSheet(SkinLabelStyle());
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

  lblMessage1_ = SkinLabel(
      QStringLiteral("This archive is password protected. The backup job password "), this, 20,
      20, kClientWidth - 40);
  lblMessage2_ =
      SkinLabel(QStringLiteral("is required to restore files from it"), this, 20, 38, kClientWidth - 40);
  lblPassword_ = SkinLabel(QStringLiteral("Backup Password:"), this, 20, 78, 120);
  lblPassword_->setStyleSheet(SkinLabelStyle(kSkinTextColor, true));

  edtPassword_ = new QLineEdit(this);
  edtPassword_->setGeometry(140, 74, kClientWidth - 160, 24);
  // What is typed shows as typed.
  edtPassword_->setEchoMode(QLineEdit::Normal);
  lblPassword_->setBuddy(edtPassword_);

  cbOk_ = SkinnedButton(this, QStringLiteral("OK"), kClientWidth - 212, 118);
  cbCancel_ = SkinnedButton(this, QStringLiteral("Cancel"), kClientWidth - 112, 118);
  cbOk_->setDefault(true);
  connect(cbOk_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cbCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(edtPassword_, &QLineEdit::returnPressed, this, &QDialog::accept);
  setTabOrder(edtPassword_, cbOk_);
  setTabOrder(cbOk_, cbCancel_);
}

void TfrmPassword::showEvent(QShowEvent* event) {
  // Centred on the owner form, or on the screen without one.
  const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
  QRect area = owner ? owner->frameGeometry() : QRect();
  if (!owner) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) area = screen->availableGeometry();
  }
  if (area.isValid()) move(area.center() - rect().center());
  edtPassword_->setFocus();
  QDialog::showEvent(event);
}

}  // namespace ui
