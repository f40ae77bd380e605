#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Exception.h"

namespace platform {

// The suite's temporary files: a file that is being written takes its real
// name only once it is complete. Where the file system allows, it has no
// name at all until then (O_TMPFILE), so that no crash can leave it behind.
// Elsewhere, and for the moment a finished file passes under a name of its
// own on its way over an existing one, it is named ".harnet-" followed by
// ten letters or digits and ".part", a form no user file is given, and it is
// held by an exclusive flock for as long as its writer lives. A sweep may
// therefore delete such a file, and only such a file, when nothing holds it.

// A temporary file could not be made or placed; the message names the step,
// the file and the system's reason, and the reason's number is kept.
class ETemporaryFileError : public EInOutError {
 public:
  ETemporaryFileError(const std::string& message, int error)
      : EInOutError(message), error_(error) {}
  int Error() const { return error_; }

 private:
  int error_;
};

// Whether a file's name (without its folder) has the form of a temporary file.
bool IsTemporaryName(std::string_view leaf);

// An open file descriptor, closed when it goes.
class TFileHandle {
 public:
  TFileHandle() = default;
  explicit TFileHandle(int handle) : handle_(handle) {}
  ~TFileHandle();
  TFileHandle(TFileHandle&& other) noexcept;
  TFileHandle& operator=(TFileHandle&& other) noexcept;
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  int Get() const { return handle_; }
  bool Valid() const { return handle_ >= 0; }
  // A second descriptor of the same open file: it keeps the file's flock
  // for as long as it lives, whatever happens to this one.
  TFileHandle Duplicate() const;
  // Hands the descriptor over to the caller, who closes it.
  int Release() { return std::exchange(handle_, -1); }
  void Reset();

 private:
  int handle_ = -1;
};

// One file being written in a folder, read-write, with the given mode less
// the umask. It disappears when the object goes unless it was placed.
class TPendingFile {
 public:
  // The folder is a path ("" for the current folder), or a folder that the
  // caller keeps open for as long as this object lives. Raises EInOutError
  // "Cannot create a temporary file in FOLDER (reason)"
  // (ETemporaryFileError).
  TPendingFile(const std::string& folder, mode_t mode);
  TPendingFile(int folderHandle, const std::string& folderName, mode_t mode);
  ~TPendingFile();
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;

  int Handle() const { return file_.Get(); }

  // Gives the file the name (in its folder) unless something, even a
  // dangling link, already stands there: then false, and the file stays
  // pending. Raises ETemporaryFileError when the name cannot be given otherwise.
  bool PlaceNew(std::string_view name);
  // Puts the file in place of name, replacing a file that stands there, in
  // one step that readers never see half done. Raises
  // ETemporaryFileError; what
  // stood there is then as it was.
  void PlaceOver(std::string_view name);
  // A second descriptor of the file. Once the file is placed it is locked
  // (the lock a sweep tests), and this descriptor keeps it locked beyond
  // this object's life.
  TFileHandle Hold() const { return file_.Duplicate(); }
  // Makes the placing itself reach the disk.
  void SyncFolder() const;

 private:
  void Create(mode_t mode);
  bool CreateUnnamed(mode_t mode);
  void CreateNamed(mode_t mode);
  // Links the unnamed file under name; errno tells why not.
  bool LinkUnnamed(const std::string& name) const;
  void Lock();
  [[noreturn]] void Fail(const std::string& what, std::string_view name, int error) const;

  TFileHandle ownFolder_;
  int folder_ = -1;
  std::string folderName_;
  TFileHandle file_;
  std::string tempName_;  // the named form's name; empty while unnamed
  bool locked_ = false;
  bool placed_ = false;
};

// Deletes the temporary files of a folder that no live writer holds (what a
// killed writer left); answers their names. Files of any other name are never
// looked at. Never raises: what cannot be deleted stays.
std::vector<std::string> SweepTemporaryFiles(const std::string& folder);
std::vector<std::string> SweepTemporaryFiles(int folderHandle, const std::string& folderName);

// Takes an exclusive flock of the named file, without waiting, when the name
// still stands for the file so locked; an invalid handle otherwise (held by
// another, gone, or no regular file). For deciding about a leftover file
// while no one else can take it up.
TFileHandle LockIfUnheld(int folderHandle, const std::string& name);

// For tests: makes new temporary files take the named form even where the
// file system could give them none.
void SetUnnamedTemporaryFiles(bool allowed);

}  // namespace platform
