#pragma once

#include <QApplication>
#include <memory>

#include "platform/UiHook.h"

namespace server {

// The Qt application a wizard call runs in. A wizard library uses the
// host's QApplication when there is one. In a host without Qt it makes its
// own for the length of the call and, unless the host installed a UI hook
// of its own, installs the Qt UI hook for it, so that the user still gets
// real message boxes; the host's hook is restored when the call ends.
class TServerApplication {
 public:
  TServerApplication();
  ~TServerApplication();
  TServerApplication(const TServerApplication&) = delete;
  TServerApplication& operator=(const TServerApplication&) = delete;

  // Whether this call made the application (the host has none).
  bool Owned() const { return static_cast<bool>(application_); }

 private:
  std::unique_ptr<QApplication> application_;
  bool hookInstalled_ = false;
  std::shared_ptr<platform::UiHook> hostHook_;
};

}  // namespace server
