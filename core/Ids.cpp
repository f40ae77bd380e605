#include "core/Ids.h"

#include <bitset>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "platform/DateTime.h"

namespace core {

namespace {

constexpr int kSuffixes = 10000;  // four decimal digits

// The stamp of the last id and the suffixes already given out with it. The
// stamp changes every few microseconds; within one stamp the suffix is drawn
// at random among those not yet used, so ids stay distinct in this process
// and unlikely to meet those of another program.
struct IdState {
  std::mutex mutex;
  std::string stamp;
  std::bitset<kSuffixes> used;
  std::mt19937 random{std::random_device{}()};
};

IdState& State() {
  static IdState state;
  return state;
}

std::string FourDigits(int value) {
  std::string digits(4, '0');
  for (int i = 3; i >= 0; --i, value /= 10)
    digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  return digits;
}

}  // namespace

std::string GenerateId() {
  IdState& state = State();
  std::lock_guard lock(state.mutex);
  std::string stamp = platform::FloatToStr(platform::Now());
  // Every suffix of this stamp is taken: wait for the clock to move on.
  while (stamp == state.stamp && state.used.all()) {
    std::this_thread::sleep_for(std::chrono::microseconds(10));
    stamp = platform::FloatToStr(platform::Now());
  }
  if (stamp != state.stamp) {
    state.stamp = stamp;
    state.used.reset();
  }
  std::uniform_int_distribution<int> draw(0, kSuffixes - 1);
  int suffix = draw(state.random);
  while (state.used.test(static_cast<std::size_t>(suffix))) suffix = draw(state.random);
  state.used.set(static_cast<std::size_t>(suffix));
  return stamp + FourDigits(suffix);
}

}  // namespace core
