// Where the restore wizard and its error list stand: made where they show,
// and moved by their skin as the user drags it.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "sorvane/RestoreFixture.h"
#include "sorvane/TfrmErrors.h"
#include "sorvane/TfrmSorvane.h"
#include "support/QtWindowChecks.h"
#include "support/TestSupport.h"

namespace sorvane {
namespace {

using testsupport::CreationPlaces;
using testsupport::DragWindowAt;

TEST(SorvanePlacement, TheWizardAndTheErrorListAreMadeCentredAndDraggedByTheirSkin) {
  restoretest::RestoreMachine machine;
  std::filesystem::create_directories(machine / "src");
  testsupport::WriteFile(machine / "src/a.txt", "a");
  restoretest::Shell(machine / "src", "zip -q ../one.vmq a.txt");
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QPoint offset(-40, 25);
  CreationPlaces created;
  TfrmSorvane wizard;
  wizard.FBackupFile = (machine / "one.vmq").string();
  wizard.show();
  ASSERT_TRUE(created.Of(wizard));
  EXPECT_EQ(*created.Of(wizard), wizard.geometry());
  EXPECT_EQ(wizard.geometry().center(), screen.center());
  // The left rim, the band under the pictures, the gap beside the buttons,
  // first on the start page, then on the main page.
  const QPoint bare[] = {{6, 200}, {100, 330}, {100, 380}};
  for (bool onMainPage : {false, true}) {
    if (onMainPage) wizard.cbStartClick();
    for (QPoint point : bare) {
      SCOPED_TRACE(testing::Message()
                   << (onMainPage ? "main page " : "start page ") << point.x() << "," << point.y());
      const QPoint before = wizard.pos();
      DragWindowAt(wizard, point, offset);
      EXPECT_EQ(wizard.pos(), before + offset);
    }
  }
  // A control keeps the mouse.
  const QPoint before = wizard.pos();
  QWidget& back = wizard.BackButton();
  DragWindowAt(wizard, back.mapTo(&wizard, back.rect().center()), offset);
  EXPECT_EQ(wizard.pos(), before);

  TfrmErrors errors(&wizard);
  errors.show();
  ASSERT_TRUE(created.Of(errors));
  EXPECT_EQ(*created.Of(errors), errors.geometry());
  EXPECT_EQ(errors.geometry().center(), screen.center());
  const QPoint start = errors.pos();
  DragWindowAt(errors, QPoint(6, errors.height() / 2), offset);
  EXPECT_EQ(errors.pos(), start + offset);
}

}  // namespace
}  // namespace sorvane
