#pragma once

#include <sys/types.h>

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Exception.h"

namespace zip {

// Where an extracted entry goes: a starting folder taken as it is, and the
// folders and file name that the entry's stored name adds below it.
//
// Stored names come from outside. The names they add are never "..", never
// hold a NUL byte and are never followed as symbolic links, so an
// entry can only land below the starting folder. The one exception is an
// absolute stored name restored to where it came from (an empty destination
// folder): its folders that exist already are used as they are.
struct TExtractTarget {
  std::string base;                // "" with absolute: "/"; "" otherwise: the current folder
  std::vector<std::string> parts;  // folders below base, then the file name when there is one
  bool absolute = false;           // parts start at "/"
  bool followExisting = false;     // the existing folders of parts may be symbolic links
  std::string refusal;             // why the stored name is not allowed; empty when it is
  bool hasFile = false;            // the last part is a file name

  // The path as text, for events and messages.
  std::string FullName() const;
  // The folder of the path as text, ending in "/" (empty for the current folder).
  std::string FolderName() const;
  const std::string& FileName() const;
};

// Why one component of a stored name is refused, as words that follow the
// name in a message; empty when it is not. A ".." could climb out of the
// destination, a NUL byte would end the name where the system reads it, and
// "." names nothing of its own.
std::string ComponentRefusal(std::string_view part);

// Why a whole stored name is refused, in the same words; empty when it is
// not. An empty name names neither a file nor a folder: the entry's data
// would be written nowhere.
std::string StoredNameRefusal(std::string_view storedName);

// The target of an entry with the given stored folder ("" or ending in "/")
// and file name ("" for a folder entry). With backslashSeparates (names
// written by DOS and Windows hosts) a backslash in the stored name is a
// separator; elsewhere it is an ordinary character of a name.
//
// With recreateDirs and a folder: rootDir (ending in "/" or empty) is cut
// from the folder's start when it matches regardless of case; a relative
// remainder goes below destDir; an absolute one ("/..." or "C:/...") goes
// below destDir without its drive, or, with destDir empty, to the path as
// stored (without its drive). Otherwise the file goes directly in destDir.
// An empty destDir with a relative name means the current folder.
TExtractTarget ExtractTargetFor(const std::string& destDir, const std::string& rootDir,
                                bool recreateDirs, const std::string& folder,
                                const std::string& fileName, bool backslashSeparates);

// Whether an entry made on the given host (the high byte of "version made
// by") writes names with backslashes as separators.
bool HostUsesBackslashes(int hostSystem);

// The target of a path that an event handler chose in place of the one the
// run offered: below destDir when it starts there, else as an absolute (or
// current-folder) path whose existing folders are used as they are.
TExtractTarget TargetForChosenName(const std::string& destDir, const std::string& path);

// A folder opened along a target, without following any symbolic link that
// the stored name adds. Owns its descriptor.
class TTargetFolder {
 public:
  TTargetFolder() = default;
  explicit TTargetFolder(int handle) : handle_(handle) {}
  ~TTargetFolder();
  TTargetFolder(TTargetFolder&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
  TTargetFolder& operator=(TTargetFolder&& other) noexcept;
  TTargetFolder(const TTargetFolder&) = delete;
  TTargetFolder& operator=(const TTargetFolder&) = delete;

  int Handle() const { return handle_; }
  bool IsOpen() const { return handle_ >= 0; }

 private:
  int handle_ = -1;
};

// Why a target's folder could not be reached; the text says which step failed.
class ETargetRefused : public platform::Exception {
 public:
  using Exception::Exception;
};

// A symbolic link stands where a target's folder belongs.
class ELinkInTheWay : public ETargetRefused {
 public:
  ELinkInTheWay(const std::string& message, std::string link)
      : ETargetRefused(message), link_(std::move(link)) {}
  // The link's path.
  const std::string& Link() const { return link_; }

 private:
  std::string link_;
};

// Opens the folder that holds the target's file (all of parts for a target
// without a file), creating the missing folders when create is set. Raises
// ELinkInTheWay for a symbolic link where a folder belongs, and
// ETargetRefused for a refused name, a file where a folder belongs, or a
// folder that cannot be made.
TTargetFolder OpenTargetFolder(const TExtractTarget& target, bool create);

// The folder a run opened last, kept for the targets that follow in it. An
// archive's entries come folder by folder, and walking and making a deep
// path again for every small file costs more than writing the file. The
// folder is opened afresh when it has been deleted since.
//
// The first time a run opens a folder, the temporary files that an earlier
// run killed there left behind are removed (platform::SweepTemporaryFiles).
class TTargetFolderCache {
 public:
  // The folders swept, by device and inode.
  using TSwept = std::set<std::pair<dev_t, ino_t>>;

  TTargetFolderCache() = default;
  // Sweeps each folder once for as long as swept is shared: a reader that
  // extracts one file per run sweeps a folder at its first file, not again
  // at every file, which would read the whole folder for each.
  explicit TTargetFolderCache(std::shared_ptr<TSwept> swept) : swept_(std::move(swept)) {}

  // As OpenTargetFolder with create set.
  std::shared_ptr<const TTargetFolder> Open(const TExtractTarget& target);

 private:
  void SweepOnce(const TTargetFolder& folder, const TExtractTarget& target);

  std::string key_;  // what names the kept folder
  std::shared_ptr<const TTargetFolder> folder_;
  std::shared_ptr<TSwept> swept_ = std::make_shared<TSwept>();
};

}  // namespace zip
