/*
 * Sets up a TEntryInput whose read callback copies from the entry's dataOffset onward. For an
 * entry whose flags have bit 0 set, it first takes the 12-byte encryption header and checks the
 * password. It then runs a TEntryDecoder into a memory sink, and returns the outcome, the output
 * CRC and the bytes.
 */
#pragma once

// Decodes one entry of an archive held in memory with the engine's decoders
// and nothing else, so that decoder faults show apart from the reader's.

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "RawZip.h"
#include "zip/EntryDecoder.h"
#include "zip/ZipCipher.h"

namespace decodehelper {

struct Decoded {
  zip::TDecodeOutcome outcome = zip::TDecodeOutcome::Decoded;
  std::uint32_t crc = 0;
  std::string bytes;
  bool passwordAccepted = true;
};

inline Decoded Decode(const std::string& archive, const rawzip::Entry& e,
                      const std::string& password = {}) {
  std::size_t at = e.dataOffset;
  auto read = [&](std::uint8_t* into, std::size_t count) {
    // Yields 0 when at is at or past the archive's end, and otherwise at most what remains, so an
    // archive cut inside the entry shows up as short reads.
    const std::size_t n = at >= archive.size() ? 0 : std::min(count, archive.size() - at);
    std::memcpy(into, archive.data() + at, n);
    at += n;
    return n;
  };
  zip::TEntryInput input(read, nullptr);
  zip::TEntryOutput output;
  Decoded result;
  zip::TZipCipher cipher;
  std::uint32_t size = e.compressedSize;
  zip::TZipCipher* keys = nullptr;
  if (e.flags & 1) {
    std::uint8_t header[12];
    // The 12 header bytes count toward compressedSize, so the decoder is given only what follows
    // them.
    if (read(header, 12) < 12 || size < 12) throw std::runtime_error("short encryption header");
    size -= 12;
    // With flag 8 (data descriptor) the header's check byte is compared with bits 8 to 15 of
    // dosDateTime, and otherwise with the CRC's top byte, as the ZIP format defines.
    const std::uint8_t check = (e.flags & 8) ? static_cast<std::uint8_t>(e.dosDateTime >> 8)
                                             : static_cast<std::uint8_t>(e.crc >> 24);
    // Only recorded: decoding still runs with these keys, so a wrong password still gives bytes
    // and a CRC for the caller to judge.
    result.passwordAccepted = cipher.CheckEncryptionHeader(password, std::span(header)) == check;
    keys = &cipher;
  }
  input.Begin(size, keys);
  result.bytes.clear();
  output.Sink = [&](const std::uint8_t* bytes, std::size_t count) {
    result.bytes.append(reinterpret_cast<const char*>(bytes), count);
    return count;
  };
  // The entry's uncompressed size is passed as both limits of the memory target.
  output.Begin(zip::TOutputTarget::Memory, e.uncompressedSize, e.uncompressedSize);
  zip::TEntryDecoder decoder;
  result.outcome = decoder.Decode(e.method, e.flags, size, input, output);
  result.crc = output.Crc();
  return result;
}

}  // namespace decodehelper
