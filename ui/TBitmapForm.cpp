#include "ui/TBitmapForm.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <utility>
#include <vector>

namespace ui {

namespace {

// Runs are turned into a region this many at a time, so that a large
// picture never builds one huge region description at once.
constexpr int kRunsPerRegion = 2000;

struct ChannelRange {
  int low[3];
  int high[3];

  bool Contains(QRgb pixel) const {
    const int channels[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
    for (int i = 0; i < 3; ++i) {
      if (channels[i] < low[i] || channels[i] > high[i]) return false;
    }
    return true;
  }
};

ChannelRange TransparentRange(TColor transparentColor, TColor tolerance) {
  const QColor low = ColorToRGB(transparentColor);
  const QColor extra = ColorToRGB(tolerance);
  return {{low.red(), low.green(), low.blue()},
          {std::min(255, low.red() + extra.red()), std::min(255, low.green() + extra.green()),
           std::min(255, low.blue() + extra.blue())}};
}

void UniteRuns(std::vector<QRect>& runs, std::optional<QRegion>& result) {
  if (runs.empty()) return;
  // Runs arrive row by row, left to right, never touching: the banded form
  // that setRects expects.
  QRegion block;
  block.setRects(runs.data(), static_cast<int>(runs.size()));
  result = result ? result->united(block) : block;
  runs.clear();
}

}  // namespace

std::optional<QRegion> CreateRegionFromBitmap(const QImage& bitmap, TColor transparentColor,
                                              TColor tolerance) {
  if (bitmap.isNull()) return std::nullopt;
  const QImage pixels = bitmap.convertToFormat(QImage::Format_RGB32);
  const ChannelRange transparent = TransparentRange(transparentColor, tolerance);
  const int width = pixels.width();

  std::optional<QRegion> result;
  std::vector<QRect> runs;
  runs.reserve(100);
  for (int y = 0; y < pixels.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      const int start = x;
      while (x < width && !transparent.Contains(row[x])) ++x;
      if (x > start) {
        runs.emplace_back(start, y, x - start, 1);
        if (static_cast<int>(runs.size()) == kRunsPerRegion) UniteRuns(runs, result);
      }
    }
  }
  UniteRuns(runs, result);
  return result.value_or(QRegion());
}

void ApplyWindowRegion(QWidget& widget, const QRegion& region) {
  // Qt reads an empty mask as "no mask": cut to a region outside the widget
  // instead, so that nothing of it shows.
  widget.setMask(region.isEmpty() ? QRegion(-1, -1, 1, 1) : region);
  widget.update();
}

TBitmapForm::TBitmapForm(QWidget* parent) : QWidget(parent) {
  if (parent) parent->installEventFilter(this);
  FillParent();
  // The picture is the form's background: every other control lies on it.
  lower();
}

void TBitmapForm::SetPicture(const QImage& picture) {
  picture_ = picture;
  update();
}

void TBitmapForm::SetAlign(TAlign) {
  FillParent();
}

void TBitmapForm::SetActive(bool active) {
  active_ = active;
  if (active) ApplyShape();
}

void TBitmapForm::ApplyShape() {
  QWidget* form = parentWidget();
  if (!form || !form->isWindow()) return;
  if (!form->windowFlags().testFlag(Qt::FramelessWindowHint)) {
    // Changing the flags hides a shown window; show it again as it was.
    const bool wasVisible = form->isVisible();
    form->setWindowFlag(Qt::FramelessWindowHint, true);
    if (wasVisible) form->show();
  }
  if (picture_.isNull()) return;
  if (const auto region = CreateRegionFromBitmap(picture_, transparentColor_, 0)) {
    ApplyWindowRegion(*form, *region);
  }
}

void TBitmapForm::FillParent() {
  if (QWidget* form = parentWidget()) setGeometry(form->rect());
}

bool TBitmapForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched != parentWidget()) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Resize:
      FillParent();
      break;
    // What the controls laid over the picture leave (a bare spot of a page,
    // a label) reaches the form: the picture lies under it, so it drags.
    case QEvent::MouseButtonPress:
      return StartDrag(*static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
      return FollowDrag(*static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
      return EndDrag();
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void TBitmapForm::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

void TBitmapForm::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  // Taken here, the press does not reach the form as well.
  if (StartDrag(*event)) event->accept();
}

void TBitmapForm::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  if (FollowDrag(*event)) event->accept();
}

void TBitmapForm::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  if (EndDrag()) event->accept();
}

bool TBitmapForm::StartDrag(const QMouseEvent& event) {
  if (!moveable_ || event.button() != Qt::LeftButton) return false;
  QWidget* form = window();
  // The window manager moves the window as if its caption were dragged;
  // where it cannot, the form follows the mouse itself.
  if (QWindow* handle = form->windowHandle(); handle && handle->startSystemMove()) return true;
  dragOffset_ = event.globalPosition().toPoint() - form->pos();
  return true;
}

bool TBitmapForm::FollowDrag(const QMouseEvent& event) {
  if (!dragOffset_) return false;
  if (event.buttons() == Qt::NoButton) {
    dragOffset_.reset();
    return false;
  }
  window()->move(event.globalPosition().toPoint() - *dragOffset_);
  return true;
}

bool TBitmapForm::EndDrag() {
  return std::exchange(dragOffset_, std::nullopt).has_value();
}

}  // namespace ui
