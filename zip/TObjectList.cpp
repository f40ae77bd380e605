/*
 * Keeps raw TObject pointers in a vector whose slots past count_ are spare room, growing in steps
 * of 4, 8 or 16 up to MaxListSize and deleting items only when ownsItems_ is set. A list is stored
 * as an owns byte, a little-endian 32-bit count and then each item. Each item is written as a
 * length-prefixed class name followed by whatever that class's registered store function writes.
 * Reading looks the name up in a mutex-guarded, case-insensitive registry of create, load and
 * store functions, and appends the items after any already held.
 */
#include "zip/TObjectList.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>

namespace zip {

TObjectList::~TObjectList() {
  FreeAllItems();
}

void TObjectList::IndexError(std::int32_t index) const {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TObjectList::Grow() {
  const std::int32_t capacity = Capacity();
  // Small lists grow in small steps: capacity 0 or 4 grows by 4, 8 grows by 8, and anything above
  // 8 by 16, so 0→4→8→16→32.
  const std::int32_t delta = capacity > 8 ? 16 : capacity > 4 ? 8 : 4;
  // Written as a subtraction so that capacity + delta cannot overflow near the limit; the last
  // step clamps to MaxListSize.
  ChangeCapacity(capacity > MaxListSize - delta ? MaxListSize : capacity + delta);
}

void TObjectList::Put(std::int32_t index, TObject* item) {
  if (index < 0 || index >= count_) IndexError(index);
  items_[index] = item;
}

void TObjectList::FreeItem(TObject* item) {
  if (ownsItems_) delete item;
}

std::int32_t TObjectList::Add(TObject* item) {
  InsertAt(count_, item);
  return count_ - 1;
}

// Forgets the pointers without deleting them; FreeAllItems deletes owned items first.
void TObjectList::Clear() {
  items_.clear();
  items_.shrink_to_fit();
  count_ = 0;
}

std::int32_t TObjectList::IndexOf(const TObject* item) const {
  for (std::int32_t i = 0; i < count_; ++i)
    if (items_[i] == item) return i;
  return -1;
}

void TObjectList::Insert(std::int32_t index, TObject* item) {
  InsertAt(index, item);
}

void TObjectList::InsertAt(std::int32_t index, TObject* item) {
  if (index < 0 || index > count_) IndexError(index);
  if (count_ == Capacity()) {
    // At MaxListSize no slot can be added, so the insert fails as an index error carrying the
    // count.
    if (count_ == MaxListSize) IndexError(count_);
    Grow();
  }
  // Shifts [index, count_) up by one into the spare slot that the growth above guarantees.
  std::move_backward(items_.begin() + index, items_.begin() + count_, items_.begin() + count_ + 1);
  items_[index] = item;
  ++count_;
}

TObject* TObjectList::GetItem(std::int32_t index) const {
  if (index < 0 || index >= count_) IndexError(index);
  return items_[index];
}

TObject* TObjectList::Neighbour(const TObject* item, int direction) const {
  // A null item starts a walk: direction 1 yields the first item, any other value the last.
  if (!item) return direction == 1 ? First() : Last();
  const std::int32_t index = IndexOf(item);
  if (index < 0) throw EListError("tObject " + item->ClassName() + " not in item list");
  const std::int32_t next = direction == 1 ? index + 1 : index - 1;
  // Past either end gives null, e.g. index 0 with direction -1 gives next = -1.
  return next >= 0 && next < count_ ? items_[next] : nullptr;
}

void TObjectList::FreeAllItems() {
  for (std::int32_t i = 0; i < count_; ++i) FreeItem(items_[i]);
  Clear();
}

void TObjectList::ChangeCapacity(std::int32_t newCapacity) {
  if (newCapacity == Capacity()) return;
  // Shrinking below count_ would drop live pointers, so it is refused.
  if (newCapacity < count_ || newCapacity > MaxListSize) IndexError(newCapacity);
  items_.resize(static_cast<std::size_t>(newCapacity), nullptr);
  if (newCapacity == 0) items_.shrink_to_fit();
}

void TObjectList::ChangeCount(std::int32_t newCount) {
  if (newCount < 0 || newCount > MaxListSize) IndexError(newCount);
  if (newCount > Capacity()) ChangeCapacity(newCount);
  // Slots added between the old and new count read as null.
  for (std::int32_t i = count_; i < newCount; ++i) items_[i] = nullptr;
  count_ = newCount;
}

void TObjectList::LoadFromStream(TStream& stream) {
  std::uint8_t owns = 0;
  stream.ReadBuffer(&owns, 1);
  std::uint8_t countBytes[4];
  stream.ReadBuffer(countBytes, 4);
  // The count is read little-endian on any host, matching SaveToStream.
  const auto count = static_cast<std::int32_t>(static_cast<std::uint32_t>(countBytes[0]) |
                                               static_cast<std::uint32_t>(countBytes[1]) << 8 |
                                               static_cast<std::uint32_t>(countBytes[2]) << 16 |
                                               static_cast<std::uint32_t>(countBytes[3]) << 24);
  ownsItems_ = owns != 0;
  // Tested by subtraction so count_ + count cannot overflow.
  if (count < 0 || count > MaxListSize - count_) IndexError(count);
  // Room for all items is made at once, so the loop does not grow the list step by step.
  if (Capacity() - count_ < count) ChangeCapacity(count_ + count);
  for (std::int32_t i = 0; i < count; ++i) {
    std::unique_ptr<TObject> item = ReadObject(stream);
    AddOwned(item);  // an item the list refuses is freed here
  }
}

void TObjectList::SaveToStream(TStream& stream) const {
  const std::uint8_t owns = ownsItems_ ? 1 : 0;
  stream.WriteBuffer(&owns, 1);
  const auto count = static_cast<std::uint32_t>(count_);
  const std::uint8_t countBytes[4] = {
      static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
      static_cast<std::uint8_t>(count >> 16), static_cast<std::uint8_t>(count >> 24)};
  stream.WriteBuffer(countBytes, 4);
  for (std::int32_t i = 0; i < count_; ++i) WriteObject(items_[i], stream);
}

// The class registry.

namespace {

// Compares byte by byte after tolower, so "TFoo" and "tfoo" are one key.
struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) <
             std::tolower(static_cast<unsigned char>(y));
    });
  }
};

constexpr std::size_t MaxClassName = 63;

std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, TRegisterRec, CaseInsensitiveLess>& ClassRegistry() {
  static std::map<std::string, TRegisterRec, CaseInsensitiveLess> registry;
  return registry;
}

}  // namespace

void RegisterClass(const std::string& className, TRegisterRec record) {
  std::lock_guard lock(RegistryMutex());
  // emplace keeps the first record for a name; a later registration differing only in case is
  // ignored.
  ClassRegistry().emplace(className.substr(0, MaxClassName), std::move(record));
}

const TRegisterRec* FindRegistration(const std::string& className) {
  std::lock_guard lock(RegistryMutex());
  auto& registry = ClassRegistry();
  // Truncated like the stored key, so a name longer than 63 characters still finds its record.
  const auto found = registry.find(className.substr(0, MaxClassName));
  return found == registry.end() ? nullptr : &found->second;
}

std::unique_ptr<TObject> ReadObject(TStream& stream) {
  std::uint8_t length = 0;
  stream.ReadBuffer(&length, 1);
  std::string name(length, '\0');
  stream.ReadBuffer(name.data(), length);
  const TRegisterRec* record = FindRegistration(name);
  if (!record) throw EClassNotFound("Class <" + name + "> not registered");
  std::unique_ptr<TObject> item = record->create();
  record->load(*item, stream);
  return item;
}

void WriteObject(const TObject* item, TStream& stream) {
  if (!item) throw EClassNotFound("Nil Source Class!");
  // Cut to the registry's key length, which also keeps the length within the one byte written
  // before it.
  const std::string name = item->ClassName().substr(0, MaxClassName);
  const TRegisterRec* record = FindRegistration(name);
  if (!record) throw EClassNotFound("Source Class <" + name + "> not registered");
  const auto length = static_cast<std::uint8_t>(name.size());
  stream.WriteBuffer(&length, 1);
  stream.WriteBuffer(name);
  record->store(*item, stream);
}

}  // namespace zip
