#pragma once

#include <memory>

#include "support/QtTestApp.h"
#include "support/ScriptedUi.h"
#include "ui/GuiThread.h"

namespace testsupport {

// A scripted user served on the GUI thread, as the real dialogs are: a
// worker that asks waits until the GUI thread has answered, so a window
// that blocks its GUI thread on such a worker hangs in the test as in use.
class GuiScriptedUiScope : public ScriptedUiScope {
 public:
  GuiScriptedUiScope()
      : ScriptedUiScope([](std::shared_ptr<ScriptedUi> user) -> std::shared_ptr<platform::UiHook> {
          QtApp();
          return std::make_shared<ui::TGuiThreadHook>(std::move(user));
        }) {}
};

}  // namespace testsupport
