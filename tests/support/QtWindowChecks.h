#pragma once

#include <QApplication>
#include <QPlatformSurfaceEvent>
#include <QPoint>
#include <QRect>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <map>
#include <optional>

#include "support/QtTestApp.h"

namespace testsupport {

// Records where each top-level widget's native window stands when it is
// made. A window placed only after that may be reported by the window
// manager at the screen's corner, and what opens over it opens there: a
// window must be made where it shows.
class CreationPlaces : public QObject {
 public:
  CreationPlaces() { QtApp().installEventFilter(this); }
  ~CreationPlaces() override { qApp->removeEventFilter(this); }
  CreationPlaces(const CreationPlaces&) = delete;
  CreationPlaces& operator=(const CreationPlaces&) = delete;

  // By the widget's object name: the last one made under that name.
  std::map<QString, QRect> places;

  // Where widget's window was made, while it lives.
  std::optional<QRect> Of(const QWidget& widget) const {
    const auto found = byWidget_.find(&widget);
    if (found == byWidget_.end()) return std::nullopt;
    return found->second;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWindow*>(watched);
    if (window != nullptr && event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceCreated) {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() != window) continue;
        places[widget->objectName()] = window->geometry();
        byWidget_[widget] = window->geometry();
      }
    }
    return false;
  }

 private:
  std::map<const QWidget*, QRect> byWidget_;
};

// Presses the left button at point of window, moves the mouse by offset and
// lets go, as a user drags: the events go through the window, so they reach
// whichever control lies under the mouse, as on screen. A window that
// follows the mouse has the mouse at the same point of it when let go.
inline void DragWindowAt(QWidget& window, QPoint point, QPoint offset) {
  QWindow* handle = window.windowHandle();
  const QPoint start = window.pos();
  QTest::mousePress(handle, Qt::LeftButton, {}, point);
  QTest::mouseMove(handle, point + offset);
  QTest::mouseRelease(handle, Qt::LeftButton, {}, point + offset - (window.pos() - start));
}

}  // namespace testsupport
