/*
 * Builds the errors dialog in code: a frameless, fixed-size, modal window on the shared skin, with
 * a caption, a black read-only memo with green text and a centred Close button.
 */
#include "sorvane/TfrmErrors.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include "ui/Skin.h"

namespace sorvane {

TfrmErrors::TfrmErrors(QWidget* owner) : QDialog(owner) {
  setWindowTitle(QStringLiteral("Restore Errors"));
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(kClientWidth, kClientHeight);
  setModal(true);
  bitmapForm_ = ui::SkinWindow(*this);

  auto* caption = new QLabel(QStringLiteral("Restore errors and warnings"), this);
  caption->setStyleSheet(ui::SkinLabelStyle(ui::kSkinTextColor, true));
  caption->setGeometry(20, 14, kClientWidth - 40, 22);

  memoErrors_ = new QPlainTextEdit(this);
  memoErrors_->setGeometry(20, 42, kClientWidth - 40, kClientHeight - 100);
  memoErrors_->setReadOnly(true);
  // No wrapping and both scroll bars always on, so a long path stays on one line and is scrolled
  // to.
  memoErrors_->setLineWrapMode(QPlainTextEdit::NoWrap);
  memoErrors_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memoErrors_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memoErrors_->setStyleSheet(
      QStringLiteral("QPlainTextEdit { background: black; color: #00ff00; "
                     "border: 1px solid #3a80a0; }"));

  cbClose_ = ui::SkinnedButton(this, QStringLiteral("&Close"), (kClientWidth - 88) / 2,
                               kClientHeight - 48);
  // Close accepts the dialog only while the skinned button reports itself enabled.
  connect(cbClose_, &QPushButton::clicked, this, [this] {
    if (cbClose_->ButtonIsEnabled()) accept();
  });

  // Centred on the desktop, not on the wizard.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Moves the window's centre onto the centre of the screen's free area. Without a primary
    // screen it stays where Qt put it.
    move(screen->availableGeometry().center() - rect().center());
  }
}

}  // namespace sorvane
