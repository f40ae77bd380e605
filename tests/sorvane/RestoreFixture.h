/*
 * Gives each restore test its own machine. RestoreMachine points the registry and config
 * environment variables into a temporary folder, sets the program folder to a test job database,
 * records that database's file in the registry, adds the plain job J1, installs a ScriptedUser as
 * the UI hook, and replaces process starting with a stub that reports success. The destructor
 * undoes the hook, the starter and the program folder. Tests then add jobs, history runs and their
 * files through the Add methods, each opening its own connection. Shell and UnzipNames run command
 * lines for building and inspecting archives.
 */
#pragma once

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Scrambler.h"
#include "core/Settings.h"
#include "platform/Database.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/UiHook.h"
#include "support/QtTestApp.h"
#include "support/TestDatabase.h"
#include "support/TestSupport.h"

namespace restoretest {

namespace fs = std::filesystem;

// A user who answers from a script and remembers every question.
class ScriptedUser : public platform::UiHook {
 public:
  // One recorded MessageBox call, kept in call order.
  struct Message {
    std::string text;
    std::string caption;
    unsigned flags = 0;
  };

  // The call is recorded and onMessage runs before an answer is taken, so a hook sees the wizard
  // as it was when asked. Answers are used front first. For example, with {IDYES, IDNO} queued,
  // box 1 gets Yes, box 2 gets No, and box 3 gets platform::DefaultAnswer(flags).
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    messages.push_back({text, caption, flags});
    if (onMessage) onMessage(text);
    if (!answers.empty()) {
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    }
    return platform::DefaultAnswer(flags);
  }
  // Each prompt is recorded, and every call returns the same fileAnswer, which is never used up.
  std::optional<std::string> PromptForFile(const platform::FilePrompt& prompt) override {
    filePrompts.push_back(prompt);
    return fileAnswer;
  }
  // The prompt itself is not recorded. folderAnswer repeats until a test changes it.
  std::optional<std::string> PromptForFolder(const platform::FolderPrompt&) override {
    return folderAnswer;
  }
  // Every call is counted, including those after the queue runs out. Both an empty queue and a
  // queued nullopt give nullopt.
  std::optional<std::string> PromptForPassword() override {
    ++passwordPrompts;
    if (passwords.empty()) return std::nullopt;
    std::optional<std::string> answer = passwords.front();
    passwords.pop_front();
    return answer;
  }
  void SetBusyCursor(bool) override {}
  // onPump runs inside the code's own event pumping, before Qt processes events. This is how a
  // test acts in the middle of a run, for example pressing Stop.
  void ProcessMessages() override {
    if (onPump) onPump();
    QCoreApplication::processEvents();
  }
  bool CanPrompt() const override { return true; }

  // The texts of the messages shown, in order.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const Message& message : messages) texts.push_back(message.text);
    return texts;
  }

  // Tests reassign or clear these between steps, because answers and messages outlast each click.
  std::deque<int> answers;  // message box answers; then each box's default
  std::optional<std::string> fileAnswer;
  std::optional<std::string> folderAnswer;
  std::deque<std::optional<std::string>> passwords;  // nullopt: Cancel
  int passwordPrompts = 0;
  std::vector<Message> messages;
  std::vector<platform::FilePrompt> filePrompts;
  std::function<void(const std::string&)> onMessage;
  std::function<void()> onPump;
};

// A machine of its own: a registry store naming a job database in a
// temporary program folder, a scripted user, and no programs started.
class RestoreMachine {
 public:
  // Members are built in declaration order, so temp_ exists before the two ScopedEnv members take
  // paths inside it, and the database exists before its folder is used.
  RestoreMachine()
      : registry_("HARNET_REGISTRY", (temp_ / "registry.reg").string()),
        config_("XDG_CONFIG_HOME", (temp_ / "config").string()),
        user_(std::make_shared<ScriptedUser>()) {
    testsupport::QtApp();
    platform::SetProgramFolder(database_.Folder());
    // Every process start reports success, and nothing is run.
    platform::SetProcessStarter([](const fs::path&, const std::vector<std::string>&,
                                   const fs::path&) { return true; });
    platform::Registry registry;
    registry.OpenKey(core::kRegDataKey, true);
    // This registry value names the database file the code under test opens.
    registry.WriteString(core::kRegDataFile, database_.DataFile().string());
    platform::InstallUiHook(user_);
    database_.Exec(
        "INSERT INTO BackupJobs (JobId, JobName, Protected, Enhanced) VALUES "
        "('J1', 'Plain job', 0, 0)");
  }
  ~RestoreMachine() {
    // Setup is undone here, then the members are destroyed in reverse order, the temporary folder
    // last.
    platform::InstallUiHook(nullptr);
    platform::SetProcessStarter({});
    platform::SetProgramFolder({});
  }

  ScriptedUser& User() { return *user_; }
  const testsupport::TestJobDatabase& Database() const { return database_; }
  const fs::path& Temp() const { return temp_.path(); }
  // This lets a test write machine_ / "src" for a path in the temporary folder.
  fs::path operator/(std::string_view name) const { return temp_ / name; }

  // A job, with its password scrambled as the job wizard stores it.
  void AddJob(const std::string& jobId, const std::string& password, bool enhanced) {
    platform::Connection connection(database_.ConnectionString());
    platform::Query query(connection,
                          "INSERT INTO BackupJobs (JobId, JobName, Protected, Pwd, Enhanced) "
                          "VALUES (:pJobId, :pJobId, :pProtected, :pPwd, :pEnhanced)");
    query.SetString("pJobId", jobId);
    // Protected follows whether the password is non-empty, but Pwd is stored scrambled even when
    // it is empty.
    query.SetBoolean("pProtected", !password.empty());
    query.SetBlob("pPwd", core::EncryptText(password, core::PasswordKey(), true));
    query.SetBoolean("pEnhanced", enhanced);
    query.ExecSQL();
  }

  // A history run of a job that archived files into archive.
  void AddHistory(const std::string& historyId, const std::string& jobId,
                  const std::string& archive, const std::string& password = {}) {
    platform::Connection connection(database_.ConnectionString());
    platform::Query query(connection,
                          "INSERT INTO History (HistoryId, JobId, RunDate, ArchiveFile, Status, Pwd) "
                          "VALUES (:pHistoryId, :pJobId, :pRunDate, :pArchive, 'Success', :pPwd)");
    query.SetString("pHistoryId", historyId);
    query.SetString("pJobId", jobId);
    query.SetDateTime("pRunDate", platform::Now());
    query.SetString("pArchive", archive);
    // An empty password stores NULL in Pwd rather than a scrambled blob, unlike AddJob.
    if (password.empty()) {
      query.SetNull("pPwd");
    } else {
      query.SetBlob("pPwd", core::EncryptText(password, core::PasswordKey(), true));
    }
    query.ExecSQL();
  }

  void AddHistoryFile(const std::string& historyId, const std::string& folder,
                      const std::string& fileName, platform::TDateTime date, double size) {
    platform::Connection connection(database_.ConnectionString());
    platform::Query query(connection,
                          "INSERT INTO HistoryFiles (HistoryId, FileId, FileSize, FileDate, Folder, "
                          "FileName) VALUES (:pHistoryId, :pFileId, :pSize, :pDate, :pFolder, "
                          ":pFileName)");
    query.SetString("pHistoryId", historyId);
    // The id joins its parts with no separator, e.g. "H1", "" and "notes.txt" give "H1notes.txt".
    query.SetString("pFileId", historyId + folder + fileName);
    query.SetFloat("pSize", size);
    query.SetDateTime("pDate", date);
    query.SetString("pFolder", folder);
    query.SetString("pFileName", fileName);
    query.ExecSQL();
  }

 private:
  testsupport::TempDir temp_;
  testsupport::ScopedEnv registry_;
  testsupport::ScopedEnv config_;
  testsupport::TestJobDatabase database_;
  std::shared_ptr<ScriptedUser> user_;
};

// Runs a shell command line in folder and fails the test when it fails.
inline void Shell(const fs::path& folder, const std::string& command) {
  // The folder is quoted before cd. The command's output is kept for the failure message.
  const testsupport::CommandResult result =
      testsupport::RunCommand("cd " + testsupport::ShellQuote(folder.string()) + " && " + command);
  // A failed ASSERT here returns only from Shell. The calling test is marked failed but goes on.
  ASSERT_EQ(result.exitCode, 0) << command << "\n" << result.output;
}

// The entry names unzip lists, one per line, in its order.
inline std::vector<std::string> UnzipNames(const fs::path& archive) {
  // stderr is dropped and the exit code ignored, so an unreadable archive gives whatever lines
  // unzip printed, possibly none.
  return testsupport::SplitLines(
      testsupport::RunCommand("unzip -Z1 " + testsupport::ShellQuote(archive.string()) +
                              " 2>/dev/null")
          .output);
}

}  // namespace restoretest
