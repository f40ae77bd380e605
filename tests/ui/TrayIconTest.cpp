/*
 * Exercises TTrayIcon against a recording back end that logs each notification message with a copy
 * of the icon record it carried. The fixture builds a new icon for every test and moves the back
 * end into it. It keeps a raw pointer to the back end for injecting mouse messages, and shares the
 * log so entries outlive the icon. The tests cover trimming of the tip, when property changes
 * reach the notification area, show and hide doing nothing when repeated, animation between two
 * pictures, click events, and removal on destruction. Pictures are told apart by sampling one
 * pixel of solid-colour icons.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QTest>
#include <memory>
#include <vector>

#include "ui/TTrayIcon.h"
#include "support/QtTestApp.h"

using namespace ui;

namespace {

// One notification as it was sent: the message and the record at that moment.
struct Call {
  TNotifyMessage message;
  TNotifyIconData data;
};

// The notification area, replaced by a recorder whose log outlives the icon.
class RecordingTray : public TTrayBackend {
 public:
  explicit RecordingTray(std::shared_ptr<std::vector<Call>> log) : log_(std::move(log)) {}
  bool Notify(TNotifyMessage message, const TNotifyIconData& data) override {
    // The record is copied into the log, so later changes to the icon do not alter earlier
    // entries.
    log_->push_back({message, data});
    // The back end always reports success, so no test here takes a failed-notification path.
    return true;
  }

 private:
  std::shared_ptr<std::vector<Call>> log_;
};

// Solid 16×16 fills let a single pixel identify which picture a record holds.
QIcon Solid(QColor colour) {
  QPixmap pixmap(16, 16);
  pixmap.fill(colour);
  return QIcon(pixmap);
}

class TrayIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::QtApp();
    auto backend = std::make_unique<RecordingTray>(log_);
    // The raw pointer is taken before ownership moves into the icon. It stays valid only while
    // icon_ lives.
    backend_ = backend.get();
    icon_ = std::make_unique<TTrayIcon>(nullptr, std::move(backend));
    one_ = Solid(Qt::red);
    two_ = Solid(Qt::green);
  }

  // Which picture a record carries: 1, 2 or 0 for none.
  int PictureOf(const TNotifyIconData& data) const {
    if (data.Icon.isNull()) return 0;
    // Samples pixel (2,2) of a 16×16 rendering: red gives 1, green gives 2, and any other colour
    // gives -1.
    const QRgb pixel = data.Icon.pixmap(16, 16).toImage().pixel(2, 2);
    return pixel == QColor(Qt::red).rgb() ? 1 : pixel == QColor(Qt::green).rgb() ? 2 : -1;
  }

  std::vector<int> Pictures() const {
    std::vector<int> pictures;
    for (const Call& call : *log_) pictures.push_back(PictureOf(call.data));
    return pictures;
  }

  // The log is shared with the back end so it survives icon_.reset(), which the destruction test
  // depends on.
  std::shared_ptr<std::vector<Call>> log_ = std::make_shared<std::vector<Call>>();
  RecordingTray* backend_ = nullptr;
  std::unique_ptr<TTrayIcon> icon_;
  QIcon one_;
  QIcon two_;
};

// The tip is kept to 63 characters, and a two-unit UTF-16 pair counts as one. So 62 x's plus the
// emoji, 64 units in all, stay whole, and 60 x's plus five emoji keep three of them: 63
// characters, 66 units.
TEST_F(TrayIconTest, AddsWithTheRecordAndATipCutTo63Characters) {
  struct Case {
    QString hint;
    QString tip;
  };
  const QString hundred(100, QLatin1Char('h'));
  const QString emoji = QString::fromUtf8("\xF0\x9F\x93\xA6");  // two UTF-16 units
  const Case cases[] = {
      {"Harnet job scheduler", "Harnet job scheduler"},
      {hundred, hundred.left(63)},
      {QString(63, QLatin1Char('x')), QString(63, QLatin1Char('x'))},
      {QString(62, QLatin1Char('x')) + emoji + "tail", QString(62, QLatin1Char('x')) + emoji},
      {QString(60, QLatin1Char('x')) + emoji.repeated(5),
       QString(60, QLatin1Char('x')) + emoji.repeated(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hint.toStdString());
    // The log is cleared on both sides of RemoveIcon, so only this case's add is left, whatever
    // RemoveIcon sent.
    log_->clear();
    icon_->RemoveIcon();
    log_->clear();
    icon_->SetHint(c.hint);
    icon_->SetIconId(7);
    icon_->SetIconOne(one_);
    icon_->AddIcon();
    ASSERT_EQ(log_->size(), 1u);
    const Call& add = log_->front();
    EXPECT_EQ(add.message, NIM_ADD);
    EXPECT_EQ(add.data.Tip, c.tip);
    EXPECT_EQ(add.data.Id, 7);
    EXPECT_EQ(add.data.Flags, 7u);
    EXPECT_EQ(add.data.CallbackMessage, 1034u);
    EXPECT_EQ(PictureOf(add.data), 1);
    EXPECT_TRUE(icon_->Shown());
  }
}

// After an add, setters alone send nothing. A modify sends the record as it was last filled, with
// the old tip, but with the picture just chosen. Hiding and showing builds a fresh record with the
// new tip and the first picture. A zero id after the add leaves id 3 in place.
TEST_F(TrayIconTest, PropertiesReachTheAreaOnlyWhenTheIconIsAddedAgain) {
  icon_->SetIconOne(one_);
  icon_->SetHint("old");
  icon_->SetIconId(3);
  icon_->AddIcon();
  icon_->SetIconId(0);  // ignored
  EXPECT_EQ(icon_->IconId(), 3);
  icon_->SetHint("new");
  icon_->SetIconTwo(two_);
  icon_->SetIconImage(true);  // a modify keeps the record as last filled
  ASSERT_EQ(log_->size(), 2u);
  EXPECT_EQ((*log_)[1].message, NIM_MODIFY);
  EXPECT_EQ((*log_)[1].data.Tip, "old");
  EXPECT_EQ(PictureOf((*log_)[1].data), 2);
  icon_->HideIcon();
  icon_->ShowIcon();  // back to the first picture, with the new tip
  ASSERT_EQ(log_->size(), 4u);
  EXPECT_EQ((*log_)[2].message, NIM_DELETE);
  EXPECT_EQ((*log_)[3].message, NIM_ADD);
  EXPECT_EQ((*log_)[3].data.Tip, "new");
  EXPECT_EQ(PictureOf((*log_)[3].data), 1);
}

// Hiding an icon that was never shown sends nothing. A second Show or Hide in a row is skipped, so
// one ADD and one DELETE result.
TEST_F(TrayIconTest, ShowAndHideDoNothingTwice) {
  icon_->SetIconOne(one_);
  icon_->HideIcon();
  EXPECT_TRUE(log_->empty());
  icon_->ShowIcon();
  icon_->ShowIcon();
  icon_->HideIcon();
  icon_->HideIcon();
  ASSERT_EQ(log_->size(), 2u);
  EXPECT_EQ((*log_)[0].message, NIM_ADD);
  EXPECT_EQ((*log_)[1].message, NIM_DELETE);
}

// Without a first picture, AddIcon and SetIconImage send nothing and leave Shown and
// ShowingIconTwo false. Each timer tick tries to add again, and succeeds once a picture is set.
TEST_F(TrayIconTest, WithoutAPictureNothingIsAddedAndTheAnimationKeepsTrying) {
  icon_->AddIcon();
  icon_->SetIconImage(true);  // empty: the request does not change either
  EXPECT_TRUE(log_->empty());
  EXPECT_FALSE(icon_->Shown());
  EXPECT_FALSE(icon_->ShowingIconTwo());
  icon_->StartAnimation();
  icon_->OnCmdTimer();
  EXPECT_TRUE(log_->empty());
  icon_->SetIconOne(one_);
  icon_->OnCmdTimer();  // the next tick adds it
  ASSERT_EQ(log_->size(), 1u);
  EXPECT_EQ((*log_)[0].message, NIM_ADD);
  EXPECT_TRUE(icon_->Shown());
}

TEST_F(TrayIconTest, AnimationAlternatesAndStopsOnTheLastPicture) {
  icon_->SetIconOne(one_);
  icon_->SetIconTwo(two_);
  icon_->SetAnimateInterval(500);
  icon_->SetIconImage(false);
  // The log is cleared after setup so only animation frames are counted.
  log_->clear();

  // The log starts with picture one from SetIconImage(false), so the first tick switches to
  // picture two. Later ticks alternate: 2, 1, 2.
  icon_->StartAnimation();  // one tick at once
  EXPECT_TRUE(icon_->AnimationTimer().isActive());
  EXPECT_EQ(icon_->AnimationTimer().interval(), 500);
  EXPECT_EQ(Pictures(), (std::vector<int>{2}));
  icon_->StartAnimation();  // restarts nothing
  EXPECT_EQ(Pictures(), (std::vector<int>{2}));
  icon_->OnCmdTimer();
  icon_->OnCmdTimer();
  EXPECT_EQ(Pictures(), (std::vector<int>{2, 1, 2}));
  icon_->StopAnimation();
  EXPECT_FALSE(icon_->AnimationTimer().isActive());
  EXPECT_TRUE(icon_->ShowingIconTwo());
  EXPECT_EQ(log_->back().message, NIM_MODIFY);
}

// The real timer runs at 15 ms. The test waits up to 10 seconds for four entries, then checks that
// no two neighbouring frames repeat a picture.
TEST_F(TrayIconTest, TheTimerDrivesTheFrames) {
  icon_->SetIconOne(one_);
  icon_->SetIconTwo(two_);
  icon_->SetAnimateInterval(10);
  icon_->StartAnimation();
  icon_->SetAnimateInterval(15);  // reaches the running timer at once
  EXPECT_EQ(icon_->AnimationTimer().interval(), 15);
  QTRY_VERIFY_WITH_TIMEOUT(log_->size() >= 4, 10000);
  icon_->StopAnimation();
  const std::vector<int> pictures = Pictures();
  for (std::size_t i = 1; i < pictures.size(); ++i) EXPECT_NE(pictures[i], pictures[i - 1]) << i;
}

// With no second picture, each tick keeps the first one. Hiding the icon also stops the animation
// timer.
TEST_F(TrayIconTest, WithOnlyTheFirstPictureTheAnimationStaysOnIt) {
  icon_->SetIconOne(one_);
  icon_->ShowIcon();
  icon_->StartAnimation();
  icon_->OnCmdTimer();
  EXPECT_EQ(Pictures(), (std::vector<int>{1}));
  EXPECT_FALSE(icon_->ShowingIconTwo());
  icon_->HideIcon();
  EXPECT_FALSE(icon_->AnimationTimer().isActive());
}

// Only button-up messages fire events. A right button-up with no menu fires only OnRightClick.
// With a menu set, the popup is already open when OnRightClick runs.
TEST_F(TrayIconTest, ClicksFireTheirEventsAndTheRightOneShowsTheMenuFirst) {
  std::vector<std::string> events;
  icon_->OnClick = [&](TTrayIcon& sender) {
    EXPECT_EQ(&sender, icon_.get());
    events.push_back("click");
  };
  icon_->OnRightClick = [&](TTrayIcon&) {
    events.push_back(QApplication::activePopupWidget() ? "right click, menu open" : "right click");
  };

  backend_->OnMouseEvent(WM_RBUTTONUP);  // no menu: only the event
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  backend_->OnMouseEvent(WM_LBUTTONUP);
  backend_->OnMouseEvent(0x0200);  // a mouse move is ignored
  backend_->OnMouseEvent(0x0201);  // so is a button going down

  QMenu menu;
  menu.addAction("View Status");
  icon_->SetMenu(&menu);
  backend_->OnMouseEvent(WM_RBUTTONUP);
  EXPECT_TRUE(menu.isVisible());
  menu.close();
  EXPECT_EQ(events, (std::vector<std::string>{"right click", "click", "right click, menu open"}));
}

TEST_F(TrayIconTest, DestroyingTheIconRemovesIt) {
  icon_->SetIconOne(one_);
  icon_->ShowIcon();
  // The destructor sends a DELETE into the log, which is still held by the fixture.
  icon_.reset();
  ASSERT_FALSE(log_->empty());
  EXPECT_EQ(log_->back().message, NIM_DELETE);
}

TEST_F(TrayIconTest, TheDesktopTrayBackEndRunsWithoutATray) {
  // Offscreen there is no tray: the program still runs on.
  TTrayIcon icon;
  icon.SetIconOne(one_);
  icon.SetIconTwo(two_);
  icon.ShowIcon();
  icon.StartAnimation();
  EXPECT_TRUE(icon.Shown());
  icon.HideIcon();
}

}  // namespace
