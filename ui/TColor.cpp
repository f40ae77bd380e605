#include "ui/TColor.h"

#include <QGuiApplication>
#include <QPalette>

namespace ui {

namespace {

// The system colours the forms use, by their Windows index, mapped to the
// palette role that plays the same part on this desktop.
QPalette::ColorRole RoleOfSystemColor(int index) {
  switch (index) {
    case 5:  // window background
      return QPalette::Base;
    case 8:  // window text
      return QPalette::Text;
    case 13:
      return QPalette::Highlight;
    case 14:
      return QPalette::HighlightedText;
    case 18:
      return QPalette::ButtonText;
    case 15:  // button face
      return QPalette::Button;
    default:
      return QPalette::Window;
  }
}

}  // namespace

QColor ColorToRGB(TColor color) {
  const auto bits = static_cast<std::uint32_t>(color);
  if (bits & 0x80000000u) {
    const QPalette palette = qGuiApp ? QGuiApplication::palette() : QPalette();
    const QColor resolved = palette.color(RoleOfSystemColor(static_cast<int>(bits & 0xFFu)));
    return QColor(resolved.red(), resolved.green(), resolved.blue());
  }
  return QColor(static_cast<int>(bits & 0xFFu), static_cast<int>((bits >> 8) & 0xFFu),
                static_cast<int>((bits >> 16) & 0xFFu));
}

}  // namespace ui
