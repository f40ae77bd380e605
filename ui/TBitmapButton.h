#pragma once

#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QRegion>

#include "ui/TColor.h"

namespace ui {

// A button that is a picture: it shows one of three glyphs (normal, focus,
// disabled), is cut to the shown glyph's pixels that are not of
// TransparentColor, and is one pixel smaller than the glyph each way.
//
// ButtonIsEnabled changes only the look and the tab stop: the button still
// delivers its clicks, so every handler tests ButtonIsEnabled before it acts.
//
// A form sets the button up as it was streamed: its tab stop, the glyphs,
// the colour, then ButtonIsEnabled, and calls Loaded() when it is done.
class TBitmapButton : public QPushButton {
  Q_OBJECT

 public:
  explicit TBitmapButton(QWidget* parent = nullptr);

  bool ButtonIsEnabled() const { return buttonIsEnabled_; }
  void SetButtonIsEnabled(bool enabled);

  const QImage& NormalGlyph() const { return normalGlyph_; }
  void SetNormalGlyph(const QImage& glyph);
  const QImage& FocusGlyph() const { return focusGlyph_; }
  void SetFocusGlyph(const QImage& glyph);
  const QImage& DisabledGlyph() const { return disabledGlyph_; }
  void SetDisabledGlyph(const QImage& glyph);

  TColor TransparentColor() const { return transparentColor_; }
  void SetTransparentColor(TColor color);

  // Whether Tab reaches the button; a button can always be clicked into focus.
  bool TabStop() const { return focusPolicy() & Qt::TabFocus; }
  void SetTabStop(bool tabStop);

  // The end of the form's set-up: chooses the first glyph.
  void Loaded();

  // The glyph painted now, with its transparent pixels see-through.
  const QPixmap& ShownGlyph() const { return glyph_; }
  const QRegion& Region() const { return region_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void ShowGlyph(const QImage& glyph);
  const QImage& ChosenGlyph() const;
  bool FirstInTabOrder() const;
  void FocusChanged();
  void AfterClick();

  bool buttonIsEnabled_ = true;
  QImage normalGlyph_;
  QImage focusGlyph_;
  QImage disabledGlyph_;
  TColor transparentColor_ = clBlack;
  QRegion region_;
  bool streaming_ = true;
  bool savedTabStop_ = false;
  QPixmap glyph_;
};

}  // namespace ui
