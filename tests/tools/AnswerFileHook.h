#pragma once

#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/UiHook.h"

namespace testtools {

// A UI hook that answers from a file and prints every prompt as it is asked,
// for a tool that stands in for a user's program. The file holds one answer
// per line, in the order the prompts come: a button (OK, Cancel, Abort,
// Retry, Ignore, Yes, No) for a message box, a path or <cancel> for a file
// prompt. Blank lines and lines starting with "#" are skipped. A prompt the
// file does not answer (or answers with a button the box lacks) prints that
// prompt and ends the program with exit code 3.
class AnswerFileHook : public platform::UiHook {
 public:
  // Raises platform::EInOutError when the file cannot be read.
  AnswerFileHook(const std::filesystem::path& file, std::FILE* output);

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  std::optional<std::string> PromptForFile(const platform::FilePrompt& prompt) override;
  bool CanPrompt() const override { return true; }

 private:
  std::string NextAnswer(const std::string& prompt);
  [[noreturn]] void Unanswered(const std::string& prompt, const std::string& why);

  std::mutex mutex_;
  std::deque<std::string> answers_;
  std::FILE* output_;
};

// The button set and icon of message-box flags as the prompts print them:
// "YesNo", "Question".
std::string ButtonsName(unsigned flags);
std::string IconName(unsigned flags);
// Text on one line: "\r" and "\n" written as those two characters, and "\"
// and '"' escaped.
std::string OneLine(const std::string& text);

}  // namespace testtools
