#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace morlith {

// The way the watcher's threads show a failure: an error message box with
// one OK button through the user interface hook, the thread waiting until
// it is answered. When the program ends, the gate is closed: whatever is
// pending is answered and later messages return at once, so that no
// thread stays blocked on a message while the program waits for it.
class TMessageGate {
 public:
  // The caption of every message box the watcher shows.
  static constexpr const char* kCaption = "Error";

  void Show(const std::string& text);
  void Close();
  bool Closed() const;

  // How the program answers a message that is being shown; Close calls it
  // once. It is set before any thread may show a message.
  std::function<void()> OnAnswerPending;

 private:
  mutable std::mutex mutex_;
  bool closed_ = false;
};

}  // namespace morlith
