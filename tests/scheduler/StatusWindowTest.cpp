/*
 * Checks the status window: its size, title, frameless flag, starting text and progress range, the
 * shape its mask cuts from the skin, where it is first placed, and that any point of its body but
 * the close button drags it. A last test sets four status texts in turn, checks that each fits its
 * label, and saves a screenshot of each with the area outside the mask made transparent. The
 * fixture's SetUp prepares the application before each test builds a form.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <filesystem>
#include <iostream>

#include "scheduler/TfrmMain.h"
#include "scheduler/TfrmStatus.h"
#include "support/QtTestApp.h"
#include "support/QtWindowChecks.h"
#include "support/TestSupport.h"

using pendrick::TfrmStatus;

namespace {

class StatusWindowTest : public ::testing::Test {
 protected:
  // Runs before every test, so each form is built on the application that testsupport::QtApp()
  // returns, already prepared.
  void SetUp() override { pendrick::PrepareApplication(testsupport::QtApp()); }
};

TEST_F(StatusWindowTest, IsAFramelessWindowShapedByItsSkin) {
  TfrmStatus form;
  EXPECT_EQ(form.size(), QSize(362, 134));
  EXPECT_EQ(form.windowTitle(), "   Backup Status");
  EXPECT_TRUE(form.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(form.StatusLine().text(), "Backup is currently idle");
  EXPECT_EQ(form.ProgressBar().minimum(), 0);
  EXPECT_EQ(form.ProgressBar().maximum(), 100);
  // The skin's rounded corners are cut away, its body is not.
  EXPECT_FALSE(form.mask().contains(QPoint(0, 0)));
  // (361, 133) is the last pixel of a 362 by 134 window. (181, 67) is its middle, and (0, 67) is
  // the middle of the left edge, which stays inside because only the corners are cut.
  EXPECT_FALSE(form.mask().contains(QPoint(361, 133)));
  EXPECT_TRUE(form.mask().contains(QPoint(181, 67)));
  EXPECT_TRUE(form.mask().contains(QPoint(0, 67)));
  // The close button sits inside the shape, with its glyph.
  const QRect close = form.CloseButton().geometry();
  EXPECT_EQ(close.size(), QSize(23, 23));
  // Only the button's top-left and bottom-right pixels are tested against the mask.
  EXPECT_TRUE(form.mask().contains(close.topLeft()) && form.mask().contains(close.bottomRight()));
}

TEST_F(StatusWindowTest, IsMadeCentredAndDraggedByAnyPointOfItsBody) {
  testsupport::CreationPlaces created;
  TfrmStatus form;
  form.show();
  // Of gives nothing unless the window's first place was recorded. Equal to the geometry now, it
  // shows the window was made where it stands rather than moved there after showing.
  ASSERT_TRUE(created.Of(form));
  EXPECT_EQ(*created.Of(form), form.geometry());
  EXPECT_EQ(form.geometry().center(),
            QGuiApplication::primaryScreen()->availableGeometry().center());
  // Everything but the close button lets the mouse through to the skin.
  for (QPoint point : {QPoint(181, 20), QPoint(100, 60), QPoint(181, 95)}) {
    // The three points lie near the top, the middle and the bottom of the body and must hit the
    // skin, not a label or the bar above it. Each drag starts from where the last one left the
    // window and must move it by exactly (25, -15).
    EXPECT_EQ(form.childAt(point), &form.Skin()) << point.x() << "," << point.y();
    const QPoint before = form.pos();
    testsupport::DragWindowAt(form, point, QPoint(25, -15));
    EXPECT_EQ(form.pos(), before + QPoint(25, -15)) << point.x() << "," << point.y();
  }
}

// Saves the window as it shows on screen, its surroundings transparent, and
// says where, for a person to look at.
void SaveScreenshot(TfrmStatus& form, const char* name) {
  // ARGB32 gives every pixel an alpha channel, so the pixels outside the mask can be made fully
  // transparent below.
  QImage shot = form.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const QRegion shape = form.mask();
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      if (!shape.contains(QPoint(x, y))) shot.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
  }
  const auto folder = testsupport::BinaryDir() / "screenshots";
  std::filesystem::create_directories(folder);
  const auto path = folder / name;
  // ASSERT in a void helper only leaves this function, so the calling test goes on to the next
  // state.
  ASSERT_TRUE(shot.save(QString::fromStdString(path.string())));
  std::cout << "Screenshot: " << path.string() << "\n";
}

// Not compared pixel by pixel: the status lines must fit, the rest is for
// the eye.
TEST_F(StatusWindowTest, Screenshots) {
  TfrmStatus form;
  form.show();
  const QLabel& line = form.StatusLine();
  const struct {
    const char* status;
    int progress;
    const char* file;
  } states[] = {
      {"Running job: Nightly documents", 40, "status-window-running.png"},
      {"Running job: Nightly documents\nWaiting for another run of this job to end....", 0,
       "status-window-waiting.png"},
      {"Backup is currently idle.  Next run: 12/28/2026 10:35:00 PM", 0, "status-window-idle.png"},
      {"Backup is currently idle.  Next run: 12/28/2026 10:35:00 PM\nNightly documents: The job "
       "is no longer due. The backup will not run",
       0, "status-window-skipped.png"},
  };
  for (const auto& state : states) {
    form.SetStatus(state.status);
    form.SetProgress(state.progress);
    // heightForWidth is the height the label needs to wrap its text at its present width. No more
    // than its real height means none of the lines is cut off, including the two-line states.
    EXPECT_LE(line.heightForWidth(line.width()), line.height()) << state.status;
    SaveScreenshot(form, state.file);
  }
}

}  // namespace
