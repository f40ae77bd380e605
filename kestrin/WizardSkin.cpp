/*
 * Paints the wizard's window picture and button glyphs, sets skinned buttons up, and builds the
 * style sheet. Every image starts filled with kSkinTransparentColor, and rounded shapes are
 * painted over it; the pixels left in that colour are the ones the skin cuts away, which is why
 * the fills skip anti-aliasing. SetUpButton draws one glyph per state through ButtonGlyph and
 * hands all three to the button before Loaded.
 */
#include "kestrin/WizardSkin.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/TBitmapButton.h"

namespace kestrin {

namespace {

QColor Rgb(int r, int g, int b) {
  return QColor(r, g, b);
}

// A rounded rectangle filled without anti-aliasing, so that no blended
// pixel near the transparent colour leaves a fringe once the shape is cut.
void FillRounded(QPainter& painter, const QRectF& rect, qreal radius, const QBrush& brush) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillPath(path, brush);
}

}  // namespace

QImage WizardSkin(QSize size) {
  // Format_RGB32 has no alpha, so transparency rests only on the key colour.
  QImage image(size, QImage::Format_RGB32);
  image.fill(ui::ColorToRGB(kSkinTransparentColor));
  QPainter painter(&image);
  const QRectF outer(0, 0, size.width(), size.height());
  // Three fills, each inset further (0, 3, 5 pixels) with a smaller radius (18, 16, 14), leave two
  // frame bands around the gradient panel.
  FillRounded(painter, outer, 18, Rgb(58, 128, 160));
  FillRounded(painter, outer.adjusted(3, 3, -3, -3), 16, Rgb(24, 52, 66));
  QLinearGradient panel(0, 0, 0, size.height());
  panel.setColorAt(0, Rgb(20, 30, 38));
  panel.setColorAt(1, Rgb(8, 13, 17));
  FillRounded(painter, outer.adjusted(5, 5, -5, -5), 14, panel);
  return image;
}

QImage ButtonGlyph(const QString& caption, QSize size, TGlyphState state) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(ui::ColorToRGB(kSkinTransparentColor));
  QPainter painter(&image);
  const QRectF rect(0, 0, size.width(), size.height());
  QColor edge = Rgb(70, 140, 175);
  QColor top = Rgb(44, 92, 116);
  QColor bottom = Rgb(22, 48, 62);
  QColor text = Rgb(230, 240, 245);
  // Focus replaces the edge and fill colours, and Disabled also replaces the text colour; Normal
  // keeps the ones above.
  if (state == TGlyphState::Focus) {
    edge = Rgb(120, 190, 220);
    top = Rgb(62, 124, 154);
    bottom = Rgb(32, 68, 86);
  } else if (state == TGlyphState::Disabled) {
    edge = Rgb(96, 102, 106);
    top = Rgb(50, 54, 57);
    bottom = Rgb(36, 39, 41);
    text = ui::ColorToRGB(kDisabledGrey);
  }
  FillRounded(painter, rect, 7, edge);
  QLinearGradient fill(0, 0, 0, size.height());
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  FillRounded(painter, rect.adjusted(2, 2, -2, -2), 5, fill);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  QFont font = painter.font();
  font.setBold(true);
  // Half the height less one, but at least 10: a 24-pixel button gets 11, a 16-pixel one gets 10.
  font.setPixelSize(std::max(10, size.height() / 2 - 1));
  painter.setFont(font);
  painter.setPen(text);
  // TextShowMnemonic draws "&x" as an underlined x rather than showing the ampersand.
  painter.drawText(rect, Qt::AlignCenter | Qt::TextShowMnemonic, caption);
  return image;
}

void SetUpButton(ui::TBitmapButton& button, const QString& caption, QSize size,
                 bool tabStop) {
  button.SetTabStop(tabStop);
  button.SetNormalGlyph(ButtonGlyph(caption, size, TGlyphState::Normal));
  button.SetFocusGlyph(ButtonGlyph(caption, size, TGlyphState::Focus));
  button.SetDisabledGlyph(ButtonGlyph(caption, size, TGlyphState::Disabled));
  button.SetTransparentColor(kSkinTransparentColor);
  button.SetButtonIsEnabled(true);
  button.Loaded();
  // The caption is part of the picture; the accessible name lets tests and
  // screen readers find the button by it.
  QString plain = caption;
  // "&Next" becomes "Next"; a doubled "&&" loses both ampersands.
  plain.remove(QLatin1Char('&'));
  button.setAccessibleName(plain);
}

QString WizardStyleSheet() {
  // Every %1 in the sheet becomes this one #rrggbb name, so all disabled labels, indicators,
  // groups and fields share a single grey.
  const QString grey = ui::ColorToRGB(kDisabledGrey).name();
  return QStringLiteral(
             "QLabel { color: white; background: transparent; }"
             "QLabel:disabled { color: %1; }"
             "QLabel#lblPageTitle { color: #00ff00; font-weight: bold; font-size: 15px; }"
             "QLabel#lblStartTitle { color: #00ff00; font-weight: bold; font-size: 18px; }"
             "QRadioButton, QCheckBox { color: white; background: transparent; }"
             "QRadioButton:disabled, QCheckBox:disabled { color: %1; }"
             "QRadioButton::indicator, QCheckBox::indicator { width: 10px; height: 10px;"
             "  border: 2px solid #c8d4da; background: #0b1115; }"
             "QRadioButton::indicator { border-radius: 7px; }"
             "QCheckBox::indicator { border-radius: 2px; }"
             "QRadioButton::indicator:checked, QCheckBox::indicator:checked {"
             "  background: #00ff00; }"
             "QRadioButton::indicator:disabled, QCheckBox::indicator:disabled {"
             "  border-color: %1; }"
             "QRadioButton::indicator:checked:disabled, QCheckBox::indicator:checked:disabled {"
             "  background: %1; }"
             "QGroupBox { color: white; border: 1px solid #3a80a0; border-radius: 4px;"
             "  margin-top: 8px; padding-top: 6px; }"
             "QGroupBox:disabled { color: %1; border-color: %1; }"
             "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }"
             "QLineEdit, QPlainTextEdit, QComboBox, QDateEdit, QTimeEdit {"
             "  background: white; color: black; }"
             "QLineEdit:disabled, QPlainTextEdit:disabled, QComboBox:disabled,"
             "  QDateEdit:disabled, QTimeEdit:disabled { background: %1; color: #303030; }"
             "QLineEdit:read-only { background: #e8ecee; }"
             "QTableWidget { background: white; color: black; gridline-color: #c0c8cc; }"
             "QStackedWidget { background: transparent; }")
      .arg(grey);
}

}  // namespace kestrin
