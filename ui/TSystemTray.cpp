#include "ui/TSystemTray.h"

namespace ui {

TSystemTray::TSystemTray() {
  // The icon shows its own menu on a right click, so the tray gets none:
  // both clicks come back as mouse events.
  QObject::connect(&icon_, &QSystemTrayIcon::activated,
                   [this](QSystemTrayIcon::ActivationReason reason) {
                     if (!OnMouseEvent) return;
                     if (reason == QSystemTrayIcon::Trigger) OnMouseEvent(WM_LBUTTONUP);
                     if (reason == QSystemTrayIcon::Context) OnMouseEvent(WM_RBUTTONUP);
                   });
}

bool TSystemTray::Notify(TNotifyMessage message, const TNotifyIconData& data) {
  switch (message) {
    case NIM_ADD:
      icon_.setIcon(data.Icon);
      icon_.setToolTip(data.Tip);
      icon_.show();
      break;
    case NIM_MODIFY:
      icon_.setIcon(data.Icon);
      break;
    case NIM_DELETE:
      icon_.hide();
      break;
  }
  return QSystemTrayIcon::isSystemTrayAvailable();
}

}  // namespace ui
