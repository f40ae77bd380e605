#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QTableWidget>
#include <array>

#include "ui/TBitmapButton.h"
#include "ui/TBitmapForm.h"
#include "ui/TColor.h"

namespace console {

// The console's pictures, painted when first asked for, in the suite's one
// palette: deep slate panels in a steel-blue frame with lime captions.

// The colour a skin's cut-away corners are painted in (the skinned windows'
// transparent colour, as the scheduler's status window uses it).
inline constexpr ui::TColor kSkinTransparentColor = 6641987;

// A skin for a borderless window of width by height: a rounded dark panel in
// a steel frame, its outline drawn without smoothing so that no pixel of the
// transparent colour is left inside the shape.
QImage PanelSkin(int width, int height);

// The eight toolbar glyphs of the main window, 24 by 24 with alpha.
enum class ToolGlyph { Exit, New, Open, Edit, Refresh, Run, Restore, Help };
QIcon ToolbarIcon(ToolGlyph glyph);

// The status pictures of the history and job lists, 20 by 20: 0 a green check
// mark, 1 a yellow X, 2 a red X.
QPixmap StatusPicture(int index);

// The glyphs of a skinned text button (normal, focus, disabled), one pixel
// wider and higher than the button, on black (the button's transparent
// colour).
std::array<QImage, 3> TextButtonGlyphs(const QString& caption, int buttonWidth, int buttonHeight);

// A skinned button showing caption, placed at left, top on parent.
ui::TBitmapButton* NewTextButton(QWidget* parent, const QString& caption, int left, int top,
                                 int width, int height);

// Skins a borderless console dialog with the panel picture of its fixed
// size; the window is dragged by any bare spot.
ui::TBitmapForm* SkinPanel(QWidget& window);

// A list of a console dialog: whole rows selected, nothing edited, no row
// numbers, aqua text on the dialogs' slate under a black heading row.
QTableWidget* NewListGrid(QWidget* parent, int rows, int columns, int rowHeight, int fontPixels,
                          QAbstractItemView::SelectionMode selection);

// The product picture: the suite's archive box beside its name, with alpha.
QImage ProductPicture(int width, int height);
// The tips dialog's picture: a lamp over an archive box.
QImage HintsPicture(int width, int height);

}  // namespace console
