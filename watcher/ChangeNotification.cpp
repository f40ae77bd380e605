/*
 * Watches one folder with inotify and lets a thread block until the folder changes, the folder
 * goes away, or another thread wakes it through an eventfd. TFileDescriptor owns each descriptor
 * and closes it once. Wait polls both descriptors and drains inotify's queue. It then keeps
 * draining until changes pause or a cap passes, so a burst of changes gives one result. Failing
 * system calls become EInOutError carrying the system's message.
 */
#include "watcher/ChangeNotification.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <utility>

#include "platform/Exception.h"

namespace morlith {

namespace {

constexpr std::uint32_t kChangeMask =
    IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_MOVED_TO;
// The kernel delivers IN_IGNORED and IN_UNMOUNT without being asked, so they belong in this mask
// even though the watch does not request them.
constexpr std::uint32_t kGoneMask = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

// How long a folder must stay quiet before its waiter wakes up, and the
// longest a steady stream of changes can hold a wake-up back.
constexpr int kQuietMilliseconds = 100;
constexpr auto kLongestSettle = std::chrono::seconds(2);

[[noreturn]] void RaiseSystemError(const std::string& what, int error) {
  throw platform::EInOutError(what + ": " + std::system_category().message(error));
}

// The system's words for a used-up inotify limit name a file table or a
// disk; the user needs to know which limit it is.
[[noreturn]] void RaiseInotifyError(const std::string& what, int error) {
  std::string message = what + ": " + std::system_category().message(error);
  if (error == EMFILE) {
    message +=
        " (the user's inotify instances, fs.inotify.max_user_instances, or the program's open "
        "files are used up)";
  } else if (error == ENOSPC) {
    message += " (the user's inotify watches, fs.inotify.max_user_watches, are used up)";
  }
  throw platform::EInOutError(message);
}

// Polls the descriptors; answers poll's result, retrying on signals.
int PollFor(pollfd* fds, nfds_t count, int timeout) {
  for (;;) {
    // Only an EINTR failure repeats the call, and each retry starts again with the full timeout.
    const int ready = poll(fds, count, timeout);
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

}  // namespace

TFileDescriptor::~TFileDescriptor() {
  // The result of close is ignored here; Close reports it.
  if (fd_ >= 0) close(fd_);
}

bool TFileDescriptor::Close() {
  if (fd_ < 0) return true;
  // exchange marks the object closed before close runs, so the descriptor is never closed twice,
  // even when close fails.
  return close(std::exchange(fd_, -1)) == 0;
}

TFileDescriptor::TFileDescriptor(TFileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

TFileDescriptor& TFileDescriptor::operator=(TFileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Non-blocking, so Signal never blocks. Wait only polls this descriptor and never reads it.
TWakeSignal::TWakeSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!fd_.Valid()) RaiseSystemError("eventfd", errno);
}

void TWakeSignal::Signal() {
  const std::uint64_t one = 1;
  // A full counter already wakes every waiter: nothing is lost when this fails.
  [[maybe_unused]] const ssize_t written = write(fd_.Get(), &one, sizeof one);
}

TChangeNotification::TChangeNotification(const std::string& folder)
    : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
  if (!fd_.Valid()) RaiseInotifyError("inotify", errno);
  // IN_ONLYDIR makes a path that is not a folder fail here. IN_DELETE_SELF and IN_MOVE_SELF report
  // when the folder itself goes.
  if (inotify_add_watch(fd_.Get(), folder.c_str(),
                        kChangeMask | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0) {
    RaiseInotifyError(folder, errno);
  }
}

bool TChangeNotification::Drain() {
  // Aligned so events can be read in place; one read may return several events.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd_.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      // On the non-blocking descriptor, EAGAIN means the queue is empty: everything is read and
      // the folder is still there.
      if (errno == EAGAIN) return true;
      RaiseSystemError("inotify", errno);
    }
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Answers as soon as one event says the folder is gone; the rest of the buffer is left
      // unread.
      if (event->mask & kGoneMask) return false;
      // Each record is a header plus len bytes of name, and the next record starts right after it.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

TWaitResult TChangeNotification::Wait(const TWakeSignal& wake) {
  pollfd fds[2] = {{wake.Fd(), POLLIN, 0}, {fd_.Get(), POLLIN, 0}};
  // A timeout of -1 waits without limit for the first event or wake.
  if (PollFor(fds, 2, -1) < 0) RaiseSystemError("poll", errno);
  // The wake is checked first, so it wins when both descriptors are ready.
  if (fds[0].revents != 0) return TWaitResult::Woken;
  if (!Drain()) return TWaitResult::Gone;

  // After the first change, draining goes on while changes keep arriving within 100 ms of each
  // other, for at most 2 s. A copy that writes every 50 ms for 5 s answers Changed after about 2
  // s; a single write answers after 100 ms of quiet.
  const auto deadline = std::chrono::steady_clock::now() + kLongestSettle;
  while (std::chrono::steady_clock::now() < deadline) {
    fds[0].revents = fds[1].revents = 0;
    const int ready = PollFor(fds, 2, kQuietMilliseconds);
    if (ready < 0) RaiseSystemError("poll", errno);
    // 100 ms passed with nothing ready: the folder has settled.
    if (ready == 0) break;
    if (fds[0].revents != 0) return TWaitResult::Woken;
    if (!Drain()) return TWaitResult::Gone;
  }
  // Also reached when the deadline passes during a steady stream of changes.
  return TWaitResult::Changed;
}

}  // namespace morlith
