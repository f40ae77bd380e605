#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <vector>

namespace ui {

namespace {

QScreen* ScreenOf(const QWidget* owner) {
  if (owner != nullptr && owner->screen() != nullptr) return owner->screen();
  return QGuiApplication::primaryScreen();
}

QRect AvailableArea(const QWidget* owner) {
  const QScreen* screen = ScreenOf(owner);
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

// The start of a window of length size centred on centre (as QRect counts
// centres), kept between low and high where it fits, at low where it does not.
int Centred(int centre, int size, int low, int high) {
  const int start = centre - (size - 1) / 2;
  return std::max(low, std::min(start, high - size + 1));
}

// The top-level widgets that were active, the latest first. Windows that
// went away leave null entries, which are dropped as new ones come.
class TActiveWindows : public QObject {
 public:
  TActiveWindows() : QObject(qApp) {
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TActiveWindows::Activated);
    if (QWidget* active = QApplication::activeWindow()) recent_.emplace_back(active);
  }

  QWidget* Latest() const {
    for (const QPointer<QWidget>& window : recent_) {
      if (window && window->isVisible() && !window->isMinimized()) return window;
    }
    return nullptr;
  }

 private:
  void Activated(QWindow* window) {
    if (window == nullptr) return;
    QWidget* widget = nullptr;
    for (QWidget* candidate : QApplication::topLevelWidgets()) {
      if (candidate->windowHandle() == window) widget = candidate;
    }
    // A menu or a list that drops down is not a window a prompt belongs to.
    if (widget == nullptr || widget->windowType() == Qt::Popup ||
        widget->windowType() == Qt::ToolTip) {
      return;
    }
    std::erase_if(recent_, [widget](const QPointer<QWidget>& seen) {
      return seen.isNull() || seen == widget;
    });
    recent_.insert(recent_.begin(), widget);
  }

  std::vector<QPointer<QWidget>> recent_;
};

QPointer<TActiveWindows>& Tracker() {
  static QPointer<TActiveWindows> tracker;
  return tracker;
}

}  // namespace

QRect PlacementArea(const QWidget* owner) {
  const QWidget* window = owner != nullptr ? owner->window() : nullptr;
  if (window == nullptr || !window->isVisible() ||
      (window->windowState() &
       (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
    return AvailableArea(window);
  }
  return window->frameGeometry();
}

void PlaceCentred(QWidget& window, const QWidget* owner) {
  const QRect area = PlacementArea(owner);
  if (!area.isValid()) return;
  const QRect bounds = AvailableArea(owner != nullptr ? owner->window() : nullptr);
  const QPoint centre = area.center();
  window.move(Centred(centre.x(), window.width(), bounds.left(), bounds.right()),
              Centred(centre.y(), window.height(), bounds.top(), bounds.bottom()));
}

QWidget* OwnerWindow() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  TrackActiveWindows();
  return Tracker() ? Tracker()->Latest() : nullptr;
}

void TrackActiveWindows() {
  if (Tracker() || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  Tracker() = new TActiveWindows;
}

}  // namespace ui
