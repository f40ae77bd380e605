#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "support/QtScriptedUi.h"
#include "ui/ErrorReport.h"

using namespace platform;

namespace {

// A program that cannot start says so on the screen too: started from the
// desktop it has no terminal for its error output.
TEST(ErrorReport, AStartFailureIsShownThroughTheUiHook) {
  testsupport::QtApp();
  testsupport::ScriptedUiScope user;
  user->Answer(IDOK);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ui::ReportStartFailure("Tool cannot start: no lock", "Title\n\r\n\rno lock", "Tool"),
            1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Tool cannot start: no lock\n");
  const auto prompts = user->Prompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].text, "Title\n\r\n\rno lock");
  EXPECT_EQ(prompts[0].caption, "Tool");
  EXPECT_EQ(prompts[0].buttons, unsigned(MB_OK));
  EXPECT_EQ(prompts[0].icon, unsigned(MB_ICONERROR));
}

TEST(ErrorReport, AnExceptionFromASlotIsReportedAndTheEventLoopGoesOn) {
  testsupport::QtApp();
  testsupport::ScriptedUiScope user;
  user->Answer(IDOK).Answer(IDOK);
  QPushButton button;
  int clicks = 0;
  QObject::connect(&button, &QPushButton::clicked, &button, ui::Guarded([&] {
    ++clicks;
    throw std::runtime_error("Restoring the file caused an error: disk full");
  }));
  // The exception leaves a slot run from inside the event loop; the loop
  // must go on to the timer that ends it.
  bool loopWentOn = false;
  QTimer::singleShot(0, &button, [&] { button.click(); });
  QTimer::singleShot(20, &button, [&] { button.click(); });
  QTimer::singleShot(40, [&] {
    loopWentOn = true;
    QCoreApplication::exit(0);
  });
  QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_TRUE(loopWentOn);
  EXPECT_EQ(clicks, 2);
  const auto prompts = user->Prompts();
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].text, "Restoring the file caused an error: disk full");
  EXPECT_EQ(prompts[0].caption, "Ostrel Harnet");
  EXPECT_EQ(prompts[0].buttons, unsigned(MB_OK));
  EXPECT_EQ(prompts[0].icon, unsigned(MB_ICONERROR));
}

TEST(ErrorReport, TheApplicationReportsWhatAHandlerLetThrough) {
  testsupport::QtApp();
  testsupport::ScriptedUiScope user;
  user->Answer(IDOK).Answer(IDOK);
  // What THarnetApplication::notify does for each event.
  EXPECT_FALSE(ui::NotifyGuarded(
      []() -> bool { throw std::logic_error("Connection to the database failed."); }));
  EXPECT_FALSE(ui::NotifyGuarded([]() -> bool { throw 42; }));
  EXPECT_TRUE(ui::NotifyGuarded([] { return true; }));
  EXPECT_EQ(user->Texts(), (std::vector<std::string>{"Connection to the database failed.",
                                                     "An unexpected error occurred."}));
}

}  // namespace
