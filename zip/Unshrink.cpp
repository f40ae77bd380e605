#include "zip/Unshrink.h"

#include <array>
#include <cstdint>
#include <memory>

namespace zip {

namespace {

constexpr unsigned InitialBits = 9;
constexpr unsigned MaxBits = 13;
constexpr int MaxCodes = 1 << MaxBits;
constexpr int Control = 256;
constexpr int FirstFree = 257;
constexpr std::int16_t Unused = -1;

// The code table: each code above 255 is a prefix code plus one byte.
struct Tables {
  std::array<std::int16_t, MaxCodes> prefix;
  std::array<std::uint8_t, MaxCodes> suffix;
  std::array<std::uint8_t, MaxCodes> stack;  // one string, written backwards
  int nextFree = FirstFree;

  Tables() {
    prefix.fill(Unused);
    for (int c = 0; c < 256; ++c) suffix[c] = static_cast<std::uint8_t>(c);
  }

  void AdvanceFree() {
    while (nextFree < MaxCodes && prefix[nextFree] != Unused) ++nextFree;
  }

  // Frees every code that no other code uses as its prefix; freed codes are
  // reused lowest first.
  void PartialClear() {
    std::array<bool, MaxCodes> isPrefix{};
    for (int c = FirstFree; c < MaxCodes; ++c) {
      if (prefix[c] != Unused) isPrefix[prefix[c]] = true;
    }
    for (int c = FirstFree; c < MaxCodes; ++c) {
      if (!isPrefix[c]) prefix[c] = Unused;
    }
    nextFree = FirstFree;
    AdvanceFree();
  }

  // Writes the string of code into the stack, returning where it starts, or
  // -1 when the chain is broken (a freed code, or a loop).
  int Unwind(int code) {
    auto top = static_cast<int>(stack.size());
    while (code >= FirstFree) {
      if (prefix[code] == Unused || top == 1) return -1;
      stack[--top] = suffix[code];
      code = prefix[code];
    }
    stack[--top] = static_cast<std::uint8_t>(code);
    return top;
  }
};

}  // namespace

void Unshrink(TEntryInput& input, TEntryOutput& output) {
  auto tables = std::make_unique<Tables>();
  TBitReader bits(input);
  unsigned width = InitialBits;

  int previous = static_cast<int>(bits.Get(width));
  if (bits.Overrun()) return;
  if (previous >= 256) return;  // the first code must be a byte
  output.Put(static_cast<std::uint8_t>(previous));

  for (;;) {
    const int code = static_cast<int>(bits.Get(width));
    if (bits.Overrun()) return;
    if (code == Control) {
      const std::uint32_t request = bits.Get(width);
      if (bits.Overrun()) return;
      if (request == 1) {
        if (++width > MaxBits) return;
      } else if (request == 2) {
        tables->PartialClear();
      } else {
        return;
      }
      continue;
    }

    int start;
    std::uint8_t first;
    if (code < 256 || tables->prefix[code] != Unused) {
      start = tables->Unwind(code);
      if (start < 0) return;
      first = tables->stack[start];
    } else if (code == tables->nextFree) {
      // The code being defined right now: the previous string plus its own
      // first byte.
      start = tables->Unwind(previous);
      if (start < 0) return;
      first = tables->stack[start];
    } else {
      return;
    }

    const bool selfReference = code >= 256 && tables->prefix[code] == Unused;
    const auto end = static_cast<int>(tables->stack.size());
    output.Write(tables->stack.data() + start, static_cast<std::size_t>(end - start));
    if (selfReference) output.Put(first);

    if (tables->nextFree < MaxCodes) {
      tables->prefix[tables->nextFree] = static_cast<std::int16_t>(previous);
      tables->suffix[tables->nextFree] = first;
      tables->AdvanceFree();
    }
    previous = code;
  }
}

}  // namespace zip
