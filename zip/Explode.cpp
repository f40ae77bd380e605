/*
 * Decodes method 6 (imploded) entries. Explode reads two or three Shannon-Fano trees from one bit
 * reader, in the fixed order literals (when present), lengths, distances, because they share that
 * reader with the data that follows. It then alternates between a flag bit and either a literal or
 * a distance and length pair, feeding a sliding window that writes to the entry's output.
 */
#include "zip/Explode.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

#include "zip/SlidingWindow.h"

namespace zip {

namespace {

constexpr unsigned WindowSize = 32768;

// A Shannon-Fano code as the format builds it, decoded through a table of
// rootBits and, for longer codes, one level of subtables.
class ShannonFanoTree {
 public:
  // Reads the tree's description (run-length coded bit lengths) and builds
  // its table; false when the description is damaged.
  bool Read(TBitReader& bits, unsigned symbols, unsigned rootBits) {
    std::vector<std::uint8_t> lengths;
    lengths.reserve(symbols);
    // The description is 1 to 256 bytes. Each byte gives a run of (high nibble + 1) symbols that
    // share the length (low nibble + 1), so 0x23 gives three symbols of length 4.
    const unsigned bytes = bits.Get(8) + 1;
    for (unsigned i = 0; i < bytes; ++i) {
      const unsigned b = bits.Get(8);
      const unsigned count = (b >> 4) + 1;
      const auto length = static_cast<std::uint8_t>((b & 0x0F) + 1);
      if (lengths.size() + count > symbols) return false;
      lengths.insert(lengths.end(), count, length);
    }
    if (bits.Overrun() || lengths.size() != symbols) return false;
    return Build(lengths, rootBits);
  }

  // The next symbol, or -1 for a code the tree does not define.
  int Decode(TBitReader& bits) const {
    // Entry layout: bits 0-4 are the bits to drop, bit 5 links to a subtable, and bits 8 and up
    // hold the symbol or the subtable's start.
    std::uint32_t entry = table_[bits.Peek(rootBits_)];
    if (entry & LinkFlag) {
      bits.Drop(rootBits_);
      entry = table_[(entry >> 8) + bits.Peek(subBits_)];
    }
    const unsigned used = entry & 0x1F;
    if (used == 0) return -1;
    bits.Drop(used);
    return static_cast<int>(entry >> 8);
  }

 private:
  static constexpr std::uint32_t LinkFlag = 0x20;

  static std::uint32_t Reverse(std::uint32_t code, unsigned length) {
    std::uint32_t r = 0;
    for (unsigned i = 0; i < length; ++i, code >>= 1) r = (r << 1) | (code & 1);
    return r;
  }

  bool Build(const std::vector<std::uint8_t>& lengths, unsigned rootBits) {
    const unsigned n = static_cast<unsigned>(lengths.size());
    // Codes go out from the longest length to the shortest, each length
    // step adding 2^(16 - length) to a 16-bit code; shorter codes
    // therefore take the high values.
    std::vector<unsigned> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](unsigned a, unsigned b) { return lengths[a] < lengths[b]; });
    std::vector<std::uint32_t> codes(n);
    std::uint32_t code = 0;
    std::uint32_t increment = 0;
    unsigned lastLength = 0;
    for (unsigned i = n; i-- > 0;) {
      // The step is added before the new length is looked at. So each code lies one step of the
      // previous length above the one before it. Example: lengths {2, 2, 1} give symbol 1 code
      // 0x0000, symbol 0 code 0x4000 and symbol 2 code 0x8000.
      code += increment;
      if (code > 0xFFFF) return false;  // more codes than the lengths allow
      const unsigned length = lengths[order[i]];
      if (length != lastLength) {
        lastLength = length;
        increment = 1u << (16 - length);
      }
      codes[order[i]] = code;
    }
    const unsigned maxLength = *std::max_element(lengths.begin(), lengths.end());
    rootBits_ = std::min(rootBits, maxLength);
    subBits_ = maxLength - rootBits_;
    table_.assign(std::size_t{1} << rootBits_, 0);
    for (unsigned s = 0; s < n; ++s) {
      const unsigned length = lengths[s];
      // The stream carries each code most significant bit first.
      const std::uint32_t stream = Reverse(codes[s] >> (16 - length), length);
      const std::uint32_t leaf = (s << 8) | 0;
      if (length <= rootBits_) {
        // A short code fills every root slot whose low length bits equal it. Example: rootBits_ 7,
        // length 3, stream 5 fills slots 5, 13, ..., 125, 16 in all.
        for (std::uint32_t k = stream; k < (1u << rootBits_); k += 1u << length) {
          if (table_[k] != 0) return false;
          table_[k] = leaf | length;
        }
        continue;
      }
      const std::uint32_t root = stream & ((1u << rootBits_) - 1);
      if (table_[root] == 0) {
        table_[root] = (static_cast<std::uint32_t>(table_.size()) << 8) | LinkFlag;
        table_.resize(table_.size() + (std::size_t{1} << subBits_), 0);
      } else if (!(table_[root] & LinkFlag)) {
        // A leaf here means a shorter code is a prefix of this one.
        return false;
      }
      const std::uint32_t base = table_[root] >> 8;
      const unsigned rest = length - rootBits_;
      for (std::uint32_t k = stream >> rootBits_; k < (1u << subBits_); k += 1u << rest) {
        if (table_[base + k] != 0) return false;
        table_[base + k] = leaf | rest;
      }
    }
    return true;
  }

  std::vector<std::uint32_t> table_;
  unsigned rootBits_ = 0;
  unsigned subBits_ = 0;
};

}  // namespace

void Explode(TEntryInput& input, TEntryOutput& output, std::uint16_t generalFlags,
             std::uint32_t compressedSize) {
  // Bit 1 selects the 8 KB dictionary with 7 raw low distance bits. Bit 2 adds the literal tree
  // and raises the shortest match from 2 to 3.
  const bool bigDictionary = (generalFlags & 0x02) != 0;
  const bool literalTree = (generalFlags & 0x04) != 0;
  const unsigned lowDistanceBits = bigDictionary ? 7 : 6;
  const unsigned minMatch = literalTree ? 3 : 2;

  TBitReader bits(input);
  ShannonFanoTree literals;
  ShannonFanoTree lengths;
  ShannonFanoTree distances;
  if (literalTree && !literals.Read(bits, 256, 9)) return;
  if (!lengths.Read(bits, 64, 7)) return;
  if (!distances.Read(bits, 64, compressedSize > 200000 ? 8 : 7)) return;

  TSlidingWindow window(output, WindowSize);
  while (!window.Complete()) {
    if (bits.Get(1) != 0) {
      int literal;
      if (literalTree) {
        literal = literals.Decode(bits);
        if (literal < 0) return;
      } else {
        literal = static_cast<int>(bits.Get(8));
      }
      // Tested before the byte goes out, so bits read past the data's end never reach the output.
      if (bits.Overrun()) break;
      window.Put(static_cast<std::uint8_t>(literal));
      continue;
    }
    // Raw low bits come before the coded high part. Example: 7 low bits, low 5 and high 3 give
    // distance (3 << 7 | 5) + 1 = 390.
    const std::uint32_t low = bits.Get(lowDistanceBits);
    const int high = distances.Decode(bits);
    if (high < 0) return;
    const std::uint32_t distance =
        ((static_cast<std::uint32_t>(high) << lowDistanceBits) | low) + 1;
    int length = lengths.Decode(bits);
    if (length < 0) return;
    // Example: with the literal tree, symbol 63 plus 255 extra gives a copy of 63 + 255 + 3 = 321
    // bytes.
    if (length == 63) length += static_cast<int>(bits.Get(8));
    if (bits.Overrun()) break;
    window.Copy(distance, static_cast<unsigned>(length) + minMatch);
  }
  // Reached on completion or overrun; an undefined code returns above without this Flush.
  window.Flush();
}

}  // namespace zip
