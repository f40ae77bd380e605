#pragma once

#include <QImage>
#include <QSize>
#include <QString>

#include "ui/TColor.h"

class QWidget;

namespace ui {
class TBitmapButton;
}

namespace kestrin {

// The wizards' look: a dark rounded panel in a steel frame, lime headings,
// white labels that turn grey when disabled.

inline constexpr ui::TColor kSkinTransparentColor = ui::clBlack;
// Disabled labels and fields.
inline constexpr ui::TColor kDisabledGrey = 8421504;

// The window's picture: pixels of kSkinTransparentColor around a rounded panel.
QImage WizardSkin(QSize size);

enum class TGlyphState { Normal, Focus, Disabled };
// A button's picture with its caption drawn in; corners of the transparent colour.
QImage ButtonGlyph(const QString& caption, QSize size, TGlyphState state);

// Sets a skinned button up as a form would stream it.
void SetUpButton(ui::TBitmapButton& button, const QString& caption, QSize size,
                 bool tabStop = true);

// The style sheet of the window and its children: colours of labels,
// fields, groups and grids for the dark panel.
QString WizardStyleSheet();

}  // namespace kestrin
