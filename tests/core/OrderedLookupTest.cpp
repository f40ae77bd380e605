#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/OrderedLookup.h"

namespace {

// Names asked for in the list's order, with some passed over, near or far,
// or asked for out of order, or absent: each is found where it stands, and
// looking one up never loses the others.
TEST(OrderedLookup, FindsEveryNameWhateverOrderItIsAskedIn) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("/data/f" + std::to_string(i));
  struct Case {
    const char* what;
    std::vector<std::string> asked;
  } cases[] = {
      {"in order", {"/data/f0", "/data/f1", "/data/f2", "/data/f39"}},
      {"a few passed over", {"/data/f0", "/data/f3", "/data/f4", "/data/f10", "/data/f11"}},
      {"many passed over", {"/data/f1", "/data/f30", "/data/f31"}},
      {"out of order", {"/data/f5", "/data/f2", "/data/f6", "/data/f0"}},
      {"absent", {"/data/f0", "/data/none", "/data/f1", "/data/f", "/data/f2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core::TOrderedLookup lookup(
        [&names](std::size_t index) -> const std::string& { return names[index]; }, names.size());
    for (const std::string& name : c.asked) {
      std::optional<std::size_t> expected;
      for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) expected = i;
      EXPECT_EQ(lookup.Find(name), expected) << name;
    }
  }
  core::TOrderedLookup empty([](std::size_t) { return std::string(); }, 0);
  EXPECT_EQ(empty.Find("/data/f0"), std::nullopt);
}

}  // namespace
