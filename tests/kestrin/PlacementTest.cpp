// The wizard and its folder dialog take their place before their windows
// are made: a window placed only afterwards may be reported by the window
// manager at the screen's corner, and what opens over it opens there.
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <QWindow>
#include <map>

#include "tests/kestrin/KestrinFixture.h"

namespace kestrintest {
namespace {

using kestrin::TfrmFolder;
using kestrin::TfrmKestrin;
using kestrin::Wizard;

// Records where each top-level widget's window stands when it is made.
class CreationPlaces : public QObject {
 public:
  CreationPlaces() { qApp->installEventFilter(this); }
  ~CreationPlaces() override { qApp->removeEventFilter(this); }

  std::map<QString, QRect> places;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWindow*>(watched);
    if (window != nullptr && event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceCreated) {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->windowHandle() == window) places[widget->objectName()] = window->geometry();
    }
    return false;
  }
};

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

}  // namespace
}  // namespace kestrintest
