#pragma once

#include <QElapsedTimer>
#include <QStringList>
#include <memory>

#include "platform/UiHook.h"

namespace ui {

// The user interface hook of the Qt programs. It may be called from any
// thread: the dialog always runs on the GUI thread, and a caller on another
// thread waits until the user has answered. (The GUI thread must therefore
// never wait for a thread that may ask a question without turning its
// event loop.)
class TQtUiHook : public platform::UiHook {
 public:
  // Made on the GUI thread, it starts remembering the window that was
  // active last, over which its prompts then open.
  TQtUiHook();

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  std::optional<std::string> PromptForFile(const platform::FilePrompt& prompt) override;
  std::vector<std::string> PromptForFiles(const platform::FilePrompt& prompt) override;
  std::optional<std::string> PromptForSaveFile(const platform::FilePrompt& prompt) override;
  std::optional<std::string> PromptForFolder(const platform::FolderPrompt& prompt) override;
  std::optional<std::string> PromptForPassword() override;
  void SetBusyCursor(bool busy) override;
  // Processes the GUI thread's pending events, at most once a millisecond:
  // a loop that asks after every small step (a restore of many small files)
  // would otherwise spend its time looking for events, and no one notices a
  // millisecond. Does nothing on another thread, which has none.
  void ProcessMessages() override;
  bool CanPrompt() const override;

 private:
  QElapsedTimer sinceProcessed_;
};

// Installs TQtUiHook for the whole process; every Qt program calls it once
// its QApplication exists.
void InstallQtUiHook();

// The Qt name filters of a filter written "Description|pattern[|...]"
// (patterns separated by ";"): "Description (pattern pattern)".
QStringList NameFiltersOf(const std::string& filter);

// The title of the folder selection when its caller names none.
inline constexpr const char* kSelectFolderTitle = "Select Folder";

}  // namespace ui
