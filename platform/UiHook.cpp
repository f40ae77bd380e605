/*
 * Routes every message box, prompt and cursor change through one process-wide hook, which is
 * headless unless a program installs another. Ui() reads the current hook through an atomic
 * pointer without a lock. InstallUiHook and InstalledUiHook change it and look it up under the
 * state's mutex. Installed hooks are kept in a list, so a replaced hook is never destroyed. A
 * thread-local flag set by HeadlessThreadScope overrides the installed hook for that thread alone,
 * and the free helpers build flags and captions and pass them on to Ui().
 */
#include "platform/UiHook.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <span>
#include <system_error>
#include <vector>

namespace platform {
namespace {

// current only ever points at headless or at a hook held in installed, so the reference Ui()
// returns stays valid.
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

// In headless behaviour the message box answers its default button, every prompt answers as
// cancelled, and CanPrompt says no.
int UiHook::MessageBox(const std::string&, const std::string&, unsigned flags) {
  return DefaultAnswer(flags);
}

std::optional<std::string> UiHook::PromptForFile(const FilePrompt&) {
  return std::nullopt;
}

std::vector<std::string> UiHook::PromptForFiles(const FilePrompt&) {
  return {};
}

std::optional<std::string> UiHook::PromptForSaveFile(const FilePrompt&) {
  return std::nullopt;
}

std::optional<std::string> UiHook::PromptForFolder(const FolderPrompt&) {
  return std::nullopt;
}

std::optional<std::string> UiHook::PromptForPassword() {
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
  static constexpr int kYesNoAbort[] = {IDYES, IDNO, IDABORT};
  std::span<const int> buttons = kOk;
  // Types without a table of their own, MB_OK and values such as 0x6, fall to the default and
  // offer OK alone.
  switch (flags & MB_TYPEMASK) {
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
    case MB_YESNOABORT:
      buttons = kYesNoAbort;
      break;
    default:
      break;
  }
  // A default button beyond the last one falls back to the first, as the
  // Windows message box does.
  const unsigned index = (flags & MB_DEFMASK) >> 8;
  // Example: MB_YESNOCANCEL | MB_DEFBUTTON2 is 0x103, which picks Yes, No, Cancel at index 1, so
  // IDNO. MB_YESNO | MB_DEFBUTTON3 gives index 2, beyond its two buttons, so IDYES.
  return index < buttons.size() ? buttons[index] : buttons[0];
}

std::string CaptionOf(std::string_view namedCaption) {
  return std::string(namedCaption.empty() ? kApplicationTitle : namedCaption);
}

int ShowMessageBox(const std::string& text, unsigned flags, std::string_view caption) {
  return Ui().MessageBox(text, CaptionOf(caption), flags);
}

void ShowMessage(const std::string& text) {
  ShowMessageBox(text, MB_OK);
}

void ShowError(const std::string& text) {
  ShowMessageBox(text, MB_OK | MB_ICONERROR);
}

void ShowInformation(const std::string& text) {
  ShowMessageBox(text, MB_OK | MB_ICONINFORMATION);
}

void ShowWarning(const std::string& text) {
  ShowMessageBox(text, MB_OK | MB_ICONWARNING);
}

int Confirm(const std::string& text, unsigned buttons, unsigned icon) {
  // Masking drops any default-button bits, so a confirmation answers its first button when
  // headless.
  return ShowMessageBox(text, (buttons & MB_TYPEMASK) | (icon & MB_ICONMASK));
}

std::string CreateFolderQuestion(const std::string& folder) {
  return "The folder \"" + folder + "\" does not exist. Create it?";
}

std::optional<std::string> SelectDirectory(const FolderPrompt& prompt) {
  namespace fs = std::filesystem;
  for (;;) {
    std::optional<std::string> folder = Ui().PromptForFolder(prompt);
    // Cancel, an empty answer or a prompt without allowNew returns at once, with no check that the
    // folder exists.
    if (!folder || folder->empty() || !prompt.allowNew) return folder;
    std::error_code error;
    if (fs::is_directory(*folder, error)) return folder;
    // Any answer but Yes goes back to the folder prompt.
    if (Confirm(CreateFolderQuestion(*folder)) != IDYES) continue;
    // A failure shows as the folder still missing, which the caller reports.
    fs::create_directories(*folder, error);
    return folder;
  }
}

UiHook& Ui() {
  State& state = TheState();
  // This is checked first, so inside a HeadlessThreadScope even an installed hook is bypassed.
  if (t_headless) return *state.headless;
  return *state.current.load(std::memory_order_acquire);
}

// The constructor keeps the flag it found, so nested scopes restore the outer state on the way
// out.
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
  // shared_ptr compares by pointer, so installing the same hook again adds no second entry.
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
