/*
 * Helpers that tell whether the caller is on the Qt GUI thread and run work there, waiting until
 * it is done. TGuiThreadHook wraps another UI hook: each message box and prompt goes through
 * RunOnGuiThread, and the inner hook's answer is handed back to the calling thread. The busy
 * cursor, message pumping and CanPrompt go straight to the inner hook on the caller's own thread.
 */
#include "ui/GuiThread.h"

#include <QApplication>
#include <QThread>
#include <utility>

namespace ui {

bool HaveGuiApplication() {
  // qobject_cast fails for a plain QCoreApplication, so a console program answers false here.
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

bool OnGuiThread() {
  return HaveGuiApplication() && QThread::currentThread() == qApp->thread();
}

void RunOnGuiThread(const std::function<void()>& work) {
  // With no application object there is no loop to queue onto, so the work runs on the caller's
  // thread.
  if (!QCoreApplication::instance() || QThread::currentThread() == qApp->thread()) {
    work();
    return;
  }
  // BlockingQueuedConnection makes the caller wait until the GUI thread has run the work, which is
  // what lets OnGui's lambdas capture locals by reference.
  QMetaObject::invokeMethod(qApp, work, Qt::BlockingQueuedConnection);
}

TGuiThreadHook::TGuiThreadHook(std::shared_ptr<platform::UiHook> inner) : inner_(std::move(inner)) {}

template <typename Answer, typename Ask>
Answer TGuiThreadHook::OnGui(Ask ask) {
  // Answer must be default-constructible; the ask overwrites it before RunOnGuiThread returns.
  Answer answer{};
  RunOnGuiThread([&] { answer = ask(*inner_); });
  return answer;
}

int TGuiThreadHook::MessageBox(const std::string& text, const std::string& caption,
                               unsigned flags) {
  return OnGui<int>([&](UiHook& hook) { return hook.MessageBox(text, caption, flags); });
}

std::optional<std::string> TGuiThreadHook::PromptForFile(const platform::FilePrompt& prompt) {
  return OnGui<std::optional<std::string>>([&](UiHook& hook) { return hook.PromptForFile(prompt); });
}

std::vector<std::string> TGuiThreadHook::PromptForFiles(const platform::FilePrompt& prompt) {
  return OnGui<std::vector<std::string>>([&](UiHook& hook) { return hook.PromptForFiles(prompt); });
}

std::optional<std::string> TGuiThreadHook::PromptForSaveFile(const platform::FilePrompt& prompt) {
  return OnGui<std::optional<std::string>>(
      [&](UiHook& hook) { return hook.PromptForSaveFile(prompt); });
}

std::optional<std::string> TGuiThreadHook::PromptForFolder(const platform::FolderPrompt& prompt) {
  return OnGui<std::optional<std::string>>(
      [&](UiHook& hook) { return hook.PromptForFolder(prompt); });
}

std::optional<std::string> TGuiThreadHook::PromptForPassword() {
  return OnGui<std::optional<std::string>>([](UiHook& hook) { return hook.PromptForPassword(); });
}

void TGuiThreadHook::SetBusyCursor(bool busy) {
  inner_->SetBusyCursor(busy);
}

void TGuiThreadHook::ProcessMessages() {
  inner_->ProcessMessages();
}

bool TGuiThreadHook::CanPrompt() const {
  return inner_->CanPrompt();
}

}  // namespace ui
