#include "ui/TBitmapButton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/TBitmapForm.h"

namespace ui {

namespace {

// The glyph as it is drawn: pixels of the transparent colour let the form
// show through.
QPixmap TransparentPixmap(const QImage& glyph, TColor transparentColor) {
  QImage image = glyph.convertToFormat(QImage::Format_ARGB32);
  const QRgb cut = ColorToRGB(transparentColor).rgb() & 0x00FFFFFFu;
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if ((row[x] & 0x00FFFFFFu) == cut) row[x] = 0;
    }
  }
  return QPixmap::fromImage(image);
}

}  // namespace

TBitmapButton::TBitmapButton(QWidget* parent) : QPushButton(parent) {
  setFlat(true);
  setAutoDefault(false);
}

void TBitmapButton::ShowGlyph(const QImage& glyph) {
  if (glyph.width() < 1 || glyph.height() < 1) return;
  region_ = CreateRegionFromBitmap(glyph, transparentColor_, 0).value_or(QRegion());
  setText(QString());
  glyph_ = TransparentPixmap(glyph, transparentColor_);
  // One pixel less than the glyph each way, as the skins were drawn for.
  resize(glyph.width() - 1, glyph.height() - 1);
  // A hidden widget gets its resize event only when shown: cut it now.
  ApplyWindowRegion(*this, region_);
}

const QImage& TBitmapButton::ChosenGlyph() const {
  return hasFocus() && !focusGlyph_.isNull() ? focusGlyph_ : normalGlyph_;
}

void TBitmapButton::SetButtonIsEnabled(bool enabled) {
  // The form streams the value after the tab stop it gave the button.
  if (streaming_) savedTabStop_ = TabStop();
  if (enabled == buttonIsEnabled_) return;
  buttonIsEnabled_ = enabled;
  ShowGlyph(!enabled && !disabledGlyph_.isNull() ? disabledGlyph_ : ChosenGlyph());
  SetTabStop(enabled && savedTabStop_);
}

void TBitmapButton::SetNormalGlyph(const QImage& glyph) {
  normalGlyph_ = glyph;
  if (!glyph.isNull()) setText(QString());
  ShowGlyph(normalGlyph_);
}

void TBitmapButton::SetFocusGlyph(const QImage& glyph) {
  focusGlyph_ = glyph;
  if (!glyph.isNull()) setText(QString());
}

void TBitmapButton::SetDisabledGlyph(const QImage& glyph) {
  disabledGlyph_ = glyph;
  if (!glyph.isNull()) setText(QString());
}

void TBitmapButton::SetTransparentColor(TColor color) {
  if (color == transparentColor_) return;
  transparentColor_ = color;
  ShowGlyph(normalGlyph_);
}

void TBitmapButton::SetTabStop(bool tabStop) {
  setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus);
}

bool TBitmapButton::FirstInTabOrder() const {
  // The first of its siblings that Tab reaches, in the form's tab order.
  const QWidget* start = window();
  for (const QWidget* w = start->nextInFocusChain(); w && w != start; w = w->nextInFocusChain()) {
    if (w->parentWidget() == parentWidget() && (w->focusPolicy() & Qt::TabFocus)) return w == this;
  }
  return false;
}

void TBitmapButton::Loaded() {
  if (!buttonIsEnabled_ && !disabledGlyph_.isNull()) {
    ShowGlyph(disabledGlyph_);
  } else if (TabStop() && FirstInTabOrder() && !focusGlyph_.isNull()) {
    ShowGlyph(focusGlyph_);
  } else {
    ShowGlyph(normalGlyph_);
  }
  if (!buttonIsEnabled_) SetTabStop(false);
  streaming_ = false;
}

QSize TBitmapButton::sizeHint() const {
  if (glyph_.isNull()) return QPushButton::sizeHint();
  return glyph_.size() - QSize(1, 1);
}

void TBitmapButton::paintEvent(QPaintEvent* event) {
  if (glyph_.isNull()) {
    QPushButton::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, glyph_);
}

void TBitmapButton::resizeEvent(QResizeEvent* event) {
  QPushButton::resizeEvent(event);
  if (!glyph_.isNull()) ApplyWindowRegion(*this, region_);
}

void TBitmapButton::AfterClick() {
  if (buttonIsEnabled_) ShowGlyph(ChosenGlyph());
}

void TBitmapButton::mouseReleaseEvent(QMouseEvent* event) {
  // The owner's handlers run inside the inherited release, whatever
  // ButtonIsEnabled says; the glyph follows afterwards.
  QPushButton::mouseReleaseEvent(event);
  AfterClick();
}

void TBitmapButton::keyReleaseEvent(QKeyEvent* event) {
  QPushButton::keyReleaseEvent(event);
  AfterClick();
}

void TBitmapButton::enterEvent(QEnterEvent* event) {
  if (buttonIsEnabled_ && !focusGlyph_.isNull()) ShowGlyph(focusGlyph_);
  QPushButton::enterEvent(event);
}

void TBitmapButton::leaveEvent(QEvent* event) {
  if (buttonIsEnabled_ && !hasFocus()) ShowGlyph(normalGlyph_);
  QPushButton::leaveEvent(event);
}

void TBitmapButton::FocusChanged() {
  if (!buttonIsEnabled_) {
    ShowGlyph(disabledGlyph_);  // an empty glyph changes nothing
  } else {
    ShowGlyph(ChosenGlyph());
  }
}

void TBitmapButton::focusInEvent(QFocusEvent* event) {
  FocusChanged();
  QPushButton::focusInEvent(event);
}

void TBitmapButton::focusOutEvent(QFocusEvent* event) {
  FocusChanged();
  QPushButton::focusOutEvent(event);
}

}  // namespace ui
