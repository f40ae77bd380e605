/*
 * Wraps the wizard's message boxes and file dialogs. The boxes go through platform::Ui() with one
 * fixed caption, while the folder and file choices call QFileDialog directly with no parent
 * window.
 */
#include "kestrin/Prompts.h"

#include <QFileDialog>

#include "platform/UiHook.h"

namespace kestrin {

namespace {

constexpr char kCaption[] = "Ostrel Harnet";

}  // namespace

void ShowError(const std::string& text) {
  platform::Ui().MessageBox(text, kCaption, platform::MB_OK | platform::MB_ICONERROR);
}

void ShowWarning(const std::string& text) {
  platform::Ui().MessageBox(text, kCaption, platform::MB_OK | platform::MB_ICONWARNING);
}

bool AskYesNo(const std::string& text) {
  return platform::Ui().MessageBox(
             text, kCaption, platform::MB_YESNO | platform::MB_ICONQUESTION) == platform::IDYES;
}

std::optional<std::string> ChooseFolder(const std::string& start, bool allowNew) {
  QFileDialog::Options options = QFileDialog::ShowDirsOnly;
  // Without allowNew the dialog is read-only, so no new folder can be made from it.
  if (!allowNew) options |= QFileDialog::ReadOnly;
  const QString folder =
      QFileDialog::getExistingDirectory(nullptr, QString(), QString::fromStdString(start), options);
  // The dialog answers an empty string on cancel.
  if (folder.isEmpty()) return std::nullopt;
  return folder.toStdString();
}

std::vector<std::string> ChooseFiles(const std::string& start) {
  std::vector<std::string> files;
  for (const QString& file :
       QFileDialog::getOpenFileNames(nullptr, QString(), QString::fromStdString(start)))
    files.push_back(file.toStdString());
  return files;
}

}  // namespace kestrin
