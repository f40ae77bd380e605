/*
 * Turns a help topic into a page in the Help folder, checks that the page exists, and hands it to
 * the process-wide opener. That opener is a test's recording one if set, otherwise xdg-open
 * started through the platform layer. A started xdg-open is not waited for: on the GUI thread a
 * TOpenerWatch polls it from a timer and reports a failing exit status afterwards. The opener is
 * shared between threads behind one mutex.
 */
#include "ui/HelpSystem.h"

#include <QCoreApplication>
#include <QTimer>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "platform/Shell.h"
#include "platform/UiHook.h"
#include "ui/ErrorReport.h"
#include "ui/GuiThread.h"

namespace ui {

namespace {

// The process-wide opener and the mutex that guards it; an empty opener means the desktop's
// default handler.
struct OpenerState {
  std::mutex mutex;
  HelpOpener opener;
};

OpenerState& Opener() {
  static OpenerState state;
  return state;
}

// The reason given after "could not be opened." for an opener that ended
// with status.
std::string OpenerFailure(int status, const std::string& errorOutput) {
  // Trailing whitespace is cut from what the opener said. Status 4 with "no method\n" gives
  // "xdg-open ended with exit status 4: no method", and empty or blank output gives "xdg-open
  // ended with exit status 4."
  std::string cause = "xdg-open ended with exit status " + std::to_string(status);
  std::string said = errorOutput;
  while (!said.empty() && std::isspace(static_cast<unsigned char>(said.back()))) said.pop_back();
  return said.empty() ? cause + "." : cause + ": " + said;
}

// Looks after one opener of the desktop, on the GUI thread, until it ends,
// and tells the user when it failed: the window goes on meanwhile, however
// long the opener takes. Lives no longer than the application.
class TOpenerWatch : public QObject {
 public:
  // Parented to the application, so a watch still running is deleted with it; the first poll comes
  // 100 ms after construction.
  TOpenerWatch(std::filesystem::path page, std::unique_ptr<platform::TWatchedProcess> opener)
      : QObject(QCoreApplication::instance()), page_(std::move(page)), opener_(std::move(opener)) {
    // RunGuarded reports an exception from Look instead of letting it reach the event loop.
    connect(&timer_, &QTimer::timeout, this, [this] { RunGuarded([this] { Look(); }); });
    timer_.start(kLookEvery);
  }

 private:
  static constexpr std::chrono::milliseconds kLookEvery{100};

  void Look() {
    // Poll answers nothing while the opener still runs; the first status it gives ends the watch.
    const std::optional<int> status = opener_->Poll();
    if (!status) return;
    timer_.stop();
    // The deletion is deferred to the event loop, so opener_ and page_ stay usable for the rest of
    // Look.
    deleteLater();
    if (*status != 0)
      platform::ShowError(UnopenedHelpMessage(page_) + " " +
                          OpenerFailure(*status, opener_->ErrorOutput()));
  }

  std::filesystem::path page_;
  std::unique_ptr<platform::TWatchedProcess> opener_;
  QTimer timer_;
};

bool OpenPage(const std::filesystem::path& page) {
  // The opener is copied under the lock and called after the lock is released, so a slow opener
  // does not hold the mutex and SetHelpOpener may run meanwhile.
  HelpOpener opener;
  {
    std::lock_guard lock(Opener().mutex);
    opener = Opener().opener;
  }
  if (opener) {
    if (opener(page.string())) return true;
    // A replaced opener that answers false gets the message with no cause after it.
    platform::ShowError(UnopenedHelpMessage(page));
    return false;
  }
  auto watched = platform::OpenWithDefaultHandlerWatched(page.string());
  if (!watched->Started()) {
    platform::ShowError(UnopenedHelpMessage(page) +
                        " xdg-open could not be started: " + watched->StartError());
    return false;
  }
  // Without an event loop to look from, the opener is left to run unheard.
  if (OnGuiThread()) new TOpenerWatch(page, std::move(watched));
  return true;
}

}  // namespace

std::filesystem::path HelpFolderBeside(const std::filesystem::path& folder) {
  return folder / "Help";
}

std::filesystem::path HelpPageOf(const std::filesystem::path& helpFolder, int topic) {
  // Topic 0 gives "index.html" and topic 301 gives "301.html"; the number is not checked further.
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
  // The error_code overload does not throw: a page that cannot be examined, or a folder by that
  // name, is reported as missing.
  if (!std::filesystem::is_regular_file(page, error)) {
    platform::ShowError(MissingHelpMessage(page));
    return false;
  }
  return OpenPage(page);
}

}  // namespace ui
