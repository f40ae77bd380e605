#include "ui/HelpSystem.h"

#include <mutex>
#include <system_error>
#include <utility>

#include "platform/Shell.h"
#include "platform/UiHook.h"

namespace ui {

namespace {

struct OpenerState {
  std::mutex mutex;
  HelpOpener opener;
};

OpenerState& Opener() {
  static OpenerState state;
  return state;
}

bool OpenPage(const std::filesystem::path& page) {
  HelpOpener opener;
  {
    std::lock_guard lock(Opener().mutex);
    opener = Opener().opener;
  }
  if (opener) return opener(page.string());
  return platform::OpenWithDefaultHandler(page.string());
}

}  // namespace

std::filesystem::path HelpFolderBeside(const std::filesystem::path& folder) {
  return folder / "Help";
}

std::filesystem::path HelpPageOf(const std::filesystem::path& helpFolder, int topic) {
  return helpFolder /
         (topic == kHelpContents ? std::string("index.html") : std::to_string(topic) + ".html");
}

void SetHelpOpener(HelpOpener opener) {
  std::lock_guard lock(Opener().mutex);
  Opener().opener = std::move(opener);
}

std::string MissingHelpMessage(const std::filesystem::path& page) {
  return "The help page \"" + page.string() + "\" cannot be found.";
}

std::string UnopenedHelpMessage(const std::filesystem::path& page) {
  return "The help page \"" + page.string() + "\" could not be opened.";
}

THelpFile::THelpFile(const std::filesystem::path& besideFolder)
    : folder_(HelpFolderBeside(besideFolder)) {}

bool THelpFile::ShowContents() const {
  return ShowTopic(kHelpContents);
}

bool THelpFile::ShowTopic(int topic) const {
  const std::filesystem::path page = HelpPageOf(folder_, topic);
  std::error_code error;
  if (!std::filesystem::is_regular_file(page, error)) {
    platform::ShowError(MissingHelpMessage(page));
    return false;
  }
  if (!OpenPage(page)) {
    platform::ShowError(UnopenedHelpMessage(page));
    return false;
  }
  return true;
}

}  // namespace ui
