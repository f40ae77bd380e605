/*
 * Checks the list classes through their visible effects: capacity growth, bounds errors thrown
 * with the offending number in their message, freeing of owned items, neighbour lookup, the three
 * ways a sorted list treats equal keys, and streaming through registered classes. Probe reports
 * its destruction through a shared counter, so ownership can be checked as a number. KeyList
 * orders Probes by key. ErrorOf turns a thrown exception into its message, so each expectation
 * compares text.
 */
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "zip/TObjectList.h"
#include "zip/TSortedObjectList.h"

namespace {

using zip::EListError;
using zip::TObject;
using zip::TObjectList;

// An item that counts its own destruction.
class Probe : public TObject {
 public:
  // With no counter given, destruction is simply not counted.
  Probe(int key, int* destroyed = nullptr) : key(key), destroyed_(destroyed) {}
  ~Probe() override {
    if (destroyed_) ++*destroyed_;
  }
  // The list's errors name an item by this string, as in "tObject Probe not in item list" and
  // "Source Class <Probe> not registered".
  std::string ClassName() const override { return "Probe"; }
  int key;
  // Holds the item's place in the input, so equal keys can be told apart once sorted.
  int tag = 0;

 private:
  int* destroyed_;
};

class KeyList : public zip::TSortedObjectList {
 public:
  using TSortedObjectList::TSortedObjectList;
  int Compare(const TObject* a, const TObject* b) const override {
    // The sign of the difference orders items; the keys used here are single digits, so the
    // subtraction stays small.
    return static_cast<const Probe*>(a)->key - static_cast<const Probe*>(b)->key;
  }
};

// An empty result means nothing was thrown, so a test that expects a message then fails on the
// text. Only std::exception and its subclasses are caught.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

TEST(ObjectList, GrowsInStepsOfFourEightAndSixteen) {
  TObjectList list;
  // The unique_ptr vector keeps the items, so the list must not free them.
  list.SetOwnsItems(false);
  std::vector<std::unique_ptr<Probe>> items;
  std::vector<int> capacities;
  for (int i = 0; i < 17; ++i) {
    items.push_back(std::make_unique<Probe>(i));
    EXPECT_EQ(list.Add(items.back().get()), i);
    // Entry i holds the capacity with i+1 items: 4 from the first item, 8 at the fifth, 16 at the
    // ninth, 32 at the seventeenth.
    capacities.push_back(list.Capacity());
  }
  EXPECT_EQ(capacities[0], 4);
  EXPECT_EQ(capacities[4], 8);    // the fifth item
  EXPECT_EQ(capacities[8], 16);   // the ninth
  EXPECT_EQ(capacities[16], 32);  // the seventeenth
}

TEST(ObjectList, RefusesCapacitiesOutsideTheLimit) {
  TObjectList list;
  EXPECT_EQ(ErrorOf([&] { list.ChangeCapacity(TObjectList::MaxListSize + 1); }),
            "List index out of bounds (536870911)");
  EXPECT_EQ(ErrorOf([&] { list.ChangeCount(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(ErrorOf([&] { list.ChangeCount(TObjectList::MaxListSize + 1); }),
            "List index out of bounds (536870911)");
  // Capacity may not drop below Count, so asking for 2 with three slots in use fails, and the
  // message carries the 2.
  list.ChangeCount(3);  // new slots are empty
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetItem(2), nullptr);
  EXPECT_EQ(ErrorOf([&] { list.ChangeCapacity(2); }), "List index out of bounds (2)");
  list.ChangeCount(0);
}

TEST(ObjectList, IndexErrorsLeaveTheListAlone) {
  int destroyed = 0;
  TObjectList list;
  list.Add(new Probe(1, &destroyed));
  auto extra = std::make_unique<Probe>(2, &destroyed);
  // Insert accepts indexes up to Count, which appends, but Put needs a slot that already exists.
  // Either way, the list is left as it was.
  EXPECT_EQ(ErrorOf([&] { list.Insert(2, extra.get()); }), "List index out of bounds (2)");
  EXPECT_EQ(ErrorOf([&] { list.GetItem(-1); }), "List index out of bounds (-1)");
  EXPECT_EQ(ErrorOf([&] { list.Put(1, extra.get()); }), "List index out of bounds (1)");
  EXPECT_EQ(list.Count(), 1);
  // release() hands the Probe to the list, which frees it only when the list is destroyed, so the
  // counter is still 0 here.
  list.Insert(1, extra.release());  // at Count: appends
  EXPECT_EQ(static_cast<Probe*>(list.Last())->key, 2);
  EXPECT_EQ(destroyed, 0);
}

TEST(ObjectList, OwnershipFreesOnlyWhenDestroyedOrToldTo) {
  int destroyed = 0;
  auto a = std::make_unique<Probe>(1, &destroyed);
  auto b = std::make_unique<Probe>(2, &destroyed);
  {
    TObjectList list;
    list.Add(a.get());
    // Clear drops the pointers and the storage without freeing them, even in an owning list; a is
    // still held by its unique_ptr.
    list.Clear();  // does not free
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(list.Capacity(), 0);
    list.Add(a.release());
    list.Add(b.release());
  }
  // The owning list freed both items when it left scope.
  EXPECT_EQ(destroyed, 2);
  auto c = std::make_unique<Probe>(3, &destroyed);
  {
    TObjectList view;
    view.SetOwnsItems(false);
    view.Add(c.get());
  }
  // The view freed nothing; c is freed later by its unique_ptr.
  EXPECT_EQ(destroyed, 2);
}

TEST(ObjectList, NeighboursAndTheirEnds) {
  TObjectList list;
  list.SetOwnsItems(false);
  Probe a(1), b(2), c(3), stranger(4);
  list.Add(&a);
  list.Add(&b);
  list.Add(&c);
  // A null start gives an end of the list: direction 1 yields the first item, 0 the last. Stepping
  // past either end yields null.
  EXPECT_EQ(list.Neighbour(nullptr, 1), &a);
  EXPECT_EQ(list.Neighbour(nullptr, 0), &c);
  EXPECT_EQ(list.Neighbour(&b, 1), &c);
  EXPECT_EQ(list.Neighbour(&b, 0), &a);
  EXPECT_EQ(list.Neighbour(&c, 1), nullptr);
  EXPECT_EQ(list.Neighbour(&a, 0), nullptr);
  EXPECT_EQ(ErrorOf([&] { list.Neighbour(&stranger, 1); }), "tObject Probe not in item list");
  TObjectList empty;
  // On an empty list, First reports index 0 and Last reports Count-1, which is -1.
  EXPECT_EQ(ErrorOf([&] { empty.First(); }), "List index out of bounds (0)");
  EXPECT_EQ(ErrorOf([&] { empty.Last(); }), "List index out of bounds (-1)");
}

// Adds keys in order, each item tagged with its place in the input. Each
// add answers where the item went ("-": left with the caller, "!": raised).
struct DuplicateCase {
  zip::TDuplicates mode;
  std::vector<int> keys;
  // "-" means Add returned a negative position: the item was refused quietly and its unique_ptr
  // frees it. "!" means EListError was thrown.
  std::vector<std::string> positions;
  std::vector<std::string> expected;  // "key/tag" in list order
};

// Gives each case a short name in gtest output.
void PrintTo(const DuplicateCase& c, std::ostream* os) {
  *os << "mode " << static_cast<int>(c.mode) << ", " << c.keys.size() << " keys";
}

class SortedDuplicates : public ::testing::TestWithParam<DuplicateCase> {};

TEST_P(SortedDuplicates, PlacesOrRefusesEqualKeys) {
  const DuplicateCase& c = GetParam();
  KeyList list(c.mode);
  std::vector<std::string> positions;
  for (std::size_t i = 0; i < c.keys.size(); ++i) {
    auto item = std::make_unique<Probe>(c.keys[i]);
    item->tag = static_cast<int>(i);
    try {
      const std::int32_t position = list.Add(item.get());
      if (position >= 0) {
        EXPECT_EQ(list.GetItem(position), item.get());
        // The list owns its items by default, so ownership passes over only once the item has been
        // accepted.
        item.release();
      }
      positions.push_back(position >= 0 ? std::to_string(position) : "-");
    } catch (const EListError& e) {
      EXPECT_STREQ(e.what(), "Duplicate Object index");
      positions.push_back("!");
    }
  }
  std::vector<std::string> order;
  for (int i = 0; i < list.Count(); ++i) {
    const auto* p = static_cast<const Probe*>(list.GetItem(i));
    order.push_back(std::to_string(p->key) + "/" + std::to_string(p->tag));
  }
  EXPECT_EQ(positions, c.positions);
  EXPECT_EQ(order, c.expected);
}

// dupIgnore trace: 5 goes to 0, 1 goes to 0 ahead of it, 3 goes to 1 between them, and the
// repeated 3, 1 and 5 each return a negative position, leaving 1/1, 3/2, 5/0.
INSTANTIATE_TEST_SUITE_P(
    Modes, SortedDuplicates,
    ::testing::Values(
        // The last key's twin too: it must not slip in at the end.
        DuplicateCase{zip::dupIgnore,
                      {5, 1, 3, 3, 1, 5},
                      {"0", "0", "1", "-", "-", "-"},
                      {"1/1", "3/2", "5/0"}},
        // An accepted key goes before the equal ones already there.
        DuplicateCase{zip::dupAccept,
                      {3, 3, 3, 3, 5, 1, 3, 1},
                      {"0", "0", "0", "0", "4", "0", "1", "0"},
                      {"1/7", "1/5", "3/6", "3/3", "3/2", "3/1", "3/0", "5/4"}},
        DuplicateCase{
            zip::dupError, {5, 1, 3, 3, 5}, {"0", "0", "1", "!", "!"}, {"1/1", "3/2", "5/0"}},
        // Keys after the last one and keys in between.
        DuplicateCase{zip::dupError,
                      {1, 2, 9, 7, 8},
                      {"0", "1", "2", "2", "3"},
                      {"1/0", "2/1", "7/3", "8/4", "9/2"}}));

TEST(SortedObjectList, AcceptedDuplicateGoesBeforeTheEqualOnes) {
  KeyList list(zip::dupAccept);
  list.SetOwnsItems(false);
  Probe first(3), second(3), smaller(1), larger(5);
  list.Add(&larger);
  list.Add(&first);
  list.Add(&smaller);
  // second lands at 1, ahead of first, which moves to 2.
  EXPECT_EQ(list.Add(&second), 1);
  EXPECT_EQ(list.GetItem(1), &second);
  EXPECT_EQ(list.GetItem(2), &first);
  std::int32_t position = -1;
  // Search reports the first of the equal keys. For a key that is absent, it reports where that
  // key would go: 4 goes to 3, after both 3s and before 5.
  EXPECT_TRUE(list.Search(&first, position));
  EXPECT_EQ(position, 1);  // the first of the equal keys
  Probe absent(4);
  EXPECT_FALSE(list.Search(&absent, position));
  EXPECT_EQ(position, 3);
  // Put is refused because it could place an item out of key order.
  EXPECT_EQ(ErrorOf([&] { list.Put(0, &absent); }), "Cannot <Put> an Object in a sorted list!");
}

TEST(ObjectList, StreamsEmptyListsAndRefusesUnregisteredItems) {
  TObjectList plain;
  zip::TMemoryStream out;
  plain.SaveToStream(out);
  EXPECT_EQ(out.Bytes(), std::string("\x01\x00\x00\x00\x00", 5));
  KeyList sorted(zip::dupError);
  zip::TMemoryStream sortedOut;
  sorted.SaveToStream(sortedOut);
  // The sorted list's output is one byte longer than the plain list's.
  EXPECT_EQ(sortedOut.Bytes(), std::string("\x02\x01\x00\x00\x00\x00", 6));

  Probe item(1);
  plain.SetOwnsItems(false);
  plain.Add(&item);
  EXPECT_EQ(ErrorOf([&] { plain.SaveToStream(out); }), "Source Class <Probe> not registered");
  // The list grows to two slots and the Probe is overwritten with null, so the first item saved is
  // null.
  plain.ChangeCount(2);
  plain.Put(0, nullptr);
  EXPECT_EQ(ErrorOf([&] { plain.SaveToStream(out); }), "Nil Source Class!");

  zip::TMemoryStream in(std::string("\x00\x01\x00\x00\x00\x05Ghost", 11));
  TObjectList loaded;
  EXPECT_EQ(ErrorOf([&] { loaded.LoadFromStream(in); }), "Class <Ghost> not registered");
  EXPECT_FALSE(loaded.OwnsItems());  // what was read before the failure stays
}

TEST(ObjectList, RegisteredClassesRoundTrip) {
  // Probe gets a factory and a reader and writer; a Probe round-trips as the raw bytes of its key
  // alone.
  zip::RegisterClass(
      "Probe", zip::TRegisterRec{[] { return std::make_unique<Probe>(0); },
                                 [](TObject& o, zip::TStream& s) {
                                   s.ReadBuffer(&static_cast<Probe&>(o).key, sizeof(int));
                                 },
                                 [](const TObject& o, zip::TStream& s) {
                                   s.WriteBuffer(&static_cast<const Probe&>(o).key, sizeof(int));
                                 }});
  KeyList list(zip::dupError);
  list.Add(new Probe(7));
  list.Add(new Probe(2));
  zip::TMemoryStream stream;
  list.SaveToStream(stream);
  stream.SetPosition(0);
  // The duplicates mode read from the stream replaces dupAccept. The items come back sorted, 2
  // before 7.
  KeyList copy(zip::dupAccept);
  copy.LoadFromStream(stream);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.Duplicates(), zip::dupError);
  EXPECT_EQ(static_cast<Probe*>(copy.First())->key, 2);
  EXPECT_EQ(static_cast<Probe*>(copy.Last())->key, 7);
}

}  // namespace
