#pragma once

#include <functional>
#include <memory>

#include "platform/UiHook.h"

namespace ui {

// Whether a QApplication exists and the calling thread is its GUI thread.
bool OnGuiThread();
// Whether a QApplication (not a plain core application) exists.
bool HaveGuiApplication();

// Runs work on the GUI thread and returns once it is done; on the GUI thread
// itself it runs at once. (The GUI thread must therefore never wait for a
// thread that may call this without turning its event loop.)
void RunOnGuiThread(const std::function<void()>& work);

// Serves another hook's prompts on the GUI thread: a caller on any other
// thread waits there until the prompt is answered, as with the real dialogs.
// Tests wrap their scripted hook in it to see the program's threads meet
// the user as they do in use.
class TGuiThreadHook : public platform::UiHook {
 public:
  explicit TGuiThreadHook(std::shared_ptr<platform::UiHook> inner);

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  std::optional<std::string> PromptForFile(const platform::FilePrompt& prompt) override;
  std::vector<std::string> PromptForFiles(const platform::FilePrompt& prompt) override;
  std::optional<std::string> PromptForSaveFile(const platform::FilePrompt& prompt) override;
  std::optional<std::string> PromptForFolder(const platform::FolderPrompt& prompt) override;
  std::optional<std::string> PromptForPassword() override;
  void SetBusyCursor(bool busy) override;
  void ProcessMessages() override;
  bool CanPrompt() const override;

 private:
  // Runs ask on the GUI thread when there is one, else right here.
  template <typename Answer, typename Ask>
  Answer OnGui(Ask ask);

  std::shared_ptr<platform::UiHook> inner_;
};

}  // namespace ui
