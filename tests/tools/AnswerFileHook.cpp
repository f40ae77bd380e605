/*
 * Turns an answers file into a scripted user for tests that raise dialogs and message boxes.
 * AnswerFileUser reads the file line by line, and Queue hands each answer to the ScriptedUi while
 * registering its display text with a shared Transcript in the same order. When the program raises
 * a prompt, the OnPrompt hook calls Transcript::Asked, which prints a PROMPT line, checks that the
 * next queued answer is of the same kind and prints its ANSWER line; a message box's ANSWER line
 * comes from the button callback through Answered instead. A prompt that cannot be answered ends
 * the process at once with exit code 3.
 */
#include "AnswerFileHook.h"

#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/Exception.h"
#include "ui/TQtUiHook.h"

namespace testtools {
namespace {

using testsupport::Prompt;
using testsupport::PromptKind;

struct Button {
  const char* name;
  int answer;
};
// Maps each button name allowed in the answers file to the result the box returns; ButtonNamed
// matches these names exactly and case-sensitively.
constexpr Button kButtons[] = {
    {"OK", platform::IDOK},       {"Cancel", platform::IDCANCEL}, {"Abort", platform::IDABORT},
    {"Retry", platform::IDRETRY}, {"Ignore", platform::IDIGNORE}, {"Yes", platform::IDYES},
    {"No", platform::IDNO},
};
// An answer, after any prefix, equal to this text cancels the dialog instead of choosing
// something.
constexpr char kCancel[] = "<cancel>";

const Button* ButtonNamed(const std::string& name) {
  for (const Button& button : kButtons)
    if (name == button.name) return &button;
  return nullptr;
}

// Which answers a box with these buttons can give.
bool Offers(unsigned buttons, int answer) {
  // Checks by substring of the set's name: for a YesNoCancel box, IDNO finds "No" and is offered,
  // while IDOK finds no "OK" and is not. An unknown set prints as "Buttons" plus its number and
  // offers none of these.
  const std::string names = ButtonsName(buttons);
  for (const Button& button : kButtons)
    if (button.answer == answer) return names.find(button.name) != std::string::npos;
  return false;
}

std::string Quoted(const std::string& text) {
  // Escapes through OneLine first, so a prompt's text stays on one output line.
  return "\"" + OneLine(text) + "\"";
}

// The prompt as the output shows it.
std::string Describe(const Prompt& prompt) {
  switch (prompt.kind) {
    case PromptKind::Message:
      return "PROMPT message caption=" + Quoted(prompt.caption) + " text=" + Quoted(prompt.text) +
             " buttons=" + ButtonsName(prompt.buttons) + " icon=" + IconName(prompt.icon);
    case PromptKind::OpenFile:
    case PromptKind::OpenFiles:
    case PromptKind::SaveFile: {
      const char* kind = prompt.kind == PromptKind::OpenFile    ? "file"
                         : prompt.kind == PromptKind::OpenFiles ? "files"
                                                                : "save";
      return std::string("PROMPT ") + kind + " title=" + Quoted(prompt.file.title) +
             " filter=" + Quoted(prompt.file.filter) +
             " folder=" + Quoted(prompt.file.initialFolder);
    }
    case PromptKind::Folder:
      return "PROMPT folder title=" + Quoted(prompt.folder.title) +
             " start=" + Quoted(prompt.folder.startFolder) +
             " new=" + (prompt.folder.allowNew ? "yes" : "no");
    case PromptKind::Password:
      return "PROMPT password";
  }
  // Reached only for a kind value outside the enumerators, since each case above returns.
  return "PROMPT";
}

// The prompts answered so far print their answers in the order of the file.
class Transcript {
 public:
  explicit Transcript(std::FILE* output) : output_(output) {}

  // Called once per queued answer in file order, so shown_ lines up with the ScriptedUi's queue.
  void Expect(std::string shown) {
    std::lock_guard lock(mutex_);
    shown_.push_back(std::move(shown));
  }
  // Prints the prompt and what it will be answered, or ends the program
  // when the next answer is not for it.
  void Asked(const Prompt& prompt, std::optional<PromptKind> next) {
    // The lock covers the printing and the pop, so lines from two prompts never interleave.
    std::lock_guard lock(mutex_);
    const std::string described = Describe(prompt);
    std::fprintf(output_, "%s\n", described.c_str());
    // Unanswered never returns, so *next below is read only when an answer remains.
    if (!next) Unanswered(described, "no answer left in the answers file");
    if (*next != prompt.kind)
      Unanswered(described, std::string("the next answer is for a ") + NameOf(*next));
    // A message's ANSWER line is printed by Answered when the button callback runs; its entry is
    // still popped so the queue stays aligned.
    if (prompt.kind != PromptKind::Message) {
      std::fprintf(output_, "ANSWER %s\n", shown_.front().c_str());
      std::fflush(output_);
    }
    shown_.pop_front();
  }
  void Answered(const Prompt& prompt, const Button& button) {
    std::lock_guard lock(mutex_);
    // A button the box does not show counts as unanswered, such as "Retry" for an OKCancel box.
    if (!Offers(prompt.buttons, button.answer))
      Unanswered(Describe(prompt),
                 std::string("the answer \"") + button.name + "\" is not a button of this box");
    std::fprintf(output_, "ANSWER %s\n", button.name);
    std::fflush(output_);
  }

 private:
  [[noreturn]] static void Unanswered(const std::string& prompt, const std::string& why) {
    std::fprintf(stderr, "Unanswered prompt (%s): %s\n", why.c_str(), prompt.c_str());
    // _Exit skips destructors and atexit handlers, so every stdio stream is flushed here first or
    // buffered transcript lines would be lost.
    std::fflush(nullptr);
    // Straight out: the prompt may come from inside a library's event loop.
    std::_Exit(3);
  }

  // Guards shown_ and the writes to output_.
  std::mutex mutex_;
  // Not closed here; the caller keeps it open while prompts arrive.
  std::FILE* output_;
  // Display texts of answers not yet used; the front belongs to the next prompt.
  std::deque<std::string> shown_;
};

// A user at the screen: while a wizard works its window is painted and its
// buttons pressed as often as the programs' own hook lets them be.
class AnswerFileUi : public testsupport::ScriptedUi {
 public:
  void ProcessMessages() override { screen_.ProcessMessages(); }

 private:
  ui::TQtUiHook screen_;
};

// "files: a|b" -> the paths.
std::vector<std::string> SplitPaths(const std::string& text) {
  std::vector<std::string> paths;
  std::size_t start = 0;
  for (;;) {
    // Splits at each '|': "a|b" gives {"a","b"}, "a|" gives {"a",""} and "" gives {""}; with bar
    // at npos, substr takes the rest.
    const std::size_t bar = text.find('|', start);
    paths.push_back(text.substr(start, bar - start));
    if (bar == std::string::npos) return paths;
    start = bar + 1;
  }
}

// Queues the answer of one line of the file.
void Queue(testsupport::ScriptedUi& user, const std::shared_ptr<Transcript>& transcript,
           const std::string& line) {
  // A line equal to a button name is a message-box answer; it is tested before the prefixes, so it
  // needs none.
  if (const Button* button = ButtonNamed(line)) {
    transcript->Expect(line);
    // The callback shares ownership of the Transcript; button points into the static table, which
    // lasts for the whole program.
    user.Answer([transcript, button](const Prompt& prompt) {
      transcript->Answered(prompt, *button);
      return button->answer;
    });
    return;
  }
  struct Prefix {
    const char* text;
    PromptKind kind;
  };
  constexpr Prefix kPrefixes[] = {{"files: ", PromptKind::OpenFiles},
                                  {"save: ", PromptKind::SaveFile},
                                  {"folder: ", PromptKind::Folder},
                                  {"password: ", PromptKind::Password}};
  // A line with no known prefix is one file to open: "/tmp/a.zip" chooses that file, while "save:
  // /tmp/a.zip" answers a save dialog with /tmp/a.zip.
  PromptKind kind = PromptKind::OpenFile;
  std::string answer = line;
  for (const Prefix& prefix : kPrefixes) {
    if (line.starts_with(prefix.text)) {
      kind = prefix.kind;
      answer = line.substr(std::string(prefix.text).size());
      break;
    }
  }
  const bool cancel = answer == kCancel;
  // A typed password is not repeated in the output.
  transcript->Expect(kind == PromptKind::Password && !cancel ? "<password>" : answer);
  // Only the whole remaining text cancels, so "files: <cancel>" cancels a multi-file dialog; the
  // cancel was still registered above, keeping one shown_ entry per answer.
  if (cancel) {
    user.Cancel(kind);
    return;
  }
  switch (kind) {
    case PromptKind::OpenFile:
      user.ChooseFile(answer);
      break;
    case PromptKind::OpenFiles:
      user.ChooseFiles(SplitPaths(answer));
      break;
    case PromptKind::SaveFile:
      user.SaveAs(answer);
      break;
    case PromptKind::Folder:
      user.ChooseFolder(answer);
      break;
    case PromptKind::Password:
      user.EnterPassword(answer);
      break;
    // Never reached from a file line, because message answers are button names and returned above.
    case PromptKind::Message:
      break;
  }
}

}  // namespace

std::string ButtonsName(unsigned flags) {
  // Only the low four bits select the button set and the icon bits are read by IconName, so
  // MB_YESNO | MB_ICONQUESTION gives "YesNo" here and "Question" there.
  switch (flags & 0xF) {
    case platform::MB_OK:
      return "OK";
    case platform::MB_OKCANCEL:
      return "OKCancel";
    case platform::MB_ABORTRETRYIGNORE:
      return "AbortRetryIgnore";
    case platform::MB_YESNOCANCEL:
      return "YesNoCancel";
    case platform::MB_YESNO:
      return "YesNo";
    case platform::MB_RETRYCANCEL:
      return "RetryCancel";
    case platform::MB_YESNOABORT:
      return "YesNoAbort";
    default:
      return "Buttons" + std::to_string(flags & 0xF);
  }
}

std::string IconName(unsigned flags) {
  switch (flags & 0xF0) {
    case platform::MB_ICONERROR:
      return "Error";
    case platform::MB_ICONQUESTION:
      return "Question";
    case platform::MB_ICONWARNING:
      return "Warning";
    case platform::MB_ICONINFORMATION:
      return "Information";
    default:
      return "None";
  }
}

// Backslash and double quote get a backslash before them, and CR and LF become the two characters
// \r and \n, so a text with a line break prints on one line.
std::string OneLine(const std::string& text) {
  std::string result;
  for (const char c : text) {
    if (c == '\r') {
      result += "\\r";
    } else if (c == '\n') {
      result += "\\n";
    } else if (c == '\\' || c == '"') {
      result += '\\';
      result += c;
    } else {
      result += c;
    }
  }
  return result;
}

std::shared_ptr<testsupport::ScriptedUi> AnswerFileUser(const std::filesystem::path& file,
                                                        std::FILE* output) {
  std::ifstream in(file);
  // Nothing is queued and no prompt hook is installed when the file cannot be opened.
  if (!in) throw platform::EInOutError("Cannot read the answers file " + file.string());
  std::shared_ptr<testsupport::ScriptedUi> user = std::make_shared<AnswerFileUi>();
  const auto transcript = std::make_shared<Transcript>(output);
  std::string line;
  while (std::getline(in, line)) {
    // Drops a trailing CR so files with Windows line endings still match the button names and
    // prefixes.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines and lines starting with # are comments and queue nothing.
    if (line.empty() || line.front() == '#') continue;
    Queue(*user, transcript, line);
  }
  // The hook stored in the user captures only a weak_ptr; a shared_ptr there would make the user
  // own itself and never be freed. Once the user is gone the hook does nothing.
  std::weak_ptr<testsupport::ScriptedUi> weak = user;
  user->OnPrompt([transcript, weak](const Prompt& prompt) {
    // Passes the user's NextKind so Asked can end the program when no answer remains or the next
    // one is of another kind.
    if (const auto self = weak.lock()) transcript->Asked(prompt, self->NextKind());
  });
  return user;
}

}  // namespace testtools
