/*
 * Tests the engine's parts below the archive reader: CRC-32 against known values, ZipCrypto round
 * trips, and the decoders. The decoders run on public fixture entries through decodehelper::Decode
 * and on hand-made streams through DecodeBytes, which BitWriter fills least significant bit first.
 * Further tests check that cancelling from the input's second callback reaches the caller. Last,
 * TEntryOutput's 32 KiB blocks, its size limit and short sink writes are checked.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "DecodeHelper.h"
#include "RawZip.h"
#include "ZipBuilder.h"
#include "support/TestSupport.h"
#include "zip/ZipCipher.h"
#include "zip/ZipCrc.h"
#include "zip/ZipExceptions.h"

namespace {

namespace fs = std::filesystem;
using zip::TDecodeOutcome;

// Runs the buffer path: start at CrcInitial, update over all bytes, then CrcFinal.
std::uint32_t Crc(std::string_view text) {
  return zip::CrcFinal(zip::UpdateCrcBuffer(
      zip::CrcInitial, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
}

TEST(ZipCrc, KnownValuesAndByteStepsAgree) {
  struct Case {
    std::string text;
    std::uint32_t crc;
  };
  const std::vector<Case> cases = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Crc(c.text), c.crc) << c.text;
    // The byte-at-a-time path, with the byte first and the register second, must reach the same
    // final value as the buffer path for each text.
    std::uint32_t reg = zip::CrcInitial;
    for (const char ch : c.text) reg = zip::UpdateCrcByte(static_cast<std::uint8_t>(ch), reg);
    EXPECT_EQ(zip::CrcFinal(reg), c.crc) << c.text;
  }
}

TEST(ZipCipher, EncryptedBytesDecryptWithTheSamePasswordOnly) {
  std::string plain(1000, '\0');
  // i * 7 is stored modulo 256, so the pattern repeats every 256 bytes; i = 37 gives 259, stored
  // as 3.
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 7);
  std::vector<std::uint8_t> data(plain.begin(), plain.end());
  zip::TZipCipher writer;
  writer.InitCipherKeys("secret");
  writer.EncryptBuffer(data);
  EXPECT_NE(std::string(data.begin(), data.end()), plain);

  auto decrypt = [&](const std::string& password) {
    // Each attempt decrypts its own copy, because DecryptBuffer changes the vector it is given.
    std::vector<std::uint8_t> copy = data;
    zip::TZipCipher reader;
    reader.InitCipherKeys(password);
    reader.DecryptBuffer(copy);
    return std::string(copy.begin(), copy.end());
  };
  EXPECT_EQ(decrypt("secret"), plain);
  // Differs only in case, so a match here would mean the keys ignore case.
  EXPECT_NE(decrypt("Secret"), plain);
  EXPECT_NE(decrypt(""), plain);
}

// Every entry of the public archives in a method this engine has decodes to
// its stored CRC and size. Reduced entries have no other check: Debian's
// unzip cannot decode them.
TEST(EntryDecoders, FixtureEntriesDecodeToTheirStoredCrc) {
  const auto dir = testsupport::ZipFixturesDir();
  if (!dir) GTEST_SKIP() << "public ZIP fixtures not found (../shared/fixtures/zip)";
  const std::vector<std::string> archives = {
      "commons-compress/SHRUNK.ZIP",
      "commons-compress/imploding-4Kdict-2trees.zip",
      "commons-compress/imploding-8Kdict-3trees.zip",
      "commons-compress/lorem-ipsum-implode.zip",
      "commons-compress/moby-imploded.zip",
      "commons-compress/COMPRESS-380-dd.zip",
      "hwzip-zig/implode.zip",
      "hwzip-zig/reduce.zip",
      "hwzip-zig/shrink.zip",
      "libarchive/test_compat_zip_implode.zip",
      "libarchive/test_compat_zip_implode_realloc.zip",
      "libarchive/test_read_format_zip_implode.zip",
      "libzip/encrypt.zip",
      "libzip/encrypt-1234.zip",
      "libzip/streamed.zip",
      "libzip/test-cp437.zip",
      "libzip/testfile.zip",
      "sharpcompress/Zip.deflate.pkware.zip",
      "sharpcompress/Zip.implode.zip",
      "sharpcompress/Zip.none.datadescriptors.zip",
      "sharpcompress/Zip.reduce1.zip",
      "sharpcompress/Zip.reduce2.zip",
      "sharpcompress/Zip.reduce3.zip",
      "sharpcompress/Zip.reduce4.zip",
      "sharpcompress/Zip.shrink.zip",
      "sharpcompress/zipcrypto.zip",
      "zip2/data_descriptor.zip",
      "zip2/legacy_implode.zip",
      "zip2/legacy_reduce.zip",
      "zip2/legacy_shrink.zip",
  };
  // Counts decoded entries per method, so the end of the test can show that each method was met at
  // least once.
  std::map<int, int> decodedByMethod;
  for (const auto& name : archives) {
    const std::string archive = testsupport::ReadFile(*dir / name);
    const auto entries = rawzip::ReadEntries(archive);
    ASSERT_FALSE(entries.empty()) << name;
    // Decode uses the password only for entries whose flags have bit 0 set; other entries ignore
    // it.
    const std::string password = testsupport::ZipFixturePassword(name);
    for (const auto& e : entries) {
      SCOPED_TRACE(name + " " + e.name);
      const auto result = decodehelper::Decode(archive, e, password);
      // A method with no decoder must come back as UnknownMethod and is left out of the counts.
      if (!zip::TEntryDecoder::HasMethod(e.method)) {
        EXPECT_EQ(result.outcome, TDecodeOutcome::UnknownMethod);
        continue;
      }
      // ASSERT leaves the whole test, so after the first entry that fails to decode no later
      // archive is checked.
      ASSERT_EQ(result.outcome, TDecodeOutcome::Decoded);
      EXPECT_TRUE(result.passwordAccepted);
      EXPECT_EQ(result.crc, e.crc);
      EXPECT_EQ(result.bytes.size(), e.uncompressedSize);
      ++decodedByMethod[e.method];
    }
  }
  // Each of the engine's methods was met in the set above.
  for (int method : {0, 1, 2, 3, 4, 5, 6, 8}) EXPECT_GT(decodedByMethod[method], 0) << method;
}

}  // namespace

namespace {

// Bits least significant first, as the legacy methods store them.
class BitWriter {
 public:
  // Appends the low count bits of value, lowest first; used_ is how many bits of the last byte are
  // taken, and a new byte starts when it is 0. Put(5, 3) then Put(1, 1) gives the single byte 13.
  void Put(std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      if (used_ == 0) bytes_.push_back('\0');
      if ((value >> i) & 1) bytes_.back() = static_cast<char>(bytes_.back() | (1 << used_));
      used_ = (used_ + 1) % 8;
    }
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  std::string bytes_;
  unsigned used_ = 0;
};

struct RawResult {
  TDecodeOutcome outcome;
  std::uint32_t crc;
  std::string bytes;
};

// Decodes data as the whole of an entry's compressed bytes; available, when
// shorter, is where the archive file ends.
RawResult DecodeBytes(std::uint16_t method, std::uint16_t flags, const std::string& data,
                      std::uint32_t uncompressedSize, std::size_t available = std::string::npos) {
  // available can only shorten the readable bytes, never lengthen them past data.
  const std::size_t end = std::min(available, data.size());
  std::size_t at = 0;
  zip::TEntryInput input(
      [&](std::uint8_t* into, std::size_t count) {
        const std::size_t n = std::min(count, end - at);
        std::memcpy(into, data.data() + at, n);
        at += n;
        return n;
      },
      nullptr);
  zip::TEntryOutput output;
  std::string bytes;
  output.Sink = [&](const std::uint8_t* block, std::size_t count) {
    bytes.append(reinterpret_cast<const char*>(block), count);
    return count;
  };
  // The input is always told the full data size, so when available is shorter the decoder expects
  // bytes it cannot get: this is how a truncated archive is modelled.
  input.Begin(static_cast<std::uint32_t>(data.size()), nullptr);
  output.Begin(zip::TOutputTarget::Memory, uncompressedSize, uncompressedSize);
  zip::TEntryDecoder decoder;
  const auto outcome =
      decoder.Decode(method, flags, static_cast<std::uint32_t>(data.size()), input, output);
  return {outcome, output.Crc(), bytes};
}

std::string SampleText(std::size_t size) {
  std::string text;
  // Each line carries i * 31, so the lines differ; the text is then cut to exactly size bytes.
  for (std::size_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i * 31) + "\n";
  text.resize(size);
  return text;
}

TEST(EntryDecoders, DeflateRoundTripAndDamagedDataStopsAsDamaged) {
  const std::string text = SampleText(200000);
  const std::string packed = zipbuilder::Deflated(text, 9);
  const auto good = DecodeBytes(8, 0, packed, static_cast<std::uint32_t>(text.size()));
  EXPECT_EQ(good.bytes, text);
  EXPECT_EQ(good.crc, Crc(text));

  struct Case {
    const char* what;
    std::string data;
    std::uint32_t size;
    bool decodesLonger;  // the damage makes more output than the stated size
  };
  std::string flipped = packed;
  // XOR with 0x55 flips four bits of the middle byte.
  flipped[packed.size() / 2] = static_cast<char>(flipped[packed.size() / 2] ^ 0x55);
  const auto size = static_cast<std::uint32_t>(text.size());
  // 0x07 sets BFINAL with block type 3, a type deflate reserves, so the stream fails at its first
  // block.
  const std::vector<Case> damaged = {
      {"cut short", packed.substr(0, packed.size() / 2), size, false},
      {"invalid block type", std::string("\x07\x00\x00", 3), 10, false},
      {"flipped bits", flipped, size, true},
      {"more output than the stored size", packed, 1000, true},
  };
  for (const auto& c : damaged) {
    SCOPED_TRACE(c.what);
    // These damages produce more bytes than the stated size; the decoder raises for that instead
    // of returning Damaged.
    if (c.decodesLonger) {
      // Said as such, as it is for stored data.
      EXPECT_THROW(DecodeBytes(8, 0, c.data, c.size), zip::EBiggerThanUncompressed);
      continue;
    }
    RawResult r{};
    ASSERT_NO_THROW(r = DecodeBytes(8, 0, c.data, c.size));
    EXPECT_EQ(r.outcome, TDecodeOutcome::Damaged);
    // The CRC must differ from that of the text prefix of the stated size, so damaged output
    // cannot pass as good.
    EXPECT_NE(r.crc, Crc(text.substr(0, c.size)));
  }
}

TEST(EntryDecoders, StoredDataFailuresRaise) {
  const std::string text = SampleText(100);
  // The archive ends before the entry's stated size.
  EXPECT_THROW(DecodeBytes(0, 0, text, 100, 60), zip::EFatalUnzipError);
  // More data than the stated uncompressed size.
  EXPECT_THROW(DecodeBytes(0, 0, text, 50), zip::EBiggerThanUncompressed);
  // An empty stored entry gives CRC 0 and writes nothing.
  const auto empty = DecodeBytes(0, 0, "", 0);
  EXPECT_EQ(empty.crc, 0u);
  EXPECT_TRUE(empty.bytes.empty());
}

TEST(EntryDecoders, DamagedLegacyStreamsStopWithoutFault) {
  struct Case {
    const char* what;
    std::uint16_t method;
    std::uint16_t flags;
    std::string data;
    std::uint32_t size;
    std::string expectedPrefix;  // what is produced before decoding stops
  };
  std::vector<Case> cases;
  {  // shrink: widening beyond 13 bits
    BitWriter w;
    unsigned width = 9;
    w.Put('A', width);
    // Each 256 followed by 1 is the control that widens codes by one bit; five of them take the
    // width from 9 to 14, past shrink's 13-bit limit, so only 'A' comes out.
    for (int i = 0; i < 5; ++i) {
      w.Put(256, width);
      w.Put(1, width);
      ++width;
    }
    w.Put('B', 13);
    cases.push_back({"shrink widened past 13 bits", 1, 0, w.Bytes(), 2, "A"});
  }
  {  // shrink: a code that is neither defined nor the next to be defined
    BitWriter w;
    w.Put('A', 9);
    // After one literal no code above 256 is defined yet, and the first one shrink defines is 257,
    // so 300 is neither defined nor next.
    w.Put(300, 9);
    cases.push_back({"shrink undefined code", 1, 0, w.Bytes(), 2, "A"});
  }
  {  // shrink: control code with an unknown request
    BitWriter w;
    w.Put('A', 9);
    w.Put(256, 9);
    // Shrink's control requests are 1 (widen) and 2 (partial clear), so 7 is unknown.
    w.Put(7, 9);
    cases.push_back({"shrink unknown control", 1, 0, w.Bytes(), 2, "A"});
  }
  {  // reduce: a follower set longer than 32
    BitWriter w;
    // The first 6-bit field is the length of a follower set; 40 is over the 32 a set may hold.
    w.Put(40, 6);
    cases.push_back({"reduce oversized follower set", 2, 0, w.Bytes(), 10, ""});
  }
  {  // reduce: data ends after the follower sets; one literal then nothing
    BitWriter w;
    // All 256 follower sets are empty, so each byte after them is an 8-bit literal; 'Z' is the
    // only one before the data ends, though 100 bytes are stated.
    for (int j = 0; j < 256; ++j) w.Put(0, 6);
    w.Put('Z', 8);
    cases.push_back({"reduce cut short", 5, 0, w.Bytes(), 100, "Z"});
  }
  {  // implode: tree descriptions that hold too many codes
    BitWriter w;
    // The first byte is the number of description bytes minus 1; 0xF0 gives a count of 16 and a
    // length of 1 bit, and only 2 codes fit in 1 bit.
    w.Put(0, 8);
    w.Put(0xF0, 8);  // 16 codes of 1 bit
    cases.push_back({"implode over-subscribed tree", 6, 0, w.Bytes(), 10, ""});
  }
  {  // implode: the description promises more bytes than there are
    BitWriter w;
    // 200 announces 201 description bytes, and none follow.
    w.Put(200, 8);
    cases.push_back({"implode cut tree", 6, 0, w.Bytes(), 10, ""});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawResult r{};
    ASSERT_NO_THROW(r = DecodeBytes(c.method, c.flags, c.data, c.size));
    // Unlike inflate, these decoders return Decoded with whatever they produced before stopping,
    // and the test holds them to it.
    EXPECT_EQ(r.outcome, TDecodeOutcome::Decoded);
    EXPECT_EQ(r.bytes, c.expectedPrefix);
  }
}

TEST(EntryDecoders, MethodsWithoutADecoderAreReportedUnknown) {
  for (std::uint16_t method : {7, 9, 12, 14, 98, 99}) {
    // bytes must stay empty: nothing is written for a method without a decoder.
    const auto r = DecodeBytes(method, 0, "xyz", 3);
    EXPECT_EQ(r.outcome, TDecodeOutcome::UnknownMethod) << method;
    EXPECT_TRUE(r.bytes.empty());
  }
}

TEST(EntryDecoders, CancelPassesThroughInflateAndEndsStoredCopy) {
  const std::string text = SampleText(100000);
  for (std::uint16_t method : {0, 8}) {
    const std::string data = method == 8 ? zipbuilder::Deflated(text, 9) : text;
    std::size_t at = 0;
    int pumps = 0;
    // The second callback throws EUserCanceled on its first call; for stored data (0) and deflate
    // (8) alike the exception must reach the caller.
    zip::TEntryInput input(
        [&](std::uint8_t* into, std::size_t count) {
          std::memcpy(into, data.data() + at, count);
          at += count;
          return count;
        },
        [&] {
          if (++pumps == 1) throw zip::EUserCanceled();
        });
    zip::TEntryOutput output;
    // Output goes to the Test target, sized for the whole text.
    output.Begin(zip::TOutputTarget::Test, static_cast<std::uint32_t>(text.size()), text.size());
    input.Begin(static_cast<std::uint32_t>(data.size()), nullptr);
    zip::TEntryDecoder decoder;
    EXPECT_THROW(decoder.Decode(method, 0, static_cast<std::uint32_t>(data.size()), input, output),
                 zip::EUserCanceled)
        << method;
  }
}

// Write only buffers; each 32768 bytes, and the remainder at FlushOutput, go to the sink, and
// OnBlockWritten receives the running total: 100000 bytes give 32768, 65536, 98304, then 100000
// (remainder 1696).
TEST(EntryOutput, WritesBlocksOf32KAndChecksTheSize) {
  const std::string text = SampleText(100000);
  std::vector<std::uint64_t> reported;
  std::string file;
  zip::TEntryOutput output;
  output.Sink = [&](const std::uint8_t* bytes, std::size_t count) {
    file.append(reinterpret_cast<const char*>(bytes), count);
    return count;
  };
  output.OnBlockWritten = [&](std::uint64_t written, std::size_t) { reported.push_back(written); };
  output.Begin(zip::TOutputTarget::File, 100000);
  output.Write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  output.FlushOutput();
  EXPECT_EQ(file, text);
  EXPECT_EQ(reported, (std::vector<std::uint64_t>{32768, 65536, 98304, 100000}));
  EXPECT_EQ(output.Crc(), Crc(text));

  // One byte more than the entry's size is refused before it is written.
  output.Begin(zip::TOutputTarget::File, 10);
  // 11 bytes into an entry of size 10: FlushOutput raises before the sink is called, so file stays
  // empty.
  output.Write(reinterpret_cast<const std::uint8_t*>(text.data()), 11);
  file.clear();
  EXPECT_THROW(output.FlushOutput(), zip::EBiggerThanUncompressed);
  EXPECT_TRUE(file.empty());

  // A file that takes fewer bytes than written.
  output.Sink = [](const std::uint8_t*, std::size_t count) { return count - 1; };
  output.Begin(zip::TOutputTarget::File, 10);
  output.Write(reinterpret_cast<const std::uint8_t*>(text.data()), 10);
  // The sink reports one byte fewer than asked, and FlushOutput turns that into ECantWriteUCF.
  EXPECT_THROW(output.FlushOutput(), zip::ECantWriteUCF);
}

}  // namespace
