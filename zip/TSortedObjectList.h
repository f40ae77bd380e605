#pragma once

#include <cstdint>

#include "zip/TObjectList.h"

namespace zip {

// How a sorted list treats an item whose key is already present.
enum TDuplicates : std::uint8_t { dupIgnore = 0, dupAccept = 1, dupError = 2 };

// An object list kept in the order of an abstract comparison and searched
// by binary search. Each item is its own key unless KeyOf says otherwise.
class TSortedObjectList : public TObjectList {
 public:
  explicit TSortedObjectList(TDuplicates duplicates) : duplicates_(duplicates) {}
  std::string ClassName() const override { return "TSortedObjectList"; }

  virtual const TObject* KeyOf(const TObject* item) const { return item; }
  // Negative, zero or positive as key1 sorts before, with or after key2.
  virtual int Compare(const TObject* key1, const TObject* key2) const = 0;
  // True when an equal key was found; position is where the key is or
  // belongs. A list that accepts duplicates answers the first of several
  // equal keys; the other modes the equal item met first.
  virtual bool Search(const TObject* key, std::int32_t& position) const;

  // Puts the item at its sorted position (index is ignored). An equal key:
  // dupIgnore leaves the list alone (the caller keeps the item), dupError
  // raises EListError "Duplicate Object index", dupAccept inserts it before
  // the equal ones.
  void Insert(std::int32_t index, TObject* item) override;
  // Answers the item's index, or -1 when it was ignored.
  std::int32_t Add(TObject* item) override;
  std::int32_t IndexOf(const TObject* item) const override;
  // Raises EListError "Cannot <Put> an Object in a sorted list!".
  void Put(std::int32_t index, TObject* item) override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) const override;

  TDuplicates Duplicates() const { return duplicates_; }

 private:
  std::int32_t InsertSorted(TObject* item);

  TDuplicates duplicates_;
};

}  // namespace zip
