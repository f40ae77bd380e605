/*
 * Picks the decoder for an entry's method number and turns how it ends into a TDecodeOutcome;
 * methods 1 to 6 are followed by a flush of whatever output they left buffered.
 */
#include "zip/EntryDecoder.h"

#include "zip/Explode.h"
#include "zip/Unreduce.h"
#include "zip/Unshrink.h"

namespace zip {

void UnStore(TEntryInput& input, TEntryOutput& output) {
  while (const std::size_t got = input.ReadPiece({output.FreeSpace(), output.FreeCount()})) {
    output.Commit(got);
  }
  output.FlushOutput();
}

bool TEntryDecoder::HasMethod(std::uint16_t method) {
  // Method 7 and anything above 8 are refused.
  return method <= 6 || method == 8;
}

TDecodeOutcome TEntryDecoder::Decode(std::uint16_t method, std::uint16_t generalFlags,
                                     std::uint32_t compressedSize, TEntryInput& input,
                                     TEntryOutput& output) {
  switch (method) {
    case 0:
      UnStore(input, output);
      break;
    case 1:
      Unshrink(input, output);
      output.FlushOutput();
      break;
    case 2:
    case 3:
    case 4:
    case 5:
      // Methods 2 to 5 pass 1 to 4: method 4 gives Unreduce a 3.
      Unreduce(input, output, method - 1);
      output.FlushOutput();
      break;
    case 6:
      Explode(input, output, generalFlags, compressedSize);
      output.FlushOutput();
      break;
    case 8:
      switch (inflater_.Inflate(input, output)) {
        case TInflateResult::OutOfMemory:
          return TDecodeOutcome::OutOfMemory;
        case TInflateResult::Stopped:
          // A stopped inflater counts as damaged data, not as a failure of the engine.
          return TDecodeOutcome::Damaged;
        case TInflateResult::Done:
          break;
      }
      break;
    default:
      return TDecodeOutcome::UnknownMethod;
  }
  return TDecodeOutcome::Decoded;
}

}  // namespace zip
