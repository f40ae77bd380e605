#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zip/DeflatePool.h"

namespace zip {

// A large file opened once for the blocks the pool reads of it ahead of its
// turn. The handle is closed when the last block is done with it.
class TStreamSource {
 public:
  // The file when it opens and is a plain file; null otherwise (the writer
  // then finds out why when the file's turn comes).
  static std::shared_ptr<const TStreamSource> Open(const std::string& name);
  ~TStreamSource();
  TStreamSource(const TStreamSource&) = delete;
  TStreamSource& operator=(const TStreamSource&) = delete;

  int Handle() const { return handle_; }
  // The file as it was opened: its blocks cover this size.
  const struct stat& Opened() const { return opened_; }

 private:
  TStreamSource(int handle, const struct stat& opened) : handle_(handle), opened_(opened) {}
  int handle_;
  struct stat opened_;
};

// One block of a large file: its bytes from offset on, deflated with the
// 32 KiB before them as the dictionary (TDeflateStep::CompressBlock), or
// kept as they are for a stored entry. The blocks of a file, one after the
// other, make one raw deflate stream.
struct TBlockRequest {
  std::string name;  // of the file, for what is reported of it
  std::shared_ptr<const TStreamSource> source;
  std::int64_t offset = 0;
  std::size_t length = 0;
  bool last = false;  // ends the stream
  bool store = false;
};

struct TPreparedBlock {
  enum Outcome : std::uint8_t {
    Read,     // the block's bytes were all there
    Changed,  // the file ended early: it changed since it was opened
    Failed,   // reading failed; error says why
  };
  Outcome outcome = Failed;
  std::string error;
  std::uint32_t crc = 0;  // final CRC-32 of the block's bytes
  int dataType = 2;       // as TDeflateStep reports it
  std::vector<std::uint8_t> data;
};

// Runs on a worker of pool. Never raises.
TPreparedBlock PrepareBlock(const TBlockRequest& request, TWorkerSpace& space,
                            const TDeflatePool& pool);

}  // namespace zip
