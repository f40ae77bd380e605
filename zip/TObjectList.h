#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zip/ClassLib.h"
#include "zip/TStream.h"

namespace zip {

// A growable array of object references that may own its items. An owning
// list frees its items when it is destroyed or told to (FreeAllItems);
// Clear and Put never free anything.
class TObjectList : public TPersistent {
 public:
  static constexpr std::int32_t MaxListSize = 536870910;

  TObjectList() = default;
  ~TObjectList() override;
  TObjectList(const TObjectList&) = delete;
  TObjectList& operator=(const TObjectList&) = delete;

  std::string ClassName() const override { return "TObjectList"; }

  // Raises EListError "List index out of bounds (%d)".
  [[noreturn]] virtual void IndexError(std::int32_t index) const;
  virtual void Grow();
  virtual void Put(std::int32_t index, TObject* item);
  virtual void FreeItem(TObject* item);
  // The list takes ownership when it owns its items. Answers the index.
  virtual std::int32_t Add(TObject* item);
  virtual void Clear();
  virtual std::int32_t IndexOf(const TObject* item) const;
  virtual void Insert(std::int32_t index, TObject* item);
  virtual void LoadFromStream(TStream& stream);
  virtual void SaveToStream(TStream& stream) const;
  TObject* First() const { return GetItem(0); }
  TObject* Last() const { return GetItem(count_ - 1); }
  // direction 0: the item before, 1: the item after (none past either end);
  // with no item, the last (0) or the first (1).
  virtual TObject* Neighbour(const TObject* item, int direction) const;

  TObject* GetItem(std::int32_t index) const;
  void FreeAllItems();
  void ChangeCapacity(std::int32_t newCapacity);
  void ChangeCount(std::int32_t newCount);

  // Hands an item to an owning list: on success the list has it, otherwise
  // (a sorted list that ignores duplicates) the caller still does.
  template <class T>
  bool AddOwned(std::unique_ptr<T>& item) {
    const std::int32_t before = count_;
    Add(item.get());
    if (count_ == before) return false;
    item.release();
    return true;
  }

  std::int32_t Count() const { return count_; }
  std::int32_t Capacity() const { return static_cast<std::int32_t>(items_.size()); }
  bool OwnsItems() const { return ownsItems_; }
  void SetOwnsItems(bool value) { ownsItems_ = value; }

 protected:
  void InsertAt(std::int32_t index, TObject* item);

 private:
  bool ownsItems_ = true;
  std::vector<TObject*> items_;  // Capacity slots; slots past count_ are empty
  std::int32_t count_ = 0;
};

// The class registry through which lists stream their items. Nothing in
// the system registers a class, so in practice only empty lists stream.
struct TRegisterRec {
  std::function<std::unique_ptr<TObject>()> create;
  std::function<void(TObject&, TStream&)> load;
  std::function<void(const TObject&, TStream&)> store;
};

// A second registration of a name already present (compared without regard
// to case) is ignored.
void RegisterClass(const std::string& className, TRegisterRec record);
const TRegisterRec* FindRegistration(const std::string& className);
// Raises EClassNotFound "Class <%s> not registered".
std::unique_ptr<TObject> ReadObject(TStream& stream);
// Raises EClassNotFound "Source Class <%s> not registered" or "Nil Source Class!".
void WriteObject(const TObject* item, TStream& stream);

}  // namespace zip
