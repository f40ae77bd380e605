#pragma once

namespace ui {

// The hourglass for a scope: shows the wait cursor and, on every way out,
// puts back the cursor shown before. Scopes nest: an inner one ending leaves
// the outer one's hourglass. It goes through the UI hook, so a test sees it
// and a headless program has none.
class THourglass {
 public:
  THourglass();
  ~THourglass();
  THourglass(const THourglass&) = delete;
  THourglass& operator=(const THourglass&) = delete;
};

}  // namespace ui
