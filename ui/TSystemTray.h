#pragma once

#include <QSystemTrayIcon>

#include "ui/TTrayIcon.h"

namespace ui {

// The desktop's notification area. Where the desktop has no tray the icon
// is simply not seen; the program runs on.
class TSystemTray : public TTrayBackend {
 public:
  TSystemTray();
  bool Notify(TNotifyMessage message, const TNotifyIconData& data) override;

 private:
  QSystemTrayIcon icon_;
};

}  // namespace ui
