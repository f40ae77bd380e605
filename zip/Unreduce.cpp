/*
 * Expands reduced entry data in two layers: 256 follower sets turn bits into bytes, and a state
 * machine turns those bytes into literals or back-references through a sliding window. The sets
 * are read once, up front. The byte last produced, whether literal, marker or pair byte, picks the
 * set for the next one. Damage breaks the loop, but what was produced is still flushed.
 */
#include "zip/Unreduce.h"

#include <array>
#include <memory>

#include "zip/SlidingWindow.h"

namespace zip {

namespace {

constexpr unsigned WindowSize = 16384;
constexpr std::uint8_t Dle = 0x90;

struct FollowerSets {
  std::array<std::array<std::uint8_t, 32>, 256> followers;
  std::array<std::uint8_t, 256> count;
  std::array<std::uint8_t, 256> width;  // bits of an index into the set
};

// Bits needed for an index into a set of n followers (at least one bit
// once the set is not empty).
unsigned IndexWidth(unsigned n) {
  unsigned bits = 0;
  while ((1u << bits) < n) ++bits;
  // For n = 1 the loop leaves 0 bits, yet one bit is still read; n = 5 gives 3 bits, n = 32 gives
  // 5.
  return n == 0 ? 0 : (bits == 0 ? 1 : bits);
}

}  // namespace

void Unreduce(TEntryInput& input, TEntryOutput& output, int factor) {
  if (factor < 1 || factor > 4) return;
  auto sets = std::make_unique<FollowerSets>();
  TBitReader bits(input);
  for (int j = 255; j >= 0; --j) {
    const unsigned n = bits.Get(6);
    // Six bits can say up to 63, but a set holds only 32 followers.
    if (n > 32) return;
    sets->count[j] = static_cast<std::uint8_t>(n);
    sets->width[j] = static_cast<std::uint8_t>(IndexWidth(n));
    for (unsigned i = 0; i < n; ++i) sets->followers[j][i] = static_cast<std::uint8_t>(bits.Get(8));
    if (bits.Overrun()) return;
  }

  // Factor 2 gives 0x3F: the pair byte's low 6 bits are the length and its high 2 bits the top of
  // the distance.
  const unsigned lengthMask = 0xFFu >> factor;
  TSlidingWindow window(output, WindowSize);

  unsigned state = 0;
  unsigned value = 0;
  unsigned length = 0;
  std::uint8_t last = 0;
  while (!window.Complete()) {
    std::uint8_t c;
    if (sets->count[last] == 0) {
      c = static_cast<std::uint8_t>(bits.Get(8));
    } else if (bits.Get(1) != 0) {
      c = static_cast<std::uint8_t>(bits.Get(8));
    } else {
      const unsigned index = bits.Get(sets->width[last]);
      if (index >= sets->count[last]) break;
      c = sets->followers[last][index];
    }
    if (bits.Overrun()) break;
    last = c;

    switch (state) {
      case 0:
        if (c != Dle) {
          window.Put(c);
        } else {
          state = 1;
        }
        break;
      case 1:
        if (c == 0) {
          window.Put(Dle);
          state = 0;
        } else {
          value = c;
          length = c & lengthMask;
          state = length == lengthMask ? 2 : 3;
        }
        break;
      case 2:
        length += c;
        state = 3;
        break;
      default:
        // Factor 2, value 0x45, c 0x10: distance (1 << 8) + 0x10 + 1 = 273, length 5 + 3 = 8.
        window.Copy(((value >> (8 - factor)) << 8) + c + 1, length + 3);
        state = 0;
        break;
    }
  }
  window.Flush();
}

}  // namespace zip
