/*
 * Registers the library's compiled-in resources and loads the three close-button glyphs by
 * resource path; each call reads a fresh image.
 */
#include "ui/Pictures.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
static void InitHarnetUiPictures() {
  Q_INIT_RESOURCE(harnet_ui_pictures);
}

namespace ui {

void InitPictures() {
  InitHarnetUiPictures();
}

QImage CloseGlyphNormal() {
  // Before InitPictures runs, the path is not found and the QImage is null.
  return QImage(QStringLiteral(":/harnet/ui/close-normal.png"));
}
QImage CloseGlyphFocus() {
  return QImage(QStringLiteral(":/harnet/ui/close-focus.png"));
}
QImage CloseGlyphDisabled() {
  return QImage(QStringLiteral(":/harnet/ui/close-disabled.png"));
}

}  // namespace ui
