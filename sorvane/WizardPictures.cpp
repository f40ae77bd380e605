/*
 * Draws the wizard's pictures with QPainter. The two 96 by 96 start page pictures are made fresh
 * on each call; the four 20 by 20 status images are made on first use and kept. Canvas gives every
 * picture an ARGB32 image filled with its background, so a fill with Qt::transparent leaves the
 * unpainted pixels see-through.
 */
#include "sorvane/WizardPictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygon>

namespace sorvane {

namespace {

const QColor kPanelTop(16, 24, 30);
const QColor kLime(0, 255, 0);
const QColor kSteel(70, 140, 175);

QImage Canvas(int width, int height, QColor background) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(background);
  return image;
}

}  // namespace

QImage ArchivePicture() {
  QImage image = Canvas(96, 96, Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(kSteel, 3));
  painter.setBrush(QColor(30, 60, 76));
  painter.drawRoundedRect(QRect(16, 10, 64, 76), 6, 6);
  painter.setPen(QPen(kLime, 3));
  // Six stripes sit at y = 22, 32, ..., 72; the block drawn after them covers the two lowest.
  for (int y = 22; y < 80; y += 10) painter.drawLine(44, y, 52, y);
  painter.setBrush(kLime);
  painter.drawRect(QRect(42, 60, 12, 14));
  return image;
}

QImage RestorePicture() {
  QImage image = Canvas(96, 96, Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(kSteel, 3));
  painter.setBrush(QColor(30, 60, 76));
  QPainterPath folder;
  folder.moveTo(10, 30);
  folder.lineTo(36, 30);
  folder.lineTo(42, 38);
  folder.lineTo(86, 38);
  folder.lineTo(86, 84);
  folder.lineTo(10, 84);
  folder.closeSubpath();
  painter.drawPath(folder);
  // The arrow's shaft runs from near the top edge down into the folder, and its two heads meet the
  // shaft at (48, 64).
  painter.setPen(QPen(kLime, 5, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(48, 10, 48, 64);
  painter.drawLine(48, 64, 34, 50);
  painter.drawLine(48, 64, 62, 50);
  return image;
}

const std::array<QImage, 4>& StatusImages() {
  // A function-local static: the lambda runs once, on the first call, and every caller gets the
  // same array, indexed by status code.
  static const std::array<QImage, 4> images = [] {
    std::array<QImage, 4> made;
    for (QImage& image : made) image = Canvas(20, 20, Qt::white);
    {  // being restored: an arrow into the tray
      QPainter painter(&made[0]);
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setPen(QPen(QColor(30, 90, 200), 3, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(10, 3, 10, 13);
      painter.drawLine(10, 13, 5, 8);
      painter.drawLine(10, 13, 15, 8);
      painter.drawLine(3, 17, 17, 17);
    }
    {  // restored: a tick
      QPainter painter(&made[1]);
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setPen(QPen(QColor(0, 150, 0), 3, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(4, 10, 8, 15);
      painter.drawLine(8, 15, 16, 4);
    }
    {  // warning: a yellow triangle with its mark
      QPainter painter(&made[2]);
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setPen(QPen(QColor(120, 90, 0), 1));
      painter.setBrush(QColor(250, 200, 0));
      painter.drawPolygon(QPolygon({QPoint(10, 2), QPoint(18, 17), QPoint(2, 17)}));
      painter.setPen(QPen(Qt::black, 2));
      painter.drawLine(10, 7, 10, 11);
      painter.drawPoint(10, 14);
    }
    {  // error: a red cross in a circle
      QPainter painter(&made[3]);
      painter.setRenderHint(QPainter::Antialiasing, true);
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(210, 30, 30));
      painter.drawEllipse(QRect(1, 1, 18, 18));
      painter.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
      painter.drawLine(6, 6, 14, 14);
      painter.drawLine(14, 6, 6, 14);
    }
    return made;
  }();
  return images;
}

}  // namespace sorvane
