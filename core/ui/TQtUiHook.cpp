#include "core/ui/TQtUiHook.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <functional>
#include <utility>
#include <vector>

namespace core::ui {

namespace {

bool OnGuiThread() {
  return qApp && QThread::currentThread() == qApp->thread();
}

// Runs work on the GUI thread and returns once it is done.
void RunOnGuiThread(const std::function<void()>& work) {
  if (OnGuiThread()) {
    work();
    return;
  }
  QMetaObject::invokeMethod(qApp, work, Qt::BlockingQueuedConnection);
}

struct ButtonChoice {
  QMessageBox::StandardButton button;
  int answer;
};

// The buttons of a message box in the order Windows shows them, so that
// the default-button flags pick the same one.
std::vector<ButtonChoice> ButtonsOf(unsigned flags) {
  using B = QMessageBox;
  using namespace platform;
  switch (flags & 0xFu) {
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
    default:
      return {{B::Ok, IDOK}};
  }
}

QMessageBox::Icon IconOf(unsigned flags) {
  switch (flags & 0xF0u) {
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
  // The suite's texts break lines the Windows way.
  return QString::fromStdString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

int ShowMessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  QMessageBox box(IconOf(flags), TextOf(caption), TextOf(text), QMessageBox::NoButton,
                  QApplication::activeWindow());
  // Texts come from messages and file names, never markup.
  box.setTextFormat(Qt::PlainText);
  const std::vector<ButtonChoice> choices = ButtonsOf(flags);
  for (const ButtonChoice& choice : choices) box.addButton(choice.button);
  // A default button beyond the last falls back to the first, as on Windows.
  std::size_t defaultIndex = (flags >> 8) & 0xFu;
  if (defaultIndex >= choices.size()) defaultIndex = 0;
  box.setDefaultButton(choices[defaultIndex].button);
  // Escape answers Cancel where there is one, and OK on a lone OK; Yes/No
  // and Abort/Retry/Ignore must be answered with a button, as on Windows.
  for (const ButtonChoice& choice : choices) {
    if (choice.button == QMessageBox::Cancel || choices.size() == 1)
      box.setEscapeButton(choice.button);
  }
  box.exec();
  // Closed without a button (the window's close box): the escape answer.
  QAbstractButton* pressed = box.clickedButton() ? box.clickedButton() : box.escapeButton();
  for (const ButtonChoice& choice : choices) {
    if (pressed && pressed == box.button(choice.button)) return choice.answer;
  }
  return platform::DefaultAnswer(flags);
}

std::optional<std::string> ShowFilePrompt(const platform::FilePrompt& prompt) {
  QFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(prompt.title),
                     QString::fromStdString(prompt.initialFolder));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(prompt.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  const QStringList filters = NameFiltersOf(prompt.filter);
  if (!filters.isEmpty()) dialog.setNameFilters(filters);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().first().toStdString();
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
  RunOnGuiThread([&] { answer = ShowMessageBox(text, caption, flags); });
  return answer;
}

std::optional<std::string> TQtUiHook::PromptForFile(const platform::FilePrompt& prompt) {
  if (!CanPrompt()) return UiHook::PromptForFile(prompt);
  std::optional<std::string> answer;
  RunOnGuiThread([&] { answer = ShowFilePrompt(prompt); });
  return answer;
}

void TQtUiHook::SetBusyCursor(bool busy) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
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
  // Only the GUI thread has messages to process; a worker has none.
  if (OnGuiThread()) QCoreApplication::processEvents();
}

bool TQtUiHook::CanPrompt() const {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void InstallQtUiHook() {
  platform::InstallUiHook(std::make_shared<TQtUiHook>());
}

}  // namespace core::ui
