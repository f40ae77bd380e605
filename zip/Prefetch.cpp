/*
 * Records the files a caller adds, in order, as requests carrying the run's password and the
 * list's size, and grows the window over them so the pool packs them early. The window gets each
 * request by index through the lambda, which adds the store verdict and the whole-file limit.
 */
#include "zip/Prefetch.h"

namespace zip {

TPrefetch::TPrefetch(const Settings& settings, TPrepareWindow::Limits limits, std::size_t limit,
                     std::function<bool(const std::string& name)> store)
    : settings_(settings),
      pool_(settings.threads, settings.level),
      window_(pool_, 0, limits, [this, limit, store = std::move(store)](std::size_t index) {
        // A copy: requests_ keeps the stored request as it was added.
        TPrepareRequest request = requests_[index];
        request.store = store(request.name);
        request.limit = limit;
        return std::optional<TPrepareRequest>(std::move(request));
      }) {}

TPrefetch::~TPrefetch() = default;

void TPrefetch::Add(const std::string& name, std::int64_t size) {
  TPrepareRequest request;
  request.name = name;
  request.password = settings_.password;
  request.size = size;
  requests_.push_back(std::move(request));
  window_.Grow(requests_.size());
}

std::optional<std::vector<std::size_t>> TPrefetch::Match(
    const std::vector<std::string>& list) const {
  std::vector<std::size_t> items;
  items.reserve(list.size());
  std::size_t item = 0;
  for (const std::string& name : list) {
    while (item < requests_.size() && requests_[item].name != name) ++item;
    if (item == requests_.size()) return std::nullopt;
    items.push_back(item++);
  }
  return items;
}

}  // namespace zip
