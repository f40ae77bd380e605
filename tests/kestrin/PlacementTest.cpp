// Where the wizard and its folder dialog stand: made where they show, and
// moved by their skin as the user drags it.
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>

#include "support/QtWindowChecks.h"
#include "tests/kestrin/KestrinFixture.h"

namespace kestrintest {
namespace {

using kestrin::TfrmFolder;
using kestrin::TfrmKestrin;
using kestrin::Wizard;
using testsupport::CreationPlaces;
using testsupport::DragWindowAt;

TEST_F(KestrinFixture, TheWizardAndItsFolderDialogAreMadeWhereTheyShow) {
  CreationPlaces created;
  Wizard().WizardJob.JobId = "J1";
  TfrmKestrin window;
  window.show();
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(created.places.count("frmKestrin"), 1u);
  EXPECT_EQ(created.places["frmKestrin"].center(), screen.center());
  EXPECT_EQ(window.geometry(), created.places["frmKestrin"]);

  user_->ChooseFolder(home_.path().string());
  QRect shown;
  EXPECT_TRUE(WithFolderDialog(
      window, [&] { window.AddFolderActionExecute(); },
      [&](TfrmFolder& dialog) {
        shown = dialog.geometry();
        dialog.cbCancel()->click();
      }));
  ASSERT_EQ(created.places.count("frmFolder"), 1u);
  EXPECT_EQ(created.places["frmFolder"].center(), window.geometry().center());
  EXPECT_EQ(shown, created.places["frmFolder"]);
}

// Any bare spot of the skin drags the window, whatever page lies over it;
// a control keeps its clicks and the window stays.
TEST_F(KestrinFixture, TheWizardAndItsFolderDialogAreDraggedByTheirSkin) {
  Wizard().WizardJob.JobId = "J1";
  TfrmKestrin window;
  window.show();
  const QPoint offset(-50, 35);
  // The left rim, the band under the text, the gap beside the buttons.
  const QPoint bare[] = {{8, 240}, {300, 300}, {100, 440}};
  for (bool onMainPage : {false, true}) {
    if (onMainPage) window.cbStartClick();
    for (QPoint point : bare) {
      SCOPED_TRACE(testing::Message()
                   << (onMainPage ? "main page " : "start page ") << point.x() << "," << point.y());
      const QPoint before = window.pos();
      DragWindowAt(window, point, offset);
      EXPECT_EQ(window.pos(), before + offset);
    }
  }
  auto* back = window.findChild<QWidget*>(QStringLiteral("cbMainBack"));
  auto* pages = window.findChild<QStackedWidget*>(QStringLiteral("pcOuter"));
  ASSERT_TRUE(back && pages);
  const QPoint before = window.pos();
  DragWindowAt(window, back->mapTo(&window, back->rect().center()), offset);
  EXPECT_EQ(window.pos(), before);
  QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {},
                    back->mapTo(&window, back->rect().center()));
  EXPECT_EQ(pages->currentWidget()->objectName(), "tsStart") << "Back keeps its click";

  user_->ChooseFolder(home_.path().string());
  QPoint moved;
  QPoint expected;
  EXPECT_TRUE(WithFolderDialog(
      window, [&] { window.AddFolderActionExecute(); },
      [&](TfrmFolder& dialog) {
        expected = dialog.pos() + offset;
        DragWindowAt(dialog, QPoint(8, dialog.height() / 2), offset);
        moved = dialog.pos();
        dialog.cbCancel()->click();
      }));
  EXPECT_EQ(moved, expected);
}

}  // namespace
}  // namespace kestrintest
