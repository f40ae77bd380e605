#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/UiHook.h"
#include "support/TestSupport.h"

namespace comtests {

// The program folder of the build, where the libraries and comhost are.
inline std::filesystem::path BinFolder() {
  return std::filesystem::weakly_canonical(testsupport::BinaryDir() / "bin");
}

// Each test has a registry store of its own.
class ComTest : public ::testing::Test {
 protected:
  ComTest() : store_("HARNET_REGISTRY", (temp_ / "registry.reg").string()) {}

  std::filesystem::path StorePath() const { return temp_ / "registry.reg"; }
  std::string StoreText() const {
    return std::filesystem::exists(StorePath()) ? testsupport::ReadFile(StorePath()) : "";
  }
  // Runs comhost with arguments (already quoted where needed) in this
  // test's store.
  testsupport::CommandResult ComHost(const std::string& arguments) const {
    return testsupport::RunCommand(
        "HARNET_REGISTRY=" + testsupport::ShellQuote(StorePath().string()) + " " +
        testsupport::ShellQuote((BinFolder() / "comhost").string()) + " " + arguments + " 2>&1");
  }
  // An answers file for comhost --answers.
  std::string Answers(const std::vector<std::string>& answers) const {
    std::string text;
    for (const auto& answer : answers) text += answer + "\n";
    const std::filesystem::path file = temp_ / "answers.txt";
    testsupport::WriteFile(file, text);
    return testsupport::ShellQuote(file.string());
  }

  testsupport::TempDir temp_;

 private:
  testsupport::ScopedEnv store_;
};

// A UI hook that answers message boxes with queued answers and keeps every
// prompt; an unqueued prompt fails the test and answers the default.
class RecordingUiHook : public platform::UiHook {
 public:
  struct Prompt {
    std::string caption;
    std::string text;
    unsigned flags;
  };

  void Queue(int answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
  }
  std::vector<Prompt> Prompts() {
    std::lock_guard lock(mutex_);
    return prompts_;
  }

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    std::lock_guard lock(mutex_);
    prompts_.push_back({caption, text, flags});
    if (answers_.empty()) {
      ADD_FAILURE() << "unscripted prompt: " << text;
      return platform::DefaultAnswer(flags);
    }
    const int answer = answers_.front();
    answers_.erase(answers_.begin());
    return answer;
  }
  bool CanPrompt() const override { return true; }

 private:
  std::mutex mutex_;
  std::vector<int> answers_;
  std::vector<Prompt> prompts_;
};

// Installs a hook for a scope and puts the headless one back.
class ScopedUiHook {
 public:
  explicit ScopedUiHook(std::shared_ptr<platform::UiHook> hook) {
    platform::InstallUiHook(std::move(hook));
  }
  ~ScopedUiHook() { platform::InstallUiHook(nullptr); }
  ScopedUiHook(const ScopedUiHook&) = delete;
  ScopedUiHook& operator=(const ScopedUiHook&) = delete;
};

}  // namespace comtests
