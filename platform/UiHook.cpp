#include "platform/UiHook.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <span>
#include <vector>

namespace platform {
namespace {

struct State {
  std::mutex mutex;
  std::shared_ptr<UiHook> headless = std::make_shared<UiHook>();
  std::atomic<UiHook*> current{headless.get()};
  // Hooks stay alive once installed: Ui() hands out a plain reference, and a
  // worker thread may still be inside a call of a hook that was replaced.
  std::vector<std::shared_ptr<UiHook>> installed;
};

State& TheState() {
  static State state;
  return state;
}

// Threads inside a HeadlessThreadScope.
thread_local bool t_headless = false;

}  // namespace

int UiHook::MessageBox(const std::string&, const std::string&, unsigned flags) {
  return DefaultAnswer(flags);
}

std::optional<std::string> UiHook::PromptForFile(const FilePrompt&) {
  return std::nullopt;
}

void UiHook::SetBusyCursor(bool) {}

void UiHook::ProcessMessages() {}

bool UiHook::CanPrompt() const {
  return false;
}

int DefaultAnswer(unsigned flags) {
  static constexpr int kOk[] = {IDOK};
  static constexpr int kOkCancel[] = {IDOK, IDCANCEL};
  static constexpr int kAbortRetryIgnore[] = {IDABORT, IDRETRY, IDIGNORE};
  static constexpr int kYesNoCancel[] = {IDYES, IDNO, IDCANCEL};
  static constexpr int kYesNo[] = {IDYES, IDNO};
  static constexpr int kRetryCancel[] = {IDRETRY, IDCANCEL};
  std::span<const int> buttons = kOk;
  switch (flags & 0xF) {
    case MB_OKCANCEL:
      buttons = kOkCancel;
      break;
    case MB_ABORTRETRYIGNORE:
      buttons = kAbortRetryIgnore;
      break;
    case MB_YESNOCANCEL:
      buttons = kYesNoCancel;
      break;
    case MB_YESNO:
      buttons = kYesNo;
      break;
    case MB_RETRYCANCEL:
      buttons = kRetryCancel;
      break;
    default:
      break;
  }
  // A default button beyond the last one falls back to the first, as the
  // Windows message box does.
  const unsigned index = (flags & 0xF00) >> 8;
  return index < buttons.size() ? buttons[index] : buttons[0];
}

UiHook& Ui() {
  State& state = TheState();
  if (t_headless) return *state.headless;
  return *state.current.load(std::memory_order_acquire);
}

HeadlessThreadScope::HeadlessThreadScope() : previous_(t_headless) {
  t_headless = true;
}

HeadlessThreadScope::~HeadlessThreadScope() {
  t_headless = previous_;
}

void InstallUiHook(std::shared_ptr<UiHook> hook) {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  if (!hook) {
    state.current.store(state.headless.get(), std::memory_order_release);
    return;
  }
  if (std::find(state.installed.begin(), state.installed.end(), hook) == state.installed.end())
    state.installed.push_back(hook);
  state.current.store(hook.get(), std::memory_order_release);
}

std::shared_ptr<UiHook> InstalledUiHook() {
  State& state = TheState();
  std::lock_guard lock(state.mutex);
  UiHook* const current = state.current.load(std::memory_order_acquire);
  for (const auto& hook : state.installed)
    if (hook.get() == current) return hook;
  return nullptr;
}

}  // namespace platform
