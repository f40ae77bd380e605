// Where the console's dialogs stand: made where they show, over the main
// window, and moved by their skin as the user drags it.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "console/TfrmSplash.h"
#include "support/QtWindowChecks.h"
#include "tests/console/ConsoleFixture.h"

namespace consoletest {
namespace {

using console::TfrmMain;
using testsupport::CreationPlaces;
using testsupport::DragWindowAt;

class WindowPlacementTest : public ConsoleFixture {
 protected:
  struct Seen {
    bool shown = false;
    std::optional<QRect> made;
    QRect shownAt;
    QPoint dragged;
    QPoint expected;
  };

  // Runs command, which opens the dialog named name, and looks at the
  // dialog: where it was made, where it shows, and whether its skin drags it.
  static Seen OpenAndDrag(const QString& name, const std::function<void()>& command,
                          const CreationPlaces& created) {
    Seen seen;
    WhenModalOpens(name, [&](QWidget& dialog) {
      seen.shown = true;
      seen.made = created.Of(dialog);
      seen.shownAt = dialog.geometry();
      const QPoint offset(30, -20);
      seen.expected = dialog.pos() + offset;
      DragWindowAt(dialog, QPoint(6, dialog.height() / 2), offset);
      seen.dragged = dialog.pos();
      static_cast<QDialog&>(dialog).reject();
    });
    command();
    return seen;
  }
};

TEST_F(WindowPlacementTest, DialogsAreMadeOverTheMainWindowAndDraggedByTheirSkin) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* name;
    std::function<void(TfrmMain&)> command;
  };
  const Case cases[] = {
      {"frmOpenJob", [](TfrmMain& form) { form.OpenActionExecute(); }},
      {"frmAbout", [](TfrmMain& form) { form.About1Click(); }},
      {"frmLoggingOptions", [](TfrmMain& form) { form.LoggingOptionsExecute(); }},
      {"frmLocateFile", [](TfrmMain& form) { form.FindFileInBackups1Click(); }},
      {"frmSelectLogFile", [](TfrmMain& form) { form.SelectLogToView1Click(); }},
  };
  // A main window of its own size and place, and one maximised.
  for (const char* place : {"60,40,700,500", "Default"}) {
    SetRootValue(core::kRegPos, place);
    std::unique_ptr<TfrmMain> form = Started();
    const QRect over = form->isMaximized() ? screen : form->frameGeometry();
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " over " << place);
      CreationPlaces created;
      const Seen seen = OpenAndDrag(
          QString::fromLatin1(c.name), [&] { c.command(*form); }, created);
      ASSERT_TRUE(seen.shown);
      ASSERT_TRUE(seen.made);
      EXPECT_EQ(*seen.made, seen.shownAt) << "made where it shows";
      EXPECT_LE((seen.shownAt.center() - over.center()).manhattanLength(), 2);
      EXPECT_EQ(seen.dragged, seen.expected) << "dragged by its skin";
    }
    // The tips, shown by the start-up as soon as the window shows.
    SCOPED_TRACE(testing::Message() << "frmHints over " << place);
    SetShowHints(true);
    TfrmMain starting;
    CreationPlaces created;
    const Seen seen = OpenAndDrag(
        QStringLiteral("frmHints"), [&] { EXPECT_TRUE(console::RunStartup(starting, {})); },
        created);
    SetShowHints(false);
    ASSERT_TRUE(seen.shown);
    ASSERT_TRUE(seen.made);
    EXPECT_EQ(*seen.made, seen.shownAt) << "made where it shows";
    const QRect main = starting.isMaximized() ? screen : starting.frameGeometry();
    EXPECT_LE((seen.shownAt.center() - main.center()).manhattanLength(), 2);
    EXPECT_EQ(seen.dragged, seen.expected) << "dragged by its skin";
  }
}

TEST_F(WindowPlacementTest, TheSplashStaysWhereItIs) {
  console::TfrmSplash splash;
  splash.show();
  const QPoint start = splash.pos();
  DragWindowAt(splash, QPoint(6, splash.height() / 2), QPoint(30, -20));
  DragWindowAt(splash, QPoint(200, 50), QPoint(30, -20));
  EXPECT_EQ(splash.pos(), start);
  EXPECT_EQ(splash.geometry().center(), QGuiApplication::primaryScreen()->geometry().center());
}

}  // namespace
}  // namespace consoletest
