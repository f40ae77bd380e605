/*
 * Tests CreateRegionFromBitmap, which turns the pixels of a picture that do not match a
 * transparent colour into a region. It also tests TBitmapForm, a picture control that, when
 * active, makes its parent window frameless and masks the window to the picture. Pictures are
 * drawn from character rows by Picture, and regions are compared by area through SameArea, because
 * the same area can be split into rectangles in different ways. The region cases cover channel
 * order, exact match against tolerance, large run counts, a null image and non-RGB32 formats. The
 * form cases cover when the mask is and is not applied, alignment and sizing, and dragging.
 */
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QWidget>
#include <string>
#include <vector>

#include "ui/TBitmapForm.h"
#include "support/QtTestApp.h"

using ui::CreateRegionFromBitmap;
using ui::TBitmapForm;
using ui::TColor;

namespace {

// The status window's transparent colour, 6641987 = RGB(67, 89, 101): a
// colour whose channels differ, so that a red/blue mix-up shows.
constexpr TColor kSlate = 6641987;
// The same colour as kSlate: 6641987 = 0x655943, so red is the low byte 0x43 = 67, green 0x59 = 89
// and blue 0x65 = 101.
const QRgb kSlateRgb = qRgb(67, 89, 101);

// A picture from rows of characters: '.' is the transparent colour, '#' an
// opaque colour, 'b' the transparent colour with red and blue swapped, '+'
// the transparent colour one step brighter in every channel.
QImage Picture(const std::vector<std::string>& rows) {
  QImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
               QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // '#' and any character not handled below become this opaque red.
      QRgb pixel = qRgb(200, 30, 30);
      switch (rows[y][x]) {
        case '.':
          pixel = kSlateRgb;
          break;
        case 'b':
          // kSlateRgb with its red and blue channels exchanged.
          pixel = qRgb(101, 89, 67);
          break;
        case '+':
          // kSlateRgb plus one in each channel.
          pixel = qRgb(68, 90, 102);
          break;
      }
      image.setPixel(x, y, pixel);
    }
  }
  return image;
}

QRegion RegionOf(const std::vector<QRect>& rects) {
  QRegion region;
  for (const QRect& rect : rects) region += rect;
  return region;
}

bool SameArea(const QRegion& a, const QRegion& b) {
  // The XOR is empty only when both regions cover the same pixels, however each is split into
  // rectangles.
  return a.xored(b).isEmpty();
}

struct MaskCase {
  const char* name;
  std::vector<std::string> rows;
  // Per-channel tolerance as a colour number, with red in the lowest byte.
  TColor tolerance;
  std::vector<QRect> expected;
};

TEST(CreateRegionFromBitmap, TurnsOpaqueRunsIntoTheRegion) {
  const std::vector<MaskCase> cases = {
      {"all transparent", {"....", "...."}, 0, {}},
      {"all opaque", {"###", "###"}, 0, {{0, 0, 3, 2}}},
      {"opaque, transparent, opaque", {"#.#"}, 0, {{0, 0, 1, 1}, {2, 0, 1, 1}}},
      {"run touching both ends", {".##.", "#..#"}, 0, {{1, 0, 2, 1}, {0, 1, 1, 1}, {3, 1, 1, 1}}},
      {"single pixel", {"...", ".#.", "..."}, 0, {{1, 1, 1, 1}}},
      {"red and blue swapped is opaque", {"b.b"}, 0, {{0, 0, 1, 1}, {2, 0, 1, 1}}},
      {"one step off is opaque without tolerance", {"+.+"}, 0, {{0, 0, 1, 1}, {2, 0, 1, 1}}},
      {"tolerance takes in the brighter colour", {"+.+#"}, 0x010101, {{3, 0, 1, 1}}},
      {"tolerance in one channel only", {"+.#"}, 0x000001, {{0, 0, 1, 1}, {2, 0, 1, 1}}},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto region = CreateRegionFromBitmap(Picture(c.rows), kSlate, c.tolerance);
    ASSERT_TRUE(region.has_value());
    EXPECT_TRUE(SameArea(*region, RegionOf(c.expected)))
        << "got " << region->rectCount() << " rectangles";
  }
}

TEST(CreateRegionFromBitmap, ManyRunsGiveTheSameRegionAsOneUnion) {
  // Alternating pixels make one run per two pixels; the counts straddle the
  // block of 2000 runs that is turned into a region at once.
  for (int runs : {1999, 2000, 2001, 4000, 5003}) {
    SCOPED_TRACE(runs);
    const int width = 50;
    // Each row holds width / 2 = 25 runs. For 1999 runs, height = (3998 + 49) / 50 = 80 rows, and
    // 80 × 25 = 2000 is enough.
    const int height = (2 * runs + width - 1) / width;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kSlateRgb);
    QRegion expected;
    int placed = 0;
    for (int y = 0; y < height; ++y) {
      // Odd rows start at x = 1, and every placed pixel has transparent neighbours in its row, so
      // each one is a run of its own.
      for (int x = (y % 2); x < width && placed < runs; x += 2, ++placed) {
        image.setPixel(x, y, qRgb(0, 255, 0));
        expected += QRect(x, y, 1, 1);
      }
    }
    const auto region = CreateRegionFromBitmap(image, kSlate, 0);
    ASSERT_TRUE(region.has_value());
    EXPECT_TRUE(SameArea(*region, expected));
  }
}

TEST(CreateRegionFromBitmap, NoBitmapGivesNoRegion) {
  // A null image gives no region at all rather than an empty one.
  EXPECT_FALSE(CreateRegionFromBitmap(QImage(), kSlate, 0).has_value());
}

TEST(CreateRegionFromBitmap, ReadsPicturesWithAlphaAndPalettesByColour) {
  // Converted copies of the same picture: matching goes by colour, not by the stored format.
  QImage indexed = Picture({"#..#"}).convertToFormat(QImage::Format_Indexed8);
  QImage alpha = Picture({"#..#"}).convertToFormat(QImage::Format_ARGB32);
  for (const QImage& image : {indexed, alpha}) {
    const auto region = CreateRegionFromBitmap(image, kSlate, 0);
    ASSERT_TRUE(region.has_value());
    EXPECT_TRUE(SameArea(*region, RegionOf({{0, 0, 1, 1}, {3, 0, 1, 1}})));
  }
}

class BitmapFormTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::QtApp(); }
};

TEST_F(BitmapFormTest, ActivationMakesTheFormFramelessAndCutsItToThePicture) {
  QWidget form;
  form.resize(4, 3);
  auto* picture = new TBitmapForm(&form);
  picture->SetPicture(Picture({".##.", "####", "#..#"}));
  picture->SetTransparentColor(kSlate);
  // Setting the colour alone leaves the form unmasked until the control is activated.
  EXPECT_TRUE(form.mask().isEmpty()) << "storing the colour does not reshape";
  picture->SetActive(true);
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(
      SameArea(form.mask(), RegionOf({{1, 0, 2, 1}, {0, 1, 4, 1}, {0, 2, 1, 1}, {3, 2, 1, 1}})));

  // Neither a new colour nor switching off reshapes the form.
  const QRegion shaped = form.mask();
  picture->SetTransparentColor(ui::clBlack);
  picture->SetActive(false);
  // The mask made at activation stays as it was.
  EXPECT_EQ(form.mask(), shaped);
}

TEST_F(BitmapFormTest, AnAllTransparentPictureLeavesNoVisibleArea) {
  QWidget form;
  form.resize(3, 2);
  auto* picture = new TBitmapForm(&form);
  picture->SetPicture(Picture({"...", "..."}));
  picture->SetTransparentColor(kSlate);
  picture->SetActive(true);
  // An empty mask would show the whole form, so a fully transparent picture instead yields a
  // non-empty mask lying outside the form's rectangle.
  ASSERT_FALSE(form.mask().isEmpty()) << "an empty mask would show the whole form";
  EXPECT_TRUE(form.mask().intersected(form.rect()).isEmpty());
}

TEST_F(BitmapFormTest, AnEmptyPictureOnlyRemovesTheBorder) {
  QWidget form;
  auto* picture = new TBitmapForm(&form);
  // No picture is set, so activation changes only the window flags.
  picture->SetActive(true);
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(form.mask().isEmpty());
}

TEST_F(BitmapFormTest, APictureInsideAnotherControlShapesNothing) {
  QWidget form;
  auto* panel = new QWidget(&form);
  // The picture's parent is a panel, not a window, so activation touches neither the panel nor the
  // form.
  auto* picture = new TBitmapForm(panel);
  picture->SetPicture(Picture({"#.#"}));
  picture->SetTransparentColor(kSlate);
  picture->SetActive(true);
  EXPECT_FALSE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(panel->mask().isEmpty());
  EXPECT_TRUE(form.mask().isEmpty());
}

TEST_F(BitmapFormTest, AlwaysFillsItsForm) {
  QWidget form;
  form.resize(120, 80);
  auto* picture = new TBitmapForm(&form);
  form.show();  // a hidden form hears of its new size only when shown
  EXPECT_EQ(picture->geometry(), form.rect());
  for (auto align : {TBitmapForm::alNone, TBitmapForm::alTop, TBitmapForm::alRight}) {
    picture->SetAlign(align);
    // Any alignment that is set reads back as alClient.
    EXPECT_EQ(picture->Align(), TBitmapForm::alClient);
  }
  picture->setGeometry(5, 5, 10, 10);
  form.resize(200, 90);
  // A geometry set by hand is replaced by the form's full rectangle on the next resize.
  EXPECT_EQ(picture->geometry(), form.rect());
  EXPECT_TRUE(picture->AutoSize());
}

TEST_F(BitmapFormTest, DraggingThePictureMovesAMoveableForm) {
  for (bool moveable : {true, false}) {
    SCOPED_TRACE(moveable);
    QWidget form;
    form.setGeometry(100, 100, 60, 40);
    auto* picture = new TBitmapForm(&form);
    picture->SetMoveable(moveable);
    form.show();
    const QPoint start = form.pos();
    const QPointF local(10, 10);
    // Mapped after show so the global position matches the form's place on screen.
    const QPointF global = picture->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(picture, &press);
    // A move with the left button still held, 50 right and 30 down.
    QMouseEvent move(QEvent::MouseMove, local + QPointF(50, 30), global + QPointF(50, 30),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(picture, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, local + QPointF(50, 30),
                        global + QPointF(50, 30), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(picture, &release);
    // A moveable form follows the drag by the same 50×30 offset; otherwise it stays put.
    EXPECT_EQ(form.pos(), moveable ? start + QPoint(50, 30) : start);
  }
}

}  // namespace
