#pragma once

#include <QImage>
#include <QPoint>
#include <QRegion>
#include <QWidget>
#include <optional>

#include "ui/TColor.h"

namespace ui {

// The region covered by the pixels of bitmap that are not of the transparent
// colour: one rectangle per run of such pixels in a row. tolerance widens the
// transparent colour per channel (0 everywhere in the suite). nullopt for a
// null bitmap.
std::optional<QRegion> CreateRegionFromBitmap(const QImage& bitmap, TColor transparentColor,
                                              TColor tolerance);

// Cuts a window (or a child widget) to region. An empty region hides it
// completely, as a window with an empty region has no visible area.
void ApplyWindowRegion(QWidget& widget, const QRegion& region);

// The picture that gives a frameless form its shape: it fills its form, cuts
// the form to the picture's pixels that are not of TransparentColor and lets
// the user drag the form by the picture.
class TBitmapForm : public QWidget {
  Q_OBJECT

 public:
  enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

  explicit TBitmapForm(QWidget* parent);

  const QImage& Picture() const { return picture_; }
  void SetPicture(const QImage& picture);

  // The picture always fills its form, whatever is asked.
  TAlign Align() const { return alClient; }
  void SetAlign(TAlign align);
  bool AutoSize() const { return true; }
  void SetAutoSize(bool) {}

  // Storing the colour does not reshape; the next activation uses it.
  TColor TransparentColor() const { return transparentColor_; }
  void SetTransparentColor(TColor color) { transparentColor_ = color; }

  // True shapes the parent form; False changes nothing.
  bool Active() const { return active_; }
  void SetActive(bool active);

  bool Moveable() const { return moveable_; }
  void SetMoveable(bool moveable) { moveable_ = moveable; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyShape();
  void FillParent();
  // The drag by the picture, from its own mouse events or from those that
  // reach its form past the controls laid over it; true when they served it.
  bool StartDrag(const QMouseEvent& event);
  bool FollowDrag(const QMouseEvent& event);
  bool EndDrag();

  QImage picture_;
  TColor transparentColor_ = clBlack;
  bool active_ = false;
  bool moveable_ = false;
  // Where the form was grabbed, for desktops that do not move windows for us.
  std::optional<QPoint> dragOffset_;
};

}  // namespace ui
