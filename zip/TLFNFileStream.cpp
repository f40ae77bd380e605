#include "zip/TLFNFileStream.h"

namespace zip {

static bool OpensForWriting(unsigned mode) {
  return (mode & 0xFF00) == fmCreate || (mode & 0x3) != 0;
}

TLFNFileStream::TLFNFileStream(const std::string& fileName, std::size_t bufferSize,
                               bool flushOnClose, unsigned mode)
    : FileStreamHolder(fileName, mode), TS_BufferStream(*fileStream, bufferSize) {
  SetFlushOnDestroy(flushOnClose && OpensForWriting(mode));
}

TLFNFileStream::TLFNFileStream(std::unique_ptr<TFileStream> justOpened, std::size_t bufferSize,
                               bool flushOnClose)
    : FileStreamHolder(std::move(justOpened)), TS_BufferStream(*fileStream, bufferSize, 0) {
  SetFlushOnDestroy(flushOnClose);
}

TLFNFileStream::~TLFNFileStream() {
  try {
    Close();
  } catch (const std::exception&) {
    // Reported to callers that use Close(); a destructor cannot.
  }
}

void TLFNFileStream::Close() {
  if (closed_) return;
  closed_ = true;
  // Each step runs even when an earlier one failed, so the file is always
  // closed; the first failure is the one reported.
  std::exception_ptr failure;
  try {
    FlushOrRaise();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure && Failed()) {
    // An earlier write failed without raising: its reason is still known.
    const std::string reason = LastErrorText();
    failure = std::make_exception_ptr(
        EWriteError(reason.empty() ? "Stream write error" : "Stream write error (" + reason + ")"));
  }
  if (!failure && FlushOnDestroy() && Written()) {
    try {
      fileStream->FlushToDisk();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  try {
    fileStream->Close();
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace zip
