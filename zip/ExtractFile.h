#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/TemporaryFiles.h"
#include "zip/ExtractPath.h"
#include "zip/TS_BufferStream.h"
#include "zip/TStream.h"

namespace zip {

// What an extracted file gets besides its bytes.
struct TExtractedFileInfo {
  std::time_t modified = 0;
  // Permission bits to give the file; none keeps the mode it was created with.
  std::optional<mode_t> permissions;
  bool readOnly = false;  // no one may write it
  // The owner of the file it replaces, kept where the system allows it.
  std::optional<std::pair<uid_t, gid_t>> owner;
};

// The attributes an entry's stored external attributes give an extracted
// file: the read-only bit of the low byte and, when the high 16 bits hold a
// mode, only its 0777 bits. A symbolic link's bits describe the link, not the
// regular file it is written as, so such an entry keeps the default mode.
TExtractedFileInfo AttributesOf(std::uint32_t externalAttributes);

// The output file of one entry. It is written as a temporary file in the
// target's folder (platform::TPendingFile) and takes the target's name in
// one step once its data has been checked, so the name never shows a
// half-written or damaged file and a file that stood there before stays as
// it was until then.
class TExtractFile {
 public:
  // Creates the temporary file in folder; raises EFCreateError when it
  // cannot. folderName names the folder in messages.
  TExtractFile(std::shared_ptr<const TTargetFolder> folder, const std::string& folderName,
               std::string name, std::size_t bufferSize, bool flushOnClose);
  // Removes the temporary file unless it was put in place.
  ~TExtractFile();
  TExtractFile(const TExtractFile&) = delete;
  TExtractFile& operator=(const TExtractFile&) = delete;

  TStream& Stream() { return *buffer_; }
  // Why the last write to the file failed, in the system's words.
  std::string WriteErrorText() const;
  // Writes out the data, sets the date and mode, and renames the file over
  // the target. Raises ECantWriteUCF when the data cannot be made safe, and
  // ETargetRefused when the file cannot take the target's name.
  void Commit(const TExtractedFileInfo& info);
  // Removes the temporary file.
  void Discard();

 private:
  class THandleFile;

  std::shared_ptr<const TTargetFolder> folder_;
  std::string name_;
  std::unique_ptr<platform::TPendingFile> pending_;
  std::unique_ptr<THandleFile> file_;
  std::unique_ptr<TS_BufferStream> buffer_;
  bool flushOnClose_ = false;
  bool done_ = false;
};

}  // namespace zip
