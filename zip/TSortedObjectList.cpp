/*
 * Keeps a TObjectList in Compare order. Add and Insert both go through InsertSorted, which uses
 * Search to find the slot and apply the duplicate mode, while Put is refused. The mode is streamed
 * as one byte ahead of the base list's data.
 */
#include "zip/TSortedObjectList.h"

namespace zip {

bool TSortedObjectList::Search(const TObject* key, std::int32_t& position) const {
  std::int32_t lo = 0;
  std::int32_t hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    // With keys 1, 3, 3, 5 and key 3, dupAccept keeps narrowing to the left and answers 1, the
    // first 3. The other modes stop at the first match they meet, which is also 1 here.
    const std::int32_t mid = lo + (hi - lo) / 2;
    const int order = Compare(KeyOf(GetItem(mid)), key);
    if (order < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (order == 0) {
        found = true;
        // Setting lo to mid ends the loop, since hi is now mid - 1, and leaves position at the
        // match.
        if (duplicates_ != dupAccept) lo = mid;
      }
    }
  }
  position = lo;
  return found;
}

std::int32_t TSortedObjectList::InsertSorted(TObject* item) {
  // Lists are mostly filled in their own order (a central directory in
  // offset order): a key after the last one goes to the end at once.
  const std::int32_t count = Count();
  // Only a strictly smaller last key takes this path; an equal one goes through Search so the
  // duplicate mode still applies.
  if (count > 0 && Compare(KeyOf(GetItem(count - 1)), KeyOf(item)) < 0) {
    InsertAt(count, item);
    return count;
  }
  std::int32_t position = 0;
  if (Search(KeyOf(item), position)) {
    if (duplicates_ == dupIgnore) return -1;
    if (duplicates_ == dupError) throw EListError("Duplicate Object index");
  }
  InsertAt(position, item);
  return position;
}

void TSortedObjectList::Insert(std::int32_t /*index*/, TObject* item) {
  InsertSorted(item);
}

std::int32_t TSortedObjectList::Add(TObject* item) {
  return InsertSorted(item);
}

std::int32_t TSortedObjectList::IndexOf(const TObject* item) const {
  std::int32_t position = 0;
  return Search(KeyOf(item), position) ? position : -1;
}

void TSortedObjectList::Put(std::int32_t, TObject*) {
  throw EListError("Cannot <Put> an Object in a sorted list!");
}

void TSortedObjectList::LoadFromStream(TStream& stream) {
  std::uint8_t mode = 0;
  stream.ReadBuffer(&mode, 1);
  // A mode byte above dupError is read as dupError.
  duplicates_ = static_cast<TDuplicates>(mode <= dupError ? mode : std::uint8_t{dupError});
  TObjectList::LoadFromStream(stream);
}

void TSortedObjectList::SaveToStream(TStream& stream) const {
  const std::uint8_t mode = duplicates_;
  stream.WriteBuffer(&mode, 1);
  TObjectList::SaveToStream(stream);
}

}  // namespace zip
