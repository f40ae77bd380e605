#include "zip/PreparedEntry.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "zip/ZipCipher.h"
#include "zip/ZipCrc.h"

namespace zip {

namespace {

// Files up to this size are compressed whole, and stored when deflate does
// not make them smaller; the writer's own thread does the same.
constexpr std::size_t WholeFileLimit = 64 * 1024;
// Stored files move, and report their progress, in pieces of this size.
constexpr std::size_t StoredPiece = 32768;
// Deflated files report their progress after every piece this size.
constexpr std::size_t DeflatePiece = 64 * 1024;

class FileHandle {
 public:
  // Not blocking: a name that became a pipe must not hold the worker up.
  explicit FileHandle(const std::string& name)
      : fd_(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Reads to the end of the file, or up to count bytes, from its start when
// asked to rewind and else from where it stands; -1 on a read error. A
// regular file that gives fewer bytes than asked has reached its end: once
// its expected size is in, that short read ends the reading without one
// more call to see the end. (A file that grew meanwhile shows in its size
// afterwards.)
std::int64_t ReadAll(int fd, std::vector<std::uint8_t>& into, std::size_t count,
                     const TDeflatePool* pool, bool rewind, std::int64_t expected) {
  if (rewind && ::lseek(fd, 0, SEEK_SET) != 0) return -1;
  if (into.size() < count) into.resize(count);
  std::size_t filled = 0;
  while (filled < count) {
    if (pool && pool->Stopping()) return -1;
    const std::size_t wanted = count - filled;
    const ssize_t got = ::read(fd, into.data() + filled, wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
    if (static_cast<std::size_t>(got) < wanted && static_cast<std::int64_t>(filled) >= expected)
      break;
  }
  return static_cast<std::int64_t>(filled);
}

bool Moved(int fd, const struct stat& before, std::int64_t bytesRead) {
  struct stat after {};
  if (::fstat(fd, &after) != 0) return true;
  return after.st_size != before.st_size || bytesRead != before.st_size ||
         after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
         after.st_mtim.tv_nsec != before.st_mtim.tv_nsec;
}

// The entry's data from the bytes read, with its progress points.
void Pack(TPreparedEntry& entry, std::span<const std::uint8_t> bytes, bool store,
          TWorkerSpace& space, std::size_t prefix) {
  entry.data.resize(prefix);
  entry.steps.clear();
  auto storeAll = [&] {
    entry.stored = true;
    entry.deflated = false;
    for (std::size_t done = 0; done < bytes.size(); done += StoredPiece) {
      const std::size_t n = std::min(StoredPiece, bytes.size() - done);
      entry.data.insert(entry.data.end(), bytes.begin() + done, bytes.begin() + done + n);
      entry.steps.push_back({static_cast<std::int64_t>(done + n), entry.data.size()});
    }
  };
  if (store) {
    storeAll();
    entry.dataType = 0;
    return;
  }
  TDeflateStep& deflater = *space.deflater;
  if (bytes.size() <= WholeFileLimit) {
    std::vector<std::uint8_t>& packed = space.packed;
    const std::size_t size = deflater.CompressAll(bytes, packed);
    entry.dataType = deflater.DataType();
    if (size >= bytes.size()) {
      storeAll();
      return;
    }
    entry.stored = false;
    entry.deflated = true;
    entry.data.insert(entry.data.end(), packed.begin(),
                      packed.begin() + static_cast<std::ptrdiff_t>(size));
    entry.steps.push_back({static_cast<std::int64_t>(bytes.size()), entry.data.size()});
    return;
  }
  entry.stored = false;
  entry.deflated = true;
  std::size_t offered = 0;
  deflater.Compress(
      [&](std::uint8_t* buffer, std::size_t count) -> std::size_t {
        if (offered > 0)
          entry.steps.push_back({static_cast<std::int64_t>(offered), entry.data.size()});
        const std::size_t n = std::min({count, DeflatePiece, bytes.size() - offered});
        std::memcpy(buffer, bytes.data() + offered, n);
        offered += n;
        return n;
      },
      [&](std::uint8_t* out, std::size_t count) {
        entry.data.insert(entry.data.end(), out, out + count);
      });
  entry.steps.push_back({static_cast<std::int64_t>(bytes.size()), entry.data.size()});
  entry.dataType = deflater.DataType();
}

bool RandomBytes(std::uint8_t* into, std::size_t count) {
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = ::getrandom(into + filled, count - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

// Clears entry for another file, keeping its buffers.
void Reset(TPreparedEntry& entry) {
  std::vector<std::uint8_t> data = std::move(entry.data);
  std::vector<TPreparedEntry::Step> steps = std::move(entry.steps);
  data.clear();
  steps.clear();
  entry = TPreparedEntry{};
  entry.data = std::move(data);
  entry.steps = std::move(steps);
}

void Prepare(const TPrepareRequest& request, TWorkerSpace& space, const TDeflatePool* pool,
             TPreparedEntry& entry) {
  Reset(entry);
  const bool encrypt = !request.password.empty();
  if (!request.store && !space.deflater) return;
  struct stat info {};
  // Whatever is not a plain file that opens is the writer's own to report.
  FileHandle file(request.name);
  if (file.fd() < 0 || ::fstat(file.fd(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  if (static_cast<std::uint64_t>(info.st_size) > request.limit) return;
  entry.opened = info;

  std::vector<std::uint8_t>& bytes = space.buffer;
  const std::size_t most = request.limit + 1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0 && ::fstat(file.fd(), &info) != 0) return Reset(entry);
    const struct stat before = info;
    std::uint32_t passwordCrc = 0;
    std::int64_t passwordSize = 0;
    if (encrypt) {
      // The header's CRC comes from a pass of its own, as on the writer's
      // thread: a file that moves between the passes is read again.
      passwordSize = ReadAll(file.fd(), bytes, most, pool, attempt > 0, before.st_size);
      if (passwordSize < 0) return Reset(entry);
      passwordCrc = CrcFinal(
          UpdateCrcBuffer(CrcInitial, {bytes.data(), static_cast<std::size_t>(passwordSize)}));
    }
    // A file just opened is read from its start without a seek.
    const std::int64_t got =
        ReadAll(file.fd(), bytes, most, pool, encrypt || attempt > 0, before.st_size);
    if (got < 0) return Reset(entry);
    if (static_cast<std::size_t>(got) > request.limit) {
      Reset(entry);
      entry.changedOnce = true;
      return;
    }
    const std::span<const std::uint8_t> data(bytes.data(), static_cast<std::size_t>(got));
    const std::uint32_t crc = CrcFinal(UpdateCrcBuffer(CrcInitial, data));
    if (encrypt && (crc != passwordCrc || got != passwordSize)) {
      if (attempt == 0) continue;
      return Reset(entry);  // the writer's thread tries once more and reports it
    }
    const bool moved = Moved(file.fd(), before, got);
    if (moved && attempt == 0) continue;
    entry.read = before;
    entry.changedTwice = moved;
    entry.crc = crc;
    entry.size = got;
    entry.header = encrypt ? TZipCipher::HeaderSize : 0;
    Pack(entry, data, request.store, space, entry.header);
    if (encrypt) {
      std::uint8_t* header = entry.data.data();
      if (!RandomBytes(header, 10)) return Reset(entry);
      header[10] = static_cast<std::uint8_t>(crc >> 16);
      header[11] = static_cast<std::uint8_t>(crc >> 24);
      TZipCipher keys;
      keys.InitCipherKeys(request.password);
      keys.EncryptBuffer(entry.data);
    }
    entry.ready = true;
    return;
  }
  Reset(entry);
}

}  // namespace

void PrepareEntryInto(const TPrepareRequest& request, TWorkerSpace& space, const TDeflatePool* pool,
                      TPreparedEntry& entry) {
  try {
    Prepare(request, space, pool, entry);
  } catch (...) {
    Reset(entry);
  }
}

TPreparedEntry PrepareEntry(const TPrepareRequest& request, TWorkerSpace& space,
                            const TDeflatePool* pool) {
  TPreparedEntry entry;
  PrepareEntryInto(request, space, pool, entry);
  return entry;
}

}  // namespace zip
