#pragma once

#include <QImage>

namespace ui {

// Makes the shared pictures reachable as resources; a program or test calls
// it once before it loads one (they live in a static library, which the
// linker would otherwise leave out).
void InitPictures();

// The round close button's glyphs, drawn on black (the skinned button's
// transparent colour).
QImage CloseGlyphNormal();
QImage CloseGlyphFocus();
QImage CloseGlyphDisabled();

}  // namespace ui
