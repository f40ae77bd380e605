/*
 * Shows error boxes through the UI hook until the gate is closed; Close sets the flag once under
 * the mutex, then answers whatever box is pending.
 */
#include "watcher/MessageGate.h"

#include "platform/UiHook.h"

namespace morlith {

void TMessageGate::Show(const std::string& text) {
  if (Closed()) return;
  platform::Ui().MessageBox(text, kCaption, platform::MB_OK | platform::MB_ICONERROR);
}

void TMessageGate::Close() {
  {
    std::lock_guard lock(mutex_);
    // A second Close returns here, so OnAnswerPending runs at most once.
    if (closed_) return;
    closed_ = true;
  }
  if (OnAnswerPending) OnAnswerPending();
}

bool TMessageGate::Closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace morlith
