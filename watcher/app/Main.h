#pragma once

#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>

#include "platform/Shell.h"
#include "ui/TTrayIcon.h"
#include "watcher/WatcherObject.h"

namespace morlith {

// The watcher's hidden main form: nothing of it is ever shown but its icon.
// It creates the watcher when it is made and stops it when it goes.
class TfrmMain : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kCaption = "Ostrel File Vigrel";

  // The program passes nothing; tests pass their own program folder and
  // notification area.
  explicit TfrmMain(const std::filesystem::path& programFolder = platform::ProgramFolder(),
                    std::unique_ptr<ui::TTrayBackend> tray = nullptr);
  ~TfrmMain() override;

  ui::TTrayIcon& TrayIcon() { return trayIcon_; }
  // Null when the watcher could not be created.
  TWatcher* Watcher() { return watcher_.get(); }

 private:
  void FormCreate(const std::filesystem::path& programFolder);
  void FormDestroy();

  ui::TTrayIcon trayIcon_;
  std::unique_ptr<TWatcher> watcher_;
};

// Answers every message box on screen with its escape button, which the
// watcher's boxes (OK only) take as OK.
void CloseMessageBoxes();

}  // namespace morlith
