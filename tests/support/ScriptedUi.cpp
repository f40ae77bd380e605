/*
 * Answers a user-interface hook from a test's script. Queue and the builder calls add replies
 * tagged with their prompt kind; each prompt method builds a Prompt and calls Take, which runs the
 * watch, takes the front reply if its kind matches, falls back to the standing message answer, or
 * adds a gtest failure, and records the prompt in every case. A message box with no reply gets
 * platform::DefaultAnswer, and a dialog gets nullopt or an empty list. One mutex guards all state.
 * ScriptedUiScope installs the hook and checks at its end that the queue was used up.
 */
#include "support/ScriptedUi.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>

namespace testsupport {

const char* NameOf(PromptKind kind) {
  switch (kind) {
    case PromptKind::Message:
      return "message box";
    case PromptKind::OpenFile:
      return "open-file dialog";
    case PromptKind::OpenFiles:
      return "open-files dialog";
    case PromptKind::SaveFile:
      return "save-file dialog";
    case PromptKind::Folder:
      return "folder selection";
    case PromptKind::Password:
      return "password prompt";
  }
  // Reached only by a value outside the enum.
  return "prompt";
}

namespace {

// A message box "Error" with text "Disk full" reads: message box "Error": "Disk full".
std::string Describe(const Prompt& prompt) {
  std::ostringstream out;
  out << NameOf(prompt.kind) << " \"" << prompt.caption << "\"";
  if (!prompt.text.empty()) out << ": \"" << prompt.text << "\"";
  return out.str();
}

}  // namespace

// Returns the object so calls chain, as in Answer(IDYES).SaveAs("a.zip").
ScriptedUi& ScriptedUi::Queue(PromptKind kind, Reply reply) {
  std::lock_guard lock(mutex_);
  queue_.push_back({kind, std::move(reply)});
  return *this;
}

ScriptedUi& ScriptedUi::Answer(int result) {
  return Answer([result](const Prompt&) { return result; });
}

ScriptedUi& ScriptedUi::Answer(MessageResponder respond) {
  return Queue(PromptKind::Message, std::move(respond));
}

// Wrapped in an optional so that it holds the same variant alternative as a cancel, which
// AskForText reads back.
ScriptedUi& ScriptedUi::ChooseFile(std::string file) {
  return Queue(PromptKind::OpenFile, std::optional<std::string>(std::move(file)));
}

ScriptedUi& ScriptedUi::ChooseFiles(std::vector<std::string> files) {
  return Queue(PromptKind::OpenFiles, std::move(files));
}

ScriptedUi& ScriptedUi::SaveAs(std::string file) {
  return Queue(PromptKind::SaveFile, std::optional<std::string>(std::move(file)));
}

ScriptedUi& ScriptedUi::ChooseFolder(std::string folder) {
  return Queue(PromptKind::Folder, std::optional<std::string>(std::move(folder)));
}

ScriptedUi& ScriptedUi::EnterPassword(std::string password) {
  return Queue(PromptKind::Password, std::optional<std::string>(std::move(password)));
}

// Queues the value the matching prompt method returns on a cancel: IDCANCEL for a message box, an
// empty list for OpenFiles, nullopt for the rest.
ScriptedUi& ScriptedUi::Cancel(PromptKind kind) {
  if (kind == PromptKind::Message) return Answer(platform::IDCANCEL);
  if (kind == PromptKind::OpenFiles) return Queue(kind, std::vector<std::string>{});
  return Queue(kind, std::optional<std::string>());
}

void ScriptedUi::AnswerEveryMessage(MessageResponder respond) {
  std::lock_guard lock(mutex_);
  standing_ = std::move(respond);
}

void ScriptedUi::AnswerEveryMessage(int result) {
  AnswerEveryMessage([result](const Prompt&) { return result; });
}

void ScriptedUi::OnPrompt(std::function<void(const Prompt&)> watch) {
  std::lock_guard lock(mutex_);
  watch_ = std::move(watch);
}

void ScriptedUi::SetCanPrompt(bool canPrompt) {
  std::lock_guard lock(mutex_);
  // Only reported by CanPrompt; the prompt methods here answer whatever it holds.
  canPrompt_ = canPrompt;
}

std::vector<Prompt> ScriptedUi::Prompts() const {
  std::lock_guard lock(mutex_);
  return prompts_;
}

// Filters a copy, so the lock is not held meanwhile.
std::vector<std::string> ScriptedUi::Texts() const {
  std::vector<std::string> texts;
  for (const Prompt& prompt : Prompts()) {
    if (prompt.kind == PromptKind::Message) texts.push_back(prompt.text);
  }
  return texts;
}

std::size_t ScriptedUi::Unanswered() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::optional<PromptKind> ScriptedUi::NextKind() const {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  return queue_.front().kind;
}

void ScriptedUi::ClearPrompts() {
  std::lock_guard lock(mutex_);
  prompts_.clear();
}

std::optional<ScriptedUi::Reply> ScriptedUi::Take(Prompt& prompt) {
  // The thread is recorded before the watch runs, so the watch sees it.
  prompt.thread = std::this_thread::get_id();
  std::function<void(const Prompt&)> watch;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called outside it, so a watch may block, or call back into this
    // object, without deadlocking the mutex.
    watch = watch_;
  }
  if (watch) watch(prompt);
  std::lock_guard lock(mutex_);
  std::optional<Reply> reply;
  // A reply of the wrong kind stays at the front, so every later prompt meets the same mismatch.
  if (!queue_.empty() && queue_.front().kind == prompt.kind) {
    reply = std::move(queue_.front().reply);
    queue_.pop_front();
  } else if (prompt.kind == PromptKind::Message && standing_) {
    reply = standing_;
  } else if (!queue_.empty()) {
    ADD_FAILURE() << "The script expected a " << NameOf(queue_.front().kind) << " but got the "
                  << Describe(prompt);
  } else {
    ADD_FAILURE() << "Nobody scripted an answer to the " << Describe(prompt);
  }
  // Recorded even when nothing answered it, so Prompts shows the failing prompt.
  prompts_.push_back(prompt);
  return reply;
}

int ScriptedUi::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  Prompt prompt;
  prompt.kind = PromptKind::Message;
  prompt.caption = caption;
  prompt.text = text;
  prompt.buttons = flags & platform::MB_TYPEMASK;
  prompt.icon = flags & platform::MB_ICONMASK;
  prompt.defaultButton = flags & platform::MB_DEFMASK;
  std::optional<Reply> reply = Take(prompt);
  // Each Message reply holds a MessageResponder, since only Answer and Cancel queue that kind. It
  // runs after Take has let go of the lock.
  const int answer =
      reply ? std::get<MessageResponder>(*reply)(prompt) : platform::DefaultAnswer(flags);
  std::lock_guard lock(mutex_);
  // Writes the answer into the prompt that Take recorded last.
  prompts_.back().answer = answer;
  return answer;
}

std::optional<std::string> ScriptedUi::AskForText(Prompt prompt) {
  std::optional<Reply> reply = Take(prompt);
  // No fitting reply answers as a cancelled dialog does.
  if (!reply) return std::nullopt;
  return std::get<std::optional<std::string>>(*reply);
}

std::optional<std::string> ScriptedUi::PromptForFile(const platform::FilePrompt& file) {
  Prompt prompt;
  prompt.kind = PromptKind::OpenFile;
  prompt.caption = file.title;
  prompt.file = file;
  return AskForText(std::move(prompt));
}

std::vector<std::string> ScriptedUi::PromptForFiles(const platform::FilePrompt& file) {
  Prompt prompt;
  prompt.kind = PromptKind::OpenFiles;
  prompt.caption = file.title;
  prompt.file = file;
  std::optional<Reply> reply = Take(prompt);
  if (!reply) return {};
  return std::get<std::vector<std::string>>(*reply);
}

std::optional<std::string> ScriptedUi::PromptForSaveFile(const platform::FilePrompt& file) {
  Prompt prompt;
  prompt.kind = PromptKind::SaveFile;
  prompt.caption = file.title;
  prompt.file = file;
  return AskForText(std::move(prompt));
}

std::optional<std::string> ScriptedUi::PromptForFolder(const platform::FolderPrompt& folder) {
  Prompt prompt;
  prompt.kind = PromptKind::Folder;
  prompt.caption = folder.title;
  prompt.folder = folder;
  return AskForText(std::move(prompt));
}

std::optional<std::string> ScriptedUi::PromptForPassword() {
  Prompt prompt;
  prompt.kind = PromptKind::Password;
  return AskForText(std::move(prompt));
}

void ScriptedUi::SetBusyCursor(bool busy) {
  std::lock_guard lock(mutex_);
  // Set, set, restore leaves 1; a restore at 0 leaves 0.
  busy_ += busy ? 1 : (busy_ > 0 ? -1 : 0);
}

int ScriptedUi::BusyDepth() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

bool ScriptedUi::CanPrompt() const {
  std::lock_guard lock(mutex_);
  return canPrompt_;
}

ScriptedUiScope::ScriptedUiScope() {
  platform::InstallUiHook(ui_);
}

ScriptedUiScope::ScriptedUiScope(
    const std::function<std::shared_ptr<platform::UiHook>(std::shared_ptr<ScriptedUi>)>& wrap) {
  // wrap gets the shared scripted user, and whatever hook it returns is installed.
  platform::InstallUiHook(wrap(ui_));
}

ScriptedUiScope::~ScriptedUiScope() {
  // Uninstalled before the check, so no prompt reaches this user after the scope ends.
  platform::InstallUiHook(nullptr);
  EXPECT_EQ(ui_->Unanswered(), 0u) << "answers were scripted for prompts that never came";
}

}  // namespace testsupport
