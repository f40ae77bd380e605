/*
 * Builds the frameless About dialog on the console's skinned panel: the product picture, a
 * clickable label for the maker's web site and one skinned OK button. The dialog then centres
 * itself over its owner, or over the application's owner window when it has none.
 */
#include "console/TfrmAbout.h"

#include <QApplication>
#include <QMouseEvent>

#include "console/ConsolePictures.h"
#include "core/DataAccess.h"
#include "platform/Shell.h"
#include "ui/TBitmapForm.h"
#include "ui/WindowPlacement.h"

namespace console {

TfrmAbout::TfrmAbout(QWidget* owner) : QDialog(owner, Qt::FramelessWindowHint | Qt::Dialog) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About Ostrel Harnet"));
  setFixedSize(kClientWidth, kClientHeight);

  SkinPanel(*this);

  auto* image1 = new QLabel(this);
  image1->setGeometry(0, 20, 270, 57);
  image1->setAlignment(Qt::AlignCenter);
  image1->setPixmap(QPixmap::fromImage(ProductPicture(250, 57)));
  image1->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Centres the 270-wide picture in the 281-wide dialog: (281 - 270) / 2 puts its left edge at x
  // 5.
  image1->move((kClientWidth - 270) / 2, 20);

  blURLClick = new QLabel(QString::fromUtf8(core::kMakerWebSite), this);
  blURLClick->setObjectName(QStringLiteral("blURLClick"));
  QFont font(QStringLiteral("Arial"));
  font.setBold(true);
  font.setUnderline(true);
  blURLClick->setFont(font);
  blURLClick->setStyleSheet(QStringLiteral("color: #4080ff; background: transparent;"));
  blURLClick->setCursor(Qt::PointingHandCursor);
  blURLClick->setGeometry(16, 128, kClientWidth - 32, 22);
  blURLClick->setAlignment(Qt::AlignCenter);
  blURLClick->installEventFilter(this);

  cbOk = NewTextButton(this, QStringLiteral("OK"), 85, 158, 109, 47);
  cbOk->setObjectName(QStringLiteral("cbOk"));
  // Closes only while the skinned button reports itself enabled.
  connect(cbOk, &QPushButton::clicked, this, [this] {
    if (cbOk->ButtonIsEnabled()) accept();
  });

  ui::PlaceCentred(*this, owner ? owner : ui::OwnerWindow());
}

// Only a left-button release on the link label opens the site, and that event is consumed; every
// other event goes on to the base filter.
bool TfrmAbout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == blURLClick && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    blURLClickClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmAbout::blURLClickClick() {
  // Whether the browser came up is not reported: the address is on show.
  platform::OpenWithDefaultHandler(core::kMakerWebSite);
}

}  // namespace console
