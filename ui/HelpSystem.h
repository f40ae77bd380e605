#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace ui {

// The suite's help: one HTML page per topic in a Help/ folder beside the
// programs and the wizard libraries (the same folder for all of them),
// opened with the desktop's default handler. Topic 0 is the contents page.

inline constexpr int kHelpContents = 0;

// The folder of the pages for a program or library that lives in folder.
std::filesystem::path HelpFolderBeside(const std::filesystem::path& folder);
// The page of topic in helpFolder: "index.html" for the contents, else
// the topic's number followed by ".html".
std::filesystem::path HelpPageOf(const std::filesystem::path& helpFolder, int topic);

// What opens a page; answers whether it could. The desktop's handler is not
// waited for: it is watched from the event loop, and when it ends with a
// failure the user is told then, with its exit status and what it said.
// Tests record instead.
using HelpOpener = std::function<bool(const std::string& page)>;
// Replaces the opener for the whole process; an empty one restores the
// desktop's default handler.
void SetHelpOpener(HelpOpener opener);

// The message shown for a topic whose page is missing.
std::string MissingHelpMessage(const std::filesystem::path& page);
// The message shown when the desktop could not open an existing page; the
// cause follows it.
std::string UnopenedHelpMessage(const std::filesystem::path& page);

// The help file of a window: set once with the folder it lives beside.
class THelpFile {
 public:
  THelpFile() = default;
  explicit THelpFile(const std::filesystem::path& besideFolder);

  const std::filesystem::path& Folder() const { return folder_; }
  // The contents page. Answers whether its opener is at work (or done);
  // otherwise the user has been told why not.
  bool ShowContents() const;
  // The page of a context topic (301, 402, ...), as for ShowContents.
  bool ShowTopic(int topic) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace ui
