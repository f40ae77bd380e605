/*
 * Drives one notification-area icon through a replaceable back end. AddIcon fills the stored
 * record and sends an add, SetIconImage sends a modify while the icon is shown, and RemoveIcon
 * sends a delete. The shown_ and showingIconTwo_ flags are the state every method reads: timer
 * ticks flip between the two pictures, and a tick or picture change while hidden adds the icon
 * instead. Mouse events from the back end arrive through HandleMouseEvent.
 */
#include "ui/TTrayIcon.h"

#include <QCursor>
#include <QMenu>

#include "ui/TSystemTray.h"

namespace ui {

QString CutTip(const QString& hint) {
  qsizetype end = 0;
  // Counts characters, not UTF-16 units: a high surrogate followed by another unit advances end by
  // 2. With 62 letters and then an emoji, end reaches 64, and the pair stays whole.
  for (int characters = 0; end < hint.size() && characters < kMaxTipLength; ++characters) {
    end += hint.at(end).isHighSurrogate() && end + 1 < hint.size() ? 2 : 1;
  }
  return hint.left(end);
}

TTrayIcon::TTrayIcon(QObject* owner, std::unique_ptr<TTrayBackend> backend)
    : QObject(owner), backend_(backend ? std::move(backend) : std::make_unique<TSystemTray>()) {
  timer_.setInterval(animateInterval_);
  connect(&timer_, &QTimer::timeout, this, &TTrayIcon::OnCmdTimer);
  backend_->OnMouseEvent = [this](unsigned mouseEvent) { HandleMouseEvent(mouseEvent); };
}

TTrayIcon::~TTrayIcon() {
  timer_.stop();
  RemoveIcon();
}

void TTrayIcon::SetIconId(std::uint16_t id) {
  if (id != 0) iconId_ = id;
}

void TTrayIcon::SetAnimateInterval(int milliseconds) {
  if (milliseconds == animateInterval_) return;
  animateInterval_ = milliseconds;
  timer_.setInterval(milliseconds);
}

void TTrayIcon::AddIcon() {
  iconData_.Id = iconId_;
  iconData_.Icon = showingIconTwo_ ? iconTwo_ : iconOne_;
  // Without a picture nothing is sent and shown_ stays false, though Id and Icon are already
  // written into the record.
  if (iconData_.Icon.isNull()) return;
  iconData_.Flags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  iconData_.Tip = CutTip(hint_);
  iconData_.CallbackMessage = kTrayCallbackMessage;
  backend_->Notify(NIM_ADD, iconData_);
  shown_ = true;
}

void TTrayIcon::RemoveIcon() {
  // Sent whether or not the icon is shown, with the record as last filled.
  backend_->Notify(NIM_DELETE, iconData_);
  shown_ = false;
}

void TTrayIcon::SetIconImage(bool two) {
  const QIcon& picture = two ? iconTwo_ : iconOne_;
  // A null picture leaves both the flag and the area unchanged, so animating with only the first
  // picture set keeps showing it.
  if (picture.isNull()) return;
  showingIconTwo_ = two;
  if (shown_) {
    iconData_.Icon = picture;
    backend_->Notify(NIM_MODIFY, iconData_);
  } else {
    AddIcon();
  }
}

void TTrayIcon::StartAnimation() {
  if (timer_.isActive()) return;
  timer_.setInterval(animateInterval_);
  timer_.start();
  // Ticks once at once, so the picture flips, or the icon is added, at the start rather than one
  // interval later.
  OnCmdTimer();
}

void TTrayIcon::StopAnimation() {
  timer_.stop();
}

void TTrayIcon::ShowIcon() {
  if (shown_) return;
  // Showing always starts from the first picture.
  showingIconTwo_ = false;
  AddIcon();
}

void TTrayIcon::HideIcon() {
  if (!shown_) return;
  // Stopped first; otherwise the next tick would add the icon back through OnCmdTimer.
  timer_.stop();
  RemoveIcon();
}

void TTrayIcon::OnCmdTimer() {
  if (shown_) {
    SetIconImage(!showingIconTwo_);
  } else {
    AddIcon();
  }
}

void TTrayIcon::HandleMouseEvent(unsigned mouseEvent) {
  switch (mouseEvent) {
    case WM_LBUTTONUP:
      if (OnClick) OnClick(*this);
      break;
    case WM_RBUTTONUP:
      // menu_ is a QPointer, so a menu that was deleted reads as null and is skipped.
      if (menu_) menu_->popup(QCursor::pos());
      if (OnRightClick) OnRightClick(*this);
      break;
    default:
      break;
  }
}

}  // namespace ui
