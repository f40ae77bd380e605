/*
 * Gives a wizard call a Qt application and a UI hook when the host supplies none, and takes both
 * away again, hook first, when the call ends.
 */
#include "server/TServerApplication.h"

#include "ui/TQtUiHook.h"

namespace server {
namespace {

// QApplication keeps references to its arguments for its whole life.
int g_argc = 1;
char g_name[] = "Ostrel Harnet";
char* g_argv[] = {g_name, nullptr};

std::shared_ptr<platform::UiHook> QtHook() {
  static const auto hook = std::make_shared<ui::TQtUiHook>();
  return hook;
}

}  // namespace

TServerApplication::TServerApplication() {
  // A host that already runs Qt keeps its own application, and nothing is made or installed.
  if (QCoreApplication::instance()) return;
  application_ = std::make_unique<QApplication>(g_argc, g_argv);
  hostHook_ = platform::InstalledUiHook();
  if (!hostHook_) {
    platform::InstallUiHook(QtHook());
    hookInstalled_ = true;
  }
}

TServerApplication::~TServerApplication() {
  if (hookInstalled_) platform::InstallUiHook(hostHook_);
  application_.reset();
}

}  // namespace server
