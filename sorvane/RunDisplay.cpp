#include "sorvane/RunDisplay.h"

#include "platform/UiHook.h"

namespace sorvane {

TRunDisplay::TRunDisplay(QTableWidget& grid, QProgressBar& bar)
    : grid_(grid), bar_(bar), position_(bar.value()) {}

TRunDisplay::~TRunDisplay() {
  Show();
}

void TRunDisplay::ProcessMessages() {
  // The first call shows at once: a run's first row never waits a frame.
  if (!sinceShown_.isValid() || sinceShown_.elapsed() >= kFrameMs) Show();
  platform::Ui().ProcessMessages();
}

void TRunDisplay::Show() {
  sinceShown_.start();
  if (currentRow_ != selectedRow_ && currentRow_ >= 0 && currentRow_ < grid_.rowCount()) {
    grid_.selectRow(currentRow_);
    selectedRow_ = currentRow_;
  }
  // Each step costs the bar a look at its style, and a repaint whenever
  // its filled part grows by a pixel.
  bar_.setValue(position_);
  if (changed_) {
    changed_ = false;
    grid_.viewport()->update();
  }
}

}  // namespace sorvane
