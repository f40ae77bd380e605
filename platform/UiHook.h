#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Buttons, icons and answers of a message box, numbered as Windows numbers them.
enum MessageFlags : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON1 = 0x000,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
};
enum MessageResult : int {
  IDOK = 1,
  IDCANCEL = 2,
  IDABORT = 3,
  IDRETRY = 4,
  IDIGNORE = 5,
  IDYES = 6,
  IDNO = 7,
};

// An open-file prompt. filter is "Description|pattern[|Description|pattern...]".
struct FilePrompt {
  std::string title;
  std::string filter;
  std::string initialFolder;
  bool mustExist = true;
};

// The only way zip/ and core/ reach the user. The default is headless: no
// prompt is shown and every question gets its default answer. The Qt
// programs install an implementation that runs the dialog on the GUI thread
// and blocks the calling thread until the user answers.
class UiHook {
 public:
  virtual ~UiHook() = default;

  // Shows text with the caption and the buttons and icon of flags; answers
  // one of MessageResult. Headless: the default button's answer.
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags);
  // Asks for a file; nullopt when cancelled. Headless: nullopt.
  virtual std::optional<std::string> PromptForFile(const FilePrompt& prompt);
  // The hourglass while a long action works.
  virtual void SetBusyCursor(bool busy);
  // Lets the user interface process pending events during a long run.
  virtual void ProcessMessages();
  // Whether a person can be asked at all from the calling thread.
  virtual bool CanPrompt() const;
};

// The default answer of a message box: its default button's result.
int DefaultAnswer(unsigned flags);

// The hook in force; never null.
UiHook& Ui();
// Installs a hook for the whole process (nullptr restores the headless one).
// Safe from any thread. A hook once installed lives until the process ends,
// so that a thread still inside one of its calls is never left with a
// destroyed object.
void InstallUiHook(std::shared_ptr<UiHook> hook);
// The hook the program installed; nullptr while the headless one is in
// force. A wizard library uses it to restore the host's hook after a call.
std::shared_ptr<UiHook> InstalledUiHook();

// Keeps the calling thread away from the user for a scope: there Ui() is
// the headless hook, whatever hook the program installed. A backup run
// works unattended and must never wait for an answer.
class HeadlessThreadScope {
 public:
  HeadlessThreadScope();
  ~HeadlessThreadScope();
  HeadlessThreadScope(const HeadlessThreadScope&) = delete;
  HeadlessThreadScope& operator=(const HeadlessThreadScope&) = delete;

 private:
  bool previous_;
};

// Sets the busy cursor for a scope and restores it on every way out.
class BusyCursor {
 public:
  BusyCursor() { Ui().SetBusyCursor(true); }
  ~BusyCursor() { Ui().SetBusyCursor(false); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace platform
