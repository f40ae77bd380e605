/*
 * Writes one entry's bytes to a temporary file in the target folder and gives it its date, owner
 * and mode. It then renames it over the target in one step. Any failure discards the temporary
 * file before raising.
 */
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

}  // namespace

TExtractedFileInfo AttributesOf(std::uint32_t externalAttributes) {
  TExtractedFileInfo info;
  const auto mode = static_cast<mode_t>(externalAttributes >> 16);
  // Example: 0x81A40000 holds mode 0100644, a regular file, so permissions become 0644.
  if (mode != 0 && (mode & S_IFMT) != S_IFLNK) info.permissions = mode & 0777;
  info.readOnly = (externalAttributes & DosReadOnly) != 0;
  return info;
}

// The temporary file's descriptor as a stream (the class library's handle
// stream opens by name only). The temporary file keeps the descriptor: it
// is needed to put the file in place.
class TExtractFile::THandleFile : public THandleStream {
 public:
  explicit THandleFile(int handle) : THandleStream(handle) {}
  // Detach leaves the descriptor open for pending_.
  ~THandleFile() override { Detach(); }
};

TExtractFile::TExtractFile(std::shared_ptr<const TTargetFolder> folder,
                           const std::string& folderName, std::string name, std::size_t bufferSize,
                           bool flushOnClose)
    : folder_(std::move(folder)), name_(std::move(name)), flushOnClose_(flushOnClose) {
  try {
    pending_ = std::make_unique<platform::TPendingFile>(folder_->Handle(), folderName, 0666);
  } catch (const platform::ETemporaryFileError& error) {
    throw EFCreateError("Cannot create file " + name_ + " (" + std::strerror(error.Error()) + ")");
  }
  file_ = std::make_unique<THandleFile>(pending_->Handle());
  buffer_ = std::make_unique<TS_BufferStream>(*file_, bufferSize);
}

TExtractFile::~TExtractFile() {
  Discard();
}

void TExtractFile::Discard() {
  if (done_) return;
  done_ = true;
  // Reset in this order because buffer_ refers to file_, which uses pending_'s descriptor.
  buffer_.reset();
  file_.reset();
  pending_.reset();
}

std::string TExtractFile::WriteErrorText() const {
  return file_ ? file_->LastErrorText() : std::string();
}

void TExtractFile::Commit(const TExtractedFileInfo& info) {
  try {
    if (!buffer_->FlushBuffer() || buffer_->Failed()) throw ECantWriteUCF(WriteErrorText());
    if (flushOnClose_) file_->FlushToDisk();
    const int handle = file_->Handle();
    // Both access and modification time become the entry's time, with zero nanoseconds.
    const timespec times[2] = {{info.modified, 0}, {info.modified, 0}};
    ::futimens(handle, times);
    // Only a privileged run can give the file away; elsewhere it is the
    // runner's own file already.
    if (info.owner) (void)::fchown(handle, info.owner->first, info.owner->second);
    struct stat status {};
    if (::fstat(handle, &status) == 0) {
      mode_t mode = info.permissions.value_or(status.st_mode & 0777);
      // Clears every write bit: 0644 becomes 0444.
      if (info.readOnly) mode &= static_cast<mode_t>(~0222);
      if (mode != (status.st_mode & 0777)) ::fchmod(handle, mode);
    }
    buffer_.reset();
    file_.reset();
  } catch (const EStreamError&) {
    // Taken before Discard, which resets file_ and would leave the text empty.
    const std::string reason = WriteErrorText();
    Discard();
    throw ECantWriteUCF(reason);
  }
  try {
    pending_->PlaceOver(name_);
  } catch (const platform::ETemporaryFileError& error) {
    Discard();
    throw ETargetRefused("Cannot create file " + name_ + " (" + std::strerror(error.Error()) + ")");
  }
  pending_.reset();
  // Makes the destructor's Discard do nothing.
  done_ = true;
}

}  // namespace zip
