#pragma once

// A minimal reading of an archive's central directory, independent of the
// reader component, so that the decoders can be tested on the raw data of
// real archives.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace rawzip {

struct Entry {
  std::string name;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint32_t localOffset = 0;
  std::uint32_t dosDateTime = 0;
  std::size_t dataOffset = 0;  // first byte after the local header
};

inline std::uint16_t U16(const std::string& s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) |
                                    static_cast<std::uint8_t>(s[at + 1]) << 8);
}
inline std::uint32_t U32(const std::string& s, std::size_t at) {
  return U16(s, at) | static_cast<std::uint32_t>(U16(s, at + 2)) << 16;
}

// The entries of a well-formed one-part archive; empty when it is not one.
inline std::vector<Entry> ReadEntries(const std::string& archive) {
  std::vector<Entry> entries;
  if (archive.size() < 22) return entries;
  std::size_t end = archive.size() - 22;
  while (end > 0 && archive.compare(end, 4, "PK\x05\x06") != 0) --end;
  if (archive.compare(end, 4, "PK\x05\x06") != 0) return entries;
  const std::uint16_t count = U16(archive, end + 10);
  std::size_t at = U32(archive, end + 16);
  for (unsigned i = 0; i < count && at + 46 <= archive.size(); ++i) {
    if (archive.compare(at, 4, "PK\x01\x02") != 0) break;
    Entry e;
    e.flags = U16(archive, at + 8);
    e.method = U16(archive, at + 10);
    e.dosDateTime = U32(archive, at + 12);
    e.crc = U32(archive, at + 16);
    e.compressedSize = U32(archive, at + 20);
    e.uncompressedSize = U32(archive, at + 24);
    const std::uint16_t nameLength = U16(archive, at + 28);
    const std::size_t skip = nameLength + U16(archive, at + 30) + U16(archive, at + 32);
    e.localOffset = U32(archive, at + 42);
    e.name = archive.substr(at + 46, nameLength);
    if (e.localOffset + 30 <= archive.size()) {
      e.dataOffset =
          e.localOffset + 30 + U16(archive, e.localOffset + 26) + U16(archive, e.localOffset + 28);
    }
    entries.push_back(e);
    at += 46 + skip;
  }
  return entries;
}

}  // namespace rawzip
