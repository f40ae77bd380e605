#pragma once

#include <QRect>

class QWidget;

namespace ui {

// Where the suite's windows open. A window takes its place before its
// native window is made: placed only afterwards, a window manager may report
// it at the screen's corner while it shows elsewhere, and the lists,
// calendars and dialogs that open over it then open away from their controls.

// The area a window opened over owner is centred in: the frame of owner's
// window; the available area of the screen when there is no owner, or it is
// hidden, minimised, maximised or full screen (a window just maximised may
// not know its new size yet, but it fills that area).
QRect PlacementArea(const QWidget* owner);

// Moves window, not yet shown, to the centre of PlacementArea(owner), kept
// inside the available area of that screen.
void PlaceCentred(QWidget& window, const QWidget* owner);

// The window the user is working in, over which a prompt opens: the modal
// window on top, else the active window, else the window that was active
// last and still shows. (Right after one prompt closes, the desktop has not
// yet handed the activation back: the next prompt belongs to the same window.)
QWidget* OwnerWindow();

// Starts remembering which window was active last; OwnerWindow needs it.
// Called once the QApplication exists; calling it again does nothing.
void TrackActiveWindows();

}  // namespace ui
