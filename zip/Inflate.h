#pragma once

#include <memory>

#include "zip/EntryInput.h"
#include "zip/EntryOutput.h"

namespace zip {

// How a deflated entry ended.
enum class TInflateResult {
  Done,        // the last block was decoded
  Stopped,     // damaged or cut data, or an output failure: decoding stopped
  OutOfMemory  // zlib could not get memory for its tables
};

// Method 8: raw deflate (RFC 1951) through zlib's inflate with a 32 KB
// window. One inflater serves every entry of a run.
class TInflater {
 public:
  TInflater();
  ~TInflater();
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;

  // Decodes the entry. Any failure other than a cancel request stops
  // decoding at once without writing what is still waiting, so that the
  // CRC verdict judges the entry; a cancel request (EUserCanceled) passes.
  TInflateResult Inflate(TEntryInput& input, TEntryOutput& output);

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
};

}  // namespace zip
