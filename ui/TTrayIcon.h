#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

namespace ui {

// What the notification area is told about an icon: the record the icon
// fills before adding it, and whose members stay as last filled.
struct TNotifyIconData {
  std::uint16_t Id = 0;
  std::uint32_t Flags = 0;
  std::uint32_t CallbackMessage = 0;
  QIcon Icon;
  QString Tip;  // at most 63 characters
};

enum TNotifyMessage { NIM_ADD = 0, NIM_MODIFY = 1, NIM_DELETE = 2 };
enum TNotifyFlags : std::uint32_t { NIF_MESSAGE = 1, NIF_ICON = 2, NIF_TIP = 4 };
// The mouse events the notification area reports back.
enum TTrayMouseEvent : unsigned { WM_LBUTTONUP = 0x0202, WM_RBUTTONUP = 0x0205 };
inline constexpr std::uint32_t kTrayCallbackMessage = 0x0400 + 10;  // WM_USER + 10
inline constexpr int kMaxTipLength = 63;

// The notification area itself. The real one is the desktop's system tray;
// tests put a recorder in its place.
class TTrayBackend {
 public:
  virtual ~TTrayBackend() = default;
  // Answers what the area answered; the icon does not depend on it.
  virtual bool Notify(TNotifyMessage message, const TNotifyIconData& data) = 0;
  // Where the back end reports mouse events over the icon.
  std::function<void(unsigned mouseEvent)> OnMouseEvent;
};

// One icon in the notification area with a popup menu on a right click,
// click events, and an animation that alternates two pictures on a timer.
// Everything runs on the GUI thread.
class TTrayIcon : public QObject {
  Q_OBJECT

 public:
  // Without a back end the icon goes to the desktop's system tray; where the
  // desktop has none, the program runs on without it.
  explicit TTrayIcon(QObject* owner = nullptr, std::unique_ptr<TTrayBackend> backend = nullptr);
  ~TTrayIcon() override;

  std::uint16_t IconId() const { return iconId_; }
  void SetIconId(std::uint16_t id);  // 0 is ignored
  const QIcon& IconOne() const { return iconOne_; }
  void SetIconOne(const QIcon& icon) { iconOne_ = icon; }
  const QIcon& IconTwo() const { return iconTwo_; }
  void SetIconTwo(const QIcon& icon) { iconTwo_ = icon; }
  QMenu* Menu() const { return menu_; }
  void SetMenu(QMenu* menu) { menu_ = menu; }
  const QString& Hint() const { return hint_; }
  void SetHint(const QString& hint) { hint_ = hint; }
  int AnimateInterval() const { return animateInterval_; }
  void SetAnimateInterval(int milliseconds);

  // Fired when the left button is released over the icon, and when the right
  // button is, after the menu.
  std::function<void(TTrayIcon& sender)> OnClick;
  std::function<void(TTrayIcon& sender)> OnRightClick;

  void AddIcon();
  void RemoveIcon();
  // Shows the first or the second picture; adds the icon when not shown.
  void SetIconImage(bool two);
  void StartAnimation();
  void StopAnimation();  // the picture last shown stays
  void ShowIcon();
  void HideIcon();

  bool Shown() const { return shown_; }
  bool ShowingIconTwo() const { return showingIconTwo_; }
  const QTimer& AnimationTimer() const { return timer_; }
  const TNotifyIconData& IconData() const { return iconData_; }

  // A mouse event over the icon, as the notification area reports it.
  void HandleMouseEvent(unsigned mouseEvent);
  // One animation tick.
  void OnCmdTimer();

 private:
  std::unique_ptr<TTrayBackend> backend_;
  std::uint16_t iconId_ = 1;
  QIcon iconOne_;
  QIcon iconTwo_;
  QPointer<QMenu> menu_;
  QString hint_;
  int animateInterval_ = 250;
  bool shown_ = false;
  bool showingIconTwo_ = false;
  QTimer timer_;
  TNotifyIconData iconData_;
};

// The first 63 characters of a tip; a character outside the basic plane is
// never cut in half.
QString CutTip(const QString& hint);

}  // namespace ui
