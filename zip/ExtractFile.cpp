#include "zip/ExtractFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zip/ZipExceptions.h"

namespace zip {

namespace {

constexpr std::uint32_t DosReadOnly = 0x01;
constexpr int TempAttempts = 100;

}  // namespace

TTempNameSource::TTempNameSource() {
  std::random_device device;
  std::seed_seq seed{device(), device(), device(), device()};
  random_.seed(seed);
}

std::string TTempNameSource::Next() {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = ".harnet-";
  for (int i = 0; i < 10; ++i) name += letters[random_() % (sizeof letters - 1)];
  return name + ".part";
}

TExtractedFileInfo AttributesOf(std::uint32_t externalAttributes) {
  TExtractedFileInfo info;
  const auto mode = static_cast<mode_t>(externalAttributes >> 16);
  if (mode != 0 && (mode & S_IFMT) != S_IFLNK) info.permissions = mode & 0777;
  info.readOnly = (externalAttributes & DosReadOnly) != 0;
  return info;
}

// The temporary file's descriptor as a stream (the class library's handle
// stream opens by name only).
class TExtractFile::THandleFile : public THandleStream {
 public:
  explicit THandleFile(int handle) : THandleStream(handle) {}
};

TExtractFile::TExtractFile(std::shared_ptr<const TTargetFolder> folder, std::string name,
                           TTempNameSource& names, std::size_t bufferSize, bool flushOnClose)
    : folder_(std::move(folder)), name_(std::move(name)), flushOnClose_(flushOnClose) {
  int handle = -1;
  for (int attempt = 0; attempt < TempAttempts && handle < 0; ++attempt) {
    tempName_ = names.Next();
    handle = ::openat(folder_->Handle(), tempName_.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (handle < 0 && errno != EEXIST) break;
  }
  if (handle < 0) {
    throw EFCreateError("Cannot create file " + name_ + " (" + std::strerror(errno) + ")");
  }
  file_ = std::make_unique<THandleFile>(handle);
  buffer_ = std::make_unique<TS_BufferStream>(*file_, bufferSize);
}

TExtractFile::~TExtractFile() {
  Discard();
}

void TExtractFile::Discard() {
  if (done_) return;
  done_ = true;
  buffer_.reset();
  file_.reset();
  ::unlinkat(folder_->Handle(), tempName_.c_str(), 0);
}

std::string TExtractFile::WriteErrorText() const {
  return file_ ? file_->LastErrorText() : std::string();
}

void TExtractFile::Commit(const TExtractedFileInfo& info) {
  try {
    if (!buffer_->FlushBuffer() || buffer_->Failed()) throw ECantWriteUCF(WriteErrorText());
    if (flushOnClose_) file_->FlushToDisk();
    const int handle = file_->Handle();
    const timespec times[2] = {{info.modified, 0}, {info.modified, 0}};
    ::futimens(handle, times);
    // Only a privileged run can give the file away; elsewhere it is the
    // runner's own file already.
    if (info.owner) (void)::fchown(handle, info.owner->first, info.owner->second);
    struct stat status {};
    if (::fstat(handle, &status) == 0) {
      mode_t mode = info.permissions.value_or(status.st_mode & 0777);
      if (info.readOnly) mode &= static_cast<mode_t>(~0222);
      if (mode != (status.st_mode & 0777)) ::fchmod(handle, mode);
    }
    buffer_.reset();
    file_->Close();
    file_.reset();
  } catch (const EStreamError&) {
    const std::string reason = WriteErrorText();
    Discard();
    throw ECantWriteUCF(reason);
  }
  if (::renameat(folder_->Handle(), tempName_.c_str(), folder_->Handle(), name_.c_str()) != 0) {
    const std::string reason = std::strerror(errno);
    Discard();
    throw ETargetRefused("Cannot create file " + name_ + " (" + reason + ")");
  }
  done_ = true;
}

}  // namespace zip
