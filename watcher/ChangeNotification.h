#pragma once

#include <string>

namespace morlith {

// An owned file descriptor, closed when the object goes.
class TFileDescriptor {
 public:
  TFileDescriptor() = default;
  explicit TFileDescriptor(int fd) : fd_(fd) {}
  ~TFileDescriptor();
  TFileDescriptor(TFileDescriptor&& other) noexcept;
  TFileDescriptor& operator=(TFileDescriptor&& other) noexcept;
  TFileDescriptor(const TFileDescriptor&) = delete;
  TFileDescriptor& operator=(const TFileDescriptor&) = delete;

  int Get() const { return fd_; }
  // Closes now; false when the close failed (a write may have been lost).
  bool Close();
  bool Valid() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Wakes a thread that waits for a change, so that it can see it was asked
// to stop. Once signalled it stays signalled.
class TWakeSignal {
 public:
  TWakeSignal();  // raises platform::EInOutError
  void Signal();
  int Fd() const { return fd_.Get(); }

 private:
  TFileDescriptor fd_;
};

enum class TWaitResult {
  Changed,  // something in the folder was written, created or moved in
  Woken,    // the wake signal was given
  Gone      // the folder was deleted, moved or unmounted: it can no longer be watched
};

// A change notification for one folder (not its sub-folders): a file
// written, its attributes changed, a file created or moved in (a save by
// rename). The watch stays open from construction on, so that changes made
// between two waits are kept for the next wait instead of being lost.
class TChangeNotification {
 public:
  // Raises platform::EInOutError with the system's message when the folder
  // cannot be watched.
  explicit TChangeNotification(const std::string& folder);

  // Blocks until the folder changes or wake is signalled. A change ends the
  // wait only once the folder has been quiet for a moment (or a longer
  // while has passed), so that one save that writes in several steps gives
  // one wake-up, not one per step.
  TWaitResult Wait(const TWakeSignal& wake);

 private:
  // Reads every pending event; false when one says the folder is gone.
  bool Drain();

  TFileDescriptor fd_;
};

}  // namespace morlith
