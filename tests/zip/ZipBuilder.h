#pragma once

// Writes small archives byte by byte, with whatever names, hosts,
// attributes and CRCs a test needs (the zip writer only stores what it finds
// on disk), as one file or split into parts of a fixed size, the way a
// multi-part archive numbers its disks.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zipbuilder {

struct Entry {
  Entry(std::string storedName, std::string contents, std::uint8_t hostSystem = 3,
        std::uint32_t attributes = 0100644u << 16, std::uint32_t dos = 0x5A8C6000)
      : name(std::move(storedName)),
        data(std::move(contents)),
        host(hostSystem),
        externalAttributes(attributes),
        dosDateTime(dos) {}
  std::string name;  // stored bytes, "/" or "\" as the test wants
  std::string data;
  std::uint8_t host = 3;  // 3 Unix, 0 MS-DOS
  std::uint32_t externalAttributes = 0100644u << 16;
  std::uint32_t dosDateTime = 0x5A8C6000;  // 12 Apr 2025 12:00:00
  bool deflate = false;
  bool damageCrc = false;        // store a CRC the data does not have
  std::int64_t statedSize = -1;  // the uncompressed size the headers give; -1: the data's own
  std::string comment;
};

inline std::string Le16(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
inline std::string Le32(std::uint32_t v) {
  return Le16(v & 0xFFFF) + Le16(v >> 16);
}

// The CRC-32 of data by zlib, beside the zip component's own.
inline std::uint32_t Crc32(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Raw deflate data, as an entry stores it.
inline std::string Deflated(const std::string& data, int level = 6) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The archive's bytes split into parts of partSize bytes (0: one part).
// Offsets and disk numbers in the headers are those of the parts.
inline std::vector<std::string> Build(const std::vector<Entry>& entries, std::size_t partSize = 0,
                                      const std::string& archiveComment = {}) {
  std::string all;
  auto where = [&](std::size_t at) {
    return partSize == 0 ? std::pair<std::size_t, std::size_t>{0, at}
                         : std::pair<std::size_t, std::size_t>{at / partSize, at % partSize};
  };
  std::string central;
  for (const Entry& e : entries) {
    const std::string packed = e.deflate ? Deflated(e.data) : e.data;
    std::uint32_t crc = Crc32(e.data);
    if (e.damageCrc) crc ^= 0x5A5A5A5A;
    const auto [disk, offset] = where(all.size());
    const std::string method = Le16(e.deflate ? 8 : 0);
    const std::string common =
        Le16(0) + method + Le32(e.dosDateTime) + Le32(crc) +
        Le32(static_cast<std::uint32_t>(packed.size())) +
        Le32(static_cast<std::uint32_t>(e.statedSize >= 0 ? static_cast<std::size_t>(e.statedSize)
                                                          : e.data.size())) +
        Le16(static_cast<std::uint32_t>(e.name.size()));
    all += "PK\x03\x04" + Le16(20) + common + Le16(0) + e.name + packed;
    central += "PK\x01\x02" + Le16(e.host << 8 | 20) + Le16(20) + common + Le16(0) +
               Le16(static_cast<std::uint32_t>(e.comment.size())) +
               Le16(static_cast<std::uint32_t>(disk)) + Le16(0) + Le32(e.externalAttributes) +
               Le32(static_cast<std::uint32_t>(offset)) + e.name + e.comment;
  }
  const auto [cdDisk, cdOffset] = where(all.size());
  all += central;
  // The end record stays whole on the last part, however long that makes it.
  const std::size_t lastDisk = where(all.size()).first;
  const std::string end = "PK\x05\x06" + Le16(static_cast<std::uint32_t>(lastDisk)) +
                          Le16(static_cast<std::uint32_t>(cdDisk)) +
                          Le16(static_cast<std::uint32_t>(entries.size())) +
                          Le16(static_cast<std::uint32_t>(entries.size())) +
                          Le32(static_cast<std::uint32_t>(central.size())) +
                          Le32(static_cast<std::uint32_t>(cdOffset)) +
                          Le16(static_cast<std::uint32_t>(archiveComment.size())) + archiveComment;
  std::vector<std::string> parts(lastDisk + 1);
  for (std::size_t disk = 0; disk <= lastDisk; ++disk) {
    parts[disk] = partSize == 0 ? all : all.substr(std::min(all.size(), disk * partSize), partSize);
  }
  parts.back() += end;
  return parts;
}

inline void Save(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes a one-part archive.
inline void Write(const std::filesystem::path& path, const std::vector<Entry>& entries) {
  Save(path, Build(entries).front());
}

// An archive of count stored entries that share one stream: each entry's
// data run from the end of its own local header to the end of shared, so
// that every entry quotes the local headers of those after it. Read as
// separate files, the bytes come out about count * count / 2 times. Every
// entry's CRC is right.
inline std::string QuotedChain(int count, const std::string& shared) {
  auto nameOf = [](int i) { return "q" + std::to_string(i) + ".txt"; };
  std::vector<std::string> headers(static_cast<std::size_t>(count));
  std::vector<std::uint32_t> crcs(headers.size());
  std::vector<std::uint32_t> sizes(headers.size());
  // From the last entry back: an entry's data hold the headers after it.
  std::string tail = shared;
  for (int i = count - 1; i >= 0; --i) {
    const auto at = static_cast<std::size_t>(i);
    const std::string name = nameOf(i);
    crcs[at] = Crc32(tail);
    sizes[at] = static_cast<std::uint32_t>(tail.size());
    headers[at] = "PK\x03\x04" + Le16(20) + Le16(0) + Le16(0) + Le32(0x5A8C6000) + Le32(crcs[at]) +
                  Le32(sizes[at]) + Le32(sizes[at]) +
                  Le16(static_cast<std::uint32_t>(name.size())) + Le16(0) + name;
    tail = headers[at] + tail;
  }
  std::string central;
  std::size_t offset = 0;
  for (int i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    const std::string name = nameOf(i);
    central += "PK\x01\x02" + Le16(3u << 8 | 20) + Le16(20) + Le16(0) + Le16(0) + Le32(0x5A8C6000) +
               Le32(crcs[at]) + Le32(sizes[at]) + Le32(sizes[at]) +
               Le16(static_cast<std::uint32_t>(name.size())) + Le16(0) + Le16(0) + Le16(0) +
               Le16(0) + Le32(0100644u << 16) + Le32(static_cast<std::uint32_t>(offset)) + name;
    offset += headers[at].size();
  }
  const std::string& all = tail;
  return all + central + "PK\x05\x06" + Le16(0) + Le16(0) +
         Le16(static_cast<std::uint32_t>(count)) + Le16(static_cast<std::uint32_t>(count)) +
         Le32(static_cast<std::uint32_t>(central.size())) +
         Le32(static_cast<std::uint32_t>(all.size())) + Le16(0);
}

}  // namespace zipbuilder
