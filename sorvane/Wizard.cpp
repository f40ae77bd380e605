/*
 * ShowWizard copies the caller's arguments into a TfrmSorvane and shows it modally. Console mode
 * only sets the start message. Shell mode first reduces the file list to one plain file with
 * SelectedFileOf, then needs at least one archived version of it from LoadFileHistory. On any
 * refusal it shows an error box and returns without showing the window.
 */
#include "sorvane/Wizard.h"

#include <filesystem>

#include "platform/Exception.h"
#include "platform/UiHook.h"
#include "sorvane/TfrmSorvane.h"
#include "ui/NameText.h"

namespace sorvane {

namespace {

// Shell mode: the one selected file whose versions the wizard offers, or
// nullopt after saying why there is none.
std::optional<std::string> SelectedFileOf(const platform::VARIANT& fileList) {
  if (!fileList.IsArray()) {
    platform::ShowError("Initializing the restoration wizard caused an error: Invalid file list");
    return std::nullopt;
  }
  // HighBound must be 0. With a lower bound of 0 that is exactly one element. Two files give 1,
  // and a single file listed from bound 1 (bounds 1..1) also gives 1 and is refused.
  if (fileList.HighBound() != 0) {
    platform::ShowError("Only 1 file can be restored at a time from Windows Explorer");
    return std::nullopt;
  }
  const std::string selected = fileList.Element(0).ToString();
  std::error_code error;
  // The error_code overload keeps an unreadable path from throwing; is_directory is then false and
  // the path goes on to the history lookup.
  if (std::filesystem::is_directory(selected, error)) {
    platform::ShowError("Directories cannot be restored from Windows Explorer");
    return std::nullopt;
  }
  return selected;
}

}  // namespace

void ShowWizard(const WizardArguments& arguments) {
  TfrmSorvane wizard;
  wizard.FSingleFile = arguments.singleFile;
  wizard.FBackupFile = arguments.backupFile;
  wizard.FJobPassword = arguments.password;
  wizard.FEnhancedSecurity = arguments.enhancedSecurity;
  wizard.FMostRecent = arguments.mostRecent;
  wizard.FJobId = arguments.jobId;

  if (!arguments.singleFile) {
    wizard.SetStartMessage(QStringLiteral(
        "This wizard will guide you through restoring files from the selected backup archive"));
  } else {
    const std::optional<std::string> selected = SelectedFileOf(arguments.fileList);
    if (!selected) return;
    wizard.FSelectedFile = *selected;
    try {
      if (wizard.LoadFileHistory(*selected) == 0) {
        platform::ShowError("The selected file is not available in any Harnet archives");
        return;
      }
    } catch (const std::exception& error) {
      platform::ShowError(std::string("Initializing the restoration wizard caused an error: ") +
                          error.what());
      return;
    }
    wizard.SetDestinationFile(ui::NameText(*selected));
    wizard.SetStartMessage(QStringLiteral(
        "This wizard will provide a list of all archived versions of the selected file"));
  }
  wizard.exec();
}

}  // namespace sorvane
