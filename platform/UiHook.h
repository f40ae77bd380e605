#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
  // Yes, No and Abort: the class library's question dialogs offer it, the
  // Windows message box does not; the value is one Windows leaves unused.
  MB_YESNOABORT = 0x7,
  MB_TYPEMASK = 0xF,
  MB_ICONNONE = 0x0,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_ICONMASK = 0xF0,
  MB_DEFBUTTON1 = 0x000,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
  MB_DEFMASK = 0xF00,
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

// The application title: the caption of every message box whose window
// names no caption of its own, and the name of the program in the task bar.
inline constexpr std::string_view kApplicationTitle = "Ostrel Harnet";

// A file dialog. filter is "Description|pattern[|Description|pattern...]",
// patterns within one entry separated by ";".
struct FilePrompt {
  std::string title;
  std::string filter;
  std::string initialFolder;
  // Open dialogs: the file itself must exist (its folder always must).
  bool mustExist = true;
  // Added to a typed name that has no extension ("log", without the dot).
  std::string defaultSuffix;
};

// A folder selection.
struct FolderPrompt {
  std::string title;
  // Where the selection starts; empty: the user's home folder.
  std::string startFolder;
  // Whether a folder that does not exist may be typed. SelectDirectory then
  // asks whether to create it and creates it.
  bool allowNew = false;
};

// The only way zip/, core/ and the windows reach the user. The default is
// headless: no prompt is shown and every question gets its default answer.
// The Qt programs install an implementation that runs the dialog on the GUI
// thread and blocks the calling thread until the user answers; tests
// install a scripted one.
class UiHook {
 public:
  virtual ~UiHook() = default;

  // Shows text with the caption and the buttons and icon of flags; answers
  // one of MessageResult. Headless: the default button's answer.
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags);
  // Asks for one file to open; nullopt when cancelled. Headless: nullopt.
  virtual std::optional<std::string> PromptForFile(const FilePrompt& prompt);
  // Asks for several existing files to open, in the order chosen; empty
  // when cancelled. Headless: empty.
  virtual std::vector<std::string> PromptForFiles(const FilePrompt& prompt);
  // Asks for a file to save to (it need not exist; the caller asks before
  // overwriting one); nullopt when cancelled. Headless: nullopt.
  virtual std::optional<std::string> PromptForSaveFile(const FilePrompt& prompt);
  // Asks for a folder as the user chose or typed it; nullopt when cancelled.
  // It does not create a typed folder: SelectDirectory does. Headless: nullopt.
  virtual std::optional<std::string> PromptForFolder(const FolderPrompt& prompt);
  // The archive password prompt; the typed text, or nullopt for Cancel.
  // Headless: nullopt.
  virtual std::optional<std::string> PromptForPassword();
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

// The caption of a message box: the one its window names, else the
// application title.
std::string CaptionOf(std::string_view namedCaption = {});

// Message boxes with the caption rule applied; each answers one of
// MessageResult.
int ShowMessageBox(const std::string& text, unsigned flags, std::string_view caption = {});
// A plain message: OK, no icon.
void ShowMessage(const std::string& text);
// OK with the error, information or warning icon.
void ShowError(const std::string& text);
void ShowInformation(const std::string& text);
void ShowWarning(const std::string& text);
// A confirmation: buttons (MB_YESNO, MB_YESNOCANCEL, MB_YESNOABORT, ...)
// with the question icon unless another is given.
int Confirm(const std::string& text, unsigned buttons = MB_YESNO,
            unsigned icon = MB_ICONQUESTION);

// The class library's folder selection: asks for a folder; with allowNew a
// typed folder that does not exist is created once the user agrees (No
// goes back to the selection). A folder that could not be created is still
// answered, so the caller finds it missing and says so. nullopt: cancelled.
std::optional<std::string> SelectDirectory(const FolderPrompt& prompt);
// The question SelectDirectory asks before creating a folder.
std::string CreateFolderQuestion(const std::string& folder);

// Sets the busy cursor for a scope and restores it on every way out.
class BusyCursor {
 public:
  BusyCursor() { Ui().SetBusyCursor(true); }
  ~BusyCursor() { Ui().SetBusyCursor(false); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace platform
