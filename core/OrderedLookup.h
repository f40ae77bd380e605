#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace core {

// Finds names in a list that they are mostly asked for in the list's own
// order (the files of a run, as the writer stores them and as its
// directory holds them): each name is looked for from where the last one
// was found, and only a name asked for out of that order has the whole
// list indexed, once. nameAt(i) answers the i-th name (a string or a view
// of one). Names are compared exactly and are distinct.
template <class NameAt>
class TOrderedLookup {
 public:
  TOrderedLookup(NameAt nameAt, std::size_t count) : nameAt_(std::move(nameAt)), count_(count) {}

  std::optional<std::size_t> Find(std::string_view name) {
    if (!index_) {
      // A few names passed over (files left out) are stepped across.
      const std::size_t end = std::min(count_, next_ + kLookAhead);
      for (std::size_t i = next_; i < end; ++i) {
        if (std::string_view(nameAt_(i)) == name) {
          next_ = i + 1;
          return i;
        }
      }
      BuildIndex();
    }
    const auto found = index_->find(std::string(name));
    if (found == index_->end()) return std::nullopt;
    return found->second;
  }

 private:
  void BuildIndex() {
    index_.emplace();
    index_->reserve(count_);
    for (std::size_t i = 0; i < count_; ++i) index_->emplace(std::string(nameAt_(i)), i);
  }

  static constexpr std::size_t kLookAhead = 8;
  NameAt nameAt_;
  std::size_t count_;
  std::size_t next_ = 0;
  std::optional<std::unordered_map<std::string, std::size_t>> index_;
};

}  // namespace core
