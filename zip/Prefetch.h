#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zip/DeflatePool.h"
#include "zip/PrepareWindow.h"

namespace zip {

// Files read and packed by a writer's workers while its caller is still
// choosing them, before the run that writes them begins. Not part of the
// component's interface.
class TPrefetch {
 public:
  // What the packing depends on: a run with other settings packs anew.
  struct Settings {
    int level = 6;
    std::string password;
    std::vector<std::string> noCompress;
    int threads = 1;
    bool operator==(const Settings&) const = default;
  };
  // limits: of the window; limit: the largest file packed whole; store:
  // whether a file of that name is stored unchanged.
  TPrefetch(const Settings& settings, TPrepareWindow::Limits limits, std::size_t limit,
            std::function<bool(const std::string& name)> store);
  ~TPrefetch();
  TPrefetch(const TPrefetch&) = delete;
  TPrefetch& operator=(const TPrefetch&) = delete;

  const Settings& Packing() const { return settings_; }
  void Add(const std::string& name, std::int64_t size);

  // For each name of list, the item it was added as, or none when the list
  // is not the added names in their order with some left out: then nothing
  // packed here can be used.
  std::optional<std::vector<std::size_t>> Match(const std::vector<std::string>& list) const;

  TDeflatePool& Pool() { return pool_; }
  TPrepareWindow& Window() { return window_; }

 private:
  Settings settings_;
  std::vector<TPrepareRequest> requests_;
  TDeflatePool pool_;  // outlives the window, whose pieces it runs
  TPrepareWindow window_;
};

}  // namespace zip
