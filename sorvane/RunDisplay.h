#pragma once

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTableWidget>

namespace sorvane {

// What the files list and the run's bar show of a restore run in progress.
// The run writes each row's status as it reaches and finishes the row, and
// lets the window's messages run as often as before, so Stop is pressed and
// the window moved as ever; but the list is painted at most once a frame,
// with every status written since, and the row in hand is selected and the
// bar moved then. A repaint of the list costs more than restoring a small
// file, and no one sees more than a frame.
//
// Lives for one run; when it ends the list shows the run's last state and
// is painted as usual again.
class TRunDisplay {
 public:
  // How long a frame lasts.
  static constexpr int kFrameMs = 40;

  TRunDisplay(QTableWidget& grid, QProgressBar& bar);
  ~TRunDisplay();
  TRunDisplay(const TRunDisplay&) = delete;
  TRunDisplay& operator=(const TRunDisplay&) = delete;

  // The row (counted from 0) the run is on, selected at the next frame.
  void SetCurrentRow(int row) { currentRow_ = row; }
  // The bar's position, set at the next frame.
  void SetPosition(int position) { position_ = position; }
  // Writes a change of the list's cells that the next frame paints:
  // the list learns of it then, not now.
  template <class Write>
  void Change(Write&& write) {
    {
      const QSignalBlocker quiet(grid_.model());
      write();
    }
    changed_ = true;
  }
  // Lets pending window messages run, after showing the run's state when a
  // frame has passed since it was last shown.
  void ProcessMessages();
  // Shows the run's state at the next paint, frame or not: before a
  // question, the list shows the row it is about.
  void Show();

 private:
  QTableWidget& grid_;
  QProgressBar& bar_;
  QElapsedTimer sinceShown_;
  int position_ = 0;
  int currentRow_ = -1;
  int selectedRow_ = -1;
  bool changed_ = false;
};

}  // namespace sorvane
