/*
 * Draws the suite's skins in code onto images first filled with the see-through colour, and builds
 * skinned windows and buttons from them. WindowSkin and CaptionGlyphs paint the rounded bodies.
 * SkinWindow puts a TBitmapForm carrying the window picture under a widget's controls.
 * SkinnedButton sets up a TBitmapButton in the order a form streams it, ending with Loaded.
 */
#include "ui/Skin.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>

#include "ui/TBitmapButton.h"
#include "ui/TBitmapForm.h"

namespace ui {

namespace {

const QColor kRim(0x3a, 0x7c, 0xa5);
const QColor kBodyTop(0x10, 0x18, 0x20);
const QColor kBodyBottom(0x05, 0x08, 0x0a);

// Format_RGB32 has no alpha, so see-through comes only from pixels left in kSkinTransparentColor;
// every painter below draws over this fill.
QImage Blank(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(ColorToRGB(kSkinTransparentColor));
  return image;
}

// Rounded shapes are drawn without smoothing: a blended edge pixel would be
// neither the see-through colour nor the body, and would show as a fringe.
QPainterPath Rounded(const QRectF& rect, qreal radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

QImage ButtonGlyph(const QString& caption, QSize size, const QColor& rim, const QColor& text,
                   const QColor& face) {
  QImage image = Blank(size);
  QPainter painter(&image);
  // The body stops short of the last row and column, because the button shows one pixel less each
  // way than its glyph; the rim therefore lands inside what is shown.
  const QRectF body(0.5, 0.5, size.width() - 2.0, size.height() - 2.0);
  painter.setPen(QPen(rim, 1));
  painter.setBrush(face);
  painter.drawPath(Rounded(body, 6));
  QFont font = painter.font();
  font.setBold(true);
  font.setPixelSize(12);
  painter.setFont(font);
  painter.setPen(text);
  // The text is centred in the part the button shows. The '&' marks are dropped, so "&Close" reads
  // "Close".
  painter.drawText(QRect(0, 0, size.width() - 1, size.height() - 1), Qt::AlignCenter,
                   QString(caption).remove(QLatin1Char('&')));
  return image;
}

}  // namespace

QImage WindowSkin(QSize size, int titleHeight) {
  QImage image = Blank(size);
  QPainter painter(&image);
  const QRectF outer(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
  QLinearGradient gradient(0, 0, 0, size.height());
  gradient.setColorAt(0, kBodyTop);
  gradient.setColorAt(1, kBodyBottom);
  painter.setPen(QPen(kRim, 3));
  painter.setBrush(gradient);
  // The 3-pixel rim is inset one more pixel so that it stays inside the image; corners outside the
  // radius-10 curve keep the see-through colour.
  painter.drawPath(Rounded(outer.adjusted(1, 1, -1, -1), 10));
  if (titleHeight > 0) {
    painter.setPen(QPen(ColorToRGB(kSkinTextColor).darker(150), 1));
    // The title line is inset 16 pixels from each side; a titleHeight of 0 or less draws none.
    painter.drawLine(QPointF(16, titleHeight), QPointF(size.width() - 16, titleHeight));
  }
  return image;
}

ButtonGlyphs CaptionGlyphs(const QString& caption, QSize size) {
  const QColor lime = ColorToRGB(kSkinTextColor);
  // The order follows ButtonGlyphs. The normal glyph has a blue rim and lime text, the focus glyph
  // a lime rim and white text, and the disabled glyph greys.
  return {ButtonGlyph(caption, size, kRim, lime, QColor(0x14, 0x22, 0x2c)),
          ButtonGlyph(caption, size, lime, Qt::white, QColor(0x1c, 0x34, 0x42)),
          ButtonGlyph(caption, size, QColor(0x40, 0x48, 0x50), QColor(0x60, 0x68, 0x70),
                      QColor(0x10, 0x14, 0x18))};
}

TBitmapForm* SkinWindow(QWidget& widget, int titleHeight) {
  // Dropping the system frame leaves the skin's rounded outline as the window's visible edge.
  widget.setWindowFlags(widget.windowFlags() | Qt::FramelessWindowHint);
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, Qt::black);
  palette.setColor(QPalette::WindowText, ColorToRGB(kSkinTextColor));
  widget.setPalette(palette);
  widget.setAutoFillBackground(true);
  auto* skin = new TBitmapForm(&widget);
  // The picture is drawn for widget.size() as it is now, so the widget should already have its
  // final size.
  skin->SetPicture(WindowSkin(widget.size(), titleHeight));
  skin->SetTransparentColor(kSkinTransparentColor);
  skin->SetMoveable(true);
  skin->SetActive(true);
  // lower() puts the skin beneath its sibling controls, so they stay visible and clickable on top
  // of it.
  skin->lower();
  return skin;
}

TBitmapButton* SkinnedButton(QWidget* parent, const QString& caption, int left, int top,
                             QSize size) {
  auto* button = new TBitmapButton(parent);
  const ButtonGlyphs glyphs = CaptionGlyphs(caption, size);
  button->SetTabStop(true);
  button->SetNormalGlyph(glyphs.normal);
  button->SetFocusGlyph(glyphs.focus);
  button->SetDisabledGlyph(glyphs.disabled);
  button->SetTransparentColor(kSkinTransparentColor);
  // This call comes while the button is still streaming, so it keeps the tab stop set above.
  // Loaded then ends the streaming and picks the first glyph.
  button->SetButtonIsEnabled(true);
  button->Loaded();
  button->move(left, top);
  // Screen readers get the caption without its '&' marks.
  button->setAccessibleName(QString(caption).remove(QLatin1Char('&')));
  return button;
}

QString SkinLabelStyle(TColor colour, bool bold) {
  // The %2 part adds font-weight only when bold is set; the colour is written as the QColor's
  // name.
  return QStringLiteral("color: %1; background: transparent;%2")
      .arg(ColorToRGB(colour).name(), bold ? QStringLiteral(" font-weight: bold;") : QString());
}

}  // namespace ui
