#include "core/Ids.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bitset>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#include "platform/DateTime.h"

namespace core {

namespace {

constexpr int kSuffixes = 10000;  // four decimal digits
// Programs that make ids at the same time each claim one slot, five
// hundred suffixes of their own; more programs than slots fall back to
// drawing. A backup names every file of its folders with an id, faster than
// a hundred a millisecond, and would otherwise wait for the clock.
constexpr int kSlots = 20;
constexpr int kSuffixesPerSlot = kSuffixes / kSlots;

// The folder of the slot locks: the user's runtime folder, else one of the
// user's own under /tmp. Nothing when neither can be used safely.
std::optional<std::string> SlotFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string base = runtime != nullptr && runtime[0] == '/' ? runtime : "/tmp";
  const std::string folder = base + "/ostrel-harnet-ids-" + std::to_string(::geteuid());
  ::mkdir(folder.c_str(), 0700);
  struct stat info {};
  // Another user's folder, or a link planted in a shared /tmp, is not ours.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 0077) != 0)
    return std::nullopt;
  return folder;
}

// Claims a slot for the life of the process: an exclusive lock on its file,
// which the system drops when the process ends, however it ends. While the
// lock is held no other program makes ids with these suffixes.
std::optional<int> ClaimSlot() {
  const std::optional<std::string> folder = SlotFolder();
  if (!folder) return std::nullopt;
  for (int slot = 0; slot < kSlots; ++slot) {
    const std::string name = *folder + "/slot-" + std::to_string(slot);
    const int handle = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle < 0) continue;
    if (::flock(handle, LOCK_EX | LOCK_NB) == 0) return slot;  // kept open on purpose
    ::close(handle);
  }
  return std::nullopt;
}

// The stamp of the last id and the suffixes already given out with it. The
// stamp is the clock read in milliseconds. With a slot, suffixes within a
// stamp are the slot's own in turn, so ids stay distinct across
// programs and in the order they were made; without one they are drawn at
// random among those this process has not yet used with the stamp.
struct IdState {
  std::mutex mutex;
  std::string stamp;
  std::bitset<kSuffixes> used;
  int nextInSlot = 0;
  std::optional<int> slot = ClaimSlot();
  std::mt19937 random{std::random_device{}()};
  // The clock's millisecond last read and its text: ids made within one
  // millisecond share it, and it is written out only once.
  std::int64_t clockMillisecond = -1;
  std::string clockText;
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

// The clock read in milliseconds, as the decimal text of the local
// date-time that begins an id.
const std::string& ClockStamp(IdState& state) {
  const auto now = std::chrono::system_clock::now();
  const std::int64_t millisecond =
      std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch()).count();
  if (millisecond != state.clockMillisecond) {
    state.clockText = platform::FloatToStr(platform::FromTimePoint(now));
    state.clockMillisecond = millisecond;
  }
  return state.clockText;
}

bool StampFull(const IdState& state) {
  return state.slot ? state.nextInSlot >= kSuffixesPerSlot : state.used.all();
}

}  // namespace

std::string GenerateId() {
  IdState& state = State();
  std::lock_guard lock(state.mutex);
  std::string stamp = ClockStamp(state);
  // Every suffix of this stamp is taken: wait for the clock to move on.
  while (stamp == state.stamp && StampFull(state)) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    stamp = ClockStamp(state);
  }
  if (stamp != state.stamp) {
    state.stamp = stamp;
    state.used.reset();
    state.nextInSlot = 0;
  }
  int suffix = 0;
  if (state.slot) {
    suffix = *state.slot * kSuffixesPerSlot + state.nextInSlot++;
  } else {
    std::uniform_int_distribution<int> draw(0, kSuffixes - 1);
    suffix = draw(state.random);
    while (state.used.test(static_cast<std::size_t>(suffix))) suffix = draw(state.random);
    state.used.set(static_cast<std::size_t>(suffix));
  }
  return stamp + FourDigits(suffix);
}

}  // namespace core
