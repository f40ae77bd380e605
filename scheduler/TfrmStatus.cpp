/*
 * Builds the skinned status window and loads the scheduler's pictures from compiled-in Qt
 * resources. The constructor lays out a fixed-size black window holding a draggable skin, a title,
 * a wrapping status label, a progress bar and a close button. The labels and the bar let mouse
 * events through to the skin, so the window can be dragged from any of them. The close button only
 * hides the window, so the same form can be shown again later.
 */
#include "scheduler/TfrmStatus.h"

#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

#include "ui/Pictures.h"

// Q_INIT_RESOURCE has to be used outside any namespace, which is why this helper sits at global
// scope.
static void InitPendrickPictures() {
  Q_INIT_RESOURCE(pendrick_pictures);
}

namespace pendrick {

// Both resource sets must be loaded before StatusSkin or the tray icons are read, or those paths
// yield empty pictures.
void InitSchedulerPictures() {
  InitPendrickPictures();
  ui::InitPictures();
}

QImage StatusSkin() {
  return QImage(QStringLiteral(":/pendrick/status-skin.png"));
}
QIcon TrayIconOne() {
  return QIcon(QStringLiteral(":/pendrick/tray-1.png"));
}
QIcon TrayIconTwo() {
  return QIcon(QStringLiteral(":/pendrick/tray-2.png"));
}

namespace {

// Labels and the bar let the mouse through to the skin, so that the window
// can be dragged by any point of its body.
template <typename Widget>
Widget* Passive(Widget* widget) {
  widget->setAttribute(Qt::WA_TransparentForMouseEvents);
  return widget;
}

// Gives a "#rrggbb" name that the style sheets below can use.
QString ColourName(ui::TColor colour) {
  return ui::ColorToRGB(colour).name();
}

}  // namespace

TfrmStatus::TfrmStatus() : QWidget(nullptr) {
  setWindowTitle(QStringLiteral("   Backup Status"));
  setFixedSize(kClientWidth, kClientHeight);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  setAutoFillBackground(true);

  // The skin is the first child, so the widgets made after it are stacked above it.
  bitmapForm1_ = new ui::TBitmapForm(this);
  bitmapForm1_->SetPicture(StatusSkin());
  bitmapForm1_->SetTransparentColor(kSkinTransparentColor);
  bitmapForm1_->SetMoveable(true);
  bitmapForm1_->SetActive(true);

  const QString lime = ColourName(ui::clLime);
  label2_ = Passive(new QLabel(QStringLiteral("Harnet job execution status"), this));
  label2_->setGeometry(0, 10, kClientWidth, 24);
  label2_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  label2_->setStyleSheet(
      QStringLiteral("color: %1; background: transparent; font-weight: bold; font-size: 16px;")
          .arg(lime));

  lblStatus_ = Passive(new QLabel(QStringLiteral("Backup is currently idle"), this));
  // Four lines: the idle line with its date and time, or a long job name,
  // does not fit on one, and a run that ran nothing is said below it.
  lblStatus_->setGeometry(20, 41, kClientWidth - 40, 58);
  lblStatus_->setWordWrap(true);
  lblStatus_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lblStatus_->setStyleSheet(
      QStringLiteral("color: %1; background: transparent; font-size: 12px;").arg(lime));

  pbStatus_ = Passive(new QProgressBar(this));
  pbStatus_->setGeometry(20, 102, kClientWidth - 40, 18);
  // The range 0 to 100 matches the percentages that SetProgress passes on.
  pbStatus_->setRange(0, 100);
  pbStatus_->setValue(0);
  pbStatus_->setTextVisible(false);
  pbStatus_->setStyleSheet(QStringLiteral("QProgressBar { background: #020405; border: none; }"
                                          "QProgressBar::chunk { background: %1; }")
                               .arg(ColourName(kBarColor)));

  cbClose_ = new ui::TBitmapButton(this);
  cbClose_->move(kClientWidth - 32, 8);
  cbClose_->SetTabStop(true);
  cbClose_->SetNormalGlyph(ui::CloseGlyphNormal());
  cbClose_->SetFocusGlyph(ui::CloseGlyphFocus());
  cbClose_->SetDisabledGlyph(ui::CloseGlyphDisabled());
  cbClose_->SetButtonIsEnabled(true);
  cbClose_->Loaded();
  cbClose_->setToolTip(QStringLiteral("Close"));
  connect(cbClose_, &QPushButton::clicked, this, &TfrmStatus::CloseClicked);

  // The primary screen can be null; in that case the window keeps Qt's default position.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // Moves the window so that its centre falls on the centre of the screen's available area.
    move(screen->availableGeometry().center() - rect().center());
  }
}

void TfrmStatus::CloseClicked() {
  // The window is only hidden, never destroyed, so ShowStatus can show it again.
  if (cbClose_->ButtonIsEnabled()) hide();
}

}  // namespace pendrick
