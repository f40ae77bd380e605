/*
 * Draws the console's pictures in code with QPainter and no image files: the skin of a window
 * panel, 24-pixel toolbar glyphs, 20-pixel status marks, the three looks of a text button, a title
 * banner and the hints lamp. A small private palette and a few shared shapes (a folded page, an
 * archive box, an arrow) make the pictures match one another. The public helpers also place these
 * images into widgets: a bitmap button with its three glyphs, a bitmap form carrying the skin, and
 * a styled read-only grid. Only the status pictures are cached. Every other call paints its image
 * again.
 */
#include "console/ConsolePictures.h"

#include <QFont>
#include <QHeaderView>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace console {

namespace {

// Palette shared by every picture below. The panel gradient runs from kPanelTop to kPanelBottom,
// and the frame blends from kFrameOuter inwards to kFrameInner.
const QColor kSlate(67, 89, 101);
const QColor kPanelTop(16, 24, 30);
const QColor kPanelBottom(6, 10, 13);
const QColor kFrameOuter(58, 128, 160);
const QColor kFrameInner(24, 52, 66);
const QColor kLime(0, 255, 0);
const QColor kSteel(70, 140, 175);
const QColor kSteelLight(120, 190, 220);
const QColor kGrey(96, 102, 106);
const QColor kGreyLight(140, 146, 150);

// Linear blend per channel, from a at t = 0 to b at t = 1, with t clamped first so that callers
// may pass ratios outside that range. Alpha is dropped and the result is opaque. Example:
// Mix(kFrameOuter, kFrameInner, 0.5) gives red round(58 + (24 - 58) * 0.5) = 41.
QColor Mix(const QColor& a, const QColor& b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return QColor(static_cast<int>(std::lround(a.red() + (b.red() - a.red()) * t)),
                static_cast<int>(std::lround(a.green() + (b.green() - a.green()) * t)),
                static_cast<int>(std::lround(a.blue() + (b.blue() - a.blue()) * t)));
}

// Distance from a pixel centre to the edge of a rounded rectangle, negative
// outside it.
double RoundedDistance(int x, int y, int width, int height, double radius) {
  // Works on the pixel's centre, so pixel 0 counts as 0.5 from the edge.
  const double cx = x + 0.5, cy = y + 0.5;
  // Clamping the centre into the inner rectangle, inset by radius, finds the nearest point of the
  // straight part. Both coordinates moving means the pixel lies in a corner square, where the
  // distance is measured to the arc. Example for 100×50 and radius 16: pixel (0,0) gives 16 -
  // hypot(15.5, 15.5) ≈ -5.9, which is outside.
  const double nx = std::clamp(cx, radius, width - radius);
  const double ny = std::clamp(cy, radius, height - radius);
  if (nx != cx && ny != cy) return radius - std::hypot(cx - nx, cy - ny);
  // Not in a corner, so the distance is the one to the nearest straight side. Example: pixel
  // (50,1) gives min(50.5, 49.5, 1.5, 48.5) = 1.5.
  return std::min({cx, width - cx, cy, height - cy});
}

// Premultiplied ARGB filled with transparent, so that only what is painted shows.
QImage TransparentImage(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// Round caps and joins keep short strokes and corners soft at 24 pixels.
QPen RoundPen(const QColor& colour, double width) {
  QPen pen(colour, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// A page with its corner folded, the base of the New and Edit glyphs.
void DrawPage(QPainter& painter) {
  // Page outline on the 24×24 grid. The top right corner is cut from (14,2) to (19,7) for the
  // fold.
  QPainterPath page;
  page.moveTo(5, 2);
  page.lineTo(14, 2);
  page.lineTo(19, 7);
  page.lineTo(19, 22);
  page.lineTo(5, 22);
  page.closeSubpath();
  painter.setPen(RoundPen(kFrameInner, 1.4));
  painter.setBrush(QColor(236, 242, 245));
  painter.drawPath(page);
  painter.setBrush(kSteelLight);
  // An open path; the brush still fills the triangle it encloses, which gives the turned-down
  // corner.
  QPainterPath fold;
  fold.moveTo(14, 2);
  fold.lineTo(14, 7);
  fold.lineTo(19, 7);
  painter.drawPath(fold);
}

void DrawArchiveBox(QPainter& painter, const QRectF& body) {
  // The lid is 30 % of the body's height and sticks out 1.5 on each side. It starts 60 % of its
  // height above the body, so its lower part overlaps the top of the body and is drawn over it.
  const double lidHeight = body.height() * 0.3;
  QRectF lid(body.left() - 1.5, body.top() - lidHeight * 0.6, body.width() + 3, lidHeight);
  // Vertical shade from lighter (70 % steel) at the top to darker (30 %) at the bottom.
  QLinearGradient shade(body.topLeft(), body.bottomLeft());
  shade.setColorAt(0, Mix(kFrameInner, kSteel, 0.7));
  shade.setColorAt(1, Mix(kFrameInner, kSteel, 0.3));
  painter.setPen(RoundPen(kFrameInner, 1.2));
  painter.setBrush(shade);
  painter.drawRoundedRect(body, 1.5, 1.5);
  painter.setBrush(kSteelLight);
  painter.drawRoundedRect(lid, 1.5, 1.5);
}

void DrawArrow(QPainter& painter, QPointF from, QPointF to, const QColor& colour, double width) {
  painter.setPen(RoundPen(colour, width));
  painter.drawLine(from, to);
  // Each head stroke leaves the tip at 0.6 rad (about 34°) either side of the reversed shaft. Its
  // length grows with the pen, e.g. width 2.2 gives 4.84.
  const double angle = std::atan2(to.y() - from.y(), to.x() - from.x());
  const double head = width * 2.2;
  painter.drawLine(to, to - QPointF(std::cos(angle - 0.6) * head, std::sin(angle - 0.6) * head));
  painter.drawLine(to, to - QPointF(std::cos(angle + 0.6) * head, std::sin(angle + 0.6) * head));
}

// Every glyph is drawn on a transparent 24×24 image with antialiasing; the switch chooses the
// shape.
QImage PaintToolGlyph(ToolGlyph glyph) {
  QImage image = TransparentImage(24, 24);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor dark = kFrameInner;
  switch (glyph) {
    case ToolGlyph::Exit: {
      painter.setPen(RoundPen(dark, 1.4));
      painter.setBrush(Mix(kSteel, kFrameInner, 0.3));
      painter.drawRect(QRectF(3, 2, 11, 20));
      painter.setBrush(kSteelLight);
      QPainterPath door;
      door.moveTo(3, 2);
      door.lineTo(10, 5);
      door.lineTo(10, 23);
      door.lineTo(3, 22);
      door.closeSubpath();
      painter.drawPath(door);
      // Red arrow leaving the door towards the right edge.
      DrawArrow(painter, {13, 12}, {21.5, 12}, QColor(200, 40, 30), 2.2);
      break;
    }
    case ToolGlyph::New:
      DrawPage(painter);
      painter.setPen(RoundPen(QColor(0, 150, 0), 2.6));
      painter.drawLine(QPointF(12, 11), QPointF(12, 19));
      painter.drawLine(QPointF(8, 15), QPointF(16, 15));
      break;
    case ToolGlyph::Open: {
      painter.setPen(RoundPen(dark, 1.3));
      painter.setBrush(kSteel);
      QPainterPath back;
      back.moveTo(2, 5);
      back.lineTo(9, 5);
      back.lineTo(11, 7);
      back.lineTo(20, 7);
      back.lineTo(20, 20);
      back.lineTo(2, 20);
      back.closeSubpath();
      painter.drawPath(back);
      painter.setBrush(kSteelLight);
      QPainterPath front;
      front.moveTo(5, 10);
      front.lineTo(23, 10);
      front.lineTo(20, 20);
      front.lineTo(2, 20);
      front.closeSubpath();
      painter.drawPath(front);
      break;
    }
    case ToolGlyph::Edit: {
      DrawPage(painter);
      painter.save();
      // Pencil drawn upright about the origin, then moved to (14,12) and turned 45°. save and
      // restore keep that transform from reaching later drawing.
      painter.translate(14, 12);
      painter.rotate(45);
      painter.setPen(RoundPen(dark, 1.1));
      painter.setBrush(QColor(230, 180, 40));
      painter.drawRect(QRectF(-2.5, -9, 5, 14));
      painter.setBrush(QColor(240, 210, 170));
      QPainterPath tip;
      tip.moveTo(-2.5, 5);
      tip.lineTo(2.5, 5);
      tip.lineTo(0, 10);
      tip.closeSubpath();
      painter.drawPath(tip);
      painter.restore();
      break;
    }
    case ToolGlyph::Refresh: {
      painter.setPen(RoundPen(QColor(0, 140, 0), 2.6));
      painter.setBrush(Qt::NoBrush);
      // Qt arc angles are in sixteenths of a degree: the arc starts at 60° and sweeps 270°
      // anticlockwise, which leaves a gap at the top right for the arrow head.
      painter.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 270 * 16);
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0, 140, 0));
      QPainterPath head;
      head.moveTo(14, 1);
      head.lineTo(21, 5.5);
      head.lineTo(14, 10);
      head.closeSubpath();
      painter.drawPath(head);
      break;
    }
    case ToolGlyph::Run: {
      painter.setPen(RoundPen(QColor(0, 90, 0), 1.4));
      QLinearGradient fill(QPointF(0, 3), QPointF(0, 21));
      fill.setColorAt(0, QColor(90, 230, 90));
      fill.setColorAt(1, QColor(0, 150, 0));
      painter.setBrush(fill);
      QPainterPath play;
      play.moveTo(6, 3);
      play.lineTo(20, 12);
      play.lineTo(6, 21);
      play.closeSubpath();
      painter.drawPath(play);
      break;
    }
    case ToolGlyph::Restore:
      // Box in the lower half, with an arrow rising out of it to near the top edge.
      DrawArchiveBox(painter, QRectF(3, 12, 18, 10));
      DrawArrow(painter, {12, 15}, {12, 1.8}, QColor(0, 150, 0), 2.4);
      break;
    case ToolGlyph::Help: {
      painter.setPen(RoundPen(dark, 1.4));
      painter.setBrush(kSteel);
      painter.drawEllipse(QRectF(2, 2, 20, 20));
      QFont font(QStringLiteral("DejaVu Sans"));
      font.setBold(true);
      font.setPixelSize(15);
      painter.setFont(font);
      painter.setPen(Qt::white);
      painter.drawText(QRectF(2, 2, 20, 20), Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
  }
  return image;
}

// Index 0 gives a green check, 1 a yellow cross and any other value a red cross.
QImage PaintStatusPicture(int index) {
  QImage image = TransparentImage(20, 20);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  if (index == 0) {
    // Each mark is stroked twice, first wide and dark and then narrower and bright, which gives it
    // a dark outline.
    painter.setPen(RoundPen(QColor(0, 90, 0), 4.4));
    QPainterPath check;
    check.moveTo(3.5, 10.5);
    check.lineTo(8, 15);
    check.lineTo(16.5, 4.5);
    painter.drawPath(check);
    painter.setPen(RoundPen(QColor(40, 200, 40), 2.6));
    painter.drawPath(check);
  } else {
    const QColor edge = index == 1 ? QColor(120, 100, 0) : QColor(110, 0, 0);
    const QColor face = index == 1 ? QColor(245, 215, 0) : QColor(220, 20, 20);
    for (const auto& [pen, width] : {std::pair{edge, 4.6}, std::pair{face, 2.8}}) {
      painter.setPen(RoundPen(pen, width));
      painter.drawLine(QPointF(4.5, 4.5), QPointF(15.5, 15.5));
      painter.drawLine(QPointF(15.5, 4.5), QPointF(4.5, 15.5));
    }
  }
  return image;
}

}  // namespace

// Format_RGB32 has no alpha. Pixels outside the rounded shape get the key colour
// kSkinTransparentColor instead, which the TBitmapForm cuts away. The panel colour fades row by
// row from top to bottom.
QImage PanelSkin(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  const QColor transparent = ui::ColorToRGB(kSkinTransparentColor);
  const double radius = 16;
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    const QColor panel = Mix(kPanelTop, kPanelBottom, static_cast<double>(y) / height);
    for (int x = 0; x < width; ++x) {
      // Bands by distance d from the edge: d < 0 is the key colour, 0 to 2 the outer frame, 2 to 4
      // a blend into the inner frame (d = 3 mixes half and half), and beyond that the panel.
      const double d = RoundedDistance(x, y, width, height, radius);
      QColor colour;
      if (d < 0) {
        colour = transparent;
      } else if (d < 2) {
        colour = kFrameOuter;
      } else if (d < 4) {
        colour = Mix(kFrameOuter, kFrameInner, (d - 2) / 2);
      } else {
        colour = panel;
      }
      // An inside pixel that happens to equal the key colour is lightened a little, so that it is
      // not cut out of the window.
      if (d >= 0 && colour == transparent) colour = colour.lighter(101);
      line[x] = colour.rgb();
    }
  }
  return image;
}

QIcon ToolbarIcon(ToolGlyph glyph) {
  return QIcon(QPixmap::fromImage(PaintToolGlyph(glyph)));
}

// Built once, on the first call, which therefore must come after the application object exists, as
// QPixmap requires. The index is clamped, so -1 gives the check and 7 the red cross.
QPixmap StatusPicture(int index) {
  static const std::array<QPixmap, 3> pictures = {QPixmap::fromImage(PaintStatusPicture(0)),
                                                  QPixmap::fromImage(PaintStatusPicture(1)),
                                                  QPixmap::fromImage(PaintStatusPicture(2))};
  return pictures.at(static_cast<std::size_t>(std::clamp(index, 0, 2)));
}

// Returns the normal, focus and disabled looks in that order, as NewTextButton installs them. Each
// image is one pixel larger than the button in each direction and has a black background.
std::array<QImage, 3> TextButtonGlyphs(const QString& caption, int buttonWidth, int buttonHeight) {
  struct Look {
    QColor ring, face, text;
  };
  const std::array<Look, 3> looks = {Look{kSteel, QColor(20, 44, 56), kSteelLight},
                                     Look{kLime, QColor(18, 56, 26), kLime},
                                     Look{kGrey, QColor(34, 38, 40), kGreyLight}};
  std::array<QImage, 3> glyphs;
  for (std::size_t i = 0; i < looks.size(); ++i) {
    QImage image(buttonWidth + 1, buttonHeight + 1, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A margin on each side, so that buttons placed edge to edge do not
    // touch.
    const QRectF body(3.5, 1.5, buttonWidth - 7, buttonHeight - 3);
    // A radius of half the height makes the ends fully round.
    const double radius = body.height() / 2;
    painter.setPen(QPen(looks[i].ring, 2));
    painter.setBrush(looks[i].face);
    painter.drawRoundedRect(body, radius, radius);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // The text is a third of the button's height, but never under 10 pixels: a height of 24 gives
    // 10, a height of 45 gives 15.
    font.setPixelSize(std::max(10, buttonHeight / 3));
    painter.setFont(font);
    painter.setPen(looks[i].text);
    painter.drawText(body, Qt::AlignCenter, caption);
    // The painter must end before the image is copied into the array.
    painter.end();
    glyphs[i] = image;
  }
  return glyphs;
}

ui::TBitmapButton* NewTextButton(QWidget* parent, const QString& caption, int left, int top,
                                 int width, int height) {
  auto* button = new ui::TBitmapButton(parent);
  button->setAccessibleName(caption);
  button->SetTabStop(true);
  const std::array<QImage, 3> glyphs = TextButtonGlyphs(caption, width, height);
  button->SetNormalGlyph(glyphs[0]);
  button->SetFocusGlyph(glyphs[1]);
  button->SetDisabledGlyph(glyphs[2]);
  // Loaded is called last, after every glyph and the enabled state are set.
  button->SetButtonIsEnabled(true);
  button->Loaded();
  button->move(left, top);
  return button;
}

// The skin is painted for the window's size at the time of the call, so the window must already
// have its final size. A later resize does not repaint the skin.
ui::TBitmapForm* SkinPanel(QWidget& window) {
  auto* skin = new ui::TBitmapForm(&window);
  skin->SetPicture(PanelSkin(window.width(), window.height()));
  skin->SetTransparentColor(kSkinTransparentColor);
  skin->SetMoveable(true);
  skin->SetActive(true);
  return skin;
}

QTableWidget* NewListGrid(QWidget* parent, int rows, int columns, int rowHeight, int fontPixels,
                          QAbstractItemView::SelectionMode selection) {
  auto* grid = new QTableWidget(rows, columns, parent);
  grid->verticalHeader()->hide();
  // The minimum and default row heights are both set, so that rows keep exactly rowHeight even
  // with the header hidden.
  grid->verticalHeader()->setMinimumSectionSize(rowHeight);
  grid->verticalHeader()->setDefaultSectionSize(rowHeight);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(selection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setWordWrap(false);
  // One pixel size serves both the cells and the header sections through the %1 in the style
  // sheet.
  const QString font = QString::number(fontPixels) + QStringLiteral("px");
  grid->setStyleSheet(
      QStringLiteral(
          "QTableWidget { background: #2f4f4f; color: #00ffff; gridline-color: #506e78;"
          " selection-background-color: #3a80a0; selection-color: white; font-size: %1; }"
          "QHeaderView { background: black; }"
          "QHeaderView::section { background: black; color: #00ffff; border: 1px solid #2f4f4f;"
          " font-size: %1; padding: 0px; }"
          "QTableCornerButton::section { background: black; }")
          .arg(font));
  return grid;
}

QImage ProductPicture(int width, int height) {
  QImage image = TransparentImage(width, height);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // Everything scales with the height. For height 60, the box is 33 high, 42.9 wide and its top is
  // at y 21. The arrow drops at x 29.45 from y 6 to 37.2, into the box.
  const double box = height * 0.55;
  DrawArchiveBox(painter, QRectF(8, height - box - 6, box * 1.3, box));
  DrawArrow(painter, {8 + box * 0.65, height * 0.1}, {8 + box * 0.65, height * 0.62}, kLime, 3);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  // Integer division: a height of 60 gives 24-pixel text.
  font.setPixelSize(height * 2 / 5);
  painter.setFont(font);
  painter.setPen(kLime);
  // The text area begins 12 pixels right of the box and keeps a 4-pixel margin from the right
  // edge.
  const QRectF text(box * 1.3 + 20, 0, width - box * 1.3 - 24, height);
  painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Ostrel Harnet"));
  return image;
}

QImage HintsPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const double cx = width / 2.0;
  // The lamp: a glowing bulb with its base.
  QRadialGradient glow(QPointF(cx, height * 0.3), width * 0.45);
  glow.setColorAt(0, QColor(200, 255, 140));
  glow.setColorAt(0.5, QColor(60, 200, 40));
  glow.setColorAt(1, Qt::black);
  painter.setPen(Qt::NoPen);
  painter.setBrush(glow);
  painter.drawEllipse(QPointF(cx, height * 0.3), width * 0.45, width * 0.45);
  painter.setPen(RoundPen(kLime, 2));
  painter.setBrush(QColor(30, 90, 30));
  painter.drawEllipse(QPointF(cx, height * 0.28), width * 0.22, width * 0.22);
  painter.setBrush(kSteel);
  painter.setPen(RoundPen(kFrameInner, 1.2));
  // The bulb's base sits just under the bulb, whose radius is 22 % of the width.
  painter.drawRoundedRect(
      QRectF(cx - width * 0.1, height * 0.28 + width * 0.2, width * 0.2, height * 0.08), 2, 2);
  // The archive box fills the lower part of the picture, below the lamp.
  DrawArchiveBox(painter, QRectF(width * 0.15, height * 0.68, width * 0.7, height * 0.26));
  return image;
}

}  // namespace console
