#pragma once

#include "zip/EntryInput.h"
#include "zip/EntryOutput.h"

namespace zip {

// Method 1, shrinking: LZW with codes of 9 to 13 bits, widened only on the
// compressor's request (256, 1) and partially cleared on request (256, 2).
// Decoding stops when the compressed data ends; an undefined code or a
// request to widen beyond 13 bits is damaged data and stops it too, leaving
// the verdict to the CRC.
void Unshrink(TEntryInput& input, TEntryOutput& output);

}  // namespace zip
