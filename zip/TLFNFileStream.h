#pragma once

#include <exception>
#include <memory>
#include <string>

#include "zip/TS_BufferStream.h"

namespace zip {

namespace detail {
// Holds the file stream so that it exists before the buffered stream over
// it is built and is closed after it.
struct FileStreamHolder {
  FileStreamHolder(const std::string& fileName, unsigned mode)
      : fileStream(std::make_unique<TFileStream>(fileName, mode)) {}
  explicit FileStreamHolder(std::unique_ptr<TFileStream> file) : fileStream(std::move(file)) {}
  std::unique_ptr<TFileStream> fileStream;
};
}  // namespace detail

// A buffered stream on a named file that it opens and owns. The zip
// components open archives, temporary archives and extracted files this way
// with an 8192-byte buffer.
//
// Writers finish with Close(): it writes out the buffer, forces the data to
// disk when asked to, and closes the file, raising EWriteError when any of
// that fails or when an earlier write failed. The destructor does the same
// for a stream that was not closed but has to swallow errors, so it must
// not be relied upon to report them.
class TLFNFileStream : private detail::FileStreamHolder, public TS_BufferStream {
 public:
  // Open failures raise EFOpenError / EFCreateError; no stream remains.
  TLFNFileStream(const std::string& fileName, std::size_t bufferSize, bool flushOnClose,
                 unsigned mode);
  // Reads or writes a file the caller has just opened (its position still
  // at the start), without asking the system where it stands.
  TLFNFileStream(std::unique_ptr<TFileStream> justOpened, std::size_t bufferSize,
                 bool flushOnClose = false);
  ~TLFNFileStream() override;

  std::string ClassName() const override { return "TLFNFileStream"; }
  int GetHandle() const { return fileStream->Handle(); }
  const std::string& FileName() const { return fileStream->FileName(); }
  void Close();

 private:
  bool closed_ = false;
};

}  // namespace zip
