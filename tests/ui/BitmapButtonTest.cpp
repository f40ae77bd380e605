/*
 * Checks TBitmapButton, a push button drawn from glyph images. The tests cover its size and its
 * shape cut from the normal glyph, and which of its normal, focus and disabled glyphs it shows as
 * the mouse, the focus and the enabled state change. They also cover how disabling drops the tab
 * stop and re-enabling restores it, and that clicks still arrive while it reports itself disabled.
 * Each test builds buttons on a fresh 300×200 form, in the order MakeButton keeps, so Loaded runs
 * only after the glyphs and the enabled state are set. ShownColour reads one pixel of the shown
 * glyph to tell the three glyphs apart.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <iostream>
#include <memory>

#include "ui/Pictures.h"
#include "ui/TBitmapButton.h"
#include "ui/TBitmapForm.h"
#include "support/QtTestApp.h"
#include "support/TestSupport.h"

using ui::TBitmapButton;

namespace {

// A glyph of one colour on black (the button's transparent colour), with a
// black column on the left so that the cut-out shows in the region.
QImage Glyph(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  // Column x = 0 becomes black, so a mask built from this glyph leaves that column out, while
  // pixel (5, 5) keeps the glyph's own colour.
  for (int y = 0; y < height; ++y) image.setPixel(0, y, qRgb(0, 0, 0));
  return image;
}

// Three distinct colours, so a single pixel shows which glyph is on display.
const QRgb kNormal = qRgb(200, 0, 0);
const QRgb kFocus = qRgb(0, 200, 0);
const QRgb kDisabled = qRgb(90, 90, 90);

QRgb ShownColour(const TBitmapButton& button) {
  // (5, 5) lies right of the black column in every glyph these tests make. OR-ing in 0xFF000000
  // forces full alpha, so the result compares equal to the qRgb constants whatever alpha the
  // pixmap-to-image conversion leaves.
  return button.ShownGlyph().toImage().pixel(5, 5) | 0xFF000000u;
}

class BitmapButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Called before any widget is made in the test.
    testsupport::QtApp();
    // Buttons are made with form_ as their Qt parent, so they are deleted with it and no test
    // deletes them itself.
    form_ = std::make_unique<QWidget>();
    form_->resize(300, 200);
  }

  // A button set up as a form sets up its buttons: tab stop, glyphs, then
  // the enabled state, then Loaded.
  TBitmapButton* MakeButton(bool tabStop, bool enabled, bool withDisabledGlyph = true) {
    auto* button = new TBitmapButton(form_.get());
    button->SetTabStop(tabStop);
    button->setText(QStringLiteral("Close"));
    button->SetNormalGlyph(Glyph(30, 20, kNormal));
    button->SetFocusGlyph(Glyph(30, 20, kFocus));
    if (withDisabledGlyph) button->SetDisabledGlyph(Glyph(30, 20, kDisabled));
    button->SetButtonIsEnabled(enabled);
    button->Loaded();
    return button;
  }

  std::unique_ptr<QWidget> form_;
};

TEST_F(BitmapButtonTest, IsOnePixelSmallerThanItsGlyphAndCutToIt) {
  auto* button = new TBitmapButton(form_.get());
  button->move(7, 9);
  button->SetNormalGlyph(Glyph(100, 40, kNormal));
  // A 100×40 glyph at (7, 9) gives a 99×39 button: one pixel less in each direction.
  EXPECT_EQ(button->geometry(), QRect(7, 9, 99, 39));
  // XOR-ing the mask with the 99×40 area from x = 1, clipped to the button, leaves nothing: the
  // mask is exactly everything but the black column.
  EXPECT_TRUE(button->mask().xored(QRegion(1, 0, 99, 40)).intersected(button->rect()).isEmpty());
  EXPECT_FALSE(button->mask().contains(QPoint(0, 10)));
}

TEST_F(BitmapButtonTest, DeliversItsClickWhileDisabled) {
  for (bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    TBitmapButton* button = MakeButton(true, enabled);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    form_->show();
    // Makes the form the active window before the click is sent.
    QApplication::setActiveWindow(form_.get());
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(button->ButtonIsEnabled(), enabled);
    // After the click, an enabled button shows its focus glyph, while a disabled one keeps its
    // disabled glyph although it still delivered the click.
    EXPECT_EQ(ShownColour(*button), enabled ? kFocus : kDisabled);
  }
}

TEST_F(BitmapButtonTest, ReEnablingRestoresOnlyTheTabStopTheFormGave) {
  struct Case {
    bool givenTabStop;
    bool streamedEnabled;
  };
  for (const Case c :
       {Case{true, true}, Case{false, true}, Case{true, false}, Case{false, false}}) {
    SCOPED_TRACE(testing::Message()
                 << "tab stop " << c.givenTabStop << ", enabled " << c.streamedEnabled);
    TBitmapButton* button = MakeButton(c.givenTabStop, c.streamedEnabled);
    // The effective tab stop needs both the given tab stop and the enabled state. For example,
    // given true with enabled false yields false here.
    EXPECT_EQ(button->TabStop(), c.givenTabStop && c.streamedEnabled);
    button->SetButtonIsEnabled(false);
    EXPECT_FALSE(button->TabStop());
    button->SetButtonIsEnabled(true);
    // Re-enabling brings back the tab stop the form gave, not simply true: given false stays
    // false.
    EXPECT_EQ(button->TabStop(), c.givenTabStop);
    button->SetButtonIsEnabled(false);
    // A second cycle checks that the remembered value survives the first one.
    button->SetButtonIsEnabled(true);
    EXPECT_EQ(button->TabStop(), c.givenTabStop);
  }
}

TEST_F(BitmapButtonTest, DisablingWithoutADisabledGlyphKeepsTheLookButDropsTheTabStop) {
  // This button takes the focus glyph, so the one under test starts out showing its normal glyph.
  MakeButton(true, true);  // takes the focus glyph as the first tab stop
  TBitmapButton* button = MakeButton(true, true, /*withDisabledGlyph=*/false);
  ASSERT_EQ(ShownColour(*button), kNormal);
  button->SetButtonIsEnabled(false);
  // With no disabled glyph set, the normal glyph stays on show.
  EXPECT_EQ(ShownColour(*button), kNormal);
  EXPECT_FALSE(button->TabStop());
}

TEST_F(BitmapButtonTest, TheMouseSwapsGlyphsOnlyWhileEnabled) {
  TBitmapButton* enabled = MakeButton(false, true);
  TBitmapButton* disabled = MakeButton(false, false);
  // Enter and leave are sent straight to the widgets, so no real pointer is needed.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QEvent leave(QEvent::Leave);

  QApplication::sendEvent(enabled, &enter);
  EXPECT_EQ(ShownColour(*enabled), kFocus);
  QApplication::sendEvent(enabled, &leave);
  EXPECT_EQ(ShownColour(*enabled), kNormal);

  QApplication::sendEvent(disabled, &enter);
  // A disabled button ignores the mouse and keeps its disabled glyph.
  EXPECT_EQ(ShownColour(*disabled), kDisabled);
  QApplication::sendEvent(disabled, &leave);
  EXPECT_EQ(ShownColour(*disabled), kDisabled);
}

TEST_F(BitmapButtonTest, FocusShowsTheFocusGlyphAndKeepsItWhenTheMouseLeaves) {
  TBitmapButton* first = MakeButton(true, true);
  TBitmapButton* second = MakeButton(true, true);
  form_->show();
  QApplication::setActiveWindow(form_.get());
  second->setFocus();
  ASSERT_TRUE(second->hasFocus());
  EXPECT_EQ(ShownColour(*second), kFocus);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(second, &leave);
  // While the button holds the focus, the mouse leaving does not take the focus glyph away.
  EXPECT_EQ(ShownColour(*second), kFocus);
  first->setFocus();
  // Moving the focus elsewhere swaps the glyphs on both buttons.
  EXPECT_EQ(ShownColour(*second), kNormal);
  EXPECT_EQ(ShownColour(*first), kFocus);
}

TEST_F(BitmapButtonTest, LoadedShowsTheFocusGlyphOnTheFirstTabStop) {
  TBitmapButton* first = MakeButton(true, true);
  TBitmapButton* second = MakeButton(true, true);
  // This button asks for a tab stop too, but being disabled it shows its disabled glyph rather
  // than the focus glyph.
  TBitmapButton* disabled = MakeButton(true, false);
  EXPECT_EQ(ShownColour(*first), kFocus);
  EXPECT_EQ(ShownColour(*second), kNormal);
  EXPECT_EQ(ShownColour(*disabled), kDisabled);
}

TEST_F(BitmapButtonTest, AFocusGlyphClearsTheCaptionBeforeItIsShown) {
  auto* button = new TBitmapButton(form_.get());
  button->setText(QStringLiteral("OK"));
  button->SetFocusGlyph(Glyph(10, 10, kFocus));
  EXPECT_TRUE(button->text().isEmpty());
  // No normal glyph is set, so there is still nothing to show.
  EXPECT_TRUE(button->ShownGlyph().isNull());
  button->SetDisabledGlyph(QImage());
  button->setText(QStringLiteral("OK"));
  // An empty QImage counts as no glyph, so the caption set just before survives.
  button->SetDisabledGlyph(QImage());
  EXPECT_EQ(button->text(), QStringLiteral("OK")) << "an empty glyph keeps the caption";
}

TEST_F(BitmapButtonTest, ANewTransparentColourReshapesFromTheNormalGlyph) {
  auto* button = new TBitmapButton(form_.get());
  button->SetNormalGlyph(Glyph(20, 10, kNormal));
  ASSERT_FALSE(button->mask().contains(QPoint(0, 5)));
  // 200 is 0xC8; in a colour number red sits in the lowest byte, the reverse of QRgb's order.
  button->SetTransparentColor(0x0000C8);  // kNormal's red, as a colour number
  // The mask is rebuilt from the normal glyph: the black column is now opaque and the red area
  // transparent.
  EXPECT_TRUE(button->mask().contains(QPoint(0, 5)));
  EXPECT_FALSE(button->mask().contains(QPoint(5, 5)));
}

// Not compared: saved for a person to look at.
TEST_F(BitmapButtonTest, ScreenshotOfTheThreeStates) {
  // The picture store is initialised before any Close glyph is asked for.
  ui::InitPictures();
  const QImage glyphs[] = {ui::CloseGlyphNormal(), ui::CloseGlyphFocus(),
                           ui::CloseGlyphDisabled()};
  for (const QImage& glyph : glyphs) ASSERT_FALSE(glyph.isNull());

  QWidget panel;
  panel.setFixedSize(3 * 40, 40);
  panel.setAutoFillBackground(true);
  QPalette palette;
  // Dark panel colour, checked below in the corner the round glyph leaves uncovered.
  palette.setColor(QPalette::Window, QColor(16, 24, 30));
  panel.setPalette(palette);
  TBitmapButton* buttons[3];
  for (int i = 0; i < 3; ++i) {
    buttons[i] = new TBitmapButton(&panel);
    buttons[i]->move(8 + 40 * i, 8);
    buttons[i]->SetTabStop(false);  // else the first would show its focus glyph
    buttons[i]->SetNormalGlyph(glyphs[0]);
    buttons[i]->SetFocusGlyph(glyphs[1]);
    buttons[i]->SetDisabledGlyph(glyphs[2]);
    buttons[i]->SetButtonIsEnabled(i != 2);
    buttons[i]->Loaded();
  }
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  // The middle button gets the mouse, so the shot shows normal, focus and disabled from left to
  // right.
  QApplication::sendEvent(buttons[1], &enter);
  panel.show();

  const QImage shot = panel.grab().toImage();
  // A 4× scale with FastTransformation keeps every pixel a sharp block.
  const QImage large = shot.scaled(shot.size() * 4, Qt::KeepAspectRatio, Qt::FastTransformation);
  const auto folder = testsupport::BinaryDir() / "screenshots";
  std::filesystem::create_directories(folder);
  const auto path = folder / "skinned-button-normal-focus-disabled.png";
  ASSERT_TRUE(large.save(QString::fromStdString(path.string())));
  std::cout << "Screenshot: " << path.string() << "\n";
  // The corners outside the round glyph show the panel, not the glyph's black.
  EXPECT_EQ(shot.pixel(8, 8), QColor(16, 24, 30).rgb());
}

}  // namespace
