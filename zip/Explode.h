#pragma once

#include <cstdint>

#include "zip/EntryInput.h"
#include "zip/EntryOutput.h"

namespace zip {

// Method 6, imploding: a sliding dictionary of 4 KB or 8 KB (general
// purpose bit 1) with two or three Shannon-Fano trees (bit 2: a literal
// tree, and matches of at least 3 bytes instead of 2). Produces exactly the
// entry's uncompressed size; a bad tree, an undefined code or data that ends
// early stops decoding and leaves the verdict to the CRC. A distance before
// the start of the output reads zeros, as PKZIP's compressor assumed.
void Explode(TEntryInput& input, TEntryOutput& output, std::uint16_t generalFlags,
             std::uint32_t compressedSize);

}  // namespace zip
