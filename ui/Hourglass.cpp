/*
 * Turns the busy cursor on through the UI hook, and off on destruction.
 */
#include "ui/Hourglass.h"

#include "platform/UiHook.h"

namespace ui {

THourglass::THourglass() {
  platform::Ui().SetBusyCursor(true);
}

THourglass::~THourglass() {
  platform::Ui().SetBusyCursor(false);
}

}  // namespace ui
