#include "ui/TQtUiHook.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpacerItem>
#include <QWindow>
#include <algorithm>
#include <utility>
#include <vector>

#include "ui/GuiThread.h"
#include "ui/NameText.h"
#include "ui/TfrmPassword.h"
#include "ui/WindowPlacement.h"

namespace ui {

namespace {

struct ButtonChoice {
  QMessageBox::StandardButton button;
  int answer;
};

// The buttons of a message box in the order Windows shows them, so that
// the default-button flags pick the same one.
std::vector<ButtonChoice> ButtonsOf(unsigned flags) {
  using B = QMessageBox;
  using namespace platform;
  switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {{B::Ok, IDOK}, {B::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{B::Abort, IDABORT}, {B::Retry, IDRETRY}, {B::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL:
      return {{B::Yes, IDYES}, {B::No, IDNO}, {B::Cancel, IDCANCEL}};
    case MB_YESNO:
      return {{B::Yes, IDYES}, {B::No, IDNO}};
    case MB_RETRYCANCEL:
      return {{B::Retry, IDRETRY}, {B::Cancel, IDCANCEL}};
    case MB_YESNOABORT:
      return {{B::Yes, IDYES}, {B::No, IDNO}, {B::Abort, IDABORT}};
    default:
      return {{B::Ok, IDOK}};
  }
}

// What Escape and the close box answer: the answer that does least. Cancel
// where there is one, Abort where the question may stop the whole action,
// No for a plain question, OK on a lone OK.
QMessageBox::StandardButton EscapeOf(const std::vector<ButtonChoice>& choices) {
  for (QMessageBox::StandardButton wanted :
       {QMessageBox::Cancel, QMessageBox::Abort, QMessageBox::No}) {
    for (const ButtonChoice& choice : choices) {
      if (choice.button == wanted) return wanted;
    }
  }
  return choices.front().button;
}

QMessageBox::Icon IconOf(unsigned flags) {
  switch (flags & platform::MB_ICONMASK) {
    case platform::MB_ICONERROR:
      return QMessageBox::Critical;
    case platform::MB_ICONQUESTION:
      return QMessageBox::Question;
    case platform::MB_ICONWARNING:
      return QMessageBox::Warning;
    case platform::MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

QString TextOf(const std::string& text) {
  // A caller may put a name into its text as the bytes it is: those that are
  // not text show escaped, never as a replacement character. The suite's
  // texts break lines the Windows way, and some the other way round
  // ("\n\r"); either pair is one line break.
  return MessageText(text)
      .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
      .replace(QStringLiteral("\n\r"), QStringLiteral("\n"))
      .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// A prompt waits for the user, not for the command that asks: whatever
// hourglass that command shows is lifted while the prompt is up.
class TPromptCursor {
 public:
  TPromptCursor() : lifted_(QApplication::overrideCursor() != nullptr) {
    if (lifted_) QApplication::setOverrideCursor(Qt::ArrowCursor);
  }
  ~TPromptCursor() {
    if (lifted_) QApplication::restoreOverrideCursor();
  }
  TPromptCursor(const TPromptCursor&) = delete;
  TPromptCursor& operator=(const TPromptCursor&) = delete;

 private:
  const bool lifted_;
};

// A dialog's final size, worked out before its window is made, as showing it
// would: polished, laid out and fitted to its contents.
void FitBeforeShowing(QWidget& dialog) {
  dialog.ensurePolished();
  if (QLayout* layout = dialog.layout()) layout->activate();
  if (!dialog.testAttribute(Qt::WA_Resized)) dialog.adjustSize();
}

// A message box fits itself to its text only while it is visible, which it
// is not before its window is made: it is asked to under that flag alone,
// which is all its sizing looks at.
void FitBeforeShowing(QMessageBox& box) {
  box.ensurePolished();
  box.setAttribute(Qt::WA_WState_Visible, true);
  box.setText(box.text());
  box.setAttribute(Qt::WA_WState_Visible, false);
}

// A dialog of the desktop's own kind, asked over the window on top. It is not
// made a child of that window: a child takes on its owner's style sheet, and
// the wizards' skin (white or green labels, dark fields) turns it unreadable.
// It is that window's transient instead, so that it stays on top of it, and
// is centred on it before its own window is made; exec() makes it modal.
template <typename Dialog>
class TPrompt : public Dialog {
 public:
  template <typename... Args>
  explicit TPrompt(Args&&... args) : Dialog(std::forward<Args>(args)...), owner_(OwnerWindow()) {}

  void setVisible(bool visible) override {
    if (visible && !this->testAttribute(Qt::WA_WState_Created)) {
      FitBeforeShowing(static_cast<Dialog&>(*this));
      PlaceCentred(*this, owner_);
      placedSize_ = this->size();
    }
    Dialog::setVisible(visible);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWindow* ownerWindow = owner_ ? owner_->window()->windowHandle() : nullptr;
    if (ownerWindow && this->windowHandle()) this->windowHandle()->setTransientParent(ownerWindow);
    Dialog::showEvent(event);
    // Should the dialog still have changed its size while showing, it is
    // centred again rather than left off centre.
    if (!event->spontaneous() && this->size() != placedSize_) PlaceCentred(*this, owner_);
  }

 private:
  QPointer<QWidget> owner_;
  QSize placedSize_;
};

// A short text makes a narrow box, and the window manager then cuts its
// caption ("Ostre... rnet"). The box is kept wide enough for the caption and
// the title bar's buttons.
void KeepCaptionWhole(QMessageBox& box) {
  constexpr int kTitleBarButtons = 160;
  const int width =
      QFontMetrics(box.font()).horizontalAdvance(box.windowTitle()) + kTitleBarButtons;
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
}

// A message box grows with its text and would put its end and its buttons
// below the screen. A box that would be taller than three quarters of the
// screen shows its text in a scrolling field instead, and keeps to three
// quarters of the screen's height and width.
void ScrollLongText(QMessageBox& box) {
  FitBeforeShowing(box);
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  const QScreen* screen = box.screen();
  if (label == nullptr || grid == nullptr || screen == nullptr) return;
  const int maxHeight = screen->availableGeometry().height() * 3 / 4;
  const int maxWidth = screen->availableGeometry().width() * 3 / 4;
  if (box.height() <= maxHeight) return;
  // Where the box's layout puts the text at that size.
  grid->activate();
  grid->setGeometry(QRect(QPoint(), box.size()));
  int row = 0;
  int column = 0;
  int rows = 0;
  int columns = 0;
  grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
  auto* text = new QPlainTextEdit(label->text(), &box);
  text->setReadOnly(true);
  text->setFrameShape(QFrame::NoFrame);
  text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  QPalette palette = text->palette();
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  text->setPalette(palette);
  const int width = label->width() - std::max(0, box.width() - maxWidth);
  const int height = maxHeight - (box.height() - label->height());
  text->setFixedSize(std::max(width, 20 * text->fontMetrics().averageCharWidth()),
                     std::max(height, 3 * text->fontMetrics().lineSpacing()));
  label->hide();
  grid->addWidget(text, row, column, rows, columns);
}

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  TPrompt<QMessageBox> box(IconOf(flags), TextOf(caption), TextOf(text));
  // Texts come from messages and file names, never markup.
  box.setTextFormat(Qt::PlainText);
  const std::vector<ButtonChoice> choices = ButtonsOf(flags);
  for (const ButtonChoice& choice : choices) box.addButton(choice.button);
  KeepCaptionWhole(box);
  ScrollLongText(box);
  // A default button beyond the last falls back to the first, as on Windows.
  std::size_t defaultIndex = (flags & platform::MB_DEFMASK) >> 8;
  if (defaultIndex >= choices.size()) defaultIndex = 0;
  box.setDefaultButton(choices[defaultIndex].button);
  box.setEscapeButton(EscapeOf(choices));
  box.exec();
  // Closed without a button (the window's close box): the escape answer.
  QAbstractButton* pressed = box.clickedButton() ? box.clickedButton() : box.escapeButton();
  for (const ButtonChoice& choice : choices) {
    if (pressed && pressed == box.button(choice.button)) return choice.answer;
  }
  return platform::DefaultAnswer(flags);
}

// The suite's own dialog rather than the desktop's: it behaves alike
// everywhere, and a typed folder can be taken before it exists.
void Prepare(QFileDialog& dialog, const platform::FilePrompt& prompt) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ReadOnly, false);
  dialog.setWindowTitle(MessageText(prompt.title));
  dialog.setDirectory(QString::fromStdString(prompt.initialFolder));
  const QStringList filters = NameFiltersOf(prompt.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (!prompt.defaultSuffix.empty())
    dialog.setDefaultSuffix(QString::fromStdString(prompt.defaultSuffix));
}

std::vector<std::string> ShowFileDialog(const platform::FilePrompt& prompt,
                                        QFileDialog::AcceptMode accept,
                                        QFileDialog::FileMode mode) {
  TPrompt<QFileDialog> dialog;
  Prepare(dialog, prompt);
  dialog.setAcceptMode(accept);
  dialog.setFileMode(mode);
  // The callers ask before overwriting, in their own words.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  std::vector<std::string> files;
  if (dialog.exec() != QDialog::Accepted) return files;
  for (const QString& file : dialog.selectedFiles()) files.push_back(file.toStdString());
  return files;
}

std::optional<std::string> First(const std::vector<std::string>& files) {
  if (files.empty()) return std::nullopt;
  return files.front();
}

// A folder selection that, when asked to, also takes a typed folder that
// does not exist yet (the caller creates it after asking).
class FolderDialog : public TPrompt<QFileDialog> {
 public:
  explicit FolderDialog(bool allowNew) : allowNew_(allowNew) {
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly);
    // A new folder is typed, never made by the dialog itself.
    if (!allowNew_) setOption(QFileDialog::ReadOnly);
  }

  QString Chosen() const {
    if (!typed_.isEmpty()) return typed_;
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
  }

  void accept() override {
    const QStringList files = selectedFiles();
    if (allowNew_ && !files.isEmpty() && !QFileInfo::exists(files.first())) {
      typed_ = files.first();
      QDialog::accept();
      return;
    }
    TPrompt<QFileDialog>::accept();
  }

 private:
  const bool allowNew_;
  QString typed_;
};

std::optional<std::string> ShowFolderDialog(const platform::FolderPrompt& prompt) {
  FolderDialog dialog(prompt.allowNew);
  dialog.setWindowTitle(MessageText(prompt.title.empty() ? kSelectFolderTitle : prompt.title));
  dialog.setDirectory(prompt.startFolder.empty() ? QDir::homePath()
                                                 : QString::fromStdString(prompt.startFolder));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QString chosen = dialog.Chosen();
  if (chosen.isEmpty()) return std::nullopt;
  return QDir::cleanPath(chosen).toStdString();
}

}  // namespace

QStringList NameFiltersOf(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) pattern = pattern.trimmed();
    filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return filters;
}

int TQtUiHook::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  if (!CanPrompt()) return UiHook::MessageBox(text, caption, flags);
  int answer = platform::DefaultAnswer(flags);
  RunOnGuiThread([&] {
    const TPromptCursor cursor;
    answer = ShowMessageBox(text, caption, flags);
  });
  return answer;
}

std::optional<std::string> TQtUiHook::PromptForFile(const platform::FilePrompt& prompt) {
  if (!CanPrompt()) return UiHook::PromptForFile(prompt);
  std::optional<std::string> answer;
  RunOnGuiThread([&] {
    const TPromptCursor cursor;
    answer =
        First(ShowFileDialog(prompt, QFileDialog::AcceptOpen,
                             prompt.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
  });
  return answer;
}

std::vector<std::string> TQtUiHook::PromptForFiles(const platform::FilePrompt& prompt) {
  if (!CanPrompt()) return UiHook::PromptForFiles(prompt);
  std::vector<std::string> answer;
  RunOnGuiThread([&] {
    const TPromptCursor cursor;
    answer = ShowFileDialog(prompt, QFileDialog::AcceptOpen, QFileDialog::ExistingFiles);
  });
  return answer;
}

std::optional<std::string> TQtUiHook::PromptForSaveFile(const platform::FilePrompt& prompt) {
  if (!CanPrompt()) return UiHook::PromptForSaveFile(prompt);
  std::optional<std::string> answer;
  RunOnGuiThread([&] {
    const TPromptCursor cursor;
    answer = First(ShowFileDialog(prompt, QFileDialog::AcceptSave, QFileDialog::AnyFile));
  });
  return answer;
}

std::optional<std::string> TQtUiHook::PromptForFolder(const platform::FolderPrompt& prompt) {
  if (!CanPrompt()) return UiHook::PromptForFolder(prompt);
  std::optional<std::string> answer;
  RunOnGuiThread([&] {
    const TPromptCursor cursor;
    answer = ShowFolderDialog(prompt);
  });
  return answer;
}

std::optional<std::string> TQtUiHook::PromptForPassword() {
  if (!CanPrompt()) return UiHook::PromptForPassword();
  std::optional<std::string> answer;
  RunOnGuiThread([&] {
    const TPromptCursor cursor;
    TfrmPassword form(OwnerWindow());
    if (form.exec() == QDialog::Accepted) answer = form.Password().toStdString();
  });
  return answer;
}

void TQtUiHook::SetBusyCursor(bool busy) {
  if (!HaveGuiApplication()) return;
  auto apply = [busy] {
    if (busy) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (QApplication::overrideCursor()) {
      QApplication::restoreOverrideCursor();
    }
  };
  // The cursor need not hold up a worker: hand it over and go on. Hand-overs
  // keep their order, so set and restore still pair up.
  if (OnGuiThread()) {
    apply();
  } else {
    QMetaObject::invokeMethod(qApp, apply, Qt::QueuedConnection);
  }
}

void TQtUiHook::ProcessMessages() {
  constexpr qint64 kIntervalNs = 1000000;
  if (!OnGuiThread()) return;
  if (sinceProcessed_.isValid() && sinceProcessed_.nsecsElapsed() < kIntervalNs) return;
  QCoreApplication::processEvents();
  sinceProcessed_.start();
}

bool TQtUiHook::CanPrompt() const {
  return HaveGuiApplication();
}

TQtUiHook::TQtUiHook() {
  if (OnGuiThread()) TrackActiveWindows();
}

void InstallQtUiHook() {
  platform::InstallUiHook(std::make_shared<TQtUiHook>());
}

}  // namespace ui
