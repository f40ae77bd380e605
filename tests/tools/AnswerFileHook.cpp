#include "AnswerFileHook.h"

#include <cstdlib>
#include <fstream>
#include <utility>

#include "platform/Exception.h"

namespace testtools {
namespace {

struct Button {
  const char* name;
  int answer;
};
constexpr Button kButtons[] = {
    {"OK", platform::IDOK},       {"Cancel", platform::IDCANCEL}, {"Abort", platform::IDABORT},
    {"Retry", platform::IDRETRY}, {"Ignore", platform::IDIGNORE}, {"Yes", platform::IDYES},
    {"No", platform::IDNO},
};

// Which answers a box with these flags can give.
bool Offers(unsigned flags, int answer) {
  const std::string buttons = ButtonsName(flags);
  for (const Button& button : kButtons)
    if (button.answer == answer) return buttons.find(button.name) != std::string::npos;
  return false;
}

}  // namespace

std::string ButtonsName(unsigned flags) {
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

AnswerFileHook::AnswerFileHook(const std::filesystem::path& file, std::FILE* output)
    : output_(output) {
  std::ifstream in(file);
  if (!in) throw platform::EInOutError("Cannot read the answers file " + file.string());
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    answers_.push_back(std::move(line));
  }
}

std::string AnswerFileHook::NextAnswer(const std::string& prompt) {
  std::fprintf(output_, "%s\n", prompt.c_str());
  if (answers_.empty()) Unanswered(prompt, "no answer left in the answers file");
  std::string answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

void AnswerFileHook::Unanswered(const std::string& prompt, const std::string& why) {
  std::fprintf(stderr, "Unanswered prompt (%s): %s\n", why.c_str(), prompt.c_str());
  std::fflush(nullptr);
  // Straight out: the prompt may come from inside a library's event loop.
  std::_Exit(3);
}

int AnswerFileHook::MessageBox(const std::string& text, const std::string& caption,
                               unsigned flags) {
  std::lock_guard lock(mutex_);
  const std::string prompt = "PROMPT message caption=\"" + OneLine(caption) + "\" text=\"" +
                             OneLine(text) + "\" buttons=" + ButtonsName(flags) +
                             " icon=" + IconName(flags);
  const std::string answer = NextAnswer(prompt);
  for (const Button& button : kButtons) {
    if (answer == button.name && Offers(flags, button.answer)) {
      std::fprintf(output_, "ANSWER %s\n", button.name);
      std::fflush(output_);
      return button.answer;
    }
  }
  Unanswered(prompt, "the answer \"" + answer + "\" is not a button of this box");
}

std::optional<std::string> AnswerFileHook::PromptForFile(const platform::FilePrompt& prompt) {
  std::lock_guard lock(mutex_);
  const std::string text = "PROMPT file title=\"" + OneLine(prompt.title) + "\" filter=\"" +
                           OneLine(prompt.filter) + "\" folder=\"" + OneLine(prompt.initialFolder) +
                           "\"";
  std::string answer = NextAnswer(text);
  std::fprintf(output_, "ANSWER %s\n", answer.c_str());
  std::fflush(output_);
  if (answer == "<cancel>") return std::nullopt;
  return answer;
}

}  // namespace testtools
