#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/UiHook.h"

namespace testsupport {

// The kinds of prompt the user interface hook shows.
enum class PromptKind { Message, OpenFile, OpenFiles, SaveFile, Folder, Password };
const char* NameOf(PromptKind kind);

// One prompt as the code under test raised it.
struct Prompt {
  PromptKind kind = PromptKind::Message;
  std::string caption;            // message boxes: the caption; dialogs: the title
  std::string text;               // message boxes only
  unsigned buttons = 0;           // MB_OK, MB_YESNO, ... (message boxes)
  unsigned icon = 0;              // MB_ICONERROR, ... or 0 (message boxes)
  unsigned defaultButton = 0;     // MB_DEFBUTTON1, ... (message boxes)
  platform::FilePrompt file;      // file dialogs
  platform::FolderPrompt folder;  // folder selection
  std::thread::id thread;         // where it was raised (or served)
  int answer = 0;                 // message boxes: what was answered
};

// The user of a test: answers prompts from a script and keeps every prompt
// it saw. Answers are queued in the order the prompts will come; each names
// the kind of prompt it answers. A prompt with no answer queued for it, or
// of another kind than the next answer, fails the test with its caption and
// text and gets the headless answer. Safe from any thread.
class ScriptedUi : public platform::UiHook {
 public:
  using MessageResponder = std::function<int(const Prompt&)>;

  // The next message box is answered with result (IDYES, IDNO, IDOK, ...).
  ScriptedUi& Answer(int result);
  ScriptedUi& Answer(MessageResponder respond);
  ScriptedUi& ChooseFile(std::string file);
  ScriptedUi& ChooseFiles(std::vector<std::string> files);
  ScriptedUi& SaveAs(std::string file);
  ScriptedUi& ChooseFolder(std::string folder);
  ScriptedUi& EnterPassword(std::string password);
  // The next prompt, of kind, is cancelled (Cancel or the close box).
  ScriptedUi& Cancel(PromptKind kind);

  // Answers every message box that finds no queued answer, for code whose
  // number of messages is not the point of the test.
  void AnswerEveryMessage(MessageResponder respond);
  void AnswerEveryMessage(int result);
  // Runs before each prompt is answered, outside the lock (it may block to
  // hold the prompt on screen).
  void OnPrompt(std::function<void(const Prompt&)> watch);
  // Whether the code under test may ask at all (true by default).
  void SetCanPrompt(bool canPrompt);

  std::vector<Prompt> Prompts() const;
  // The texts of the message boxes, in order.
  std::vector<std::string> Texts() const;
  // Answers queued and not yet used.
  std::size_t Unanswered() const;
  // The kind of prompt the next queued answer is for; nullopt: none queued.
  std::optional<PromptKind> NextKind() const;
  // Forgets the prompts seen so far.
  void ClearPrompts();

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  std::optional<std::string> PromptForFile(const platform::FilePrompt& prompt) override;
  std::vector<std::string> PromptForFiles(const platform::FilePrompt& prompt) override;
  std::optional<std::string> PromptForSaveFile(const platform::FilePrompt& prompt) override;
  std::optional<std::string> PromptForFolder(const platform::FolderPrompt& prompt) override;
  std::optional<std::string> PromptForPassword() override;
  void SetBusyCursor(bool busy) override;
  bool CanPrompt() const override;

  // How often the busy cursor is on now (set minus restore).
  int BusyDepth() const;

 private:
  using Reply =
      std::variant<MessageResponder, std::optional<std::string>, std::vector<std::string>>;
  struct Queued {
    PromptKind kind;
    Reply reply;
  };

  ScriptedUi& Queue(PromptKind kind, Reply reply);
  // Records prompt and takes the reply queued for it; nullopt: none fits.
  std::optional<Reply> Take(Prompt& prompt);
  std::optional<std::string> AskForText(Prompt prompt);

  mutable std::mutex mutex_;
  std::deque<Queued> queue_;
  std::vector<Prompt> prompts_;
  MessageResponder standing_;
  std::function<void(const Prompt&)> watch_;
  bool canPrompt_ = true;
  int busy_ = 0;
};

// Installs a ScriptedUi for a scope and the headless hook after it; answers
// still queued at the end fail the test (the code did not ask what the test
// expected it to ask).
class ScriptedUiScope {
 public:
  ScriptedUiScope();
  // Installs the scripted user wrapped in another hook (for example one that
  // serves it on the GUI thread).
  explicit ScriptedUiScope(
      const std::function<std::shared_ptr<platform::UiHook>(std::shared_ptr<ScriptedUi>)>& wrap);
  ~ScriptedUiScope();
  ScriptedUiScope(const ScriptedUiScope&) = delete;
  ScriptedUiScope& operator=(const ScriptedUiScope&) = delete;

  ScriptedUi& operator*() const { return *ui_; }
  ScriptedUi* operator->() const { return ui_.get(); }
  const std::shared_ptr<ScriptedUi>& Get() const { return ui_; }

 private:
  std::shared_ptr<ScriptedUi> ui_ = std::make_shared<ScriptedUi>();
};

}  // namespace testsupport
