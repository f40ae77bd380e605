#include "ui/HelpSystem.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <mutex>
#include <system_error>
#include <utility>

#include "platform/Shell.h"
#include "platform/UiHook.h"
#include "ui/GuiThread.h"
#include "ui/Hourglass.h"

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

// How long the desktop's handler is given to answer. It answers at once when
// it hands the page to a browser or finds none; one that shows the page
// itself is still at work when the time is up, and has opened it.
constexpr std::chrono::milliseconds kOpenerAnswer{3000};

bool OpenPage(const std::filesystem::path& page) {
  HelpOpener opener;
  {
    std::lock_guard lock(Opener().mutex);
    opener = Opener().opener;
  }
  if (opener) return opener(page.string());
  const THourglass busy;
  // The windows keep painting meanwhile; what the user does waits.
  return platform::OpenWithDefaultHandlerAndWait(page.string(), kOpenerAnswer, [] {
    if (OnGuiThread()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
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
