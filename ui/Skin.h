#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include "ui/TColor.h"

class QWidget;

namespace ui {

class TBitmapButton;
class TBitmapForm;

// The pictures of the suite's skinned windows and buttons are drawn in code,
// all in one look (a dark body with a blue rim and lime green text), so that
// every window of every program matches and no picture file is needed.

// The colour a skin leaves see-through: the corners outside its rounded rim.
inline constexpr TColor kSkinTransparentColor = 0xFF00FF;  // magenta
// The text colour of the skinned windows.
inline constexpr TColor kSkinTextColor = 0x00FF00;  // lime

// A window body of size: rounded, rimmed, with a lighter title band of
// titleHeight pixels (0: none).
QImage WindowSkin(QSize size, int titleHeight = 0);

// The three glyphs of a skinned button with caption drawn on them.
struct ButtonGlyphs {
  QImage normal;
  QImage focus;
  QImage disabled;
};
ButtonGlyphs CaptionGlyphs(const QString& caption, QSize size);

// Makes widget a skinned borderless window of its current fixed size: adds
// a TBitmapForm with WindowSkin that shapes and drags it, and a black
// background behind the controls. Returns the skin.
TBitmapForm* SkinWindow(QWidget& widget, int titleHeight = 0);
// A skinned button on parent at (left, top) with caption, set up as a form
// streams it (tab stop, glyphs, colour, enabled, then Loaded).
TBitmapButton* SkinnedButton(QWidget* parent, const QString& caption, int left, int top,
                             QSize size = QSize(88, 32));
// The style sheet of a label on a skin: lime (or colour) on see-through.
QString SkinLabelStyle(TColor colour = kSkinTextColor, bool bold = false);

}  // namespace ui
