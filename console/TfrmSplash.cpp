/*
 * Builds the startup splash: a frameless splash-screen widget whose whole face is a panel skin
 * with the product picture drawn in its centre. The skin goes to a TBitmapForm that keys out the
 * skin's transparent colour and cannot be moved. The window takes the skin's fixed size and is
 * centred on the primary screen.
 */
#include "console/TfrmSplash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include "console/ConsolePictures.h"

namespace console {

namespace {

// The skin with the product picture on it: the splash has nothing else.
QImage SplashPicture() {
  QImage skin = PanelSkin(TfrmSplash::kClientWidth, TfrmSplash::kClientHeight);
  QPainter painter(&skin);
  const QImage product = ProductPicture(340, 64);
  // The centring uses integer division, so a 340 by 64 picture on the 423 by 105 skin lands at 41,
  // 20.
  painter.drawImage((skin.width() - product.width()) / 2, (skin.height() - product.height()) / 2,
                    product);
  painter.end();
  return skin;
}

}  // namespace

TfrmSplash::TfrmSplash() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::SplashScreen) {
  setObjectName(QStringLiteral("frmSplash"));
  setWindowTitle(QStringLiteral("Ostrel Harnet"));
  setFixedSize(kClientWidth, kClientHeight);
  bitmapForm1_ = new ui::TBitmapForm(this);
  bitmapForm1_->SetPicture(SplashPicture());
  bitmapForm1_->SetTransparentColor(kSkinTransparentColor);
  bitmapForm1_->SetMoveable(false);
  bitmapForm1_->SetActive(true);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->geometry().center() - rect().center());
  }
}

}  // namespace console
