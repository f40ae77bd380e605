#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zip/DeflatePool.h"

namespace zip {

// What a worker is asked to do with one file of the list.
struct TPrepareRequest {
  std::string name;
  bool store = false;    // stored unchanged (level 0 or a no-compress name)
  std::string password;  // empty: not encrypted
  // Files larger than this are not packed whole: it bounds what one
  // prepared entry holds.
  std::size_t limit = 0;
  // The file's size as the list saw it; -1 when unknown.
  std::int64_t size = -1;
};

// A file read, deflated and (with a password) encrypted ahead of its turn,
// held in memory until the writer's thread puts it into the archive. Only a
// file whose reading went as the writer expects is prepared; for any other
// (gone, unreadable, too large, changing under both passes of a password)
// ready is false and the writer handles the file itself, with its events.
struct TPreparedEntry {
  bool ready = false;
  // Not ready because the file moved under the worker's reading (it grew
  // past the limit, say): that reading counts as the first of the two the
  // writer gives a file that changes while it is read.
  bool changedOnce = false;
  struct stat opened {};  // the file as it was opened
  struct stat read {};    // the file as the reading the entry holds began
  std::uint32_t crc = 0;
  std::int64_t size = 0;  // bytes read
  bool stored = false;    // the data is the file's bytes unchanged
  bool deflated = false;  // method 8; false for stored
  int dataType = 2;
  bool changedTwice = false;  // the file moved under both readings
  // The entry's data as it goes into the archive, encryption header first.
  std::vector<std::uint8_t> data;
  std::size_t header = 0;  // bytes of the encryption header
  // The points where the data was written as the file was read: after
  // `read` bytes of the file, data up to `written` was out.
  struct Step {
    std::int64_t read;
    std::size_t written;
  };
  std::vector<Step> steps;
};

// Runs on a worker of pool, or on the writer's own thread (pool null).
// Never raises: whatever goes wrong leaves ready false.
TPreparedEntry PrepareEntry(const TPrepareRequest& request, TWorkerSpace& space,
                            const TDeflatePool* pool);
// The same into entry, whose buffers are kept for the next file: a thread
// that prepares file after file allocates nothing per file.
void PrepareEntryInto(const TPrepareRequest& request, TWorkerSpace& space, const TDeflatePool* pool,
                      TPreparedEntry& entry);

}  // namespace zip
