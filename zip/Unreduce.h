#pragma once

#include <cstdint>

#include "zip/EntryInput.h"
#include "zip/EntryOutput.h"

namespace zip {

// Methods 2 to 5, reducing with compression factor 1 to 4: bytes chosen
// through 256 follower sets, then expanded where the byte 0x90 introduces a
// (length, distance) pair, until the entry's uncompressed size is produced.
// Data that ends early or an index outside its follower set is damaged data:
// decoding stops and the CRC judges the entry. A distance before the start
// of the output reads zeros, as PKZIP's compressor assumed.
void Unreduce(TEntryInput& input, TEntryOutput& output, int factor);

}  // namespace zip
