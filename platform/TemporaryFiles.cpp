#include "platform/TemporaryFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "platform/Exception.h"

namespace platform {

namespace {

constexpr std::string_view kPrefix = ".harnet-";
constexpr std::string_view kSuffix = ".part";
constexpr std::size_t kRandomLength = 10;
constexpr int kNameAttempts = 100;

std::atomic<bool> unnamedAllowed{true};

bool IsLetterOrDigit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A new candidate name. The generator is seeded once per thread from the
// system's random source, which costs more than writing a small file.
std::string NewTemporaryName() {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  std::string name(kPrefix);
  for (std::size_t i = 0; i < kRandomLength; ++i) name += letters[random() % (sizeof letters - 1)];
  name += kSuffix;
  return name;
}

// An unnamed file is given its name through its entry in /proc, which lets
// any user link a file it has open; without /proc only the named form works.
bool ProcAvailable() {
  static const bool available = ::access("/proc/self/fd", X_OK) == 0;
  return available;
}

// The file system cannot make unnamed files (or the kernel does not know them).
bool UnnamedUnsupported(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Whether name in folder still stands for the open file.
bool SameFile(int handle, int folder, const std::string& name) {
  struct stat open {};
  struct stat named {};
  return ::fstat(handle, &open) == 0 &&
         ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool NameTaken(int folder, std::string_view name) {
  struct stat info {};
  return ::fstatat(folder, std::string(name).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string Described(const std::string& folderName) {
  return folderName.empty() ? std::string(".") : folderName;
}

}  // namespace

bool IsTemporaryName(std::string_view leaf) {
  if (leaf.size() != kPrefix.size() + kRandomLength + kSuffix.size()) return false;
  if (!leaf.starts_with(kPrefix) || !leaf.ends_with(kSuffix)) return false;
  for (const char c : leaf.substr(kPrefix.size(), kRandomLength))
    if (!IsLetterOrDigit(c)) return false;
  return true;
}

// ---------------------------------------------------------------------------
// TFileHandle

TFileHandle::~TFileHandle() {
  Reset();
}

TFileHandle::TFileHandle(TFileHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)) {}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
  if (this != &other) {
    Reset();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

TFileHandle TFileHandle::Duplicate() const {
  return TFileHandle(handle_ < 0 ? -1 : ::fcntl(handle_, F_DUPFD_CLOEXEC, 0));
}

void TFileHandle::Reset() {
  if (handle_ >= 0) ::close(handle_);
  handle_ = -1;
}

// ---------------------------------------------------------------------------
// TPendingFile

TPendingFile::TPendingFile(const std::string& folder, mode_t mode) : folderName_(folder) {
  const std::string path = folder.empty() ? std::string(".") : folder;
  ownFolder_ = TFileHandle(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!ownFolder_.Valid()) Fail("Cannot create a temporary file in", folder, errno);
  folder_ = ownFolder_.Get();
  Create(mode);
}

TPendingFile::TPendingFile(int folderHandle, const std::string& folderName, mode_t mode)
    : folder_(folderHandle), folderName_(folderName) {
  Create(mode);
}

TPendingFile::~TPendingFile() {
  if (!placed_ && !tempName_.empty()) ::unlinkat(folder_, tempName_.c_str(), 0);
}

void TPendingFile::Fail(const std::string& what, std::string_view name, int error) const {
  throw ETemporaryFileError(what + " " + std::string(name) + " (" + std::strerror(error) + ")",
                            error);
}

void TPendingFile::Create(mode_t mode) {
  if (!CreateUnnamed(mode)) CreateNamed(mode);
}

bool TPendingFile::CreateUnnamed(mode_t mode) {
  if (!unnamedAllowed.load(std::memory_order_relaxed) || !ProcAvailable()) return false;
  file_ = TFileHandle(::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
  if (file_.Valid()) return true;
  if (UnnamedUnsupported(errno)) return false;
  Fail("Cannot create a temporary file in", Described(folderName_), errno);
}

void TPendingFile::CreateNamed(mode_t mode) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string name = NewTemporaryName();
    TFileHandle file(
        ::openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.Valid()) {
      if (errno == EEXIST) continue;
      Fail("Cannot create a temporary file in", Described(folderName_), errno);
    }
    // A sweep may take the new file for a stale one in the instant before
    // it is locked; it is then made again under another name.
    if (::flock(file.Get(), LOCK_EX) == 0 && SameFile(file.Get(), folder_, name)) {
      file_ = std::move(file);
      tempName_ = std::move(name);
      locked_ = true;
      return;
    }
  }
  Fail("Cannot create a temporary file in", Described(folderName_), EEXIST);
}

void TPendingFile::Lock() {
  // Nothing else can have an unnamed file open, so this never waits.
  if (!locked_ && ::flock(file_.Get(), LOCK_EX) == 0) locked_ = true;
}

bool TPendingFile::LinkUnnamed(const std::string& name) const {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", file_.Get());
  return ::linkat(AT_FDCWD, path, folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool TPendingFile::PlaceNew(std::string_view name) {
  const std::string target(name);
  if (tempName_.empty()) {
    // Locked before it has a name, so that no sweep ever finds it unheld.
    Lock();
    if (LinkUnnamed(target)) {
      placed_ = true;
      return true;
    }
    if (errno == EEXIST) return false;
    Fail("Cannot create file", target, errno);
  }
  if (::renameat2(folder_, tempName_.c_str(), folder_, target.c_str(), RENAME_NOREPLACE) == 0) {
    placed_ = true;
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EINVAL && errno != ENOSYS) Fail("Cannot create file", target, errno);
  // No renaming without replacing here: a hard link refuses a taken name
  // just as well.
  if (::linkat(folder_, tempName_.c_str(), folder_, target.c_str(), 0) == 0) {
    ::unlinkat(folder_, tempName_.c_str(), 0);
    placed_ = true;
    return true;
  }
  if (errno == EEXIST) return false;
  if (errno != EPERM && errno != EOPNOTSUPP) Fail("Cannot create file", target, errno);
  // Neither: the name was free a moment ago, which is as sure as this file
  // system allows.
  if (NameTaken(folder_, target)) return false;
  if (::renameat(folder_, tempName_.c_str(), folder_, target.c_str()) != 0)
    Fail("Cannot create file", target, errno);
  placed_ = true;
  return true;
}

void TPendingFile::PlaceOver(std::string_view name) {
  const std::string target(name);
  if (tempName_.empty()) {
    // A name that is free takes the file at once.
    if (LinkUnnamed(target)) {
      placed_ = true;
      return;
    }
    if (errno != EEXIST) Fail("Cannot create file", target, errno);
    // Replacing needs a name to rename from: the file passes under a
    // temporary name, held all the while.
    Lock();
    for (int attempt = 0; tempName_.empty(); ++attempt) {
      std::string candidate = NewTemporaryName();
      if (LinkUnnamed(candidate)) {
        tempName_ = std::move(candidate);
      } else if (errno != EEXIST || attempt >= kNameAttempts) {
        Fail("Cannot replace", target, errno);
      }
    }
  }
  if (::renameat(folder_, tempName_.c_str(), folder_, target.c_str()) != 0)
    Fail("Cannot replace", target, errno);
  placed_ = true;
}

void TPendingFile::SyncFolder() const {
  ::fsync(folder_);
}

// ---------------------------------------------------------------------------
// Sweeping

TFileHandle LockIfUnheld(int folderHandle, const std::string& name) {
  TFileHandle file(
      ::openat(folderHandle, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.Valid()) return {};
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
  if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) return {};
  if (!SameFile(file.Get(), folderHandle, name)) return {};
  return file;
}

std::vector<std::string> SweepTemporaryFiles(int folderHandle, const std::string& folderName) {
  std::vector<std::string> deleted;
  const int listing = ::openat(folderHandle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return deleted;
  DIR* directory = ::fdopendir(listing);
  if (directory == nullptr) {
    ::close(listing);
    return deleted;
  }
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(directory))
    if (IsTemporaryName(entry->d_name)) candidates.emplace_back(entry->d_name);
  ::closedir(directory);

  const std::string prefix =
      folderName.empty() || folderName.back() == '/' ? folderName : folderName + "/";
  for (const std::string& name : candidates) {
    // The lock is kept while deleting, so that no writer takes the file up
    // in between.
    const TFileHandle held = LockIfUnheld(folderHandle, name);
    if (held.Valid() && ::unlinkat(folderHandle, name.c_str(), 0) == 0)
      deleted.push_back(prefix + name);
  }
  return deleted;
}

std::vector<std::string> SweepTemporaryFiles(const std::string& folder) {
  const TFileHandle handle(
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!handle.Valid()) return {};
  return SweepTemporaryFiles(handle.Get(), folder);
}

void SetUnnamedTemporaryFiles(bool allowed) {
  unnamedAllowed.store(allowed, std::memory_order_relaxed);
}

}  // namespace platform
