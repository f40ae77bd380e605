#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zip {

// What the walk tells about the file it returns.
struct TSearchRec {
  std::string Name;
  std::int64_t Size = 0;
};

// One open listing of a folder. Entries "." and ".." are passed over; each
// entry is classified without following a symbolic link to a folder.
class TSearchData {
 public:
  enum class EntryKind { None, File, Folder, Other };

  // folder "" means the current folder (and names stay relative).
  explicit TSearchData(const std::string& folder);
  // The sub-folder name of parent's folder, opened through the parent's
  // listing so that it cannot turn into a symbolic link on the way.
  TSearchData(const TSearchData& parent, const std::string& name);
  ~TSearchData();
  TSearchData(const TSearchData&) = delete;
  TSearchData& operator=(const TSearchData&) = delete;

  // Moves to the next entry; FindResult() is non-zero once the listing is
  // exhausted or could not be read.
  void Advance();

  const std::string& FolderPath() const { return folderPath_; }
  int FindResult() const { return findResult_; }
  bool FindFailed() const { return findFailed_; }
  const std::string& EntryName() const { return entryName_; }
  EntryKind Kind() const { return kind_; }
  // The current file's size (following a link to a regular file).
  std::int64_t EntrySize() const;
  // Why the folder could not be listed (0 when it could).
  int OpenError() const { return openError_; }
  // Device and inode of this folder.
  dev_t Device() const { return device_; }
  ino_t Inode() const { return inode_; }

 private:
  void Start();

  std::string folderPath_;
  DIR* dir_ = nullptr;
  int openError_ = 0;
  int findResult_ = 1;
  bool findFailed_ = true;
  std::string entryName_;
  EntryKind kind_ = EntryKind::None;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

// A depth-first walk over a folder tree that yields the regular files whose
// names match a mask. A path holding wildcards names folder patterns after
// its last fixed folder ("/data/*/logs/": the folders "logs" one level
// below each folder of /data/). When recursing, each folder comes back (as
// its path with a trailing "/") just before its contents. Folders whose
// names begin with a dot are never entered; symbolically linked folders are
// never followed; a folder already open higher up is not entered again, so
// there is no depth limit and no loop. Unreadable folders count as empty.
class TDirSearch {
 public:
  TDirSearch(const std::string& path, bool recurseFolders, const std::string& mask);
  ~TDirSearch();

  // The full path of the next file (or folder about to be entered), with
  // its size in rec; an empty name at the end of the walk.
  void Next(TSearchRec& rec, std::string& fileName);

  const std::vector<std::string>& DirPatterns() const { return dirPatterns_; }
  int Level() const { return static_cast<int>(levels_.size()) - 1; }

 private:
  bool EnterFolder(TSearchData& parent, const std::string& name);

  std::vector<std::unique_ptr<TSearchData>> levels_;
  std::string mask_;
  bool recurseFolders_;
  std::vector<std::string> dirPatterns_;
};

}  // namespace zip
