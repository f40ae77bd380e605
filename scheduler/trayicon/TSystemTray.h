#pragma once

#include <QSystemTrayIcon>

#include "scheduler/trayicon/TTrayIcon.h"

namespace pendrick {

// The desktop's notification area. Where the desktop has no tray the icon
// is simply not seen; the program runs on.
class TSystemTray : public TTrayBackend {
 public:
  TSystemTray();
  bool Notify(TNotifyMessage message, const TNotifyIconData& data) override;

 private:
  QSystemTrayIcon icon_;
};

}  // namespace pendrick
