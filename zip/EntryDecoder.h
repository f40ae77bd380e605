#pragma once

#include <cstdint>

#include "zip/EntryInput.h"
#include "zip/EntryOutput.h"
#include "zip/Inflate.h"

namespace zip {

enum class TDecodeOutcome {
  Decoded,        // the decoder ran; the CRC says whether the output is right
  Damaged,        // the inflater stopped on data it cannot decode, or that end too soon
  UnknownMethod,  // a method this engine does not have: no output
  OutOfMemory     // the inflate tables could not be allocated
};

// Method 0: the data as it stands, in pieces of up to 32 KB.
void UnStore(TEntryInput& input, TEntryOutput& output);

// Decodes one entry with the decoder of its method. Kept for a whole run so
// that the inflater is set up once.
class TEntryDecoder {
 public:
  // compressedSize is the entry's data after any encryption header.
  TDecodeOutcome Decode(std::uint16_t method, std::uint16_t generalFlags,
                        std::uint32_t compressedSize, TEntryInput& input, TEntryOutput& output);

  // Whether Decode knows the method.
  static bool HasMethod(std::uint16_t method);

 private:
  TInflater inflater_;
};

}  // namespace zip
